#pragma once

#include <cstddef>

namespace flenn {

// `seed` with `value` mixed in, for hashes of values made of several fields.
inline std::size_t hashCombined(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

} // namespace flenn
