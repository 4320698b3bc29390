// The constructor doc of a class whose own doc begins with its text
// signature ("Name(sig)\n--\n\n..."). inspect.signature and help() read a
// class's signature from its __init__, so the signature must reach both;
// deriving one from the other keeps it written once.
#pragma once

#include <pybind11/pytypes.h>

#include <string>

namespace veldrian::bind {

// "__init__(self, sig)\n--\n\n" ("__init__(self)" for an empty signature).
// A class doc without a leading signature gives the empty text.
std::string init_doc(const char* class_doc);

// The same from the class's doc, for `cls.def(py::init(...), ...,
// init_doc(cls).c_str())` (pybind11 copies the text).
std::string init_doc(pybind11::handle cls);

}  // namespace veldrian::bind
