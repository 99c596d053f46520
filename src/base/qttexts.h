#pragma once

#include <QString>

namespace lumora {

// Qt's own texts (message box buttons, the text fields' context menus, the
// date picker, the spin buttons) in Hungarian, whatever the desktop's
// language: every text the program shows is Hungarian. The catalogue is
// Qt's qtbase_hu.qm (Debian: qt6-translations-l10n) in Qt's translations
// folder. Installed on the application object once; returns false, with
// the reason in *error, when the catalogue cannot be loaded.
bool installHungarianQtTexts(QString *error = nullptr);

} // namespace lumora
