#pragma once

namespace lumora {

// The three maps of Hungary the site offers, in the order the program
// downloads and rotates them. The numbers are stored and compared as such.
enum class MapKind : int { Hoterkep = 0, Lumora = 1, Szelterkep = 2 };

constexpr int kMapKindCount = 3;

} // namespace lumora
