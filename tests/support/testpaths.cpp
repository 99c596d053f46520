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
    return QString::fromLocal8Bit(qgetenv("LUMORA_SOURCE_DIR"));
}

} // namespace lumora::test
