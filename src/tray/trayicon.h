#pragma once

// One icon in the notification area, with the behaviour the program relies
// on: a picture list and an index into it, a tooltip, a shared popup menu,
// and sending the window to the tray and back.
//
// Qt settles once per program, at its first tray icon, whether it speaks
// StatusNotifierItem or XEmbed, and a StatusNotifierItem-only panel (waybar,
// and every Wayland panel) that appears after that never shows the icon.
// So the Qt icon is made only once a tray host is there; until then this
// object keeps the picture, tooltip, menu and visibility, and a window sent
// to the tray meanwhile stays minimised and goes there when the tray comes.
//
// Clicks: a left click (Trigger; the only click a StatusNotifierItem panel
// reports) emits clicked(); a double click emits doubleClicked() (the window
// decides whether it may come out: Restore, as the owner sees fit); the right button opens the
// popup menu, whose aboutToShow runs before it shows.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

namespace lumora {

class TrayIcon : public QObject
{
    Q_OBJECT

public:
    // When the icon starts looking for a tray: at once, or at create() (a
    // plain start shows its window first: asking the session's bus for a
    // tray host is no part of the window).
    enum class Creation { Now, Later };

    // name: the objectName (TrayIconIdo, TrayIconHom); window: the window
    // that Minimize and Restore send to the tray and back.
    TrayIcon(const QString &name, QWidget *window, QObject *parent = nullptr,
        Creation creation = Creation::Now);
    ~TrayIcon() override;

    // The picture list; the current IconIndex is shown again from it.
    void setIcons(const QList<QIcon> &icons);
    QList<QIcon> icons() const { return m_icons; }
    // Shown while the index points outside the list (an empty list at
    // start): the program's icon unless set otherwise.
    void setFallbackIcon(const QIcon &icon);

    int IconIndex() const { return m_iconIndex; }
    // Takes that picture of the list and shows it at once.
    void SetIconIndex(int index);
    // The picture shown now.
    QIcon currentIcon() const;

    QString Hint() const { return m_hint; }
    // The tooltip. A text of 64 characters or more is refused and the old
    // tooltip stays; an equal text changes nothing.
    void SetHint(const QString &hint);
    static constexpr int kHintLimit = 64;

    // The window leaves the taskbar and lives in the tray (it is hidden).
    // With no tray to bring it back it is only minimised to the taskbar.
    void Minimize();
    // The window comes back: shown, no longer minimised (maximised again if
    // it was when it went to the tray), raised and active.
    void Restore();

    void setPopupMenu(QMenu *menu);
    QMenu *popupMenu() const;

    void setVisible(bool visible);
    bool isVisible() const;

    // Whether the desktop has a notification area now.
    static bool isTrayAvailable();
    // Waits up to milliseconds for a notification area (a StatusNotifierItem
    // host or an XEmbed tray) and says whether one is there. Call it before
    // the first icon is made: Qt decides once, at the first icon, whether
    // to use StatusNotifierItem, so a panel that starts after the program
    // (autostart) must be given a moment.
    static bool waitForTrayHost(int milliseconds);

    // Whether Minimize can hide the window: this icon shows in a tray.
    bool canHideWindow() const;

    // For a Creation::Later icon: enters the tray now, or once a tray host
    // is there. Icons enter in the order of these calls; a second call does
    // nothing.
    void create();

    // The underlying Qt icon, for tests; none while no tray host has been
    // seen.
    QSystemTrayIcon *systemTrayIcon() const { return m_icon; }

signals:
    void clicked();
    void doubleClicked();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void showCurrentPicture();
    void enterTray(); // makes the Qt icon, once a tray host is there

    QSystemTrayIcon *m_icon = nullptr;
    bool m_created = false; // waits for a tray host, or is in the tray
    QPointer<QMenu> m_menu;
    bool m_visible = false;
    bool m_toTrayWhenItComes = false; // minimised while there was no tray
    QPointer<QWidget> m_window;
    QList<QIcon> m_icons;
    QIcon m_fallback;
    int m_iconIndex = 0;
    QString m_hint;
    bool m_hiddenToTray = false;
    Qt::WindowStates m_stateBeforeTray;
};

// Sends the window to the tray when it is minimised (its own minimise
// button, the window menu, a keyboard shortcut) while one of the icons shows
// in a tray. Install it on the window:
//   window->installEventFilter(new TrayMinimizeFilter(window, {ido, hom}));
class TrayMinimizeFilter : public QObject
{
    Q_OBJECT

public:
    TrayMinimizeFilter(QWidget *window, const QList<TrayIcon *> &icons);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QList<QPointer<TrayIcon>> m_icons;
};

} // namespace lumora
