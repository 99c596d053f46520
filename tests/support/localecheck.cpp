// Linked into every test that runs under both the C and a Hungarian locale:
// a locale missing from the machine must fail the run, never let it pass in
// the C locale unseen. The check runs as the application object is made,
// once Qt has asked the C library for the environment's locale.
#include <QCoreApplication>
#include <QLocale>

#include <clocale>
#include <cstring>

namespace {

void checkTestLocale()
{
    const QByteArray wanted = qgetenv("LUMORA_TEST_LOCALE");
    if (wanted.isEmpty())
        qFatal("LUMORA_TEST_LOCALE is not set: run this test through ctest");
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!numeric || wanted != numeric)
        qFatal("the test runs under the locale %s, but the C library is in %s: the locale is "
               "missing from this machine (scripts/deps.sh generates it)",
            wanted.constData(), numeric ? numeric : "no locale");
    const QLocale system = QLocale::system();
    const bool hungarian = wanted.startsWith("hu_HU");
    const QString expectedPoint = hungarian ? QStringLiteral(",") : QStringLiteral(".");
    if ((hungarian && system.language() != QLocale::Hungarian)
        || system.decimalPoint() != expectedPoint)
        qFatal("the test runs under the locale %s, but Qt's system locale is %s with the "
               "decimal point '%s'",
            wanted.constData(), qPrintable(system.name()), qPrintable(system.decimalPoint()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(checkTestLocale)
