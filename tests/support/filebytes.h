#pragma once

// A whole file's bytes read or written in one step, for tests.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lumora::test {

// Empty when the file cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Whether the file now holds exactly the content.
[[nodiscard]] inline bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

} // namespace lumora::test
