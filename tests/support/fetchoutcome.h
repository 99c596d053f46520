#pragma once

// What a call or a fetch came to, as one value: a test compares it and goes
// on instead of ending at an unexpected exception. Header-only, for the tests
// that link the server library.

#include "base/failure.h"
#include "server/httpclient.h"

#include <QByteArray>
#include <QString>

namespace lumora::test {

inline const QString kNoFailure = QStringLiteral("<no failure>");

// The message of the failure a call threw, or kNoFailure.
template<typename Call> QString failureOf(Call call)
{
    try {
        call();
    } catch (const Failure &failure) {
        return failure.message();
    }
    return kNoFailure;
}

// The text FetchText returned, or "<failure: message>".
inline QByteArray textOf(HttpClient &client, const QByteArray &url)
{
    try {
        return client.FetchText(url);
    } catch (const Failure &failure) {
        return "<failure: " + failure.message().toUtf8() + ">";
    }
}

} // namespace lumora::test
