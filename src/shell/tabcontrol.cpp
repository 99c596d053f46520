#include "shell/tabcontrol.h"

#include "shell/flowlayout.h"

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

} // namespace

TabControl::TabControl(QWidget *parent)
    : QWidget(parent)
    , m_tabArea(new QWidget(this))
    , m_flow(new FlowLayout(m_tabArea))
    , m_buttons(new QButtonGroup(this))
    , m_pages(new QStackedWidget(this))
{
    m_tabArea->setObjectName(QStringLiteral("TabRows"));
    m_tabArea->setStyleSheet(QString::fromLatin1(kTabStyle));
    m_tabArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_pages->setFrameShape(QFrame::StyledPanel);
    m_buttons->setExclusive(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabArea);
    layout->addWidget(m_pages, 1);

    connect(m_buttons, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == m_pages->currentIndex())
            return;
        m_pages->setCurrentIndex(id);
        Q_EMIT currentChanged(id);
    });

    auto addShortcut = [this](const QKeySequence &keys, int step) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { selectRelative(step); });
    };
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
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
    button->setCheckable(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_buttons->addButton(button, index);
    m_flow->addWidget(button);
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
    m_buttons->button(index)->setChecked(true);
    m_pages->setCurrentIndex(index);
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
    setCurrentIndex((currentIndex() + step + count()) % count());
    m_buttons->button(currentIndex())->setFocus(Qt::TabFocusReason);
}

} // namespace lumora
