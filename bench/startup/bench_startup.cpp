// Start-up and memory of three programs, each measured the same way from
// outside, interleaved run by run so that the machine's other load falls on
// all of them alike:
//   - ours (bin/lumora) against the demo site;
//   - the floor: lumora-bench-floor, a bare Qt window with the same toolbar
//     and six tabs (bench/floor);
//   - Debian's meteo-qt, when installed (fresh home, its network closed off:
//     it fetches no weather).
//
// Start-up: from the moment the process is started until the X server
// reports a window of that process (_NET_WM_PID) at least 64 x 64 pixels
// mapped and viewable (its frame mapped too); for meteo-qt, which starts in
// the tray and shows no such window, its first viewable window of any kind
// (its tray icon or its popup). The observer is an X client
// of this program's own, woken by the server's map events.
// Memory: proportional set size (PSS, /proc/PID/smaps_rollup) of the
// process and all its descendants, 10 s after it is at rest: for ours once
// the first refresh has written all three maps, for the others once the
// window is up. The archive tab of ours is also opened once (its browser's
// helper processes count then).
// Where the two differ: the phases ours and the floor both report (process
// start to main, QApplication, window built, shown) side by side, and the
// PSS at rest by mapping (heap, anonymous memory, each library and file
// mapped, child processes), largest differences first.
//
//   bench_startup [runs] [ours|floor|meteo-qt ...]   (default 10 runs, all)
// "ours=PATH" measures another build of the program under the name "ours".
#include "support/demosite.h"
#include "support/statistics.h"
#include "support/testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

using lumora::test::DemoSite;

using lumora::test::median;

namespace {

// --- the observer -------------------------------------------------------

// Windows come and go while the tree is read: a window gone meanwhile is no error.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// Watches the X server for the first viewable window of a process. Every
// top-level window and its children are looked at whenever the server
// reports a window created, mapped, reparented or configured, and every
// 5 ms besides (a map inside a window manager's frame is not reported to
// the root).
class MapObserver
{
public:
    MapObserver()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        XSetErrorHandler(ignoreXError);
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~MapObserver()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isValid() const { return m_display != nullptr; }

    // Milliseconds on `clock` when the window was seen, or -1 at the time-out
    // or when the process ended first.
    // anyWindow: also a window the window manager does not frame (a tray
    // icon, a popup), of any size.
    double waitForWindow(qint64 pid, bool anyWindow, const QElapsedTimer &clock, int timeoutMs)
    {
        m_anyWindow = anyWindow;
        const int fd = ConnectionNumber(m_display);
        while (clock.elapsed() < timeoutMs) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
            }
            if (viewableWindowOf(pid, DefaultRootWindow(m_display), 0))
                return clock.nsecsElapsed() / 1e6;
            if (::kill(pid_t(pid), 0) != 0)
                return -1;
            pollfd wait { fd, POLLIN, 0 };
            ::poll(&wait, 1, 5);
        }
        return -1;
    }

private:
    qint64 pidOf(Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type,
                &format, &count, &after, &data)
                == Success
            && data && format == 32 && count == 1)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    bool viewableWindowOf(qint64 pid, Window parent, int depth)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, parent, &root, &parentOut, &children, &count))
            return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes)
                || attributes.map_state != IsViewable || attributes.c_class != InputOutput)
                continue;
            const bool framed = attributes.width >= 64 && attributes.height >= 64
                && !attributes.override_redirect;
            if ((framed || m_anyWindow) && pidOf(children[i]) == pid)
                found = true;
            else if (depth < 2) // the client inside a window manager's frame
                found = viewableWindowOf(pid, children[i], depth + 1);
        }
        if (children)
            XFree(children);
        return found;
    }

    Display *m_display = nullptr;
    Atom m_pidAtom = None;
    bool m_anyWindow = false;
};

// --- memory -------------------------------------------------------------

// PSS in KiB of a process and all its descendants.
qint64 pssKiB(qint64 pid)
{
    qint64 total = 0;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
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
            total += pssKiB(child);
    }
    return total;
}

// PSS in KiB of one process at rest by what is mapped (/proc/PID/smaps):
// "[heap]", "anonymous", "fonts", "translations", each other file by its
// name; the process's descendants together as "child processes".
QHash<QString, double> pssByMappingKiB(qint64 pid)
{
    QHash<QString, double> parts;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return parts;
    QString current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty())
            continue;
        if (fields[0].contains('-') && !fields[0].endsWith(':')) {
            // "start-end perms offset dev inode [path]": a new mapping.
            const QString path = QString::fromUtf8(fields.mid(5).join(' '));
            if (path.isEmpty())
                current = QStringLiteral("anonymous");
            else if (path.startsWith(u'['))
                current = path.section(u':', 0, 0).remove(u']') + u']';
            else if (path.contains(QLatin1String("/fonts/")))
                current = QStringLiteral("fonts");
            else if (path.endsWith(QLatin1String(".qm")))
                current = QStringLiteral("translations");
            else if (path.startsWith(QLatin1String("/memfd:")))
                current = QStringLiteral("shared memory (memfd)");
            else
                current = path.section(u'/', -1).section(u' ', 0, 0);
        } else if (fields[0] == "Pss:") {
            parts[current] += fields.value(1).toDouble();
        }
    }
    const double children = pssKiB(pid) - [&] {
        double own = 0;
        for (const double kib : std::as_const(parts))
            own += kib;
        return own;
    }();
    if (children > 0)
        parts[QStringLiteral("child processes")] += children;
    return parts;
}

bool mapsNewerThan(const QString &dir, const QDateTime &since)
{
    for (const char *name : { "mo_hoterkep.jpg", "mo_lumora.jpg", "mo_szelterkep.jpg" }) {
        const QFileInfo info(QDir(dir).filePath(QString::fromLatin1(name)));
        if (!info.exists() || info.lastModified() < since)
            return false;
    }
    return true;
}

// --- the programs ---------------------------------------------------------

struct Program
{
    QString name;
    QString label;
    QString path;
    QProcessEnvironment env;
    QList<double> startups;
    QList<double> memories;
    QList<double> archive; // ours only
    QList<QHash<QString, double>> memoryParts; // KiB by mapping, one per run
    // Ours and the floor report their start-up's phases
    // (instrument/startupreport.h), in ms from the same moment as the start-up figure.
    QStringList phaseOrder;
    QHash<QString, QList<double>> phases;
};

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void closeProgram(QProcess &process)
{
    // The window manager's close box for every window of the process, then
    // a termination signal.
    QProcess search;
    search.start(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
            QString::number(process.processId()), QStringLiteral("--name"), QStringLiteral(".") });
    search.waitForFinished(5000);
    for (const QByteArray &id : search.readAllStandardOutput().split('\n'))
        if (!id.isEmpty())
            QProcess::execute(QStringLiteral("wmctrl"),
                { QStringLiteral("-i"), QStringLiteral("-c"), QString::fromLatin1(id) });
    if (!process.waitForFinished(3000))
        process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(2000);
}

// One start of a program: start-up and memory at rest appended to its lists.
void measureOnce(Program &program, MapObserver &observer, bool openArchive)
{
    const QString mapDir = QFileInfo(program.path).absolutePath();
    QProcess process;
    QTemporaryDir scratch;
    const QString errors = scratch.filePath(QStringLiteral("stderr"));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errors);
    const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
    QProcessEnvironment env = program.env;
    QElapsedTimer clock;
    if (program.name != QLatin1String("meteo-qt"))
        env.insert(QStringLiteral("LUMORA_REPORT_STARTUP"), QString::number(monotonicNs()));
    process.setProcessEnvironment(env);
    clock.start();
    process.start(program.path, {});
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "%s: did not start\n", qPrintable(program.name));
        return;
    }
    // meteo-qt lives in the tray: its start shows only its tray icon and a
    // popup, no framed window.
    const bool anyWindow = program.name == QLatin1String("meteo-qt");
    const double shown = observer.waitForWindow(process.processId(), anyWindow, clock, 30000);
    if (shown < 0) {
        std::fprintf(stderr, "%s: no window appeared\n", qPrintable(program.name));
        closeProgram(process);
        return;
    }
    program.startups << shown;
    if (program.name == QLatin1String("ours")) {
        // At rest: the first refresh is done and nothing moves.
        while (!mapsNewerThan(mapDir, since) && clock.elapsed() < 30000)
            QThread::msleep(20);
    }
    QThread::msleep(10000);
    program.memories << pssKiB(process.processId()) / 1024.0;
    program.memoryParts << pssByMappingKiB(process.processId());
    if (openArchive) {
        // The embedded browser is made when the archive tab is first opened.
        QProcess::execute(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(process.processId()), QStringLiteral("--name"),
                QStringLiteral("Lumora"), QStringLiteral("windowactivate"),
                QStringLiteral("--sync"), QStringLiteral("key"), QStringLiteral("ctrl+Tab"),
                QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab") });
        QThread::msleep(5000);
        program.archive << pssKiB(process.processId()) / 1024.0;
    }
    closeProgram(process);
    QFile report(errors);
    if (report.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : report.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 4 || fields[0] != "lumora:" || fields[1] != "start-up")
                continue;
            const QString phase = QString::fromLatin1(fields[2]);
            if (!program.phaseOrder.contains(phase))
                program.phaseOrder << phase;
            program.phases[phase] << fields[3].toDouble();
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 10;
    QStringList wanted = args.mid(2);
    if (wanted.isEmpty())
        wanted = { QStringLiteral("ours"), QStringLiteral("floor"), QStringLiteral("meteo-qt") };
    MapObserver observer;
    if (!observer.isValid()) {
        std::fprintf(stderr, "bench_startup needs a display (scripts/virtual-display.sh)\n");
        return 1;
    }
    const QString bin = lumora::test::binDir();
    DemoSite site;
    QTemporaryDir dir;
    QFile store(dir.filePath(QStringLiteral("Lumora.reg")));
    store.open(QIODevice::WriteOnly);
    QFile defaults(bin + QStringLiteral("/Lumora.reg"));
    defaults.open(QIODevice::ReadOnly);
    store.write(
        defaults.readAll().replace("\"FirstRun\"=dword:00000001", "\"FirstRun\"=dword:00000000"));
    store.close();

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QList<Program> programs;
    for (const QString &argument : wanted) {
        const QString name = argument.section(u'=', 0, 0);
        // Another build of ours is named after its folder.
        const QString label = argument.contains(u'=')
            ? name + u'(' + QFileInfo(argument.section(u'=', 1)).absoluteDir().dirName() + u')'
            : name;
        Program program;
        program.name = name;
        program.env = system;
        program.label = label;
        if (name == QLatin1String("ours")) {
            program.path = argument.contains(u'=') ? argument.section(u'=', 1)
                                                   : bin + QStringLiteral("/lumora");
            program.env.insert(
                QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.localhostUrl()));
            program.env.insert(
                QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
            program.env.insert(QStringLiteral("LUMORA_STORE"), store.fileName());
            program.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
            if (getuid() == 0)
                program.env.insert(
                    QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        } else if (name == QLatin1String("floor")) {
            program.path = bin + QStringLiteral("/lumora-bench-floor");
        } else if (name == QLatin1String("meteo-qt")) {
            program.path = QStandardPaths::findExecutable(name);
            if (program.path.isEmpty()) {
                std::printf("meteo-qt: not installed (scripts/deps.sh)\n");
                continue;
            }
            // A fresh home each time (made below), its network closed off.
            program.env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:9"));
            program.env.insert(QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:9"));
        } else {
            std::fprintf(stderr, "unknown program %s\n", qPrintable(name));
            return 2;
        }
        programs << program;
    }

    for (int run = 0; run < runs; ++run) {
        for (Program &program : programs) {
            QTemporaryDir home;
            if (program.name == QLatin1String("meteo-qt")) {
                program.env.insert(QStringLiteral("HOME"), home.path());
                program.env.insert(
                    QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
                program.env.insert(
                    QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
            }
            const bool archive = program.name == QLatin1String("ours") && run == 0;
            measureOnce(program, observer, archive);
        }
    }

    const Program *floor = nullptr;
    for (const Program &program : programs)
        if (program.name == QLatin1String("floor"))
            floor = &program;
    std::printf("%-12s %8s %8s %8s %6s %12s %6s\n", "program", "start ms", "min", "max", "runs",
        "PSS MiB", "");
    for (const Program &program : programs) {
        if (program.startups.isEmpty()) {
            std::printf("%-12s no window appeared\n", qPrintable(program.label));
            continue;
        }
        std::printf("%-12s %8.0f %8.0f %8.0f %6lld %12.1f\n", qPrintable(program.label),
            median(program.startups),
            *std::min_element(program.startups.begin(), program.startups.end()),
            *std::max_element(program.startups.begin(), program.startups.end()),
            qlonglong(program.startups.size()), median(program.memories));
    }
    for (const Program &program : programs) {
        if (!floor || &program == floor || program.startups.isEmpty() || floor->startups.isEmpty())
            continue;
        std::printf("ratio %s/floor: start-up %.2f, memory %.2f\n", qPrintable(program.label),
            median(program.startups) / median(floor->startups),
            median(program.memories) / median(floor->memories));
    }
    for (const Program &program : programs) {
        if (program.phaseOrder.isEmpty() || &program == floor)
            continue;
        const bool beside = floor && !floor->phaseOrder.isEmpty();
        std::printf("%s start-up phases (median ms from the process start; the window mapped at "
                    "%.0f%s):\n",
            qPrintable(program.label), median(program.startups),
            beside ? qPrintable(
                QStringLiteral(", the floor's at %1").arg(median(floor->startups), 0, 'f', 0))
                   : "");
        if (beside)
            std::printf(
                "  %-16s %7s %8s   %7s %8s\n", "phase", "ours", "(step)", "floor", "(step)");
        double previous = 0;
        double floorPrevious = 0;
        for (const QString &phase : program.phaseOrder) {
            const double at = median(program.phases.value(phase));
            std::printf("  %-16s %7.1f  (+%5.1f)", qPrintable(phase), at, at - previous);
            if (beside && floor->phases.contains(phase)) {
                const double floorAt = median(floor->phases.value(phase));
                std::printf("   %7.1f  (+%5.1f)", floorAt, floorAt - floorPrevious);
                floorPrevious = floorAt;
            }
            std::printf("\n");
            previous = at;
        }
        if (beside)
            std::printf("  %-16s %7.0f  (+%5.1f)   %7.0f  (+%5.1f)\n", "window mapped",
                median(program.startups), median(program.startups) - previous,
                median(floor->startups), median(floor->startups) - floorPrevious);
    }
    // Memory at rest by mapping: each part's median over the runs (a part
    // absent from a run counts 0 there), ours beside the floor.
    const auto partMedians = [](const Program &program) {
        QHash<QString, double> medians;
        QSet<QString> names;
        for (const auto &run : program.memoryParts)
            for (auto it = run.begin(); it != run.end(); ++it)
                names.insert(it.key());
        for (const QString &name : std::as_const(names)) {
            QList<double> values;
            for (const auto &run : program.memoryParts)
                values << run.value(name) / 1024.0;
            medians[name] = median(values);
        }
        return medians;
    };
    for (const Program &program : programs) {
        if (!floor || &program == floor || program.memoryParts.isEmpty()
            || floor->memoryParts.isEmpty())
            continue;
        const QHash<QString, double> ours = partMedians(program);
        const QHash<QString, double> bare = partMedians(*floor);
        QStringList names = ours.keys();
        for (const QString &name : bare.keys())
            if (!ours.contains(name))
                names << name;
        std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
            return ours.value(a) - bare.value(a) > ours.value(b) - bare.value(b);
        });
        std::printf("%s memory at rest by mapping (PSS MiB, medians; largest differences with the "
                    "floor first):\n",
            qPrintable(program.label));
        std::printf(
            "  %-32s %7s %7s %8s\n", "mapping", qPrintable(program.label.left(7)), "floor", "more");
        double rest = 0;
        double restOurs = 0;
        double restFloor = 0;
        int shown = 0;
        for (const QString &name : std::as_const(names)) {
            const double more = ours.value(name) - bare.value(name);
            if (shown < 14 && std::abs(more) >= 0.05) {
                std::printf("  %-32s %7.2f %7.2f %+8.2f\n", qPrintable(name.left(32)),
                    ours.value(name), bare.value(name), more);
                ++shown;
            } else {
                rest += more;
                restOurs += ours.value(name);
                restFloor += bare.value(name);
            }
        }
        std::printf("  %-32s %7.2f %7.2f %+8.2f\n", "everything else", restOurs, restFloor, rest);
    }
    for (const Program &program : programs)
        if (!program.archive.isEmpty())
            std::printf(
                "%s with the archive tab opened: PSS %.1f MiB (program and browser helpers)\n",
                qPrintable(program.label), median(program.archive));
    return 0;
}
