// One libFuzzer target: LUMORA_FUZZ_ENTRY names the entry point it drives.

#include "entries/fuzzentries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lumora::fuzz::LUMORA_FUZZ_ENTRY(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
