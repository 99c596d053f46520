#pragma once

#include "support/testpaths.h"

#include <QStringList>

namespace lumora::test {

// A small city list of our own: accented names, one with a blank.
inline QString demoCitiesFile()
{
    return sourceDir() + QStringLiteral("/tests/demo/varosok-test.ini");
}

// The site with that list and its weather clock fixed, so answers repeat.
inline QStringList demoSiteArgs()
{
    return { QStringLiteral("--cities"), demoCitiesFile(), QStringLiteral("--time"),
        QStringLiteral("2026-07-12T16:30") };
}

} // namespace lumora::test
