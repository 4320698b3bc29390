// Comparing a detail dictionary with a Python literal, key order included.
#pragma once

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

// The dictionary's items, in insertion order, against a Python literal.
inline void expect_items(const pybind11::dict& actual, const std::string& expected) {
    namespace py = pybind11;
    py::dict scope;
    const py::object want = py::eval(expected, scope);
    const bool same = py::eval("lambda a, b: list(a.items()) == list(b.items())", scope)(actual, want).cast<bool>();
    EXPECT_TRUE(same) << py::repr(actual).cast<std::string>() << "\n  expected\n" << expected;
}
