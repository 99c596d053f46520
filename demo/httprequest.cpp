/*
 * Gathers a request head byte by byte and takes it apart once it is whole. feed tracks where the
 * current line starts and, at the empty line after the request line and headers, calls finish,
 * which fills m_request and sets the final state. Once the state has left Reading it never
 * returns, so a reader serves one request and ignores further bytes.
 */
#include "httprequest.h"

namespace lumora::demo {

namespace {

QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

bool HttpRequest::hasQueryItem(QByteArrayView key) const
{
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (QByteArrayView(pair).first(eq < 0 ? pair.size() : eq) == key)
            return true;
    }
    return false;
}

// A bare "key" and "key=" both give an empty value here; hasQueryItem finds either. The value is
// returned undecoded and may contain "=".
QByteArray HttpRequest::queryItem(QByteArrayView key) const
{
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq >= 0 && QByteArrayView(pair).first(eq) == key)
            return pair.mid(eq + 1);
    }
    return {};
}

RequestReader::State RequestReader::feed(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size() && m_state == State::Reading; ++i) {
        const char c = bytes[i];
        m_head.append(c);
        if (c != '\n') {
            if (m_head.size() - m_lineStart > kMaxLine || m_head.size() >= kMaxHead)
                m_state = State::TooLong;
            continue;
        }
        const qsizetype length = m_head.size() - m_lineStart;
        const bool empty = length == 1 || (length == 2 && m_head.at(m_head.size() - 2) == '\r');
        m_lineStart = m_head.size();
        if (empty && m_lines == 0)
            continue; // blank lines before a request are tolerated
        if (empty) {
            finish();
            return m_state;
        }
        // The request line counts too: with 100 headers m_lines reaches 101 and passes, and one
        // more line is too many.
        if (++m_lines > kMaxHeaders + 1)
            m_state = State::TooLong;
    }
    return m_state;
}

void RequestReader::finish()
{
    HttpRequest &r = m_request;
    r.head = m_head;
    QList<QByteArray> lines;
    qsizetype start = 0;
    // Ends only because the head ends with a line feed, as it does when feed calls this. Without
    // one, indexOf would give -1 and start would fall back to 0 forever.
    while (start < m_head.size()) {
        const qsizetype end = m_head.indexOf('\n', start);
        lines.append(withoutLineEnd(m_head.mid(start, end - start + 1)));
        start = end + 1;
    }
    while (!lines.isEmpty() && lines.front().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) {
        m_state = State::Malformed;
        return;
    }
    r.line = lines.takeFirst();
    r.headers = lines;

    const qsizetype first = r.line.indexOf(' ');
    const qsizetype last = r.line.lastIndexOf(' ');
    if (first <= 0) {
        m_state = State::Malformed;
        return;
    }
    r.method = r.line.left(first);
    // "GET /a b HTTP/1.1" gives the target "/a b"; without the last word, "GET /a b" gives the
    // same target and an empty version.
    if (last > first && r.line.mid(last + 1).startsWith("HTTP/")) {
        r.target = r.line.mid(first + 1, last - first - 1);
        r.version = r.line.mid(last + 1);
    } else {
        r.target = r.line.mid(first + 1); // a request without a version
    }

    QByteArray origin = r.target;
    if (origin.startsWith("http://")) {
        const qsizetype slash = origin.indexOf('/', 7);
        origin = slash < 0 ? QByteArray("/") : origin.mid(slash);
    }
    const qsizetype question = origin.indexOf('?');
    r.path = question < 0 ? origin : origin.left(question);
    r.query = question < 0 ? QByteArray() : origin.mid(question + 1);
    m_state = State::Complete;
}

QByteArray percentDecoded(QByteArrayView text, bool plusIsBlank)
{
    QByteArray bytes = text.toByteArray();
    // Must come before the decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    if (plusIsBlank)
        bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes);
}

} // namespace lumora::demo
