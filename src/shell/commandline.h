#pragma once

// The two switches a terminal user expects of a Linux program: --help and
// --version print their text and end the process with 0, before any window,
// display or instance lock. Every other argument is left to the window ("/m",
// "-m"; the rest ignored) and to Qt (-platform, -display, ...).

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// The text to print for the arguments (the program's own path excluded):
// that of the first --help or --version, or none, and the program starts.
std::optional<QString> terminalAnswer(const QStringList &arguments);

// "/m" or "-m", in any letter case (ASCII only: no locale folds another
// letter into an m): start minimised to the notification area.
bool isMinimiseSwitch(const QString &argument);
// Whether any argument is that switch.
bool startsMinimised(const QStringList &arguments);

} // namespace lumora
