/*
 * Checks the refresh rules as plain functions, without a window or a server: which map comes next,
 * what a one-minute tick does, and how long the gate stays shut. Each test slot reads its rows
 * from the slot of the same name ending in _data. The rules get their state as arguments, so the
 * tests carry it themselves: the current map and the tick count go from one call into the next.
 * The gate's length is the exception, as it is read from the environment.
 */
#include "refresh/refreshrules.h"
#include "support/environmentoverlay.h"

#include <QtTest>

using namespace lumora;
using namespace lumora::test;

Q_DECLARE_METATYPE(lumora::MapKind)

class TestRefreshRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rotationSequence_data();
    void rotationSequence();
    void scheduleTick_data();
    void scheduleTick();
    void scheduleOverHours_data();
    void scheduleOverHours();
    void gateOnlyShortens_data();
    void gateOnlyShortens();
};

void TestRefreshRules::rotationSequence_data()
{
    // The flags stand in the order heat, cloud, wind, matching the digits 0, 1 and 2 in the
    // expected sequence.
    QTest::addColumn<MapChoice>("ticked");
    QTest::addColumn<QString>("sequence"); // kinds of successive rotating refreshes from start

    // The start is 2, so the first step wraps to 0, and the fourth shows the wrap again after a
    // full round.
    QTest::newRow("all three") << MapChoice { true, true, true } << "0120";
    QTest::newRow("heat and wind") << MapChoice { true, false, true } << "0202";
    QTest::newRow("cloud and wind") << MapChoice { false, true, true } << "1212";
    QTest::newRow("cloud only") << MapChoice { false, true, false } << "1111";
    // With nothing ticked there is no next map to find, and the rotation stays on 2, where it
    // started.
    QTest::newRow("none") << MapChoice { false, false, false } << "2222";
    QTest::newRow("heat only") << MapChoice { true, false, false } << "0000";
    QTest::newRow("heat and cloud") << MapChoice { true, true, false } << "0101";
}

void TestRefreshRules::rotationSequence()
{
    QFETCH(MapChoice, ticked);
    QFETCH(QString, sequence);
    MapKind current = MapKind::Szelterkep; // the rotation starts on the wind map
    QString actual;
    for (int i = 0; i < sequence.size(); ++i) {
        // Each result is the next call's input, so a wrong step also shifts the digits after it.
        current = nextRefreshRotation(current, ticked);
        actual += QString::number(int(current));
    }
    QCOMPARE(actual, sequence);
}

void TestRefreshRules::scheduleTick_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("minute");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("action");

    const int nothing = int(ScheduleAction::Nothing);
    const int count = int(ScheduleAction::Count);
    const int refresh = int(ScheduleAction::Refresh);
    QTest::newRow("interval 0 never acts") << 0 << 0 << 1 << true << nothing;
    QTest::newRow("minute 0 does not qualify") << 1 << 0 << 0 << true << nothing;
    QTest::newRow("minute 2 does not qualify") << 1 << 0 << 2 << true << nothing;
    QTest::newRow("minute 5 does not qualify") << 1 << 0 << 5 << true << nothing;
    QTest::newRow("minute 59 does not qualify") << 3 << 0 << 59 << true << nothing;
    QTest::newRow("closed gate is not counted") << 3 << 1 << 6 << false << nothing;
    QTest::newRow("interval 1 refreshes at minute 1") << 1 << 0 << 1 << true << refresh;
    QTest::newRow("interval 1 refreshes at minute 56") << 1 << 0 << 56 << true << refresh;
    QTest::newRow("interval 3 counts the first tick") << 3 << 0 << 11 << true << count;
    QTest::newRow("interval 3 counts the second tick") << 3 << 1 << 16 << true << count;
    QTest::newRow("interval 3 refreshes at the third") << 3 << 2 << 21 << true << refresh;
    // The count is compared as reached or passed: 5 is already over 2, and a test for equality
    // would never refresh again.
    QTest::newRow("lowered below the count still refreshes") << 2 << 5 << 21 << true << refresh;
    QTest::newRow("negative interval is no schedule") << -3 << 0 << 1 << true << nothing;
    QTest::newRow("huge interval keeps counting") << 2147483647 << 100 << 1 << true << count;
    // The count plus this tick is 2147483647, the largest int and exactly the interval, so it is
    // due without overflowing.
    QTest::newRow("count at the limit does not wrap")
        << 2147483647 << 2147483646 << 1 << true << refresh;
}

void TestRefreshRules::scheduleTick()
{
    QFETCH(int, interval);
    QFETCH(int, ticks);
    QFETCH(int, minute);
    QFETCH(bool, allowed);
    QFETCH(int, action);
    // The slot has the same name and hides the free function, hence the qualified call.
    QCOMPARE(int(lumora::scheduleTick(interval, ticks, minute, allowed)), action);
}

void TestRefreshRules::scheduleOverHours_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("refreshMinutes");

    QTest::newRow("every 5 minutes") << 1 << "1 6 11 16 21 26 31 36 41 46 51 56 61";
    // Minutes 1 and 6 are counted and 11 refreshes; the count starts over, so 16 and 21 lead to
    // 26.
    QTest::newRow("every 15 minutes") << 3 << "11 26 41 56";
    QTest::newRow("off") << 0 << "";
}

void TestRefreshRules::scheduleOverHours()
{
    // One tick a minute for 65 minutes with an open gate, as Timer1 does.
    QFETCH(int, interval);
    QFETCH(QString, refreshMinutes);
    int ticks = 0;
    QStringList minutes;
    for (int m = 0; m < 65; ++m) {
        // Minute 61 is passed as 1, so the schedule carries on across the full hour.
        switch (lumora::scheduleTick(interval, ticks, m % 60, true)) {
        case ScheduleAction::Refresh:
            minutes << QString::number(m);
            // The rule only names the action; resetting or raising the count is the caller's part.
            ticks = 0;
            break;
        case ScheduleAction::Count:
            ++ticks;
            break;
        case ScheduleAction::Nothing:
            break;
        }
    }
    QCOMPARE(minutes.join(u' '), refreshMinutes);
}

void TestRefreshRules::gateOnlyShortens_data()
{
    QTest::addColumn<QByteArray>("environment"); // LUMORA_REFRESH_GATE_MS; empty: unset
    QTest::addColumn<int>("gate");
    // The shipped program keeps refreshes 20 s apart.
    QTest::newRow("default") << QByteArray() << 20000;
    QTest::newRow("shortened") << QByteArray("1500") << 1500;
    // The result is held between 1 and 20000 ms: 600000 comes down to 20000, and -5 goes up to 1.
    QTest::newRow("not lengthened") << QByteArray("600000") << 20000;
    QTest::newRow("no number") << QByteArray("soon") << 20000;
    QTest::newRow("zero, still a gate") << QByteArray("0") << 1;
    QTest::newRow("negative, still a gate") << QByteArray("-5") << 1;
}

void TestRefreshRules::gateOnlyShortens()
{
    QFETCH(QByteArray, environment);
    QFETCH(int, gate);
    // A named object, so that the setting is still in place when the gate is read below.
    const EnvironmentOverlay overlay(
        { { QStringLiteral("LUMORA_REFRESH_GATE_MS"), QString::fromLatin1(environment) } });
    QCOMPARE(refreshGateMs(), gate);
}

QTEST_GUILESS_MAIN(TestRefreshRules)
#include "test_refreshrules.moc"
