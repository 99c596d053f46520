#pragma once

// Which desktop the session runs, and the wallpaper setter that suits it.
// The desktops are asked first: GNOME and the others draw their own
// background over the X root window, which only a bare X11 session shows.

#include "wallpaper/wallpapersetter.h"

#include <QProcessEnvironment>

#include <memory>

namespace lumora {

enum class WallpaperDesktop { None, Gnome, Cinnamon, Mate, Plasma, Xfce, Sway, Wlroots, X11 };

// From XDG_CURRENT_DESKTOP, else DESKTOP_SESSION; sway also by its socket
// (SWAYSOCK); other wlroots compositors (Wlroots: swaybg) by name; then X11 when the session is an
// X11 one (XDG_SESSION_TYPE, or a DISPLAY without Wayland). None on a Wayland desktop we do not
// know, where the wallpaper is left alone.
WallpaperDesktop detectWallpaperDesktop(const QProcessEnvironment &environment);

std::unique_ptr<WallpaperSetter> createWallpaperSetter(WallpaperDesktop desktop);

// What the window needs of the back ends:
//
// The setter that suits this session's desktop (one that does nothing where
// no back end fits). Its work runs on a thread of its own, in order, so the
// caller never waits for the desktop: first it gives back a wallpaper that
// a crashed run left (recoverAfterCrash), and when it is destroyed the
// user's own wallpaper comes back (restoreUserWallpaper), within a few
// seconds at most.
std::unique_ptr<WallpaperSetter> createSessionWallpaperSetter();
// Desktops that keep the wallpaper in the user's profile, and sway, get the
// user's own one back. Waits for the desktop's tools.
void restoreUserWallpaper();
// At start: a wallpaper still remembered means the last run did not end
// normally, so it is given back now. Waits for the desktop's tools.
void recoverAfterCrash();

} // namespace lumora
