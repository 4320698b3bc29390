/*
 * Converts the errors of the wide-lane, ionosphere-free, wide-lane-fixed and RINEX arc steps into
 * Python detail dictionaries and pending SolveErrors. The wide-lane-fixed error sits outermost:
 * its "cause" is the full dictionary of the stage that failed, built here or by the arc error
 * functions, and that dictionary may hold a further cause. Variants are taken apart with
 * `std::get_if` chains, so the compiler does not report an alternative that has no branch. The
 * interpreter lock must be held, since each step creates Python objects.
 */
#include "rtk/error_detail_wl.hpp"

#include <string>
#include <variant>

#include "errors/core_detail.hpp"
#include "rtk_filter/arc/iono_free_arc.hpp"
#include "rtk_filter/arc/wide_lane_fixed.hpp"
#include "rtk_filter/rinex_arc/records.hpp"
#include "errors/solver_detail.hpp"
#include "rtk/error_detail_arc.hpp"

namespace veldrian::bind {

namespace {

namespace core_rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;

// The function of the same name in the arc error source is local to that source, so this one needs
// its own definition. It adds no "message" key.
py::dict short_detail(const char* family, const char* kind) {
    py::dict d;
    d["family"] = family;
    d["kind"] = kind;
    return d;
}

// Tests one alternative at a time and returns at the first match; whatever is left must be the
// last type, which `std::get` enforces by throwing.
py::dict wide_lane_detail(const core_rtk::WideLaneError& error) {
    namespace e = core_rtk::wl_error;
    constexpr const char* kFamily = "WideLaneError";
    if (const auto* v = std::get_if<e::InvalidInput>(&error.value)) {
        py::dict d = short_detail(kFamily, "invalid_input");
        d["field"] = utf8_str(v->field);
        d["reason"] = utf8_str(v->reason);
        return d;
    }
    if (const auto* v = std::get_if<e::ReferenceSatelliteMissing>(&error.value)) {
        py::dict d = short_detail(kFamily, "reference_satellite_missing");
        d["satellite_id"] = utf8_str(v->satellite_id);
        return d;
    }
    if (const auto* v = std::get_if<e::WideLaneFailed>(&error.value)) {
        py::dict d = short_detail(kFamily, "wide_lane_failed");
        d["satellite_id"] = utf8_str(v->satellite_id);
        // The satellite id says where the combination failed, and the nested carrier-phase
        // dictionary says why.
        d["cause"] = carrier_phase_detail(v->reason);
        return d;
    }
    if (const auto* v = std::get_if<e::TooFewWideLaneEpochs>(&error.value)) {
        // An ambiguity seen in 3 epochs where 10 are needed reports count 3 and minimum 10.
        py::dict d = short_detail(kFamily, "too_few_wide_lane_epochs");
        d["ambiguity_id"] = utf8_str(v->ambiguity_id);
        d["count"] = py::int_(v->count);
        d["minimum"] = py::int_(v->minimum);
        return d;
    }
    const auto& v = std::get<e::WideLaneNotInteger>(error.value);
    py::dict d = short_detail(kFamily, "wide_lane_not_integer");
    d["ambiguity_id"] = utf8_str(v.ambiguity_id);
    // The mean is fractional and the fixed value is an integer, so a reader can see how far apart
    // they are: a mean of 4.37 against a fixed 4 is 0.37 cycles off.
    set_float(d, "mean_cycles", v.mean_cycles);
    d["fixed_cycles"] = py::int_(v.fixed_cycles);
    return d;
}

py::dict ionosphere_free_baseline_detail(const core_rtk::IonosphereFreeBaselineError& error) {
    namespace e = core_rtk::if_error;
    constexpr const char* kFamily = "IonosphereFreeBaselineError";
    if (const auto* v = std::get_if<e::InvalidInput>(&error.value)) {
        py::dict d = short_detail(kFamily, "invalid_input");
        d["field"] = utf8_str(v->field);
        d["reason"] = utf8_str(v->reason);
        return d;
    }
    // Holds no data, so the alternative is only tested for and no pointer to it is taken.
    if (std::holds_alternative<e::NoEpochs>(error.value)) return short_detail(kFamily, "no_epochs");
    if (const auto* v = std::get_if<e::InconsistentFrequencies>(&error.value)) {
        py::dict d = short_detail(kFamily, "inconsistent_frequencies");
        d["ambiguity_id"] = utf8_str(v->ambiguity_id);
        return d;
    }
    // Shares its cause format with the final case below, but has no satellite id to report.
    if (const auto* v = std::get_if<e::NarrowLaneFailed>(&error.value)) {
        py::dict d = short_detail(kFamily, "narrow_lane_failed");
        d["cause"] = ionosphere_free_detail(v->error);
        return d;
    }
    // Reached only when the tests above have failed. An alternative added to the variant needs a
    // branch before this line, or `std::get` throws an exception that the Python handlers below do
    // not catch.
    const auto& v = std::get<e::IonosphereFreeFailed>(error.value);
    py::dict d = short_detail(kFamily, "ionosphere_free_failed");
    d["satellite_id"] = utf8_str(v.satellite_id);
    d["cause"] = ionosphere_free_detail(v.reason);
    return d;
}

}  // namespace

// The chain has no final `else`: a kind without a branch still yields a valid dictionary with
// family, message and kind, but without further fields.
py::dict wide_lane_arc_detail(const arc::RtkWideLaneArcError& error) {
    namespace e = arc::wide_lane_arc_error;
    py::dict d = detail("RtkWideLaneArcError", error.message());
    d["kind"] = utf8_str(error.kind_name());
    if (const auto* v = std::get_if<e::Reference>(&error.value)) {
        d["cause"] = double_difference_detail(v->error);
    } else if (const auto* v = std::get_if<e::CycleSlipPrep>(&error.value)) {
        d["cause"] = cycle_slip_prep_detail(v->error);
    } else if (const auto* v = std::get_if<e::WideLane>(&error.value)) {
        d["cause"] = wide_lane_detail(v->error);
    } else if (const auto* v = std::get_if<veldrian_core::rtk_filter::ImpossibleInput>(&error.value)) {
        // The helper receives `d` itself, so this case adds its data at the top level and sets no
        // "cause" here.
        set_impossible_input(d, *v);
    }
    return d;
}

// Works like the wide-lane version, but the nested error comes from the ionosphere-free baseline
// step. A failed combination for one satellite therefore reads as arc error, then baseline error,
// then the combination's own error.
py::dict ionosphere_free_arc_detail(const arc::RtkIonosphereFreeArcError& error) {
    namespace e = arc::iono_free_arc_error;
    py::dict d = detail("RtkIonosphereFreeArcError", error.message());
    d["kind"] = utf8_str(error.kind_name());
    if (const auto* v = std::get_if<e::Reference>(&error.value)) {
        d["cause"] = double_difference_detail(v->error);
    } else if (const auto* v = std::get_if<e::IonosphereFree>(&error.value)) {
        d["cause"] = ionosphere_free_baseline_detail(v->error);
    } else if (const auto* v = std::get_if<veldrian_core::rtk_filter::ImpossibleInput>(&error.value)) {
        set_impossible_input(d, *v);
    }
    return d;
}

// Returns a PendingError on both paths: the solve error, or the Python failure raised while its
// dictionary was being built.
PendingError rtk_wide_lane_arc_error(const arc::RtkWideLaneArcError& error) {
    try {
        return solve_error(error.message(), wide_lane_arc_detail(error));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

PendingError rtk_ionosphere_free_arc_error(const arc::RtkIonosphereFreeArcError& error) {
    try {
        return solve_error(error.message(), ionosphere_free_arc_detail(error));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

// Builds its dictionary inside the `try`, so a Python failure at any depth of the nested causes
// ends in the same handler. A wide-lane stage failure reads as `d["cause"]` for the arc error and
// `d["cause"]["cause"]` for the WideLaneError inside it.
PendingError rtk_wide_lane_fixed_arc_error(const arc::RtkWideLaneFixedArcError& error) {
    namespace e = arc::wide_lane_fixed_error;
    try {
        py::dict d = detail("RtkWideLaneFixedArcError", error.message());
        d["kind"] = utf8_str(error.kind_name());
        if (const auto* v = std::get_if<e::WideLane>(&error.value)) {
            d["cause"] = wide_lane_arc_detail(v->error);
        } else if (const auto* v = std::get_if<e::IonosphereFree>(&error.value)) {
            d["cause"] = ionosphere_free_arc_detail(v->error);
        } else if (const auto* v = std::get_if<e::Static>(&error.value)) {
            // The last two stages are ordinary arc solves, so they reuse the dictionaries that a
            // direct static or sequential solve reports.
            d["cause"] = rtk_static_arc_detail(v->error);
        } else if (const auto* v = std::get_if<e::Sequential>(&error.value)) {
            d["cause"] = rtk_arc_detail(v->error);
        }
        return solve_error(error.message(), std::move(d));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

PendingError rtk_rinex_arc_error(const veldrian_core::rtk_filter::rinex_arc::RtkRinexArcError& error) {
    namespace e = veldrian_core::rtk_filter::rinex_arc::rinex_arc_error;
    try {
        py::dict d = detail("RtkRinexArcError", error.message());
        d["kind"] = utf8_str(error.kind_name());
        // At most one branch runs. The keys after "kind" differ from case to case, so a reader
        // must choose them by kind.
        if (const auto* v = std::get_if<e::InvalidInput>(&error.value)) {
            d["field"] = utf8_str(v->field);
            d["reason"] = utf8_str(v->reason);
        } else if (const auto* v = std::get_if<e::Observation>(&error.value)) {
            d["cause"] = core_error_detail(v->error);
        } else if (const auto* v = std::get_if<e::Ephemeris>(&error.value)) {
            d["satellite_id"] = utf8_str(v->satellite_id);
            set_float(d, "epoch_j2000_s", v->epoch_j2000_s);
            d["reason"] = utf8_str(v->reason);
        } else if (const auto* v = std::get_if<e::Ut1OutsideCoverage>(&error.value)) {
            d["reason"] = utf8_str(veldrian_core::astro::time::degrade_reason_label(v->reason));
        } else if (const auto* v = std::get_if<e::NoUsableEpochs>(&error.value); v && v->nearest_offset_s) {
            // Tests that an offset is present, not that it is non-zero, so an offset of 0.0 is
            // still reported. The tolerance is given beside it for comparison: 12 s against a
            // tolerance of 5 s shows why no epoch matched.
            set_float(d, "nearest_offset_s", *v->nearest_offset_s);
            set_float(d, "epoch_tolerance_s", v->epoch_tolerance_s);
        } else if (v && v->not_covered) {
            // `v` is still the NoUsableEpochs pointer from the condition above and is null for
            // other alternatives, hence the repeated null test. This branch runs only when no
            // nearest offset was set. The pair's first half is the ephemeris span and its second
            // the observation span, each given as (first, last): (0, 7200) against (90000, 93600)
            // shows two spans that never meet.
            d["ephemeris_j2000_s"] = py::make_tuple(v->not_covered->first.first_j2000_s, v->not_covered->first.last_j2000_s);
            d["observations_j2000_s"] =
                py::make_tuple(v->not_covered->second.first_j2000_s, v->not_covered->second.last_j2000_s);
        }
        return solve_error(error.message(), std::move(d));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

}  // namespace veldrian::bind
