#pragma once

// The settings tab inside a page control, shown and active, the way the
// window holds it; and a finder for its controls by name.

#include "settings/settingstab.h"

#include <QApplication>
#include <QTabWidget>

namespace lumora::test {

template<class W = QWidget> W *control(const SettingsTab &tab, const char *name)
{
    return tab.findChild<W *>(QLatin1String(name));
}

struct ShownTab
{
    QTabWidget window;
    SettingsTab *tab = new SettingsTab;
    QWidget *otherPage = new QWidget;

    ShownTab()
    {
        window.addTab(otherPage, QStringLiteral("Hőtérkép"));
        window.addTab(tab, QStringLiteral("Beállítások"));
        window.setCurrentWidget(tab);
        window.resize(600, 420);
        window.show();
        window.activateWindow();
    }
};

} // namespace lumora::test
