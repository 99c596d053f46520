#include "base/durablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

bool writeAll(int fd, QByteArrayView content)
{
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The rename lives in the folder: sync it too, or the new name may be lost.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString finalLinkTarget(const QString &path)
{
    QByteArray current = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        // The name is taken in its folder's real place: ".." in a link's
        // text leads from there, as the kernel follows it, also when the
        // folder or one above it is itself a link (~/.config kept by a
        // dotfile manager). A folder that is not there yet (the first save
        // makes it) is taken as written.
        const qsizetype slash = current.lastIndexOf('/');
        const QByteArray base = current.mid(slash + 1);
        if (base != "." && base != "..") {
            char *real = ::realpath(slash > 0 ? current.left(slash).constData() : "/", nullptr);
            if (real) {
                const QByteArray folder(real);
                std::free(real);
                current = folder + (folder.endsWith('/') ? "" : "/") + base;
            }
        }
        struct stat info;
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return QDir::cleanPath(QFile::decodeName(current));
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), link.data(), size_t(link.size()));
        if (n < 0 || n >= link.size())
            return {};
        link.truncate(n);
        // Relative: from the link's own (real) folder, left uncleaned for
        // the next round to resolve.
        current = link.startsWith('/') ? link : current.left(current.lastIndexOf('/') + 1) + link;
    }
    return {};
}

bool replaceFileDurably(const QString &path, QByteArrayView content)
{
    const QString finalPath = finalLinkTarget(path);
    if (finalPath.isEmpty())
        return false;
    const QFileInfo info(finalPath);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temporary
        = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName())
        + ".XXXXXX";

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // The new file keeps the permissions the user gave the old one; never a
    // set-user-id, set-group-id or sticky bit, whoever set it there.
    struct stat old;
    bool ok = ::stat(target.constData(), &old) != 0 || ::fchmod(fd, old.st_mode & 0777) == 0;
    ok = ok && writeAll(fd, content);
    // The data must be on disk before the rename makes it the file.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(QFile::encodeName(info.absolutePath()));
    return true;
}

FileInPlace::~FileInPlace()
{
    drop();
}

bool FileInPlace::open(const QString &path)
{
    drop();
    const QFileInfo info(path);
    m_final = QFile::encodeName(info.absoluteFilePath());
    m_temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName())
        + ".XXXXXX";
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    return m_fd >= 0;
}

bool FileInPlace::write(QByteArrayView bytes)
{
    return m_fd >= 0 && writeAll(m_fd, bytes);
}

bool FileInPlace::putInPlace()
{
    if (m_fd < 0)
        return false;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (closed && ::rename(m_temporary.constData(), m_final.constData()) == 0) {
        m_temporary.clear();
        return true;
    }
    drop();
    return false;
}

void FileInPlace::drop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

} // namespace lumora
