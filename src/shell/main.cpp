// Process entry: one instance per user session, the main window, the message
// loop. The exit code is always 0.
#include "locations/citylist.h"
#include "server/sitesettings.h"
#include "base/clock.h"
#include "base/qttexts.h"
#include "base/startupreport.h"
#include "shell/instancelock.h"
#include "shell/mainwindow.h"
#include "shell/qtmessageboxes.h"
#include "shell/sessiondesktop.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("Lumora Vavuduprogram 1.31");

// The maps and tmp.bmp go beside the executable where the user may write,
// else into the user's data folder (an installed program).
QString mapFolder(const QString &appDir)
{
    if (QFileInfo(appDir).isWritable())
        return appDir;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

// The end of the session reaches us as SIGTERM (SIGHUP, or SIGINT from a
// terminal): leave the message loop as a close request would, so the user's
// wallpaper is given back. The handler only writes a byte; the loop reads it.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

void quitOnTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        if (QWidget *window = QApplication::activeModalWidget())
            window->close();
        // Closing one window may delete another (the main window hides the
        // tray icons, and on X11 each icon's own window goes with it), so
        // each is checked again before it is touched.
        const QWidgetList windows = QApplication::topLevelWidgets();
        const QList<QPointer<QWidget>> guarded(windows.cbegin(), windows.cend());
        for (const QPointer<QWidget> &window : guarded)
            if (window && (window->isVisible() || window->objectName() == QLatin1String("Form1")))
                window->close();
        QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

void bringForward(lumora::TForm1 &form)
{
    if (form.isMinimized() || !form.isVisible())
        form.Megnz1Click();
    form.raise();
    form.activateWindow();
    // A box the user has not answered yet stays on top of the window.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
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
    QApplication app(argc, argv);
    lumora::reportStartupPhase("application");
    QApplication::setOrganizationName(QStringLiteral("Kovrin Software"));
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationVersion(QStringLiteral("1.31"));
    QApplication::setDesktopFileName(QStringLiteral("lumora"));
    // Closing the window ends the program; the tray icons alone never keep it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own buttons and menus speak Hungarian like the rest of the program.
    if (QString error; !lumora::installHungarianQtTexts(&error))
        std::fprintf(stderr, "lumora: %s\n", qPrintable(error));
    lumora::reportStartupPhase("qt-texts");

    const lumora::SiteSettings site = lumora::SiteSettings::fromEnvironment();
    // The provisional title differs from the real one while the lock is taken.
    QApplication::setApplicationDisplayName(site.instanceLockName + QStringLiteral("_HAMISTITLE"));
    lumora::InstanceLock lock(site.instanceLockName);
    if (!lock.tryLock()) {
        lock.notifyRunningInstance();
        return 0;
    }
    QApplication::setApplicationDisplayName(kTitle);

    // The window was drawn for an 8-point sans; Liberation Sans keeps Arial's
    // metrics, the nearest of Linux's fonts.
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    quitOnTerminationSignals();
    try {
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
        services.site = site;
        services.arguments = QApplication::arguments().mid(1);
        services.appDir = QDir::toNativeSeparators(QApplication::applicationDirPath());
        services.mapDir = mapFolder(services.appDir);
        services.cityListPath = lumora::cityListPath(services.appDir);

        lumora::TForm1 form(services);
        lumora::reportStartupPhase("window-built");
        boxes.setParent(&form);
        // Start-up waits on the network in nested event loops, where another
        // start's knock can arrive. Bringing the window forward then would
        // show it, and run the start-up refresh, before the settings are
        // loaded; the knock is answered once the window is up instead.
        bool created = false;
        bool knocked = false;
        QObject::connect(&lock, &lumora::InstanceLock::activationRequested, &form,
                         [&form, &created, &knocked] {
                             if (created)
                                 bringForward(form);
                             else
                                 knocked = true;
                         });
        form.guard([&form] { form.FormCreate(); });
        lumora::reportStartupPhase("form-create");
        form.show();
        lumora::reportStartupPhase("show");
        created = true;
        if (knocked) // after the command line has had its say (a /m start)
            QTimer::singleShot(0, &form, [&form] { bringForward(form); });
        QApplication::exec();
    } catch (const std::exception &failure) {
        QMessageBox::critical(nullptr, kTitle, QString::fromLocal8Bit(failure.what()));
    }
    return 0;
}
