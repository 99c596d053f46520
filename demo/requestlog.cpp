/*
 * Numbers each request, writes it to an optional file and, if so constructed, keeps recent ones in
 * memory. m_entryStarts holds offsets into m_memory, so trimming cuts between entries.
 */
#include "requestlog.h"

namespace lumora::demo {

bool RequestLog::open(const QString &path, QString *error)
{
    // Without a path the file stays closed, which record and clear both test for.
    if (path.isEmpty())
        return true;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot open the log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void RequestLog::record(const QByteArray &raw, const char *note)
{
    QByteArray entry = "=== request " + QByteArray::number(++m_count) + ": "
        + QByteArray::number(raw.size()) + " bytes";
    if (note)
        entry += QByteArray(", ") + note;
    entry += " ===\n" + raw + '\n';
    if (m_file.isOpen())
        m_file.write(entry);
    if (!m_keptInMemory)
        return;

    // The log in memory keeps the newest entries within its bound.
    m_entryStarts.append(m_memory.size());
    m_memory += entry;
    if (m_memory.size() > kMaxMemory) {
        // Trimming goes down to half the bound, so it runs rarely: with entries at 0, 5 and 11 MiB
        // and 17 MiB in all, the cut falls at 11 and 6 MiB remain.
        qsizetype cut = 0;
        while (!m_entryStarts.isEmpty() && m_memory.size() - m_entryStarts.front() > kMaxMemory / 2)
            cut = m_entryStarts.takeFirst();
        if (!m_entryStarts.isEmpty())
            cut = m_entryStarts.front();
        m_memory.remove(0, cut);
        for (qsizetype &start : m_entryStarts)
            start -= cut;
    }
}

void RequestLog::clear()
{
    m_memory.clear();
    m_entryStarts.clear();
    m_count = 0;
    if (m_file.isOpen())
        m_file.resize(0);
}

} // namespace lumora::demo
