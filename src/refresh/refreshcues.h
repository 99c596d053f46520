#pragma once

// Two refreshes the machine asks for, beside the user's, the schedule's and
// the start-up one:
//
//   wake     after the machine wakes from sleep, one refresh as soon as the
//            network is up: at once when it is online, else when it comes
//            online; a network that is not back within 2 minutes of the wake
//            leaves it to the schedule's next due tick.
//   network  when the network comes back online and the last refresh failed
//            its connection test, or the last good one is older than the
//            schedule's interval: one refresh. A link that comes and goes
//            asks for at most one such refresh per 20 s. The network's state
//            when the watch starts counts as such a change, and a network
//            that comes online while a connection test is failing asks
//            once that test has failed.
//
// Both go through the gate like any other refresh, but quietly: while a
// refresh runs or the gate is shut they wait for it to reopen instead of
// getting the gate message, and once the program is closing they never ask
// again. Any refresh that gets past the gate after the cue (the user's, the
// schedule's) answers it. Time is read through the clock seam, so the rules
// are tested without waiting.

#include <QDateTime>
#include <QObject>

#include <functional>

namespace lumora {

class Clock;

class RefreshCues : public QObject
{
    Q_OBJECT

public:
    // What the window tells of itself: whether a refresh can start now
    // (running, gate open, no refresh in progress), and the schedule's
    // interval in units of 5 minutes (0: no schedule).
    struct Window
    {
        std::function<bool()> refreshCanStart;
        std::function<qint32()> scheduleInterval;
    };

    static constexpr qint64 kNetworkWaitMs = 120000; // after a wake
    static constexpr qint64 kFlapPeriodMs = 20000; // one network refresh at most

    RefreshCues(const Clock &clock, Window window, QObject *parent = nullptr);

    // --- the machine -------------------------------------------------------
    void goingToSleep();
    void wokeUp();
    // Online: the network reaches the internet. Without a source of this the
    // network counts as always online.
    void setOnline(bool online);
    // The watch of the network starts: its present state is news, so a
    // network that came online before anyone listened is not missed.
    void networkWatchStarted(bool online);
    bool isOnline() const { return m_online; }

    // --- the refreshes (all of them, whoever asked) ---------------------------
    // A refresh tests the connection: the cues before it are its to answer.
    void connectionTestStarted();
    // The connection test failed: the refresh ended there. A network that
    // came online during the test asks again.
    void connectionFailed();
    // The refresh passed the test and the gate: the cues before it are answered.
    void refreshStarted();
    // The refresh went through all its steps.
    void refreshCompleted();
    // A refresh ended (however) or the gate reopened: a waiting cue may go now.
    void gateMayBeOpen();
    // The program is closing: no cue asks for anything again.
    void closing();

    bool wakePending() const { return m_wakePending; }
    bool networkPending() const { return m_networkPending; }

signals:
    // A refresh is wanted now; the gate was open when this was emitted.
    void refreshWanted();

private:
    bool networkRefreshDue(const QDateTime &now) const;
    void cameOnline();
    void evaluate();

    const Clock &m_clock;
    Window m_window;
    bool m_closing = false;
    bool m_online = true;
    bool m_wakePending = false;
    QDateTime m_wokeAt;
    bool m_networkPending = false;
    QDateTime m_lastNetworkRefresh; // when the network cue last asked
    bool m_lastTestFailed = false;
    bool m_testing = false; // a connection test runs
    bool m_onlineDuringTest = false; // the network came online meanwhile
    QDateTime m_lastCompleted; // invalid until a refresh completes
};

} // namespace lumora
