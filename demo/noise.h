#pragma once

#include <cstdint>

// Smooth pseudo-random fields for the weather: the same inputs always give
// the same value, so every request of one time slot tells the same story.
namespace lumora::demo {

// Value noise in [0, 1], smooth in all three coordinates.
double valueNoise(double x, double y, double z, std::uint32_t seed);
// Several octaves of value noise, normalised to [0, 1].
double fractalNoise(double x, double y, double z, int octaves, std::uint32_t seed);
// A well-mixed 32-bit hash of bytes, for names the site does not know.
std::uint32_t hashBytes(const char *data, long long size);

inline double smoothStep(double edge0, double edge1, double x)
{
    double t = (x - edge0) / (edge1 - edge0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

} // namespace lumora::demo
