#pragma once

// The tray icons' shared popup menu: the latest readings, then refresh,
// open and exit.

#include <QByteArray>
#include <QMenu>
#include <QString>

class QAction;

namespace lumora {

class TrayIcon;

class PopupMenu : public QMenu
{
    Q_OBJECT

public:
    explicit PopupMenu(QWidget *parent = nullptr);

    // The items in menu order. The first five only show information:
    // choosing one just closes the menu.
    QAction *PopupHatra() const { return m_popupHatra; } // status line
    QAction *LocalTemp() const { return m_localTemp; }
    QAction *LocalEg() const { return m_localEg; } // weather text
    QAction *LocalSzel() const { return m_localSzel; } // wind text
    QAction *Hom1() const { return m_hom1; } // national average
    QAction *N1() const { return m_n1; } // separator
    QAction *Frissts1() const { return m_frissts1; } // refresh now
    QAction *Megnz1() const { return m_megnz1; } // open the window
    QAction *Kilps1() const { return m_kilps1; } // end the program

    // Captions and visibility of the three reading items. The texts are
    // the server's Windows-1250 bytes, shown untrimmed. A temperature of -1
    // hides its item, an empty text hides its item; the captions are set in
    // every case.
    void UpdateReadingsMenu(
        qint32 localTemperature, const QByteArray &weatherText, const QByteArray &windText);

    // Runs as the menu opens. While the weather icon shows the busy picture
    // a refresh is fetching: the status line says so and refresh is
    // disabled. Otherwise the status line (and the weather icon's tooltip)
    // names the time of the current pictures and refresh is enabled.
    void PopupMenu1Popup(int idoIconIndex, double lastRefreshTime, TrayIcon &ido);

    // Caption of Hom1 (the national average).
    void setAverageCaption(const QString &caption);

private:
    QAction *addItem(const QString &name, const QString &caption);

    QAction *m_popupHatra = nullptr;
    QAction *m_localTemp = nullptr;
    QAction *m_localEg = nullptr;
    QAction *m_localSzel = nullptr;
    QAction *m_hom1 = nullptr;
    QAction *m_n1 = nullptr;
    QAction *m_frissts1 = nullptr;
    QAction *m_megnz1 = nullptr;
    QAction *m_kilps1 = nullptr;
};

// A menu caption shows its text as it is: '&' would otherwise mark a
// shortcut letter.
QString menuCaption(const QString &text);

} // namespace lumora
