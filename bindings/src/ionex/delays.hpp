// The broadcast ionosphere functions of the `ionex` binding module: the
// Klobuchar and NeQuick-G models in their native units and from a civil UTC
// epoch. The module's registration adds them at their place.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

// Adds klobuchar_native, galileo_nequick_g_native, nequick_g_stec_tecu,
// nequick_g_delay_m, ionosphere_delay_klobuchar and ionosphere_delay_nequick,
// in this order.
void add_ionosphere_delay_functions(pybind11::module_& module);

}  // namespace veldrian::bind
