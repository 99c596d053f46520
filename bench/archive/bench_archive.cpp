// What the archive tab costs a user: the window is shown with a map tab
// first and the archive tab second, as in the program.
//
//   closed   the archive tab is never opened
//   opened   the archive tab is opened and shows a page of the demo site
//   left     opened, then the map tab is shown again
//   released left, then the browser gives back what the web engine lets go
//            (ArchiveView::releaseBrowser: the view, its page and the page's
//            renderer process; the engine loaded into the process stays)
//
// Each run is a fresh process (the browser cannot be unmade). Measured:
// from process start to the window shown, the time to open the tab and
// load the page, and memory once idle: the main process's resident size
// and the proportional size (PSS) of it and all its child processes (the
// browser's own processes).
//
//   QTWEBENGINE_DISABLE_SANDBOX=1 (as root only) bench_archive [runs]
//   (default 5; finds lumora-demo-site in $LUMORA_BIN_DIR or beside it)

#include "archive/archiveview.h"
#include "processtree.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>

using lumora::ArchiveView;
using lumora::bench::processTree;
using lumora::bench::procField;

namespace {

constexpr int kIdleMs = 3000;
constexpr int kLoadTimeoutMs = 60000;

QString demoSitePath()
{
    QStringList dirs;
    if (qEnvironmentVariableIsSet("LUMORA_BIN_DIR"))
        dirs << qEnvironmentVariable("LUMORA_BIN_DIR");
    dirs << QCoreApplication::applicationDirPath();
    for (const QString &dir : dirs) {
        const QFileInfo candidate(QDir(dir).filePath(QStringLiteral("lumora-demo-site")));
        if (candidate.isExecutable())
            return candidate.filePath();
    }
    return {};
}

// One run in this process; prints "shown <ms>", "opened <ms>" and
// "memory <rss kB> <pss kB> <processes>".
int runOnce(const QByteArray &mode, const QByteArray &baseUrl, qint64 startedAtMs)
{
    QTabWidget window;
    window.addTab(new QLabel(QStringLiteral("Betöltés...")), QStringLiteral("Hőtérkép"));
    auto *archive = new ArchiveView;
    window.addTab(archive, QStringLiteral("Archívum"));
    window.resize(848, 640);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    std::printf("shown %lld\n", QDateTime::currentMSecsSinceEpoch() - startedAtMs);
    std::fflush(stdout);

    if (mode != "closed") {
        QElapsedTimer opening;
        opening.start();
        window.setCurrentWidget(archive);
        archive->ComboBox1()->addItems({ QStringLiteral("Budapest"), QStringLiteral("Szeged") });
        archive->ComboBox1()->setCurrentIndex(1);
        archive->DateTimePicker1()->setDate(QDate(2005, 3, 9));
        QSignalSpy loads(archive->browser(), SIGNAL(loadFinished(bool)));
        archive->Button3Click({ "03 Budapest 431 257", "29 Szeged 582 506" }, baseUrl);
        if (!QTest::qWaitFor([&] { return !loads.isEmpty(); }, kLoadTimeoutMs)
            || !loads.at(0).at(0).toBool())
            return 1;
        std::printf("opened %lld\n", opening.elapsed());
        std::fflush(stdout);
    }
    if (mode == "left" || mode == "released") {
        QTest::qWait(kIdleMs);
        window.setCurrentIndex(0);
    }
    if (mode == "released")
        archive->releaseBrowser();
    QTest::qWait(kIdleMs);

    const qint64 self = QCoreApplication::applicationPid();
    qint64 pss = 0;
    const QList<qint64> tree = processTree(self);
    for (qint64 pid : tree)
        pss += procField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss");
    std::printf("memory %lld %lld %lld\n", procField(QStringLiteral("/proc/self/status"), "VmRSS"),
        pss, qint64(tree.size()));
    std::fflush(stdout);
    return 0;
}

struct Figures
{
    QList<double> shown, opened, rss, pss, processes;
};

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

bool runChild(const QString &mode, const QByteArray &baseUrl, Figures &figures)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--child"), mode, QString::fromLatin1(baseUrl),
            QString::number(startedAt) });
    if (!child.waitForFinished(kLoadTimeoutMs + 30000) || child.exitCode() != 0)
        return false;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.value(0) == "shown")
            figures.shown << parts.value(1).toDouble();
        else if (parts.value(0) == "opened")
            figures.opened << parts.value(1).toDouble();
        else if (parts.value(0) == "memory") {
            figures.rss << parts.value(1).toDouble() / 1024;
            figures.pss << parts.value(2).toDouble() / 1024;
            figures.processes << parts.value(3).toDouble();
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        return runOnce(argv[2], argv[3], QByteArray(argv[4]).toLongLong());
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QString site = demoSitePath();
    if (site.isEmpty()) {
        std::fprintf(stderr, "lumora-demo-site not found\n");
        return 1;
    }
    QProcess demo;
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(site, { QStringLiteral("--port"), QStringLiteral("0") });
    if (!demo.waitForStarted(10000) || !demo.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the demo site did not start\n");
        return 1;
    }
    const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromLatin1(demo.readLine()));
    if (!match.hasMatch()) {
        std::fprintf(stderr, "the demo site said no address\n");
        return 1;
    }
    const QByteArray baseUrl = "http://" + match.captured(1).toLatin1();

    std::printf("%d runs each, medians; memory after %d ms idle\n", runs, kIdleMs);
    std::printf("%-8s %10s %12s %10s %10s %10s\n", "archive", "shown ms", "open+load ms", "RSS MiB",
        "PSS MiB", "processes");
    for (const QString &mode : { QStringLiteral("closed"), QStringLiteral("opened"),
             QStringLiteral("left"), QStringLiteral("released") }) {
        Figures figures;
        for (int i = 0; i < runs; ++i) {
            if (!runChild(mode, baseUrl, figures)) {
                std::fprintf(stderr, "a %s run failed\n", qPrintable(mode));
                return 1;
            }
        }
        std::printf("%-8s %10.0f %12.0f %10.1f %10.1f %10.0f\n", qPrintable(mode),
            median(figures.shown), median(figures.opened), median(figures.rss), median(figures.pss),
            median(figures.processes));
    }
    demo.kill();
    demo.waitForFinished(5000);
    return 0;
}
