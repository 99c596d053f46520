/*
 * Keeps a registry-like tree of keys and values in memory, backed by a text file in the export
 * format. Opening a key loads the file on first use, from the user's file or else from a defaults
 * file, and makes that key current for the reads and writes that follow. Each write changes the
 * in-memory list and saves the whole of it to the user's file at once, restoring the previous list
 * when the save fails. Closing forgets the list and the current key, so the next opening reads
 * from disk again.
 */
#include "settings/registrystore.h"

#include "settings/registryfile.h"

#include "base/durablefile.h"
#include "base/failure.h"
#include "base/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The separator check keeps a mere common prefix from matching: "A\BC" is not under "A\B", while
// "A\B\C" is. A path is not under itself.
bool isUnder(const QString &path, const QString &ancestor)
{
    return path.size() > ancestor.size() && path[ancestor.size()] == u'\\'
        && sameKeyPath(path.left(ancestor.size()), ancestor);
}

} // namespace

// --- locations ----------------------------------------------------------------

QString RegistryStore::userFilePath()
{
    // An explicit store path wins over the configuration directory. A relative XDG_CONFIG_HOME is
    // ignored like an unset one, as it would make the location depend on the working directory.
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
    // The program's directory is known only once the application object exists; without it just
    // the compiled-in data directory remains. The order matters, as findDefaultsFile takes the
    // first candidate that is a file.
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

// With this constructor the defaults path is taken as given: an empty one means no defaults, and
// no search is made for another.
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
    // An existing user file is the sole source; defaults are not merged into it, so keys absent
    // there stay absent. With neither file the store starts empty.
    if (QFileInfo::exists(m_userFile))
        source = m_userFile;
    else if (!m_defaultsFile.isEmpty() && QFileInfo::exists(m_defaultsFile))
        source = m_defaultsFile;

    // Filled locally and moved in at the end: when reading or parsing throws, the store stays
    // unloaded and the next openKey tries again.
    QList<RegistryKey> keys;
    if (!source.isEmpty()) {
        // Never waited on: a named pipe at the name would hang the start.
        const RegularFileRead read = readRegularFile(source);
        if (!read.content) {
            throw Failure(
                QStringLiteral("Cannot read the settings file '%1': %2").arg(source, read.problem));
        }
        keys = readRegistryFile(*read.content, source);
    }
    m_keys = std::move(keys);
    m_loaded = true;
}

QString RegistryStore::resolve(const QString &path) const
{
    // A leading backslash means from the root, whatever key is current: "\SOFTWARE\X" becomes
    // "HKEY_LOCAL_MACHINE\SOFTWARE\X". Other paths continue from the current key, or from the root
    // when none is open.
    if (path.startsWith(u'\\'))
        return normalizedKeyPath(kRoot + path);
    const QString base = m_current.isEmpty() ? kRoot : m_current;
    return normalizedKeyPath(base + u'\\' + path);
}

// Gives -1 also for a key that exists merely as the parent of listed ones, so callers must handle
// that even after keyExists said yes.
qsizetype RegistryStore::keyIndex(const QString &fullPath) const
{
    for (qsizetype k = 0; k < m_keys.size(); ++k) {
        if (sameKeyPath(m_keys[k].path, fullPath))
            return k;
    }
    return -1;
}

bool RegistryStore::keyExists(const QString &fullPath) const
{
    // A key also exists when only keys below it are listed, as after an import.
    for (const RegistryKey &key : m_keys) {
        if (sameKeyPath(key.path, fullPath) || isUnder(key.path, fullPath))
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

// The current key moves only on success; when the key is missing or cannot be created, the
// previous one stays open. A newly created key is saved right away, even before it has values.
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
    // The list is implicitly shared, so this copy costs little until insertKey changes m_keys.
    const QList<RegistryKey> before = m_keys;
    insertKey(full);
    if (!save()) {
        m_keys = before;
        return false;
    }
    m_current = full;
    return true;
}

// Writes nothing, because every change was saved when it was made. A key must be opened again
// before values can be read or written.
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

// The pointer leads into m_keys and is valid only until the list changes or is closed, so the
// readers use it at once and do not keep it.
const RegistryValue *RegistryStore::findValue(const QString &name) const
{
    if (m_current.isEmpty())
        return nullptr;
    const qsizetype k = keyIndex(m_current);
    if (k < 0)
        return nullptr;
    for (const RegistryValue &value : m_keys[k].values) {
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
    const RegistryValue *value = findValue(name);
    if (!value || value->data.size() > 4)
        throw getDataFailure(name);
    if (value->type != RegDWord)
        throw typeFailure(name);
    // Assembles the bytes from the lowest up; missing high bytes count as zero. 34 12 gives
    // 0x1234, and empty data gives 0.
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
    const RegistryValue *value = findValue(name);
    // Too much data is reported as a data failure, whereas binary data shorter than a double's
    // eight bytes is reported as the wrong type.
    if (!value || value->data.size() > 8)
        throw getDataFailure(name);
    if (value->type != RegBinary || value->data.size() != 8)
        throw typeFailure(name);
    return qFromLittleEndian<double>(value->data.constData());
}

QByteArray RegistryStore::readString(const QString &name) const
{
    const RegistryValue *value = findValue(name);
    // A missing value and one without data both read as an empty text. This comes before the type
    // check, so an empty value of another type does not throw.
    if (!value || value->data.isEmpty())
        return {};
    if (value->type != RegString && value->type != RegExpandString)
        throw typeFailure(name);
    // The text ends at the first NUL, and data stored without one is returned whole.
    const qsizetype end = value->data.indexOf('\0');
    return end < 0 ? value->data : value->data.left(end);
}

// --- writing ------------------------------------------------------------------

void RegistryStore::setValue(const QString &name, quint32 type, QByteArray data)
{
    // Writing needs an openKey first: it loads the list and sets the key the value goes into.
    // Saving an unloaded list would replace the user's file with an almost empty one.
    if (!m_loaded || m_current.isEmpty())
        throw setDataFailure(name);
    const QList<RegistryKey> before = m_keys;
    qsizetype k = keyIndex(m_current);
    // The open key may exist just through its subkeys; it gets its own entry now, placed above
    // them.
    if (k < 0)
        k = insertKey(m_current);
    bool replaced = false;
    for (RegistryValue &value : m_keys[k].values) {
        if (value.name.compare(name, Qt::CaseInsensitive) == 0) {
            value.type = type;
            value.data = data;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_keys[k].values.append({ name, type, data });
    // A failed save puts the old list back, including a key inserted above, so later reads do not
    // show a value that was reported as not set.
    if (!save()) {
        m_keys = before;
        throw setDataFailure(name);
    }
}

void RegistryStore::writeInteger(const QString &name, qint32 value)
{
    QByteArray data(4, '\0');
    // Fixed byte order, matching readInteger on any machine: 12 is stored as 0c 00 00 00.
    qToLittleEndian(value, data.data());
    setValue(name, RegDWord, data);
}

void RegistryStore::writeBool(const QString &name, bool value)
{
    writeInteger(name, value ? 1 : 0);
}

void RegistryStore::writeFloat(const QString &name, double value)
{
    QByteArray data(8, '\0');
    // Stored as the eight raw bytes, so the exact value returns without rounding through decimal
    // text.
    qToLittleEndian(value, data.data());
    setValue(name, RegBinary, data);
}

void RegistryStore::writeString(const QString &name, QByteArrayView value)
{
    QByteArray data(value.data(), value.size());
    // The final NUL belongs to the stored data, so even an empty text holds one byte. A NUL inside
    // the value would end the text there for readString.
    data.append('\0');
    setValue(name, RegString, data);
}

bool RegistryStore::save()
{
    // The target is the user's file even when the list came from the defaults, so the first save
    // copies those settings there and later loads use that file.
    return replaceFile(m_userFile, writeRegistryFile(m_keys));
}

bool RegistryStore::replaceFile(const QString &path, const QByteArray &content)
{
    return replaceFileDurably(path, content);
}

} // namespace lumora
