#pragma once

#include <QByteArray>
#include <QList>

// A request head as the site reads it. The request line is taken apart the
// forgiving way: the method is the first word, the version the last, and
// the target everything between, blanks and bytes above 127 included.
namespace lumora::demo {

struct HttpRequest
{
    QByteArray head; // the raw bytes up to and including the empty line
    QByteArray line; // the request line without its line end
    QList<QByteArray> headers;
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QByteArray path; // the target up to "?", without "http://host" in front
    QByteArray query; // after the first "?"

    // The raw value of the first "key=value" pair of the query, if any.
    bool hasQueryItem(QByteArrayView key) const;
    QByteArray queryItem(QByteArrayView key) const;
};

// Collects bytes until the head is complete; keeps lines and the head
// within bounds so a hostile peer cannot make the site hoard memory.
class RequestReader
{
public:
    enum class State { Reading, Complete, TooLong, Malformed };

    static constexpr qsizetype kMaxLine = 16 * 1024;
    static constexpr qsizetype kMaxHead = 64 * 1024;
    static constexpr int kMaxHeaders = 100;

    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    // What arrived of the head, up to the limit.
    const QByteArray &received() const { return m_head; }
    const HttpRequest &request() const { return m_request; }

private:
    void finish();

    State m_state = State::Reading;
    QByteArray m_head;
    qsizetype m_lineStart = 0;
    int m_lines = 0;
    HttpRequest m_request;
};

// "%41" and friends decoded; "+" too when plusIsBlank (form encoding).
QByteArray percentDecoded(QByteArrayView text, bool plusIsBlank = false);

} // namespace lumora::demo
