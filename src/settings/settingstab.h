#pragma once

#include "settings/choicecombobox.h"
#include "settings/settingsform.h"
#include "settings/spinedit.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;

namespace lumora {

// The settings tab "Beállítások": the location, the proxy, the automatic
// wallpaper, the refresh interval and the maps to refresh, with the button
// "&Alkalmaz" that stores them. Once the tab is made, these controls hold
// the settings; the refresh, the readings and the wallpaper read them as they
// stand (settingsform.h). Every change enables Button4.
//
// Change events follow the controls' content: a field's text or the spin
// edit's value raises its handler whenever it really changes, by typing or by
// the program; a check box's handler runs whenever its state changes; a list
// entry raises a change only when the user picks a different one.
class SettingsTab : public QWidget, public SettingsForm
{
    Q_OBJECT

public:
    explicit SettingsTab(QWidget *parent = nullptr);

    // --- the settings, as the controls hold them ---
    bool flag(Flag which) const override;
    void setFlag(Flag which, bool on) override;
    QString text(Text which) const override;
    void setText(Text which, const QString &text) override;
    int count(List which) const override;
    int index(List which) const override;
    void select(List which, int index) override;
    int interval() const override;
    void setInterval(int minutes) override;
    bool applyEnabled() const override;
    void setApplyEnabled(bool enabled) override;
    // Takes over the settings held before the tab was made (the location
    // list already filled): the controls end as they would stand had they
    // been there from the start, Button4 and the coordinate fields included.
    void takeOver(const SettingsValues &values);

    // --- handlers, named after their control and event ---
    // Enables Button4, opens the coordinate fields for "Egyéb..." (the last
    // entry) or closes them for a city, then asks the window for the city step.
    void ComboBox2Change();
    void EditHosszChange();
    // The character filter of the coordinate fields: a typed character that
    // is not a digit, a comma or a full stop becomes QChar() (dropped).
    void EditHosszKeyPress(QChar &key);
    void CheckBox1Click();
    void Edit11Change();
    void Edit12Change();
    void ComboBox3Change();
    // Keeps the interval a multiple of 5 (an empty text becomes 0), then
    // enables Button4.
    void CSpinEdit1Change();

    // --- controls ---
    QGroupBox *GroupBox1() const { return m_groupBox1; }
    QGroupBox *GroupBox2() const { return m_groupBox2; }
    QGroupBox *GroupBox3() const { return m_groupBox3; }
    QGroupBox *GroupBox4() const { return m_groupBox4; }
    QGroupBox *GroupBox5() const { return m_groupBox5; }
    QLabel *Label1() const { return m_label1; }
    QLabel *Label2() const { return m_label2; }
    QLabel *Label3() const { return m_label3; }
    QLabel *Label4() const { return m_label4; }
    QLabel *Label5() const { return m_label5; }
    QLabel *Label8() const { return m_label8; }
    QLabel *Label12() const { return m_label12; }
    QLabel *Label20() const { return m_label20; }
    QLabel *Label21() const { return m_label21; }
    ChoiceComboBox *ComboBox2() const { return m_comboBox2; }
    QLineEdit *EditHossz() const { return m_editHossz; }
    QLineEdit *EditSzel() const { return m_editSzel; }
    QCheckBox *CheckBox1() const { return m_checkBox1; }
    QLineEdit *Edit11() const { return m_edit11; }
    QLineEdit *Edit12() const { return m_edit12; }
    ChoiceComboBox *ComboBox3() const { return m_comboBox3; }
    SpinEdit *CSpinEdit1() const { return m_cSpinEdit1; }
    QCheckBox *CheckBoxVar() const { return m_checkBoxVar; }
    QCheckBox *CheckDlHom() const { return m_checkDlHom; }
    QCheckBox *CheckDlLumora() const { return m_checkDlLumora; }
    QCheckBox *CheckDlSzel() const { return m_checkDlSzel; }
    QPushButton *Button4() const { return m_button4; }

signals:
    // The city step of ComboBox2Change, which belongs to the window.
    void cityStepRequested();
    // Button4 was clicked (also by Enter or Alt+A): save and reload.
    void applyRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void makeRoomForText();
    void connectHandlers();
    void setKeyboardOrder();
    bool filterCoordinateKey(QObject *field, QKeyEvent *event);
    void enableButton4();
    // The coordinate fields are open for "Egyéb..." (the last entry) only.
    void openCoordinateFields();
    void setCoordinateFieldsOpen(bool open);
    QCheckBox *checkBoxFor(Flag which) const;
    QCheckBox *mapCheckBox(MapKind kind) const;
    QLineEdit *fieldFor(Text which) const;
    ChoiceComboBox *listFor(List which) const;

    QGroupBox *m_groupBox1 = nullptr;
    QGroupBox *m_groupBox2 = nullptr;
    QGroupBox *m_groupBox3 = nullptr;
    QGroupBox *m_groupBox4 = nullptr;
    QGroupBox *m_groupBox5 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_label3 = nullptr;
    QLabel *m_label4 = nullptr;
    QLabel *m_label5 = nullptr;
    QLabel *m_label8 = nullptr;
    QLabel *m_label12 = nullptr;
    QLabel *m_label20 = nullptr;
    QLabel *m_label21 = nullptr;
    ChoiceComboBox *m_comboBox2 = nullptr;
    QLineEdit *m_editHossz = nullptr;
    QLineEdit *m_editSzel = nullptr;
    QCheckBox *m_checkBox1 = nullptr;
    QLineEdit *m_edit11 = nullptr;
    QLineEdit *m_edit12 = nullptr;
    ChoiceComboBox *m_comboBox3 = nullptr;
    SpinEdit *m_cSpinEdit1 = nullptr;
    QCheckBox *m_checkBoxVar = nullptr;
    QCheckBox *m_checkDlHom = nullptr;
    QCheckBox *m_checkDlLumora = nullptr;
    QCheckBox *m_checkDlSzel = nullptr;
    QPushButton *m_button4 = nullptr;
    QShortcut *m_defaultKey = nullptr;
};

} // namespace lumora
