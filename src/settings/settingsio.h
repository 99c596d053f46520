#pragma once

// Loading the settings store into the settings (the tab, or what it will
// take over once made) and saving them back.
// Any failed read, write or conversion throws a Failure at that point: what
// was read or written before it stays applied or stored, nothing after it
// happens; the caller reports the failure.

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace lumora {

class MessageBoxes;
class RegistryStore;
class SettingsForm;

// Sets the HTTP client's proxy: host and port; without a port (the port
// field holds no number) the host alone, the port staying as it was.
using ApplyProxy = std::function<void(const QByteArray &host, std::optional<qint32> port)>;
// Goes back to direct connections.
using ClearProxy = std::function<void()>;

// Reads the store into the settings, walking the settings table in its
// order, and into autoUpdateInterval (in units of 5 minutes; the spin edit
// shows it times 5, within its limits). Shows the first-run
// notice while "FirstRun" is set, then clears it. Selecting the stored list
// entries raises no change events; fields and check boxes raise theirs when
// their content changes. Finally, with "Use" ticked, applies the proxy;
// with "Use" clear, removes any proxy applied earlier in this run. A port
// that is no number leaves the proxy on with its previous port (so
// transfers fail rather than go around it), says so on standard error and
// fails the load.
void loadSettings(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy);

// Stores the settings (the apply button's work): disables Button4, writes
// every value of the settings table from its control in the table's save
// order, then loads them back with loadSettings.
void saveSettings(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy);

} // namespace lumora
