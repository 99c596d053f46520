#pragma once

// A read-only INI file of Windows-1250 bytes, read the way the Windows
// private-profile functions read it:
// - "[name]" starts a section; "key=value" lines belong to the last section;
// - section and key names match without regard to letter case;
// - blanks (spaces, tabs) around names and values are dropped;
// - the first occurrence of a key wins, also across repeated sections;
// - lines starting with ';' and lines without '=' are skipped;
// - a value is read as at most 2047 bytes;
// - a missing or unreadable file reads as empty.
// Quotes are not special: a value is returned as it stands.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

namespace lumora {

class IniFile
{
public:
    // Longest value a read returns, in bytes.
    static constexpr qsizetype kMaxValueLength = 2047;

    static IniFile load(const QString &path);
    static IniFile parse(QByteArrayView text);

    // The value of section/key, or def when either is missing.
    QByteArray readString(QByteArrayView section, QByteArrayView key, const QByteArray &def) const;
    // The value read with the program's integer rule; def when missing or
    // not an integer.
    qint32 readInteger(QByteArrayView section, QByteArrayView key, qint32 def) const;

    bool hasKey(QByteArrayView section, QByteArrayView key) const;
    // Key names of a section as first written in the file, in file order.
    QList<QByteArray> keys(QByteArrayView section) const;

private:
    struct Section
    {
        QList<QByteArray> m_keyOrder;
        QHash<QByteArray, QByteArray> m_values; // folded key -> value
    };

    const Section *findSection(QByteArrayView section) const;
    const QByteArray *findValue(QByteArrayView section, QByteArrayView key) const;

    QHash<QByteArray, Section> m_sections; // folded section name -> section
};

} // namespace lumora
