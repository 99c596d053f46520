/*
 * Loads Qt's Hungarian catalogue into a translator owned by the application object and installs
 * it, once per process.
 */
#include "base/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace lumora {

bool installHungarianQtTexts(QString *error)
{
    // Set only after success, so a failed call can be tried again and a later one does not install
    // a second translator.
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_hu"), folder)) {
        delete translator;
        if (error)
            *error = QStringLiteral("Qt's Hungarian texts (qtbase_hu.qm) are missing from %1; "
                                    "the package qt6-translations-l10n provides them")
                         .arg(folder);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace lumora
