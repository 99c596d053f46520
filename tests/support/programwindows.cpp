/*
 * Finds a process's windows by walking the whole X window tree and reading properties from each
 * window. programWindowList() opens a connection of its own, keeps the windows whose _NET_WM_PID
 * matches, and sorts them into tray icons, boxes and main windows by type and title; the other two
 * functions filter its result. Each call walks the tree anew, so a result is a snapshot and a
 * window in it may be gone by the time it is used.
 */
#include "support/programwindows.h"

#include <QByteArray>

// Xlib's macros (None, Bool, Status ...) would clash with Qt's names: it is
// included here only, after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lumora::test {

// LUMORA_PROJECT_VERSION must be a string literal, as it is joined on at compile time. Titles are
// compared with this text in full, so a program of another version is not found.
const QString kWindowTitle = QStringLiteral("Lumora Vavuduprogram " LUMORA_PROJECT_VERSION);

namespace {

// A window may go while it is looked at: its errors are ignored.
int ignoreErrors(Display *, XErrorEvent *)
{
    // Xlib's default handler would end the test process on the first such error; the returned
    // value is not used.
    return 0;
}

// Up to 64 atoms of the property; empty when the window has gone, lacks the property or holds
// another type in it.
QList<Atom> atomList(Display *display, Window window, Atom property)
{
    QList<Atom> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(
            display, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data) {
        // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, so they are
        // read as Atom and not as a 32-bit type.
        if (type == XA_ATOM && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                atoms.append(reinterpret_cast<Atom *>(data)[i]);
        XFree(data);
    }
    return atoms;
}

long cardinal(Display *display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // Stays -1 when the property is missing or of another shape. That differs from any real pid,
    // and from the 0 QProcess gives for a process not running, so windows without a pid never
    // match those.
    long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
            &count, &after, &data)
            == Success
        && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            value = reinterpret_cast<long *>(data)[0];
        XFree(data);
    }
    return value;
}

// _NET_WM_NAME (UTF-8), or WM_NAME where a window has only that.
QString title(Display *display, Window window, Atom netName, Atom utf8)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    QString text;
    // The length counts units of 4 bytes, so 1024 reads up to 4096 bytes of title.
    if (XGetWindowProperty(
            display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (type == utf8 && format == 8)
            text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(count));
        XFree(data);
        if (!text.isEmpty())
            return text;
    }
    // Reached when _NET_WM_NAME is missing, empty or not UTF-8.
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        text = QString::fromLocal8Bit(name);
        XFree(name);
    }
    return text;
}

} // namespace

QList<ProgramWindow> programWindowList(qint64 pid, const QString &display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display.toLocal8Bit();
    Display *x = XOpenDisplay(name.constData());
    if (!x)
        return {};
    // The handler is one for the whole process, not for this connection, so the previous one is
    // put back before returning.
    const auto previous = XSetErrorHandler(ignoreErrors);
    const Atom wmPid = XInternAtom(x, "_NET_WM_PID", False);
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    const Atom windowType = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom normal = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    const Atom override = XInternAtom(x, "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", False);

    QList<ProgramWindow> found;
    // Every window of the tree, depth first: the icons sit inside the tray's
    // window, the boxes and the main window inside the window manager's frames.
    QList<Window> pending { DefaultRootWindow(x) };
    while (!pending.isEmpty()) {
        const Window window = pending.takeLast();
        // The root is never a result itself, but its children are still queued below.
        if (window != DefaultRootWindow(x) && cardinal(x, window, wmPid) == pid) {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(x, window, &attributes)) {
                // Viewable: mapped, and every window above it too.
                const bool viewable = attributes.map_state == IsViewable;
                const QList<Atom> types = atomList(x, window, windowType);
                const QString id = QString::number(window);
                // A tray icon is known by carrying both types, and is tested before the title, so
                // an icon that bears the program's title is not taken for a main window.
                if (types.contains(override) && types.contains(normal))
                    found.append({ id, WindowKind::TrayIcon, viewable });
                else if (title(x, window, netName, utf8) == kWindowTitle)
                    found.append({ id, types.contains(dialog) ? WindowKind::Box : WindowKind::Main,
                        viewable });
            }
        }
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        // Children are looked at whether or not the window matched. The query fails for a window
        // that has just gone, and its branch is skipped.
        if (XQueryTree(x, window, &root, &parent, &children, &count) && children) {
            // Added in reverse because takeLast() takes from the end: children A, B, C are queued
            // as C, B, A, and A is visited next.
            for (unsigned int i = count; i-- > 0;)
                pending.append(children[i]);
            XFree(children);
        }
    }
    // Errors arrive late; this brings in the last of them while they are still ignored, before the
    // previous handler returns.
    XSync(x, False);
    XSetErrorHandler(previous);
    XCloseDisplay(x);
    return found;
}

QStringList windowsOfKind(qint64 pid, WindowKind kind, bool onlyViewable, const QString &display)
{
    QStringList ids;
    for (const ProgramWindow &window : programWindowList(pid, display))
        if (window.kind == kind && (window.viewable || !onlyViewable))
            ids.append(window.id);
    return ids;
}

QStringList titledWindows(qint64 pid, bool onlyViewable, const QString &display)
{
    QStringList ids;
    // Main windows and boxes both count here, so a main window with one box open gives two ids.
    for (const ProgramWindow &window : programWindowList(pid, display))
        if (window.kind != WindowKind::TrayIcon && (window.viewable || !onlyViewable))
            ids.append(window.id);
    return ids;
}

} // namespace lumora::test
