/*
 * Builds a tabbed page control out of checkable tool buttons in a flow layout and a stacked
 * widget. A button's id in the group is the index of its page, and switching and lookups rest on
 * that match. A click comes in through the group's idClicked, a call or a shortcut through
 * setCurrentIndex(); both switch the page, tell assistive technology about the old and the new
 * tab, and then emit currentChanged. An accessibility factory recognises the parts by object name
 * and by the tabButton property.
 */
#include "shell/tabcontrol.h"

#include "shell/flowlayout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Captions that look like tabs: the selected one joins the page below it,
// the one under the mouse lights up (hot tracking).
const char *const kTabStyle = R"(
QToolButton[tabButton="true"] {
    border: 1px solid palette(mid);
    border-bottom: none;
    border-top-left-radius: 3px;
    border-top-right-radius: 3px;
    padding: 3px 9px;
    margin: 2px 0 0 0;
    background: palette(button);
}
QToolButton[tabButton="true"]:hover { background: palette(light); color: palette(highlight); }
QToolButton[tabButton="true"]:checked { background: palette(window); margin-top: 0; font-weight: normal; }
QToolButton[tabButton="true"]:focus { text-decoration: underline; }
)";

// Assistive technology sees what a user sees: a list of page tabs, each
// named by its caption, the one shown selected (the captions are checkable
// tool buttons underneath, which would read as check boxes).
class AccessibleTabRows final : public QAccessibleWidget
{
public:
    explicit AccessibleTabRows(QWidget *rows)
        : QAccessibleWidget(rows, QAccessible::PageTabList)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // Named like the control it belongs to (the window's page control).
        if (t == QAccessible::Name)
            return widget()->parentWidget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

class AccessibleTab final : public QAccessibleWidget
{
public:
    explicit AccessibleTab(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isChecked();
        s.checkable = false;
        s.checked = false;
        return s;
    }
    QStringList actionNames() const override { return { pressAction(), setFocusAction() }; }
    void doAction(const QString &name) override
    {
        // click() makes the group emit idClicked, so a press by assistive technology takes the
        // same path as the mouse.
        if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

// Qt asks this for every kind of object; a null result leaves the object to other factories and
// Qt's own interfaces.
QAccessibleInterface *tabAccessible(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (widget->objectName() == QLatin1String("TabRows")
        && qobject_cast<TabControl *>(widget->parentWidget()))
        return new AccessibleTabRows(widget);
    auto *button = qobject_cast<QAbstractButton *>(widget);
    if (button && button->property("tabButton").toBool())
        return new AccessibleTab(button);
    return nullptr;
}

// The tab that was and the one that is shown tell their new states.
void announceSelection(QAbstractButton *button)
{
    if (!button)
        return;
    // The event names the flags that changed, not their new values, so the same event suits both
    // tabs. Listeners read the value from state(), hence the button must be checked or unchecked
    // before this call.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

TabControl::TabControl(QWidget *parent)
    : QWidget(parent)
    , m_tabArea(new QWidget(this))
    , m_flow(new FlowLayout(m_tabArea))
    , m_buttons(new QButtonGroup(this))
    , m_pages(new QStackedWidget(this))
{
    // tabAccessible() looks for this name; under another one the rows would lose their role as a
    // tab list.
    m_tabArea->setObjectName(QStringLiteral("TabRows"));
    m_tabArea->setStyleSheet(QString::fromLatin1(kTabStyle));
    m_tabArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_pages->setFrameShape(QFrame::StyledPanel);
    m_buttons->setExclusive(true);
    // The factory is global, so the static runs the installation once, with the first control.
    static const bool accessible = [] {
        QAccessible::installFactory(tabAccessible);
        return true;
    }();
    Q_UNUSED(accessible);

    auto *layout = new QVBoxLayout(this);
    // Without margins the caption rows are as wide as the control, which event() relies on when it
    // passes its own width().
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabArea);
    layout->addWidget(m_pages, 1);

    // Clicking the tab already shown still sends idClicked; it is dropped so that currentChanged
    // tells of real changes only.
    connect(m_buttons, &QButtonGroup::idClicked, this, [this](int id) {
        const int previous = m_pages->currentIndex();
        if (id == previous)
            return;
        m_pages->setCurrentIndex(id);
        announceSelection(m_buttons->button(previous));
        announceSelection(m_buttons->button(id));
        Q_EMIT currentChanged(id);
    });

    auto addShortcut = [this](const QKeySequence &keys, int step) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { selectRelative(step); });
    };
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
    // With Shift held, Tab arrives as Backtab.
    addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
}

int TabControl::addTab(QWidget *page, const QString &caption)
{
    const int index = m_pages->addWidget(page);
    auto *button = new QToolButton(m_tabArea);
    button->setObjectName(page->objectName() + QStringLiteral("Tab"));
    button->setProperty("tabButton", true);
    button->setText(caption);
    button->setAccessibleName(caption);
    if (page->accessibleName().isEmpty())
        page->setAccessibleName(caption);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_buttons->addButton(button, index);
    m_flow->addWidget(button);
    // The stack shows its first page by itself; only the caption has to follow, and no
    // currentChanged is sent.
    if (index == 0)
        button->setChecked(true);
    return index;
}

int TabControl::count() const
{
    return m_pages->count();
}

int TabControl::currentIndex() const
{
    return m_pages->currentIndex();
}

void TabControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count() || index == currentIndex())
        return;
    const int previous = currentIndex();
    // setChecked() does not raise idClicked, so the steps of a click are repeated here and the
    // signal goes out once.
    m_buttons->button(index)->setChecked(true);
    m_pages->setCurrentIndex(index);
    announceSelection(m_buttons->button(previous));
    announceSelection(m_buttons->button(index));
    Q_EMIT currentChanged(index);
}

QWidget *TabControl::widget(int index) const
{
    return m_pages->widget(index);
}

QWidget *TabControl::currentWidget() const
{
    return m_pages->currentWidget();
}

QString TabControl::tabText(int index) const
{
    const QAbstractButton *button = m_buttons->button(index);
    return button ? button->text() : QString();
}

QAbstractButton *TabControl::tabButton(int index) const
{
    return m_buttons->button(index);
}

int TabControl::rowCount() const
{
    return m_flow->rowCount(m_tabArea->width());
}

// Resize covers a new width, LayoutRequest a caption that was added or renamed at the same width.
bool TabControl::event(QEvent *event)
{
    // The caption rows need more height when they wrap; tell the layout.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        m_tabArea->setFixedHeight(m_flow->heightForWidth(width()));
    return QWidget::event(event);
}

void TabControl::selectRelative(int step)
{
    if (count() == 0)
        return;
    // Adding count() keeps the sum from going negative: with three tabs, one step back from 0
    // gives (0 - 1 + 3) % 3 = 2, and one step on from 2 gives 0.
    setCurrentIndex((currentIndex() + step + count()) % count());
    // The focus moves to the caption even when a single tab leaves the index as it was.
    m_buttons->button(currentIndex())->setFocus(Qt::TabFocusReason);
}

} // namespace lumora
