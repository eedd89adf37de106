#pragma once

#include <cstdio>
#include <cstdlib>

// A property that every input must keep: breaking it is a finding, as a crash is. The line
// printed says which property broke.
#define require(holds) requireAt((holds), __FILE__, __LINE__)

inline void requireAt(bool holds, const char *file, int line) {
    if (holds)
        return;
    std::fprintf(stderr, "%s:%d: a required property does not hold\n", file, line);
    std::abort();
}
