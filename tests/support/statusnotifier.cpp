/*
 * Reads and drives tray items by blocking D-Bus calls, so a test gets an answer or a failure
 * before its next step. Items come from the watcher's list. Their service and path address the
 * item itself, and the path in its "Menu" property addresses its menu. A menu is fetched between
 * an "opened" and a "closed" event, and a click works on the entry ids of such a fetch. A failed
 * property or layout read comes back as an empty value, not as an error.
 */
#include "support/statusnotifier.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace lumora::test {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");
constexpr int kCallTimeoutMs = 5000;

// Reads one D-Bus property by name. An error, a time-out or an empty reply gives an invalid
// QVariant, which callers turn into an empty list, text or path, so they can't tell a failure from
// an empty property.
QVariant property(const QDBusConnection &bus, const QString &service, const QString &path,
    const QString &interface, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps its result in a D-Bus variant; this takes the value itself out of it.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// dbusmenu marks the mnemonic with "_" and writes a real one as "__".
QString withoutMnemonic(QString label)
{
    // Doubled underscores are parked as \x01 before the single ones go, else both halves of "__"
    // would be removed as marks. "_Save__as" becomes "_Save\x01as", then "Save\x01as", then
    // "Save_as".
    label.replace(QLatin1String("__"), QStringLiteral("\x01"));
    label.remove(u'_');
    return label.replace(u'\x01', u'_');
}

// One node of the layout, (ia{sv}av): its id, properties and children.
StatusNotifierItems::MenuEntry readEntry(const QDBusArgument &node)
{
    StatusNotifierItems::MenuEntry entry;
    QVariantMap properties;
    node.beginStructure();
    node >> entry.id >> properties;
    node.beginArray();
    // The children are taken off the stream one by one, so that the array and the structure can be
    // closed after them.
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child; // deeper levels are not read
    }
    node.endArray();
    node.endStructure();
    entry.label = withoutMnemonic(properties.value(QStringLiteral("label")).toString());
    entry.separator
        = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    // dbusmenu leaves out properties that have their default value, so a missing "visible" or
    // "enabled" counts as true. Without the fallback here an ordinary entry would read as hidden
    // and disabled.
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    return entry;
}

} // namespace

QList<StatusNotifierItems::Item> StatusNotifierItems::registered() const
{
    QList<Item> items;
    const QStringList names = property(m_bus, kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        kWatcher, QStringLiteral("RegisteredStatusNotifierItems"))
                                  .toStringList();
    for (const QString &name : names) {
        // "<service>/<path>", or the service alone for the standard path.
        const qsizetype slash = name.indexOf(u'/');
        // ":1.52/org/example/Item" splits into ":1.52" and "/org/example/Item". The slash stays
        // with the path, since a D-Bus object path must begin with one.
        if (slash < 0)
            items.append({ name, QStringLiteral("/StatusNotifierItem") });
        else
            items.append({ name.left(slash), name.mid(slash) });
    }
    return items;
}

QList<StatusNotifierItems::Item> StatusNotifierItems::ofProcess(qint64 pid) const
{
    QList<Item> items;
    for (const Item &item : registered()) {
        // The bus daemon is asked for the owner's process id of each item. A name that has left
        // the bus since the list was read gives an error reply, whose value is 0, so it matches no
        // real process.
        if (m_bus.interface() && qint64(m_bus.interface()->servicePid(item.service).value()) == pid)
            items.append(item);
    }
    return items;
}

QString StatusNotifierItems::toolTip(const Item &item) const
{
    // (icon name, icon pixmaps a(iiay), title, text)
    const QVariant value
        = property(m_bus, item.service, item.path, kItem, QStringLiteral("ToolTip"));
    // A failed read or a plain value is no structure to walk; both give an empty title.
    if (!value.canConvert<QDBusArgument>())
        return {};
    // Constness matters: on a const QDBusArgument beginStructure and beginArray read, while their
    // non-const overloads write.
    const QDBusArgument tip = value.value<QDBusArgument>();
    QString iconName, title, text;
    tip.beginStructure();
    tip >> iconName;
    // The fields can be read only in order, so every pixmap is stepped over, though unused, to
    // reach the title behind them.
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title;
}

// Object path of the item's exported menu, empty when the property is missing or can't be read.
QString StatusNotifierItems::menuPath(const Item &item) const
{
    return property(m_bus, item.service, item.path, kItem, QStringLiteral("Menu"))
        .value<QDBusObjectPath>()
        .path();
}

// Sends a menu event for an entry; id 0 is the menu's root. True means that the call was answered
// without an error, not that the program has finished acting on it. The menu path is read anew, so
// each event costs two round trips.
bool StatusNotifierItems::event(const Item &item, int id, const QString &eventId) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        item.service, menuPath(item), kMenu, QStringLiteral("Event"));
    // The types must match the method's signature, isvu: the QDBusVariant wrapper makes the third
    // argument a variant and not a plain int, and the time stamp is unsigned.
    call << id << eventId << QVariant::fromValue(QDBusVariant(0)) << uint(0);
    return m_bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// The order counts: AboutToShow and "opened" come first, so that a program which fills its menu on
// opening has done so before the layout is read.
QList<StatusNotifierItems::MenuEntry> StatusNotifierItems::menu(const Item &item) const
{
    const QString path = menuPath(item);
    if (path.isEmpty())
        return {};
    QDBusMessage aboutToShow
        = QDBusMessage::createMethodCall(item.service, path, kMenu, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    // The reply is ignored: the layout is fetched whether or not the program reports a change, and
    // even if the call fails.
    m_bus.call(aboutToShow, QDBus::Block, kCallTimeoutMs);
    event(item, 0, QStringLiteral("opened"));

    QDBusMessage getLayout
        = QDBusMessage::createMethodCall(item.service, path, kMenu, QStringLiteral("GetLayout"));
    // From the root (0), at unlimited depth (-1), with all properties (an empty list of names).
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage reply = m_bus.call(getLayout, QDBus::Block, kCallTimeoutMs);
    // Sent before the reply is checked, so the program sees its menu closed even when the layout
    // could not be read.
    event(item, 0, QStringLiteral("closed"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    // (revision, root); the root's children are the entries.
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    QList<MenuEntry> entries;
    int rootId = 0;
    QVariantMap rootProperties;
    root.beginStructure();
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        entries.append(readEntry(child.variant().value<QDBusArgument>()));
    }
    root.endArray();
    root.endStructure();
    return entries;
}

// Separators appear as "-", so a test can compare a whole menu with one list of texts. Hidden
// entries, separators among them, are left out unless visibleOnly is false.
QStringList StatusNotifierItems::labels(const QList<MenuEntry> &entries, bool visibleOnly)
{
    QStringList result;
    for (const MenuEntry &entry : entries) {
        if (!visibleOnly || entry.visible)
            result.append(entry.separator ? QStringLiteral("-") : entry.label);
    }
    return result;
}

bool StatusNotifierItems::activate(const Item &item) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        item.service, item.path, kItem, QStringLiteral("Activate"));
    // The screen position of the click, given as 0, 0.
    call << 0 << 0;
    return m_bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// Reads the menu anew for current ids, then clicks the first entry that matches, is visible and is
// enabled. The label is compared without mnemonic marks: "Quit", not "_Quit". The click follows
// the "closed" event that menu() sends. False also covers a hidden or disabled entry and a click
// that got no proper reply.
bool StatusNotifierItems::click(const Item &item, const QString &label) const
{
    for (const MenuEntry &entry : menu(item)) {
        if (entry.label == label && entry.visible && entry.enabled)
            return event(item, entry.id, QStringLiteral("clicked"));
    }
    return false;
}

} // namespace lumora::test
