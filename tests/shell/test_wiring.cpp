// The window's wiring: every control triggered as a user triggers it (a
// click, a key, a tray menu item, the tray icon itself) and its effect seen,
// so that a lost connection between a control and its handler fails here.
// The timers' intervals are read from the real QTimer objects.
#include "archive/archiveview.h"
#include "formharness.h"
#include "settings/settingstab.h"
#include "settings/spinedit.h"
#include "shell/tabcontrol.h"
#include "support/timing.h"
#include "tray/popupmenu.h"
#include "tray/trayicon.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// How a control is reached.
enum class Trigger {
    ClickRefreshButton, // the toolbar's "Frissítés"
    KeyRefresh, // F5
    ClickExitButton, // the toolbar's "Kilépés"
    KeyExit, // Ctrl+Q
    OpenTrayMenu, // the right button on a tray icon
    TrayMenuRefresh, // its "Frissítés"
    TrayMenuOpen, // its "Megnyitás"
    TrayMenuExit, // its "Kilépés"
    ClickConditionIcon, // the left button on the weather icon
    ClickTemperatureIcon, // and on the temperature icon
    DoubleClickTrayIcon,
    ClickArchiveButton, // the archive tab's button
    PickCity, // a city chosen from the settings' list
    ClickApply, // the settings' "Alkalmaz" after a new interval was set
};

// What the control must bring about.
enum class Effect {
    Refresh, // the maps are fetched from the site
    Quit, // the program's event loop ends with 0
    MenuStatus, // the menu's status line names the pictures' time
    WindowBack, // the window comes back from the tray
    ArchivePage, // the archive page is requested from the site
    CityCoordinates, // the coordinate fields show the chosen city's
    SettingsSaved, // the new interval is in force and in the settings file
};

} // namespace

Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Effect)

class TestWiring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void timers_data();
    void timers();
    void controls_data();
    void controls();

private:
    TForm1 &form() { return *m_harness->form; }
    bool mapsRequested() const;
    QWidget *trayIconWindow(TrayIcon *icon);
    void openTrayMenu();
    void chooseFromTrayMenu(QAction *item);
    void trigger(Trigger how);

    std::unique_ptr<DemoSite> m_site;
    std::unique_ptr<FormHarness> m_harness;
};

void TestWiring::initTestCase()
{
    m_site = std::make_unique<DemoSite>();
    QVERIFY(m_site->isRunning());
}

void TestWiring::init()
{
    m_harness = std::make_unique<FormHarness>(m_site->localhostUrl(), m_site->serverAddress());
    TForm1 &window = m_harness->create();
    QVERIFY(window.ServerReachable);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The start-up refresh (Timer3, 10 ms after the show) runs first; each
    // row starts once it is done and the gate is open again.
    QTRY_VERIFY_WITH_TIMEOUT(window.LastRefreshTime > 0, scaledMs(20000));
    QVERIFY(!window.Timer3->isActive());
    window.RefreshAllowed = true;
    m_site->clearLog();
    m_harness->boxes.clear();
}

void TestWiring::cleanup()
{
    m_harness.reset();
}

bool TestWiring::mapsRequested() const
{
    int maps = 0;
    for (const auto &request : m_site->requests())
        maps += request.target.startsWith("/kep.php?kep=") ? 1 : 0;
    return maps == 3;
}

void TestWiring::timers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interval");

    QTest::newRow("Timer1: the schedule's minute") << QStringLiteral("Timer1") << 60000;
    QTest::newRow("Timer2: the refresh gate") << QStringLiteral("Timer2") << 20000;
    QTest::newRow("Timer3: the start-up refresh") << QStringLiteral("Timer3") << 10;
}

void TestWiring::timers()
{
    QFETCH(QString, name);
    QFETCH(int, interval);

    TForm1 &window = form();
    auto *timer = window.findChild<QTimer *>(name);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), interval);

    // Its expiry reaches its handler: run it a hundred times sooner.
    window.RefreshAllowed = false;
    window.AutoUpdateInterval = 5;
    window.TickCount = 0;
    m_harness->clock.time.setTime(QTime(14, 1, 0)); // a minute of the schedule
    timer->setInterval(std::max(1, interval / 100));
    // Connected after the handler: a tick seen here has reached it.
    QSignalSpy ticks(timer, &QTimer::timeout);
    timer->start();
    if (name == QLatin1String("Timer1")) {
        // The gate is closed: the ticks are skipped. Open, one is counted.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, scaledMs(5000));
        QCOMPARE(window.TickCount, 0);
        window.RefreshAllowed = true;
        QTRY_COMPARE_WITH_TIMEOUT(window.TickCount, 1, scaledMs(5000));
        QVERIFY(timer->isActive());
    } else if (name == QLatin1String("Timer2")) {
        // The gate opens and the timer stops.
        QTRY_VERIFY_WITH_TIMEOUT(window.RefreshAllowed, scaledMs(5000));
        QVERIFY(!timer->isActive());
    } else {
        // The refresh runs with the gate opened, and the timer stops.
        QTRY_VERIFY_WITH_TIMEOUT(mapsRequested(), scaledMs(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), scaledMs(20000));
    }
}

void TestWiring::controls_data()
{
    QTest::addColumn<Trigger>("how");
    QTest::addColumn<Effect>("effect");

    QTest::newRow("toolbar Frissítés, click") << Trigger::ClickRefreshButton << Effect::Refresh;
    QTest::newRow("toolbar Frissítés, F5") << Trigger::KeyRefresh << Effect::Refresh;
    QTest::newRow("toolbar Kilépés, click") << Trigger::ClickExitButton << Effect::Quit;
    QTest::newRow("toolbar Kilépés, Ctrl+Q") << Trigger::KeyExit << Effect::Quit;
    QTest::newRow("tray menu opens") << Trigger::OpenTrayMenu << Effect::MenuStatus;
    QTest::newRow("tray menu Frissítés") << Trigger::TrayMenuRefresh << Effect::Refresh;
    QTest::newRow("tray menu Megnyitás") << Trigger::TrayMenuOpen << Effect::WindowBack;
    QTest::newRow("tray menu Kilépés") << Trigger::TrayMenuExit << Effect::Quit;
    QTest::newRow("weather icon, click") << Trigger::ClickConditionIcon << Effect::WindowBack;
    QTest::newRow("temperature icon, click") << Trigger::ClickTemperatureIcon << Effect::WindowBack;
    QTest::newRow("tray icon, double click") << Trigger::DoubleClickTrayIcon << Effect::WindowBack;
    QTest::newRow("archive button") << Trigger::ClickArchiveButton << Effect::ArchivePage;
    QTest::newRow("settings: city chosen") << Trigger::PickCity << Effect::CityCoordinates;
    QTest::newRow("settings: Alkalmaz") << Trigger::ClickApply << Effect::SettingsSaved;
}

// Qt's window for the icon in an XEmbed tray (the test display runs trayer).
// The other icon is taken out of the tray meanwhile, so the one left is it.
QWidget *TestWiring::trayIconWindow(TrayIcon *icon)
{
    for (TrayIcon *other : { form().TrayIconIdo, form().TrayIconHom })
        other->setVisible(other == icon);
    QWidget *found = nullptr;
    const bool embedded = QTest::qWaitFor(
        [&] {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            QWidgetList windows;
            for (QWidget *widget : widgets)
                if (widget->objectName() == QLatin1String("QSystemTrayIconSys")
                    && widget->isVisible())
                    windows << widget;
            found = windows.size() == 1 ? windows.constFirst() : nullptr;
            return found != nullptr;
        },
        scaledMs(10000));
    return embedded ? found : nullptr;
}

// The pointer is moved onto the icon before its button goes down, and from
// there onto the menu's item in small steps, as a hand moves it: a menu
// (Qt 6.8) takes no press or release while the pointer has not moved since
// it opened, and QTest's clicks alone do not move the pointer.
void TestWiring::openTrayMenu()
{
    QWidget *icon = trayIconWindow(form().TrayIconIdo);
    QVERIFY2(icon, "no tray icon in the tray: the display needs a tray host");
    QTest::mouseMove(icon);
    QTest::mousePress(icon, Qt::RightButton);
    QTRY_VERIFY_WITH_TIMEOUT(form().PopupMenu1->isVisible(), scaledMs(5000));
    QTest::mouseRelease(icon, Qt::RightButton);
}

void TestWiring::chooseFromTrayMenu(QAction *item)
{
    openTrayMenu();
    if (QTest::currentTestFailed())
        return;
    PopupMenu *menu = form().PopupMenu1;
    QVERIFY(item->isEnabled() && item->isVisible());
    QWidget *icon = trayIconWindow(form().TrayIconIdo);
    const QPoint from = menu->mapFromGlobal(icon->mapToGlobal(icon->rect().center()));
    const QPoint to = menu->actionGeometry(item).center();
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(menu, from + (to - from) * step / kSteps);
    // The hand clicks once the item is lit under it (Qt 6.8 drops a click
    // that comes before the menu has taken the pointer's last move).
    QTRY_COMPARE(menu->activeAction(), item);
    QTest::mouseClick(menu, Qt::LeftButton, {}, to);
}

void TestWiring::trigger(Trigger how)
{
    TForm1 &window = form();
    switch (how) {
    case Trigger::ClickRefreshButton:
        QTest::mouseClick(window.ToolButton1, Qt::LeftButton);
        break;
    case Trigger::KeyRefresh:
        QTest::keyClick(&window, Qt::Key_F5);
        break;
    case Trigger::ClickExitButton:
        QTest::mouseClick(window.ToolButton3, Qt::LeftButton);
        break;
    case Trigger::KeyExit:
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        break;
    case Trigger::OpenTrayMenu:
        openTrayMenu();
        break;
    case Trigger::TrayMenuRefresh:
        chooseFromTrayMenu(window.PopupMenu1->Frissts1());
        break;
    case Trigger::TrayMenuOpen:
        chooseFromTrayMenu(window.PopupMenu1->Megnz1());
        break;
    case Trigger::TrayMenuExit:
        chooseFromTrayMenu(window.PopupMenu1->Kilps1());
        break;
    case Trigger::ClickConditionIcon:
    case Trigger::ClickTemperatureIcon:
    case Trigger::DoubleClickTrayIcon: {
        QWidget *icon = trayIconWindow(
            how == Trigger::ClickTemperatureIcon ? window.TrayIconHom : window.TrayIconIdo);
        QVERIFY2(icon, "no tray icon in the tray: the display needs a tray host");
        if (how == Trigger::DoubleClickTrayIcon)
            QTest::mouseDClick(icon, Qt::LeftButton);
        else
            QTest::mouseClick(icon, Qt::LeftButton);
        break;
    }
    case Trigger::ClickArchiveButton: {
        QTest::mouseClick(window.TabControl1->tabButton(3), Qt::LeftButton);
        auto *button = window.archiveView()->findChild<QPushButton *>(QStringLiteral("Button3"));
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->isEnabled(), scaledMs(10000));
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    }
    case Trigger::PickCity: {
        // The list opened with the mouse, the third city chosen with the keys.
        QTest::mouseClick(window.TabControl1->tabButton(4), Qt::LeftButton);
        QComboBox *cities = window.settingsTab()->ComboBox2();
        QTest::mouseClick(cities, Qt::LeftButton);
        QAbstractItemView *list = cities->view();
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        break;
    }
    case Trigger::ClickApply: {
        // The interval raised to 15 minutes with its up button, then applied.
        QTest::mouseClick(window.TabControl1->tabButton(4), Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(window.settingsTab()->CSpinEdit1()->upButton(), Qt::LeftButton);
        QCOMPARE(window.settingsTab()->CSpinEdit1()->text(), QStringLiteral("15"));
        QVERIFY(window.settingsTab()->Button4()->isEnabled());
        QTest::mouseClick(window.settingsTab()->Button4(), Qt::LeftButton);
        break;
    }
    }
}

void TestWiring::controls()
{
    QFETCH(Trigger, how);
    QFETCH(Effect, effect);

    TForm1 &window = form();
    const double startupRefresh = window.LastRefreshTime;
    if (effect == Effect::WindowBack) {
        window.TrayIconIdo->Minimize();
        QTRY_VERIFY(!window.isVisible());
    }
    if (effect == Effect::Refresh)
        m_harness->clock.time = m_harness->clock.time.addSecs(60);
    if (effect == Effect::CityCoordinates) {
        window.settingsTab()->EditHossz()->clear();
        window.settingsTab()->EditSzel()->clear();
    }

    if (effect == Effect::Quit) {
        // The program's own loop: the control must end it, with 0.
        QTimer::singleShot(0, &window, [this, how] { trigger(how); });
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        deadline.start(scaledMs(10000));
        const int code = QCoreApplication::exec();
        deadline.stop();
        QCOMPARE(code, 0);
        return;
    }
    trigger(how);
    if (QTest::currentTestFailed())
        return;

    switch (effect) {
    case Effect::Refresh:
        QTRY_VERIFY_WITH_TIMEOUT(mapsRequested(), scaledMs(20000));
        QTRY_VERIFY_WITH_TIMEOUT(window.LastRefreshTime > startupRefresh, scaledMs(20000));
        break;
    case Effect::Quit:
        break;
    case Effect::MenuStatus: {
        const QString status = window.PopupMenu1->PopupHatra()->text();
        QVERIFY2(status.startsWith(QStringLiteral("Jelenlegi képek: ")), qPrintable(status));
        QCOMPARE(window.TrayIconIdo->Hint(), QStringLiteral("Időjárás - ") + status);
        QTest::keyClick(window.PopupMenu1, Qt::Key_Escape);
        QTRY_VERIFY(!window.PopupMenu1->isVisible());
        break;
    }
    case Effect::WindowBack:
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), scaledMs(5000));
        QVERIFY(!window.isMinimized());
        break;
    case Effect::ArchivePage:
        QVERIFY2(m_harness->boxes.errors.isEmpty(),
            qPrintable(m_harness->boxes.errors.join(QLatin1Char('\n'))));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &request : m_site->requests())
                    if (request.target.startsWith("/archive.php?varos="))
                        return true;
                return false;
            }(),
            scaledMs(60000));
        break;
    case Effect::CityCoordinates: {
        // The third of the shipped list (Baja, Békéscsaba, Budapest) and its
        // pixel on the map grid, as varosok.ini gives it: "03 Budapest 445 257".
        QCOMPARE(window.settingsTab()->ComboBox2()->currentIndex(), 2);
        QCOMPARE(window.settingsTab()->ComboBox2()->currentText(), QStringLiteral("Budapest"));
        QVERIFY(!window.settingsTab()->EditHossz()->text().isEmpty());
        QVERIFY(!window.settingsTab()->EditSzel()->text().isEmpty());
        QCOMPARE(window.CityPixelX, 445);
        QCOMPARE(window.CityPixelY, 257);
        break;
    }
    case Effect::SettingsSaved: {
        QCOMPARE(window.AutoUpdateInterval, 3); // in steps of five minutes
        QFile store(m_harness->services.storePath);
        QVERIFY(store.open(QIODevice::ReadOnly));
        const QByteArray saved = store.readAll();
        QVERIFY2(saved.contains("\"AutoUpdateInterval\"=dword:00000003"), saved.constData());
        break;
    }
    }
    QCOMPARE(m_harness->boxes.errors, QStringList());
}

QTEST_MAIN(TestWiring)
#include "test_wiring.moc"
