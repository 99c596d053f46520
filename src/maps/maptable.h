#pragma once

// The maps of Hungary that the site offers, one row each, in the order the
// program downloads and rotates them. Everything the program knows of a map
// comes from its row; a map more is a row here and the window's controls
// named for it (TForm1::kMapControls).

#include <QString>

#include <iterator>

namespace lumora {

// The numbers are stored (the wallpaper's rotation) and compared as such.
enum class MapKind : int { Hoterkep = 0, Lumora = 1, Szelterkep = 2 };

struct MapRow
{
    MapKind kind;
    const char *siteName; // kep.php?kep=<siteName>
    const char *fileName; // the downloaded file in the maps' folder
    const char *caption; // the map's tab, and its entry in the wallpaper box (UTF-8)
    const char *accessibleName; // the map's picture, for assistive tools (UTF-8)
    const char *checkCaption; // its check box among the maps to download (UTF-8)
    const char *settingsKey; // the value of that check box in the settings store
    int wallpaperChoice; // the wallpaper box's entry that shows it
};

inline constexpr MapRow kMapRows[] = {
    { MapKind::Hoterkep, "hoterkep", "mo_hoterkep.jpg", "Hőtérkép", "Hőtérkép", "Hőtérkép",
        "Hoterkep", 1 },
    { MapKind::Lumora, "felhokep", "mo_lumora.jpg", "Lumora", "Lumora", "Lumora", "Lumora", 2 },
    { MapKind::Szelterkep, "legnyomasterkep", "mo_szelterkep.jpg", "Szél és légnyomástérkép",
        "Szél és légnyomástérkép", "Széltérkép", "Szelterkep", 3 },
};

inline constexpr int kMapKindCount = int(std::size(kMapRows));

constexpr bool rowsInKindOrder()
{
    for (int i = 0; i < kMapKindCount; ++i) {
        if (int(kMapRows[i].kind) != i || kMapRows[i].wallpaperChoice != i + 1)
            return false;
    }
    return true;
}
static_assert(
    rowsInKindOrder(), "a map's row sits at its kind's number, its wallpaper entry after it");

constexpr const MapRow &mapRow(MapKind kind)
{
    return kMapRows[int(kind)];
}

// A UTF-8 text of a row as the window shows it.
inline QString mapText(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace lumora
