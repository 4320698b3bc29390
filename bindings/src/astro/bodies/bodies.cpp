// The `bodies` binding module: geocentric Sun and Moon positions from the
// analytic series for arrays of UTC epochs, in the mean equator and equinox
// of date (`sun_moon_eci`) or in the ITRS (`sun_moon_ecef`).
//
// A batch is a few microseconds per epoch: long ones run on the worker pool
// without the interpreter lock and stop at Ctrl-C (marshal::fill_rows).
#include <pybind11/pybind11.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "astro/bodies/sun_moon.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace sm = veldrian_core::astro::bodies::sun_moon;
using veldrian_core::astro::time::scales::TimeScales;
using Row = std::array<double, 3>;

// Row i of `sun` and row i of `moon` belong to the same epoch, so the two vectors must keep equal
// lengths.
struct SunMoonBatch {
    // Not owned: the pointer must outlive the batch, which holds because both producers pass
    // string literals.
    const char* frame;  // "eci" or "ecef"
    std::vector<Row> sun;
    std::vector<Row> moon;
};

template <typename Evaluate>
SunMoonBatch batch(py::object epochs, const char* frame, Evaluate&& evaluate) {
    // `epochs` is taken by value, so this call holds its own reference to the Python object for as
    // long as the view is in use.
    require_argument(epochs, "epochs_unix_us");
    const I64View1 view = i64_view1(epochs, "epochs_unix_us");
    // All epochs are converted to time scales before any position is evaluated, so the loop below
    // works on plain C++ data. An input of 1500000 means 1.5 s after the Unix epoch.
    const std::vector<TimeScales> scales = marshal::time_scales_from_unix_micros(view, true, "epochs_unix_us");
    // Both vectors get their full length up front: three epochs give three rows each. The row
    // callback then only assigns to its own index, with no resizing, which matters when rows are
    // filled from several threads and also preserves input order.
    SunMoonBatch out{frame, std::vector<Row>(scales.size()), std::vector<Row>(scales.size())};
    // The callbacks may run without the interpreter lock, so neither they nor `evaluate` may touch
    // Python objects.
    const auto refused = marshal::fill_rows(
        scales.size(), [&](std::size_t i) { return evaluate(scales[i]); },
        [&](std::size_t i, const sm::SunMoonVectors& v) {
            out.sun[i] = v.sun;
            out.moon[i] = v.moon;
        },
        marshal::kRowsPerCostlyRun);
    // One refused epoch fails the whole batch. The error is raised only after `fill_rows` has
    // returned, and the partly filled `out` is discarded.
    if (refused) throw py::value_error(refused->error.display());
    return out;
}

// The wrapper supplies just the frame label and the per-epoch function; `batch` does the rest. The
// two must be changed together, since nothing checks that the label describes the evaluated frame.
SunMoonBatch sun_moon_eci(py::object epochs) {
    return batch(epochs, "eci", [](const TimeScales& ts) { return sm::sun_moon_eci_at(ts); });
}

SunMoonBatch sun_moon_ecef(py::object epochs) {
    return batch(epochs, "ecef", [](const TimeScales& ts) { return sm::sun_moon_ecef(ts); });
}

}  // namespace

void register_bodies(py::module_& module) {
    auto cls = add_class<SunMoonBatch>(module, "SunMoon",
                                       "Geocentric Sun and Moon positions for a batch of epochs: `sun` and `moon` are float64\n"
                                       "arrays of shape (n, 3) in metres, in the frame (mean equator and equinox of date, or\n"
                                       "ITRS) fixed by the function that produced the object.");
    no_constructor(cls);
    // Each read of the property calls `rows_to_array` again, so Python code that indexes in a loop
    // should keep the array in a variable.
    cls.def_property_readonly("sun", [](const SunMoonBatch& b) { return marshal::rows_to_array<3>(b.sun); });
    cls.def_property_readonly("moon", [](const SunMoonBatch& b) { return marshal::rows_to_array<3>(b.moon); });
    // The length of `sun` stands for both bodies, because `batch` sizes the two vectors alike.
    cls.def_property_readonly("epoch_count", [](const SunMoonBatch& b) { return b.sun.size(); });
    cls.def("__len__", [](const SunMoonBatch& b) { return b.sun.size(); });
    // Three epochs from `sun_moon_eci` print as SunMoon(frame='eci', epoch_count=3); the
    // coordinates themselves are left out, so long batches stay readable.
    cls.def("__repr__", [](const SunMoonBatch& b) {
        return std::string("SunMoon(frame='") + b.frame + "', epoch_count=" + std::to_string(b.sun.size()) + ")";
    });
    add_function(module, "sun_moon_eci", &sun_moon_eci,
                 "sun_moon_eci(epochs_unix_us)\n--\n\n"
                 "Geocentric Sun and Moon in the mean equator and equinox of date, metres, at each UTC epoch\n"
                 "of a 1-D int64 array of Unix microseconds, in input order.",
                 py::arg("epochs_unix_us") = required_argument());
    // Shares the argument name and result class with `sun_moon_eci`, so in Python only the repr's
    // frame label tells the two kinds of result apart.
    add_function(module, "sun_moon_ecef", &sun_moon_ecef,
                 "sun_moon_ecef(epochs_unix_us)\n--\n\n"
                 "The same rotated into the ITRS (no polar motion). An epoch outside the embedded UT1 table\n"
                 "raises ValueError.",
                 py::arg("epochs_unix_us") = required_argument());
}

}  // namespace veldrian::bind
