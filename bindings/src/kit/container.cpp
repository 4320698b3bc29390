/*
 * Rebuilds a class property so that deleting it fails with a fixed message, and maps a Python
 * index to item 0 or 1 of a pair.
 */
#include "kit/container.hpp"

namespace veldrian::bind {

void refuse_delete(py::handle cls, const char* name) {
    // Read from the class `__dict__` to get the property object itself, whose getter, setter and
    // doc are reused below.
    py::object existing = py::reinterpret_borrow<py::object>(cls).attr("__dict__")[name];
    py::cpp_function deleter([](py::handle) {
        PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
        throw py::error_already_set();
    });
    py::object property = py::module_::import("builtins").attr("property");
    py::setattr(cls, name,
                property(existing.attr("fget"), existing.attr("fset"), deleter, existing.attr("__doc__")));
}

int pair_index(py::handle idx, const PairSpec& spec) {
    if (!PyLong_Check(idx.ptr())) {
        arg_convert("idx", [&]() -> int { throw type_conversion_error(idx, "int"); });
    }
    const std::int64_t i = arg_i64(idx, "idx");
    // With negative_indices on, -2 gives item 0 and -1 item 1; 2 and -3 fall through to
    // IndexError.
    if (i == 0 || (spec.negative_indices && i == -2)) return 0;
    if (i == 1 || (spec.negative_indices && i == -1)) return 1;
    throw py::index_error(spec.index_error);
}

}  // namespace veldrian::bind
