#include "refresh/refreshcues.h"

#include "base/clock.h"

#include <utility>

namespace lumora {

RefreshCues::RefreshCues(const Clock &clock, Window window, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_window(std::move(window))
{
}

void RefreshCues::goingToSleep()
{
    // What waited before the sleep is out of date; the wake asks anew.
    m_wakePending = false;
    m_networkPending = false;
}

void RefreshCues::wokeUp()
{
    if (m_closing)
        return;
    m_wakePending = true;
    m_wokeAt = m_clock.now();
    evaluate();
}

void RefreshCues::setOnline(bool online)
{
    if (online == m_online)
        return;
    m_online = online;
    if (!online) {
        m_networkPending = false;
        return;
    }
    cameOnline();
}

void RefreshCues::networkWatchStarted(bool online)
{
    m_online = online;
    if (online)
        cameOnline();
}

void RefreshCues::cameOnline()
{
    if (m_closing)
        return;
    // The test running now may have begun before the link was up: when it
    // fails, the network asks for a refresh of its own.
    if (m_testing)
        m_onlineDuringTest = true;
    const QDateTime now = m_clock.now();
    // The wake waited for the network in vain: the schedule takes over.
    if (m_wakePending && m_wokeAt.msecsTo(now) > kNetworkWaitMs)
        m_wakePending = false;
    const bool flapping
        = m_lastNetworkRefresh.isValid() && m_lastNetworkRefresh.msecsTo(now) < kFlapPeriodMs;
    if (!flapping && networkRefreshDue(now))
        m_networkPending = true;
    evaluate();
}

void RefreshCues::connectionTestStarted()
{
    m_testing = true;
    m_onlineDuringTest = false;
}

void RefreshCues::connectionFailed()
{
    m_testing = false;
    m_lastTestFailed = true;
    // The refresh came after the cues and tried; a network that comes back
    // later asks again, and so does one that came online during the test:
    // one refresh, once the gate lets it through.
    m_wakePending = false;
    m_networkPending = std::exchange(m_onlineDuringTest, false) && m_online && !m_closing;
}

void RefreshCues::refreshStarted()
{
    m_testing = false;
    m_onlineDuringTest = false;
    m_lastTestFailed = false;
    m_wakePending = false;
    m_networkPending = false;
}

void RefreshCues::refreshCompleted()
{
    m_lastCompleted = m_clock.now();
}

void RefreshCues::gateMayBeOpen()
{
    evaluate();
}

void RefreshCues::closing()
{
    m_closing = true;
    m_wakePending = false;
    m_networkPending = false;
}

bool RefreshCues::networkRefreshDue(const QDateTime &now) const
{
    if (m_lastTestFailed)
        return true;
    const qint64 interval = m_window.scheduleInterval ? m_window.scheduleInterval() : 0;
    if (interval <= 0)
        return false; // no schedule: only a failed refresh is made good
    return !m_lastCompleted.isValid() || m_lastCompleted.msecsTo(now) >= interval * 5 * 60000;
}

void RefreshCues::evaluate()
{
    if (m_closing || !(m_wakePending || m_networkPending))
        return;
    const QDateTime now = m_clock.now();
    if (!m_online) {
        if (m_wakePending && m_wokeAt.msecsTo(now) > kNetworkWaitMs)
            m_wakePending = false;
        return;
    }
    if (!m_window.refreshCanStart || !m_window.refreshCanStart())
        return; // the gate's reopening, or the refresh's end, comes back here
    if (m_networkPending)
        m_lastNetworkRefresh = now;
    m_wakePending = false;
    m_networkPending = false;
    emit refreshWanted();
}

} // namespace lumora
