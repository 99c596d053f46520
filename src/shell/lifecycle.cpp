#include "shell/lifecycle.h"

#include <QCoreApplication>

namespace lumora {

void Lifecycle::enter(Phase phase)
{
    if (m_phase == Phase::Closing || int(phase) <= int(m_phase))
        return;
    if (phase == Phase::Closing) {
        requestExit();
        return;
    }
    m_phase = phase;
}

void Lifecycle::requestExit()
{
    if (m_phase == Phase::Closing)
        return;
    m_phase = Phase::Closing;
    emit closing();
    // Ends the message loop and every loop nested in it (a transfer's wait,
    // a box). Before the message loop has started Qt forgets this, which is
    // why the phase is what the process entry looks at.
    QCoreApplication::quit();
}

} // namespace lumora
