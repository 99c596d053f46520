// The window's schedule driven through the clock seam (Timer1Timer called
// directly), and the rotating refresh downloading one map per refresh.
#include "refreshfixture.h"
#include "support/scriptedpeer.h"
#include "support/siteanswers.h"

#include <QCheckBox>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString kNoServer = QStringLiteral("Nincs kapcsolat a szerverrel!");

// A window against a peer that answers like the site, or a closed port.
struct Window
{
    // Declared before the harness and so destroyed after it: the window never outlives the peer it
    // talks to.
    ScriptedPeer peer;
    std::unique_ptr<FormHarness> harness;
    TForm1 *form = nullptr;

    // The defaults give a window with a working server, no automatic refresh and an open gate,
    // which is what the rotation tests need.
    explicit Window(bool serverUp = true, int interval = 0, int ticks = 0, bool gateOpen = true)
    {
        answerLikeTheSite(peer);
        if (!serverUp)
            peer.refuse();
        harness = std::make_unique<FormHarness>(peer.baseUrl(), peer.address());
        // Minute 0 is off the schedule, so a test starts just before the first qualifying minute,
        // 10:01.
        harness->clock.time = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 30));
        form = &harness->create();
        // Creating the window runs its start-up, which may show a box and send requests. Both
        // records are emptied so that the tests count only what they cause themselves.
        harness->boxes.clear();
        peer.clear();
        // Set after the start-up, so that nothing it does can replace the values the test asked
        // for.
        form->AutoUpdateInterval = interval;
        form->TickCount = ticks;
        form->RefreshAllowed = gateOpen;
    }
};

} // namespace

class TestRefreshSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneTick_data();
    void oneTick();
    void overTwoHours_data();
    void overTwoHours();
    void rotation_data();
    void rotation();
    void rotationSurvivesRefreshesWithoutIt();
    void rotationBoxChangedDuringTheReadings_data();
    void rotationBoxChangedDuringTheReadings();
};

void TestRefreshSchedule::oneTick_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("minute");
    QTest::addColumn<bool>("gateOpen");
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<bool>("attempted"); // a refresh ran (its connection test at least)
    QTest::addColumn<int>("ticksAfter");

    // Which minutes qualify and when a count is due are the rules' own table
    // (test_refreshrules); these rows are what the window does with each
    // outcome: the count it keeps, the labels, the gate, the requests.
    QTest::newRow("interval 0, minute 1") << 0 << 0 << 1 << true << true << false << 0;
    // The tick that refreshes is not counted towards the next interval: the count is 0 afterwards,
    // not 1.
    QTest::newRow("interval 1, minute 1") << 1 << 0 << 1 << true << true << true << 0;
    QTest::newRow("interval 1, a minute off the schedule")
        << 1 << 0 << 2 << true << true << false << 0;
    QTest::newRow("interval 3, first tick") << 3 << 0 << 11 << true << true << false << 1;
    QTest::newRow("interval 3, third tick") << 3 << 2 << 21 << true << true << true << 0;
    QTest::newRow("interval 3, counted, a minute off")
        << 3 << 2 << 22 << true << true << false << 2;
    QTest::newRow("interval 3, gate closed") << 3 << 2 << 21 << false << true << false << 2;
    // 5 counted ticks against an interval of 2: the refresh is overdue, runs at once and clears
    // the whole count.
    QTest::newRow("interval lowered below the count") << 2 << 5 << 26 << true << true << true << 0;
    QTest::newRow("no server still resets the count") << 3 << 2 << 21 << true << false << true << 0;
}

void TestRefreshSchedule::oneTick()
{
    QFETCH(int, interval);
    QFETCH(int, ticks);
    QFETCH(int, minute);
    QFETCH(bool, gateOpen);
    QFETCH(bool, serverUp);
    QFETCH(bool, attempted);
    QFETCH(int, ticksAfter);

    Window window(serverUp, interval, ticks, gateOpen);
    TForm1 &form = *window.form;
    window.harness->clock.time.setTime(QTime(10, minute, 30));
    // Taken before the tick, since a tick that does nothing must leave the captions exactly as
    // they were.
    const QStringList labels = loadingLabels(form);

    scheduleTick(form);

    QCOMPARE(form.TickCount, ticksAfter);
    QCOMPARE(window.harness->boxes.total(), 0);
    // No refresh means no trace at all: not even a connection test on the wire, and a closed gate
    // stays closed.
    if (!attempted) {
        QVERIFY(window.peer.wire().isEmpty());
        QCOMPARE(loadingLabels(form), labels);
        QCOMPARE(form.RefreshAllowed, gateOpen);
    } else if (serverUp) {
        // Nine requests make a whole refresh: the average, five readings and three maps. Timer2 is
        // then running to reopen the gate.
        QCOMPARE(window.peer.targets().size(), 9);
        QCOMPARE(form.LastRefreshTime, toDateTimeValue(window.harness->clock.time));
        QVERIFY(form.Timer2->isActive());
    } else {
        // The attempt ended at its connection test. All three map captions say so, and the gate is
        // open, so the next due tick can try again.
        QCOMPARE(loadingLabels(form), QStringList(3, kNoServer));
        QVERIFY(form.RefreshAllowed);
    }
}

void TestRefreshSchedule::overTwoHours_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QStringList>("refreshes"); // times of the attempts

    // Twelve times an hour, from minute 1 to minute 56, so 24 in the two hours.
    QStringList everyQualifying;
    for (int hour : { 10, 11 })
        for (int minute = 1; minute < 60; minute += 5)
            everyQualifying << QTime(hour, minute).toString(u"h:mm");
    // 10:01 and 10:06 are counted and 10:11 refreshes. After 10:56 the count runs on over the
    // hour: 11:01, 11:06, then 11:11.
    const QStringList everyThird { "10:11", "10:26", "10:41", "10:56", "11:11", "11:26", "11:41",
        "11:56" };
    QTest::newRow("interval 0") << 0 << true << QStringList();
    QTest::newRow("interval 1") << 1 << true << everyQualifying;
    QTest::newRow("interval 3") << 3 << true << everyThird;
    // A failed attempt resets the count: the next one is a full interval on.
    QTest::newRow("interval 3, no server") << 3 << false << everyThird;
}

void TestRefreshSchedule::overTwoHours()
{
    QFETCH(int, interval);
    QFETCH(bool, serverUp);
    QFETCH(QStringList, refreshes);

    Window window(serverUp, interval);
    TForm1 &form = *window.form;
    QStringList attempts;
    // The clock starts at 10:00:30, so the ticks fall at 10:01:30 up to 12:00:30; the last is at
    // minute 0 and does nothing.
    for (int tick = 1; tick <= 120; ++tick) {
        window.harness->clock.time = window.harness->clock.time.addSecs(60);
        // The empty captions serve as a marker: an attempt writes to Label6 whether it succeeds or
        // fails, so text found there after the tick means a refresh was tried.
        for (QLabel *label : { form.Label6, form.Label7, form.Label11 })
            label->setText(QString());
        window.peer.clear();
        scheduleTick(form);
        if (!form.Label6->text().isEmpty())
            attempts << window.harness->clock.time.time().toString(u"h:mm");
        if (serverUp && !form.Label6->text().isEmpty())
            QCOMPARE(window.peer.targets().size(), 9);
        // Timer2 reopens the gate 20 s after a refresh, well before the next tick.
        if (form.Timer2->isActive())
            gateTimerFires(form);
    }
    QCOMPARE(attempts, refreshes);
    QCOMPARE(window.harness->boxes.total(), 0);
}

void TestRefreshSchedule::rotation_data()
{
    QTest::addColumn<bool>("rotating");
    QTest::addColumn<bool>("hom");
    QTest::addColumn<bool>("lumora");
    QTest::addColumn<bool>("szel");
    // One entry for each refresh, one digit for each map in it: "012" is a refresh that brings all
    // three, "1" one that brings the cloud map alone.
    QTest::addColumn<QStringList>("maps"); // per refresh, kinds 0, 1, 2

    const QStringList all { "012", "012", "012" };
    QTest::newRow("all three") << true << true << true << true
                               << QStringList { "0", "1", "2", "0", "1" };
    QTest::newRow("heat and wind")
        << true << true << false << true << QStringList { "0", "2", "0", "2" };
    QTest::newRow("cloud and wind")
        << true << false << true << true << QStringList { "1", "2", "1", "2" };
    QTest::newRow("cloud only") << true << false << true << false << QStringList { "1", "1", "1" };
    QTest::newRow("none") << true << false << false << false << QStringList { "2", "2", "2" };
    // Without rotation the three ticks have no say: this row and the next expect every map each
    // time.
    QTest::newRow("rotation off, all ticked") << false << true << true << true << all;
    QTest::newRow("rotation off, none ticked") << false << false << false << false << all;
}

void TestRefreshSchedule::rotation()
{
    QFETCH(bool, rotating);
    QFETCH(bool, hom);
    QFETCH(bool, lumora);
    QFETCH(bool, szel);
    QFETCH(QStringList, maps);

    Window window;
    TForm1 &form = *window.form;
    form.settingsTab()->CheckBoxVar()->setChecked(rotating);
    form.settingsTab()->CheckDlHom()->setChecked(hom);
    form.settingsTab()->CheckDlLumora()->setChecked(lumora);
    form.settingsTab()->CheckDlSzel()->setChecked(szel);

    QStringList downloaded;
    // The length of the row's list decides how many refreshes are made.
    for (int i = 0; i < maps.size(); ++i) {
        window.peer.clear();
        press(form);
        downloaded << mapsAmong(window.peer.targets());
        // The average and the five readings are asked for every time, so a rotating refresh makes
        // 7 requests and a full one 9.
        QCOMPARE(window.peer.targets().size(), 6 + downloaded.last().size());
        // Reopens the gate that the refresh closed, ready for the next press.
        gateTimerFires(form);
    }
    QCOMPARE(downloaded, maps);
    QCOMPARE(window.harness->boxes.total(), 0);
    // Only the maps downloaded are shown.
    const QString union_ = maps.join(QString());
    QCOMPARE(!form.Image1->isEmpty(), union_.contains(u'0'));
    QCOMPARE(!form.ImageFelho->isEmpty(), union_.contains(u'1'));
    QCOMPARE(!form.Image2->isEmpty(), union_.contains(u'2'));
    if (union_.contains(u'1'))
        QVERIFY(near(centreOf(form.ImageFelho), Qt::green));
}

// A refresh with the rotation off brings all three maps but does not move the rotation. It stands
// on 0 after the first refresh and still does after the second, so the third goes on to 1 instead
// of starting over. The map boxes are left as the window starts with them.
void TestRefreshSchedule::rotationSurvivesRefreshesWithoutIt()
{
    Window window;
    TForm1 &form = *window.form;
    QStringList downloaded;
    for (bool rotating : { true, false, true, true }) {
        form.settingsTab()->CheckBoxVar()->setChecked(rotating);
        window.peer.clear();
        press(form);
        downloaded << mapsAmong(window.peer.targets());
        gateTimerFires(form);
    }
    QCOMPARE(downloaded, (QStringList { "0", "012", "1", "2" }));
}

// A refresh looks at the rotation box twice: before the readings, to move the rotation on, and
// again at the maps, to choose between one and all three. These rows change the box between the
// two.
void TestRefreshSchedule::rotationBoxChangedDuringTheReadings_data()
{
    QTest::addColumn<bool>("atStart"); // CheckBoxVar when the refresh starts
    QTest::addColumn<QString>("maps");
    QTest::addColumn<int>("rotation"); // RefreshRotation afterwards

    // Unticked at the rotation step (which then stays on the wind map),
    // ticked by the time of the maps: only the map the rotation names.
    QTest::newRow("ticked during the readings") << false << QStringLiteral("2") << 2;
    // The rotation has moved on to the heat map; the maps step finds the
    // box unticked and downloads all three.
    QTest::newRow("unticked during the readings") << true << QStringLiteral("012") << 0;
}

void TestRefreshSchedule::rotationBoxChangedDuringTheReadings()
{
    QFETCH(bool, atStart);
    QFETCH(QString, maps);
    QFETCH(int, rotation);

    Window window;
    TForm1 &form = *window.form;
    form.settingsTab()->CheckBoxVar()->setChecked(atStart);
    // The peer calls this during the refresh, before it answers a reading, which is after the
    // rotation step and before the first map. Setting the opposite of the start value, rather than
    // toggling, gives the same result however often it is called.
    window.peer.beforeAnswer = [&](const QByteArray &target) {
        if (target.startsWith("/getdata.php?mod=hom"))
            form.settingsTab()->CheckBoxVar()->setChecked(!atStart);
    };

    press(form);

    QCOMPARE(mapsAmong(window.peer.targets()), maps);
    // The rotation is checked apart from the downloads, because a full download does not show
    // where it stands.
    QCOMPARE(int(form.RefreshRotation), rotation);
    QCOMPARE(window.harness->boxes.total(), 0);
}

QTEST_MAIN(TestRefreshSchedule)
#include "test_refreshschedule.moc"
