#pragma once

// The program's settings, one row each: the key and name the value has in
// the store, its type there, the control of the settings tab that holds it
// while the program runs, that control's designed start value, and how the
// control shows it (a scale and limits). Loading and saving walk these rows
// (settingsio.cpp); the tab and the values held before it is made start
// from them (settingsform.h, settingstab.cpp). The maps' rows come from the
// map table.

#include "maps/maptable.h"

#include <algorithm>
#include <array>
#include <climits>

namespace lumora {

// The three keys of the store; settingskeys.h names their paths.
enum class SettingsKey { Main, Proxy, Refresh };

// How a value is stored: a 32-bit integer, a flag (written 0 or 1, any
// non-zero value reads as true), an 8-byte real, a single-byte text.
enum class SettingType { Integer, Flag, Real, Text };

// Check boxes: CheckBox1, the maps' download check boxes in the map table's
// order (CheckDlHom, CheckDlLumora, CheckDlSzel), CheckBoxVar.
enum class SettingFlag { UseProxy, FirstMap, Var = FirstMap + kMapKindCount };
inline constexpr int kSettingFlagCount = int(SettingFlag::Var) + 1;
// Text fields: EditHossz, EditSzel, Edit11, Edit12.
enum class SettingText { Longitude, Latitude, ProxyServer, ProxyPort };
inline constexpr int kSettingTextCount = int(SettingText::ProxyPort) + 1;
// Lists: ComboBox2 (the cities and "Egyéb..."), ComboBox3 (the wallpaper).
enum class SettingList { Location, Wallpaper };
inline constexpr int kSettingListCount = int(SettingList::Wallpaper) + 1;

// The download check box of a map.
constexpr SettingFlag mapFlag(MapKind kind)
{
    return SettingFlag(int(SettingFlag::FirstMap) + int(kind));
}

// The control that holds a value while the program runs: a check box, a
// text field, a list's selected entry, the refresh interval's spin edit
// (CSpinEdit1), or none.
struct SettingControl
{
    enum Kind { None, Flag, Text, List, Interval };

    constexpr SettingControl() = default;
    constexpr SettingControl(SettingFlag flag)
        : kind(Flag)
        , which(int(flag))
    {
    }
    constexpr SettingControl(SettingText text)
        : kind(Text)
        , which(int(text))
    {
    }
    constexpr SettingControl(SettingList list)
        : kind(List)
        , which(int(list))
    {
    }
    static constexpr SettingControl interval()
    {
        SettingControl control;
        control.kind = Interval;
        return control;
    }
    constexpr bool operator==(const SettingControl &) const = default;

    Kind kind = None;
    int which = 0; // the SettingFlag, SettingText or SettingList
};

// The values, in the order the load reads them.
enum class Setting {
    LocationIndex,
    Latitude,
    Longitude,
    AutoUpdateInterval,
    Wallpaper,
    FirstRun,
    UseProxy,
    ProxyServer,
    ProxyPort,
    FirstMap, // a download flag for each map of the map table
    Rotating = FirstMap + kMapKindCount,
};
inline constexpr int kSettingCount = int(Setting::Rotating) + 1;

struct SettingRow
{
    Setting id = Setting::LocationIndex;
    SettingsKey key = SettingsKey::Main;
    const char *name = nullptr; // the value's name in its key
    SettingType type = SettingType::Integer;
    SettingControl control;
    // The control's designed start value: a check box ticked (1) or clear
    // (0), a list's selected entry (-1: none), the interval in minutes. Text
    // fields start empty.
    int designed = 0;
    // The control shows the stored value times scale, limited to
    // minimum..maximum; a save stores what it shows divided by scale, the
    // quotient cut toward zero.
    int scale = 1;
    int minimum = INT_MIN;
    int maximum = INT_MAX;
    // Read only while the location list's last entry, free coordinates, is
    // selected; saved whatever the location.
    bool freeCoordinate = false;

    // What the control shows of a stored integer, and what a save stores of
    // what it shows.
    constexpr int shown(long long stored) const
    {
        return int(std::clamp<long long>(stored * scale, minimum, maximum));
    }
    constexpr int stored(int shown) const { return shown / scale; }
};

namespace settingstable {

constexpr std::array<SettingRow, kSettingCount> rows()
{
    using Key = SettingsKey;
    using Type = SettingType;
    std::array<SettingRow, kSettingCount> rows {};
    const auto put = [&rows](const SettingRow &row) { rows[int(row.id)] = row; };
    put({ .id = Setting::LocationIndex,
        .key = Key::Main,
        .name = "LocationIndex",
        .type = Type::Integer,
        .control = SettingList::Location,
        .designed = -1 });
    put({ .id = Setting::Latitude,
        .key = Key::Main,
        .name = "Szel",
        .type = Type::Real,
        .control = SettingText::Latitude,
        .freeCoordinate = true });
    put({ .id = Setting::Longitude,
        .key = Key::Main,
        .name = "Hossz",
        .type = Type::Real,
        .control = SettingText::Longitude,
        .freeCoordinate = true });
    // Stored in units of 5 minutes (0: no scheduled refresh); the spin edit
    // shows minutes, 0 to 65535, and steps by 5.
    put({ .id = Setting::AutoUpdateInterval,
        .key = Key::Main,
        .name = "AutoUpdateInterval",
        .type = Type::Integer,
        .control = SettingControl::interval(),
        .designed = 0,
        .scale = 5,
        .minimum = 0,
        .maximum = 65535 });
    put({ .id = Setting::Wallpaper,
        .key = Key::Main,
        .name = "Wallpaper",
        .type = Type::Integer,
        .control = SettingList::Wallpaper,
        .designed = -1 });
    // Set until the settings are loaded once; no control shows it.
    put({ .id = Setting::FirstRun,
        .key = Key::Main,
        .name = "FirstRun",
        .type = Type::Flag,
        .control = SettingControl(),
        .designed = 0 });
    put({ .id = Setting::UseProxy,
        .key = Key::Proxy,
        .name = "Use",
        .type = Type::Flag,
        .control = SettingFlag::UseProxy,
        .designed = 0 });
    put({ .id = Setting::ProxyServer,
        .key = Key::Proxy,
        .name = "Server",
        .type = Type::Text,
        .control = SettingText::ProxyServer });
    put({ .id = Setting::ProxyPort,
        .key = Key::Proxy,
        .name = "Port",
        .type = Type::Text,
        .control = SettingText::ProxyPort });
    // Every map is ticked for download as designed.
    for (const MapRow &map : kMapRows) {
        put({ .id = Setting(int(Setting::FirstMap) + int(map.kind)),
            .key = Key::Refresh,
            .name = map.settingsKey,
            .type = Type::Flag,
            .control = mapFlag(map.kind),
            .designed = 1 });
    }
    put({ .id = Setting::Rotating,
        .key = Key::Refresh,
        .name = "Var",
        .type = Type::Flag,
        .control = SettingFlag::Var,
        .designed = 0 });
    return rows;
}

// The save writes the main key's values in an order of its own: the
// coordinates after the wallpaper, where the load reads them right after
// the location.
constexpr std::array<Setting, kSettingCount> saveOrder()
{
    std::array<Setting, kSettingCount> order {};
    int next = 0;
    for (const Setting id : { Setting::LocationIndex, Setting::AutoUpdateInterval,
             Setting::Wallpaper, Setting::Latitude, Setting::Longitude, Setting::FirstRun })
        order[next++] = id;
    for (int id = int(Setting::UseProxy); id < kSettingCount; ++id)
        order[next++] = Setting(id);
    return order;
}

} // namespace settingstable

// The rows in load order, each at its Setting's number.
inline constexpr std::array<SettingRow, kSettingCount> kSettingRows = settingstable::rows();
// The rows' ids in save order.
inline constexpr std::array<Setting, kSettingCount> kSettingSaveOrder = settingstable::saveOrder();

constexpr const SettingRow &settingRow(Setting id)
{
    return kSettingRows[int(id)];
}

// The row whose value a control holds.
constexpr const SettingRow &settingRow(SettingControl control)
{
    for (const SettingRow &row : kSettingRows) {
        if (row.control == control)
            return row;
    }
    return kSettingRows[0]; // never: every control has a row (checked below)
}

// The designed start values of the controls.
constexpr bool designedFlag(SettingFlag flag)
{
    return settingRow(flag).designed != 0;
}
constexpr int designedIndex(SettingList list)
{
    return settingRow(list).designed;
}
constexpr int designedInterval()
{
    return settingRow(SettingControl::interval()).designed;
}

namespace settingstable {

constexpr bool wellFormed()
{
    // Each row at its id's number, named; each key's rows together, in the
    // order main, Proxy, Refresh, for both orders (a key is opened once).
    int key = 0;
    for (int i = 0; i < kSettingCount; ++i) {
        const SettingRow &row = kSettingRows[i];
        if (int(row.id) != i || row.name == nullptr || int(row.key) < key)
            return false;
        key = int(row.key);
    }
    key = 0;
    int seen[kSettingCount] = {};
    for (const Setting id : kSettingSaveOrder) {
        if (++seen[int(id)] != 1 || int(settingRow(id).key) < key)
            return false;
        key = int(settingRow(id).key);
    }
    // Each type held by a control that can show it: an integer by a list or
    // the spin edit, a flag by a check box (or none), a real or a text by a
    // text field.
    for (const SettingRow &row : kSettingRows) {
        const SettingControl::Kind kind = row.control.kind;
        const bool fits = row.type == SettingType::Integer
            ? kind == SettingControl::List || kind == SettingControl::Interval
            : row.type == SettingType::Flag
            ? kind == SettingControl::Flag || kind == SettingControl::None
            : kind == SettingControl::Text;
        if (!fits || row.scale < 1)
            return false;
    }
    // Each control held by exactly one value.
    const auto heldOnce = [](SettingControl control) {
        int holders = 0;
        for (const SettingRow &row : kSettingRows)
            holders += row.control == control ? 1 : 0;
        return holders == 1;
    };
    for (int i = 0; i < kSettingFlagCount; ++i) {
        if (!heldOnce(SettingFlag(i)))
            return false;
    }
    for (int i = 0; i < kSettingTextCount; ++i) {
        if (!heldOnce(SettingText(i)))
            return false;
    }
    for (int i = 0; i < kSettingListCount; ++i) {
        if (!heldOnce(SettingList(i)))
            return false;
    }
    return heldOnce(SettingControl::interval());
}
static_assert(wellFormed(), "every value once in each order, keys together, every control fed");

} // namespace settingstable

} // namespace lumora
