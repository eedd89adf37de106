#pragma once

#include <cstdlib>

// A property that every input must keep: breaking it is a finding, as a crash is.
inline void require(bool holds) {
    if (!holds)
        std::abort();
}
