#pragma once

#include <QByteArray>
#include <QString>

#include <limits>
#include <optional>

namespace lumora {

// What reading a file the program keeps found at its name.
struct RegularFileRead
{
    std::optional<QByteArray> content; // the whole file, when it was read
    bool missing = false; // nothing at the name
    QString problem; // why it was not read (empty when it was)
};

// Reads the regular file at path whole. It is opened without waiting
// (O_NONBLOCK) and checked (fstat) before a byte is read: a named pipe, a
// device, a socket or a folder at the name is refused, never waited on, so
// a pipe with no writer cannot hang the start. A file larger than maxBytes
// is refused as well.
RegularFileRead readRegularFile(
    const QString &path, qint64 maxBytes = std::numeric_limits<qint32>::max());

} // namespace lumora
