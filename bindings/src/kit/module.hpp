// Adding names to the module: every public name is appended to __all__
// before the attribute is set, so __all__ lists the surface in the order
// start-up and the registrations add it.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace veldrian::bind {

namespace py = pybind11;

// Appends `name` to the module's __all__, creating the list on first use.
void append_all(py::module_& module, const char* name);

// Appends `name` to __all__, then sets the module attribute.
void add_object(py::module_& module, const char* name, py::handle object);

// The module every wrapped class reports, whatever name the module was
// imported under.
inline constexpr const char* kClassModule = "veldrian._veldrian";

// Sets the class's __module__ to kClassModule.
void set_class_module(py::handle cls);

// A class: its name goes to __all__ first, then pybind11 sets the attribute.
// The class reports the module "veldrian._veldrian". For the value-class
// conventions (no constructor, equality, hashing) see kit/value_class.hpp.
template <typename T, typename... Options, typename... Extra>
py::class_<T, Options...> add_class(py::module_& module, const char* name, const char* doc,
                                    Extra&&... extra) {
    append_all(module, name);
    py::class_<T, Options...> cls(module, name, doc, std::forward<Extra>(extra)...);
    set_class_module(cls);
    return cls;
}

// A function: `doc` must be the full "name(sig)\n--\n\ntext" form so that
// __text_signature__ comes out exactly.
template <typename Func, typename... Extra>
void add_function(py::module_& module, const char* name, Func&& f, const char* doc,
                  Extra&&... extra) {
    append_all(module, name);
    module.def(name, std::forward<Func>(f), doc, std::forward<Extra>(extra)...);
}

}  // namespace veldrian::bind
