#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QStackedWidget;

namespace lumora {

class FlowLayout;

// A page control whose tab captions wrap into several rows when one row is
// too narrow for them (QTabBar scrolls instead), and light up under the mouse.
class TabControl : public QWidget
{
    Q_OBJECT

public:
    explicit TabControl(QWidget *parent = nullptr);

    int addTab(QWidget *page, const QString &caption);
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget *widget(int index) const;
    QWidget *currentWidget() const;
    QString tabText(int index) const;
    QAbstractButton *tabButton(int index) const;
    // Number of rows the captions take at the present width.
    int rowCount() const;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    bool event(QEvent *event) override;

private:
    void selectRelative(int step);

    QWidget *m_tabArea;
    FlowLayout *m_flow;
    QButtonGroup *m_buttons;
    QStackedWidget *m_pages;
};

} // namespace lumora
