#include "kit/required.hpp"

#include "kit/args.hpp"

namespace veldrian::bind {

py::object required_argument() {
    // Created on first use while the interpreter runs and kept for the
    // process's life, so the default stored in every signature stays valid.
    static PyObject* const marker = [] {
        PyObject* made = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
        if (made == nullptr) throw py::error_already_set();
        return made;
    }();
    return py::reinterpret_borrow<py::object>(marker);
}

void require_argument(py::handle obj, const char* name) {
    if (obj.ptr() == required_argument().ptr()) raise_argument_error(name, "missing required argument");
}

}  // namespace veldrian::bind
