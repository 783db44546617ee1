// A small deterministic random source: the same seed gives the same prints on
// every platform and library version (no std distributions).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace ridgewise::synth {

// Mixes a list of values into one well-spread 64-bit seed.
std::uint64_t derive_seed(std::initializer_list<std::uint64_t> parts);

// xoshiro256** seeded through splitmix64.
class Random {
  public:
    explicit Random(std::uint64_t seed);

    std::uint64_t next();
    // Uniform in [0, 1).
    double uniform();
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // Uniform integer in [low, high].
    int integer(int low, int high);
    // Standard normal (Box-Muller).
    double normal();
    bool chance(double probability) { return uniform() < probability; }

  private:
    std::uint64_t state_[4];
};

}  // namespace ridgewise::synth
