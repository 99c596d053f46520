/*
 * Looks at an X display from outside the program under test: pixels, the root background, a
 * window's place and states, the work area, and whether a client answers. Each public function
 * opens its own connection and returns an empty or default result if that fails. Functions that
 * touch windows or pixmaps which may vanish swap in an error handler that ignores errors, and sync
 * before putting the old one back.
 */
#include "support/x11screen.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QThread>

// Last: Xlib's macros clash with names in Qt's headers.
#include "support/xdisplayhandle.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumora::test {

namespace {

// Xlib's default handler ends the process on a protocol error, such as one for a window closed
// meanwhile. With this one the failing call just reports failure to its caller.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Takes over the XImage and destroys it; a null one, from a failed capture, gives a null QImage.
QImage toImage(XImage *ximage)
{
    if (!ximage)
        return {};
    QImage image(ximage->width, ximage->height, QImage::Format_RGB32);
    for (int y = 0; y < ximage->height; ++y)
        for (int x = 0; x < ximage->width; ++x) {
            // Red is read from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x336699
            // gives 0x33, 0x66, 0x99. This fits the usual 24-bit visuals.
            const unsigned long pixel = XGetPixel(ximage, x, y);
            image.setPixel(
                x, y, qRgb(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)));
        }
    XDestroyImage(ximage);
    return image;
}

// One property of 32-bit items.
QList<unsigned long> cardinals(Display *dpy, Window window, const char *name, Atom type)
{
    // Stays empty when the property is missing, has another type or is not in 32-bit format. At
    // most 1024 items are read.
    QList<unsigned long> values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1024, False, type,
            &actual, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        // Xlib hands over 32-bit items as C longs, 8 bytes each on 64-bit systems, so a pointer to
        // a 32-bit type would read wrong values there.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            values << items[i];
    }
    // Xlib may allocate the buffer even for a result that was not used above, so it is freed on
    // every path.
    if (data)
        XFree(data);
    return values;
}

} // namespace

QImage grabScreen(const QString &display, const QRect &area)
{
    const XDisplayHandle dpy = openXDisplay(display);
    if (!dpy || area.isEmpty())
        return {};
    const auto previous = XSetErrorHandler(ignoreErrors);
    XImage *image = XGetImage(dpy.get(), DefaultRootWindow(dpy.get()), area.x(), area.y(),
        unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    // Brings in any outstanding errors while they are still ignored; after the next line they
    // would reach the previous handler.
    XSync(dpy.get(), False);
    XSetErrorHandler(previous);
    return toImage(image);
}

QImage rootBackground(const QString &display)
{
    const XDisplayHandle dpy = openXDisplay(display);
    if (!dpy)
        return {};
    // Programs that set a wallpaper leave its pixmap's id in this root property. Reading the
    // pixmap gives the background without the windows covering it.
    const QList<unsigned long> ids
        = cardinals(dpy.get(), DefaultRootWindow(dpy.get()), "_XROOTPMAP_ID", XA_PIXMAP);
    if (ids.isEmpty())
        return {};
    // The id may outlive its pixmap, so the size query can fail; the result then stays null.
    const auto previous = XSetErrorHandler(ignoreErrors);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    QImage result;
    if (XGetGeometry(
            dpy.get(), Pixmap(ids.first()), &root, &x, &y, &width, &height, &border, &depth))
        result = toImage(
            XGetImage(dpy.get(), Pixmap(ids.first()), 0, 0, width, height, AllPlanes, ZPixmap));
    XSync(dpy.get(), False);
    XSetErrorHandler(previous);
    return result;
}

// Position, frame and states are read independently, so one that is missing keeps its default
// while the others are filled in.
WindowPlace windowPlace(const QString &display, quint64 window)
{
    WindowPlace place;
    const XDisplayHandle dpy = openXDisplay(display);
    if (!dpy)
        return place;
    const auto previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0, y = 0;
    // The window's own x and y are relative to its parent, often the window manager's frame, so
    // its corner 0, 0 is translated to root coordinates instead.
    if (XGetWindowAttributes(dpy.get(), Window(window), &attributes)
        && XTranslateCoordinates(
            dpy.get(), Window(window), DefaultRootWindow(dpy.get()), 0, 0, &x, &y, &child))
        place.inside = QRect(x, y, attributes.width, attributes.height);
    const QList<unsigned long> extents
        = cardinals(dpy.get(), Window(window), "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // The property lists left, right, top, bottom, but QMargins takes left, top, right, bottom.
    // Extents of 1, 1, 24, 2 thus become QMargins(1, 24, 1, 2).
    if (extents.size() == 4)
        place.frame = QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
    for (unsigned long atom : cardinals(dpy.get(), Window(window), "_NET_WM_STATE", XA_ATOM)) {
        if (char *name = XGetAtomName(dpy.get(), Atom(atom))) {
            // "_NET_WM_STATE_FULLSCREEN" is stored as "FULLSCREEN".
            place.states << QString::fromLatin1(name).remove(QStringLiteral("_NET_WM_STATE_"));
            XFree(name);
        }
    }
    XSync(dpy.get(), False);
    XSetErrorHandler(previous);
    return place;
}

QRect workArea(const QString &display)
{
    const XDisplayHandle dpy = openXDisplay(display);
    if (!dpy)
        return {};
    // The property holds x, y, width and height for each desktop in turn; the first four are those
    // of the first desktop.
    const QList<unsigned long> area
        = cardinals(dpy.get(), DefaultRootWindow(dpy.get()), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4)
        return {};
    return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
}

// Asks as a window manager would whether the client still handles its events. False means no
// answer within the limit.
bool pingClient(const QString &display, quint64 window, int timeoutMs)
{
    const XDisplayHandle dpy = openXDisplay(display);
    if (!dpy)
        return false;
    Display *d = dpy.get();
    const Window root = DefaultRootWindow(d);
    // The answer goes to the root window, as the client sends it to the
    // window manager (Qt with the structure-notify mask).
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    static unsigned long serial = 0x4c55;
    // A new stamp for each ping, so that a late answer to an earlier one is not taken for this
    // one's.
    const unsigned long stamp = ++serial;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = long(stamp);
    event.xclient.data.l[2] = long(window);
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    XSendEvent(d, Window(window), False, NoEventMask, &event);
    XFlush(d);
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Structure events of other windows arrive at the root too; they are read and dropped
        // until the matching answer turns up.
        while (XPending(d)) {
            XEvent answer {};
            XNextEvent(d, &answer);
            if (answer.type == ClientMessage && answer.xclient.message_type == protocols
                && Atom(answer.xclient.data.l[0]) == ping
                && (unsigned long)(answer.xclient.data.l[1]) == stamp)
                return true;
        }
        // XNextEvent would block past the deadline on an empty queue, so the queue is polled every
        // 10 ms.
        QThread::msleep(10);
    }
    return false;
}

} // namespace lumora::test
