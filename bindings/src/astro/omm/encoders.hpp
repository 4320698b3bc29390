// The GP JSON and CSV encoders of the `omm` binding module, added to its
// function table in registration order.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

void add_encode_omm_json_array(py::module_& module);
void add_encode_omm_json_array_discarding_comments(py::module_& module);
void add_encode_omm_csv(py::module_& module);
void add_encode_omm_csv_discarding_comments(py::module_& module);

}  // namespace veldrian::bind
