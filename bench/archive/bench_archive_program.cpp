// What one look at the archive costs the whole program, today's build
// against this one, both measured the same way from outside and
// interleaved run by run, so that the machine's other load falls on both
// alike. Each run is a fresh start of the program (a copy in a folder of
// its own, with its library folder) against the demo site:
//
//   before   at rest after the first refresh, the archive tab never shown:
//            the program's own PSS (/proc/PID/smaps_rollup)
//   during   the archive tab shown (Ctrl+Tab from the last map) and the
//            page loaded: the program's own PSS, and its PSS with all its
//            descendants (the browser's processes)
//   page     from the click on "Letöltés" (xdotool's click returned) until
//            the page is seen on the screen (the pixels of the page's area change; polled from
//            the X server every 10 ms)
//   after    the map tab shown again (Ctrl+PgUp) and the browser
//            released a minute later by the program's own timer: its own
//            PSS and the number of its descendants left
//
//   bench_archive_program [runs] [today=BUILD] [ours=BUILD]
//
// BUILD is a build folder (bin/lumora, the library folder beside it); ours
// defaults to this build, today to $LUMORA_TODAY_BUILD (a build of main).
// Needs a display with a window manager (scripts/virtual-display.sh).

#include "processtree.h"
#include "support/demosite.h"
#include "support/statistics.h"
#include "support/testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

using lumora::bench::processTree;
using lumora::bench::procField;
using lumora::test::DemoSite;
using lumora::test::median;

namespace {

constexpr int kSettleMs = 5000;
// The program gives the browser back a minute after the tab is left.
constexpr int kReleaseMs = 60000;

double ownPssMiB(qint64 pid)
{
    return procField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss") / 1024.0;
}

QList<qint64> descendants(qint64 root)
{
    return processTree(root).mid(1);
}

double treePssMiB(qint64 pid)
{
    double total = ownPssMiB(pid);
    for (qint64 child : descendants(pid))
        total += ownPssMiB(child);
    return total;
}

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(30000);
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

// The band of the screen where the archive page shows its heading and
// table, in both builds: the middle of the window, below the tab's panel.
struct Band
{
    int x = 0, y = 0, width = 0, height = 0;
};

Band pageBand(const QString &window)
{
    Band band;
    const QStringList lines
        = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window })
              .split(u'\n');
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString &line : lines) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QLatin1String("X=")))
            x = value.toInt();
        else if (line.startsWith(QLatin1String("Y=")))
            y = value.toInt();
        else if (line.startsWith(QLatin1String("WIDTH=")))
            width = value.toInt();
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            height = value.toInt();
    }
    band.x = x;
    band.y = y + height * 30 / 100;
    band.width = width;
    band.height = height * 30 / 100;
    return band;
}

size_t bandHash(Display *display, const Band &band)
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), band.x, band.y,
        unsigned(band.width), unsigned(band.height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const size_t hash
        = qHashBits(image->data, size_t(image->bytes_per_line) * size_t(image->height));
    XDestroyImage(image);
    return hash;
}

struct Build
{
    QString name;
    QString dir; // the build folder
    QList<double> before, during, duringTree, page, after, left;
};

// A copy of the build's program, with its city list, default settings and
// library folder, in a folder of its own: the program writes its maps
// beside itself, and the build stays untouched.
bool copyProgram(const QString &build, const QString &to)
{
    const QString bin = build + QStringLiteral("/bin");
    QDir().mkpath(to + QStringLiteral("/bin"));
    for (const char *name : { "lumora", "varosok.ini", "Lumora.reg" }) {
        if (!QFile::copy(bin + u'/' + QLatin1String(name),
                to + QStringLiteral("/bin/") + QLatin1String(name)))
            return false;
    }
    QFile::setPermissions(
        to + QStringLiteral("/bin/lumora"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDirIterator it(build + QStringLiteral("/lib"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("/lumora/lumora-archive-browser")))
            continue;
        const QString target = to + u'/' + QDir(build).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(path, target))
            return false;
        QFile::setPermissions(target, QFileInfo(path).permissions());
    }
    return true;
}

bool measureOnce(Build &build, const DemoSite &site, Display *display)
{
    QTemporaryDir scratch;
    const QString app = scratch.filePath(QStringLiteral("app"));
    if (!copyProgram(build.dir, app)) {
        std::fprintf(stderr, "%s: cannot copy the program\n", qPrintable(build.name));
        return false;
    }
    QFile defaults(app + QStringLiteral("/bin/Lumora.reg"));
    defaults.open(QIODevice::ReadOnly);
    QFile store(scratch.filePath(QStringLiteral("Lumora.reg")));
    store.open(QIODevice::WriteOnly);
    store.write(
        defaults.readAll().replace("\"FirstRun\"=dword:00000001", "\"FirstRun\"=dword:00000000"));
    store.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.baseUrl()));
    env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
    env.insert(QStringLiteral("LUMORA_STORE"), store.fileName());
    for (const char *variable :
        { "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" }) {
        const QString folder = scratch.filePath(QString::fromLatin1(variable).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(variable), folder);
    }
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(scratch.filePath(QStringLiteral("stderr")));
    program.start(app + QStringLiteral("/bin/lumora"), {});
    if (!program.waitForStarted(10000))
        return false;
    const qint64 pid = program.processId();
    const auto finish = qScopeGuard([&] {
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
        program.waitForFinished(5000);
    });
    QString window;
    if (!waitUntil(
            [&] {
                window = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(pid),
                                     QStringLiteral("--name"), QStringLiteral("Lumora") })
                             .section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            30000)) {
        std::fprintf(stderr, "%s: no window\n", qPrintable(build.name));
        return false;
    }
    // At rest: the first refresh has written the three maps.
    if (!waitUntil(
            [&] {
                return QFileInfo::exists(app + QStringLiteral("/bin/mo_szelterkep.jpg"))
                    && QFileInfo::exists(app + QStringLiteral("/bin/mo_hoterkep.jpg"));
            },
            60000)) {
        std::fprintf(stderr, "%s: no maps\n", qPrintable(build.name));
        return false;
    }
    QThread::msleep(kSettleMs);
    build.before << ownPssMiB(pid);

    const auto findWindow = [&] {
        window = xdotool(
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(pid), QStringLiteral("--name"), QStringLiteral("Lumora") })
                     .section(u'\n', 0, 0);
        return !window.isEmpty();
    };
    const auto keys = [&](const QStringList &sequence) {
        xdotool(QStringList { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                    QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100") }
            + sequence);
    };
    // The archive tab, after the three maps; its browser is made as it is
    // shown.
    keys({ QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab") });
    if (!waitUntil([&] { return !descendants(pid).isEmpty(); }, 30000)) {
        std::fprintf(stderr, "%s: the archive tab made no browser\n", qPrintable(build.name));
        return false;
    }
    QThread::msleep(kSettleMs);
    // The engine loaded into the program makes Qt make the program's window
    // anew (another kind of window): it is looked up again.
    if (!waitUntil(findWindow, 10000))
        return false;
    // "Letöltés", clicked where the tab has it in both builds (the panel at
    // the top of the tab, the button at 192,8, 93 x 45).
    const Band band = pageBand(window);
    const size_t blank = bandHash(display, band);
    const qsizetype asked = site.requests().size();
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
        window, QStringLiteral("240"), QStringLiteral("85") });
    QThread::msleep(300);
    QElapsedTimer clock;
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    clock.start();
    bool shown = false;
    while (clock.elapsed() < 60000) {
        if (bandHash(display, band) != blank) {
            shown = true;
            break;
        }
        QThread::msleep(10);
    }
    const double pageMs = double(clock.elapsed());
    bool requested = false;
    const QList<DemoSite::Request> requests = site.requests();
    for (qsizetype i = asked; i < requests.size(); ++i)
        requested |= requests.at(i).target.startsWith("/archive.php");
    if (!shown || !requested) {
        std::fprintf(stderr, "%s: the page was not %s\n", qPrintable(build.name),
            requested ? "seen" : "asked for");
        return false;
    }
    build.page << pageMs;
    QThread::msleep(kSettleMs);
    build.during << ownPssMiB(pid);
    build.duringTree << treePssMiB(pid);

    // Back to the last map (seen when the page's band of the screen
    // changes); the program releases the browser a minute on.
    const size_t page = bandHash(display, band);
    bool left = false;
    for (int attempt = 0; attempt < 3 && !left; ++attempt) {
        keys({ QStringLiteral("ctrl+Prior") });
        left = waitUntil([&] { return bandHash(display, band) != page; }, 3000);
    }
    if (!left) {
        std::fprintf(stderr, "%s: the map tab did not come back\n", qPrintable(build.name));
        return false;
    }
    QThread::msleep(kReleaseMs);
    waitUntil([&] { return descendants(pid).isEmpty(); }, 30000);
    QThread::msleep(kSettleMs);
    build.after << ownPssMiB(pid);
    build.left << double(descendants(pid).size());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 3;
    Build today { QStringLiteral("today"), qEnvironmentVariable("LUMORA_TODAY_BUILD"), {}, {}, {},
        {}, {}, {} };
    Build ours { QStringLiteral("ours"),
        QDir(lumora::test::binDir() + QStringLiteral("/..")).absolutePath(), {}, {}, {}, {}, {},
        {} };
    for (const QString &argument : args.mid(1)) {
        if (argument.startsWith(QLatin1String("today=")))
            today.dir = argument.section(u'=', 1);
        else if (argument.startsWith(QLatin1String("ours=")))
            ours.dir = argument.section(u'=', 1);
        else
            runs = std::max(1, argument.toInt());
    }
    QList<Build *> builds { &today, &ours };
    if (today.dir.isEmpty())
        builds.removeFirst();
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(
            stderr, "bench_archive_program needs a display (scripts/virtual-display.sh)\n");
        return 1;
    }
    DemoSite site;
    if (!site.isRunning()) {
        std::fprintf(stderr, "the demo site did not start\n");
        return 1;
    }
    for (int run = 0; run < runs; ++run) {
        for (Build *build : builds) {
            if (!measureOnce(*build, site, display))
                return 1;
            std::fprintf(stderr,
                "%s run %d: before %.1f, during %.1f (%.1f with its processes), "
                "page %.0f ms, after %.1f MiB, %.0f processes left\n",
                qPrintable(build->name), run + 1, build->before.constLast(),
                build->during.constLast(), build->duringTree.constLast(), build->page.constLast(),
                build->after.constLast(), build->left.constLast());
        }
    }
    std::printf("%d runs each, medians; PSS in MiB (the program's own unless said)\n", runs);
    std::printf("%-8s %8s %8s %12s %8s %8s %10s %8s\n", "build", "before", "during", "during+procs",
        "page ms", "after", "after-bef", "left");
    for (const Build *build : builds) {
        std::printf("%-8s %8.1f %8.1f %12.1f %8.0f %8.1f %+10.1f %8.0f\n", qPrintable(build->name),
            median(build->before), median(build->during), median(build->duringTree),
            median(build->page), median(build->after), median(build->after) - median(build->before),
            median(build->left));
    }
    XCloseDisplay(display);
    return 0;
}
