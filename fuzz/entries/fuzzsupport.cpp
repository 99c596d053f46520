#include "entries/fuzzentries.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lumora::fuzz {

namespace {

ViolationHandler g_handler = nullptr;

} // namespace

void setViolationHandler(ViolationHandler handler)
{
    g_handler = handler;
}

void fuzzViolation(const QString &message)
{
    if (g_handler)
        g_handler(message);
    std::fprintf(stderr, "fuzz check failed: %s\n", message.toLocal8Bit().constData());
    std::abort();
}

QString fuzzTempDir(const QString &name)
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        const QString base
            = shm.isDir() && shm.isWritable() ? shm.absoluteFilePath() : QDir::tempPath();
        auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/lumora-fuzz-XXXXXX"));
        if (!made->isValid())
            fuzzViolation(QStringLiteral("cannot make a temporary folder in ") + base);
        return made;
    }();
    const QString path = dir->filePath(name);
    if (!QDir().mkpath(path))
        fuzzViolation(QStringLiteral("cannot make the folder ") + path);
    return path;
}

} // namespace lumora::fuzz
