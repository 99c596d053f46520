#pragma once

#include <QString>

namespace lumora {

// The message box seam. Every box the program shows goes through it, so tests
// can record the texts and answer the questions. All boxes are modal: the call
// returns when the user has closed the box (window events keep running).
class MessageBoxes
{
public:
    enum class Answer { Ok, Yes, No };

    virtual ~MessageBoxes() = default;
    // Error box with a single OK button.
    virtual void error(const QString &text) = 0;
    // Information box with a single OK button.
    virtual void information(const QString &text) = 0;
    // Information box with Yes and No; closing the box answers No.
    virtual Answer question(const QString &text) = 0;
};

} // namespace lumora
