/*
 * Cuts an HTTP answer into header and body while it arrives in pieces of any size. feed gathers
 * bytes until the empty line, reads the body's length from the header once, and passes the rest of
 * that piece and every later one to takeBody, which counts and trims them. The end of the
 * connection is not seen here, so a body without a known length never counts as complete.
 */
#include "server/httpanswer.h"

#include "base/failure.h"

#include <QList>
#include <QString>

namespace lumora {

namespace {

// A decimal length, nothing else; at most 18 digits, so it fits in 64 bits.
std::optional<qint64> readLength(QByteArrayView text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 length = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        length = length * 10 + (c - '0');
    }
    return length;
}

} // namespace

QByteArray HttpAnswerReader::feed(const QByteArray &piece)
{
    if (m_headerComplete)
        return takeBody(piece);

    m_pending += piece;
    for (;;) {
        // A line can be split between pieces, so the search resumes at the start of the unfinished
        // line.
        const qsizetype lineEnd = m_pending.indexOf('\n', m_lineStart);
        if (lineEnd < 0)
            break;
        qsizetype length = lineEnd - m_lineStart;
        if (length > kMaxHeaderLine)
            throw Failure(QStringLiteral("Answer header line too long"));
        if (length > 0 && m_pending[lineEnd - 1] == '\r')
            --length;
        if (length == 0) {
            // With "A\r\nB: 1\r\n\r\nxy" the empty line starts at 9 and ends at 10: the header is
            // the first 9 bytes and "xy" is already body.
            m_header = m_pending.left(m_lineStart);
            m_headerComplete = true;
            m_bodyLength = lengthFromHeader();
            const QByteArray rest = m_pending.mid(lineEnd + 1);
            m_pending.clear();
            return takeBody(rest);
        }
        m_lineStart = lineEnd + 1;
    }
    if (m_pending.size() - m_lineStart > kMaxHeaderLine)
        throw Failure(QStringLiteral("Answer header line too long"));
    if (m_pending.size() > kMaxHeaderSize)
        throw Failure(QStringLiteral("Answer header too large"));
    return {};
}

QByteArray HttpAnswerReader::takeBody(const QByteArray &piece)
{
    // Whatever follows a body of known length is no part of this answer.
    const qint64 room = m_bodyLength ? *m_bodyLength - m_bodyReceived : piece.size();
    // With a length of 5 and 3 bytes received, a piece of 4 gives 2.
    const QByteArray body = piece.size() <= room ? piece : piece.left(room);
    m_bodyReceived += body.size();
    return body;
}

std::optional<qint64> HttpAnswerReader::lengthFromHeader() const
{
    std::optional<qint64> length;
    const QList<QByteArray> lines = m_header.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1);
        if (name == "transfer-encoding")
            return std::nullopt;
        if (name != "content-length")
            continue;
        // "Content-Length: 5, 5" and repeated lines are one length only when
        // they agree; otherwise the body runs until the peer closes.
        for (const QByteArray &item : value.split(',')) {
            const std::optional<qint64> one = readLength(item);
            // "5, 5" gives 5; "5, 6" gives none, and so does "5,", whose empty last item is no
            // length.
            if (!one || (length && *length != *one))
                return std::nullopt;
            length = one;
        }
    }
    return length;
}

int HttpAnswerReader::statusCode() const
{
    const qsizetype end = m_header.indexOf('\n');
    // simplified also drops the '\r' at the line's end, so "HTTP/1.0 200\r" still yields "200".
    const QList<QByteArray> words
        = m_header.left(end < 0 ? m_header.size() : end).simplified().split(' ');
    if (words.size() < 2)
        return 0;
    bool ok = false;
    const int code = words[1].toInt(&ok);
    return ok ? code : 0;
}

} // namespace lumora
