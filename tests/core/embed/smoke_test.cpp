/*
 * Imports _veldrian into the embedded interpreter; an import that raises surfaces as a C++
 * exception and fails the test.
 */
#include <gtest/gtest.h>
#include <pybind11/embed.h>
TEST(Embed, ImportsModule) { pybind11::module_::import("_veldrian"); }
