/*
 * Hashes lattice points into fixed values from 0 to 1, blends the eight corners around a point
 * into a smooth field and sums octaves of it. No state is kept, so a result depends on the
 * arguments alone.
 */
#include "noise.h"

#include <cmath>

namespace lumora::demo {

namespace {

std::uint32_t mix(std::uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

double lattice(int x, int y, int z, std::uint32_t seed)
{
    std::uint32_t h = seed;
    h = mix(h ^ static_cast<std::uint32_t>(x) * 0x9e3779b1U);
    h = mix(h ^ static_cast<std::uint32_t>(y) * 0x85ebca77U);
    h = mix(h ^ static_cast<std::uint32_t>(z) * 0xc2b2ae3dU);
    return (h & 0xffffffU) / double(0xffffff);
}

double fade(double t)
{
    return t * t * t * (t * (t * 6 - 15) + 10);
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

double valueNoise(double x, double y, double z, std::uint32_t seed)
{
    // Floor, not a plain cast, keeps the fractions within 0 to 1 for negative coordinates: -0.3
    // gives cell -1 and fraction 0.7.
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    const double tx = fade(x - fx), ty = fade(y - fy), tz = fade(z - fz);
    double layer[2];
    for (int dz = 0; dz < 2; ++dz) {
        const double a
            = lerp(lattice(ix, iy, iz + dz, seed), lattice(ix + 1, iy, iz + dz, seed), tx);
        const double b
            = lerp(lattice(ix, iy + 1, iz + dz, seed), lattice(ix + 1, iy + 1, iz + dz, seed), tx);
        layer[dz] = lerp(a, b, ty);
    }
    return lerp(layer[0], layer[1], tz);
}

double fractalNoise(double x, double y, double z, int octaves, std::uint32_t seed)
{
    double sum = 0, amplitude = 1, total = 0, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(x * frequency, y * frequency, z * frequency, seed + 977U * i);
        total += amplitude;
        amplitude *= 0.5;
        frequency *= 2.03;
    }
    // At least one octave is needed, or this divides 0 by 0; two octaves divide by 1.5.
    return sum / total;
}

std::uint32_t hashBytes(const char *data, long long size)
{
    std::uint32_t h = 2166136261U;
    for (long long i = 0; i < size; ++i) {
        // The unsigned cast stops bytes from 0x80 up being sign-extended, which would change the
        // hash where char is signed.
        h ^= static_cast<unsigned char>(data[i]);
        h *= 16777619U;
    }
    return mix(h);
}

} // namespace lumora::demo
