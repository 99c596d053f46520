#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace lumora {

// Replaces a file so that it survives a crash or a power cut whole, old or
// new: the content goes to a temporary file beside it, is synced to disk and
// renamed over the file, and the folder's entry is synced too. A file that
// exists keeps its permissions; a new one is readable by its owner only.
// Missing folders are made. False on any failure; the old file is then
// untouched.
//
// A path that is a symbolic link (as dotfile managers keep settings) stays
// one: the link's final target is replaced, in the target's folder.
//
// The temporary file is made as mkstemp makes it: a name no one can guess,
// created only if nothing (not even a link) is there yet.
bool replaceFileDurably(const QString &path, QByteArrayView content);

// The file a path finally names, as the kernel finds it: symbolic links are
// followed, relative ones from the real place of the link's own folder
// (whose ".." is the real folder's parent, also when a folder on the way is
// itself a link), until a name that is no link (or does not exist). Its
// folder is given by its real path where that exists; empty for a loop of
// links.
QString finalLinkTarget(const QString &path);

// A file written in pieces under a temporary name beside its final one
// (made as mkstemp makes it: a name no one can guess, created only where
// nothing, not even a link, is yet), then renamed over the final name. What
// stands at that name (a link, a named pipe, another account's file in a
// shared folder) is replaced, never followed or opened. Not synced to disk:
// for files that can be fetched again. Dropped unless put in place.
class FileInPlace
{
public:
    FileInPlace() = default;
    FileInPlace(const FileInPlace &) = delete;
    FileInPlace &operator=(const FileInPlace &) = delete;
    ~FileInPlace();

    // Creates the temporary file beside path (readable by its owner only).
    // False with errno set when it cannot be made.
    bool open(const QString &path);
    bool isOpen() const { return m_fd >= 0; }
    bool write(QByteArrayView bytes);
    // Closes the file and renames it over the final name.
    bool putInPlace();

private:
    void drop();

    int m_fd = -1;
    QByteArray m_temporary;
    QByteArray m_final;
};

} // namespace lumora
