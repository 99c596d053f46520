#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// Every request head exactly as it arrived, so tests can assert on the wire.
// Each entry is a separator line that counts the raw bytes, the raw bytes,
// and a line end:
//   === request 7: 245 bytes ===\n<245 raw bytes>\n
// A head that never completed says so: "=== request 8: 12 bytes, incomplete ===".
namespace lumora::demo {

class RequestLog
{
public:
    // keptInMemory: the newest entries (up to 16 MiB) are kept for contents().
    explicit RequestLog(bool keptInMemory)
        : m_keptInMemory(keptInMemory)
    {
    }

    // Appends to the file at path (flushed after every entry); no file when
    // the path is empty.
    bool open(const QString &path, QString *error);
    void record(const QByteArray &raw, const char *note = nullptr);
    const QByteArray &contents() const { return m_memory; }
    // Empties the log in memory and the file.
    void clear();

private:
    static constexpr qsizetype kMaxMemory = 16 * 1024 * 1024;

    bool m_keptInMemory;
    QFile m_file;
    QByteArray m_memory;
    QList<qsizetype> m_entryStarts;
    int m_count = 0;
};

} // namespace lumora::demo
