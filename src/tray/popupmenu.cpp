#include "tray/popupmenu.h"

#include "base/conversions.h"
#include "tray/temperatureicon.h"
#include "tray/trayicon.h"
#include "tray/weathericons.h"

#include <QAction>

namespace lumora {

QString menuCaption(const QString &text)
{
    // The site's texts come unchanged: no control characters (a tab would
    // start the item's shortcut column, a line break a second line: each
    // run is one blank, so the lines of an answer stay apart) and no
    // endless items reach the menu, the host's copy of it over D-Bus or a
    // screen reader.
    QString caption = shownText(text);
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

PopupMenu::PopupMenu(QWidget *parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("PopupMenu1"));
    m_popupHatra = addItem(QStringLiteral("PopupHatra"), QString());
    m_localTemp = addItem(QStringLiteral("LocalTemp"), QString());
    m_localEg = addItem(QStringLiteral("LocalEg"), QString());
    m_localSzel = addItem(QStringLiteral("LocalSzel"), QString());
    m_hom1 = addItem(QStringLiteral("Hom1"), QStringLiteral("Magyarország átlagos hőmérséklete:"));
    m_n1 = addSeparator();
    m_n1->setObjectName(QStringLiteral("N1"));
    m_frissts1 = addItem(QStringLiteral("Frissts1"), QStringLiteral("Frissítés"));
    m_megnz1 = addItem(QStringLiteral("Megnz1"), QStringLiteral("Megnyitás"));
    m_kilps1 = addItem(QStringLiteral("Kilps1"), QStringLiteral("Kilépés"));
}

QAction *PopupMenu::addItem(const QString &name, const QString &caption)
{
    // The caption is also what screen readers announce for the item.
    QAction *action = addAction(caption);
    action->setObjectName(name);
    return action;
}

void PopupMenu::UpdateReadingsMenu(
    qint32 localTemperature, const QByteArray &weatherText, const QByteArray &windText)
{
    // Before the first reading the temperature is a placeholder, not a number.
    const QString degrees = localTemperature == kTemperatureNeverFetched
        ? QStringLiteral("?")
        : QString::number(localTemperature);
    m_localTemp->setText(QStringLiteral("Helyi hőmérséklet: ") + degrees + QStringLiteral(" °C"));
    m_localTemp->setVisible(localTemperature != -1);

    m_localEg->setText(menuCaption(QStringLiteral("Helyi idő: ") + fromCp1250(weatherText)));
    m_localEg->setVisible(!weatherText.isEmpty());

    m_localSzel->setText(menuCaption(QStringLiteral("Helyi szél: ") + fromCp1250(windText)));
    m_localSzel->setVisible(!windText.isEmpty());
}

void PopupMenu::PopupMenu1Popup(int idoIconIndex, double lastRefreshTime, TrayIcon &ido)
{
    if (idoIconIndex == BusyPictureIndex) {
        m_popupHatra->setText(QStringLiteral("Frissítés folyamatban..."));
        m_frissts1->setEnabled(false);
        return;
    }
    const QString status
        = QStringLiteral("Jelenlegi képek: ") + formatDateTime(u"h:nn:ss", lastRefreshTime);
    m_popupHatra->setText(status);
    ido.SetHint(QStringLiteral("Időjárás - ") + status);
    m_frissts1->setEnabled(true);
}

void PopupMenu::setAverageCaption(const QString &caption)
{
    m_hom1->setText(menuCaption(caption));
}

} // namespace lumora
