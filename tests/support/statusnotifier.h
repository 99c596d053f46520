#pragma once

// The notification area as a StatusNotifierItem host sees it, over D-Bus:
// the items registered with the session's watcher
// (org.kde.StatusNotifierWatcher), each item's tooltip, and its exported
// menu (com.canonical.dbusmenu), read and clicked as a panel does.
//
//   StatusNotifierItems tray(session.bus());
//   const auto items = tray.ofProcess(program.processId());
//   tray.toolTip(items[0]);  tray.menu(items[0]);  tray.activate(items[0]);

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::test {

class StatusNotifierItems
{
public:
    struct Item
    {
        QString service; // the bus name of the program's connection
        QString path; // the item's object path
    };

    struct MenuEntry
    {
        int id = 0;
        QString label; // without mnemonic marks
        bool separator = false;
        bool visible = true;
        bool enabled = true;
    };

    explicit StatusNotifierItems(const QDBusConnection &bus)
        : m_bus(bus)
    {
    }

    // Every registered item, in the order they registered.
    QList<Item> registered() const;
    // Those whose connection belongs to this process.
    QList<Item> ofProcess(qint64 pid) const;

    // The tooltip's title (empty when the item has none).
    QString toolTip(const Item &item) const;
    // The menu's top-level entries after the host has announced that it
    // opens it (AboutToShow and the "opened" event, as panels do).
    QList<MenuEntry> menu(const Item &item) const;
    static QStringList labels(const QList<MenuEntry> &entries, bool visibleOnly = true);
    // A left click on the icon.
    bool activate(const Item &item) const;
    // A click on the menu entry with this label; false when there is none.
    bool click(const Item &item, const QString &label) const;

private:
    QString menuPath(const Item &item) const;
    bool event(const Item &item, int id, const QString &eventId) const;

    QDBusConnection m_bus;
};

} // namespace lumora::test
