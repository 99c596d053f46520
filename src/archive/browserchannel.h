#pragma once

#include <QByteArray>
#include <QObject>

#include <optional>

class QLocalSocket;

namespace lumora {

// The private channel between the program and the archive's browser helper
// (lumora-archive-browser): one end of a socket pair each, the helper's
// inherited at its start (and named on its command line), so no other
// process can reach it.
//
// A message is a 4-byte big-endian length, then a kind byte and its body;
// the length counts the kind and the body and is at most
// kMaxChannelMessage. Neither side ever blocks on the other: reads take what
// has arrived, writes are queued, and a queue the other side does not read
// counts as a side that no longer answers.
enum class ChannelKind : char {
    // From the program.
    Embed = 'E', // the window to show the page in (X11 window id, decimal)
    Site = 'S', // the site's origin, the scheme, host and port the page may reach
    Proxy = 'P', // "host:port" of the program's proxy; empty for the desktop's
    Load = 'L', // the page to load (the URL, encoded)
    Resize = 'Z', // "width height" of the window the page is shown in
    Ping = 'p', // answered by Pong with the same body
    // From the helper.
    Window = 'W', // the helper's window (X11 window id, decimal), made in Embed's
    LoadStarted = 's',
    LoadFinished = 'f', // "1" when the page loaded, "0" when it did not
    UrlChanged = 'u', // the page's URL (encoded)
    LinkOut = 'o', // a link a person clicked to another site (encoded)
    LeavePage = 't', // "next" or "prev": the keyboard left the page past its last or first control
    Pong = 'q',
};

constexpr qsizetype kMaxChannelMessage = 64 * 1024;
// What one side may leave unread before the other takes it for hung.
constexpr qsizetype kMaxChannelBacklog = 256 * 1024;

QByteArray channelFrame(ChannelKind kind, const QByteArray &body);

// Cuts the bytes read into messages.
class ChannelDecoder
{
public:
    struct Message
    {
        ChannelKind kind;
        QByteArray body;
    };

    // False once the bytes are no message (an empty one, or one above
    // kMaxChannelMessage); nothing is read after that.
    bool append(const QByteArray &bytes);
    // The next whole message, if one has arrived.
    std::optional<Message> next();
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_broken = false;
};

class BrowserChannel : public QObject
{
    Q_OBJECT

public:
    // Takes over fd, one end of a connected socket pair.
    explicit BrowserChannel(int fd, QObject *parent = nullptr);
    ~BrowserChannel() override;

    // Queues the message. False when it is larger than a message may be or
    // when the other side has left kMaxChannelBacklog unread: then it counts
    // as no longer answering.
    bool send(ChannelKind kind, const QByteArray &body = {});
    // Whether the other side is still there and speaking the format.
    bool isOpen() const;
    void close();

signals:
    void received(lumora::ChannelKind kind, const QByteArray &body);
    // The other side closed its end or sent what is no message; raised once.
    void ended();

private:
    void readAvailable();
    void end();

    QLocalSocket *m_socket;
    ChannelDecoder m_decoder;
    bool m_ended = false;
};

} // namespace lumora

Q_DECLARE_METATYPE(lumora::ChannelKind)
