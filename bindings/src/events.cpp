// The `events` binding module. So far it holds the DOP result class that
// the single-point solutions hand out.
#include "events_dop.hpp"
#include "registry.hpp"

namespace veldrian::bind {

void register_events(py::module_& module) { add_dop_class(module); }

}  // namespace veldrian::bind
