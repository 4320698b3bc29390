// The RINEX bindings: observation and navigation classes, reading functions
// and one constant in the module's fixed order. The satellite-system class is
// registered here, in its place among the observation classes, and nowhere
// else.
#include <pybind11/pybind11.h>

#include "rinex/crinex.hpp"
#include "id/gnss_system.hpp"
#include "kit/module.hpp"
#include "registry.hpp"
#include "rinex/lint.hpp"
#include "rinex/nav.hpp"
#include "rinex/obs_classes.hpp"
#include "rinex/obs_series.hpp"

namespace veldrian::bind {

void register_rinex(py::module_& module) {
    add_nav_leading_classes(module);
    add_gnss_system(module);
    rinex_obs::add_observation_kind(module);
    rinex_obs::add_obs_epoch_time(module);
    rinex_obs::add_obs_scale_factor(module);
    rinex_obs::add_obs_leap_seconds(module);
    rinex_obs::add_glonass_bias_result(module);
    rinex_obs::add_obs_phase_shift(module);
    rinex_obs::add_obs_header(module);
    rinex_obs::add_obs_value(module);
    rinex_obs::add_obs_epoch(module);
    rinex_obs::add_phase_shift_result(module);
    rinex_obs::add_obs_header_timeline(module);
    rinex_obs::add_observation_filter(module);
    rinex_obs::add_signal_policy(module);
    rinex_obs::add_observation_series(module);
    rinex_obs::add_obs_downgrade_change(module);
    rinex_obs::add_write_error_detail(module);
    rinex_obs::add_rinex_obs(module);
    add_nav_record_classes(module);
    add_nav_parse_classes(module);
    add_lint_classes(module);
    add_repair_classes(module);
    add_nav_record_functions(module);
    add_lint_functions(module);
    add_repair_functions(module);
    add_nav_encode_function(module);
    add_nav_header_functions(module);
    rinex_obs::add_obs_reading_functions(module);
    rinex_obs::add_downgrade_function(module);
    // The RINEX epoch flag of a cycle-slip record.
    add_object(module, "CYCLE_SLIP_FLAG", py::int_(6));
    add_crinex_functions(module);
}

}  // namespace veldrian::bind
