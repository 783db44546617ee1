/*
 * A deterministic generator whose outputs depend only on the seed. derive_seed chains a mixing
 * step through each value in turn, so both the values and their order matter. Floats use the top
 * 53 bits of an output, integers reduce it modulo the range, and normals take two uniforms each.
 */
#include "synth/random.h"

#include <cmath>
#include <numbers>

namespace ridgewise::synth {

namespace {

std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t rotate_left(std::uint64_t x, int k)
{
    // Callers pass only 7 and 45.
    return (x << k) | (x >> (64 - k));
}

}  // namespace

std::uint64_t derive_seed(std::initializer_list<std::uint64_t> parts)
{
    std::uint64_t state = 0x243F6A8885A308D3ull;
    std::uint64_t mixed = 0;
    for (const std::uint64_t part : parts) {
        // Each part is folded into the state left by the previous one, so {1, 2} and {2, 1} give
        // different seeds.
        state ^= part;
        mixed = splitmix64(state);
        state = mixed;
    }
    return mixed;
}

Random::Random(std::uint64_t seed)
{
    // seed is a by-value copy, so four successive outputs fill the four state words.
    for (auto& word : state_) word = splitmix64(seed);
}

std::uint64_t Random::next()
{
    const std::uint64_t result = rotate_left(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate_left(state_[3], 45);
    return result;
}

double Random::uniform()
{
    // 53 bits times 2^-53 gives multiples of 2^-53 from 0 up to, never reaching, 1.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

int Random::integer(int low, int high)
{
    // The span is computed in 64 bits, so even the full int range fits; e.g. low = -2, high = 2
    // gives 5. high must not be below low.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low + 1);
    return low + static_cast<int>(next() % span);
}

double Random::normal()
{
    const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    // Only the cosine half of Box-Muller is used, so each call spends two uniforms.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace ridgewise::synth
