#pragma once

#include "base/messageboxes.h"

class QWidget;

namespace lumora {

// The message boxes a user sees: modal, with the application's title.
class QtMessageBoxes final : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget *parent) { m_parent = parent; }

    void error(const QString &text) override;
    void information(const QString &text) override;
    Answer question(const QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace lumora
