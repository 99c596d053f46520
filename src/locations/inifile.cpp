/*
 * Turns INI bytes into a hash of sections, each a hash of values, and answers lookups from it. The
 * tables are filled in parse alone; load only fetches the bytes and passes them on. Storing and
 * looking up both send names through folded, so a change to the folding must serve both sides or
 * keys stop being found. The readers share findValue, whose null means that the section or the key
 * is absent.
 */
#include "locations/inifile.h"

#include "base/conversions.h"
#include "base/regularfile.h"

#include <cstdio>

namespace lumora {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's bytes, so it must not outlive them. Text of blanks alone
// gives an empty view.
QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Names compare without regard to case, accented Windows-1250 letters
// included (Á and á name the same key).
QByteArray folded(QByteArrayView name)
{
    const QByteArrayView bare = trimmed(name);
    bool ascii = true;
    for (const char c : bare)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // QByteArray::toLower changes ASCII letters only, so a name with a byte of 0x80 or above takes
    // the detour through Unicode.
    if (ascii)
        return bare.toByteArray().toLower();
    return toCp1250(fromCp1250(bare).toLower());
}

} // namespace

IniFile IniFile::load(const QString &path)
{
    const RegularFileRead read = readRegularFile(path);
    if (!read.content) {
        // A missing list is an empty one; anything else at the name is
        // told, not waited on.
        if (!read.missing)
            std::fprintf(stderr, "lumora: the city list \"%s\" is not read: %s\n", qPrintable(path),
                qPrintable(read.problem));
        return IniFile();
    }
    return parse(*read.content);
}

IniFile IniFile::parse(QByteArrayView text)
{
    // A UTF-8 byte order mark from an editor would otherwise hide the first
    // section header.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);

    IniFile ini;
    Section *current = nullptr;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = trimmed(text.sliced(pos, end - pos));
        // A CR LF pair ends two lines, the second of them empty and skipped below.
        pos = end + 1;

        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                continue;
            // A repeated header finds its earlier section again. The pointer holds because
            // m_sections grows only here, where current is set anew.
            current = &ini.m_sections[folded(line.sliced(1, close - 1))];
            continue;
        }
        // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        const qsizetype equals = line.indexOf('=');
        if (current == nullptr || equals < 0)
            continue;
        const QByteArrayView key = trimmed(line.first(equals));
        if (key.isEmpty())
            continue;
        const QByteArray foldedKey = folded(key);
        // Leaving here also keeps m_keyOrder free of duplicates.
        if (current->m_values.contains(foldedKey))
            continue;
        const QByteArrayView value = trimmed(line.sliced(equals + 1));
        current->m_values.insert(
            foldedKey, value.first(qMin(value.size(), kMaxValueLength)).toByteArray());
        current->m_keyOrder.append(key.toByteArray());
    }
    return ini;
}

const IniFile::Section *IniFile::findSection(QByteArrayView section) const
{
    const auto it = m_sections.constFind(folded(section));
    return it == m_sections.cend() ? nullptr : &it.value();
}

const QByteArray *IniFile::findValue(QByteArrayView section, QByteArrayView key) const
{
    const Section *s = findSection(section);
    if (s == nullptr)
        return nullptr;
    const auto it = s->m_values.constFind(folded(key));
    return it == s->m_values.cend() ? nullptr : &it.value();
}

QByteArray IniFile::readString(
    QByteArrayView section, QByteArrayView key, const QByteArray &def) const
{
    const QByteArray *value = findValue(section, key);
    // A key with nothing after its '=' counts as present and gives an empty string, not def.
    return value ? *value : def;
}

qint32 IniFile::readInteger(QByteArrayView section, QByteArrayView key, qint32 def) const
{
    const QByteArray *value = findValue(section, key);
    return value ? tryReadInteger(*value).value_or(def) : def;
}

bool IniFile::hasKey(QByteArrayView section, QByteArrayView key) const
{
    return findValue(section, key) != nullptr;
}

// With [A] x=1, [B] y=2, [A] z=3, section A lists x, z.
QList<QByteArray> IniFile::keys(QByteArrayView section) const
{
    const Section *s = findSection(section);
    return s ? s->m_keyOrder : QList<QByteArray>();
}

} // namespace lumora
