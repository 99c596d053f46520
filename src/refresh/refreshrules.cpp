#include "refresh/refreshrules.h"

#include <algorithm>

namespace lumora {

MapKind nextRefreshRotation(MapKind last, const MapChoice &ticked)
{
    const int current = static_cast<int>(last);
    // Every other kind, once each, in the cycle's order.
    for (int step = 1; step < kMapKindCount; ++step) {
        const int candidate = (current + step) % kMapKindCount;
        if (ticked[candidate])
            return static_cast<MapKind>(candidate);
    }
    return last;
}

bool isScheduleMinute(int minute)
{
    return minute >= 0 && minute < 60 && minute % 5 == 1;
}

ScheduleAction scheduleTick(
    qint32 autoUpdateInterval, qint32 tickCount, int minute, bool refreshAllowed)
{
    // A negative stored interval never matches a count either: no schedule.
    if (autoUpdateInterval <= 0 || !isScheduleMinute(minute) || !refreshAllowed)
        return ScheduleAction::Nothing;
    // Compared in 64 bits: a stored interval or count near the 32-bit limit
    // must not wrap.
    if (qint64(tickCount) + 1 >= qint64(autoUpdateInterval))
        return ScheduleAction::Refresh;
    return ScheduleAction::Count;
}

int refreshGateMs()
{
    bool ok = false;
    const int gate = qEnvironmentVariableIntValue("LUMORA_REFRESH_GATE_MS", &ok);
    return ok ? std::clamp(gate, 1, kRefreshGateMs) : kRefreshGateMs;
}

} // namespace lumora
