/*
 * Sets the monitors of an X display and confirms the result by reading them back over a second
 * connection, so success means that the server reports the same rectangles in the same order.
 * Failures come back from the setter as text, while the reader gives an empty list when the
 * display cannot be opened.
 */
#include "support/randrmonitors.h"

#include <QByteArray>

// Last: Xlib's macros clash with names in Qt's headers.
#include "support/xdisplayhandle.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace lumora::test {

QString setRandrMonitors(const QString &display, const QList<QRect> &monitors)
{
    const XDisplayHandle connection = openXDisplay(display);
    if (!connection)
        return QStringLiteral("cannot open display %1").arg(display);
    Display *dpy = connection.get();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // RandR 1.4 is refused here and 1.5 passes: the monitor requests below came with 1.5.
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor)
        || (major == 1 && minor < 5))
        return QStringLiteral("the X server has no RandR 1.5");
    const Window root = DefaultRootWindow(dpy);
    XRRScreenResources *resources = XRRGetScreenResources(dpy, root);
    if (!resources || resources->noutput < 1) {
        if (resources)
            XRRFreeScreenResources(resources);
        return QStringLiteral("the X server has no output");
    }
    RROutput output = resources->outputs[0];
    for (int i = 0; i < monitors.size(); ++i) {
        const QRect &rect = monitors.at(i);
        // The last argument is the room for outputs, one for the first monitor and none for the
        // rest, so only the first may write outputs[0].
        XRRMonitorInfo *info = XRRAllocateMonitor(dpy, i == 0 ? 1 : 0);
        info->name
            = XInternAtom(dpy, QByteArray("M" + QByteArray::number(i + 1)).constData(), False);
        info->primary = i == 0;
        info->automatic = False;
        info->x = rect.x();
        info->y = rect.y();
        info->width = rect.width();
        info->height = rect.height();
        // 96 dots per inch.
        info->mwidth = rect.width() * 254 / 960;
        // Whole millimetres, rounded down: 1080 pixels give 274320 / 960 = 285.
        info->mheight = rect.height() * 254 / 960;
        if (i == 0)
            info->outputs[0] = output;
        XRRSetMonitor(dpy, root, info);
        XRRFreeMonitors(info);
    }
    XRRFreeScreenResources(resources);
    // Xlib buffers requests; without this the second connection could read the monitors before the
    // server has handled them.
    XSync(dpy, False);
    return randrMonitors(display) == monitors
        ? QString()
        : QStringLiteral("the monitors did not take on display %1").arg(display);
}

QList<QRect> randrMonitors(const QString &display)
{
    QList<QRect> result;
    const XDisplayHandle connection = openXDisplay(display);
    if (!connection)
        return result;
    int count = 0;
    if (XRRMonitorInfo *monitors
        = XRRGetMonitors(connection.get(), DefaultRootWindow(connection.get()), True, &count)) {
        for (int i = 0; i < count; ++i)
            result << QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        XRRFreeMonitors(monitors);
    }
    return result;
}

} // namespace lumora::test
