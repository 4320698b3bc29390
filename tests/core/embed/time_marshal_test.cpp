// Epoch arrays to UTC instants and resolved time scales, and the length
// check of the frame functions, run in the embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "frames/frames.hpp"
#include "kit/numpy.hpp"
#include "marshal.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;

namespace {

// Evaluates a Python expression in a fresh scope where numpy is available as np, so nothing
// carries over from one call to the next.
py::object ev(const std::string& expr) {
    py::dict scope;
    scope["np"] = py::module_::import("numpy");
    return py::eval(expr, scope);
}

// Gives the text of a ValueError whichever way it arrives: as pybind11's C++ value_error or as an
// error already raised in Python. Other Python errors get the prefix "other: ", so they cannot
// match an expected text by accident. Any result of f is dropped.
template <typename F>
std::string value_error_text(F&& f) {
    try {
        f();
    } catch (py::value_error& e) {
        return e.what();
    } catch (py::error_already_set& e) {
        return e.matches(PyExc_ValueError) ? std::string(py::str(e.value())) : "other: " + std::string(e.what());
    }
    return "nothing raised";
}

}  // namespace

TEST(TimeMarshal, InstantsAndScalesInOrder) {
    const auto view = bind::i64_view1(ev("np.array([946728000000000, 0, -1], dtype=np.int64)"), "epochs");
    const auto instants = bind::marshal::instants_from_unix_micros(view, true);
    ASSERT_EQ(instants.size(), 3u);
    EXPECT_EQ(instants[0].unix_us, 946728000000000);
    EXPECT_EQ(instants[2].unix_us, -1);
    const auto scales = bind::marshal::time_scales_from_unix_micros(view, true);
    ASSERT_EQ(scales.size(), 3u);
    // 946728000 s after 1970 is 2000-01-01 12:00 UTC, where the Julian date is a whole number.
    EXPECT_EQ(scales[0].jd_whole, 2451545.0);
    // 64.184 s is the 32 s TAI-UTC offset of that date plus the fixed 32.184 s from TAI to TT. The
    // comparison is exact, so a change in rounding fails it.
    EXPECT_EQ(scales[0].tt_fraction, 64.184 / 86400);
    // The Unix epoch is Julian date 2440587.5; the half day is not part of jd_whole.
    EXPECT_EQ(scales[1].jd_whole, 2440587.0);
    EXPECT_TRUE(scales[1].ut1_status.has_value());
}

TEST(TimeMarshal, Refusals) {
    EXPECT_EQ(value_error_text([] {
                  bind::marshal::time_scales_from_unix_micros(bind::i64_view1(ev("np.zeros(0, dtype=np.int64)"), "e"),
                                                              true);
              }),
              "epochs array is empty");
    // The same empty array is accepted once the flag is false, and gives an empty result.
    EXPECT_TRUE(bind::marshal::time_scales_from_unix_micros(bind::i64_view1(ev("np.zeros(0, dtype=np.int64)"), "e"),
                                                            false)
                    .empty());
    // An epoch beyond the calendar is refused, not taken as unreachable.
    EXPECT_EQ(value_error_text([] {
                  bind::marshal::time_scales_from_unix_micros(
                      bind::i64_view1(ev("np.array([0, 2**63 - 1], dtype=np.int64)"), "e"), true);
              }),
              "epochs[1]: invalid time-scale input civil datetime: InvalidCivilDate");
    EXPECT_EQ(value_error_text([] {
                  // Taking every second element leaves three values 16 bytes apart, so the refusal
                  // comes from the stride and not from the length.
                  bind::marshal::instants_from_unix_micros(
                      bind::i64_view1(ev("np.zeros(6, dtype=np.int64)[::2]"), "e"), true);
              }),
              "The given array is not contiguous");
}

TEST(TimeMarshal, CheckLengths) {
    EXPECT_EQ(value_error_text([] { bind::frames::check_lengths(3, 3); }), "nothing raised");
    EXPECT_EQ(value_error_text([] { bind::frames::check_lengths(3, 2); }),
              "positions (3) and epochs (2) must have the same length");
}
