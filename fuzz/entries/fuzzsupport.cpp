/*
 * Gives the fuzz entry points their shared services: reporting a broken check, hinting at new
 * coverage and handing out scratch folders. Failures to make a folder go through the same
 * violation path as failed checks, so an installed handler sees them too.
 */
#include "entries/fuzzentries.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lumora::fuzz {

namespace {

// Null means the default, print and abort.
ViolationHandler g_handler = nullptr;

#ifdef LUMORA_FUZZ_COUNTERS
// libFuzzer reads counters in this section as coverage of its own.
__attribute__((section("__libfuzzer_extra_counters"))) unsigned char g_features[4096];
#endif

} // namespace

void setViolationHandler(ViolationHandler handler)
{
    g_handler = handler;
}

void fuzzViolation(const QString &message)
{
    if (g_handler)
        g_handler(message);
    // Also reached if a handler returns, which keeps the [[noreturn]] promise.
    std::fprintf(stderr, "fuzz check failed: %s\n", message.toLocal8Bit().constData());
    std::abort();
}

void fuzzFeature([[maybe_unused]] QByteArrayView key)
{
#ifdef LUMORA_FUZZ_COUNTERS
    quint32 hash = 2166136261u;
    for (const char c : key) {
        if (c < '0' || c > '9')
            hash = (hash ^ uchar(c)) * 16777619u;
    }
    unsigned char &counter = g_features[hash % sizeof g_features];
    // Stops at 255, since wrapping to 0 would make a state that was reached look unreached.
    if (counter < 255)
        ++counter;
#endif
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
    // The same name gives the same folder again, with whatever earlier inputs left in it, so
    // callers must overwrite their files.
    const QString path = dir->filePath(name);
    if (!QDir().mkpath(path))
        fuzzViolation(QStringLiteral("cannot make the folder ") + path);
    return path;
}

} // namespace lumora::fuzz
