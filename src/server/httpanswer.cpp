#include "server/httpanswer.h"

#include "base/failure.h"

#include <QList>
#include <QString>

namespace lumora {

QByteArray HttpAnswerReader::feed(const QByteArray &piece)
{
    if (m_headerComplete)
        return piece;

    m_pending += piece;
    for (;;) {
        const qsizetype lineEnd = m_pending.indexOf('\n', m_lineStart);
        if (lineEnd < 0)
            break;
        qsizetype length = lineEnd - m_lineStart;
        if (length > kMaxHeaderLine)
            throw Failure(QStringLiteral("Answer header line too long"));
        if (length > 0 && m_pending[lineEnd - 1] == '\r')
            --length;
        if (length == 0) {
            m_header = m_pending.left(m_lineStart);
            m_headerComplete = true;
            QByteArray body = m_pending.mid(lineEnd + 1);
            m_pending.clear();
            return body;
        }
        m_lineStart = lineEnd + 1;
    }
    if (m_pending.size() - m_lineStart > kMaxHeaderLine)
        throw Failure(QStringLiteral("Answer header line too long"));
    if (m_pending.size() > kMaxHeaderSize)
        throw Failure(QStringLiteral("Answer header too large"));
    return {};
}

int HttpAnswerReader::statusCode() const
{
    const qsizetype end = m_header.indexOf('\n');
    const QList<QByteArray> words
        = m_header.left(end < 0 ? m_header.size() : end).simplified().split(' ');
    if (words.size() < 2)
        return 0;
    bool ok = false;
    const int code = words[1].toInt(&ok);
    return ok ? code : 0;
}

} // namespace lumora
