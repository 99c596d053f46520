#pragma once

// Splits an HTTP answer, as it arrives in pieces, into its header (the status
// line and the header lines, up to the empty line) and its body, and tells
// where the body ends: at its Content-Length when the answer gives one (a
// proxy keeps the connection open after it), else where the peer closes.

#include <QByteArray>

#include <optional>

namespace lumora {

class HttpAnswerReader
{
public:
    // A peer could send one endless header line; an honest header is a few
    // hundred bytes, so these bounds never touch a real answer.
    static constexpr qsizetype kMaxHeaderLine = 64 * 1024;
    static constexpr qsizetype kMaxHeaderSize = 1024 * 1024;

    // Takes the next piece of the answer and returns the part of it that
    // belongs to the body (nothing while the header is still being read,
    // nothing beyond the body's length). Throws Failure when the header
    // breaks the bounds above.
    QByteArray feed(const QByteArray &piece);

    bool headerComplete() const { return m_headerComplete; }
    // The body's length as the header gives it; none when the body ends
    // where the peer closes (no Content-Length, an unreadable or ambiguous
    // one, or a Transfer-Encoding, which overrides it).
    std::optional<qint64> bodyLength() const { return m_bodyLength; }
    qint64 bodyReceived() const { return m_bodyReceived; }
    // True once every byte of a body of known length has arrived.
    bool bodyComplete() const { return m_bodyLength && m_bodyReceived == *m_bodyLength; }
    // The status line and the header lines with their line ends, without the
    // empty line that closes them.
    const QByteArray &header() const { return m_header; }
    // The second word of the status line; 0 when it is no number.
    int statusCode() const;

private:
    QByteArray takeBody(const QByteArray &piece);
    std::optional<qint64> lengthFromHeader() const;

    QByteArray m_pending;
    qsizetype m_lineStart = 0;
    QByteArray m_header;
    bool m_headerComplete = false;
    std::optional<qint64> m_bodyLength;
    qint64 m_bodyReceived = 0;
};

} // namespace lumora
