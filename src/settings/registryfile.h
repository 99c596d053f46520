#pragma once

// The registry's export format ("REGEDIT4"), the text form of the settings
// store: key lines in brackets, then "Name"=dword:0000000c,
// "Name"=hex:00,00,00,00,00,00,f0,3f (a line ending in a backslash goes on in
// the next), "Name"=hex(n):... for other types, "Name"="text" with \\ and \"
// as the only escapes, @ for a key's unnamed value. Texts are Windows-1250
// bytes; lines end with CR LF.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace lumora {

// Registry value types, with the registry's own numbers.
enum RegistryValueType : quint32 {
    RegString = 1,
    RegExpandString = 2,
    RegBinary = 3,
    RegDWord = 4
};

struct RegistryValue
{
    QString name;
    quint32 type = RegString;
    QByteArray data; // as the registry holds it: a text with its final NUL
};

struct RegistryKey
{
    QString path; // "HKEY_LOCAL_MACHINE\SOFTWARE\..."
    QList<RegistryValue> values;
};

// Throws Failure("Invalid settings file '<fileName>', line <n>: <why>"). A key
// or value listed twice is merged, the later value winning; comments (lines
// starting with ';') are skipped.
QList<RegistryKey> readRegistryFile(QByteArrayView content, const QString &fileName);
QByteArray writeRegistryFile(const QList<RegistryKey> &keys);

// Key paths compare without regard to letter case; backslashes are collapsed,
// none leading or trailing.
bool sameKeyPath(const QString &a, const QString &b);
QString normalizedKeyPath(const QString &path);

} // namespace lumora
