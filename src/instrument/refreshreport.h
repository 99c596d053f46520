#pragma once

// What the refresh and the gate did, on stderr, for the tests of the real
// program: they wait for these lines instead of a number of milliseconds.
// With LUMORA_REPORT_REFRESH set, each event prints one line
//   lumora: refresh start          a refresh was asked for (by anyone)
//   lumora: refresh end <how>      done, no-connection (its test failed),
//                                  gate-shut or busy (the gate message),
//                                  closing, or failed (an error escaped)
//   lumora: gate open              the gate reopened
//   lumora: machine <what>         sleep, wake, online or offline was heard;
//                                  watched (the system bus listened to) or
//                                  unwatched (no system bus)
// The window prints "gate open" and "machine ..." once whatever the event
// set off has started: a refresh it asked for prints "refresh start" first.
// Unset, nothing is printed.

namespace lumora {

bool refreshReportWanted();
void reportRefreshEvent(const char *event);

} // namespace lumora
