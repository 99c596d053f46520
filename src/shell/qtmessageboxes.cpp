/*
 * Shows each message as a modal box and holds the caller until the user has closed it. The three
 * public methods differ only in icon and buttons; show() builds the box, titles it, describes it
 * to screen readers and runs it on the stack.
 */
#include "shell/qtmessageboxes.h"

#include <QApplication>
#include <QMessageBox>

namespace lumora {

namespace {

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &text,
    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setAccessibleName(QApplication::applicationDisplayName());
    box.setAccessibleDescription(text);
    // A box raised while the window lives in the tray must still be seen.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, parent == nullptr || !parent->isVisible());
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void QtMessageBoxes::error(const QString &text)
{
    show(m_parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

void QtMessageBoxes::information(const QString &text)
{
    show(m_parent, QMessageBox::Information, text, QMessageBox::Ok);
}

MessageBoxes::Answer QtMessageBoxes::question(const QString &text)
{
    const auto button
        = show(m_parent, QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No);
    // Only the Yes button means yes, so closing the box by Escape counts as No.
    return button == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

} // namespace lumora
