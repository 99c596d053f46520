#pragma once

#include "maps/maptable.h"

#include <QtGlobal>

#include <array>

namespace lumora {

// The maps the user ticked for the rotating refresh, indexed by MapKind.
using MapChoice = std::array<bool, kMapKindCount>;

// Rotating refresh: from the kind downloaded last, take the next ticked kind
// of the map table's cycle (Hoterkep -> Lumora -> Szelterkep -> Hoterkep),
// looking at every other kind; with none of them ticked the same kind is
// downloaded again.
MapKind nextRefreshRotation(MapKind last, const MapChoice &ticked);

// What one tick of the one-minute schedule timer does.
enum class ScheduleAction { Nothing, Count, Refresh };

// Scheduled refreshes fall in minutes 1, 6, 11, ... past the hour so they meet
// the site's fresh maps; the closed gate skips a tick without counting it.
// A refresh is due on the interval's n-th counted tick. When the interval was
// lowered to or below the ticks already counted, the next qualifying tick is
// due, so a lowered interval never stops the schedule.
ScheduleAction scheduleTick(
    qint32 autoUpdateInterval, qint32 tickCount, int minute, bool refreshAllowed);

// Minutes 1, 6, 11, ..., 56.
bool isScheduleMinute(int minute);

// The gate keeps refreshes 20 s apart, counted from a refresh's end, so the
// site is not flooded.
inline constexpr int kRefreshGateMs = 20000;

// kRefreshGateMs, or less for tests of the real program:
// LUMORA_REFRESH_GATE_MS in the environment can shorten it, never lengthen
// it; a value that is no number leaves it whole.
int refreshGateMs();

} // namespace lumora
