/*
 * Overrides append their argument to public lists, or answer from a public field, so a test
 * presets the answers, drives the window and then reads what it asked for, with no dialog, browser
 * or desktop involved.
 */
#pragma once

// Recording stand-ins for the window's seams: message boxes, the clock and
// the desktop.

#include "base/clock.h"
#include "base/messageboxes.h"
#include "shell/desktopseam.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QStringList>

namespace lumora::test {

class RecordingBoxes final : public MessageBoxes
{
public:
    QStringList errors;
    QStringList informations;
    QStringList questions;
    // Returned for each question until a test changes it.
    Answer answer = Answer::No;

    void error(const QString &text) override { errors << text; }
    void information(const QString &text) override { informations << text; }
    Answer question(const QString &text) override
    {
        questions << text;
        return answer;
    }
    int total() const { return int(errors.size() + informations.size() + questions.size()); }
    // Empties the lists only; a changed answer stays in force.
    void clear()
    {
        errors.clear();
        informations.clear();
        questions.clear();
    }
};

class FakeClock final : public Clock
{
public:
    // Stands still until a test assigns another time.
    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(14, 3, 9));
    QDateTime now() const override { return time; }
};

class RecordingDesktop final : public DesktopSeam
{
public:
    QByteArrayList openedUrls;
    QStringList wallpapers;

    void openUrl(const QByteArray &url) override { openedUrls << url; }
    void setWallpaper(const QString &bmpPath) override { wallpapers << bmpPath; }
};

} // namespace lumora::test
