#pragma once

#include <QByteArrayView>
#include <QString>

namespace lumora {

// Replaces a file so that it survives a crash or a power cut whole, old or
// new: the content goes to a temporary file beside it, is synced to disk and
// renamed over the file, and the folder's entry is synced too. A file that
// exists keeps its permissions. Missing folders are made. False on any
// failure; the old file is then untouched.
bool replaceFileDurably(const QString &path, QByteArrayView content);

} // namespace lumora
