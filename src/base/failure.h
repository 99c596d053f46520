#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lumora {

// A failure carries the message the user reads in the standard error box.
// Operations throw it; the handler that started the work decides whether the
// user sees it (see ErrorReporter in the shell).
class Failure : public std::exception
{
public:
    explicit Failure(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace lumora
