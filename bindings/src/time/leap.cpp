// The `leap` binding module: the UTC offsets of GPS time and TAI at a UTC
// Julian date.
#include <pybind11/pybind11.h>

#include "astro/time/scales.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "registry.hpp"

namespace veldrian::bind {

void register_leap(py::module_& module) {
    namespace scales = veldrian_core::astro::time::scales;
    add_function(
        module, "gps_utc_offset_s",
        [](py::object jd_utc) { return scales::gps_utc_offset_s(arg_f64(jd_utc, "jd_utc")); },
        "gps_utc_offset_s(jd_utc)\n--\n\nGPS - UTC in seconds at a UTC Julian date (NaN for a non-finite date).",
        py::arg("jd_utc"));
    add_function(
        module, "tai_utc_offset_s",
        [](py::object jd_utc) { return scales::tai_utc_offset_s(arg_f64(jd_utc, "jd_utc")); },
        "tai_utc_offset_s(jd_utc)\n--\n\nTAI - UTC in seconds at a UTC Julian date (NaN for a non-finite date).",
        py::arg("jd_utc"));
}

}  // namespace veldrian::bind
