/*
 * Reads the system's current local date and time at each call.
 */
#include "base/clock.h"

namespace lumora {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

} // namespace lumora
