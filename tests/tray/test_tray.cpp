// The two tray icons on a real X display with an XEmbed tray (trayer): they
// are embedded, clicks and double clicks reach the window, the tooltip
// limit, and sending the window to the tray and back. Then the real program
// in each tray host our users have (trayer, xfce4-panel, sway with waybar),
// read and driven as the host does, also with a host that comes late.

#include "support/desktopsession.h"
#include "support/environmentoverlay.h"
#include "support/programprocess.h"
#include "support/statusnotifier.h"
#include "support/timing.h"
#include "tray/popupmenu.h"
#include "tray/trayhost.h"
#include "tray/trayicon.h"
#include "tray/weathericons.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

using namespace lumora;
using lumora::test::DesktopSession;
using lumora::test::EnvironmentOverlay;
using lumora::test::scaledMs;
using lumora::test::StatusNotifierItems;

namespace {

Display *x11Display()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

QByteArray windowClass(Window window)
{
    XClassHint hint {};
    QByteArray result;
    if (XGetClassHint(x11Display(), window, &hint)) {
        result = QByteArray(hint.res_class).toLower();
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

// Whether one of the X windows holding this one belongs to the tray host
// (the icon is embedded there; the window manager's frame sits above it).
bool heldByTrayer(WId window)
{
    Display *display = x11Display();
    Window current = Window(window);
    for (int depth = 0; depth < 32; ++depth) {
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return false;
        if (windowClass(parent) == "trayer")
            return true;
        current = parent;
    }
    return false;
}

bool isViewable(WId window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(x11Display(), Window(window), &attributes)
        && attributes.map_state == IsViewable;
}

// The window manager's word on the window, its WM_STATE: WithdrawnState
// once it has let the window go (it took the hide as the window leaving,
// after any earlier request such as iconifying), IconicState while it
// shows the window as an icon; -1 when the property cannot be read.
long wmState(WId window)
{
    Display *display = x11Display();
    const Atom wmStateAtom = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, Window(window), wmStateAtom, 0, 2, False,
        AnyPropertyType, &type, &format, &items, &after, &data);
    long state = -1;
    if (status == Success && type == None)
        state = WithdrawnState; // the property is gone
    else if (status == Success && type == wmStateAtom && format == 32 && items >= 1)
        state = reinterpret_cast<const long *>(data)[0];
    if (data)
        XFree(data);
    return state;
}

// The window is in the tray: the window manager has let it go, and its
// notes about the minimising have reached Qt. A user clicking the tray
// always comes later than that; restoring at once would race with those
// notes (an iconify arriving after the window came back).
bool settleInTray(QWidget &window)
{
    if (!QTest::qWaitFor([&] { return wmState(window.winId()) == WithdrawnState; }, scaledMs(5000)))
        return false;
    // The window manager sent its notes before it let go: a round trip on
    // Qt's own connection brings them in, and Qt handles them.
    QGuiApplication::sync();
    return !window.isVisible();
}

// Qt's XEmbed icon windows, one per visible QSystemTrayIcon.
QList<QWidget *> trayIconWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->isVisible())
            windows << widget;
    }
    return windows;
}

int embeddedInTrayer()
{
    int count = 0;
    for (QWidget *window : trayIconWindows()) {
        if (heldByTrayer(window->winId()) && isViewable(window->winId()))
            ++count;
    }
    return count;
}

// The three maps of the start-up refresh have been asked for.
bool mapsFetched(const lumora::test::DemoSite &site)
{
    int maps = 0;
    for (const auto &request : site.requests())
        maps += request.target.startsWith("/kep.php") ? 1 : 0;
    return maps >= 3;
}

} // namespace

class TestTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(x11Display());
        // The test command starts trayer before the tests.
        QVERIFY(waitForTrayHost(scaledMs(10000)));
        QVERIFY(xembedTrayPresent());
        QVERIFY(TrayIcon::isTrayAvailable());
    }

    void bothIconsAreEmbedded()
    {
        QWidget window;
        PopupMenu menu;
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        ido.setIcons(conditionPictures());
        ido.setPopupMenu(&menu);
        ido.SetIconIndex(0);
        TrayIcon hom(QStringLiteral("TrayIconHom"), &window);
        hom.setPopupMenu(&menu);
        ido.setVisible(true);
        hom.setVisible(true);
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QTRY_COMPARE_WITH_TIMEOUT(embeddedInTrayer(), 2, scaledMs(10000));
        QVERIFY(ido.canHideWindow());

        // Hidden, they leave the tray.
        ido.setVisible(false);
        hom.setVisible(false);
        QTRY_COMPARE_WITH_TIMEOUT(embeddedInTrayer(), 0, scaledMs(10000));
        QVERIFY(!ido.canHideWindow());
    }

    // A plain start shows the window before its icons look for the tray:
    // made later, they keep what was set on them meanwhile.
    void iconsMadeLaterKeepWhatWasSet()
    {
        QWidget window;
        PopupMenu menu;
        const QList<QIcon> pictures = conditionPictures();
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window, nullptr, TrayIcon::Creation::Later);
        TrayIcon hom(QStringLiteral("TrayIconHom"), &window, nullptr, TrayIcon::Creation::Later);
        ido.setIcons(pictures);
        ido.SetIconIndex(BusyPictureIndex);
        ido.SetHint(QStringLiteral("Időjárás - Frissítés folyamatban..."));
        ido.setPopupMenu(&menu);
        hom.setPopupMenu(&menu);
        ido.setVisible(true);
        hom.setVisible(true);
        // Qt makes an icon's tray window when the icon is shown: none yet.
        QVERIFY(ido.systemTrayIcon() == nullptr);
        QVERIFY(!ido.canHideWindow());
        QVERIFY(trayIconWindows().isEmpty());

        ido.create();
        hom.create();
        ido.create(); // once only
        QTRY_VERIFY(ido.systemTrayIcon() != nullptr && hom.systemTrayIcon() != nullptr);
        QCOMPARE(ido.systemTrayIcon()->icon().cacheKey(), pictures.at(BusyPictureIndex).cacheKey());
        QCOMPARE(
            ido.systemTrayIcon()->toolTip(), QStringLiteral("Időjárás - Frissítés folyamatban..."));
        QCOMPARE(ido.systemTrayIcon()->contextMenu(), &menu);
        QTRY_COMPARE_WITH_TIMEOUT(embeddedInTrayer(), 2, scaledMs(10000));
        QVERIFY(ido.canHideWindow());
    }

    void pictures()
    {
        QWidget window;
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        const QList<QIcon> pictures = conditionPictures();
        ido.setIcons(pictures);
        QCOMPARE(ido.IconIndex(), 0);
        QCOMPARE(ido.systemTrayIcon()->icon().cacheKey(), pictures.at(0).cacheKey());
        ido.SetIconIndex(BusyPictureIndex);
        QCOMPARE(ido.IconIndex(), BusyPictureIndex);
        QCOMPARE(ido.systemTrayIcon()->icon().cacheKey(), pictures.at(20).cacheKey());

        // The temperature icon has no picture until the first drawing: it
        // shows the program's icon.
        TrayIcon hom(QStringLiteral("TrayIconHom"), &window);
        QVERIFY(!hom.systemTrayIcon()->icon().isNull());
        const QIcon drawn = pictures.at(5);
        hom.setIcons({ drawn });
        QCOMPARE(hom.systemTrayIcon()->icon().cacheKey(), drawn.cacheKey());
    }

    void activation_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("doubleClicks");
        QTest::newRow("left click (XEmbed and StatusNotifierItem)")
            << int(QSystemTrayIcon::Trigger) << 1 << 0;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 0 << 1;
        QTest::newRow("right button") << int(QSystemTrayIcon::Context) << 0 << 0;
        QTest::newRow("middle button") << int(QSystemTrayIcon::MiddleClick) << 0 << 0;
    }
    void activation()
    {
        QFETCH(int, reason);
        QFETCH(int, clicks);
        QFETCH(int, doubleClicks);

        QWidget window;
        window.resize(200, 100);
        TrayIcon icon(QStringLiteral("TrayIconIdo"), &window);
        icon.setVisible(true);
        QSignalSpy clicked(&icon, &TrayIcon::clicked);
        QSignalSpy doubleClicked(&icon, &TrayIcon::doubleClicked);
        emit icon.systemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(clicked.size(), clicks);
        QCOMPARE(doubleClicked.size(), doubleClicks);
        // The icon only reports: the window decides whether it may come out
        // (during the start-up it may not yet).
        QVERIFY(!window.isVisible());
        icon.setVisible(false);
    }

    void realMouseOnTheEmbeddedIcon()
    {
        QWidget window;
        window.resize(200, 100);
        PopupMenu menu;
        TrayIcon icon(QStringLiteral("TrayIconIdo"), &window);
        icon.setIcons(conditionPictures());
        icon.setPopupMenu(&menu);
        icon.SetIconIndex(BusyPictureIndex);
        icon.setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(trayIconWindows().size(), 1, scaledMs(10000));
        QWidget *embedded = trayIconWindows().constFirst();

        QSignalSpy clicked(&icon, &TrayIcon::clicked);
        QTest::mouseClick(embedded, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);

        QSignalSpy doubleClicked(&icon, &TrayIcon::doubleClicked);
        QTest::mouseDClick(embedded, Qt::LeftButton);
        QCOMPARE(doubleClicked.size(), 1);
        QVERIFY(!window.isVisible()); // the window's owner decides

        // The right button opens the shared menu, its handler first.
        connect(&menu, &QMenu::aboutToShow, &menu,
            [&] { menu.PopupMenu1Popup(icon.IconIndex(), 0.0, icon); });
        QTest::mousePress(embedded, Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), scaledMs(5000));
        QCOMPARE(menu.PopupHatra()->text(), QStringLiteral("Frissítés folyamatban..."));
        QVERIFY(!menu.Frissts1()->isEnabled());
        menu.hide();
        QTest::mouseRelease(embedded, Qt::RightButton);
        icon.setVisible(false);
    }

    // The tooltip takes a hint of up to 63 characters; a longer one leaves
    // the one before. The temperature icon has none.
    void hints_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("hint"); // null: none given
        QTest::addColumn<QString>("shown");
        const QString before = QStringLiteral("Időjárás - Frissítés folyamatban...");
        const auto x = [](int length) { return QString(length, QLatin1Char('x')); };
        const QString ido = QStringLiteral("TrayIconIdo");
        QTest::newRow("1 character") << ido << x(1) << x(1);
        QTest::newRow("63") << ido << x(63) << x(63);
        QTest::newRow("64: the hint before stays") << ido << x(64) << before;
        QTest::newRow("65") << ido << x(65) << before;
        QTest::newRow("200") << ido << x(200) << before;
        QTest::newRow("a refresh in progress") << ido << before << before;
        QTest::newRow("time of the pictures")
            << ido << QStringLiteral("Időjárás - Jelenlegi képek: 23:59:59")
            << QStringLiteral("Időjárás - Jelenlegi képek: 23:59:59");
        QTest::newRow("temperature icon")
            << QStringLiteral("TrayIconHom") << QString() << QString();
    }
    void hints()
    {
        QFETCH(QString, icon);
        QFETCH(QString, hint);
        QFETCH(QString, shown);
        QWidget window;
        TrayIcon tray(icon, &window);
        tray.setVisible(true);
        if (!hint.isNull()) {
            tray.SetHint(QStringLiteral("Időjárás - Frissítés folyamatban..."));
            tray.SetHint(hint);
        }
        QCOMPARE(tray.Hint(), shown);
        QCOMPARE(tray.systemTrayIcon()->toolTip(), shown);
        tray.setVisible(false);
    }

    // As the start-up switch does: minimised, then both icons; back from
    // the tray the window is as it was, maximised or not.
    void minimizeToTrayAndRestore_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }
    void minimizeToTrayAndRestore()
    {
        QFETCH(bool, maximised);
        QWidget window;
        window.resize(300, 200);
        if (maximised)
            window.showMaximized();
        else
            window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        TrayIcon hom(QStringLiteral("TrayIconHom"), &window);
        ido.setVisible(true);
        hom.setVisible(true);

        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        hom.Minimize();
        ido.Minimize();
        QVERIFY(!window.isVisible());
        QVERIFY(settleInTray(window));
        QVERIFY(ido.isVisible());
        QVERIFY(hom.isVisible());

        ido.Restore();
        hom.Restore();
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowState() & Qt::WindowMinimized));
        QCOMPARE(bool(window.windowState() & Qt::WindowMaximized), maximised);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ido.setVisible(false);
        hom.setVisible(false);
    }

    void withoutAVisibleIconMinimizeKeepsTheTaskbar()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        // Never shown in the tray: hiding the window would lose it.
        QVERIFY(!ido.canHideWindow());
        ido.Minimize();
        QVERIFY(window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window.isMinimized(), scaledMs(5000));
    }

    void windowMinimiseGoesToTheTray()
    {
        QWidget window;
        window.resize(300, 200);
        TrayIcon ido(QStringLiteral("TrayIconIdo"), &window);
        TrayIcon hom(QStringLiteral("TrayIconHom"), &window);
        window.installEventFilter(new TrayMinimizeFilter(&window, { &ido, &hom }));
        ido.setVisible(true);
        hom.setVisible(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Minimised as by its title bar: the window manager is asked, as a
        // user's click would ask it.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                     { QStringLiteral("windowminimize"), QString::number(window.winId()) }),
            0);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), scaledMs(5000));
        QVERIFY(settleInTray(window));

        ido.Restore();
        QVERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // With the icons gone from the tray, minimising keeps the taskbar.
        ido.setVisible(false);
        hom.setVisible(false);
        window.showMinimized();
        // The window manager has made it an icon of the taskbar, and there
        // it stays: not hidden, not let go.
        QTRY_COMPARE_WITH_TIMEOUT(wmState(window.winId()), long(IconicState), scaledMs(5000));
        XSync(x11Display(), False);
        QCoreApplication::processEvents();
        QVERIFY(window.isVisible());
        QVERIFY(wmState(window.winId()) != WithdrawnState);
    }

    void realProgramInTheTray_data()
    {
        using Kind = DesktopSession::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("hostAfterMs"); // -1: the host is up before the program
        QTest::addColumn<bool>("statusNotifier"); // else XEmbed
        QTest::addColumn<bool>("sessionBus"); // the program reaches the session's bus
        QTest::newRow("trayer") << Kind::Trayer << -1 << false << true;
        QTest::newRow("xfce4-panel") << Kind::Xfce4Panel << -1 << true << true;
        // Without a session bus (startx, no D-Bus) xfce4-panel's XEmbed tray serves.
        QTest::newRow("xfce4-panel, XEmbed") << Kind::Xfce4Panel << -1 << false << false;
        QTest::newRow("sway-waybar") << Kind::SwayWaybar << -1 << true << true;
        QTest::newRow("xfce4-panel 3 s late") << Kind::Xfce4Panel << 3000 << true << true;
        QTest::newRow("sway-waybar 3 s late") << Kind::SwayWaybar << 3000 << true << true;
        // Later than the start-up waits for a tray.
        QTest::newRow("sway-waybar 12 s late") << Kind::SwayWaybar << 12000 << true << true;
    }
    // Started with "/m" as the session's autostart does: both icons in the
    // tray, the window there too; the condition icon's tooltip and the
    // shared menu after the start-up refresh; a click on the temperature
    // icon opens the window; "Kilépés" from the menu ends the program with 0.
    void realProgramInTheTray()
    {
        QFETCH(DesktopSession::Kind, kind);
        QFETCH(int, hostAfterMs);
        QFETCH(bool, statusNotifier);
        QFETCH(bool, sessionBus);
        using namespace lumora::test;

        DesktopSession session(kind,
            hostAfterMs < 0 ? DesktopSession::TrayHost::Now : DesktopSession::TrayHost::Later);
        QVERIFY2(session.isUp(), qPrintable(session.failure()));
        DemoSite site;
        QVERIFY(site.isRunning());
        QTemporaryDir dir;
        QVERIFY(writeStore(dir));
        std::optional<ProgramProcess> program;
        {
            QHash<QString, QString> variables = session.variables();
            if (!sessionBus)
                variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                    QStringLiteral("unix:path=") + session.path(QStringLiteral("no-bus")));
            const EnvironmentOverlay inSession(variables);
            program.emplace(site, dir, QStringList { QStringLiteral("/m") });
        }
        QVERIFY(program->process.waitForStarted(scaledMs(10000)));
        const qint64 pid = program->process.processId();
        if (hostAfterMs >= 0) {
            QTest::qWait(hostAfterMs);
            QVERIFY2(session.startTrayHost(), qPrintable(session.failure()));
        }

        StatusNotifierItems tray(session.bus());
        QList<StatusNotifierItems::Item> items;
        qsizetype condition = -1; // which of the items is the condition icon
        QList<quint64> embedded;
        if (statusNotifier)
            QTRY_COMPARE_WITH_TIMEOUT((items = tray.ofProcess(pid)).size(), 2, scaledMs(30000));
        else
            QTRY_COMPARE_WITH_TIMEOUT(
                (embedded = session.embeddedTrayIcons(pid)).size(), 2, scaledMs(30000));
        QTRY_VERIFY_WITH_TIMEOUT(mapsFetched(site), scaledMs(30000));
        QVERIFY(session.visibleWindows(pid).isEmpty());

        if (statusNotifier) {
            // Hosts list the items in an order of their own. The condition
            // icon names the time of the pictures; the temperature has no tooltip.
            const QRegularExpression done(
                QStringLiteral("^Időjárás - Jelenlegi képek: \\d{1,2}:\\d\\d:\\d\\d$"));
            QTRY_VERIFY_WITH_TIMEOUT((condition = done.match(tray.toolTip(items[0])).hasMatch() ? 0
                                             : done.match(tray.toolTip(items[1])).hasMatch()    ? 1
                                                                                             : -1)
                    >= 0,
                scaledMs(30000));
            QCOMPARE(tray.toolTip(items[1 - condition]), QString());
            for (const StatusNotifierItems::Item &item : items) {
                const QStringList labels = StatusNotifierItems::labels(tray.menu(item), false);
                QCOMPARE(labels.size(), 9);
                QVERIFY2(labels[0].startsWith(QStringLiteral("Jelenlegi képek: ")),
                    qPrintable(labels[0]));
                QVERIFY2(labels[1].startsWith(QStringLiteral("Helyi hőmérséklet: "))
                        && labels[1].endsWith(QStringLiteral(" °C")),
                    qPrintable(labels[1]));
                QVERIFY2(
                    labels[2].startsWith(QStringLiteral("Helyi idő: ")), qPrintable(labels[2]));
                QVERIFY2(
                    labels[3].startsWith(QStringLiteral("Helyi szél: ")), qPrintable(labels[3]));
                QVERIFY2(labels[4].startsWith(QStringLiteral("Magyarország átlagos hőmérséklete:")),
                    qPrintable(labels[4]));
                QCOMPARE(labels.mid(5),
                    QStringList({ QStringLiteral("-"), QStringLiteral("Frissítés"),
                        QStringLiteral("Megnyitás"), QStringLiteral("Kilépés") }));
            }
            QVERIFY(tray.activate(items[1 - condition]));
        } else {
            session.run(QStringLiteral("xdotool"),
                { QStringLiteral("mousemove"), QStringLiteral("--window"),
                    QString::number(embedded[1]), QStringLiteral("8"), QStringLiteral("8"),
                    QStringLiteral("click"), QStringLiteral("1") });
        }
        QTRY_VERIFY_WITH_TIMEOUT(!session.visibleWindows(pid).isEmpty(), scaledMs(15000));

        // "Kilépés" is the menu's last item: the keyboard reaches it from
        // the popup an XEmbed tray opens on the right button.
        if (statusNotifier) {
            QVERIFY(tray.click(items[condition], QStringLiteral("Kilépés")));
        } else {
            const auto windowsShown = [&] {
                return session
                    .run(QStringLiteral("xdotool"),
                        { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"), QString::number(pid) })
                    .count('\n');
            };
            const qsizetype before = windowsShown();
            session.run(QStringLiteral("xdotool"),
                { QStringLiteral("mousemove"), QStringLiteral("--window"),
                    QString::number(embedded[0]), QStringLiteral("8"), QStringLiteral("8"),
                    QStringLiteral("click"), QStringLiteral("3") });
            // The popup is up before the keys go.
            QTRY_VERIFY_WITH_TIMEOUT(windowsShown() > before, scaledMs(10000));
            session.run(QStringLiteral("xdotool"),
                { QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return") });
        }
        QVERIFY(program->process.waitForFinished(scaledMs(15000)));
        QCOMPARE(program->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process.exitCode(), 0);
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
