/*
 * Passes whenever the test binary links against GoogleTest and starts.
 */
#include <gtest/gtest.h>
TEST(Build, Links) { SUCCEED(); }
