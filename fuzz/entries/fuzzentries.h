#pragma once

// The fuzzed entry points: each takes one input as raw bytes, runs it through
// one of the program's readers, and checks what must hold for every input
// (round trips, agreement between two ways of reading). libFuzzer calls them
// from fuzzmain.cpp; the replay test calls them on the kept inputs.
//
// A Failure thrown by a reader is the normal answer to bad input; a broken
// promise goes to fuzzViolation(), which aborts (or throws in the replay test).

#include "base/failure.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora::fuzz {

void fuzzHttpAnswer(QByteArrayView data);
void fuzzHttpUrl(QByteArrayView data);
void fuzzIniFile(QByteArrayView data);
void fuzzRegistryFile(QByteArrayView data);
void fuzzNumbers(QByteArrayView data);
void fuzzJpeg(QByteArrayView data);

// Called when a check fails; the default prints the message and aborts so
// libFuzzer keeps the input. A handler must not return.
using ViolationHandler = void (*)(const QString &message);
void setViolationHandler(ViolationHandler handler);
[[noreturn]] void fuzzViolation(const QString &message);

inline void fuzzCheck(bool condition, const char *what)
{
    if (!condition)
        fuzzViolation(QString::fromUtf8(what));
}

// Tells libFuzzer that an input reached a state our own code's coverage does
// not show (a message of libjpeg-turbo, which is not instrumented), so inputs
// that reach new ones are kept. Digits are left out of the key: "12 bytes" and
// "13 bytes" are one state. Does nothing outside the fuzz targets.
void fuzzFeature(QByteArrayView key);

// A throwing reader agrees with its optional twin: the same value, or a
// Failure where the twin has none.
template<typename T, typename Read>
void checkSameAsOptional(const std::optional<T> &expected, Read read, const char *what)
{
    std::optional<T> got;
    try {
        got = read();
    } catch (const Failure &) {
    }
    fuzzCheck(got == expected, what);
}

// A private folder for an entry that goes through files, made once per
// process and name (in memory under /dev/shm when there is one: the settings
// store syncs every save).
QString fuzzTempDir(const QString &name);

} // namespace lumora::fuzz
