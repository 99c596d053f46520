#pragma once

// The settings as the settings tab holds them, whether its controls are
// made yet or not. The window makes the tab when it is first shown; until
// then the settings loaded at start-up are held as plain values (and read by
// the refresh, the readings and the wallpaper as the controls would be
// read), and the tab takes them over once it is made.

#include "settings/settingstable.h"

#include <QString>

namespace lumora {

class SettingsForm
{
public:
    // The controls (settingstable.h): check boxes, text fields, lists.
    using Flag = SettingFlag;
    using Text = SettingText;
    using List = SettingList;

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

// The settings before the tab is made, from the tab's designed start values.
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

    // A location was chosen (the tab's part of ComboBox2Change): Button4
    // enabled, the coordinate fields open for the last entry, "Egyéb...",
    // and closed for a city.
    void noteLocationChange()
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

    static constexpr std::array<bool, kSettingFlagCount> designedFlags()
    {
        std::array<bool, kSettingFlagCount> flags {};
        for (int i = 0; i < kSettingFlagCount; ++i)
            flags[i] = designedFlag(Flag(i));
        return flags;
    }

    std::array<bool, kSettingFlagCount> m_flags = designedFlags();
    QString m_texts[kSettingTextCount]; // empty, as designed
    // The location list's cities and "Egyéb...", once read; the wallpaper
    // list's "Kikapcsolva", a map each and "Minden frissítéskor más".
    int m_counts[kSettingListCount] = { 0, kMapKindCount + 2 };
    int m_indexes[kSettingListCount]
        = { designedIndex(List::Location), designedIndex(List::Wallpaper) };
    int m_interval = designedInterval();
    bool m_applyEnabled = false;
    bool m_coordinateFieldsOpen = false;
};

// Copies every setting, the lists' selections first, Button4's state last.
inline void copySettings(const SettingsForm &from, SettingsForm &to)
{
    using List = SettingsForm::List;
    using Text = SettingsForm::Text;
    using Flag = SettingsForm::Flag;
    for (int list = 0; list < kSettingListCount; ++list)
        to.select(List(list), from.index(List(list)));
    for (int text = 0; text < kSettingTextCount; ++text)
        to.setText(Text(text), from.text(Text(text)));
    for (int flag = 0; flag < kSettingFlagCount; ++flag)
        to.setFlag(Flag(flag), from.flag(Flag(flag)));
    to.setInterval(from.interval());
    to.setApplyEnabled(from.applyEnabled());
}

} // namespace lumora
