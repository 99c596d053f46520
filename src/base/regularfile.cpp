/*
 * Opens a path without waiting, checks the open descriptor's type and size, then reads to the end
 * in chunks. The outcome goes back in one RegularFileRead: content on success, otherwise problem,
 * with missing telling an absent name from other failures.
 */
#include "base/regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("no file");
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

RegularFileRead readRegularFile(const QString &path, qint64 maxBytes)
{
    RegularFileRead read;
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    // O_NOCTTY keeps a terminal at the name from becoming the process's controlling one, and
    // O_CLOEXEC keeps the descriptor out of programs started later. A signal can interrupt the
    // open, hence the retry on EINTR.
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        read.missing = errno == ENOENT;
        read.problem = systemReason(errno);
        return read;
    }
    // Closes the descriptor on each return below.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat status
    {
    };
    // Asks about the descriptor, not the path, so the file checked is the file read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        read.problem = systemReason(errno);
        return read;
    }
    if (!S_ISREG(status.st_mode)) {
        read.problem = QStringLiteral("not a regular file but %1").arg(kindOf(status.st_mode));
        return read;
    }
    if (status.st_size > maxBytes) {
        read.problem = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return read;
    }
    // A regular file never blocks; the flag was for the open alone.
    QByteArray content;
    content.reserve(qsizetype(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.problem = systemReason(errno);
            return read;
        }
        if (n == 0)
            break;
        content.append(buffer, n);
        if (content.size() > maxBytes) { // it grew meanwhile
            read.problem = QStringLiteral("larger than %1 bytes").arg(maxBytes);
            return read;
        }
    }
    // An empty file gives a content that is set but empty, so test whether it is set, not its
    // size.
    read.content = std::move(content);
    return read;
}

} // namespace lumora
