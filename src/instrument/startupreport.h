#pragma once

// The start-up's phases on stderr, for the start-up benchmark: with
// LUMORA_REPORT_STARTUP set, each phase prints
//   lumora: start-up <phase> <ms>
// where ms counts from the moment given in the variable (CLOCK_MONOTONIC in
// nanoseconds, as the benchmark took it just before starting the program),
// or from the first phase when it holds no such moment. Unset, nothing is
// printed.

namespace lumora {

void reportStartupPhase(const char *phase);

} // namespace lumora
