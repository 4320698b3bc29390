// Lock times and RINEX loss-of-lock indicators of MSM cells: RtcmCellLli,
// the per-stream RtcmLockTimeTracker, and the conversion functions.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"
#include "rtcm/lli.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace rtcm = veldrian_core::rtcm;
namespace lli = veldrian_core::rtcm::lli;

// Couples the core tracker with a borrow flag, since observing and resetting both change the lock
// history. Code that touches `tracker` must hold an exclusive borrow from `borrow` first; the flag
// guards nothing by itself.
struct Tracker {
    BorrowFlag borrow;
    lli::LockTimeTracker tracker;
};

}  // namespace

// A plain result type: Python code cannot construct it and gets its instances from
// RtcmLockTimeTracker.observe. The properties only read, so no borrow flag is needed.
void add_cell_lli_class(py::module_& module) {
    using C = lli::CellLli;
    auto cls = add_class<C>(module, "RtcmCellLli", "Derived RINEX LLI for one RTCM MSM signal cell.");
    no_constructor(cls);
    cls.def_property_readonly("satellite_id", [](const C& c) { return c.satellite_id; },
                              "Satellite id, as carried by the MSM signal cell.")
        .def_property_readonly("signal_id", [](const C& c) { return c.signal_id; },
                               "Signal id, as carried by the MSM signal cell.")
        .def_property_readonly("lli", [](const C& c) { return c.lli; },
                               "Derived RINEX LLI digit. This binding exposes core bits 0 and 1 only.")
        .def_property_readonly("min_lock_time_ms", [](const C& c) { return optional_to_py(c.min_lock_time_ms); },
                               "Current normalized minimum lock time in milliseconds.")
        .def("__repr__", [](const C& c) {
            // The representation leaves out min_lock_time_ms, so two cells that print alike may
            // still differ in their lock time.
            return Repr("RtcmCellLli")
                .field("satellite_id", plain(c.satellite_id))
                .field("signal_id", plain(c.signal_id))
                .field("lli", plain(c.lli))
                .str();
        });
}

// Registers the stateful part of this module. Results depend on the calls made before, so messages
// of one stream must be fed in order and each stream needs its own tracker.
void add_lock_time_tracker_class(py::module_& module) {
    auto cls = add_class<Tracker>(module, "RtcmLockTimeTracker",
                                  "RtcmLockTimeTracker()\n--\n\n"
                                  "Per-stream lock-time continuity tracker for RTCM MSM LLI derivation.");
    // The factory returns a raw pointer, which pybind11 takes over into the instance's holder and
    // deletes with it. That way Tracker needs neither to be copied nor moved.
    cls.def(py::init([] { return new Tracker(); }), "__init__(self)\n--\n\n");
    cls.def(
           "observe",
           [](Tracker& self, py::object message) {
               // The spelled-out reference return type keeps the lambda from copying the whole MSM
               // message. The `message` parameter holds the Python object for the entire call.
               // Converting before the borrow means that an argument of the wrong type leaves both
               // the flag and the history untouched.
               const auto& msm = arg_convert("message", [&]() -> const rtcm::msm::MsmMessage& {
                   return value_from_py<rtcm::msm::MsmMessage>(message, "RtcmMsmMessage");
               });
               // The guard has to be a named local: as a temporary it would be gone before observe
               // runs. It stays held until the result list has been built.
               auto held = self.borrow.exclusive();
               return values_to_py(self.tracker.observe(msm));
           },
           "observe($self, message)\n--\n\n"
           "Derive LLI values for every signal cell in `message` and advance state.\n\n"
           "Returns one `RtcmCellLli` per signal cell in the message's order; cells\n"
           "without a half-cycle indicator (MSM1) are left out.",
           py::arg("message"))
        .def(
            "reset",
            [](Tracker& self) {
                // Takes the same exclusive borrow as observe, so the history cannot be dropped
                // halfway through an observation on the same tracker.
                auto held = self.borrow.exclusive();
                self.tracker.reset();
            },
            "reset($self)\n--\n\nDrop all per-cell lock history.")
        .def("__repr__", [](const Tracker&) { return std::string("RtcmLockTimeTracker()"); });
}

void add_rtcm_minimum_lock_time_ms(py::module_& module) {
    add_function(
        module, "rtcm_minimum_lock_time_ms",
        [](py::object kind, py::object indicator) {
            // The indicator is converted before the kind, so a call with two bad arguments fails
            // on the second parameter first. The None described in the doc text applies to
            // indicators that pass this 16-bit conversion.
            const std::uint16_t value = arg_u16(indicator, "indicator");
            const std::string text = arg_str(kind, "kind");
            return optional_to_py(lli::minimum_lock_time_ms(parse_msm_kind(text), value));
        },
        "rtcm_minimum_lock_time_ms(kind, indicator)\n--\n\n"
        "Minimum continuous-lock time for an MSM lock indicator, in milliseconds.\n\n"
        "`kind` is \"msm1\" through \"msm7\"; returns `None` for MSM1 and for an\n"
        "indicator past the kind's table.",
        py::arg("kind"), py::arg("indicator"));
}

void add_rtcm_derive_lli(py::module_& module) {
    add_function(
        module, "rtcm_derive_lli",
        [](py::object previous, py::object elapsed, py::object current, py::object half_cycle) {
            // The texts given to the converters are the public parameter names from py::arg, not
            // the shorter lambda names, so errors match what the caller typed. By the rule in the
            // doc text, previous 1024, elapsed 1000, current 512 gives 1, since the lock time
            // fell; with the half-cycle flag set it gives 3.
            const auto previous_ms =
                arg_optional(previous, [](py::handle h) { return arg_u32(h, "previous_min_lock_time_ms"); });
            // None and 0 must stay distinct: None marks the first observation, while 0 is a real
            // elapsed time. It is 64 bits wide, unlike the two lock times.
            const auto elapsed_ms = arg_optional(elapsed, [](py::handle h) { return arg_u64(h, "elapsed_ms"); });
            const auto current_ms =
                arg_optional(current, [](py::handle h) { return arg_u32(h, "current_min_lock_time_ms"); });
            const bool half = arg_bool(half_cycle, "half_cycle_ambiguity");
            return lli::derive_lli(previous_ms, elapsed_ms, current_ms, half);
        },
        "rtcm_derive_lli(previous_min_lock_time_ms, elapsed_ms, current_min_lock_time_ms, "
        "half_cycle_ambiguity)\n--\n\n"
        "Derive the RINEX LLI digit for one signal cell.\n\n"
        "Pass `elapsed_ms=None` for the first observation of a cell: it never\n"
        "reports loss of lock. With `elapsed_ms` set, a `previous_min_lock_time_ms`\n"
        "of `None` stands for a previous reserved indicator. Bit 0 (loss of lock) is\n"
        "set when the current lock time is unknown, fell, or is shorter than the\n"
        "elapsed time; bit 1 carries the half-cycle ambiguity.",
        py::arg("previous_min_lock_time_ms"), py::arg("elapsed_ms"), py::arg("current_min_lock_time_ms"),
        py::arg("half_cycle_ambiguity"));
}

void add_rtcm_msm_epoch_dt_ms(py::module_& module) {
    add_function(
        module, "rtcm_msm_epoch_dt_ms",
        [](py::object system, py::object previous, py::object current) {
            // The order matters, as the result runs from `previous` to `current`. The system is
            // needed because the raw field differs between systems: GPS counts milliseconds of the
            // week, while GLONASS combines a day of the week with a time of day.
            const std::uint32_t from = arg_u32(previous, "previous");
            const std::uint32_t to = arg_u32(current, "current");
            const std::string letter = arg_str(system, "system");
            return lli::msm_epoch_dt_ms(parse_system(letter), from, to);
        },
        "rtcm_msm_epoch_dt_ms(system, previous, current)\n--\n\n"
        "Elapsed milliseconds between two raw MSM epoch-time fields for one system.",
        py::arg("system"), py::arg("previous"), py::arg("current"));
}

void add_rtcm_msm_signal_rinex_code(py::module_& module) {
    add_function(
        module, "rtcm_msm_signal_rinex_code",
        [](py::object system, py::object signal_id) -> py::object {
            const std::uint8_t id = arg_u8(signal_id, "signal_id");
            const std::string letter = arg_str(system, "system");
            // A reserved id is an ordinary answer and becomes None, not an exception. Only the
            // argument conversions and parse_system come before this lookup.
            const auto code = lli::msm_signal_rinex_code(parse_system(letter), id);
            if (!code) return py::none();
            // The length is passed explicitly, so the code text does not need a terminating zero.
            return py::str(code->data(), code->size());
        },
        "rtcm_msm_signal_rinex_code(system, signal_id)\n--\n\n"
        "RINEX observation-code suffix for an MSM signal id, or `None` if reserved.",
        py::arg("system"), py::arg("signal_id"));
}

}  // namespace veldrian::bind::rtcm_binding
