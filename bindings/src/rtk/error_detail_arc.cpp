/*
 * Turns the core's RTK arc errors into Python dictionaries, and the two outer ones into pending
 * SolveErrors. Each dictionary names its family and kind, then adds the fields that belong to that
 * kind. A wrapped error becomes a nested dictionary under "cause", so a static arc error can hold
 * an arc error, which can hold a double-difference, cycle-slip, filter-state or update error. All
 * of this creates Python objects, so the interpreter lock must be held throughout.
 */
#include "rtk/error_detail_arc.hpp"

#include <string>
#include <variant>

#include "rtk/cycle_slip.hpp"
#include "rtk/double_difference.hpp"
#include "rtk_filter/arc/static_arc.hpp"
#include "errors/solver_detail.hpp"

namespace veldrian::bind {

namespace {

namespace core_rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
namespace state = veldrian_core::rtk_filter::state;

// Merges several lambdas into one visitor by inheriting their call operators, so `std::visit`
// selects the lambda by the type held. A variant alternative that no lambda accepts stops the
// build, which keeps the visitors below complete.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the base list from the lambdas in the braces; C++17 does not deduce it for an aggregate
// without this guide.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

py::dict short_detail(const char* family, const char* kind) {
    py::dict d;
    d["family"] = family;
    d["kind"] = kind;
    return d;
}

// The enum's numeric value is the index into the table, so the names must stay in the enumerators'
// order: value 2 gives "geometry_free". The bounds test prevents a read past the table, and a
// value of 4 or more takes the first name.
const char* slip_reason_name(core_rtk::SlipReason reason) {
    static constexpr const char* kNames[] = {"lli", "data_gap", "geometry_free", "melbourne_wubbena"};
    const auto index = static_cast<std::size_t>(reason);
    return index < std::size(kNames) ? kNames[index] : "lli";
}

// "family", "message", "field", then "kind" and the lengths.
py::dict filter_state_detail(const state::FilterStateValidationError& error) {
    py::dict d = detail("FilterStateValidationError", error.message());
    d["field"] = utf8_str(error.field);
    d["kind"] = utf8_str(state::filter_state_error_kind_text(error.kind));
    // The two lengths are added for this kind alone. Python code has to look at "kind" before it
    // reads "expected" or "actual".
    if (error.kind == state::FilterStateErrorKind::Length) {
        d["expected"] = py::int_(error.expected);
        d["actual"] = py::int_(error.actual);
    }
    return d;
}

}  // namespace

// The lambdas return the dictionary themselves, and `std::visit` requires them all to have the
// same return type, here `py::dict`. A new case must return one too.
py::dict double_difference_detail(const core_rtk::DoubleDifferenceError& error) {
    namespace e = core_rtk::dd_error;
    return std::visit(
        Overloaded{
            [](const e::InvalidInput& v) {
                py::dict d = short_detail("DoubleDifferenceError", "invalid_input");
                d["field"] = utf8_str(v.field);
                d["reason"] = utf8_str(v.reason);
                return d;
            },
            [](const e::DuplicateObservation& v) {
                py::dict d = short_detail("DoubleDifferenceError", "duplicate_observation");
                d["satellite_id"] = utf8_str(v.satellite_id);
                return d;
            },
            [](const e::TooFewCommonSatellites& v) {
                // With 3 satellites in common and a minimum of 4, the result holds count 3 and
                // minimum 4 beside the family and kind.
                py::dict d = short_detail("DoubleDifferenceError", "too_few_common_satellites");
                d["count"] = py::int_(v.count);
                d["minimum"] = py::int_(v.minimum);
                return d;
            },
            [](const e::NoCommonReferenceSatellite& v) {
                py::dict d = short_detail("DoubleDifferenceError", "no_common_reference_satellite");
                d["system"] = utf8_str(v.system);
                return d;
            },
            [](const e::MissingSatellitePosition& v) {
                py::dict d = short_detail("DoubleDifferenceError", "missing_satellite_position");
                d["satellite_id"] = utf8_str(v.satellite_id);
                return d;
            },
            [](const e::ReferenceSatelliteMissing& v) {
                py::dict d = short_detail("DoubleDifferenceError", "reference_satellite_missing");
                d["satellite_id"] = utf8_str(v.satellite_id);
                return d;
            },
            [](const e::ReferenceSatelliteSingleSystem& v) {
                py::dict d = short_detail("DoubleDifferenceError", "reference_satellite_single_system");
                d["satellite_id"] = utf8_str(v.satellite_id);
                return d;
            },
            [](const e::ReferenceSatelliteMissingSystem& v) {
                py::dict d = short_detail("DoubleDifferenceError", "reference_satellite_missing_system");
                d["system"] = utf8_str(v.system);
                return d;
            },
            [](const e::InvalidReferenceOption&) {
                // This alternative carries no data, so the dictionary has just its family and
                // kind.
                return short_detail("DoubleDifferenceError", "invalid_reference_option");
            },
        },
        error.value);
}

py::dict cycle_slip_prep_detail(const core_rtk::CycleSlipPrepError& error) {
    if (const auto* v = std::get_if<core_rtk::slip_error::InvalidInput>(&error.value)) {
        py::dict d = short_detail("CycleSlipPrepError", "invalid_input");
        d["field"] = utf8_str(v->field);
        d["reason"] = utf8_str(v->reason);
        return d;
    }
    // `std::get` throws `std::bad_variant_access` for another alternative, and the handlers below
    // catch only Python errors. A further alternative would need its own branch above this line.
    const auto& slip = std::get<core_rtk::slip_error::CycleSlipDetected>(error.value);
    py::dict d = short_detail("CycleSlipPrepError", "cycle_slip_detected");
    d["receiver"] = utf8_str(core_rtk::cycle_slip_receiver_text(slip.receiver));
    d["satellite_id"] = utf8_str(slip.satellite_id);
    d["epoch_index"] = py::int_(slip.epoch_index);
    // The list is created at full length with its slots still unset, so the loop must fill each
    // one before Python sees it. Reasons with values 1 and 2 become `["data_gap",
    // "geometry_free"]`, in the order the core gave them.
    py::list reasons(slip.reasons.size());
    for (std::size_t i = 0; i < slip.reasons.size(); ++i) reasons[i] = slip_reason_name(slip.reasons[i]);
    d["reasons"] = reasons;
    return d;
}

py::dict rtk_arc_detail(const arc::RtkArcError& error) {
    namespace e = arc::arc_error;
    py::dict d = detail("RtkArcError", error.message());
    d["kind"] = utf8_str(error.kind_name());
    // Here the lambdas return nothing and add keys to `d` by reference, so family, message and
    // kind are present whichever one runs. Empty epochs add nothing more. Impossible input writes
    // straight into `d` through its helper, while wrapped errors go under "cause".
    std::visit(Overloaded{
                   [](const e::EmptyEpochs&) {},
                   [&](const e::TooFewSatellites& v) {
                       d["count"] = py::int_(v.count);
                       d["minimum"] = py::int_(v.minimum);
                   },
                   [&](const e::Reference& v) { d["cause"] = double_difference_detail(v.error); },
                   [&](const e::FilterState& v) { d["cause"] = filter_state_detail(v.error); },
                   [&](const e::Update& v) {
                       // The index places the failure in the arc, and the cause says what went
                       // wrong in that epoch's update.
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["cause"] = update_detail(v.cause);
                   },
                   [&](const e::InvalidEpochTime& v) { d["epoch_index"] = py::int_(v.epoch_index); },
                   [&](const e::MissingPosition& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["satellite_id"] = utf8_str(v.satellite_id);
                   },
                   [&](const e::CycleSlipPrep& v) { d["cause"] = cycle_slip_prep_detail(v.error); },
                   [&](const e::CodeSmoothing&) { d["cause"] = short_detail("CodeSmoothingError", "invalid_window_cap"); },
                   [&](const e::ElevationMask& v) { d["cause"] = double_difference_detail(v.error); },
                   [&](const veldrian_core::rtk_filter::ImpossibleInput& v) { set_impossible_input(d, v); },
                   [&](const e::MissingWavelength& v) { d["ambiguity_id"] = utf8_str(v.ambiguity_id); },
                   [&](const e::MissingOffset& v) { d["ambiguity_id"] = utf8_str(v.ambiguity_id); },
               },
               error.value);
    return d;
}

// Adds one level around the stage that failed. If reference selection fails in the arc stage,
// `d["cause"]` is the RtkArcError dictionary and `d["cause"]["cause"]` is the
// DoubleDifferenceError one.
py::dict rtk_static_arc_detail(const arc::RtkStaticArcError& error) {
    namespace e = arc::static_arc_error;
    py::dict d = detail("RtkStaticArcError", error.message());
    d["kind"] = utf8_str(error.kind_name());
    std::visit(Overloaded{
                   [&](const e::Arc& v) { d["cause"] = rtk_arc_detail(v.error); },
                   [&](const e::Float& v) { d["cause"] = rtk_float_detail(v.error); },
                   [&](const e::Fixed& v) { d["cause"] = validated_fixed_detail(v.error); },
               },
               error.value);
    return d;
}

// Building the dictionary can itself fail in Python, for example when memory runs out. That
// failure is caught and returned as the pending error, so the caller gets a PendingError to throw
// in both cases.
PendingError rtk_arc_error(const arc::RtkArcError& error) {
    try {
        return solve_error(error.message(), rtk_arc_detail(error));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

// Same contract as `rtk_arc_error`. The static solve throws the returned value directly, so a
// Python failure must not escape from here in another form.
PendingError rtk_static_arc_error(const arc::RtkStaticArcError& error) {
    try {
        return solve_error(error.message(), rtk_static_arc_detail(error));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

}  // namespace veldrian::bind
