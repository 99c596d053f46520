// The rules of the refreshes the machine asks for (after a wake, when the
// network returns), driven step by step through the clock seam: each row is
// a script of what happens and the number of refreshes the cues ask for.
#include "refresh/refreshcues.h"

#include "base/clock.h"

#include <QtTest>

using namespace lumora;

namespace {

class ScriptClock final : public Clock
{
public:
    // Moves only when a "+Ns" step adds to it, so waits of minutes or a whole day take no real
    // time and each row gives the same result whenever it is run.
    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(7, 0, 0));
    QDateTime now() const override { return time; }
};

// The window as the cues see it: a gate, a schedule and a site that is up
// or down. A refresh the cues ask for runs at once: through the gate (which
// then stays shut until "open") when the site is up, else failing its test.
struct ScriptWindow
{
    ScriptClock clock;
    bool gateOpen = true;
    bool siteUp = true;
    qint32 interval = 0;
    int asked = 0;
    // Declared last because the two lambdas read gateOpen and interval, and the clock is handed
    // over here: all three must exist before the cues do and outlive them.
    RefreshCues cues { clock, { [this] { return gateOpen; }, [this] { return interval; } } };

    ScriptWindow()
    {
        // The slot runs inside the emit, so runRefresh calls back into the cues while they are
        // still asking. A failed QVERIFY leaves only this lambda, before the request is counted.
        QObject::connect(&cues, &RefreshCues::refreshWanted, &cues, [this] {
            QVERIFY(gateOpen); // never asked while the gate is shut
            ++asked;
            runRefresh();
        });
    }

    // Doesn't look at the gate, so a "refresh" step runs even when it is shut. A failed refresh
    // leaves the gate as it was.
    void runRefresh()
    {
        if (!siteUp) {
            cues.connectionFailed();
            cues.gateMayBeOpen();
            return;
        }
        // Shut before the cues hear of the refresh, so the gateMayBeOpen below finds it shut and
        // cannot set off another refresh from within this one.
        gateOpen = false;
        cues.refreshStarted();
        cues.refreshCompleted();
        cues.gateMayBeOpen();
    }

    // "shut", "up", "down", "interval=" and "+Ns" change only the script's own state. The cues
    // notice at their next call, since no timer runs here.
    void step(const QString &word)
    {
        if (word == u"wake")
            cues.wokeUp();
        else if (word == u"sleep")
            cues.goingToSleep();
        else if (word == u"on")
            cues.setOnline(true);
        else if (word == u"off")
            cues.setOnline(false);
        else if (word == u"shut")
            gateOpen = false;
        else if (word == u"open") {
            // Set before the call, because the cues read the gate through their lambda.
            gateOpen = true;
            cues.gateMayBeOpen();
        } else if (word == u"up")
            siteUp = true;
        else if (word == u"down")
            siteUp = false;
        else if (word == u"refresh") // the user's or the schedule's
            runRefresh();
        else if (word == u"close")
            cues.closing();
        else if (word.startsWith(u"interval="))
            interval = word.mid(9).toInt();
        else if (word.startsWith(u'+') && word.endsWith(u's'))
            clock.time = clock.time.addSecs(word.mid(1, word.size() - 2).toInt());
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + word));
    }
};

} // namespace

class TestRefreshCues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void script_data();
    void script();
};

void TestRefreshCues::script_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("asked");

    // The wake.
    QTest::newRow("wake, online: at once") << "wake" << 1;
    QTest::newRow("sleep alone asks nothing") << "sleep" << 0;
    QTest::newRow("wake, offline: nothing yet") << "off sleep wake +60s" << 0;
    QTest::newRow("wake, online 60 s later") << "off sleep wake +60s on" << 1;
    QTest::newRow("wake, online 120 s later") << "off sleep wake +120s on" << 1;
    // The wait for the network has a limit: 120 s still counts, 121 s doesn't. The wait for the
    // gate has none, as the 600 s row below shows.
    QTest::newRow("wake, online 121 s later: left to the schedule") << "off wake +121s on" << 0;
    QTest::newRow("wake, gate shut: waits") << "shut wake +15s" << 0;
    QTest::newRow("wake, gate shut: when it reopens") << "shut wake +15s open" << 1;
    QTest::newRow("wake, gate shut for long: still when it reopens") << "shut wake +600s open" << 1;
    QTest::newRow("wake mid-refresh: a new one after it") << "refresh sleep +3600s wake open" << 1;
    QTest::newRow("the user's refresh after the wake answers it") << "off wake refresh on" << 0;
    // The one request here fits the failed-test rule of the network rows. "up" comes after "on",
    // so that refresh fails as well.
    QTest::newRow("a failed refresh after the wake answers it too")
        << "off wake down refresh on up" << 1;
    QTest::newRow("sleep again drops the waiting wake") << "shut wake sleep open" << 0;
    QTest::newRow("two wakes, one refresh") << "wake wake" << 1;
    QTest::newRow("wake, refresh, wake 30 s later") << "wake +30s open wake" << 2;
    QTest::newRow("wake while closing: nothing") << "close wake" << 0;
    QTest::newRow("closing while the wake waits for the gate") << "shut wake close open" << 0;
    QTest::newRow("closing while the wake waits for the network") << "off wake close on" << 0;

    // The network.
    QTest::newRow("back online after a failed test") << "down refresh off on" << 1;
    QTest::newRow("back online, last refresh fine and recent")
        << "interval=1 refresh open off +299s on" << 0;
    // One interval unit is 300 s and the limit itself counts as old: 299 s asks nothing, 300 s
    // asks. With interval 6 the limit is 1800 s, between the 1740 s and 1860 s rows.
    QTest::newRow("back online, last refresh older than the interval")
        << "interval=1 refresh open off +300s on" << 1;
    QTest::newRow("back online, interval 6, 29 min")
        << "interval=6 refresh open off +1740s on" << 0;
    QTest::newRow("back online, interval 6, 31 min")
        << "interval=6 refresh open off +1860s on" << 1;
    QTest::newRow("no schedule: an old refresh is left alone")
        << "interval=0 refresh open off +86400s on" << 0;
    QTest::newRow("online staying online asks nothing") << "down refresh on on" << 0;
    QTest::newRow("back online, gate shut: when it reopens")
        << "down refresh shut off on open" << 1;
    QTest::newRow("offline again before the gate reopens")
        << "down refresh shut off on off open" << 0;
    // The site stays down, so the gate never shuts. What holds back the other nine returns is the
    // 20 s spacing that the 20 s and 19 s rows pin down.
    QTest::newRow("flapping ten times in ten seconds, site down")
        << "down refresh off on +1s off on +1s off on +1s off on +1s off on +1s off on +1s off "
           "on +1s off on +1s off on +1s off on"
        << 1;
    // The first return's refresh succeeds and clears the failure, so the final "open" finds
    // nothing waiting.
    QTest::newRow("flapping, site up: the gate holds the rest")
        << "down refresh up off on +1s off on +1s off on +1s off on +1s off on +1s off on +1s "
           "off on +1s off on +1s off on +1s off on +1s open"
        << 1;
    QTest::newRow("back online twice, 20 s apart, site down")
        << "down refresh off on +20s off on" << 2;
    QTest::newRow("back online twice, 19 s apart, site down")
        << "down refresh off on +19s off on" << 1;
    QTest::newRow("wake and network return together: one refresh")
        << "down refresh up off sleep wake on" << 1;
    QTest::newRow("network back while closing: nothing") << "down refresh off close on" << 0;
}

void TestRefreshCues::script()
{
    QFETCH(QString, script);
    QFETCH(int, asked);
    ScriptWindow window;
    for (const QString &word : script.split(u' ', Qt::SkipEmptyParts)) {
        window.step(word);
        // QVERIFY and QFAIL inside ScriptWindow return only from their own function, so the loop
        // must stop the row itself.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(window.asked, asked);
}

QTEST_GUILESS_MAIN(TestRefreshCues)
#include "test_refreshcues.moc"
