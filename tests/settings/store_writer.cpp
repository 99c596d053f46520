// Saves the thirteen settings over and over, in the apply button's order,
// until it is killed. Round n writes n (or n's parity for flags) into every
// value, so a reader can tell which round each value comes from.
//
//   settings_store_writer <file>

#include "base/failure.h"
#include "settings/registrystore.h"
#include "settings/settingskeys.h"

#include <QCoreApplication>

#include <cstdio>

using namespace lumora;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    RegistryStore store(QString::fromLocal8Bit(argv[1]), QString());
    try {
        store.openKey(settingskeys::Main, true);
        qint32 round = store.valueExists(QStringLiteral("LocationIndex"))
            ? store.readInteger(QStringLiteral("LocationIndex"))
            : 0;
        store.close();
        // A long text makes each save take long enough to be cut in the middle.
        const QByteArray padding(2000, 'x');
        for (;;) {
            ++round;
            const bool odd = round % 2 != 0;
            store.openKey(settingskeys::Main, true);
            store.writeInteger(QStringLiteral("LocationIndex"), round);
            store.writeInteger(QStringLiteral("AutoUpdateInterval"), round);
            store.writeInteger(QStringLiteral("Wallpaper"), round);
            store.writeFloat(QStringLiteral("Szel"), round + 0.5);
            store.writeFloat(QStringLiteral("Hossz"), round + 0.25);
            store.writeBool(QStringLiteral("FirstRun"), odd);
            store.openKey(settingskeys::Proxy, true);
            store.writeBool(QStringLiteral("Use"), odd);
            store.writeString(QStringLiteral("Server"), QByteArray::number(round) + padding);
            store.writeString(QStringLiteral("Port"), QByteArray::number(round));
            store.openKey(settingskeys::Refresh, true);
            store.writeBool(QStringLiteral("Hoterkep"), odd);
            store.writeBool(QStringLiteral("Lumora"), odd);
            store.writeBool(QStringLiteral("Szelterkep"), odd);
            store.writeBool(QStringLiteral("Var"), odd);
            store.close();
            std::printf("%d\n", round);
            std::fflush(stdout);
        }
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
