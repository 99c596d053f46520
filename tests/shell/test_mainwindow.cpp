#include "formharness.h"
#include "support/closedport.h"
#include "support/programwindows.h"
#include "support/scriptedpeer.h"
#include "support/windowmarker.h"

#include "archive/archiveview.h"
#include "base/conversions.h"
#include "locations/citylist.h"
#include "server/httpclient.h"
#include "settings/settingstab.h"
#include "shell/tabcontrol.h"
#include "tray/trayicon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Compared as a whole with the recorded error box, so each line break and each blank at the start
// of a line counts.
const QString kUnreachable = QStringLiteral(
    "A Lumora nem elérhető. Ennek lehetséges okai:\n 1) A számítógép nincs kapcsolódva az "
    "internetre.\n 2) A Lumora nem elérhető.\n A program csendben próbálkozni fog egészen "
    "addig, amíg nem tud csatlakozni.");
const QString kUpdateQuestion
    = QStringLiteral("A programnak megjelent egy újabb verziója. Kíván most frissíteni?");

// The heights a widget is resized to while it lives.
class ResizeRecorder : public QObject
{
public:
    // In order of arrival; empty means that the size has not changed since the recorder was
    // installed.
    QList<int> heights;

    explicit ResizeRecorder(QWidget &widget)
        : m_widget(widget)
    {
        widget.installEventFilter(this);
    }
    // Uses the reference, so the widget must outlive the recorder. In resize() the recorder is
    // declared after the harness and therefore goes first.
    ~ResizeRecorder() override { m_widget.removeEventFilter(this); }

    // Only listens: the base class returns false, so the widget still handles the event itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            // Both dimensions are compared, so a change of width alone is recorded too, with the
            // height unchanged. An event whose old and new size are equal adds nothing.
            if (resize->size() != resize->oldSize())
                heights << resize->size().height();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &m_widget;
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startupAgainstTheSite();
    void startupWithoutServer();
    void versionAnswers_data();
    void versionAnswers();
    void failedVersionTransferEndsStartup();
    void firstRunNotice();
    void commandLine_data();
    void commandLine();
    void resize_data();
    void resize();
    void tabsAndCaptions();
    void hiddenTabsMadeWhenShown_data();
    void hiddenTabsMadeWhenShown();
    void settingsTabAfterStoppedStartUp_data();
    void settingsTabAfterStoppedStartUp();
};

// Checks the order of the start-up as well as its result: first a bare connection to the server
// address, then the one version request to the site.
void TestMainWindow::startupAgainstTheSite()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    // The connection test goes to the server address; record what the site
    // had seen when it arrived.
    ScriptedPeer server;
    // Stays -1 if no connection arrives, which keeps that case apart from a connection that came
    // before the first request (0).
    int requestsAtConnection = -1;
    server.onConnection = [&] { requestsAtConnection = int(site.requests().size()); };
    // Site and server are two separate listeners here, so the connection test cannot be mistaken
    // for the version request.
    FormHarness h(site.localhostUrl(), server.address());
    TForm1 &form = h.create();

    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(requestsAtConnection, 0);
    QVERIFY(server.targets().isEmpty()); // nothing is sent over the test connection
    const auto requests = site.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].line, QByteArray("GET /rss/vavudu.ver HTTP/1.0"));

    QCOMPARE(h.boxes.total(), 0);
    QVERIFY(form.ServerReachable);
    // Height divided by width, so a height follows from a width by multiplication: 856 wide gives
    // 703 high.
    QCOMPARE(form.AspectRatio, 703.0 / 856.0);
    // The day before the harness clock's date, not the real one, so a run around midnight gives
    // the same result.
    QCOMPARE(form.archiveView()->DateTimePicker1()->date(), h.clock.time.date().addDays(-1));
    QCOMPARE(form.archiveView()->ComboBox1()->currentIndex(), 1);
    QVERIFY(!form.settingsTab()->Button4()->isEnabled());
    QCOMPARE(form.LocalTemperature, -65536);
    QCOMPARE(form.RefreshRotation, MapKind::Szelterkep);
    QCOMPARE(form.WallpaperRotation, 0);
    QVERIFY(!form.RefreshAllowed);
    QVERIFY(form.CityCoords.size() >= 25);
    // The list holds the cities followed by one more entry, so the index equal to the number of
    // cities is "Egyéb...".
    QCOMPARE(form.settingsTab()->ComboBox2()->count(), form.CityCoords.size() + 1);
    QCOMPARE(form.settingsTab()->ComboBox2()->itemText(form.CityCoords.size()),
        QStringLiteral("Egyéb..."));
    QCOMPARE(form.Label6->text(), QStringLiteral("Betöltés..."));
}

void TestMainWindow::startupWithoutServer()
{
    // The site keeps running although the server address is closed. An empty request list then
    // shows that the version request was left out, not that it was tried and failed.
    DemoSite site;
    const ClosedPort closed;
    FormHarness h(site.localhostUrl(), closed.address());
    TForm1 &form = h.create();

    QCOMPARE(h.boxes.errors, QStringList { kUnreachable });
    QCOMPARE(h.boxes.total(), 1);
    QVERIFY(!form.ServerReachable);
    QVERIFY(site.requests().isEmpty()); // no version request
    // The rest of the sequence ran all the same.
    QCOMPARE(form.archiveView()->ComboBox1()->currentIndex(), 1);
    QVERIFY(!form.settingsTab()->Button4()->isEnabled());
    QCOMPARE(form.LocalTemperature, -65536);
    QVERIFY(!form.settingsTab()->EditHossz()->text().isEmpty());
}

// Only a body of exactly "130" passes without a question. A trailing line break or blank, an empty
// body and an error page all count as a different version, so the comparison must not trim the
// answer.
void TestMainWindow::versionAnswers_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("yes");

    QTest::newRow("130") << QByteArray("200 OK") << QByteArray("130") << false << false;
    QTest::newRow("131, No") << QByteArray("200 OK") << QByteArray("131") << true << false;
    QTest::newRow("131, Yes") << QByteArray("200 OK") << QByteArray("131") << true << true;
    QTest::newRow("130 with a line break")
        << QByteArray("200 OK") << QByteArray("130\r\n") << true << false;
    QTest::newRow("130 with a blank")
        << QByteArray("200 OK") << QByteArray("130 ") << true << false;
    QTest::newRow("empty") << QByteArray("200 OK") << QByteArray() << true << false;
    QTest::newRow("404 page") << QByteArray("404 Not Found")
                              << QByteArray("<html><body>Not Found</body></html>") << true << false;
}

void TestMainWindow::versionAnswers()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, asks);
    QFETCH(bool, yes);
    ScriptedPeer peer;
    // The answers and the reply to the message box are set before create(), because the request
    // and the question both happen inside it.
    peer.answers["/rss/vavudu.ver"] = { .body = body, .status = status };
    FormHarness h(peer.baseUrl(), peer.address());
    h.boxes.answer = yes ? MessageBoxes::Answer::Yes : MessageBoxes::Answer::No;
    TForm1 &form = h.create();

    // The peer serves as both site and server here. The connection test sends nothing, so the
    // version request is the only target seen.
    QCOMPARE(peer.targets(), QByteArrayList { "/rss/vavudu.ver" });
    QCOMPARE(h.boxes.questions, asks ? QStringList { kUpdateQuestion } : QStringList {});
    // The download page opens only on Yes. The row that does not ask has yes set to false and so
    // expects no page either.
    QCOMPARE(h.desktop.openedUrls,
        yes ? QByteArrayList { peer.baseUrl() + "/?oldal=download" } : QByteArrayList {});
    // The start-up sequence went on after the notice.
    QCOMPARE(form.archiveView()->ComboBox1()->currentIndex(), 1);
    QVERIFY(h.boxes.errors.isEmpty());
}

// Unlike an unreachable server, which lets the start-up go on, a version transfer that fails ends
// it with a single error box.
void TestMainWindow::failedVersionTransferEndsStartup()
{
    // The server answers the connection test, the site's host does not.
    ScriptedPeer server;
    const ClosedPort closed;
    FormHarness h("http://" + closed.address(), server.address());
    TForm1 &form = h.create();

    QCOMPARE(h.boxes.errors.size(), 1);
    // Looks for one word in either case, as the rest of the message is not fixed here; the full
    // text is printed if the check fails.
    QVERIFY2(h.boxes.errors[0].contains(QStringLiteral("refused"), Qt::CaseInsensitive),
        qPrintable(h.boxes.errors[0]));
    // The steps after the update notice did not run.
    QCOMPARE(form.archiveView()->ComboBox1()->count(), 0);
    QVERIFY(form.CityCoords.isEmpty());
    // Still true, since the connection test went to the other address and succeeded before the
    // transfer failed.
    QVERIFY(form.ServerReachable);
    QVERIFY(!form.NMHTTP1->isBusy());
    QVERIFY(form.NMHTTP1->inputFileMode());
}

void TestMainWindow::firstRunNotice()
{
    DemoSite site;
    // The fifth argument, true only in this test, makes the store one of a program never run
    // before.
    FormHarness h(
        site.localhostUrl(), site.serverAddress(), {}, storeContent(0, 0, 0, false, true));
    h.create();
    QCOMPARE(h.boxes.informations,
        QStringList { QStringLiteral("Most használod először a programot, kérlek a beállítások "
                                     "fülön \n állítsd be!") });
    // The notice comes once: the load wrote FirstRun back as false.
    FormHarness again(site.localhostUrl(), site.serverAddress());
    // Takes the store as the first start-up left it and puts it in place of the second harness's
    // own before create() loads it. This shows that the flag was saved to the file and not just
    // changed in memory.
    QFile stored(h.services.storePath);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    FormHarness::writeFile(again.services.storePath, stored.readAll());
    again.create();
    QVERIFY(again.boxes.informations.isEmpty());
}

// The switch is one "/" or "-" followed by m in either case, as a whole argument at any position.
// Repeating it changes nothing, while "m", "--m" and "/min" are ordinary words.
void TestMainWindow::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("minimised");

    QTest::newRow("/m") << QStringList { "/m" } << true;
    QTest::newRow("-m") << QStringList { "-m" } << true;
    QTest::newRow("/M") << QStringList { "/M" } << true;
    QTest::newRow("-M") << QStringList { "-M" } << true;
    QTest::newRow("twice") << QStringList { "/m", "-M" } << true;
    QTest::newRow("among others") << QStringList { "x", "/m" } << true;
    QTest::newRow("none") << QStringList {} << false;
    QTest::newRow("bare m") << QStringList { "m" } << false;
    QTest::newRow("doubled dash") << QStringList { "--m" } << false;
    QTest::newRow("longer word") << QStringList { "/min" } << false;
}

void TestMainWindow::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, minimised);
    DemoSite site;
    FormHarness h(site.localhostUrl(), site.serverAddress(), arguments);
    TForm1 &form = h.create();
    // Called in the minimised rows too: even an explicit show() must end with the window hidden or
    // minimised. The checks poll because the window system answers later.
    form.show();
    if (minimised) {
        // In the tray: off the screen and the taskbar, both icons still there.
        QTRY_VERIFY(!form.isVisible() || form.isMinimized());
        QVERIFY(form.TrayIconIdo->isVisible());
        QVERIFY(form.TrayIconHom->isVisible());
        // Opening from the tray brings it back in its normal state.
        form.Megnz1Click();
        QTRY_VERIFY(form.isVisible() && !form.isMinimized());
    } else {
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.isMinimized());
    }
}

// The expected height is width * 703 / 856 with the fraction cut off: 500 gives 410.63 and so 410,
// where rounding would give 411. The requested height has no influence, so 856 x 900 goes back to
// 703.
void TestMainWindow::resize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expected");

    QTest::newRow("1000") << 1000 << 600 << 821;
    QTest::newRow("500") << 500 << 600 << 410;
    QTest::newRow("1024") << 1024 << 900 << 840;
    QTest::newRow("bottom edge only") << 856 << 900 << 703;
}

void TestMainWindow::resize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, expected);
    DemoSite site;
    FormHarness h(site.localhostUrl(), site.serverAddress());
    TForm1 &form = h.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.height(), 703);
    form.QWidget::resize(width, height);
    QTRY_COMPARE(form.width(), width);
    QTRY_COMPARE(form.height(), expected);
    // No resize loop with the window manager: it stays put. A loop would
    // have a request in flight, answered before the marker window shows.
    ResizeRecorder resizes(form);
    QVERIFY(windowManagerCaughtUp());
    QCOMPARE(resizes.heights, QList<int>());
    QCOMPARE(form.height(), expected);
}

void TestMainWindow::tabsAndCaptions()
{
    DemoSite site;
    FormHarness h(site.localhostUrl(), site.serverAddress());
    TForm1 &form = h.create();
    QCOMPARE(form.windowTitle(), lumora::test::kWindowTitle);
    // The order matters beyond the captions: hiddenTabsMadeWhenShown() selects tabs by position,
    // with "Beállítások" at 4 and "Készítők" at 5.
    const QStringList captions { "Hőtérkép", "Lumora", "Szél és légnyomástérkép", "Archívum",
        "Beállítások", "Készítők" };
    QCOMPARE(form.TabControl1->count(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(form.TabControl1->tabText(i), captions[i]);
    QCOMPARE(form.TabControl1->currentIndex(), 0);
    QCOMPARE(form.ToolButton1->toolTip(), QStringLiteral("Frissítés"));
    QCOMPARE(form.ToolButton1->accessibleName(), QStringLiteral("Frissítés"));
    QCOMPARE(form.ToolButton3->accessibleName(), QStringLiteral("Kilépés"));
    for (QLabel *label : { form.Label6, form.Label7, form.Label11 })
        QCOMPARE(label->pos(), QPoint(380, 290));
    // A narrow window shows the captions in more than one row.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.TabControl1->rowCount(), 1);
    // 300 * 703 / 856 is 246.4, so 246 is already the height that the fixed ratio gives for this
    // width.
    form.QWidget::resize(300, 246);
    QTRY_VERIFY(form.TabControl1->rowCount() >= 2);
}

// What the hidden tabs hold is made when the tab is first shown, not at
// start-up; the settings tab then shows the settings read at start-up, as
// it would had it been there from the start.
void TestMainWindow::hiddenTabsMadeWhenShown_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("Beállítások") << 4;
    QTest::newRow("Készítők") << 5;
}

void TestMainWindow::hiddenTabsMadeWhenShown()
{
    QFETCH(int, tab);
    DemoSite site;
    // "Egyéb..." (the entry after the cities) at 46.25 N 20.15 E, every 15
    // minutes, the Lumora map as wallpaper, rotating without the Lumora map,
    // a proxy named but not used.
    const int others = int(
        LoadCityList(sourceDir() + QStringLiteral("/src/locations/varosok.ini")).names.size());
    QByteArray store = storeContent(others, 3, 2, true, false, 46.25, 20.15);
    // QByteArray::replace() changes nothing when the text is not found, so these strings must
    // match what storeContent() writes to the letter. A mismatch shows up below as an empty proxy
    // name or a ticked CheckDlLumora.
    store.replace(
        "\"Server\"=\"\"\r\n\"Port\"=\"\"", "\"Server\"=\"proxy.example\"\r\n\"Port\"=\"3128\"");
    store.replace("\"Lumora\"=dword:00000001", "\"Lumora\"=dword:00000000");
    FormHarness h(site.localhostUrl(), site.serverAddress(), {}, store);
    TForm1 &form = h.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Reads the plain pointers, because settingsTab() would make the tab and so defeat the check.
    QVERIFY(!form.Archive);
    QVERIFY(!form.Settings);
    QVERIFY(!form.Memo1);

    form.TabControl1->setCurrentIndex(tab);
    QVERIFY(!form.Archive); // its tab was not shown
    if (tab == 5) {
        QVERIFY(!form.Settings);
        QVERIFY(form.Memo1 && form.Memo1->isVisible());
        QVERIFY(form.Memo1->toPlainText().contains(QStringLiteral("Lumora")));
        return;
    }
    QVERIFY(!form.Memo1);
    SettingsTab *settings = form.Settings;
    QVERIFY(settings && settings->isVisible());
    QCOMPARE(settings->ComboBox2()->count(), others + 1);
    QCOMPARE(settings->ComboBox2()->currentText(), QStringLiteral("Egyéb..."));
    QVERIFY(settings->EditHossz()->isEnabled());
    // Compared as numbers, so the test does not depend on how the field writes its decimals.
    QCOMPARE(readReal(settings->EditHossz()->text()), 20.15);
    QCOMPARE(readReal(settings->EditSzel()->text()), 46.25);
    QCOMPARE(settings->CSpinEdit1()->value(), 15);
    QCOMPARE(settings->ComboBox3()->currentText(), QStringLiteral("Lumora"));
    QVERIFY(!settings->CheckBox1()->isChecked());
    QCOMPARE(settings->Edit11()->text(), QStringLiteral("proxy.example"));
    QCOMPARE(settings->Edit12()->text(), QStringLiteral("3128"));
    QVERIFY(settings->CheckBoxVar()->isChecked());
    QVERIFY(settings->CheckDlHom()->isChecked());
    QVERIFY(!settings->CheckDlLumora()->isChecked());
    QVERIFY(settings->CheckDlSzel()->isChecked());
    // Filling the controls while the tab is made must not count as a change by the user.
    QVERIFY(!settings->Button4()->isEnabled());
    // Made once: shown again, the same controls.
    form.TabControl1->setCurrentIndex(0);
    form.TabControl1->setCurrentIndex(tab);
    QCOMPARE(form.Settings, settings);
}

// However the start-up ends, the settings tab shows the same whether it was
// made before the start-up or only when first shown: Button4 is enabled when
// the settings load changed a control before the start-up stopped (the
// start-up's last steps disable it again), and the coordinate fields stay
// closed until the location handler has run, even with "Egyéb..." chosen.
void TestMainWindow::settingsTabAfterStoppedStartUp_data()
{
    QTest::addColumn<bool>("madeFirst"); // the tab made before the start-up
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<bool>("firstRunWriteFails");
    QTest::addColumn<QString>("stop"); // the start-up's error box, empty when none
    QTest::addColumn<bool>("button4");
    QTest::addColumn<bool>("coordinateFields");
    // Two cities, so "Egyéb..." is entry 2; 46.25 N 20.15 E, every 15 minutes.
    const QByteArray free = storeContent(2, 3, 0, false, false, 46.25, 20.15);
    QByteArray badPort = free;
    // The proxy is switched on with a port that is no number. The load stops there, after earlier
    // settings have already changed controls, hence the enabled Button4.
    badPort.replace("\"Use\"=dword:00000000\r\n\"Server\"=\"\"\r\n\"Port\"=\"\"",
        "\"Use\"=dword:00000001\r\n\"Server\"=\"proxy.example\"\r\n\"Port\"=\"80a\"");
    // Only the Proxy subkey exists, so reading LocationIndex fails before any control has changed
    // and Button4 stays disabled.
    const QByteArray noMainKey
        = "REGEDIT4\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora\\Proxy]\r\n"
          "\"Use\"=dword:00000000\r\n";
    // Each case is added twice with the same expectations; only the moment the tab is made
    // differs.
    for (const bool madeFirst : { true, false }) {
        const char *when = madeFirst ? "made first" : "made when shown";
        QTest::addRow("%s, whole start-up, Egyéb...", when)
            << madeFirst << free << false << QString() << false << true;
        QTest::addRow("%s, whole start-up, a city", when)
            << madeFirst << storeContent(0, 3) << false << QString() << false << false;
        QTest::addRow("%s, port no number with Use", when)
            << madeFirst << badPort << false << QStringLiteral("'80a' is not a valid integer value")
            << true << false;
        QTest::addRow("%s, FirstRun not written, Egyéb...", when)
            << madeFirst << free << true << QStringLiteral("Failed to set data for 'FirstRun'")
            << true << false;
        // Stops at the same point as the row before, but the stored values leave the controls as
        // they were, so Button4 stays disabled.
        QTest::addRow("%s, FirstRun not written, a city, nothing changed", when)
            << madeFirst << storeContent(0, 0) << true
            << QStringLiteral("Failed to set data for 'FirstRun'") << false << false;
        QTest::addRow("%s, main key missing", when)
            << madeFirst << noMainKey << false
            << QStringLiteral("Failed to get data for 'LocationIndex'") << false << false;
    }
}

void TestMainWindow::settingsTabAfterStoppedStartUp()
{
    QFETCH(bool, madeFirst);
    QFETCH(QByteArray, store);
    QFETCH(bool, firstRunWriteFails);
    QFETCH(QString, stop);
    QFETCH(bool, button4);
    QFETCH(bool, coordinateFields);
    DemoSite site;
    FormHarness h(site.localhostUrl(), site.serverAddress(), {}, store);
    // A list of two cities makes index 2 the "Egyéb..." entry that the stores refer to. The path
    // is set before the form is built from the services.
    h.services.cityListPath = h.dir.filePath(QStringLiteral("varosok.ini"));
    FormHarness::writeFile(h.services.cityListPath,
        "[OPTIONS]\nVarosokSzama=2\n[VAROS]\n0=Budapest\n1=Szeged\n"
        "[KOORD]\n0=03 Budapest 431 257\n1=30 Szeged 582 506\n");
    // Built by hand instead of through create(), to leave room for making the tab between the
    // constructor and StartUp().
    h.form = std::make_unique<TForm1>(h.services);
    TForm1 &form = *h.form;
    if (madeFirst)
        QVERIFY(form.settingsTab());
    {
        // No file can grow while the start-up runs (root ignores folder
        // permissions, not this limit): the store's save fails.
        rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process when a write goes over the limit. Ignored, it lets
        // the write fail with an error that the program can report.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (firstRunWriteFails) {
            // Lowers only the soft limit. The hard limit stays, so the old value can be set again
            // without special rights.
            rlimit none = old;
            none.rlim_cur = 0;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);
        }
        form.StartUp();
        // The limit holds for the whole process, so it must go back before anything later writes a
        // file.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldSignal);
    }
    QCOMPARE(h.boxes.errors, stop.isEmpty() ? QStringList() : QStringList(stop));

    // In the rows not made first, this call is what makes the tab, now that the start-up has
    // ended.
    SettingsTab *tab = form.settingsTab();
    QVERIFY(tab);
    // Two cities and "Egyéb...", expected even when the start-up stopped early.
    QCOMPARE(tab->ComboBox2()->count(), 3);
    QCOMPARE(tab->Button4()->isEnabled(), button4);
    for (QWidget *field :
        { static_cast<QWidget *>(tab->EditHossz()), static_cast<QWidget *>(tab->EditSzel()),
            static_cast<QWidget *>(tab->Label5()), static_cast<QWidget *>(tab->Label8()) })
        QCOMPARE(field->isEnabled(), coordinateFields);
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
