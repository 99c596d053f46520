#pragma once

#include <QtGlobal>

namespace lumora::test {

// How many times slower than a plain build the tests run: 3 under the
// sanitizers. ctest's time-outs are multiplied by it, and CMake hands it to
// every test as LUMORA_TIME_SCALE, so wall-clock limits in a test scale alike.
inline int timeScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("LUMORA_TIME_SCALE", &ok);
    return ok && scale > 0 ? scale : 1;
}

// A wall-clock limit for a plain build, scaled for this build.
inline int scaledMs(int ms)
{
    return ms * timeScale();
}

} // namespace lumora::test
