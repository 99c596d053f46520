#pragma once

// The real program started as a user starts it, against a demo site, with a
// settings file, lock and configuration of its own in a scratch folder.

#include "support/demosite.h"
#include "support/testpaths.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace lumora::test {

inline const QString kWindowTitle = QStringLiteral("Lumora Vavuduprogram 1.31");

inline QStringList runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Windows of the program on the display, visible ones only when asked.
inline QStringList programWindows(bool onlyVisible)
{
    QStringList arguments { QStringLiteral("search") };
    if (onlyVisible)
        arguments << QStringLiteral("--onlyvisible");
    arguments << QStringLiteral("--name")
              << QStringLiteral("^") + kWindowTitle + QStringLiteral("$");
    return runTool(QStringLiteral("xdotool"), arguments);
}

inline void requestClose()
{
    runTool(QStringLiteral("wmctrl"), { QStringLiteral("-c"), kWindowTitle });
}

class ProgramProcess
{
public:
    ProgramProcess(
        const DemoSite &site, const QTemporaryDir &dir, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.localhostUrl()));
        env.insert(
            QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
        env.insert(QStringLiteral("LUMORA_STORE"), dir.filePath(QStringLiteral("Lumora.reg")));
        // A runtime folder of our own: the instance lock lives there.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(binDir() + QStringLiteral("/lumora"), arguments);
    }
    ~ProgramProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

} // namespace lumora::test
