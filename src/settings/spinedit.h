#pragma once

#include <QLineEdit>

#include <climits>

class QAction;
class QToolButton;

namespace lumora {

// A text field with up and down buttons holding a whole number, like the
// small spin edits of Windows programs: the buttons and the Up and Down keys
// add or subtract the increment; the value stays within its limits; a text
// that is not a number reads as 0. Only digits can be typed, and pasting into
// it or cutting from it does nothing.
//
// changed() fires whenever the text really changes, by typing or by the
// program (setValue, setText).
class SpinEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    // The text as a number within the limits. A text that is not a number
    // is replaced by "0" (raising changed()) and reads as 0.
    int value();
    // Shows value limited to minValue()..maxValue().
    void setValue(int value);

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    int increment() const { return m_increment; }
    void setRange(int minValue, int maxValue);
    void setIncrement(int increment) { m_increment = increment; }

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    // Whether a context menu entry pastes or cuts (those are disabled here).
    static bool isPasteOrCut(const QAction *action);

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void step(int direction);
    void onTextChanged();

    QToolButton *m_up;
    QToolButton *m_down;
    // Until the owner sets its range, any number that is not negative.
    int m_min = 0;
    int m_max = INT_MAX;
    int m_increment = 1;
};

} // namespace lumora
