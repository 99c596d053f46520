#pragma once

// The settings as the settings tab holds them, whether its controls are
// made yet or not. The window makes the tab when it is first shown; until
// then the settings loaded at start-up are held as plain values (and read by
// the refresh, the readings and the wallpaper as the controls would be
// read), and the tab takes them over once it is made.

#include "maps/maptable.h"

#include <QString>

namespace lumora {

class SettingsForm
{
public:
    // Check boxes: CheckBox1, CheckDlHom, CheckDlLumora, CheckDlSzel, CheckBoxVar.
    enum class Flag { UseProxy, Hoterkep, Lumora, Szelterkep, Var };
    // The download check box of a map: the maps' flags follow UseProxy in
    // the map table's order.
    static constexpr Flag mapFlag(MapKind kind) { return Flag(int(Flag::Hoterkep) + int(kind)); }
    // Text fields: EditHossz, EditSzel, Edit11, Edit12.
    enum class Text { Longitude, Latitude, ProxyServer, ProxyPort };
    // Lists: ComboBox2 (the cities and "Egyéb..."), ComboBox3 (the wallpaper).
    enum class List { Location, Wallpaper };

    virtual ~SettingsForm() = default;

    virtual bool flag(Flag which) const = 0;
    // A check box raises its change handler when its state changes.
    virtual void setFlag(Flag which, bool on) = 0;
    virtual QString text(Text which) const = 0;
    // A field raises its change handler when its text changes.
    virtual void setText(Text which, const QString &text) = 0;
    virtual int count(List which) const = 0;
    virtual int index(List which) const = 0;
    // Selects an entry without a change event; an index that names no entry
    // leaves the list without a selection.
    virtual void select(List which, int index) = 0;
    // CSpinEdit1, in minutes.
    virtual int interval() const = 0;
    virtual void setInterval(int minutes) = 0;
    // Button4, "&Alkalmaz".
    virtual bool applyEnabled() const = 0;
    virtual void setApplyEnabled(bool enabled) = 0;
};

static_assert(int(SettingsForm::Flag::Hoterkep) + kMapKindCount == int(SettingsForm::Flag::Var),
    "a download check box for each map of the table");

// The settings before the tab is made: the tab's designed start values.
// They behave as the controls would: a flag, text or interval that really
// changes enables Button4 as the controls' change events do, and the
// coordinate fields stay closed, as designed, until ComboBox2Change opens
// them. So a start-up that stopped partway leaves the tab, once made, as it
// would stand had it been there from the start.
class SettingsValues : public SettingsForm
{
public:
    bool flag(Flag which) const override { return m_flags[int(which)]; }
    void setFlag(Flag which, bool on) override { change(m_flags[int(which)], on); }
    QString text(Text which) const override { return m_texts[int(which)]; }
    void setText(Text which, const QString &text) override { change(m_texts[int(which)], text); }
    int count(List which) const override { return m_counts[int(which)]; }
    int index(List which) const override { return m_indexes[int(which)]; }
    void select(List which, int index) override
    {
        m_indexes[int(which)] = index >= 0 && index < count(which) ? index : -1;
    }
    int interval() const override { return m_interval; }
    void setInterval(int minutes) override { change(m_interval, minutes); }
    bool applyEnabled() const override { return m_applyEnabled; }
    void setApplyEnabled(bool enabled) override { m_applyEnabled = enabled; }

    // The entries the lists would hold.
    void setCount(List which, int count) { m_counts[int(which)] = count; }

    // The tab's part of ComboBox2Change: Button4 enabled, the coordinate
    // fields open for the last entry, "Egyéb...", and closed for a city.
    void ComboBox2Change()
    {
        m_applyEnabled = true;
        m_coordinateFieldsOpen = index(List::Location) == count(List::Location) - 1;
    }
    bool coordinateFieldsOpen() const { return m_coordinateFieldsOpen; }

private:
    template<typename T> void change(T &value, const T &to)
    {
        if (value == to)
            return;
        value = to;
        m_applyEnabled = true;
    }

    bool m_flags[5] = { false, true, true, true, false };
    QString m_texts[4];
    int m_counts[2] = { 0, 5 };
    int m_indexes[2] = { -1, -1 };
    int m_interval = 0;
    bool m_applyEnabled = false;
    bool m_coordinateFieldsOpen = false;
};

// Copies every setting, the lists' selections first, Button4's state last.
inline void copySettings(const SettingsForm &from, SettingsForm &to)
{
    using List = SettingsForm::List;
    using Text = SettingsForm::Text;
    using Flag = SettingsForm::Flag;
    for (const List list : { List::Location, List::Wallpaper })
        to.select(list, from.index(list));
    for (const Text text : { Text::Longitude, Text::Latitude, Text::ProxyServer, Text::ProxyPort })
        to.setText(text, from.text(text));
    for (const Flag flag :
        { Flag::UseProxy, Flag::Hoterkep, Flag::Lumora, Flag::Szelterkep, Flag::Var })
        to.setFlag(flag, from.flag(flag));
    to.setInterval(from.interval());
    to.setApplyEnabled(from.applyEnabled());
}

} // namespace lumora
