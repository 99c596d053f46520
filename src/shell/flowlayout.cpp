/*
 * Places items in rows by their size hints. One routine, layoutRows, does the row breaking:
 * heightForWidth and rowCount run it only to measure, setGeometry runs it to move the items, so
 * measured and placed rows agree for the same width.
 */
#include "shell/flowlayout.h"

#include <QWidget>

namespace lumora {

FlowLayout::FlowLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // An index out of range yields null, which ends Qt's walks over the items.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return layoutRows(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The largest single minimum is enough in width, since an item can have a row to itself.
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        width += item->sizeHint().width() + spacing();
        height = std::max(height, item->sizeHint().height());
    }
    return { width, height };
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    layoutRows(rect, true);
}

int FlowLayout::rowCount(int width) const
{
    int rows = 0;
    layoutRows(QRect(0, 0, width, 0), false, &rows);
    return rows;
}

int FlowLayout::layoutRows(const QRect &rect, bool apply, int *rows) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    int rowTotal = m_items.isEmpty() ? 0 : 1;
    for (QLayoutItem *item : m_items) {
        const QSize hint = item->sizeHint();
        // right() is x + width - 1, hence the + 1: in a width of 100 without spacing, a second
        // item of 50 just fits and a third wraps. The first test keeps an overwide item from
        // leaving an empty row above it.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + spacing();
            rowHeight = 0;
            ++rowTotal;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing();
        rowHeight = std::max(rowHeight, hint.height());
    }
    if (rows)
        *rows = rowTotal;
    const QMargins m = contentsMargins();
    // y started below the top margin, so only the bottom one is added.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace lumora
