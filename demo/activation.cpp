/*
 * Takes the two variables out of the environment and turns the count into the list of descriptors
 * that are really open.
 */
#include "activation.h"

#include <QByteArray>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace lumora::demo {

namespace {

constexpr int kFirstDescriptor = 3;

} // namespace

QList<int> takeActivatedSockets()
{
    // qgetenv returns copies, which outlive the unsetenv calls; a second call finds no variables
    // and returns an empty list.
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray count = qgetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    bool pidOk = false;
    bool countOk = false;
    const long long forPid = pid.toLongLong(&pidOk);
    const int sockets = count.toInt(&countOk);
    if (!pidOk || !countOk || forPid != ::getpid() || sockets <= 0)
        return {};
    QList<int> descriptors;
    for (int fd = kFirstDescriptor; fd < kFirstDescriptor + sockets; ++fd) {
        // F_GETFD fails on a number that is not open, so that one is left out.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0)
            continue;
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        descriptors.append(fd);
    }
    return descriptors;
}

} // namespace lumora::demo
