#include "wallpaper/wallpaper_x11.h"

#include "base/failure.h"
#include "pictures/bmpwriter.h"
#include "wallpaper/wallpaper_profile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>

// Last: Xlib's macros (None, Bool, Status) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace lumora {

namespace {

// Xlib's default error handler ends the process; a stale pixmap id or a
// refused request must not. Installed for the length of one change.
class ErrorTrap
{
public:
    ErrorTrap()
        : m_previous(XSetErrorHandler(&ignore))
    {
    }
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

private:
    static int ignore(Display *, XErrorEvent *) { return 0; }
    XErrorHandler m_previous;
};

std::optional<Pixmap> pixmapProperty(Display *display, Window root, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<Pixmap> result;
    if (XGetWindowProperty(
            display, root, property, 0, 1, False, XA_PIXMAP, &type, &format, &count, &after, &data)
            == Success
        && type == XA_PIXMAP && format == 32 && count == 1 && data)
        result = *reinterpret_cast<Pixmap *>(data);
    if (data)
        XFree(data);
    return result;
}

// Where each column (or row) of the screen samples the picture: the two
// source indices and the weight of the second, in 1/256.
struct Tap
{
    int a, b, weight;
};

std::vector<Tap> taps(int target, int source)
{
    std::vector<Tap> result(size_t(std::max(target, 0)));
    const double step = double(source) / target;
    for (int i = 0; i < target; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(source - 1));
        const int a = int(at);
        result[size_t(i)] = { a, std::min(a + 1, source - 1), int(std::lround((at - a) * 256)) };
    }
    return result;
}

struct ChannelMask
{
    int shift, bits;
    explicit ChannelMask(unsigned long mask)
        : shift(mask ? std::countr_zero(mask) : 0)
        , bits(std::popcount(mask))
    {
    }
    unsigned long place(int value) const
    {
        const int scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
        return (unsigned long)(scaled) << shift;
    }
};

// One monitor's part of the screen.
struct Area
{
    int x, y, width, height;
};

// The monitors as RandR 1.5 names them (one per screen of the desktop, as
// the session arranged them); the whole screen when there is no such list.
std::vector<Area> monitorAreas(Display *display, Window root, int width, int height)
{
    std::vector<Area> areas;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)
        && XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        if (XRRMonitorInfo *monitors = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                // Only the part that lies on the screen is drawn on.
                const int left = std::max(monitors[i].x, 0);
                const int top = std::max(monitors[i].y, 0);
                const int right = std::min(monitors[i].x + monitors[i].width, width);
                const int bottom = std::min(monitors[i].y + monitors[i].height, height);
                if (right > left && bottom > top)
                    areas.push_back({ left, top, right - left, bottom - top });
            }
            XRRFreeMonitors(monitors);
        }
    }
    if (areas.empty())
        areas.push_back({ 0, 0, width, height });
    return areas;
}

// Draws the picture fitted into one area of the image (its proportions
// kept, centred, the rest left black).
void drawFitted(XImage *image, Visual *visual, const Area &area, const DecodedImage &picture)
{
    const double scale
        = std::min(double(area.width) / picture.width, double(area.height) / picture.height);
    const int fitWidth = std::clamp(int(std::lround(picture.width * scale)), 1, area.width);
    const int fitHeight = std::clamp(int(std::lround(picture.height * scale)), 1, area.height);
    const int left = area.x + (area.width - fitWidth) / 2;
    const int top = area.y + (area.height - fitHeight) / 2;
    const std::vector<Tap> columns = taps(fitWidth, picture.width);
    const std::vector<Tap> rows = taps(fitHeight, picture.height);

    const ChannelMask red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
    const bool direct32 = image->bits_per_pixel == 32
        && image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    const auto *src = reinterpret_cast<const uchar *>(picture.rgb.constData());
    const qsizetype srcStride = qsizetype(picture.width) * 3;

    for (int y = 0; y < fitHeight; ++y) {
        const Tap &r = rows[size_t(y)];
        const uchar *upper = src + r.a * srcStride, *lower = src + r.b * srcStride;
        for (int x = 0; x < fitWidth; ++x) {
            const Tap &c = columns[size_t(x)];
            int rgb[3];
            for (int k = 0; k < 3; ++k) {
                const int top0
                    = upper[c.a * 3 + k] * (256 - c.weight) + upper[c.b * 3 + k] * c.weight;
                const int bottom0
                    = lower[c.a * 3 + k] * (256 - c.weight) + lower[c.b * 3 + k] * c.weight;
                rgb[k] = (top0 * (256 - r.weight) + bottom0 * r.weight + (1 << 15)) >> 16;
            }
            const unsigned long pixel
                = red.place(rgb[0]) | green.place(rgb[1]) | blue.place(rgb[2]);
            if (direct32) {
                const quint32 value = quint32(pixel);
                std::memcpy(image->data + qsizetype(top + y) * image->bytes_per_line
                        + qsizetype(left + x) * 4,
                    &value, 4);
            } else {
                XPutPixel(image, left + x, top + y, pixel);
            }
        }
    }
}

// Renders the picture into a screen-sized image in the visual's format,
// fitted into each monitor on its own: a map over two monitors side by side
// would be cut in half at the seam.
XImage *renderScreen(Display *display, Visual *visual, int depth, int width, int height,
    const std::vector<Area> &areas, const DecodedImage &picture)
{
    XImage *image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr,
        unsigned(width), unsigned(height), 32, 0);
    if (!image)
        return nullptr;
    image->data = static_cast<char *>(std::calloc(size_t(image->bytes_per_line), size_t(height)));
    if (!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    for (const Area &area : areas)
        drawFitted(image, visual, area, picture);
    return image;
}

// The change itself, on a connection of its own.
void showOnRoot(const DecodedImage &picture)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const ErrorTrap trap;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Visual *visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        XCloseDisplay(display); // colour-mapped screens are not worth a palette of our own
        return;
    }

    XImage *image = renderScreen(
        display, visual, depth, width, height, monitorAreas(display, root, width, height), picture);
    if (!image) {
        XCloseDisplay(display);
        return;
    }
    const Pixmap pixmap
        = XCreatePixmap(display, root, unsigned(width), unsigned(height), unsigned(depth));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    XDestroyImage(image);

    const Atom rootId = XInternAtom(display, "_XROOTPMAP_ID", False);
    const Atom esetrootId = XInternAtom(display, "ESETROOT_PMAP_ID", False);
    XGrabServer(display);
    // The setter before us (ourselves included) left its pixmap to the server
    // and marked it in both properties; only then is it ours to free, by
    // ending the retained client that owns it.
    const std::optional<Pixmap> previous = pixmapProperty(display, root, rootId);
    const std::optional<Pixmap> previousEsetroot = pixmapProperty(display, root, esetrootId);
    if (previous && previousEsetroot && *previous == *previousEsetroot && *previous != pixmap)
        XKillClient(display, *previous);
    XChangeProperty(display, root, rootId, XA_PIXMAP, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(&pixmap), 1);
    XChangeProperty(display, root, esetrootId, XA_PIXMAP, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(&pixmap), 1);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XUngrabServer(display);
    XSync(display, False);
    // The pixmap outlives this connection until the X session ends.
    XSetCloseDownMode(display, RetainPermanent);
    XCloseDisplay(display);
}

// Xlib waits for the server without a time limit, and a server that stops
// answering (a stopped or hung X session) would hold the caller for ever.
// The change therefore runs on a thread of its own that owns all it uses;
// the caller waits for it within the desktop's limits (the exit's budget
// among them) and may leave it behind. While one is left behind, later
// changes are dropped rather than piling up more waiting threads.
constexpr int kX11TimeoutMs = 5000;
std::atomic<bool> s_changeUnderWay = false;

} // namespace

void X11RootWallpaperSetter::setWallpaper(const QString &bmpPath)
{
    DecodedImage picture;
    try {
        picture = readBmpFile(bmpPath);
    } catch (const Failure &) {
        return;
    }
    if (s_changeUnderWay.exchange(true))
        return;
    const auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([picture = std::move(picture), done] {
        pthread_setname_np(pthread_self(), "wallpaper-x11");
        showOnRoot(picture);
        *done = true;
        s_changeUnderWay = false;
    }).detach();
    waitForDesktop([&done] { return done->load(); }, kX11TimeoutMs);
}

} // namespace lumora
