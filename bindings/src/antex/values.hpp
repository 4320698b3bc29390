// The small classes of the `antex` binding module: the validity instant, the
// error detail, the header and record classes, the enumerations and the
// classes of a block's contents. The product and antenna classes and
// `load_antex` live in antex/antex.cpp.
#pragma once

#include <pybind11/pybind11.h>

#include "antex/antex.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind::antex_values {

namespace py = pybind11;

// The refusal as an exception of the class `exception_class` gives, with
// the message as its only argument and an AntexErrorDetail in `detail`;
// a failure while building it replaces it.
PendingError antex_error(PendingError::ClassAccessor exception_class, const veldrian_core::antex::AntexError& error);

// Member objects of the enumerations.
py::object antenna_kind_member(veldrian_core::antex::AntennaKind kind);

// A new writable float64 (3,) array.
py::object neu_array(const veldrian_core::antex::Neu& neu);

// "[n, e, u]" with the debug float form.
std::string neu_text(const veldrian_core::antex::Neu& neu);

// Registration in start-up order: AntexErrorDetail to AntexFrequency, then
// AntexDateTime separately (it comes after them in the module's order).
void register_value_classes(py::module_& module);
void register_date_time(py::module_& module);

}  // namespace veldrian::bind::antex_values
