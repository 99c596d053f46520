/*
 * Puts two-coloured pictures on the X root window through one setter and checks them from a
 * separate client connection. The first test finds the pixmap through the root properties, reads
 * its pixels back and asks the server whether the replaced pixmap is gone. The second starts a
 * private X server and freezes it by signal, so the setter's time limit can be measured, then
 * wakes it and waits for the property to appear. Both go through DISPLAY, which the second test
 * changes and must put back.
 */
#include "pictures/bmpwriter.h"
#include "pictures/picturefiles.h"
#include "support/privatedisplay.h"
#include "support/timing.h"
#include "wallpaper/wallpaper_profile.h"
#include "wallpaper/wallpaper_x11.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <bit>
#include <csignal>
#include <optional>

// Last: Xlib's macros clash with names in Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Xlib's default handler ends the process on a protocol error; counting instead lets a test
// provoke one on purpose and go on.
int g_errors = 0;
int countError(Display *, XErrorEvent *)
{
    ++g_errors;
    return 0;
}

// Empty when the property is missing, has another type or holds no item.
std::optional<Pixmap> pixmapProperty(Display *display, const char *name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<Pixmap> result;
    // Xlib hands format 32 items back as longs, the size of a Pixmap, so the cast below also fits
    // where a long has 64 bits.
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False),
            0, 1, False, XA_PIXMAP, &type, &format, &count, &after, &data)
            == Success
        && type == XA_PIXMAP && count == 1)
        result = *reinterpret_cast<Pixmap *>(data);
    // Xlib may have allocated data even when the type or count was refused, so the freeing does
    // not depend on the result.
    if (data)
        XFree(data);
    return result;
}

// A picture of two flat halves, wider than any screen is, so it is
// letterboxed: black above and below.
DecodedImage halves(const uchar (&left)[3], const uchar (&right)[3])
{
    DecodedImage picture = makeFlatPicture(200, 50, 0, 0, 0);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 200; ++x)
            std::memcpy(picture.rgb.data() + (y * 200 + x) * 3, x < 100 ? left : right, 3);
    }
    return picture;
}

} // namespace

class TestWallpaperX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rootBackgroundShowsPicture();
    void displayThatStopsAnsweringHoldsNoOne();

private:
    QString pixelAt(Pixmap pixmap, int x, int y);
    Display *m_display = nullptr;
    QTemporaryDir m_dir;
};

void TestWallpaperX11::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY2(m_display, "needs an X display");
}

void TestWallpaperX11::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// The pixel as "r,g,b".
QString TestWallpaperX11::pixelAt(Pixmap pixmap, int x, int y)
{
    XImage *image = XGetImage(m_display, pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return QStringLiteral("no image");
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // A pixmap has no visual of its own: the screen's tells the channels apart.
    const Visual *visual = DefaultVisual(m_display, DefaultScreen(m_display));
    // Moves the channel down to bit 0 and stretches it to 0..255, whatever its depth: with mask
    // 0xf800 a full value of 31 gives 31 * 255 / 31 = 255. The mask must not be zero.
    const auto channel = [&](unsigned long mask) {
        const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
        return int(value * 255 / (mask >> std::countr_zero(mask)));
    };
    const QString text = QStringLiteral("%1,%2,%3")
                             .arg(channel(visual->red_mask))
                             .arg(channel(visual->green_mask))
                             .arg(channel(visual->blue_mask));
    XDestroyImage(image);
    return text;
}

void TestWallpaperX11::rootBackgroundShowsPicture()
{
    const int width = DisplayWidth(m_display, DefaultScreen(m_display));
    const int height = DisplayHeight(m_display, DefaultScreen(m_display));
    // The expected letterbox: on a 1280x720 screen the scale is min(6.4, 14.4) = 6.4, the picture
    // 1280x320, left 0 and top 200. Red is then read at x 320, blue at x 960, and black at y 100
    // and y 619.
    const double scale = std::min(width / 200.0, height / 50.0);
    const int fitWidth = int(std::lround(200 * scale)), fitHeight = int(std::lround(50 * scale));
    const int left = (width - fitWidth) / 2, top = (height - fitHeight) / 2;
    // A screen four times as wide as high, or wider, leaves no black band to sample.
    QVERIFY(top > 2);

    const QString bitmap = m_dir.filePath(QStringLiteral("tmp.bmp"));
    writeBmpFile(bitmap, halves({ 255, 0, 0 }, { 0, 0, 255 }));
    X11RootWallpaperSetter setter;
    setter.setWallpaper(bitmap);

    const std::optional<Pixmap> first = pixmapProperty(m_display, "_XROOTPMAP_ID");
    QVERIFY(first);
    QCOMPARE(pixmapProperty(m_display, "ESETROOT_PMAP_ID"), first);
    Window root = 0;
    int x = 0, y = 0;
    unsigned pixmapWidth = 0, pixmapHeight = 0, border = 0, depth = 0;
    QVERIFY(XGetGeometry(
        m_display, *first, &root, &x, &y, &pixmapWidth, &pixmapHeight, &border, &depth));
    QCOMPARE(int(pixmapWidth), width);
    QCOMPARE(int(pixmapHeight), height);
    QCOMPARE(pixelAt(*first, left + fitWidth / 4, height / 2), QStringLiteral("255,0,0"));
    QCOMPARE(pixelAt(*first, left + fitWidth * 3 / 4, height / 2), QStringLiteral("0,0,255"));
    QCOMPARE(pixelAt(*first, width / 2, top / 2), QStringLiteral("0,0,0"));
    QCOMPARE(pixelAt(*first, width / 2, height - 1 - top / 2), QStringLiteral("0,0,0"));

    // The next map replaces the pixmap, and the first one is freed.
    writeBmpFile(bitmap, halves({ 0, 255, 0 }, { 255, 255, 255 }));
    setter.setWallpaper(bitmap);
    const std::optional<Pixmap> second = pixmapProperty(m_display, "_XROOTPMAP_ID");
    QVERIFY(second);
    QVERIFY(*second != *first);
    QCOMPARE(pixmapProperty(m_display, "ESETROOT_PMAP_ID"), second);
    QCOMPARE(pixelAt(*second, left + fitWidth / 4, height / 2), QStringLiteral("0,255,0"));
    QCOMPARE(pixelAt(*second, left + fitWidth * 3 / 4, height / 2), QStringLiteral("255,255,255"));

    // Asking for the geometry of a freed pixmap raises exactly one error; a pixmap still alive
    // would raise none. XSync brings in what is pending before the old handler returns.
    XErrorHandler previous = XSetErrorHandler(countError);
    g_errors = 0;
    XGetGeometry(m_display, *first, &root, &x, &y, &pixmapWidth, &pixmapHeight, &border, &depth);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    QCOMPARE(g_errors, 1);
}

// An X server that stops answering (a stopped or hung session): the change
// gives up at its limit, here the exit's budget; once the server answers
// again, the change it had begun is carried out.
void TestWallpaperX11::displayThatStopsAnsweringHoldsNoOne()
{
    const PrivateDisplay server(QStringLiteral("320x200x24"));
    QVERIFY(!server.name().isEmpty());
    const QByteArray name = server.name().toLatin1();
    const QByteArray ownDisplay = qgetenv("DISPLAY");
    // Declared after the server, so it runs first on every way out, a failed check included: the
    // process is awake again before its owner ends it.
    const auto restore = qScopeGuard([&] {
        ::kill(pid_t(server.serverPid()), SIGCONT);
        qputenv("DISPLAY", ownDisplay);
    });
    // Connected before the freeze, because opening a display waits for the server's answer.
    Display *other = XOpenDisplay(name.constData());
    QVERIFY(other);

    const QString bitmap = m_dir.filePath(QStringLiteral("tmp.bmp"));
    writeBmpFile(bitmap, halves({ 255, 0, 0 }, { 0, 0, 255 }));
    QCOMPARE(::kill(pid_t(server.serverPid()), SIGSTOP), 0);
    qputenv("DISPLAY", name);
    X11RootWallpaperSetter setter;
    const std::atomic<bool> notCalledOff = false;
    QElapsedTimer took;
    took.start();
    {
        // The flag stays false, so the 500 ms deadline is what ends the change; the check below
        // allows as much again for slack.
        const DesktopToolLimits budget(&notCalledOff, QDeadlineTimer(500));
        setter.setWallpaper(bitmap);
    }
    const qint64 elapsed = took.elapsed();
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));

    QCOMPARE(::kill(pid_t(server.serverPid()), SIGCONT), 0);
    // Asked only after SIGCONT: this query needs a reply and would block on a frozen server.
    QTRY_VERIFY_WITH_TIMEOUT(pixmapProperty(other, "_XROOTPMAP_ID").has_value(), scaledMs(10000));
    XCloseDisplay(other);
}

QTEST_GUILESS_MAIN(TestWallpaperX11)
#include "test_wallpaper_x11.moc"
