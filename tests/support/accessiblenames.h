/*
 * Holds one fixed list of controls, each with its object name, its accessible role and the name
 * expected to be announced, built on the first call and shared by every later one.
 */
#pragma once

// The settings tab's controls as assistive tools announce them: one table
// for the tab's own test and the whole window's.

#include <QAccessible>
#include <QList>

namespace lumora::test {

struct AccessibleControl
{
    // Both strings are plain pointers, so an entry must point to text that outlives the list; the
    // literals below do.
    const char *object;
    QAccessible::Role role;
    const char *name; // UTF-8
};

inline const QList<AccessibleControl> &settingsTabControls()
{
    using A = QAccessible;
    // A static inside an inline function is one object for all the sources that include this
    // header.
    static const QList<AccessibleControl> controls {
        { "ComboBox2", A::ComboBox, "Legközelebbi város" },
        { "EditHossz", A::EditableText, "Földrajzi hosszúság" },
        { "EditSzel", A::EditableText, "Földrajzi szélesség" },
        { "CheckBox1", A::CheckBox, "Proxy Szerver használata" },
        { "Edit11", A::EditableText, "Proxy Szerver" },
        { "Edit12", A::EditableText, "Proxy Port" },
        { "ComboBox3", A::ComboBox, "Térkép" },
        { "CSpinEdit1", A::SpinBox, "Automata frissítés" },
        { "CheckBoxVar", A::CheckBox, "Minden alkalommal más képet frissítsen" },
        { "CheckDlHom", A::CheckBox, "Hőtérkép" },
        { "CheckDlLumora", A::CheckBox, "Lumora" },
        { "CheckDlSzel", A::CheckBox, "Széltérkép" },
        { "Button4", A::Button, "Alkalmaz" },
        { "GroupBox4", A::Grouping, "Frissítés" },
        { "GroupBox5", A::Grouping, "Frissítendő képek" },
    };
    return controls;
}

} // namespace lumora::test
