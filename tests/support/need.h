// What a test needs from the machine (an X display, stencil bits). Without it a test
// is skipped on a developer's machine; in CI, where it is always there, it fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#define NEED(condition, what)                  \
    if (condition) {                           \
    } else if (std::getenv("CI")) {            \
        FAIL() << "missing: " << what;         \
    } else                                     \
        GTEST_SKIP() << what
