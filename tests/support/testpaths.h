#pragma once

#include <QString>

namespace lumora::test {

// Folder of the built programs (lumora, lumora-demo-site): LUMORA_BIN_DIR,
// else bin/ beside the tests' folder of the build.
QString binDir();
// Root of the source tree: LUMORA_SOURCE_DIR, else the one built from.
QString sourceDir();

} // namespace lumora::test
