/*
 * Prints start-up phases with the milliseconds since an origin that the first reported phase
 * fixes.
 */
#include "instrument/startupreport.h"

#include <QString>

#include <cstdio>
#include <ctime>

namespace lumora {

namespace {

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

void reportStartupPhase(const char *phase)
{
    static const bool wanted = qEnvironmentVariableIsSet("LUMORA_REPORT_STARTUP");
    if (!wanted)
        return;
    static const qint64 origin = [] {
        const qint64 given = qEnvironmentVariable("LUMORA_REPORT_STARTUP").toLongLong();
        // A value of 1, or text that is no number and so reads as 0, only switches the report on.
        return given > 1 ? given : monotonicNs();
    }();
    // Nanoseconds to milliseconds: 12,340,000 prints as 12.3.
    std::fprintf(stderr, "lumora: start-up %s %.1f\n", phase, double(monotonicNs() - origin) / 1e6);
}

} // namespace lumora
