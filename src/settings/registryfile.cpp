/*
 * Turns the text of a settings export into a list of keys with typed raw values, and such a list
 * back into text. Reading is one pass over the lines: a key line selects the key that receives the
 * following value lines, and a value line is decoded by the prefix after its '='. An error ends
 * the pass with a Failure naming the file and line, so a caller gets the full list or none.
 * Writing picks for each value the readable form when the bytes fit it and otherwise a hex list
 * with the type number, so type and data survive the next read.
 */
#include "settings/registryfile.h"

#include "base/conversions.h"
#include "base/failure.h"

#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace lumora {

bool sameKeyPath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString normalizedKeyPath(const QString &path)
{
    // Skipping empty parts is what collapses backslashes: "\A\\B\" becomes "A\B", and a path of
    // backslashes alone becomes empty.
    return path.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

namespace {

// One to maxDigits hexadecimal digits and nothing else.
std::optional<quint32> hexNumber(const QByteArray &digits, int maxDigits)
{
    // The cast matters because isxdigit is undefined for negative values, which bytes above 0x7f
    // are where char is signed.
    const auto isHex = [](char c) { return std::isxdigit(uchar(c)) != 0; };
    if (digits.isEmpty() || digits.size() > maxDigits
        || !std::all_of(digits.begin(), digits.end(), isHex))
        return std::nullopt;
    // No conversion check is needed: the digits are verified above, and the callers allow at most
    // eight, which fit 32 bits.
    return digits.toUInt(nullptr, 16);
}

// --- reading the export format ----------------------------------------------

class Parser
{
public:
    Parser(QByteArrayView content, const QString &fileName)
        : m_lines(QByteArray(content.data(), content.size()).split('\n'))
        , m_fileName(fileName)
    {
    }

    QList<RegistryKey> run()
    {
        // Empty content is refused here too, since it has no first line reading REGEDIT4.
        if (m_lines.isEmpty() || line(0).trimmed() != "REGEDIT4")
            fail(QStringLiteral("the first line must be REGEDIT4"));
        // The position is a member because hexValue moves it past continuation lines and fail
        // reports it.
        for (m_index = 1; m_index < m_lines.size(); ++m_index) {
            const QByteArray text = line(m_index).trimmed();
            if (text.isEmpty() || text.startsWith(';'))
                continue;
            if (text.startsWith('['))
                keyLine(text);
            else
                valueLine(text);
        }
        return m_keys;
    }

private:
    QByteArray line(qsizetype i) const
    {
        QByteArray text = m_lines[i];
        if (text.endsWith('\r'))
            text.chop(1);
        return text;
    }

    // Must not return: quoted ends in this call without a return value. The index counts from
    // zero, hence the 1 added for the message; inside a wrapped hex list it names the last line
    // taken.
    [[noreturn]] void fail(const QString &why) const
    {
        throw Failure(QStringLiteral("Invalid settings file '%1', line %2: %3")
                          .arg(m_fileName)
                          .arg(m_index + 1)
                          .arg(why));
    }

    void keyLine(const QByteArray &text)
    {
        if (!text.endsWith(']'))
            fail(QStringLiteral("a key line must end with ']'"));
        const QByteArray inner = text.mid(1, text.size() - 2).trimmed();
        if (inner.startsWith('-'))
            fail(QStringLiteral("deleting keys is not supported"));
        const QString path = normalizedKeyPath(fromCp1250(inner));
        if (path.isEmpty())
            fail(QStringLiteral("the key has no name"));
        // A save writes the path between brackets again, where a leading '-'
        // would delete the key and blanks at the ends would be dropped
        // ("[\-x]" and "[x\ ]" read as "-x" and "x\ "): refused here, so
        // the store never saves a file it cannot read back.
        const QByteArray saved = toCp1250(path);
        if (saved.startsWith('-') || saved.trimmed() != saved)
            fail(QStringLiteral("a key name must not start with '-' or start or end with a blank"));
        // A key listed twice is one key, as when the file is imported.
        for (qsizetype k = 0; k < m_keys.size(); ++k) {
            if (sameKeyPath(m_keys[k].path, path)) {
                // Selecting the earlier entry sends the values that follow into it, so both
                // listings end up merged under the first one's spelling and position.
                m_current = k;
                return;
            }
        }
        m_keys.append({ path, {} });
        m_current = m_keys.size() - 1;
    }

    // Reads a quoted text from pos (at the opening quote); pos ends after the
    // closing quote. Only \\ and \" are escapes, as in REGEDIT4 files.
    QByteArray quoted(const QByteArray &text, qsizetype &pos) const
    {
        QByteArray result;
        for (++pos; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (c == '"') {
                ++pos;
                return result;
            }
            if (c == '\\') {
                if (pos + 1 >= text.size() || (text[pos + 1] != '\\' && text[pos + 1] != '"'))
                    fail(QStringLiteral("a backslash in quotes must be doubled"));
                ++pos;
            }
            result.append(text[pos]);
        }
        fail(QStringLiteral("the quoted text is not closed"));
    }

    void valueLine(const QByteArray &text)
    {
        // Holds until the first key line has been read, and guards the index into m_keys below.
        if (m_current < 0)
            fail(QStringLiteral("a value before the first key"));
        qsizetype pos = 0;
        QString name;
        if (text.startsWith('@')) {
            pos = 1;
        } else if (text.startsWith('"')) {
            name = fromCp1250(quoted(text, pos));
        } else {
            fail(QStringLiteral("a value name must stand in double quotes"));
        }
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos >= text.size() || text[pos] != '=')
            fail(QStringLiteral("'=' expected after the value name"));
        const QByteArray rest = text.mid(pos + 1).trimmed();

        RegistryValue value { name, RegString, {} };
        if (rest.startsWith('"')) {
            qsizetype p = 0;
            value.data = quoted(rest, p);
            // The quotes leave out the final NUL that stored texts carry; isPlainText looks for it
            // when the value is written again.
            value.data.append('\0');
            if (!rest.mid(p).trimmed().isEmpty())
                fail(QStringLiteral("unexpected text after the quoted value"));
        } else if (rest.startsWith("dword:")) {
            value.type = RegDWord;
            value.data = dword(rest.mid(6).trimmed());
        } else if (rest.startsWith("hex")) {
            hexValue(rest, value);
        } else if (rest == "-") {
            fail(QStringLiteral("deleting values is not supported"));
        } else {
            fail(QStringLiteral("unknown kind of value"));
        }

        // A repeated name replaces type and data in place, so the value keeps its first position
        // and spelling while the later content wins.
        auto &values = m_keys[m_current].values;
        for (auto &existing : values) {
            if (existing.name.compare(name, Qt::CaseInsensitive) == 0) {
                existing.type = value.type;
                existing.data = value.data;
                return;
            }
        }
        values.append(value);
    }

    QByteArray dword(const QByteArray &digits) const
    {
        const auto number = hexNumber(digits, 8);
        if (!number)
            fail(QStringLiteral("a dword takes one to eight hexadecimal digits"));
        // The digits are a number, the stored bytes its little-endian form: "0000000c" becomes 0c
        // 00 00 00.
        QByteArray data(4, '\0');
        qToLittleEndian(*number, data.data());
        return data;
    }

    // hex:aa,bb or hex(n):aa,bb, where a line ending in a backslash goes on
    // in the next line.
    void hexValue(const QByteArray &rest, RegistryValue &value)
    {
        const qsizetype colon = rest.indexOf(':');
        if (colon < 0)
            fail(QStringLiteral("unknown kind of value"));
        const QByteArray kind = rest.left(colon);
        // Plain "hex" is binary data; any other type carries its number in brackets. For "hex(2)"
        // the size is 6, so one digit is cut out from position 4; the size check refuses "hex()".
        if (kind == "hex") {
            value.type = RegBinary;
        } else if (kind.startsWith("hex(") && kind.endsWith(')') && kind.size() > 5) {
            bool ok = false;
            value.type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
            if (!ok)
                fail(QStringLiteral("the type number of hex(...) must be hexadecimal"));
        } else {
            fail(QStringLiteral("unknown kind of value"));
        }
        QByteArray list = rest.mid(colon + 1).trimmed();
        // Joins the wrapped lines into one list before splitting it. Advancing m_index marks each
        // one as consumed, otherwise run would take it for a value line of its own and refuse it.
        while (list.endsWith('\\')) {
            list.chop(1);
            if (m_index + 1 >= m_lines.size())
                fail(QStringLiteral("the value goes on past the end of the file"));
            ++m_index;
            list += line(m_index).trimmed();
        }
        // No bytes at all is a valid empty value. Splitting an empty list would give one empty
        // item, which the loop below refuses; a trailing comma is refused for that reason.
        if (list.trimmed().isEmpty())
            return;
        for (const QByteArray &item : list.split(',')) {
            const auto byte = hexNumber(item.trimmed(), 2);
            if (!byte)
                fail(QStringLiteral("a byte takes one or two hexadecimal digits"));
            value.data.append(char(*byte));
        }
    }

    QList<QByteArray> m_lines;
    QString m_fileName;
    qsizetype m_index = 0;
    QList<RegistryKey> m_keys;
    qsizetype m_current = -1;
};

// --- writing the export format ----------------------------------------------

QByteArray quotedText(QByteArrayView bytes)
{
    QByteArray out("\"");
    for (const char c : bytes) {
        if (c == '\\' || c == '"')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    return out;
}

// A text goes between quotes when it reads back the same: one NUL at the end
// and no line breaks or other control bytes inside.
bool isPlainText(const QByteArray &data)
{
    if (data.isEmpty() || data.back() != '\0')
        return false;
    // Stops before the final NUL. An earlier NUL counts as a control byte, so such data goes out
    // as hex instead of being cut short by a reader of texts.
    for (qsizetype i = 0; i + 1 < data.size(); ++i) {
        // Without the cast, accented Windows-1250 letters could be negative and pass for control
        // bytes.
        if (uchar(data[i]) < 0x20)
            return false;
    }
    return true;
}

// Completed lines move to out, while line keeps the unfinished last one for the caller to append.
// The prefix already in line counts towards the width, so a long value name leaves room for fewer
// bytes on the first line.
void appendHexList(QByteArray &line, QByteArray &out, const QByteArray &data)
{
    constexpr qsizetype width = 77; // wrapped as the registry editor does
    for (qsizetype i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", uchar(data[i]));
        line.append(byte);
        // The last byte gets neither comma nor wrap, so the list cannot end in a backslash that
        // would pull in the next line.
        if (i + 1 < data.size()) {
            line.append(',');
            // Three characters are the next byte's two digits and its comma. A continuation line
            // starts with 2 blanks, so 24 bytes make 74 and one more still fits; at 77 it breaks,
            // giving 25 bytes a line before the backslash.
            if (line.size() + 3 > width) {
                out.append(line).append("\\\r\n");
                line = "  ";
            }
        }
    }
}

QByteArray valueLine(const RegistryValue &value)
{
    QByteArray line = value.name.isEmpty() ? QByteArray("@") : quotedText(toCp1250(value.name));
    line.append('=');
    QByteArray out;
    // A dword whose data is not four bytes long falls through to "hex(4):", which keeps its exact
    // bytes instead of forcing them into a number.
    if (value.type == RegDWord && value.data.size() == 4) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x",
            qFromLittleEndian<quint32>(value.data.constData()));
        line.append(digits);
    } else if (value.type == RegString && isPlainText(value.data)) {
        // Drops the final NUL, which the parser adds again when it reads the quoted text.
        line.append(quotedText(QByteArrayView(value.data).chopped(1)));
    } else {
        if (value.type == RegBinary) {
            line.append("hex:");
        } else {
            char kind[24];
            std::snprintf(kind, sizeof kind, "hex(%x):", unsigned(value.type));
            line.append(kind);
        }
        appendHexList(line, out, value.data);
    }
    return out.append(line).append("\r\n");
}

} // namespace

// Keys and values are written in list order, each key followed by a blank line, so the order in
// the store is the order in the file.
QByteArray writeRegistryFile(const QList<RegistryKey> &keys)
{
    QByteArray out("REGEDIT4\r\n\r\n");
    for (const RegistryKey &key : keys) {
        out.append('[').append(toCp1250(key.path)).append("]\r\n");
        for (const RegistryValue &value : key.values)
            out.append(valueLine(value));
        out.append("\r\n");
    }
    return out;
}

QList<RegistryKey> readRegistryFile(QByteArrayView content, const QString &fileName)
{
    return Parser(content, fileName).run();
}

} // namespace lumora
