#include "packagingsupport.h"

#include <QFile>
#include <QProcess>

namespace lumora::test {

QString CommandResult::describe() const
{
    if (!started)
        return QStringLiteral("did not start");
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
    result.started = process.waitForStarted(10000);
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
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

} // namespace lumora::test
