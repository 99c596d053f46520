#include "settings/registrystore.h"

#include "shell/conversions.h"
#include "shell/failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#ifndef LUMORA_SETTINGS_DATADIR
#define LUMORA_SETTINGS_DATADIR "/usr/local/share/lumora"
#endif

namespace lumora {

namespace {

const QString kRoot = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kFileName = QStringLiteral("Lumora.reg");

Failure getDataFailure(const QString &name)
{
    return Failure(QStringLiteral("Failed to get data for '%1'").arg(name));
}

Failure typeFailure(const QString &name)
{
    return Failure(QStringLiteral("Invalid data type for '%1'").arg(name));
}

Failure setDataFailure(const QString &name)
{
    return Failure(QStringLiteral("Failed to set data for '%1'").arg(name));
}

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isUnder(const QString &path, const QString &ancestor)
{
    return path.size() > ancestor.size() && path[ancestor.size()] == u'\\'
        && samePath(path.left(ancestor.size()), ancestor);
}

// Backslashes collapsed, none leading or trailing.
QString normalizedPath(const QString &path)
{
    return path.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

// One to maxDigits hexadecimal digits and nothing else.
std::optional<quint32> hexNumber(const QByteArray &digits, int maxDigits)
{
    if (digits.isEmpty() || digits.size() > maxDigits
        || !std::all_of(
            digits.begin(), digits.end(), [](char c) { return std::isxdigit(uchar(c)); }))
        return std::nullopt;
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

    QList<RegistryStore::Key> run()
    {
        if (m_lines.isEmpty() || line(0).trimmed() != "REGEDIT4")
            fail(QStringLiteral("the first line must be REGEDIT4"));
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
        const QString path = normalizedPath(fromCp1250(inner));
        if (path.isEmpty())
            fail(QStringLiteral("the key has no name"));
        // A key listed twice is one key, as when the file is imported.
        for (qsizetype k = 0; k < m_keys.size(); ++k) {
            if (samePath(m_keys[k].path, path)) {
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

        RegistryStore::Value value { name, RegistryStore::String, {} };
        if (rest.startsWith('"')) {
            qsizetype p = 0;
            value.data = quoted(rest, p);
            value.data.append('\0');
            if (!rest.mid(p).trimmed().isEmpty())
                fail(QStringLiteral("unexpected text after the quoted value"));
        } else if (rest.startsWith("dword:")) {
            value.type = RegistryStore::DWord;
            value.data = dword(rest.mid(6).trimmed());
        } else if (rest.startsWith("hex")) {
            hexValue(rest, value);
        } else if (rest == "-") {
            fail(QStringLiteral("deleting values is not supported"));
        } else {
            fail(QStringLiteral("unknown kind of value"));
        }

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
        QByteArray data(4, '\0');
        qToLittleEndian(*number, data.data());
        return data;
    }

    // hex:aa,bb or hex(n):aa,bb, where a line ending in a backslash goes on
    // in the next line.
    void hexValue(const QByteArray &rest, RegistryStore::Value &value)
    {
        const qsizetype colon = rest.indexOf(':');
        if (colon < 0)
            fail(QStringLiteral("unknown kind of value"));
        const QByteArray kind = rest.left(colon);
        if (kind == "hex") {
            value.type = RegistryStore::Binary;
        } else if (kind.startsWith("hex(") && kind.endsWith(')') && kind.size() > 5) {
            bool ok = false;
            value.type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
            if (!ok)
                fail(QStringLiteral("the type number of hex(...) must be hexadecimal"));
        } else {
            fail(QStringLiteral("unknown kind of value"));
        }
        QByteArray list = rest.mid(colon + 1).trimmed();
        while (list.endsWith('\\')) {
            list.chop(1);
            if (m_index + 1 >= m_lines.size())
                fail(QStringLiteral("the value goes on past the end of the file"));
            ++m_index;
            list += line(m_index).trimmed();
        }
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
    QList<RegistryStore::Key> m_keys;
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
    for (qsizetype i = 0; i + 1 < data.size(); ++i) {
        if (uchar(data[i]) < 0x20)
            return false;
    }
    return true;
}

void appendHexList(QByteArray &line, QByteArray &out, const QByteArray &data)
{
    constexpr qsizetype width = 77; // wrapped as the registry editor does
    for (qsizetype i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", uchar(data[i]));
        line.append(byte);
        if (i + 1 < data.size()) {
            line.append(',');
            if (line.size() + 3 > width) {
                out.append(line).append("\\\r\n");
                line = "  ";
            }
        }
    }
}

QByteArray valueLine(const RegistryStore::Value &value)
{
    QByteArray line = value.name.isEmpty() ? QByteArray("@") : quotedText(toCp1250(value.name));
    line.append('=');
    QByteArray out;
    if (value.type == RegistryStore::DWord && value.data.size() == 4) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x",
            qFromLittleEndian<quint32>(value.data.constData()));
        line.append(digits);
    } else if (value.type == RegistryStore::String && isPlainText(value.data)) {
        line.append(quotedText(QByteArrayView(value.data).chopped(1)));
    } else {
        if (value.type == RegistryStore::Binary) {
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

QByteArray RegistryStore::serialize(const QList<Key> &keys)
{
    QByteArray out("REGEDIT4\r\n\r\n");
    for (const Key &key : keys) {
        out.append('[').append(toCp1250(key.path)).append("]\r\n");
        for (const Value &value : key.values)
            out.append(valueLine(value));
        out.append("\r\n");
    }
    return out;
}

QList<RegistryStore::Key> RegistryStore::parse(QByteArrayView content, const QString &fileName)
{
    return Parser(content, fileName).run();
}

// --- locations ----------------------------------------------------------------

QString RegistryStore::userFilePath()
{
    const QByteArray store = qgetenv("LUMORA_STORE");
    if (!store.isEmpty())
        return QFile::decodeName(store);
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Kovrin Software/") + kFileName;
}

QStringList RegistryStore::defaultsFileCandidates()
{
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        candidates << appDir + u'/' + kFileName;
        // An installation moved as a whole (a package unpacked elsewhere).
        candidates << QDir::cleanPath(appDir + QStringLiteral("/../share/lumora/") + kFileName);
    }
    candidates << QStringLiteral(LUMORA_SETTINGS_DATADIR "/") + kFileName;
    candidates.removeDuplicates();
    return candidates;
}

QString RegistryStore::findDefaultsFile()
{
    for (const QString &candidate : defaultsFileCandidates()) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

RegistryStore::RegistryStore(const QString &userFile)
    : m_userFile(userFile.isEmpty() ? userFilePath() : userFile)
{
}

RegistryStore::RegistryStore(QString userFile, QString defaultsFile)
    : m_userFile(std::move(userFile))
    , m_defaultsFile(std::move(defaultsFile))
    , m_explicitDefaults(true)
{
}

RegistryStore::~RegistryStore() = default;

// --- keys ---------------------------------------------------------------------

void RegistryStore::ensureLoaded()
{
    if (m_loaded)
        return;
    if (!m_explicitDefaults)
        m_defaultsFile = findDefaultsFile();
    QString source;
    if (QFileInfo::exists(m_userFile))
        source = m_userFile;
    else if (!m_defaultsFile.isEmpty() && QFileInfo::exists(m_defaultsFile))
        source = m_defaultsFile;

    QList<Key> keys;
    if (!source.isEmpty()) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            throw Failure(QStringLiteral("Cannot read the settings file '%1': %2")
                              .arg(source, file.errorString()));
        }
        keys = parse(file.readAll(), source);
    }
    m_keys = std::move(keys);
    m_loaded = true;
}

QString RegistryStore::resolve(const QString &path) const
{
    if (path.startsWith(u'\\'))
        return normalizedPath(kRoot + path);
    const QString base = m_current.isEmpty() ? kRoot : m_current;
    return normalizedPath(base + u'\\' + path);
}

qsizetype RegistryStore::keyIndex(const QString &fullPath) const
{
    for (qsizetype k = 0; k < m_keys.size(); ++k) {
        if (samePath(m_keys[k].path, fullPath))
            return k;
    }
    return -1;
}

bool RegistryStore::keyExists(const QString &fullPath) const
{
    // A key also exists when only keys below it are listed, as after an import.
    for (const Key &key : m_keys) {
        if (samePath(key.path, fullPath) || isUnder(key.path, fullPath))
            return true;
    }
    return false;
}

qsizetype RegistryStore::insertKey(const QString &fullPath)
{
    // Before its first subkey, so a parent stays above its children in the file.
    qsizetype at = m_keys.size();
    for (qsizetype k = 0; k < m_keys.size(); ++k) {
        if (isUnder(m_keys[k].path, fullPath)) {
            at = k;
            break;
        }
    }
    m_keys.insert(at, { fullPath, {} });
    return at;
}

bool RegistryStore::openKey(const QString &path, bool canCreate)
{
    ensureLoaded();
    const QString full = resolve(path);
    if (keyExists(full)) {
        m_current = full;
        return true;
    }
    if (!canCreate)
        return false;
    const QList<Key> before = m_keys;
    insertKey(full);
    if (!save()) {
        m_keys = before;
        return false;
    }
    m_current = full;
    return true;
}

void RegistryStore::close()
{
    m_current.clear();
    m_loaded = false;
    m_keys.clear();
}

QString RegistryStore::currentKey() const
{
    return m_current;
}

const RegistryStore::Value *RegistryStore::findValue(const QString &name) const
{
    if (m_current.isEmpty())
        return nullptr;
    const qsizetype k = keyIndex(m_current);
    if (k < 0)
        return nullptr;
    for (const Value &value : m_keys[k].values) {
        if (value.name.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    }
    return nullptr;
}

bool RegistryStore::valueExists(const QString &name) const
{
    return findValue(name) != nullptr;
}

// --- reading ------------------------------------------------------------------

qint32 RegistryStore::readInteger(const QString &name) const
{
    // The registry hands out at most 4 bytes here; a larger value does not fit.
    const Value *value = findValue(name);
    if (!value || value->data.size() > 4)
        throw getDataFailure(name);
    if (value->type != DWord)
        throw typeFailure(name);
    quint32 number = 0;
    for (qsizetype i = 0; i < value->data.size(); ++i)
        number |= quint32(uchar(value->data[i])) << (8 * i);
    return qint32(number);
}

bool RegistryStore::readBool(const QString &name) const
{
    return readInteger(name) != 0;
}

double RegistryStore::readFloat(const QString &name) const
{
    const Value *value = findValue(name);
    if (!value || value->data.size() > 8)
        throw getDataFailure(name);
    if (value->type != Binary || value->data.size() != 8)
        throw typeFailure(name);
    return qFromLittleEndian<double>(value->data.constData());
}

QByteArray RegistryStore::readString(const QString &name) const
{
    const Value *value = findValue(name);
    if (!value || value->data.isEmpty())
        return {};
    if (value->type != String && value->type != ExpandString)
        throw typeFailure(name);
    const qsizetype end = value->data.indexOf('\0');
    return end < 0 ? value->data : value->data.left(end);
}

// --- writing ------------------------------------------------------------------

void RegistryStore::setValue(const QString &name, quint32 type, QByteArray data)
{
    if (!m_loaded || m_current.isEmpty())
        throw setDataFailure(name);
    const QList<Key> before = m_keys;
    qsizetype k = keyIndex(m_current);
    if (k < 0)
        k = insertKey(m_current);
    bool replaced = false;
    for (Value &value : m_keys[k].values) {
        if (value.name.compare(name, Qt::CaseInsensitive) == 0) {
            value.type = type;
            value.data = data;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_keys[k].values.append({ name, type, data });
    if (!save()) {
        m_keys = before;
        throw setDataFailure(name);
    }
}

void RegistryStore::writeInteger(const QString &name, qint32 value)
{
    QByteArray data(4, '\0');
    qToLittleEndian(value, data.data());
    setValue(name, DWord, data);
}

void RegistryStore::writeBool(const QString &name, bool value)
{
    writeInteger(name, value ? 1 : 0);
}

void RegistryStore::writeFloat(const QString &name, double value)
{
    QByteArray data(8, '\0');
    qToLittleEndian(value, data.data());
    setValue(name, Binary, data);
}

void RegistryStore::writeString(const QString &name, QByteArrayView value)
{
    QByteArray data(value.data(), value.size());
    data.append('\0');
    setValue(name, String, data);
}

bool RegistryStore::save()
{
    return replaceFile(m_userFile, serialize(m_keys));
}

bool RegistryStore::replaceFile(const QString &path, const QByteArray &content)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray temporary = target + ".tmp";

    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The new file keeps the permissions the user gave the old one.
    struct stat old;
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    bool ok = true;
    for (qsizetype done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    // The data must be on disk before the rename makes it the file.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

} // namespace lumora
