/*
 * Prints refresh events to stderr, flushed line by line, if the environment asked for them at the
 * first query.
 */
#include "instrument/refreshreport.h"

#include <QtGlobal>

#include <cstdio>

namespace lumora {

bool refreshReportWanted()
{
    // Being set is enough, even to 0.
    static const bool wanted = qEnvironmentVariableIsSet("LUMORA_REPORT_REFRESH");
    return wanted;
}

void reportRefreshEvent(const char *event)
{
    if (!refreshReportWanted())
        return;
    std::fprintf(stderr, "lumora: %s\n", event);
    std::fflush(stderr);
}

} // namespace lumora
