/*
 * Replaces the root window's RESOURCE_MANAGER property with a single Xft.dpi line over a
 * connection of its own, then reads the property back and reports whether the bytes are the same.
 */
#include "support/xftdpi.h"

#include <QByteArray>

// Last: Xlib's macros clash with names in Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lumora::test {

bool setXftDpi(const QString &display, int dpi)
{
    Display *dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return false;
    const Window root = DefaultRootWindow(dpy);
    const Atom resources = XInternAtom(dpy, "RESOURCE_MANAGER", False);
    const QByteArray text = "Xft.dpi:\t" + QByteArray::number(dpi) + "\n";
    XChangeProperty(dpy, root, resources, XA_STRING, 8, PropModeReplace,
        reinterpret_cast<const unsigned char *>(text.constData()), int(text.size()));
    XSync(dpy, False);
    // Read back: what the program will find.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool took = false;
    // The length counts 32-bit units, so up to 4096 bytes are read. A property of another type
    // comes back with no items, and the comparison then fails.
    if (XGetWindowProperty(
            dpy, root, resources, 0, 1024, False, XA_STRING, &type, &format, &count, &after, &data)
            == Success
        && data)
        took = QByteArray(reinterpret_cast<const char *>(data), int(count)) == text;
    if (data)
        XFree(data);
    XCloseDisplay(dpy);
    return took;
}

} // namespace lumora::test
