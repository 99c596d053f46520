#pragma once

// What the archive's benchmarks read of a process and its descendants in
// /proc.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

namespace lumora::bench {

// A field of /proc/<pid>/status or smaps_rollup, in kB; 0 when missing.
inline qint64 procField(const QString &file, const QByteArray &field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// root and every process below it, root first.
inline QList<qint64> processTree(qint64 root)
{
    QHash<qint64, qint64> parents;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid)
            parents.insert(pid, procField(QStringLiteral("/proc/%1/status").arg(pid), "PPid"));
    }
    QList<qint64> tree { root };
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (it.value() == tree.at(i))
                tree.append(it.key());
        }
    }
    return tree;
}

} // namespace lumora::bench
