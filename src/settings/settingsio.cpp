#include "settings/settingsio.h"

#include "base/conversions.h"
#include "base/messageboxes.h"
#include "settings/registrystore.h"
#include "settings/settingsform.h"
#include "settings/settingskeys.h"

#include <algorithm>
#include <cstdio>

namespace lumora {

namespace {

constexpr qint32 kLowestPort = 1;
constexpr qint32 kHighestPort = 65535;

// Closes the store however the load or save ends.
class StoreSession
{
public:
    explicit StoreSession(RegistryStore &store)
        : m_store(store)
    {
    }
    ~StoreSession() { m_store.close(); }
    StoreSession(const StoreSession &) = delete;
    StoreSession &operator=(const StoreSession &) = delete;

private:
    RegistryStore &m_store;
};

} // namespace

using Flag = SettingsForm::Flag;
using Text = SettingsForm::Text;
using List = SettingsForm::List;

void LoadSettings(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    StoreSession session(store);
    store.openKey(settingskeys::Main, false);

    form.select(List::Location, store.readInteger(settingsvalues::LocationIndex));
    if (form.index(List::Location) == form.count(List::Location) - 1) {
        form.setText(Text::Latitude, realToText(store.readFloat(settingsvalues::Latitude)));
        form.setText(Text::Longitude, realToText(store.readFloat(settingsvalues::Longitude)));
    }

    autoUpdateInterval = store.readInteger(settingsvalues::AutoUpdateInterval);
    // Minutes; the spin edit limits what it shows, the field keeps the stored value.
    form.setInterval(int(std::clamp<qint64>(qint64(autoUpdateInterval) * 5, 0, 65535)));

    form.select(List::Wallpaper, store.readInteger(settingsvalues::Wallpaper));

    if (store.readBool(settingsvalues::FirstRun)) {
        boxes.information(QStringLiteral(
            "Most használod először a programot, kérlek a beállítások fülön \n állítsd be!"));
    }
    store.writeBool(settingsvalues::FirstRun, false);

    store.openKey(settingskeys::Proxy, true);
    form.setFlag(Flag::UseProxy, store.readBool(settingsvalues::UseProxy));
    form.setText(Text::ProxyServer, fromCp1250(store.readString(settingsvalues::ProxyServer)));
    form.setText(Text::ProxyPort, fromCp1250(store.readString(settingsvalues::ProxyPort)));

    store.openKey(settingskeys::Refresh, true);
    for (const MapRow &map : kMapRows)
        form.setFlag(SettingsForm::mapFlag(map.kind), store.readBool(mapText(map.settingsKey)));
    form.setFlag(Flag::Var, store.readBool(settingsvalues::Rotating));

    store.close();

    if (form.flag(Flag::UseProxy)) {
        // A user who asked for a proxy is never connected around it: with a
        // port that is no number from 1 to 65535 the host is set all the
        // same and the port stays as it was (none at start-up), so
        // transfers fail until the port is mended, and the load fails with
        // the port's message. A number past 65535 is refused like a typo,
        // not reduced: 73306 would otherwise reach whoever listens on 7770.
        const QString portText = form.text(Text::ProxyPort);
        const std::optional<qint32> port
            = tryReadInteger(toCp1250(portText), kLowestPort, kHighestPort);
        applyProxy(toCp1250(form.text(Text::ProxyServer)), port);
        if (!port) {
            std::fprintf(stderr,
                "lumora: the proxy port '%s' is no number from 1 to 65535; the proxy stays on "
                "with its previous port, so nothing is sent until the port is corrected\n",
                qPrintable(portText));
            readInteger(portText, kLowestPort, kHighestPort); // throws the port's message
        }
    } else {
        // Clearing "Use" takes effect at once, not only after a restart.
        clearProxy();
    }
}

void Button4Click(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    form.setApplyEnabled(false);
    {
        StoreSession session(store);
        store.openKey(settingskeys::Main, true);
        store.writeInteger(settingsvalues::LocationIndex, form.index(List::Location));
        store.writeInteger(settingsvalues::AutoUpdateInterval, form.interval() / 5);
        store.writeInteger(settingsvalues::Wallpaper, form.index(List::Wallpaper));
        store.writeFloat(settingsvalues::Latitude, readReal(form.text(Text::Latitude)));
        store.writeFloat(settingsvalues::Longitude, readReal(form.text(Text::Longitude)));
        store.writeBool(settingsvalues::FirstRun, false);

        store.openKey(settingskeys::Proxy, true);
        store.writeBool(settingsvalues::UseProxy, form.flag(Flag::UseProxy));
        store.writeString(settingsvalues::ProxyServer, toCp1250(form.text(Text::ProxyServer)));
        store.writeString(settingsvalues::ProxyPort, toCp1250(form.text(Text::ProxyPort)));

        store.openKey(settingskeys::Refresh, true);
        for (const MapRow &map : kMapRows)
            store.writeBool(mapText(map.settingsKey), form.flag(SettingsForm::mapFlag(map.kind)));
        store.writeBool(settingsvalues::Rotating, form.flag(Flag::Var));
    }
    LoadSettings(store, form, autoUpdateInterval, boxes, applyProxy, clearProxy);
}

} // namespace lumora
