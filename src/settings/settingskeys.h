#pragma once

// The three keys of the program's settings, under HKEY_LOCAL_MACHINE.

#include <QString>

namespace lumora::settingskeys {

inline const QString Main = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora");
inline const QString Proxy = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora\\Proxy");
inline const QString Refresh = QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora\\Refresh");

} // namespace lumora::settingskeys
