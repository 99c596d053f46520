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
// (SWAYSOCK); other wlroots compositors (Wlroots: swaybg) by name; then X11 when the session is an X11 one (XDG_SESSION_TYPE, or
// a DISPLAY without Wayland). None on a Wayland desktop we do not know, where
// the wallpaper is left alone.
WallpaperDesktop detectWallpaperDesktop(const QProcessEnvironment &environment);

std::unique_ptr<WallpaperSetter> createWallpaperSetter(WallpaperDesktop desktop);

} // namespace lumora
