#include "wallpaper/wallpaperstep.h"

#include "base/offthread.h"
#include "instrument/refreshsteps.h"
#include "pictures/bmpwriter.h"

#include <QDir>

#include <exception>

namespace lumora {

namespace {

MapKind kindOf(int value)
{
    // The rotation only ever holds a kind's number; anything else starts
    // again at the first map.
    return value >= 0 && value < kMapKindCount ? MapKind(value) : MapKind(0);
}

} // namespace

void applyWallpaperStep(int choice, bool rotatingRefresh, MapKind refreshRotation,
    int &wallpaperRotation, const QString &mapDir, WallpaperSetter &setter)
{
    MapKind kind;
    if (choice == WallpaperRotating) {
        // In the rotating refresh only one map is fresh: show that one.
        if (rotatingRefresh)
            wallpaperRotation = int(refreshRotation);
        kind = kindOf(wallpaperRotation);
    } else if (choice > WallpaperOff && choice < WallpaperRotating) {
        kind = kMapRows[choice - 1].kind;
    } else {
        // Off, or no entry selected: nothing to show.
        return;
    }

    const QDir dir(mapDir);
    const QString bitmap = dir.absoluteFilePath(QString::fromLatin1(kWallpaperBitmapName));
    {
        // Decoding the map and writing 1.5 MB take longer than a frame: not
        // on the window's thread.
        const RefreshStepScope step(RefreshStep::WallpaperBitmap);
        const QString map = dir.absoluteFilePath(QString::fromLatin1(mapRow(kind).fileName));
        runOffThread([&map, &bitmap] { convertJpegFileToBmp(map, bitmap); });
    }

    if (choice == WallpaperRotating)
        wallpaperRotation = (int(kind) + 1) % kMapKindCount;

    try {
        const RefreshStepScope step(RefreshStep::WallpaperSet);
        setter.setWallpaper(bitmap);
    } catch (const std::exception &) {
        // A desktop that refuses the picture is no failure of the refresh.
    }
}

} // namespace lumora
