#pragma once

// The real program started as a user starts it, against a demo site, with a
// settings file, lock and configuration of its own in a scratch folder, and
// the window manager's view of it: its windows and the close box.

#include "support/demosite.h"
#include "support/programwindows.h"
#include "support/storecontent.h"
#include "support/testpaths.h"
#include "support/timing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace lumora::test {

// Set in the program's environment, it reports the refresh's events on
// standard error (ProgramProcess::reported()).
inline const QString kReportRefresh = QStringLiteral("LUMORA_REPORT_REFRESH");
// Set, it shortens the 20 s gate between refreshes (never lengthens it).
inline const QString kRefreshGate = QStringLiteral("LUMORA_REFRESH_GATE_MS");

inline QStringList runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The process's windows with the program's title (its main window and
// boxes, programwindows.h), viewable ones only when asked. Other tests show
// windows of the same title at the same time, so a test searches by its own
// process.
inline QStringList programWindows(qint64 pid, bool onlyVisible)
{
    return titledWindows(pid, onlyVisible);
}

inline QStringList programWindows(const QProcess &process, bool onlyVisible)
{
    return programWindows(process.processId(), onlyVisible);
}

// The program's one main window, activated and holding the X input focus,
// so keys sent now reach the program (after its focus event). An empty
// name, with the test failed, when that does not happen.
inline QString activeMainWindow(const QProcess &process)
{
    QString window;
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(programWindows(process, true).size() == 1, scaledMs(30000));
        window = programWindows(process, true).first();
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
        QTRY_COMPARE_WITH_TIMEOUT(
            runTool(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }).value(0),
            window, scaledMs(10000));
        // The window manager's word is not yet the server's: keys follow the
        // X input focus.
        QTRY_COMPARE_WITH_TIMEOUT(
            runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).value(0),
            window, scaledMs(10000));
    }();
    return window;
}

// A close request to each of the process's windows, as the window manager's
// close box sends it (_NET_CLOSE_WINDOW to the root window, which the window
// manager turns into WM_DELETE_WINDOW). The windows are looked up first, so
// the request itself leaves at the moment of the call. False when the
// process has no window or the display cannot be opened.
bool requestClose(const QProcess &process);

// Sends the close request and waits up to timeoutMs for the process to end.
// Milliseconds from the request to the exit, or -1 when there was no window
// to close or the process did not end in time.
qint64 closeAndTime(QProcess &process, int timeoutMs);

// Puts a settings file into the scratch folder the program is started in.
inline bool writeStore(const QTemporaryDir &dir, const QByteArray &content = storeContent())
{
    QFile file(dir.filePath(QStringLiteral("Lumora.reg")));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

class ProgramProcess;

// Waits for the program to end after an event at `since`, prints the time
// it took (for the closing note) and tells what was wrong: not ended within
// `limitMs`, not a normal exit with 0, a sanitizer report. Empty when fine.
QString endedCleanly(
    ProgramProcess &program, const QElapsedTimer &since, int limitMs, const QString &what);

class ProgramProcess
{
public:
    // locale: the user's (LANG and LC_ALL), e.g. "hu_HU.UTF-8"; empty keeps the test's own.
    // extra: variables set on top of (or instead of) the ones below.
    ProgramProcess(const DemoSite &site, const QTemporaryDir &dir,
        const QStringList &arguments = {}, const QByteArray &locale = {},
        const QProcessEnvironment &extra = {})
        : ProgramProcess(site, dir, arguments, locale, extra, false, defaultExecutable())
    {
    }
    // With variables of its own, and its standard error kept for
    // sanitizerReport() as well as passed on.
    ProgramProcess(const DemoSite &site, const QTemporaryDir &dir, const QStringList &arguments,
        const QHash<QString, QString> &extra)
        : ProgramProcess(site, dir, arguments, {}, environment(extra), true, defaultExecutable())
    {
    }
    // The same, started from another place (a copy of the program in a
    // folder of its own, where its maps and bitmap then go).
    ProgramProcess(const QString &executable, const DemoSite &site, const QTemporaryDir &dir,
        const QStringList &arguments, const QHash<QString, QString> &extra)
        : ProgramProcess(site, dir, arguments, {}, environment(extra), true, executable)
    {
    }
    ~ProgramProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // What AddressSanitizer or UBSan reported on standard error (empty
    // when nothing, or when standard error was not kept).
    QByteArray sanitizerReport()
    {
        takeErrors();
        QByteArray report;
        for (const QByteArray &line : m_errors.split('\n'))
            if (line.contains("ERROR: AddressSanitizer") || line.contains("ERROR: LeakSanitizer")
                || line.contains("runtime error:"))
                report += line + '\n';
        return report;
    }

    // The refresh's events the program reported so far, in order, without
    // "lumora: " (started with kReportRefresh set, standard error kept; see
    // instrument/refreshreport.h): "refresh start", "gate open", ...
    QByteArrayList reported()
    {
        takeErrors();
        QByteArrayList events;
        const QByteArrayList lines = m_errors.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) { // whole lines only
            const QByteArray &line = lines.at(i);
            if (line.startsWith("lumora: refresh ") || line.startsWith("lumora: gate ")
                || line.startsWith("lumora: machine "))
                events.append(line.mid(8));
        }
        return events;
    }
    // How often the program has reported the event so far.
    int reportCount(const QByteArray &event) { return int(reported().count(event)); }
    // Refreshes that started and have not yet ended.
    int refreshesRunning()
    {
        int running = 0;
        for (const QByteArray &event : reported())
            running += event == "refresh start" ? 1 : event.startsWith("refresh end ") ? -1 : 0;
        return running;
    }

    QProcess process;

private:
    // Standard error so far, kept and passed on.
    void takeErrors()
    {
        const QByteArray errors = process.readAllStandardError();
        m_errors += errors;
        std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
    }

    ProgramProcess(const DemoSite &site, const QTemporaryDir &dir, const QStringList &arguments,
        const QByteArray &locale, const QProcessEnvironment &extra, bool keepErrors,
        const QString &executable)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!locale.isEmpty()) {
            env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
            env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
            env.remove(QStringLiteral("LANGUAGE"));
        }
        env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.localhostUrl()));
        env.insert(
            QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
        env.insert(QStringLiteral("LUMORA_STORE"), dir.filePath(QStringLiteral("Lumora.reg")));
        // A runtime folder of our own: the instance lock lives there.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        process.setProcessEnvironment(env);
        if (keepErrors) {
            QObject::connect(
                &process, &QProcess::readyReadStandardError, &process, [this] { takeErrors(); });
        } else {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        process.start(executable, arguments);
    }

    static QString defaultExecutable() { return binDir() + QStringLiteral("/lumora"); }

    static QProcessEnvironment environment(const QHash<QString, QString> &variables)
    {
        QProcessEnvironment env;
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }

    QByteArray m_errors;
};

} // namespace lumora::test
