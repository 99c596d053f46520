/*
 * Runs outside tools and reads installed files for the packaging tests. A command goes through
 * runCommand, which blocks until the program ends or its time is up and returns a CommandResult
 * whose describe() gives the text for a failed check. The build's paths are compiled in. The table
 * of installed files is filled in one place, so that the installation and the package are held to
 * the same list.
 */
#include "packagingsupport.h"
#include "support/testpaths.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace lumora::test {

QString CommandResult::describe() const
{
    if (!started)
        return QStringLiteral("did not start");
    // The two outputs go in with one arg() call, so a "%1" or "%4" printed by the program stays as
    // it is instead of being taken for a placeholder.
    return QStringLiteral("exit %1%2\n--- stdout\n%3\n--- stderr\n%4")
        .arg(exitCode)
        .arg(finished ? QString() : QStringLiteral(" (timed out)"))
        .arg(QString::fromUtf8(out), QString::fromUtf8(err));
}

CommandResult runCommand(const QString &program, const QStringList &arguments, int timeoutMs,
    const QProcessEnvironment &env)
{
    CommandResult result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // A program that cannot be started returns with exitCode still -1, so a caller that only
    // compares exitCode with 0 fails as well.
    result.started = process.waitForStarted(10000);
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // Waits for the killed process to be gone, so that its exit status and the output it wrote
        // until then can be read below.
        process.waitForFinished(5000);
    }
    // A killed or crashed program has no exit code of its own; -1 keeps it from passing for a
    // success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    // A file that cannot be opened gives an empty map, the same as one without the group.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header switches collecting off again, so keys of later groups do not
            // overwrite these.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Splits at the first "=", so a value may hold more of them: "Exec=lumora /m" has eq 4 and
        // gives "Exec" and "lumora /m". A line without a key is dropped, and of a repeated key the
        // last value stays.
        if (inEntry && eq > 0 && !line.startsWith(u'#'))
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

QString buildDir()
{
    return QStringLiteral(LUMORA_BUILD_DIR);
}

QString cmakeCommand()
{
    return QStringLiteral(LUMORA_CMAKE_COMMAND);
}

QString cpackCommand()
{
    return QStringLiteral(LUMORA_CPACK_COMMAND);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// To be called from a test's _data function; the test fetches the columns by these names and
// types. An empty source leaves out the comparison of bytes.
void addInstalledFileRows()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("source"); // same bytes as this source file, when given
    QTest::addColumn<bool>("executable");

    const QString src = sourceDir();
    QTest::newRow("program") << "bin/lumora" << QString() << true;
    QTest::newRow("demo site") << "bin/lumora-demo-site" << QString() << true;
    QTest::newRow("archive browser")
        << QStringLiteral(LUMORA_INSTALL_LIBDIR "/lumora/lumora-archive-browser.so") << QString()
        << false;
    QTest::newRow("city list") << "share/lumora/varosok.ini" << src + "/src/locations/varosok.ini"
                               << false;
    QTest::newRow("default settings")
        << "share/lumora/Lumora.reg" << src + "/src/settings/Lumora.reg" << false;
    QTest::newRow("launcher") << "share/applications/lumora.desktop"
                              << src + "/packaging/lumora.desktop" << false;
    QTest::newRow("autostart entry") << "share/lumora/autostart/lumora.desktop"
                                     << src + "/packaging/lumora-autostart.desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/hu.kovrin.lumora.metainfo.xml" << QString()
                              << false;
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/lumora.svg"
                                   << src + "/src/resources/pictures/lumora.svg" << false;
    QTest::newRow("program's manual page") << "share/man/man1/lumora.1.gz" << QString() << false;
    QTest::newRow("demo site's manual page")
        << "share/man/man1/lumora-demo-site.1.gz" << QString() << false;
    QTest::newRow("copyright") << "share/doc/lumora/copyright"
                               << src + "/packaging/debian/copyright" << false;
    QTest::newRow("changelog") << "share/doc/lumora/changelog.gz" << QString() << false;
    QTest::newRow("behaviour table") << "share/doc/lumora/behaviour.md.gz" << QString() << false;
    QTest::newRow("demo site's system socket unit")
        << "lib/systemd/system/lumora-demo-site.socket" << QString() << false;
    QTest::newRow("demo site's system service unit")
        << "lib/systemd/system/lumora-demo-site.service"
        << src + "/packaging/lumora-demo-site.service" << false;
    // One arg() fills both places of %1: 16 gives "hicolor/16x16/apps/lumora.png".
    for (int size : kIconSizes)
        QTest::addRow("%dx%d icon", size, size)
            << QStringLiteral("share/icons/hicolor/%1x%1/apps/lumora.png").arg(size) << QString()
            << false;
}

} // namespace lumora::test
