#pragma once

// The three keys of the program's settings, under HKEY_LOCAL_MACHINE. The
// values' names are in the settings table (settingstable.h).

#include "settings/settingstable.h"

#include <QString>

namespace lumora::settingskeys {

inline const QString Main = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora");
inline const QString Proxy = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora\\Proxy");
inline const QString Refresh = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora\\Refresh");

inline const QString &path(SettingsKey key)
{
    switch (key) {
    case SettingsKey::Main:
        return Main;
    case SettingsKey::Proxy:
        return Proxy;
    case SettingsKey::Refresh:
        break;
    }
    return Refresh;
}

} // namespace lumora::settingskeys
