#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Who may answer for the default site. Its address is on loopback, where any
// account's process can listen; the machine's own site listens there from
// boot through the system's service manager (root's socket). A listener of
// another account there is not the machine's site: the program does not
// talk to it.
namespace lumora {

// Why the listener at host:port (a numeric IPv4 address on loopback) is not
// to be trusted by a program of the account `user`: empty when every socket
// that listens there belongs to root or to that account, or when none
// listens. Read from the kernel's table of this network's TCP sockets
// (netTcp and netTcp6 name the files: /proc/net/tcp and /proc/net/tcp6).
QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user,
                                const QString &netTcp = QStringLiteral("/proc/net/tcp"),
                                const QString &netTcp6 = QStringLiteral("/proc/net/tcp6"));

} // namespace lumora
