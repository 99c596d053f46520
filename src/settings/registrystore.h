#pragma once

// The settings store: a typed key-value store shaped like the Windows
// registry, kept in one text file in the registry's export format
// (registryfile.h), so a person can read and edit it and Windows could
// import it.
//
// Every write rewrites the whole file at once (temporary file, fsync,
// rename), so a crash leaves either the old or the new content. While the
// user's file does not exist, the store reads the defaults shipped with the
// program; the first write creates the user's file from them.

#include "settings/registryfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumora {

class RegistryStore
{
public:
    // The user's file: $LUMORA_STORE, else
    // $XDG_CONFIG_HOME/Kovrin Software/Lumora.reg (~/.config by default).
    static QString userFilePath();
    // Where the shipped defaults are looked for, in order: beside the
    // executable, then the installation's data folder.
    static QStringList defaultsFileCandidates();
    // The first candidate that exists; empty when none does.
    static QString findDefaultsFile();

    // The user's file (userFilePath() when empty) and the defaults found at
    // the usual places.
    explicit RegistryStore(const QString &userFile = QString());
    // Explicit files; defaultsFile may be empty (no defaults).
    RegistryStore(QString userFile, QString defaultsFile);
    virtual ~RegistryStore();
    RegistryStore(const RegistryStore &) = delete;
    RegistryStore &operator=(const RegistryStore &) = delete;

    const QString &userFile() const { return m_userFile; }
    const QString &defaultsFile() const { return m_defaultsFile; }

    // Opens a key under HKEY_LOCAL_MACHINE: an absolute path ("\SOFTWARE\...")
    // or one relative to the current key. A missing key is created only when
    // canCreate is set. On failure the key open before stays current and the
    // result is false. The file is read at the first open after construction
    // or close(); a file that cannot be parsed throws a Failure naming the
    // file and the line, and nothing is ever saved over it.
    bool openKey(const QString &path, bool canCreate);
    // Ends the session: no key is current and the next openKey reads the file
    // again. Nothing is pending: every write is already on disk.
    void close();
    // The full path of the current key ("HKEY_LOCAL_MACHINE\..."), or empty.
    QString currentKey() const;
    bool valueExists(const QString &name) const;

    // Reads fail with "Failed to get data for '<name>'" for a missing value or
    // one too large for the type, and "Invalid data type for '<name>'" for any
    // other type. A flag is true for any non-zero integer.
    qint32 readInteger(const QString &name) const;
    bool readBool(const QString &name) const;
    // An 8-byte binary value: an IEEE 754 double, least significant byte first.
    double readFloat(const QString &name) const;
    // A missing value reads as empty text; the text ends at its first NUL.
    QByteArray readString(const QString &name) const;

    // Each write saves the whole file; a failure throws
    // "Failed to set data for '<name>'" and leaves the file as it was.
    void writeInteger(const QString &name, qint32 value);
    void writeBool(const QString &name, bool value);
    void writeFloat(const QString &name, double value);
    void writeString(const QString &name, QByteArrayView value);

protected:
    // Replaces the file at path by content in one step; false on any failure.
    // Virtual so tests can make a save fail at a chosen write.
    virtual bool replaceFile(const QString &path, const QByteArray &content);

private:
    void ensureLoaded();
    QString resolve(const QString &path) const;
    bool keyExists(const QString &fullPath) const;
    qsizetype keyIndex(const QString &fullPath) const;
    const RegistryValue *findValue(const QString &name) const;
    qsizetype insertKey(const QString &fullPath);
    void setValue(const QString &name, quint32 type, QByteArray data);
    bool save();

    QString m_userFile;
    QString m_defaultsFile;
    bool m_explicitDefaults = false;
    bool m_loaded = false;
    QList<RegistryKey> m_keys;
    QString m_current;
};

} // namespace lumora
