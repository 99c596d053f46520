#pragma once

// The life of the process, and what each outside event does in each phase.
//
// Phases, in order (a phase is never entered again):
//   BeforeWindow  the lock is taken (or handed over) and the program waits for
//                 a tray host, up to 10 s with "/m" (a plain start does not
//                 wait). No window exists.
//   StartingUp    the window exists, with its tray icons; its start-up
//                 sequence runs and waits on the network (the connection
//                 test, the version file) and on boxes (no connection, the
//                 update question, the first-run notice), with window events
//                 running in nested loops. The window is not shown yet.
//   Running       the window has been shown; the start-up refresh follows
//                 10 ms later. Refreshes run from here on, each waiting on
//                 the network in nested loops as well.
//   Closing       an exit was asked for. Final. It ends with the user's
//                 wallpaper given back, which may wait for the desktop's tool
//                 up to the wallpaper's budget (3 s), never longer.
//
// Events, by phase:
//   SIGTERM, SIGHUP, SIGINT; the close request; "Kilépés" on the toolbar or
//   in the tray menu: in every phase an exit. It enters Closing at once:
//   every waiting transfer fails, no transfer starts, no box is shown any
//   more and an open one is closed, the timers stop, the window and the tray
//   icons hide, every waiting loop unwinds, the start-up sequence stops at
//   its next step and the message loop is not entered or is left. No timer
//   starts again and the desktop is handed no wallpaper change (also when
//   the exit came while the refresh waited for its bitmap). The user's
//   wallpaper is given back and the exit code is 0. Before the window (a
//   second start waiting for the first copy's answer) the process ends at
//   once.
//   A tray icon click or double click, "Megnyitás", "Frissítés" in the tray
//   menu, a second start's knock: they need the window. Running: they act at once. Before
//   that (also while a start-up box is open: a StatusNotifierItem host's
//   clicks come over D-Bus, past the box's modality) they are kept (once, however many arrive) and
//   act once, when the window is first shown: it comes forward in its normal state, also on a
//   "/m" start (the user asked for it after the login did). The start-up
//   refresh is the refresh a "Frissítés" asked for; no second one is
//   started. Closing: dropped; a second start is not answered, and once
//   this copy has gone it takes the lock and runs as the program.
//   A schedule tick: only counts or refreshes while the gate is open, and
//   the gate is closed until the start-up refresh and during any refresh.
//   The refresh button (toolbar) exists for the user once the window is
//   shown. While a refresh runs, from its first step (its connection test)
//   to its last, any further refresh request is answered by the gate
//   message; the refresh in progress is never run twice or nested.
//
// A failure escaping a handler still reaches the standard error box, except
// while Closing, when no box is shown.

#include "base/messageboxes.h"

#include <QObject>

namespace lumora {

class Lifecycle : public QObject
{
    Q_OBJECT

public:
    enum class Phase { BeforeWindow, StartingUp, Running, Closing };

    using QObject::QObject;

    Phase phase() const { return m_phase; }
    bool isClosing() const { return m_phase == Phase::Closing; }
    bool isRunning() const { return m_phase == Phase::Running; }

    // Moves on to a later phase; asking for an earlier one (or any phase
    // once closing) changes nothing.
    void enter(Phase phase);

    // An exit asked for at any moment. The first call enters Closing, emits
    // closing() and tells the message loop and every nested loop to end;
    // later calls do nothing.
    void requestExit();

signals:
    // Emitted once, when an exit is asked for.
    void closing();

private:
    Phase m_phase = Phase::BeforeWindow;
};

// The window's boxes: shown through the given seam until an exit is asked
// for, after that not at all (a question then answers No).
class QuietWhenClosing final : public MessageBoxes
{
public:
    QuietWhenClosing(MessageBoxes &boxes, const Lifecycle &life)
        : m_boxes(boxes)
        , m_life(life)
    {
    }
    void error(const QString &text) override
    {
        if (!m_life.isClosing())
            m_boxes.error(text);
    }
    void information(const QString &text) override
    {
        if (!m_life.isClosing())
            m_boxes.information(text);
    }
    Answer question(const QString &text) override
    {
        return m_life.isClosing() ? Answer::No : m_boxes.question(text);
    }

private:
    MessageBoxes &m_boxes;
    const Lifecycle &m_life;
};

} // namespace lumora
