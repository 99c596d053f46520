// Process entry: one instance per user session, the main window, the message
// loop. The exit code is always 0.
#include "base/clock.h"
#include "base/qttexts.h"
#include "base/version.h"
#include "instrument/startupreport.h"
#include "locations/citylist.h"
#include "server/sitesettings.h"
#include "shell/commandline.h"
#include "shell/instancelock.h"
#include "shell/lifecycle.h"
#include "shell/mainwindow.h"
#include "shell/qtmessageboxes.h"
#include "shell/sessiondesktop.h"
#include "tray/trayicon.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAppTitle = QString::fromLatin1(lumora::kTitle);

// An installed program: in one of the system's program folders (the
// installation's own among them), or in an installed tree unpacked
// elsewhere (its city list in ../share/lumora). Root owns those folders
// and no one else writes them, yet they are no place for anyone's maps,
// root's included.
bool installedInSystemFolder(const QString &appDir)
{
    const QString dir = QFileInfo(appDir).canonicalFilePath();
    const QStringList systemFolders { QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"),
        QStringLiteral("/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/sbin"), QStringLiteral("/usr/games"), QStringLiteral("/usr/local/games"),
        QFileInfo(QStringLiteral(LUMORA_INSTALL_BINDIR)).canonicalFilePath() };
    return systemFolders.contains(dir)
        || QFileInfo(dir + QStringLiteral("/../share/lumora/varosok.ini")).isFile();
}

// The maps and tmp.bmp go beside the executable when it was not installed
// and its folder is the user's own, which no one else may write; else into
// the user's data folder. In a folder that is not the user's, or that
// others can write, another account could put links, pipes or pictures of
// its own at the maps' names.
QString mapFolder(const QString &appDir)
{
    const QByteArray dir = QFile::encodeName(appDir);
    struct stat info;
    if (!installedInSystemFolder(appDir) && ::stat(dir.constData(), &info) == 0
        && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(dir.constData(), W_OK) == 0)
        return appDir;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

// The end of the session reaches us as SIGTERM (SIGHUP, or SIGINT from a
// terminal): an exit like any other (see shell/lifecycle.h), so the user's
// wallpaper is given back. The handler only writes a byte; the loop reads it.
// Neither end blocks (a burst of signals never stalls the handler) and
// neither reaches the programs we start (the desktop's tools, the browser).
int g_signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

void exitOnTerminationSignals(lumora::Lifecycle &life)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &life);
    QObject::connect(notifier, &QSocketNotifier::activated, &life, [&life] {
        char bytes[16];
        while (::read(g_signalPipe[1], bytes, sizeof bytes) > 0) { }
        life.requestExit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGHUP, SIGINT })
        sigaction(signal, &action, nullptr);
}

// A session that starts us before its panel (autostart, with "/m") gets a
// while for the tray to appear: Qt settles once, at the first icon, which
// kind of tray it talks to. A plain start does not wait (its icons enter a
// tray whenever one comes). An exit asked for meanwhile ends the wait.
void waitForTray(const QStringList &arguments, const lumora::Lifecycle &life)
{
    if (!lumora::startsMinimised(arguments))
        return;
    const QDeadlineTimer deadline(10000);
    while (!life.isClosing()
        && !lumora::TrayIcon::waitForTrayHost(int(qMin<qint64>(100, deadline.remainingTime())))
        && !deadline.hasExpired()) { }
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures (the maps, the tabs' copies) come from the system and go back
    // to it when freed, instead of staying with the heap of whichever thread
    // made them: at rest the program holds only what it shows.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The few threads that decode and draw share one heap; each would keep
    // a heap of its own otherwise.
    mallopt(M_ARENA_MAX, 1);
    lumora::reportStartupPhase("main");
    // --help and --version need no display: answered before Qt opens one.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<QString> answer = lumora::terminalAnswer(given)) {
        std::fputs(answer->toLocal8Bit().constData(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    lumora::reportStartupPhase("application");
    QApplication::setOrganizationName(QStringLiteral("Kovrin Software"));
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationVersion(QString::fromLatin1(lumora::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("lumora"));
    // Closing the window ends the program; the tray icons alone never keep it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own buttons and menus speak Hungarian like the rest of the program.
    if (QString error; !lumora::installHungarianQtTexts(&error))
        std::fprintf(stderr, "lumora: %s\n", qPrintable(error));
    lumora::reportStartupPhase("qt-texts");

    lumora::Lifecycle life;
    exitOnTerminationSignals(life);

    const lumora::SiteSettings site = lumora::SiteSettings::fromEnvironment();
    // The provisional title differs from the real one while the lock is taken.
    QApplication::setApplicationDisplayName(site.instanceLockName + QStringLiteral("_HAMISTITLE"));
    lumora::InstanceLock lock(site.instanceLockName);
    switch (lock.claim()) {
    case lumora::InstanceLock::Claim::Taken:
        break;
    case lumora::InstanceLock::Claim::HeldElsewhere:
        // A signal ends the wait for the answer at once. A copy that is
        // ending does not answer; once it has gone, this start is the one.
        lock.notifyRunningInstance(5000, &life);
        if (!lock.isLocked() || life.isClosing())
            return 0;
        break;
    case lumora::InstanceLock::Claim::Unavailable:
        std::fprintf(stderr,
            "lumora: cannot take the single-instance lock %s (%s); starting without it\n",
            qPrintable(lock.lockFilePath()), qPrintable(lock.claimError()));
        break;
    }
    QApplication::setApplicationDisplayName(kAppTitle);
    QObject::connect(
        &life, &lumora::Lifecycle::closing, &lock, &lumora::InstanceLock::stopAnswering);

    // A knock that comes before the window can come forward is kept for it.
    QPointer<lumora::TForm1> window;
    bool knocked = false;
    QObject::connect(&lock, &lumora::InstanceLock::activationRequested, &life, [&window, &knocked] {
        if (window)
            window->comeForward();
        else
            knocked = true;
    });

    // The window was drawn for an 8-point sans; Liberation Sans keeps Arial's
    // metrics, the nearest of Linux's fonts.
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    try {
        const QStringList arguments = QApplication::arguments().mid(1);
        waitForTray(arguments, life);
        if (life.isClosing())
            return 0;

        lumora::QtMessageBoxes boxes;
        lumora::SystemClock clock;
        // Gives back a wallpaper of ours that a crash left, and at the end
        // (when it goes, after the window) the user's own: ours lasts only as
        // long as the program.
        lumora::SessionDesktop desktop;

        lumora::TForm1Services services;
        services.boxes = &boxes;
        services.clock = &clock;
        services.desktop = &desktop;
        services.lifecycle = &life;
        services.site = site;
        services.arguments = arguments;
        services.appDir = QDir::toNativeSeparators(QApplication::applicationDirPath());
        services.mapDir = mapFolder(services.appDir);
        services.cityListPath = lumora::cityListPath(services.appDir);
        if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
            !cache.isEmpty())
            services.cityOrderCache = cache + QStringLiteral("/varosok.order");

        lumora::TForm1 form(services);
        lumora::reportStartupPhase("window-built");
        boxes.setParent(&form);
        window = &form;
        if (knocked)
            form.comeForward();
        // Nothing between the start-up sequence and the message loop waits,
        // so an exit asked for during the start-up is seen here.
        const bool goOn = form.StartUp();
        lumora::reportStartupPhase("form-create");
        if (goOn) {
            form.show();
            lumora::reportStartupPhase("show");
            if (!life.isClosing())
                QApplication::exec();
        }
    } catch (const std::exception &failure) {
        if (!life.isClosing())
            QMessageBox::critical(nullptr, kAppTitle, QString::fromLocal8Bit(failure.what()));
    }
    return 0;
}
