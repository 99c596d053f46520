/*
 * Carries framed messages over one end of a local socket. A body passed to send() is wrapped by
 * channelFrame() and queued, while arriving bytes go through readAvailable() into the decoder,
 * whose whole messages are raised as received(). Both directions share m_ended: once close() or
 * end() sets it, sending fails and reading stops.
 */
#include "archive/browserchannel.h"

#include <QLocalSocket>
#include <QtEndian>

namespace lumora {

QByteArray channelFrame(ChannelKind kind, const QByteArray &body)
{
    QByteArray frame(4, '\0');
    // A 3-byte body gives length 4 and a frame of 8 bytes.
    qToBigEndian<quint32>(quint32(body.size() + 1), frame.data());
    frame.append(char(kind));
    frame.append(body);
    return frame;
}

bool ChannelDecoder::append(const QByteArray &bytes)
{
    if (m_broken)
        return false;
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.append(bytes);
    return true;
}

std::optional<ChannelDecoder::Message> ChannelDecoder::next()
{
    if (m_broken || m_buffer.size() - m_offset < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    // Tested before waiting for the body, so a bad length stops decoding at once instead of
    // buffering towards it.
    if (length == 0 || length > quint32(kMaxChannelMessage)) {
        m_broken = true;
        m_buffer.clear();
        m_offset = 0;
        return std::nullopt;
    }
    if (m_buffer.size() - m_offset - 4 < qsizetype(length))
        return std::nullopt;
    Message message { ChannelKind(m_buffer.at(m_offset + 4)),
        m_buffer.mid(m_offset + 5, qsizetype(length) - 1) };
    m_offset += 4 + qsizetype(length);
    // Until more than 65536 bytes are consumed only the offset moves, which spares shifting the
    // rest after each small message.
    if (m_offset > kMaxChannelMessage) { // keep the buffer small
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return message;
}

BrowserChannel::BrowserChannel(int fd, QObject *parent)
    : QObject(parent)
    , m_socket(new QLocalSocket(this))
{
    m_socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite);
    connect(m_socket, &QLocalSocket::readyRead, this, &BrowserChannel::readAvailable);
    connect(m_socket, &QLocalSocket::disconnected, this, &BrowserChannel::end);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &BrowserChannel::end);
}

BrowserChannel::~BrowserChannel()
{
    // Without waiting for the other side to read what is left.
    m_socket->abort();
}

bool BrowserChannel::send(ChannelKind kind, const QByteArray &body)
{
    if (m_ended || body.size() + 1 > kMaxChannelMessage)
        return false;
    // Looks at what is already queued, so one accepted frame can carry the queue past the limit.
    if (m_socket->bytesToWrite() > kMaxChannelBacklog)
        return false;
    m_socket->write(channelFrame(kind, body));
    m_socket->flush(); // as much as the socket takes now, without waiting
    return true;
}

bool BrowserChannel::isOpen() const
{
    return !m_ended;
}

void BrowserChannel::close()
{
    // Set before abort(), whose disconnected signal could otherwise reach end() and raise ended()
    // for a close requested here.
    m_ended = true;
    m_socket->abort();
}

void BrowserChannel::readAvailable()
{
    // Whatever has arrived, at most a message's worth beyond what is kept.
    while (!m_ended && m_socket->bytesAvailable() > 0) {
        m_decoder.append(m_socket->read(kMaxChannelMessage));
        while (auto message = m_decoder.next()) {
            emit received(message->kind, message->body);
            // A slot of received() may have called close(); messages still in the decoder are then
            // not delivered.
            if (m_ended)
                return;
        }
        if (m_decoder.broken()) {
            end();
            return;
        }
    }
}

void BrowserChannel::end()
{
    if (m_ended)
        return;
    m_ended = true;
    emit ended();
}

} // namespace lumora
