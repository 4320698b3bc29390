#include "kit/sealed_class.hpp"

namespace veldrian::bind {

void no_weak_references(py::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // The instance layout keeps its slot; only the type stops offering it.
    type->tp_weaklistoffset = 0;
    PyType_Modified(type);
}

}  // namespace veldrian::bind
