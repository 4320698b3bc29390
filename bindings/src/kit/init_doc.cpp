#include "kit/init_doc.hpp"

#include <pybind11/pybind11.h>

#include <string_view>

namespace veldrian::bind {

std::string init_doc(const char* class_doc) {
    if (class_doc == nullptr) return {};
    const std::string_view doc(class_doc);
    const std::size_t open = doc.find('(');
    const std::size_t end = doc.find(")\n--\n\n");
    if (open == std::string_view::npos || end == std::string_view::npos || end < open) return {};
    const std::string_view params = doc.substr(open + 1, end - open - 1);
    std::string out = "__init__(self";
    if (!params.empty()) {
        out += ", ";
        out += params;
    }
    out += ")\n--\n\n";
    return out;
}

std::string init_doc(pybind11::handle cls) {
    // __doc__ has the signature cut off; the type's own doc keeps it.
    return init_doc(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_doc);
}

}  // namespace veldrian::bind
