#pragma once

// Splits an HTTP answer, as it arrives in pieces, into its header (the status
// line and the header lines, up to the empty line) and its body.

#include <QByteArray>

namespace lumora {

class HttpAnswerReader
{
public:
    // A peer could send one endless header line; an honest header is a few
    // hundred bytes, so these bounds never touch a real answer.
    static constexpr qsizetype kMaxHeaderLine = 64 * 1024;
    static constexpr qsizetype kMaxHeaderSize = 1024 * 1024;

    // Takes the next piece of the answer and returns the part of it that
    // belongs to the body (nothing while the header is still being read).
    // Throws Failure when the header breaks the bounds above.
    QByteArray feed(const QByteArray &piece);

    bool headerComplete() const { return m_headerComplete; }
    // The status line and the header lines with their line ends, without the
    // empty line that closes them.
    const QByteArray &header() const { return m_header; }
    // The second word of the status line; 0 when it is no number.
    int statusCode() const;

private:
    QByteArray m_pending;
    qsizetype m_lineStart = 0;
    QByteArray m_header;
    bool m_headerComplete = false;
};

} // namespace lumora
