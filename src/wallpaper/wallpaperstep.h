#pragma once

// ApplyWallpaper of the refresh: turns the chosen map into "tmp.bmp" in the
// maps' folder and hands that file to the desktop.

#include "maps/maptable.h"
#include "wallpaper/wallpapersetter.h"

#include <QString>

namespace lumora {

// Entries of the wallpaper choice box: off, then each map at its row's
// wallpaperChoice, then the rotation.
enum WallpaperChoice : int {
    WallpaperOff = 0,
    WallpaperRotating = kMapKindCount + 1,
};

inline constexpr char kWallpaperBitmapName[] = "tmp.bmp";

// One run of the step.
// - choice 0, and any choice outside 0..4 (the box can hold no entry), does
//   nothing: no file is read or written.
// - choices 1..3 use their fixed map; choice 4 uses `wallpaperRotation`,
//   first set to `refreshRotation` when the rotating refresh is on, and
//   advances it (0 -> 1 -> 2 -> 0) once the bitmap is written.
// - a missing or unreadable map, or a bitmap that cannot be written, throws
//   Failure: "tmp.bmp" and the wallpaper stay as they were and the rotation
//   does not advance, so the next run tries the same map.
// - the desktop's refusal goes unnoticed.
void applyWallpaperStep(int choice, bool rotatingRefresh, MapKind refreshRotation,
    int &wallpaperRotation, const QString &mapDir, WallpaperSetter &setter);

} // namespace lumora
