#pragma once

#include <QString>

namespace lumora::test {

// Folder of the built programs (lumora, lumora-demo-site).
QString binDir();
// Root of the source tree.
QString sourceDir();

} // namespace lumora::test
