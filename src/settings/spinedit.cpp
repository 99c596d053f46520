/*
 * Keeps the text of a line edit a whole number within limits; the text itself is the only place
 * the number is held. Typed keys pass a digit filter, while the arrow keys and buttons go through
 * step(), which reads with value() and writes with setValue(). Either way the change comes back
 * through textChanged to onTextChanged(), which cuts numbers above the maximum, informs assistive
 * technology and emits changed(). A number below the minimum may stand while the user is typing.
 */
#include "settings/spinedit.h"

#include "base/conversions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

namespace lumora {

namespace {

constexpr int kButtonWidth = 15;

QToolButton *makeButton(QWidget *parent, Qt::ArrowType arrow, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    // A clicked button leaves the focus in the field, so focusOutEvent() does not rewrite the text
    // in the middle of editing.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setCursor(Qt::ArrowCursor);
    button->setAccessibleName(name);
    return button;
}

bool isDigitsOnly(const QString &text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Assistive technology sees a spin button with its value, limits and step,
// not a bare text field beside two buttons.
class AccessibleSpinEdit final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleSpinEdit(SpinEdit *edit)
        : QAccessibleWidget(edit, QAccessible::SpinBox)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the value interface comes before the conversion to void: with two base
        // classes, that part need not start at this object's own address.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.readOnly = edit()->isReadOnly();
        return s;
    }

    // What the text reads as, without correcting it (as value() would).
    QVariant currentValue() const override
    {
        const auto number = tryReadInteger(QByteArrayView(toCp1250(edit()->text())));
        return std::clamp(number.value_or(0), edit()->minValue(), edit()->maxValue());
    }
    void setCurrentValue(const QVariant &value) override { edit()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return edit()->maxValue(); }
    QVariant minimumValue() const override { return edit()->minValue(); }
    QVariant minimumStepSize() const override { return edit()->increment(); }

private:
    SpinEdit *edit() const { return static_cast<SpinEdit *>(widget()); }
};

QAccessibleInterface *spinEditAccessible(const QString &, QObject *object)
{
    if (auto *edit = qobject_cast<SpinEdit *>(object))
        return new AccessibleSpinEdit(edit);
    return nullptr;
}

} // namespace

bool SpinEdit::isPasteOrCut(const QAction *action)
{
    // The standard menu's entries, found by their (translated) captions.
    const QString text = action->text();
    // Qt can append the shortcut to a caption after a tab, so only the start is compared.
    return text.startsWith(QLineEdit::tr("&Paste")) || text.startsWith(QLineEdit::tr("Cu&t"));
}

SpinEdit::SpinEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_up(makeButton(this, Qt::UpArrow, QStringLiteral("Fel")))
    , m_down(makeButton(this, Qt::DownArrow, QStringLiteral("Le")))
{
    static const bool accessible = [] {
        QAccessible::installFactory(spinEditAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAcceptDrops(false); // a drop would be a paste
    // Composed text would arrive as an input method event, which does not pass the digit filter in
    // keyPressEvent().
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setTextMargins(0, 0, kButtonWidth, 0);
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    connect(this, &QLineEdit::textChanged, this, &SpinEdit::onTextChanged);
    setText(QStringLiteral("0"));
}

void SpinEdit::setRange(int minValue, int maxValue)
{
    m_min = minValue;
    // std::clamp needs a lower limit no greater than the upper one, so 10 and 5 give the range 10
    // to 10.
    m_max = std::max(minValue, maxValue);
    setValue(value());
}

int SpinEdit::value()
{
    const auto number = tryReadInteger(QByteArrayView(toCp1250(text())));
    if (!number) {
        // This raises changed() before value() returns; a handler that calls value() again already
        // finds "0".
        setText(QStringLiteral("0"));
        return 0;
    }
    return std::clamp(*number, m_min, m_max);
}

void SpinEdit::setValue(int value)
{
    setText(QString::number(std::clamp(value, m_min, m_max)));
}

void SpinEdit::step(int direction)
{
    // In 64 bits, so a step past the limits cannot overflow before the clamp.
    const qint64 next = qint64(value()) + qint64(direction) * m_increment;
    setValue(int(std::clamp<qint64>(next, m_min, m_max)));
}

void SpinEdit::onTextChanged()
{
    // A typed number above the maximum is brought back at once, so the field
    // never holds a value it could not store.
    const QString current = text();
    // The length is tested first because toLongLong() gives 0 for a number too long for 64 bits,
    // and no int has more than 10 digits. Leading zeros count towards the length.
    if (isDigitsOnly(current) && m_max >= 0
        && (current.size() > 10 || current.toLongLong() > m_max)) {
        // With a maximum of 65535, typing 0 after 7000 makes 70000, which becomes 65535 here.
        // Setting the text runs this method again, and that inner run emits changed(); the return
        // keeps the outer one from emitting a second time.
        setValue(m_max);
        return;
    }
    QAccessibleValueChangeEvent event(this, text().toInt());
    QAccessible::updateAccessibility(&event);
    emit changed();
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step(event->key() == Qt::Key_Up ? +1 : -1);
        event->accept();
        return;
    }
    // These shortcuts carry no printable text, so the digit filter below would let them through.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Backspace and other control characters are not printable and go on to QLineEdit. A minus
    // sign is dropped, so a negative number can be set or stepped to, but not typed.
    if (!typed.isEmpty() && typed.front().isPrint() && !isDigitsOnly(typed)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    // An emptied field gets a number again, and one below the minimum is raised to it.
    setValue(value());
    QLineEdit::focusOutEvent(event);
}

void SpinEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes the X selection on Linux.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    for (QAction *action : menu->actions()) {
        if (isPasteOrCut(action))
            action->setEnabled(false);
    }
    // The caller owns the standard menu, and popup() returns at once, so the menu has to delete
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const QRect inside = contentsRect();
    const int half = inside.height() / 2;
    // QRect::right() is the last column inside, hence the + 1: columns 0 to 99 put the buttons on
    // 85 to 99. For an odd height the lower button takes the extra row.
    const int left = inside.right() - kButtonWidth + 1;
    m_up->setGeometry(left, inside.top(), kButtonWidth, half);
    m_down->setGeometry(left, inside.top() + half, kButtonWidth, inside.height() - half);
}

} // namespace lumora
