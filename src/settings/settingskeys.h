#pragma once

// The three keys of the program's settings, under HKEY_LOCAL_MACHINE, and
// the names of their values (the maps' download choices, under Refresh, are
// named in the map table: MapRow::settingsKey).

#include <QString>

namespace lumora::settingskeys {

inline const QString Main = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora");
inline const QString Proxy = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora\\Proxy");
inline const QString Refresh = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora\\Refresh");

} // namespace lumora::settingskeys

namespace lumora::settingsvalues {

// Under Main.
inline const QString LocationIndex = QStringLiteral("LocationIndex");
inline const QString Latitude = QStringLiteral("Szel");
inline const QString Longitude = QStringLiteral("Hossz");
inline const QString AutoUpdateInterval = QStringLiteral("AutoUpdateInterval");
inline const QString Wallpaper = QStringLiteral("Wallpaper");
inline const QString FirstRun = QStringLiteral("FirstRun");
// Under Proxy.
inline const QString UseProxy = QStringLiteral("Use");
inline const QString ProxyServer = QStringLiteral("Server");
inline const QString ProxyPort = QStringLiteral("Port");
// Under Refresh.
inline const QString Rotating = QStringLiteral("Var");

} // namespace lumora::settingsvalues
