#pragma once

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

} // namespace lumora
