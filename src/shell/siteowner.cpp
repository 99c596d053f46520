#include "shell/siteowner.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace lumora {

namespace {

constexpr int kListenState = 0x0A;

// "0100007F" for 127.0.0.1: the kernel prints the address as it lies in
// memory, a 32-bit word at a time in the machine's byte order.
QByteArray kernelHex(quint32 hostOrder)
{
    const quint32 network = qToBigEndian(hostOrder);
    quint32 word = 0;
    std::memcpy(&word, &network, sizeof word);
    return QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
}

std::optional<quint32> ipv4(const QByteArray &host)
{
    const QList<QByteArray> parts = host.split('.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

// The uids of the sockets in the table that listen on the port at one of
// the addresses (kernel hex, as the table writes them).
QList<uid_t> listeners(const QString &table, int port, const QList<QByteArray> &addresses)
{
    QFile file(table);
    QList<uid_t> uids;
    if (!file.open(QIODevice::ReadOnly))
        return uids;
    const QByteArray portHex = QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    file.readLine(); // the column names
    // "  0: 0100007F:2116 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 ..."
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 8)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        bool stateOk = false;
        bool uidOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        if (local.size() == 2 && stateOk && uidOk && state == kListenState
            && local[1].toUpper() == portHex && addresses.contains(local[0].toUpper()))
            uids.append(uid_t(uid));
    }
    return uids;
}

} // namespace

QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user, const QString &netTcp,
                                const QString &netTcp6)
{
    const std::optional<quint32> address = ipv4(host);
    if (!address || (*address >> 24) != 127)
        return {};
    // A connection to 127.x.y.z reaches a socket bound to that address or to
    // any address, of IPv4 or (mapped) of IPv6.
    const QByteArray exact = kernelHex(*address);
    QList<uid_t> owners = listeners(netTcp, port, {exact, kernelHex(0)});
    owners += listeners(netTcp6, port,
                        {QByteArray(32, '0'), QByteArray(16, '0') + kernelHex(0xFFFF) + exact});
    for (const uid_t owner : owners) {
        if (owner != 0 && owner != user)
            return QStringLiteral("%1:%2 is held by a process of another account (uid %3), not by "
                                  "this machine's site")
                .arg(QString::fromLatin1(host))
                .arg(port)
                .arg(owner);
    }
    return {};
}

} // namespace lumora
