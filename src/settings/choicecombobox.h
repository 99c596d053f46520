#pragma once

#include <QComboBox>

namespace lumora {

// A combo box that tells apart the user's choices from the program's:
// userChanged() fires when the user picks an entry other than the current one
// (from the list, with the keys or the wheel), never when the program
// selects an entry and never when the user picks the entry already selected.
class ChoiceComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ChoiceComboBox(QWidget *parent = nullptr);

    void showPopup() override;

signals:
    void userChanged(int index);

private:
    // Set by every change of the current entry and cleared when the list
    // opens, so a pick from the list counts only when it moved the selection.
    bool m_changedSincePopup = false;
};

} // namespace lumora
