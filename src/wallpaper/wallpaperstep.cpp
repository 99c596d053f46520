#include "wallpaper/wallpaperstep.h"

#include "pictures/bmpwriter.h"
#include "base/offthread.h"
#include "base/refreshsteps.h"

#include <QDir>

#include <exception>

namespace lumora {

QString wallpaperMapFileName(MapKind kind)
{
    // The files the map downloads write, in MapKind order.
    static const char *const names[kMapKindCount]
        = { "mo_hoterkep.jpg", "mo_lumora.jpg", "mo_szelterkep.jpg" };
    return QString::fromLatin1(names[int(kind)]);
}

namespace {

MapKind kindOf(int value)
{
    // The rotation only ever holds 0..2; anything else starts again at the heat map.
    return value >= 0 && value < kMapKindCount ? MapKind(value) : MapKind::Hoterkep;
}

} // namespace

void applyWallpaperStep(int choice, bool rotatingRefresh, MapKind refreshRotation,
    int &wallpaperRotation, const QString &mapDir, WallpaperSetter &setter)
{
    MapKind kind;
    switch (choice) {
    case WallpaperHoterkep:
        kind = MapKind::Hoterkep;
        break;
    case WallpaperLumora:
        kind = MapKind::Lumora;
        break;
    case WallpaperSzelterkep:
        kind = MapKind::Szelterkep;
        break;
    case WallpaperRotating:
        // In the rotating refresh only one map is fresh: show that one.
        if (rotatingRefresh)
            wallpaperRotation = int(refreshRotation);
        kind = kindOf(wallpaperRotation);
        break;
    default:
        // Off, or no entry selected: nothing to show.
        return;
    }

    const QDir dir(mapDir);
    const QString bitmap = dir.absoluteFilePath(QString::fromLatin1(kWallpaperBitmapName));
    {
        // Decoding the map and writing 1.5 MB take longer than a frame: not
        // on the window's thread.
        const RefreshStepScope step(RefreshStep::WallpaperBitmap);
        const QString map = dir.absoluteFilePath(wallpaperMapFileName(kind));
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
