#include "support/testpaths.h"

#include <QCoreApplication>
#include <QDir>

namespace lumora::test {

QString binDir()
{
    const QByteArray env = qgetenv("LUMORA_BIN_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath();
}

QString sourceDir()
{
    // ctest sets it; by hand (a debugger) the tree the test was built from.
    const QByteArray env = qgetenv("LUMORA_SOURCE_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(LUMORA_SOURCE_TREE);
}

} // namespace lumora::test
