// What the fuzz targets share: a property check that names the failed condition and traps, so
// that libFuzzer reports a crash and keeps the input.
#pragma once

#include <cstdio>

// Traps when `condition` is false, after naming it and where it stands.
#define QV_REQUIRE(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      __builtin_trap();                                                                      \
    }                                                                                        \
  } while (false)
