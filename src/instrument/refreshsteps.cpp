/*
 * Tells one process-wide observer when a step's scope begins and ends.
 */
#include "instrument/refreshsteps.h"

#include <atomic>

namespace lumora {

namespace {

std::atomic<RefreshStepObserver> g_observer = nullptr;

} // namespace

void setRefreshStepObserver(RefreshStepObserver observer)
{
    g_observer.store(observer);
}

// Keeps the observer found at the start, so begin and end reach the same one even if another is
// set in between.
RefreshStepScope::RefreshStepScope(RefreshStep step)
    : m_step(step)
    , m_observer(g_observer.load(std::memory_order_relaxed))
{
    if (m_observer)
        m_observer(m_step, true);
}

RefreshStepScope::~RefreshStepScope()
{
    if (m_observer)
        m_observer(m_step, false);
}

} // namespace lumora
