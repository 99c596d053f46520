#include "wallpaper/wallpaper_session.h"

#include "wallpaper/wallpaper_gnome.h"
#include "wallpaper/wallpaper_plasma.h"
#include "wallpaper/wallpaper_profile.h"
#include "wallpaper/wallpaper_sway.h"
#include "wallpaper/wallpaper_worker.h"
#include "wallpaper/wallpaper_x11.h"
#include "wallpaper/wallpaper_xfce.h"

namespace lumora {

namespace {

class NoWallpaperSetter final : public WallpaperSetter
{
public:
    void setWallpaper(const QString &) override { }
};

// One row per desktop that keeps its wallpaper in the user's profile: the
// names that pick it, the id its memory is kept under and how it is made.
// A new desktop is a value of WallpaperDesktop and a row here.
//
// The names are as XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "X-Cinnamon") and
// DESKTOP_SESSION ("plasmawayland", "gnome-xorg") spell them; a name matches
// when it starts with one of the prefixes. The rows are tried in order.
struct DesktopRow
{
    WallpaperDesktop desktop;
    const char *prefixes[7]; // up to the first nullptr
    const char *id;
    std::unique_ptr<ProfileDesktop> (*make)();
};

template<typename Desktop> std::unique_ptr<ProfileDesktop> make()
{
    return std::make_unique<Desktop>();
}

template<GSettingsWallpaperKeys (*keys)()> std::unique_ptr<ProfileDesktop> makeGSettings()
{
    return std::make_unique<GSettingsDesktop>(keys());
}

const DesktopRow kDesktops[] = {
    { WallpaperDesktop::Plasma, { "kde", "plasma" }, "plasma", make<PlasmaDesktop> },
    { WallpaperDesktop::Xfce, { "xfce" }, "xfce", make<XfceDesktop> },
    { WallpaperDesktop::Cinnamon, { "x-cinnamon", "cinnamon" }, "cinnamon",
        makeGSettings<cinnamonWallpaperKeys> },
    { WallpaperDesktop::Mate, { "mate" }, "mate", makeGSettings<mateWallpaperKeys> },
    { WallpaperDesktop::Gnome, { "gnome", "ubuntu", "unity", "budgie", "pantheon", "pop" }, "gnome",
        makeGSettings<gnomeWallpaperKeys> },
    { WallpaperDesktop::Sway, { "sway" }, "sway", make<SwayDesktop> },
    // Compositors that draw no background of their own: swaybg does.
    { WallpaperDesktop::Wlroots,
        { "river", "hyprland", "wayfire", "labwc", "niri", "dwl", "wlroots" }, "swaybg",
        make<SwaybgDesktop> },
};

const DesktopRow *rowNamed(const QString &value)
{
    // A colon-separated list, the most specific name first.
    for (const QString &name : value.toLower().split(u':', Qt::SkipEmptyParts)) {
        for (const DesktopRow &row : kDesktops) {
            for (const char *prefix : row.prefixes) {
                if (prefix && name.trimmed().startsWith(QLatin1String(prefix)))
                    return &row;
            }
        }
    }
    return nullptr;
}

std::unique_ptr<ProfileDesktop> profileDesktop(const QString &id)
{
    for (const DesktopRow &row : kDesktops) {
        if (id == QLatin1String(row.id))
            return row.make();
    }
    return nullptr;
}

} // namespace

WallpaperDesktop detectWallpaperDesktop(const QProcessEnvironment &environment)
{
    for (const char *variable : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION" }) {
        if (const DesktopRow *row = rowNamed(environment.value(QLatin1String(variable))))
            return row->desktop;
    }
    if (!environment.value(QStringLiteral("SWAYSOCK")).isEmpty())
        return WallpaperDesktop::Sway;
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    if (type == QLatin1String("x11"))
        return WallpaperDesktop::X11;
    if (type.isEmpty() || type == QLatin1String("tty")) {
        if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
            && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
            return WallpaperDesktop::X11;
    }
    return WallpaperDesktop::None;
}

std::unique_ptr<WallpaperSetter> createWallpaperSetter(WallpaperDesktop desktop)
{
    if (desktop == WallpaperDesktop::X11)
        return std::make_unique<X11RootWallpaperSetter>();
    for (const DesktopRow &row : kDesktops) {
        if (row.desktop == desktop)
            return std::make_unique<ProfileWallpaperSetter>(row.make());
    }
    return std::make_unique<NoWallpaperSetter>();
}

std::unique_ptr<WallpaperSetter> createSessionWallpaperSetter()
{
    const WallpaperDesktop desktop
        = detectWallpaperDesktop(QProcessEnvironment::systemEnvironment());
    return std::make_unique<WallpaperWorker>([desktop] { return createWallpaperSetter(desktop); },
        recoverAfterCrash, restoreUserWallpaper);
}

void restoreUserWallpaper()
{
    restoreRememberedWallpapers(wallpaperStateDir(), profileDesktop);
}

// Only one instance runs at a time, so a memory found at start belongs to a
// run that is over.
void recoverAfterCrash()
{
    restoreUserWallpaper();
}

} // namespace lumora
