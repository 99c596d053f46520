#include "settings/choicecombobox.h"

namespace lumora {

ChoiceComboBox::ChoiceComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this] { m_changedSincePopup = true; });
    // Keys and the wheel raise activated only after moving the selection; a
    // pick from the open list raises it also for the entry already selected.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_changedSincePopup)
            return;
        m_changedSincePopup = false;
        emit userChanged(index);
    });
}

void ChoiceComboBox::showPopup()
{
    m_changedSincePopup = false;
    QComboBox::showPopup();
}

} // namespace lumora
