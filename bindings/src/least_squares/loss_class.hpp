// The Python `Loss` class: the robust loss of the module's least-squares
// fits, registered with the propagation module and taken by every option
// class that selects a loss.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "kestrum/types.hpp"

namespace veldrian::bind {

namespace py = pybind11;

py::object loss_type();

// Adds `Loss` to the module (its slot of the propagation registration).
void add_loss_class(py::module_& module);

// Only a `Loss` instance is accepted; anything else is the argument error
// naming `name`.
kestrum::trf::LossKind loss_from_py(py::handle obj, const char* name);

// A `loss` argument: a `Loss` instance, or the exact lower-case label of a
// member as text. Another text is the unknown-loss ValueError; anything
// else the TypeError naming `loss`.
kestrum::trf::LossKind extract_loss(py::handle obj);

// "linear", "soft_l1", "huber", "cauchy" or "arctan".
std::string_view loss_label(kestrum::trf::LossKind loss);

// A new `Loss` instance holding the variant.
py::object loss_to_py(kestrum::trf::LossKind loss);

}  // namespace veldrian::bind
