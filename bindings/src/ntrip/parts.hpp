// The pieces of the `ntrip` binding module, added by bindings/src/ntrip.cpp
// in its published order.
#pragma once

#include <pybind11/pybind11.h>

#include "ntrip/sourcetable.hpp"

namespace veldrian::bind::ntrip_binding {

namespace py = pybind11;

// Each of these functions puts one name on the module it is given. ntrip.cpp pairs each with that
// name in its tables, so a new one needs a declaration here and a row there.
void add_gga_position_class(py::module_& module);
void add_config_class(py::module_& module);
void add_chunked_decoder_class(py::module_& module);
void add_sourcetable_class(py::module_& module);
void add_record_class(py::module_& module);
void add_str_record_class(py::module_& module);
void add_cas_record_class(py::module_& module);
void add_net_record_class(py::module_& module);
void add_other_record_class(py::module_& module);
void add_handshake_class(py::module_& module);
void add_rejection_class(py::module_& module);
void add_event_class(py::module_& module);
void add_classification_class(py::module_& module);
void add_machine_class(py::module_& module);
void add_parse_sourcetable(py::module_& module);
void add_format_gga(py::module_& module);
void add_classify_http_response(py::module_& module);

// Takes the table by value, so a caller that is done with its table can move it in and the Python
// object becomes its owner.
py::object sourcetable_to_py(veldrian_core::ntrip::sourcetable::Sourcetable table);

}  // namespace veldrian::bind::ntrip_binding
