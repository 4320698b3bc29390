// The one way a path text becomes the bytes handed to the system.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace veldrian::bind {

// `text` (a str, as os.fspath returns it) in the file-system encoding. A
// path with a NUL is refused ("embedded null byte") as the interpreter's
// own file functions refuse it: the system call would read the path only
// up to the NUL, which names another file.
std::string fs_encoded(pybind11::handle text);

}  // namespace veldrian::bind
