// The element-set fit classes of the `propagation` module, shared between
// the input classes, the result classes and the fit's error details.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "sgp4_fit/fit.hpp"

namespace veldrian::bind::propagation {

namespace py = pybind11;

// `TleFitMetadata`: the core metadata, with the element-set number as the
// signed width the class takes.
struct FitMetadataObject {
    std::uint32_t catalog_number = 0;
    std::string classification = "U";
    std::string international_designator;
    std::int32_t element_set_number = 999;
    std::int64_t rev_at_epoch = 0;
    std::string object_name;
};

// A new `TleFit` owning the fit.
py::object make_tle_fit(veldrian_core::astro::sgp4::fit::TleFit fit);

void add_xscale(py::module_& module);
void add_fit_sample(py::module_& module);
void add_fit_epoch(py::module_& module);
void add_tle_fit_metadata(py::module_& module);
void add_fit_statistics(py::module_& module);
void add_tle_fit(py::module_& module);
void add_fit_tle(py::module_& module);

}  // namespace veldrian::bind::propagation
