// The IONEX header and mapping-function classes of the `ionex` binding
// module.
#pragma once

#include <pybind11/pybind11.h>

#include "ionex/header.hpp"
#include "ionex/mapping.hpp"

namespace veldrian::bind::ionex_header {

namespace py = pybind11;

// The Python `IonexMappingDeclaration` holds one core declaration.
struct MappingDeclaration {
    veldrian_core::ionex::header::IonexMappingDeclaration inner;
    friend bool operator==(const MappingDeclaration&, const MappingDeclaration&) = default;
};

// An `IonexMappingFunction` as it is, or a str converted exactly ("NONE",
// "COSZ", "QFAC", any other text kept unchanged); anything else raises
// ValueError "expected IonexMappingFunction or str".
veldrian_core::ionex::header::IonexMappingFunction mapping_function_from_py(py::handle obj);

// The declared function as a new IonexMappingFunction object, None when
// absent.
py::object mapping_function_to_py(const veldrian_core::ionex::header::IonexMappingDeclaration& declaration);

void register_mapping_function(py::module_& module);
void register_mapping_declaration(py::module_& module);
void register_header(py::module_& module);

}  // namespace veldrian::bind::ionex_header
