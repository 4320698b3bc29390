// The `exact_cache` binding module. So far it holds the validation of an
// identity JSON text, which the exact cache keys its entries by.
#include <pybind11/pybind11.h>

#include <string>

#include "data/identity.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

void data_validate_product_identity(py::object identity_json) {
    const std::string json = arg_str(identity_json, "identity_json");
    auto identity = veldrian_core::data::identity_from_json(json);
    if (!identity) throw py::value_error(identity.error().message);
}

}  // namespace

void register_exact_cache(py::module_& module) {
    add_function(module, "data_validate_product_identity", &data_validate_product_identity,
                 "data_validate_product_identity(identity_json)\n--\n\n", py::arg("identity_json"));
}

}  // namespace veldrian::bind
