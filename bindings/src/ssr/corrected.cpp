// The SSR-corrected broadcast ephemeris from Python with its option classes.
// The object holds the broadcast and store objects themselves and builds
// the core source at each call (no allocation on the way), so corrections
// ingested later take effect; the UT1 latch and the oversized record of a
// core source live for that call.
#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "antex/antex.hpp"
#include "broadcast/broadcast_ephemeris.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "sp3/precise_interpolant.hpp"
#include "rtcm/errors.hpp"
#include "sbas/sbas_ssr.hpp"
#include "ssr/source_query_methods.hpp"
#include "ssr/corrected.hpp"
#include "ssr/classes.hpp"
#include "validity_mode.hpp"

namespace veldrian::bind {
namespace {

namespace cs = veldrian_core::ssr;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::ValidityMode;
using veldrian_core::id::GnssSatelliteId;

// The numbers are cast straight to the core enumerations by enum_arg, so they must match the core
// values. Member 0 of each table is also the constructor default: decline, no attitude, strict
// size check.
constexpr EnumMember kActions[] = {{"DECLINE", 0}, {"FALL_BACK_TO_BROADCAST", 1}};
constexpr EnumMember kAttitudes[] = {{"UNAVAILABLE", 0}, {"NOMINAL_SUN_FIXED", 1}};
constexpr EnumMember kSizePolicies[] = {{"STRICT", 0}, {"LENIENT", 1}};

// The static cell is shared by all calls, so registration, constructor defaults and argument
// conversion all get their class from the same place. The two functions below work the same way.
py::object missing_correction_action_type() {
    static EnumClassCell cell;
    return cell.get({.name = "MissingCorrectionAction",
                     .doc = "Action taken when an SSR correction is missing.",
                     .members = kActions});
}

py::object ssr_satellite_attitude_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SsrSatelliteAttitude", .members = kAttitudes});
}

py::object ssr_correction_size_policy_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SsrCorrectionSizePolicy", .members = kSizePolicies});
}

// The class is fetched by calling `type` inside the conversion, so an error there is also reported
// under the argument's name. The cast checks no range; it relies on the value being that of a
// listed member, so FALL_BACK_TO_BROADCAST arrives as 1 and becomes the core action with value 1.
template <typename Enum>
Enum enum_arg(py::object (*type)(), py::handle obj, const char* name) {
    return static_cast<Enum>(arg_convert(name, [&] { return enum_value_from_py(type(), obj); }));
}

// Gives the core policy a Python class of its own. corrected_new copies the policy out, so the
// ephemeris keeps no link to this object.
struct PySsrFallbackPolicy {
    cs::SsrFallbackPolicy policy;
};

PySsrFallbackPolicy fallback_new(py::handle on_missing_correction, py::handle allow_regional_providers) {
    PySsrFallbackPolicy out;
    out.policy.on_missing_correction = enum_arg<cs::MissingCorrectionAction>(
        &missing_correction_action_type, on_missing_correction, "on_missing_correction");
    // None and an empty list differ: None leaves the core default as it is, while an empty list
    // stores an empty set.
    if (!allow_regional_providers.is_none()) {
        // Identifiers from 0 to 65535 are accepted, so the narrowing cast cannot wrap; -1 and
        // 65536 are refused. The set drops repeats, so [7, 7, 3] becomes {3, 7}.
        const auto ids = arg_list<std::uint16_t>(allow_regional_providers, "allow_regional_providers",
                                                 [](py::handle item) { return static_cast<std::uint16_t>(to_int_in_range(item, 0, 65535)); });
        out.policy.allow_regional_providers = std::set<std::uint16_t>(ids.begin(), ids.end());
    }
    return out;
}

// Holds settings and references, not a ready core source; with_source builds that from these
// fields. corrected_new has already checked the type of both Python objects, and with_source
// counts on it.
struct PySsrCorrectedEphemeris {
    py::object broadcast;  // a BroadcastEphemeris
    py::object store;      // an SsrCorrectionStore
    cs::SsrFallbackPolicy fallback;
    // Empty means the core source keeps its own default limit; 0.0 is a real limit and not the
    // same as empty.
    std::optional<double> max_staleness_s;
    // Owned by this object and shared between copies of it, since the core source takes only a raw
    // pointer to it.
    std::shared_ptr<const veldrian_core::antex::Antex> satellite_antennas;
    ValidityMode ut1_validity = ValidityMode::Strict;
    cs::SsrCorrectionSizePolicy correction_size_policy = cs::SsrCorrectionSizePolicy::Strict;
    cs::SsrSatelliteAttitude satellite_attitude = cs::SsrSatelliteAttitude::Unavailable;
};

// Checks every argument before taking the two object references, so a refused argument leaves
// nothing half built. No borrow of the store is taken here; that happens at each query.
PySsrCorrectedEphemeris corrected_new(py::handle broadcast, py::handle store, py::handle fallback,
                                      py::handle max_staleness_s, py::handle ut1_validity,
                                      py::handle correction_size_policy, py::handle satellite_antennas,
                                      py::handle satellite_attitude) {
    PySsrCorrectedEphemeris out;
    if (!broadcast_ephemeris_ptr(broadcast)) {
        // The closure only throws. Running it through arg_convert reports the wrong type under the
        // argument name, as for the other arguments.
        arg_convert("broadcast", [&] { throw type_conversion_error(broadcast, "BroadcastEphemeris"); });
    }
    // Only the type check matters here, so the reference is thrown away. with_source looks the
    // store up again at each call.
    arg_convert("store", [&] { static_cast<void>(value_from_py<PySsrStore>(store, "SsrCorrectionStore")); });
    if (!fallback.is_none()) {
        out.fallback = arg_convert("fallback", [&] {
            return value_from_py<PySsrFallbackPolicy>(fallback, "SsrFallbackPolicy").policy;
        });
    }
    if (!max_staleness_s.is_none()) {
        const double limit = arg_f64(max_staleness_s, "max_staleness_s");
        // 0.0 is accepted, while -1.0, NaN and infinity are refused. NaN needs the finiteness
        // test, because `limit < 0.0` is false for it.
        if (!std::isfinite(limit) || limit < 0.0) {
            throw PendingError(&value_error_class, "max_staleness_s must be finite and non-negative");
        }
        out.max_staleness_s = limit;
    }
    out.ut1_validity = arg_convert("ut1_validity", [&] { return validity_mode_from_py(ut1_validity); });
    out.correction_size_policy = enum_arg<cs::SsrCorrectionSizePolicy>(
        &ssr_correction_size_policy_type, correction_size_policy, "correction_size_policy");
    if (!satellite_antennas.is_none()) {
        // The antenna data is copied into a new object, so later changes to the Python Antex do
        // not reach this ephemeris. That is the opposite of the correction store, which is read
        // live.
        out.satellite_antennas = std::make_shared<const veldrian_core::antex::Antex>(arg_convert(
            "satellite_antennas",
            [&]() -> const veldrian_core::antex::Antex& {
                return value_from_py<veldrian_core::antex::Antex>(satellite_antennas, "Antex");
            }));
    }
    out.satellite_attitude =
        enum_arg<cs::SsrSatelliteAttitude>(&ssr_satellite_attitude_type, satellite_attitude, "satellite_attitude");
    // The parameters are plain handles that own nothing. Borrowing them into `py::object` adds a
    // reference to each, which keeps both alive for as long as this ephemeris exists.
    out.broadcast = py::reinterpret_borrow<py::object>(broadcast);
    out.store = py::reinterpret_borrow<py::object>(store);
    return out;
}

// Runs `work(core source)` with both objects borrowed for the call.
template <typename Work>
auto with_source(const PySsrCorrectedEphemeris& self, Work&& work) {
    // The local pointer keeps the broadcast store alive until `work` returns.
    const BroadcastEphemerisPtr broadcast = broadcast_ephemeris_ptr(self.broadcast);
    // value_from_py gives a const view, and the cast makes the wrapper mutable so that a borrow
    // can be taken on it.
    auto& store = const_cast<PySsrStore&>(value_from_py<PySsrStore>(self.store, "SsrCorrectionStore"));
    // The guard has to stay a named local: a temporary would give the borrow back at once. Locals
    // are destroyed in reverse order, so the source goes first, then the shared state, and the
    // borrow ends last, also when `work` throws.
    auto held = store.borrow.shared();
    // Fresh for each call, so nothing recorded during one query carries over to the next. It must
    // be declared before the source that is built with it.
    cs::SsrSharedState shared;
    cs::SsrCorrectedEphemeris source(broadcast->store, store.store, shared);
    source.fallback = self.fallback;
    source.ut1_validity = self.ut1_validity;
    source.correction_size_policy = self.correction_size_policy;
    source.satellite_attitude = self.satellite_attitude;
    // Null when no antennas were given. The pointer stays good because `self` owns the data and
    // outlives the call.
    source.satellite_antennas = self.satellite_antennas.get();
    if (self.max_staleness_s) source.max_staleness_s = *self.max_staleness_s;
    // The result leaves by value, since the return type is plain `auto`. It must not point into
    // the source, which is gone once this function returns.
    return std::forward<Work>(work)(static_cast<const cs::SsrCorrectedEphemeris&>(source));
}

py::object degraded_to_py(const std::optional<DegradeReason>& reason) {
    if (!reason) return py::none();
    return py::str(veldrian_core::astro::time::degrade_reason_label(*reason));
}

// The result is the pair ([x, y, z], clock), with the position in metres as a list and the clock
// offset in seconds.
py::object position_clock_to_py(const std::array<double, 3>& position, double clock_s) {
    py::list xyz(3);
    for (std::size_t k = 0; k < 3; ++k) xyz[k] = py::float_(position[k]);
    return py::make_tuple(xyz, clock_s);
}

// Builds the exception and leaves the throwing to the caller. UT1 coverage gets its own exception
// class; every other core error goes through the RTCM translation. `ut1` points into `error`, so
// the move must stay after that branch.
PendingError checked_state_error(veldrian_core::error::Error error) {
    if (const auto* ut1 = error.get_if<veldrian_core::error::Ut1OutsideCoverage>()) {
        return ut1_outside_coverage_err("SSR antenna-offset conversion", ut1->reason);
    }
    return to_rtcm_err(std::move(error));
}

// Three outcomes are told apart, and the order of the tests matters because each one unwraps a
// layer. An error raises; a success without a state gives (None, None); a state gives ((position,
// clock), reason), where the reason is None unless a UT1 departure was accepted.
py::object checked_outcome_to_py(const veldrian_core::spp::source::PositionClockOutcome& outcome) {
    if (!outcome) throw checked_state_error(outcome.error());
    if (!*outcome) return py::make_tuple(py::none(), py::none());
    return py::make_tuple(position_clock_to_py((*outcome)->position_ecef_m, (*outcome)->clock_s),
                          degraded_to_py((*outcome)->ut1_degraded));
}

// The explicit `py::object` gives both arms of the conditional the same type. The cast needs the
// SsrCorrectionSize class that add_option_classes registers.
py::object size_to_py(const std::optional<cs::SsrCorrectionSize>& size) {
    return size ? py::cast(*size) : py::object(py::none());
}

// Registers the option types that the ephemeris constructor takes, and the size record that one of
// its queries returns.
void add_option_classes(py::module_& module) {
    add_object(module, "MissingCorrectionAction", missing_correction_action_type());
    {
        using P = PySsrFallbackPolicy;
        auto cls = add_class<P>(module, "SsrFallbackPolicy",
                                "SsrFallbackPolicy(on_missing_correction=..., allow_regional_providers=None)\n--\n\n"
                                "Fallback policy used by an SSR-corrected ephemeris source.");
        // The default member is looked up once, when the module is set up, and reused for each
        // call that leaves the argument out.
        cls.def(py::init(&fallback_new), init_doc(cls).c_str(), py::arg("on_missing_correction") =
                                                                    enum_member(missing_correction_action_type(), 0),
                py::arg("allow_regional_providers") = py::none());
        cls.def("__repr__", [](const P& p) {
            return fmt::format("SsrFallbackPolicy(on_missing_correction={})",
                               p.policy.on_missing_correction == cs::MissingCorrectionAction::Decline
                                   ? "decline"
                                   : "fall_back_to_broadcast");
        });
    }
    add_object(module, "SsrCorrectionSizePolicy", ssr_correction_size_policy_type());
    add_object(module, "SsrSatelliteAttitude", ssr_satellite_attitude_type());
    {
        using S = cs::SsrCorrectionSize;
        auto cls = add_class<S>(module, "SsrCorrectionSize", nullptr);
        // Python code cannot create this record; it only receives one from a query.
        no_constructor(cls);
        // The orbit limit is a length of 10 m. The clock limit of 299.792458 m is the distance
        // light covers in one microsecond, so a clock correction of 300 m is over it and one of
        // -299 m is not.
        cls.def_property_readonly("orbit_m", [](const S& s) { return s.orbit_m; },
                                  "Length of the orbit correction vector, metres.")
            .def_property_readonly("clock_m", [](const S& s) { return s.clock_m; }, "Clock correction, metres.")
            .def_property_readonly("exceeds_limit", [](const S& s) { return s.exceeds_limit(); },
                                   "Whether the orbit or the clock correction exceeds its limit.")
            .def_property_readonly("orbit_exceeds_limit", [](const S& s) { return s.orbit_exceeds_limit(); },
                                   "Whether the orbit correction exceeds 10 m.")
            .def_property_readonly("clock_exceeds_limit", [](const S& s) { return s.clock_exceeds_limit(); },
                                   "Whether the clock correction exceeds 299.792458 m in magnitude.");
    }
}

}  // namespace

// False means the object is of another type, None included, and `work` has not run. On true,
// `work` has finished and its source is already gone, so it must copy out whatever it needs. An
// exception from `work` passes through after the borrow is given back.
bool with_ssr_corrected_source(py::handle obj,
                               const std::function<void(const veldrian_core::ssr::SsrCorrectedEphemeris&)>& work) {
    if (!py::isinstance<PySsrCorrectedEphemeris>(obj)) return false;
    with_source(obj.cast<const PySsrCorrectedEphemeris&>(), [&](const cs::SsrCorrectedEphemeris& s) {
        work(s);
        return 0;
    });
    return true;
}

void add_ssr_corrected_option_classes(py::module_& module) { add_option_classes(module); }

// Each query method converts its arguments first and enters with_source last, so a bad argument is
// reported without touching the store.
void add_ssr_corrected_ephemeris_class(py::module_& module) {
    using E = PySsrCorrectedEphemeris;
    auto cls = add_class<E>(module, "SsrCorrectedEphemeris",
                            "SsrCorrectedEphemeris(broadcast, store, fallback=None, max_staleness_s=None, "
                            "ut1_validity=..., correction_size_policy=..., satellite_antennas=None, "
                            "satellite_attitude=...)\n--\n\n"
                            "Broadcast ephemeris source corrected with RTCM SSR messages.");
    // `broadcast` and `store` have no default and must be given. Left alone, the other options are
    // the strict ones: UT1 coverage and correction size are both strict, and no satellite attitude
    // is used.
    cls.def(py::init(&corrected_new), init_doc(cls).c_str(), py::arg("broadcast"), py::arg("store"),
            py::arg("fallback") = py::none(), py::arg("max_staleness_s") = py::none(),
            py::arg("ut1_validity") = validity_mode_to_py(ValidityMode::Strict),
            py::arg("correction_size_policy") = enum_member(ssr_correction_size_policy_type(), 0),
            py::arg("satellite_antennas") = py::none(),
            py::arg("satellite_attitude") = enum_member(ssr_satellite_attitude_type(), 0));
    // Both a missing correction and a refusal come back as None here, without a reason.
    // corrected_state_checked is the variant that raises on errors and reports an accepted UT1
    // departure.
    cls.def(
        "position_clock_at_j2000_s",
        [](const E& self, py::handle satellite_id, py::handle t_j2000_s) -> py::object {
            const std::string text = arg_str(satellite_id, "satellite_id");
            const double t = arg_f64(t_j2000_s, "t_j2000_s");
            const GnssSatelliteId sat = parse_satellite(text);
            const auto pc = with_source(
                self, [&](const cs::SsrCorrectedEphemeris& s) { return s.position_clock_at_j2000_s(sat, t); });
            if (!pc) return py::none();
            return position_clock_to_py(pc->position_ecef_m, pc->clock_s);
        },
        "position_clock_at_j2000_s($self, satellite_id, t_j2000_s)\n--\n\n"
        "Return the corrected Earth-fixed position in metres and clock offset in\n"
        "seconds, or None when the source declines the satellite (a UT1 refusal\n"
        "included).",
        py::arg("satellite_id"), py::arg("t_j2000_s"));
    cls.def(
        "corrected_state_checked",
        [](const E& self, py::handle satellite_id, py::handle t_j2000_s) -> py::object {
            const std::string text = arg_str(satellite_id, "satellite_id");
            const double t = arg_f64(t_j2000_s, "t_j2000_s");
            const GnssSatelliteId sat = parse_satellite(text);
            return checked_outcome_to_py(with_source(self, [&](const cs::SsrCorrectedEphemeris& s) {
                // The same time is passed twice: once as the moment to evaluate and once as the
                // moment by which corrections are selected. corrected_state_at_epoch_query lets
                // the caller set the two apart.
                return s.corrected_state_with_group_delay_checked_selected(sat, t, t);
            }));
        },
        "corrected_state_checked($self, satellite_id, t_j2000_s)\n--\n\n"
        "Return (state, ut1_degraded): the state as in `position_clock_at_j2000_s`, and\n"
        "the UT1 departure a permissive `ut1_validity` accepted (\"before_coverage\",\n"
        "\"after_coverage\" or None). A strict UT1 refusal raises\n"
        "`Ut1OutsideCoverageError` instead of declining.",
        py::arg("satellite_id"), py::arg("t_j2000_s"));
    // Takes epoch queries where the method above takes seconds, and returns the same (state,
    // ut1_degraded) pair. The order of the two epochs matters: evaluation first, selection second.
    cls.def(
        "corrected_state_at_epoch_query",
        [](const E& self, py::handle satellite_id, py::handle epoch, py::handle selection_epoch) -> py::object {
            const std::string text = arg_str(satellite_id, "satellite_id");
            const auto& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
            const auto& selection = precise_interpolant::epoch_query_arg(selection_epoch, "selection_epoch");
            const GnssSatelliteId sat = parse_satellite(text);
            return checked_outcome_to_py(with_source(self, [&](const cs::SsrCorrectedEphemeris& s) {
                return s.corrected_state_with_group_delay_checked_selected_query(sat, query, selection);
            }));
        },
        "corrected_state_at_epoch_query($self, satellite_id, epoch, selection_epoch)\n--\n\n",
        py::arg("satellite_id"), py::arg("epoch"), py::arg("selection_epoch"));
    // Runs the core's size query for the same pair of epochs as the state query, so a caller can
    // pass identical arguments to both. None comes back when the core returns no size record.
    cls.def(
        "correction_size_refusal_at_epoch_query",
        [](const E& self, py::handle satellite_id, py::handle epoch, py::handle selection_epoch) -> py::object {
            const std::string text = arg_str(satellite_id, "satellite_id");
            const auto& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
            const auto& selection = precise_interpolant::epoch_query_arg(selection_epoch, "selection_epoch");
            const GnssSatelliteId sat = parse_satellite(text);
            return size_to_py(with_source(self, [&](const cs::SsrCorrectedEphemeris& s) {
                return s.correction_size_refusal_at_epoch_query(sat, query, selection);
            }));
        },
        "correction_size_refusal_at_epoch_query($self, satellite_id, epoch, selection_epoch)\n--\n\n",
        py::arg("satellite_id"), py::arg("epoch"), py::arg("selection_epoch"));
    // The shared query methods get a runner, not a source, because no core source exists between
    // calls. Each run through it builds a new source and borrows the store only for that time, so
    // corrections can be ingested between two queries.
    add_epoch_query_methods(cls, [](const E& self, auto&& work) {
        return with_source(self, std::forward<decltype(work)>(work));
    });
}

}  // namespace veldrian::bind
