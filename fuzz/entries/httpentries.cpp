// The HTTP answer as it comes off the socket, and the URLs the program asks
// for (they come from the settings and the city list).

#include "entries/fuzzentries.h"

#include "base/failure.h"
#include "server/httpanswer.h"
#include "server/httpurl.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace lumora::fuzz {

namespace {

struct ReadAnswer
{
    bool failed = false;
    bool headerComplete = false;
    QByteArray header;
    QByteArray body;
    int statusCode = 0;
    std::optional<qint64> bodyLength;
};

// Feeds the answer in pieces of the given sizes (the last size repeats).
ReadAnswer readInPieces(const QByteArray &answer, const QList<qsizetype> &sizes)
{
    ReadAnswer result;
    HttpAnswerReader reader;
    qsizetype pos = 0;
    qsizetype next = 0;
    try {
        while (pos < answer.size()) {
            const qsizetype size = sizes[std::min(next++, sizes.size() - 1)];
            const QByteArray piece = answer.mid(pos, size);
            pos += piece.size();
            const bool hadHeader = reader.headerComplete();
            const QByteArray body = reader.feed(piece);
            fuzzCheck(hadHeader || reader.headerComplete() || body.isEmpty(),
                "the reader gave body bytes before the header was complete");
            result.body += body;
        }
    } catch (const Failure &) {
        result.failed = true;
        fuzzCheck(answer.size() > HttpAnswerReader::kMaxHeaderLine,
            "the reader failed on an answer shorter than its bounds");
        return result;
    }
    result.headerComplete = reader.headerComplete();
    result.header = reader.header();
    result.statusCode = reader.statusCode();
    result.bodyLength = reader.bodyLength();
    fuzzCheck(reader.bodyReceived() == result.body.size(), "the reader miscounted the body");
    return result;
}

// Piece sizes that vary with the input but are the same at every run.
QList<qsizetype> scatteredSizes(QByteArrayView data)
{
    quint32 hash = 2166136261u;
    for (const char c : data)
        hash = (hash ^ uchar(c)) * 16777619u;
    QList<qsizetype> sizes;
    for (int i = 0; i < 16; ++i) {
        hash = hash * 1103515245u + 12345u;
        sizes.append(1 + (hash >> 16) % 97);
    }
    return sizes;
}

} // namespace

void fuzzHttpAnswer(QByteArrayView data)
{
    const QByteArray answer = data.toByteArray();
    const ReadAnswer whole = readInPieces(answer, { answer.size() + 1 });
    if (whole.failed)
        return;

    if (whole.headerComplete) {
        // The header, the empty line that closes it and the body are the
        // answer, every byte in its place.
        fuzzCheck(answer.startsWith(whole.header), "the header is not where the answer starts");
        fuzzCheck(whole.header.isEmpty() || whole.header.endsWith('\n'),
            "the header does not end with a line end");
        const QByteArray rest = answer.mid(whole.header.size());
        const qsizetype emptyLine = rest.startsWith("\r\n") ? 2 : rest.startsWith('\n') ? 1 : -1;
        fuzzCheck(emptyLine > 0, "no empty line after the header");
        // The body is the rest of the answer, up to its length when it has one.
        const QByteArray afterHeader = rest.mid(emptyLine);
        fuzzCheck(
            whole.body == (whole.bodyLength ? afterHeader.left(*whole.bodyLength) : afterHeader),
            "the body is not the rest of the answer");
        fuzzCheck(!whole.header.contains("\n\n") && !whole.header.contains("\n\r\n")
                && !whole.header.startsWith('\n') && !whole.header.startsWith("\r\n"),
            "the header holds an empty line");
    } else {
        fuzzCheck(whole.body.isEmpty(), "body bytes from an answer without a complete header");
    }

    // However the answer is cut into pieces, it reads the same.
    for (const QList<qsizetype> &sizes : { QList<qsizetype> { 1 }, scatteredSizes(data) }) {
        const ReadAnswer pieces = readInPieces(answer, sizes);
        fuzzCheck(!pieces.failed, "reading in pieces failed where reading at once did not");
        fuzzCheck(pieces.headerComplete == whole.headerComplete && pieces.header == whole.header
                && pieces.body == whole.body && pieces.statusCode == whole.statusCode
                && pieces.bodyLength == whole.bodyLength,
            "reading in pieces gave another answer than reading at once");
    }
}

// Decodes only whole %XX sequences and keeps any other '%' as it is, the way
// the site reads a target (Qt's own decoder takes any two bytes after '%').
static QByteArray strictPercentDecoded(const QByteArray &text)
{
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    QByteArray decoded;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
            && hexValue(text[i + 2]) >= 0) {
            decoded += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

void fuzzHttpUrl(QByteArrayView data)
{
    // The URL, then after the first line end the referer.
    const QByteArray bytes = data.toByteArray();
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QByteArray url = lineEnd < 0 ? bytes : bytes.left(lineEnd);
    const QByteArray referer = lineEnd < 0 ? QByteArray() : bytes.mid(lineEnd + 1);

    std::optional<HttpTarget> target;
    try {
        target = parseHttpUrl(url);
    } catch (const Failure &) {
        return;
    }
    fuzzCheck(!holdsLineBreakOrNul(url), "a URL holding a line break was accepted");
    fuzzCheck(!target->host.isEmpty(), "a URL without a host was accepted");
    fuzzCheck(!target->host.contains('/'), "the host holds a slash");
    fuzzCheck(target->port >= 1 && target->port <= 65535, "the port is out of range");
    fuzzCheck(target->path.startsWith('/'), "the path does not start with a slash");

    // The parts written out as a URL again read as the same parts.
    const QByteArray again
        = "http://" + target->host + ':' + QByteArray::number(target->port) + target->path;
    const HttpTarget reread = parseHttpUrl(again);
    fuzzCheck(reread.host == target->host && reread.port == target->port
            && reread.path == target->path && reread.hasScheme,
        "the URL's parts written out again read differently");

    for (const bool viaProxy : { false, true }) {
        QByteArray request;
        try {
            request = buildGetRequest(url, *target, referer, viaProxy);
        } catch (const Failure &) {
            fuzzCheck(holdsLineBreakOrNul(referer), "a request failed for a plain referer");
            continue;
        }
        fuzzCheck(!holdsLineBreakOrNul(referer), "a referer with a line break went out");
        // Exactly the lines we write, each ending in CR LF, and the empty
        // line at the end: nothing in the URL or referer adds a line.
        const qsizetype lines = viaProxy ? 8 : 7;
        fuzzCheck(request.count('\n') == lines, "the request has lines of its own");
        fuzzCheck(request.count('\r') == lines, "the request has a stray CR");
        fuzzCheck(request.count("\r\n") == lines, "a request line does not end in CR LF");
        fuzzCheck(request.endsWith("\r\n\r\n"), "the request does not end with an empty line");
        fuzzCheck(!request.contains('\0'), "the request holds a NUL byte");
        const QByteArray firstLine = request.left(request.indexOf("\r\n"));
        // A proxy gets the whole URL, escaped so that its target is one word
        // of plain ASCII; the site itself gets the path as it is.
        const QByteArray asked = viaProxy
            ? proxyRequestTarget(target->hasScheme ? url : "http://" + url)
            : target->path;
        fuzzCheck(firstLine == "GET " + asked + " HTTP/1.0", "the request line is not the URL's");
        if (viaProxy) {
            fuzzCheck(firstLine.count(' ') == 2, "a blank in the target a proxy gets");
            fuzzCheck(std::none_of(asked.begin(), asked.end(),
                          [](char c) { return uchar(c) <= 0x20 || uchar(c) >= 0x7f; }),
                "a byte a proxy refuses in its target");
            fuzzCheck(strictPercentDecoded(asked)
                    == strictPercentDecoded(target->hasScheme ? url : "http://" + url),
                "the escaped target reads back as another URL");
        }
    }
}

} // namespace lumora::fuzz
