// A broken invariant of the geoid code (a compiled-in table or dimensions
// that cannot be refused): the process stops with the invariant's text
// rather than carry on with a grid that does not exist.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace veldrian_core::geoid {

[[noreturn]] inline void broken_invariant(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace veldrian_core::geoid
