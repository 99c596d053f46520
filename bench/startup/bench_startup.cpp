// Starts the program against the demo site several times on the present
// display and reports:
//   - start-up: from the process start until the window is shown (median);
//   - resident memory at rest, once the first refresh is done, of the
//     program alone and with the archive tab opened (the embedded browser's
//     helper processes counted too).
// Usage: bench_startup [runs] [program]   (default 10 runs, bin/lumora)
// The program may also be another one (e.g. a different build).
#include "support/demosite.h"
#include "support/testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <unistd.h>
#include <cstdio>

using lumora::test::DemoSite;

namespace {

const QString kTitle = QStringLiteral("Lumora Vavuduprogram 1.31");

// Resident set size in KiB of a process and, optionally, its descendants.
qint64 residentKiB(qint64 pid, bool withChildren)
{
    qint64 total = 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                total += line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    if (!withChildren)
        return total;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid)
            total += residentKiB(child, true);
    }
    return total;
}

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

bool mapsNewerThan(const QString &dir, const QDateTime &since)
{
    for (const char *name : {"mo_hoterkep.jpg", "mo_lumora.jpg", "mo_szelterkep.jpg"}) {
        const QFileInfo info(QDir(dir).filePath(QString::fromLatin1(name)));
        if (!info.exists() || info.lastModified() < since)
            return false;
    }
    return true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : lumora::test::binDir() + QStringLiteral("/lumora");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup needs a display (scripts/virtual-display.sh)\n");
        return 1;
    }
    DemoSite site;
    QTemporaryDir dir;
    QFile store(dir.filePath(QStringLiteral("Lumora.reg")));
    store.open(QIODevice::WriteOnly);
    QFile defaults(lumora::test::binDir() + QStringLiteral("/Lumora.reg"));
    defaults.open(QIODevice::ReadOnly);
    store.write(defaults.readAll().replace("\"FirstRun\"=dword:00000001",
                                           "\"FirstRun\"=dword:00000000"));
    store.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.localhostUrl()));
    env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
    env.insert(QStringLiteral("LUMORA_STORE"), store.fileName());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("LUMORA_REPORT_STARTUP"), QStringLiteral("1"));
    if (getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    QList<double> startups;
    QList<double> idle;
    QList<double> archive;
    const QString mapDir = QFileInfo(program).absolutePath();
    for (int run = 0; run < runs; ++run) {
        QProcess lumora;
        lumora.setProcessEnvironment(env);
        const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
        QElapsedTimer clock;
        clock.start();
        lumora.start(program, {});
        QByteArray err;
        while (!err.contains("lumora: window shown") && clock.elapsed() < 20000) {
            lumora.waitForReadyRead(50);
            err += lumora.readAllStandardError();
        }
        startups << clock.nsecsElapsed() / 1e6;
        // At rest: the first refresh is done and nothing moves.
        while (!mapsNewerThan(mapDir, since) && clock.elapsed() < 30000)
            QThread::msleep(50);
        QThread::msleep(3000);
        idle << residentKiB(lumora.processId(), true) / 1024.0;
        if (run == 0 || run == runs - 1) {
            // Open the archive tab: the embedded browser is made then.
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), kTitle, QStringLiteral("windowactivate"),
                     QStringLiteral("--sync"), QStringLiteral("key"), QStringLiteral("ctrl+Tab"),
                     QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab")});
            QThread::msleep(5000);
            archive << residentKiB(lumora.processId(), true) / 1024.0;
        }
        QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-c"), kTitle});
        if (!lumora.waitForFinished(5000))
            lumora.kill();
        lumora.waitForFinished(2000);
    }
    std::printf("start-up to window shown: median %.0f ms over %d runs (min %.0f, max %.0f)\n",
                median(startups), runs, *std::min_element(startups.begin(), startups.end()),
                *std::max_element(startups.begin(), startups.end()));
    std::printf("resident memory at rest: median %.1f MiB\n", median(idle));
    std::printf("resident memory with the archive tab opened: median %.1f MiB "
                "(program and browser helpers)\n",
                median(archive));
    return 0;
}
