#include "wallpaper/wallpaper_session.h"

#include "wallpaper/wallpaper_gnome.h"
#include "wallpaper/wallpaper_plasma.h"
#include "wallpaper/wallpaper_profile.h"
#include "wallpaper/wallpaper_sway.h"
#include "wallpaper/wallpaper_worker.h"
#include "wallpaper/wallpaper_x11.h"
#include "wallpaper/wallpaper_xfce.h"

#include <optional>

namespace lumora {

namespace {

class NoWallpaperSetter final : public WallpaperSetter
{
public:
    void setWallpaper(const QString &) override { }
};

// Desktop names as XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "X-Cinnamon") and
// DESKTOP_SESSION ("plasmawayland", "gnome-xorg") spell them; a name matches
// when it starts with the prefix.
struct DesktopName
{
    const char *prefix;
    WallpaperDesktop desktop;
};
constexpr DesktopName kDesktopNames[] = {
    { "kde", WallpaperDesktop::Plasma },
    { "plasma", WallpaperDesktop::Plasma },
    { "xfce", WallpaperDesktop::Xfce },
    { "x-cinnamon", WallpaperDesktop::Cinnamon },
    { "cinnamon", WallpaperDesktop::Cinnamon },
    { "mate", WallpaperDesktop::Mate },
    { "gnome", WallpaperDesktop::Gnome },
    { "ubuntu", WallpaperDesktop::Gnome },
    { "unity", WallpaperDesktop::Gnome },
    { "budgie", WallpaperDesktop::Gnome },
    { "pantheon", WallpaperDesktop::Gnome },
    { "pop", WallpaperDesktop::Gnome },
    { "sway", WallpaperDesktop::Sway },
    // Compositors that draw no background of their own: swaybg does.
    { "river", WallpaperDesktop::Wlroots },
    { "hyprland", WallpaperDesktop::Wlroots },
    { "wayfire", WallpaperDesktop::Wlroots },
    { "labwc", WallpaperDesktop::Wlroots },
    { "niri", WallpaperDesktop::Wlroots },
    { "dwl", WallpaperDesktop::Wlroots },
    { "wlroots", WallpaperDesktop::Wlroots },
};

std::optional<WallpaperDesktop> desktopNamed(const QString &value)
{
    // A colon-separated list, the most specific name first.
    for (const QString &name : value.toLower().split(u':', Qt::SkipEmptyParts)) {
        for (const DesktopName &known : kDesktopNames) {
            if (name.trimmed().startsWith(QLatin1String(known.prefix)))
                return known.desktop;
        }
    }
    return std::nullopt;
}

std::unique_ptr<ProfileDesktop> profileDesktop(const QString &id)
{
    if (id == QLatin1String("gnome"))
        return std::make_unique<GSettingsDesktop>(gnomeWallpaperKeys());
    if (id == QLatin1String("cinnamon"))
        return std::make_unique<GSettingsDesktop>(cinnamonWallpaperKeys());
    if (id == QLatin1String("mate"))
        return std::make_unique<GSettingsDesktop>(mateWallpaperKeys());
    if (id == QLatin1String("plasma"))
        return std::make_unique<PlasmaDesktop>();
    if (id == QLatin1String("xfce"))
        return std::make_unique<XfceDesktop>();
    if (id == QLatin1String("sway"))
        return std::make_unique<SwayDesktop>();
    if (id == QLatin1String("swaybg"))
        return std::make_unique<SwaybgDesktop>();
    return nullptr;
}

} // namespace

WallpaperDesktop detectWallpaperDesktop(const QProcessEnvironment &environment)
{
    for (const char *variable : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION" }) {
        if (const auto desktop = desktopNamed(environment.value(QLatin1String(variable))))
            return *desktop;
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
    const auto profile = [](std::unique_ptr<ProfileDesktop> d) -> std::unique_ptr<WallpaperSetter> {
        return std::make_unique<ProfileWallpaperSetter>(std::move(d));
    };
    switch (desktop) {
    case WallpaperDesktop::Gnome:
        return profile(profileDesktop(QStringLiteral("gnome")));
    case WallpaperDesktop::Cinnamon:
        return profile(profileDesktop(QStringLiteral("cinnamon")));
    case WallpaperDesktop::Mate:
        return profile(profileDesktop(QStringLiteral("mate")));
    case WallpaperDesktop::Plasma:
        return profile(profileDesktop(QStringLiteral("plasma")));
    case WallpaperDesktop::Xfce:
        return profile(profileDesktop(QStringLiteral("xfce")));
    case WallpaperDesktop::Sway:
        return profile(profileDesktop(QStringLiteral("sway")));
    case WallpaperDesktop::Wlroots:
        return profile(profileDesktop(QStringLiteral("swaybg")));
    case WallpaperDesktop::X11:
        return std::make_unique<X11RootWallpaperSetter>();
    case WallpaperDesktop::None:
        break;
    }
    return std::make_unique<NoWallpaperSetter>();
}

std::unique_ptr<WallpaperSetter> createSessionWallpaperSetter()
{
    const WallpaperDesktop desktop
        = detectWallpaperDesktop(QProcessEnvironment::systemEnvironment());
    return std::make_unique<WallpaperWorker>(
        [desktop] { return createWallpaperSetter(desktop); }, recoverAfterCrash,
        restoreUserWallpaper);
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
