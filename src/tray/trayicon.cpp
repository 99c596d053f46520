#include "tray/trayicon.h"

#include "instrument/refreshsteps.h"
#include "resources/pictures.h"
#include "tray/trayhost.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <utility>

namespace lumora {

TrayIcon::TrayIcon(const QString &name, QWidget *window, QObject *parent, Creation creation)
    : QObject(parent)
    , m_window(window)
    , m_fallback(programIcon())
{
    setObjectName(name);
    if (creation == Creation::Now)
        create();
}

void TrayIcon::create()
{
    if (std::exchange(m_created, true))
        return;
    whenTrayHostPresent(this, [this] { enterTray(); });
}

void TrayIcon::enterTray()
{
    m_icon = new QSystemTrayIcon(this);
    m_icon->setObjectName(objectName() + QStringLiteral("System"));
    // A picture is needed before the tray will take the icon.
    showCurrentPicture();
    m_icon->setToolTip(m_hint);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    m_icon->setVisible(m_visible);
    // A "/m" start before the panel: the window waited minimised; it goes
    // to the tray now unless the user has brought it back meanwhile.
    // Wayland does not tell a client whether its window is minimised (sway
    // ignores the request), so there only a Restore cancels it.
    const bool waitedMinimised = m_window
        && (m_window->isMinimized()
            || QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
    if (std::exchange(m_toTrayWhenItComes, false) && waitedMinimised)
        Minimize();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIcons(const QList<QIcon> &icons)
{
    m_icons = icons;
    showCurrentPicture();
}

void TrayIcon::setFallbackIcon(const QIcon &icon)
{
    m_fallback = icon.isNull() ? programIcon() : icon;
    showCurrentPicture();
}

void TrayIcon::SetIconIndex(int index)
{
    m_iconIndex = index;
    showCurrentPicture();
}

QIcon TrayIcon::currentIcon() const
{
    if (m_iconIndex >= 0 && m_iconIndex < m_icons.size())
        return m_icons.at(m_iconIndex);
    return m_fallback;
}

void TrayIcon::showCurrentPicture()
{
    if (!m_icon)
        return;
    const RefreshStepScope step(RefreshStep::TrayPictures);
    m_icon->setIcon(currentIcon());
}

void TrayIcon::SetHint(const QString &hint)
{
    if (hint.size() >= kHintLimit || hint == m_hint)
        return;
    m_hint = hint;
    if (m_icon)
        m_icon->setToolTip(hint);
}

bool TrayIcon::canHideWindow() const
{
    // Asking Qt before a tray host is there would settle its choice of tray.
    return m_icon && m_icon->isVisible() && isTrayAvailable();
}

void TrayIcon::Minimize()
{
    if (!m_window)
        return;
    if (!canHideWindow()) {
        // Nothing in a tray could bring a hidden window back: the taskbar
        // keeps it until a tray comes.
        m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
        m_toTrayWhenItComes = m_visible && !m_icon;
        return;
    }
    if (!m_hiddenToTray) {
        // The window manager forgets a hidden window's maximised state;
        // Restore gives it back.
        m_stateBeforeTray = m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    }
    m_hiddenToTray = true;
    m_window->hide();
    // A window asked to leave while it is still being shown (the start-up
    // switch runs in its show event) is mapped after the event; hide it
    // again once that is over.
    QTimer::singleShot(0, this, [this] {
        if (m_hiddenToTray && m_window && m_window->isVisible())
            m_window->hide();
    });
}

void TrayIcon::Restore()
{
    m_toTrayWhenItComes = false;
    if (!m_window)
        return;
    Qt::WindowStates state = m_window->windowState() & ~Qt::WindowMinimized;
    if (m_hiddenToTray)
        state |= m_stateBeforeTray;
    m_hiddenToTray = false;
    m_window->setWindowState(state);
    if (!m_window->isVisible())
        clearIconicStartHint(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TrayIcon::setPopupMenu(QMenu *menu)
{
    // The tray shows it on the right button: XEmbed trays through Qt's own
    // popup, StatusNotifierItem panels through the exported menu; either way
    // its aboutToShow runs first.
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

QMenu *TrayIcon::popupMenu() const
{
    return m_menu;
}

void TrayIcon::setVisible(bool visible)
{
    m_visible = visible;
    if (m_icon)
        m_icon->setVisible(visible);
}

bool TrayIcon::isVisible() const
{
    return m_visible;
}

bool TrayIcon::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::waitForTrayHost(int milliseconds)
{
    return lumora::waitForTrayHost(milliseconds);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit clicked();
        break;
    case QSystemTrayIcon::DoubleClick:
        emit doubleClicked();
        break;
    default:
        // The context menu is the tray's own business; a middle click does
        // nothing.
        break;
    }
}

// ---------------------------------------------------------------------------

TrayMinimizeFilter::TrayMinimizeFilter(QWidget *window, const QList<TrayIcon *> &icons)
    : QObject(window)
    , m_window(window)
{
    for (TrayIcon *icon : icons)
        m_icons.append(icon);
}

bool TrayMinimizeFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::WindowStateChange)
        return QObject::eventFilter(watched, event);
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool nowMinimized = m_window->windowState() & Qt::WindowMinimized;
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    if (nowMinimized && !wasMinimized && m_window->isVisible()) {
        // Hiding a window inside its own state change confuses some window
        // managers: leave the event first.
        QTimer::singleShot(0, this, [this] {
            if (!m_window || !(m_window->windowState() & Qt::WindowMinimized))
                return;
            for (const QPointer<TrayIcon> &icon : m_icons) {
                if (icon && icon->canHideWindow()) {
                    icon->Minimize();
                    return;
                }
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumora
