// The archive tab with its browser loaded into the program, as on a
// Wayland session: ctest runs it offscreen, where no window of another
// program can be shown inside the tab. On X11 the page is shown by the
// browser helper instead (test_archivehelper).

#include "archive/archiveview.h"

#include "base/failure.h"
#include "support/demosite.h"
#include "support/testpaths.h"
#include "support/timing.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using lumora::test::scaledMs;

using lumora::ArchiveView;
using lumora::Failure;
using lumora::test::DemoSite;

namespace {

// Loading a page starts the browser's own processes; give it time.
constexpr int kLoadTimeoutMs = 60000;

// "Érd 345 210" in Windows-1250: an accented capital and blanks.
const QByteArray erdCoords = "\xC9rd 345 210";

// Whether the web engine's library is in this process.
bool webEngineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Request lines of the archive page in the site's log (no favicons).
QList<QByteArray> archiveRequests(const DemoSite &site)
{
    QList<QByteArray> lines;
    for (const DemoSite::Request &request : site.requests()) {
        if (request.target.startsWith("/archive.php"))
            lines.append(request.line);
    }
    return lines;
}

// The view as the window uses it: the button runs Button3Click with the
// window's city coordinates and base URL, a failure lands in failures.
struct Press
{
    ArchiveView *view;
    QList<QByteArray> coords;
    QByteArray baseUrl;
    QStringList failures;

    void connectButton()
    {
        QObject::connect(view, &ArchiveView::button3Clicked, view, [this] {
            try {
                view->Button3Click(coords, baseUrl);
            } catch (const Failure &failure) {
                failures.append(failure.message());
            }
        });
    }
};

// Budapest and Szeged in the list, one of them picked, and the day.
void pick(ArchiveView &view, int city, QDate day)
{
    view.ComboBox1()->addItems({ QStringLiteral("Budapest"), QStringLiteral("Szeged") });
    view.ComboBox1()->setCurrentIndex(city);
    view.DateTimePicker1()->setDate(day);
}

// Shows the view and loads the archive page of its current pick with its
// button, once.
void showAndLoad(ArchiveView &view, Press &press)
{
    press.connectButton();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.browser());
    QSignalSpy loads(view.browser(), SIGNAL(loadFinished(bool)));
    QTest::mouseClick(view.Button3(), Qt::LeftButton);
    QVERIFY(press.failures.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    QCOMPARE(loads.at(0).at(0).toBool(), true);
}

} // namespace

class TestArchiveView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // First, while no browser was ever made in this process.
    void browserWaitsForTheTabToBeShown();
    void controlsAsDesigned();
    void nothingClippedOrOverlapping();
    void browserMadeByFirstNavigation();
    void comboBox1Change_data();
    void comboBox1Change();
    void listKeepsCityOrder();
    void userPickRaisesChange();
    void rangeFailure_data();
    void rangeFailure();
    void rootWithSandboxRefusedNotFatal();
    void pressLoadsTheDemoSitePage();
    void twoPressesNavigateTwice();
    void releasedBrowserComesBackOnItsPage();
    void contextMenuInHungarian_data();
    void contextMenuInHungarian();
    void bytesOnTheWire();
    void otherSitesGoToTheUsersBrowser();
    void userBrowserOnlyOnAPersonsClick_data();
    void userBrowserOnlyOnAPersonsClick();
    void anotherAccountsListenerGetsNoLoad_data();
    void anotherAccountsListenerGetsNoLoad();
};

void TestArchiveView::initTestCase()
{
    // Linking the archive tab does not bring in the web engine.
    QVERIFY(!webEngineLoaded());
}

void TestArchiveView::controlsAsDesigned()
{
    ArchiveView view;
    QCOMPARE(view.Label9()->text(), QStringLiteral("Város:"));
    QCOMPARE(view.Label10()->text(), QStringLiteral("Dátum:"));
    QVERIFY(!view.ComboBox1()->isEditable());
    QVERIFY(view.DateTimePicker1()->calendarPopup());
    QCOMPARE(view.DateTimePicker1()->displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);
    QVERIFY(view.DateTimePicker1()->displayFormat().contains(QLatin1String("yyyy")));
    // Month names in Hungarian, as the calendar shows them.
    QCalendarWidget *calendar = view.DateTimePicker1()->calendarWidget();
    calendar->setSelectedDate(QDate(2026, 3, 15));
    const auto *month
        = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QCOMPARE(month->text(), QStringLiteral("március"));
    QCOMPARE(view.Button3()->text(), QStringLiteral("Letöltés"));
    QCOMPARE(view.Splitter1()->orientation(), Qt::Vertical);
    QCOMPARE(view.Splitter1()->handleWidth(), 3);
    QCOMPARE(view.Splitter1()->count(), 2);
    QCOMPARE(view.Splitter1()->widget(0), view.Panel1());
    QCOMPARE(view.Splitter1()->handle(1)->cursor().shape(), Qt::SplitVCursor);
    // The designer's own names are findable from outside.
    QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("Button3")), view.Button3());
}

void TestArchiveView::nothingClippedOrOverlapping()
{
    ArchiveView view;
    view.resize(848, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The designed sizes hold at least; the panel starts at its height.
    QVERIFY(view.Button3()->width() >= 93);
    QVERIFY(view.Button3()->height() >= 45);
    QVERIFY(view.ComboBox1()->width() >= 145);
    QCOMPARE(view.Panel1()->height(), view.Panel1()->sizeHint().height());
    QVERIFY(view.Panel1()->height() >= 57);

    const QList<QWidget *> controls { view.Label9(), view.Label10(), view.ComboBox1(),
        view.DateTimePicker1(), view.Button3() };
    for (QWidget *control : controls) {
        QVERIFY2(
            view.Panel1()->rect().contains(control->geometry()), qPrintable(control->objectName()));
        QVERIFY2(control->width() >= control->minimumSizeHint().width(),
            qPrintable(control->objectName()));
        for (QWidget *other : controls) {
            if (other != control)
                QVERIFY2(!control->geometry().intersects(other->geometry()),
                    qPrintable(control->objectName() + u'/' + other->objectName()));
        }
    }
    for (QLabel *label : { view.Label9(), view.Label10() })
        QVERIFY(label->width() >= label->sizeHint().width());
    // Labels sit left of their fields, the date below the city.
    QVERIFY(view.Label9()->geometry().right() < view.ComboBox1()->x());
    QVERIFY(view.ComboBox1()->geometry().bottom() < view.DateTimePicker1()->y());
    QVERIFY(view.DateTimePicker1()->geometry().right() < view.Button3()->x());
}

void TestArchiveView::browserWaitsForTheTabToBeShown()
{
    QTabWidget tabs;
    tabs.addTab(new QLabel(QStringLiteral("map")), QStringLiteral("Hőtérkép"));
    auto *view = new ArchiveView;
    QSignalSpy created(view, &ArchiveView::browserCreated);
    tabs.addTab(view, QStringLiteral("Archívum"));
    tabs.resize(848, 640);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QCoreApplication::processEvents();

    QCOMPARE(view->browser(), nullptr);
    QCOMPARE(tabs.findChild<QWidget *>(QStringLiteral("CppWebBrowser2")), nullptr);
    QVERIFY(view->findChild<QWidget *>(QStringLiteral("CppWebBrowser2Placeholder")));
    QCOMPARE(created.count(), 0);
    QVERIFY(!webEngineLoaded());

    tabs.setCurrentWidget(view);
    QVERIFY(webEngineLoaded());
    QVERIFY(view->browser());
    QCOMPARE(view->browser()->objectName(), QStringLiteral("CppWebBrowser2"));
    QCOMPARE(view->Splitter1()->widget(1), view->browser());
    QCOMPARE(view->findChild<QWidget *>(QStringLiteral("CppWebBrowser2Placeholder")), nullptr);
    QCOMPARE(created.count(), 1);

    // Made once: showing the tab again keeps the same browser.
    QWidget *browser = view->browser();
    tabs.setCurrentIndex(0);
    tabs.setCurrentWidget(view);
    QCOMPARE(view->browser(), browser);
    QCOMPARE(created.count(), 1);
    QTRY_VERIFY(view->browser()->height() > 300);
}

void TestArchiveView::browserMadeByFirstNavigation()
{
    ArchiveView view;
    QCOMPARE(view.browser(), nullptr);
    view.navigate("about:blank");
    QVERIFY(view.browser());
    QTRY_COMPARE_WITH_TIMEOUT(view.browser()->property("url").toUrl(),
        QUrl(QStringLiteral("about:blank")), kLoadTimeoutMs);
}

void TestArchiveView::comboBox1Change_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("expected");

    QTest::newRow("none selected: the second city") << 3 << -1 << 1;
    QTest::newRow("first stays") << 3 << 0 << 0;
    QTest::newRow("last stays") << 3 << 2 << 2;
    QTest::newRow("a single city: no selection") << 1 << -1 << -1;
}

void TestArchiveView::comboBox1Change()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, expected);

    ArchiveView view;
    QStringList names { QStringLiteral("Budapest"), QStringLiteral("Debrecen"),
        QStringLiteral("Szeged") };
    view.ComboBox1()->addItems(names.mid(0, count));
    view.ComboBox1()->setCurrentIndex(selected);
    QSignalSpy changes(&view, &ArchiveView::comboBox1Changed);
    view.ComboBox1Change();
    QCOMPARE(view.ComboBox1()->currentIndex(), expected);
    // Selecting from the program is no change of the user's.
    QCOMPARE(changes.count(), 0);
}

// The entries are matched to the coordinate strings by position, so the
// list shows them in the order they are given (the city list's, which the
// location list shows too) and never sorts them by a collation of its own.
void TestArchiveView::listKeepsCityOrder()
{
    ArchiveView view;
    const QStringList given { QStringLiteral("Szeged"), QStringLiteral("Érd"),
        QStringLiteral("Csongrád"), QStringLiteral("Eger"), QStringLiteral("Cegléd") };
    view.ComboBox1()->addItems(given);
    view.ComboBox1()->setCurrentIndex(3);
    view.ComboBox1()->addItem(QStringLiteral("Budapest"));

    QStringList shown;
    for (int i = 0; i < view.ComboBox1()->count(); ++i)
        shown.append(view.ComboBox1()->itemText(i));
    QCOMPARE(shown, given + QStringList { QStringLiteral("Budapest") });
    QCOMPARE(view.ComboBox1()->currentIndex(), 3);
    QCOMPARE(view.ComboBox1()->currentText(), QStringLiteral("Eger"));
}

void TestArchiveView::userPickRaisesChange()
{
    ArchiveView view;
    view.ComboBox1()->addItems({ QStringLiteral("Budapest"), QStringLiteral("Debrecen") });
    QSignalSpy changes(&view, &ArchiveView::comboBox1Changed);
    QSignalSpy presses(&view, &ArchiveView::button3Clicked);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    view.ComboBox1()->setFocus();
    QTest::keyClick(view.ComboBox1(), Qt::Key_Down);
    QCOMPARE(changes.count(), 1);
    QTest::mouseClick(view.Button3(), Qt::LeftButton);
    QCOMPARE(presses.count(), 1);
}

void TestArchiveView::rangeFailure_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("coordsCount");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty city list")
        << QStringList() << 0 << -1 << QStringLiteral("List index out of bounds (-1)");
    QTest::newRow("nothing selected")
        << QStringList { QStringLiteral("Budapest"), QStringLiteral("Szeged") } << 2 << -1
        << QStringLiteral("List index out of bounds (-1)");
    QTest::newRow("beyond the coordinates") << QStringList { QStringLiteral("Budapest"),
        QStringLiteral("Szeged") } << 1 << 1 << QStringLiteral("List index out of bounds (1)");
}

void TestArchiveView::rangeFailure()
{
    QFETCH(QStringList, names);
    QFETCH(int, coordsCount);
    QFETCH(int, selected);
    QFETCH(QString, message);

    ArchiveView view;
    view.ComboBox1()->addItems(names);
    view.ComboBox1()->setCurrentIndex(selected);
    const QList<QByteArray> coords(coordsCount, QByteArray("Budapest 433 296"));
    try {
        view.Button3Click(coords, "http://127.0.0.1:1");
        QFAIL("no failure");
    } catch (const Failure &failure) {
        QCOMPARE(failure.message(), message);
    }
    // Nothing navigated, so no browser either.
    QCOMPARE(view.browser(), nullptr);
}

void TestArchiveView::rootWithSandboxRefusedNotFatal()
{
    if (::geteuid() != 0)
        QSKIP("only as root");
    // As root the engine would end the whole process; the view refuses and
    // the press reports it instead.
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ArchiveView view;
    view.ComboBox1()->addItems({ "A", "B" });
    view.ComboBox1()->setCurrentIndex(1);
    QString message;
    try {
        view.Button3Click({ "01 A 100 100", "02 B 200 200" }, "http://127.0.0.1:1");
    } catch (const Failure &failure) {
        message = failure.message();
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    QVERIFY2(message.contains(u"root"), qPrintable(message));
    QCOMPARE(view.browser(), nullptr);
}

void TestArchiveView::pressLoadsTheDemoSitePage()
{
    DemoSite site;
    QVERIFY(site.isRunning());

    ArchiveView view;
    view.resize(848, 600);
    pick(view, 1, QDate(2005, 3, 9));
    // Coordinate strings as the shipped city list has them.
    Press press { &view, { "03 Budapest 431 257", "29 Szeged 582 506" }, site.baseUrl(), {} };
    showAndLoad(view, press);
    if (QTest::currentTestFailed())
        return;
    const QString title = view.browser()->property("title").toString();
    QVERIFY2(title.contains(QStringLiteral("Szeged")), qPrintable(title));
    // The day, in the site's Windows-1250 Hungarian.
    QVERIFY2(title.contains(QStringLiteral("2005")), qPrintable(title));
    QVERIFY2(title.contains(QStringLiteral("március")), qPrintable(title));
}

void TestArchiveView::twoPressesNavigateTwice()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    ArchiveView view;
    pick(view, 0, QDate(2005, 12, 24));
    Press press { &view, { "Budapest 433 296", "Szeged 560 430" }, site.baseUrl(), {} };
    press.connectButton();

    view.Button3()->click();
    QVERIFY(view.browser());
    QSignalSpy loads(view.browser(), SIGNAL(loadFinished(bool)));
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    view.Button3()->click();
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 2, kLoadTimeoutMs);

    const QByteArray line = "GET /archive.php?varos=Budapest%20433%20296&ev=2005&honap=12&nap=24 "
                            "HTTP/1.1";
    QTRY_COMPARE_WITH_TIMEOUT(
        archiveRequests(site), QList<QByteArray>({ line, line }), kLoadTimeoutMs);
    QVERIFY(press.failures.isEmpty());
}

// Not shown, the browser gives its view and page back; shown again, a new
// browser asks for the page the old one showed. A shown browser stays.
void TestArchiveView::releasedBrowserComesBackOnItsPage()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    ArchiveView view;
    pick(view, 1, QDate(2005, 3, 9));
    Press press { &view, { "03 Budapest 431 257", "29 Szeged 582 506" }, site.baseUrl(), {} };
    showAndLoad(view, press);
    if (QTest::currentTestFailed())
        return;
    const QList<QByteArray> asked = archiveRequests(site);
    QCOMPARE(asked.size(), 1);
    const QPointer<QWidget> first = view.browser();
    view.releaseBrowser();
    QCOMPARE(view.browser(), first.data());

    view.hide();
    view.releaseBrowser();
    QVERIFY(!view.browser());
    QTRY_VERIFY(first.isNull());
    site.clearLog();
    view.show();
    QVERIFY(view.browser());
    QSignalSpy loads(view.browser(), SIGNAL(loadFinished(bool)));
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(archiveRequests(site), asked, kLoadTimeoutMs);
}

void TestArchiveView::contextMenuInHungarian_data()
{
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QStringList>("items");
    // Back and Forward stay in the menu, disabled on the first page.
    QTest::newRow("the page") << false
                              << QStringList { QStringLiteral("Vissza"), QStringLiteral("Előre"),
                                     QStringLiteral("Újratöltés") };
    QTest::newRow("selected text") << true << QStringList { QStringLiteral("Másolás") };
}

// A right click on the archive page opens the engine's menu with Hungarian
// texts, and without what the tab cannot do (new windows, downloads, the
// page's source).
void TestArchiveView::contextMenuInHungarian()
{
    QFETCH(bool, selection);
    QFETCH(QStringList, items);
    DemoSite site;
    QVERIFY(site.isRunning());
    ArchiveView view;
    view.resize(848, 600);
    view.ComboBox1()->addItem(QStringLiteral("Szeged"));
    view.ComboBox1()->setCurrentIndex(0);
    view.DateTimePicker1()->setDate(QDate(2005, 3, 9));
    Press press { &view, { "29 Szeged 582 506" }, site.baseUrl(), {} };
    showAndLoad(view, press);
    if (QTest::currentTestFailed())
        return;

    QWidget *surface = view.browser()->focusProxy();
    QVERIFY(surface);
    QTRY_VERIFY_WITH_TIMEOUT(surface->isVisible(), scaledMs(10000));
    if (selection) {
        // The keyboard's select-all, as a user selects the page.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTest::keyClick(surface, Qt::Key_A, Qt::ControlModifier);
                return view.browser()->property("hasSelection").toBool();
            }(),
            20000);
    }
    const QPoint at(surface->width() / 2, surface->height() / 2);
    QMenu *menu = nullptr;
    // The engine takes a while to be ready for input after the load.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if ((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())))
                return true;
            QTest::mousePress(surface, Qt::RightButton, {}, at);
            QTest::mouseRelease(surface, Qt::RightButton, {}, at);
            return false;
        }(),
        20000);
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    menu->close();
    QCOMPARE(texts, items);
}

void TestArchiveView::bytesOnTheWire()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    ArchiveView view;
    view.ComboBox1()->addItem(QStringLiteral("Érd"));
    view.ComboBox1()->setCurrentIndex(0);
    view.DateTimePicker1()->setDate(QDate(2005, 3, 9));

    view.Button3Click({ erdCoords }, site.baseUrl());
    // Blanks as %20, Windows-1250 bytes above 127 as themselves, %-encoded.
    const QByteArray line = "GET /archive.php?varos=%C9rd%20345%20210&ev=2005&honap=3&nap=9 "
                            "HTTP/1.1";
    QTRY_COMPARE_WITH_TIMEOUT(archiveRequests(site), QList<QByteArray>({ line }), kLoadTimeoutMs);
}

// The site's archive page links to another site (a second demo site) and to a
// scheme no one knows. A click on the first leaves the tab on the site's
// page and asks for the user's browser; a click on the second goes nowhere,
// neither in the tab nor through the desktop (xdg-open, which the engine
// would otherwise run for it, records every call here).
void TestArchiveView::otherSitesGoToTheUsersBrowser()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString opened = bin.filePath(QStringLiteral("opened.txt"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(opened) + "'\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    DemoSite elsewhere;
    QVERIFY(elsewhere.isRunning());
    const QByteArray elsewhereUrl = elsewhere.baseUrl() + "/elsewhere.html";
    DemoSite site({ QStringLiteral("--fault"),
        QStringLiteral("foreign-links=") + QString::fromLatin1(elsewhereUrl)
            + QStringLiteral("@/archive.php") });
    QVERIFY(site.isRunning());

    ArchiveView view;
    view.resize(848, 600);
    view.ComboBox1()->addItem(QStringLiteral("Szeged"));
    view.ComboBox1()->setCurrentIndex(0);
    Press press { &view, { "29 Szeged 582 506" }, site.baseUrl(), {} };
    QSignalSpy userBrowser(&view, &ArchiveView::userBrowserLinkClicked);
    showAndLoad(view, press);
    if (QTest::currentTestFailed())
        return;
    const QUrl page = view.browser()->property("url").toUrl();
    QCOMPARE(page.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(page.port(), int(site.port()));

    QWidget *surface = view.browser()->focusProxy();
    QVERIFY(surface);
    QTRY_VERIFY_WITH_TIMEOUT(surface->isVisible(), scaledMs(10000));
    // The left half links to the other site. The engine takes a while to
    // be ready for input after the load: click until the click is seen.
    const QPoint left(surface->width() / 4, surface->height() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (!userBrowser.isEmpty() || !elsewhere.requests().isEmpty())
                return true;
            // A person's pointer comes onto the link before it clicks.
            QTest::mouseMove(surface, left);
            QTest::qWait(100);
            QTest::mouseClick(surface, Qt::LeftButton, {}, left);
            return false;
        }(),
        20000);
    QTest::qWait(scaledMs(1000)); // for a second click's effect, or the tab's load
    QVERIFY2(elsewhere.requests().isEmpty(), "the tab showed the other site");
    QVERIFY(userBrowser.count() >= 1);
    QCOMPARE(userBrowser.first().first().toByteArray(), elsewhereUrl);
    QCOMPARE(view.browser()->property("url").toUrl(), page);

    // The right half: the unknown scheme.
    const int before = int(userBrowser.count());
    const QPoint right(surface->width() * 3 / 4, surface->height() / 2);
    QTest::mouseMove(surface, right);
    QTest::qWait(100);
    QTest::mouseClick(surface, Qt::LeftButton, {}, right);
    QTest::qWait(scaledMs(3000));
    QCOMPARE(int(userBrowser.count()), before);
    QCOMPARE(view.browser()->property("url").toUrl(), page);
    QVERIFY2(!QFile::exists(opened), "the desktop was asked to open an address");
    QVERIFY(elsewhere.requests().isEmpty());
}

namespace {

// An archive page whose one link, over the whole page, goes to another site.
// Opened with ?script, the page clicks the link twice by script once it has
// loaded, then names itself "script". A person's click on the link is
// followed by two more clicks of the script, and the page names itself
// "person"; with ?enter the link has the keyboard focus.
const QByteArray kClickingPage = R"(<html><head><title>Archiv</title></head><body>
<a id="elsewhere" href="http://elsewhere.invalid/oldal.html"
   style="position:fixed;top:0;bottom:0;left:0;right:0;display:block;background:#cde">Masik oldal</a>
<script>
var a = document.getElementById('elsewhere');
a.addEventListener('click', function (e) {
  if (e.isTrusted)
    setTimeout(function () { a.click(); a.click(); document.title = 'person'; }, 0);
});
if (location.search.indexOf('enter') >= 0)
  window.addEventListener('load', function () { a.focus(); });
if (location.search.indexOf('script') >= 0)
  window.addEventListener('load', function () {
    a.click(); a.click(); document.title = 'script';
  });
</script></body></html>)";

// Serves kClickingPage for every request, one answer per connection.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->peek(65536).contains("\r\n\r\n"))
                        return;
                    socket->readAll();
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                        + QByteArray::number(kClickingPage.size()) + "\r\nConnection: close\r\n\r\n"
                        + kClickingPage);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

void TestArchiveView::userBrowserOnlyOnAPersonsClick_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("opened"); // links that reach the user's browser
    // The page's own clicks, twice, with no person at the pointer.
    QTest::newRow("the page clicks the link by script") << QByteArray("script") << 0;
    // A person clicks the link once; the page clicks it twice more at once.
    QTest::newRow("a person clicks the link") << QByteArray("person") << 1;
    // The same with Enter on the focused link.
    QTest::newRow("a person presses Enter on the link") << QByteArray("enter") << 1;
}

// A link to another site goes to the user's browser only on a person's
// click, and only once for it.
void TestArchiveView::userBrowserOnlyOnAPersonsClick()
{
    QFETCH(QByteArray, query);
    QFETCH(int, opened);
    PageServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    ArchiveView view;
    view.resize(848, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy userBrowser(&view, &ArchiveView::userBrowserLinkClicked);
    view.navigate(
        "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/archive.php?" + query);
    QVERIFY(view.browser());
    QSignalSpy loads(view.browser(), SIGNAL(loadFinished(bool)));
    // (A page that clicks a link as it loads ends its load as not
    // finished: the engine counts the refused navigation.)
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    const auto title = [&] { return view.browser()->property("title").toString(); };

    if (query == "script") {
        QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("script"), scaledMs(20000));
    } else {
        QWidget *surface = view.browser()->focusProxy();
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(surface->isVisible(), scaledMs(10000));
        // The engine takes a while to be ready for input after the load:
        // click until the page has seen a click, waiting for each.
        QDeadlineTimer deadline(scaledMs(20000));
        while (title() != QLatin1String("person") && !deadline.hasExpired()) {
            if (query == "enter")
                QTest::keyClick(surface, Qt::Key_Return);
            else {
                // A person's pointer comes onto the link before it clicks.
                QTest::mouseMove(surface, surface->rect().center());
                QTest::qWait(100);
                QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
            }
            if (QTest::qWaitFor([&] { return title() == QLatin1String("person"); }, 700))
                break;
        }
        QCOMPARE(title(), QStringLiteral("person"));
    }
    // The page's clicks have been made; each asks the tab within moments,
    // well inside this wait, which also outlasts the second a person's
    // click is good for.
    QTest::qWait(scaledMs(2000));
    QCOMPARE(int(userBrowser.count()), opened);
    for (const QList<QVariant> &link : userBrowser)
        QCOMPARE(link.first().toByteArray(), QByteArray("http://elsewhere.invalid/oldal.html"));
    // The tab stayed on its page.
    QCOMPARE(view.browser()->property("url").toUrl().host(), QStringLiteral("127.0.0.1"));
}

void TestArchiveView::anotherAccountsListenerGetsNoLoad_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("the site at 127.0.0.1") << QByteArray("127.0.0.1");
    // The browser takes localhost for loopback itself.
    QTest::newRow("the site at localhost") << QByteArray("localhost");
}

// Another account holds the site's port: the archive's browser sends it
// nothing, neither the page's request nor the city in it, and shows no page
// of it.
void TestArchiveView::anotherAccountsListenerGetsNoLoad()
{
    QFETCH(QByteArray, host);
    QVERIFY2(::geteuid() == 0, "the other account is another uid: run as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QString log = dir.filePath(QStringLiteral("other.log"));
    QProcess other;
    other.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--"),
            lumora::test::binDir() + QStringLiteral("/lumora-demo-site"), QStringLiteral("--port"),
            QStringLiteral("0"), QStringLiteral("--log"), log,
            QStringLiteral("--exit-with-parent") });
    QVERIFY(other.waitForStarted(scaledMs(10000)));
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), scaledMs(30000));
    const QByteArray line = other.readLine().trimmed();
    QVERIFY2(line.startsWith("lumora-demo-site listening on 127.0.0.1:"), line.constData());
    const QByteArray port = line.mid(line.lastIndexOf(':') + 1);

    ArchiveView view;
    view.resize(848, 600);
    view.ComboBox1()->addItem(QStringLiteral("Szeged"));
    view.ComboBox1()->setCurrentIndex(0);
    view.DateTimePicker1()->setDate(QDate(2005, 3, 9));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Button3Click({ "29 Szeged 582 506" }, "http://" + host + ':' + port);
    QVERIFY(view.browser());
    QSignalSpy loads(view.browser(), SIGNAL(loadFinished(bool)));
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kLoadTimeoutMs);
    QFile file(log);
    const QByteArray asked = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QVERIFY2(!asked.contains("GET ") && !asked.contains("Szeged"), asked.constData());
    QCOMPARE(loads.at(0).at(0).toBool(), false);
    other.kill();
    other.waitForFinished(scaledMs(5000));
}

QTEST_MAIN(TestArchiveView)

#include "test_archiveview.moc"
