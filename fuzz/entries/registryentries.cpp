// The settings store file, in the registry's export format.

#include "entries/fuzzentries.h"

#include "base/failure.h"
#include "settings/registryfile.h"
#include "settings/registrystore.h"

#include <QFile>

#include <algorithm>

namespace lumora::fuzz {

namespace {

// The store's values read through its typed readers; a Failure is a fine
// answer for a value of another type.
void readEveryValue(RegistryStore &store, const RegistryKey &key)
{
    for (const RegistryValue &value : key.values) {
        fuzzCheck(store.valueExists(value.name), "a value of the file is missing in the store");
        try {
            const qint32 number = store.readInteger(value.name);
            fuzzCheck(store.readBool(value.name) == (number != 0), "a flag reads wrongly");
        } catch (const Failure &) {
        }
        try {
            store.readFloat(value.name);
        } catch (const Failure &) {
        }
        try {
            const QByteArray text = store.readString(value.name);
            fuzzCheck(!text.contains('\0'), "a text reads with its NUL");
        } catch (const Failure &) {
        }
    }
}

bool sameKeys(const QList<RegistryKey> &a, const QList<RegistryKey> &b)
{
    const auto sameValue = [](const RegistryValue &x, const RegistryValue &y) {
        return x.name == y.name && x.type == y.type && x.data == y.data;
    };
    const auto sameKey = [&](const RegistryKey &x, const RegistryKey &y) {
        return x.path == y.path
            && std::equal(
                x.values.begin(), x.values.end(), y.values.begin(), y.values.end(), sameValue);
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameKey);
}

const QString kRoot = QStringLiteral("HKEY_LOCAL_MACHINE\\");

} // namespace

void fuzzRegistryFile(QByteArrayView data)
{
    QList<RegistryKey> keys;
    try {
        keys = readRegistryFile(data, QStringLiteral("fuzz.reg"));
    } catch (const Failure &) {
        return;
    }

    // Whatever the store read, it writes a file that reads back as the same
    // keys and values, and writing that again changes no byte.
    const QByteArray written = writeRegistryFile(keys);
    QList<RegistryKey> reread;
    try {
        reread = readRegistryFile(written, QStringLiteral("written.reg"));
    } catch (const Failure &failure) {
        fuzzViolation(QStringLiteral("the store cannot read what it wrote: ") + failure.message());
    }
    fuzzCheck(sameKeys(keys, reread), "the file the store wrote reads back otherwise");
    fuzzCheck(
        writeRegistryFile(reread) == written, "a file the store wrote changes when saved again");

    // The same through the store itself: every key opens, every value reads,
    // and a write leaves a file that loads again.
    const QString path = fuzzTempDir(QStringLiteral("store")) + QStringLiteral("/store.reg");
    {
        QFile file(path);
        fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && file.write(data.data(), data.size()) == data.size(),
            "cannot write the store file");
    }
    RegistryStore store(path, QString());
    for (const RegistryKey &key : keys) {
        if (!key.path.startsWith(kRoot, Qt::CaseInsensitive))
            continue;
        fuzzCheck(store.openKey(u'\\' + key.path.mid(kRoot.size()), false),
            "a key of the file does not open");
        readEveryValue(store, key);
    }
    try {
        fuzzCheck(store.openKey(QStringLiteral("\\SOFTWARE\\Fuzz"), true), "a new key fails");
        store.writeString(QStringLiteral("Text"), "a\\\"b");
        store.close();
        fuzzCheck(store.openKey(QStringLiteral("\\SOFTWARE\\Fuzz"), false)
                && store.readString(QStringLiteral("Text")) == "a\\\"b",
            "a written text does not read back");
    } catch (const Failure &failure) {
        fuzzViolation(QStringLiteral("the store fails after a write: ") + failure.message());
    }
}

} // namespace lumora::fuzz
