/*
 * Checks SP3 products for physical continuity on behalf of Python and compares the clock
 * references of two products. A check turns its Python arguments into plain optionals, validates
 * them into core options, and runs the core over the product's samples without the interpreter
 * lock; the defects found are then turned into dicts with the lock held. The verdict takes the
 * same path and afterwards judges the report against a time window. The clock functions borrow
 * both products from their Python objects and hand back newly made objects. No state is kept
 * between calls.
 */
#include "sp3/continuity.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/combine/clock_datum.hpp"
#include "sp3/continuity/stencil_extent.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/validation_error.hpp"

namespace veldrian::bind::sp3_continuity {

namespace {

namespace combine = veldrian_core::sp3::combine;
using veldrian_core::sp3::Sp3;
using Sp3Ptr = std::shared_ptr<Sp3>;

py::object optional_float(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}

py::list float_list(const std::vector<double>& values) {
    py::list out;
    for (const double v : values) out.append(py::float_(v));
    return out;
}

// The pointers are followed only while the dicts are built. The returned list holds no reference
// to the defects, so the report and verdict may be destroyed afterwards.
py::list defect_pointer_list(const std::vector<const cont::ContinuityDefect*>& defects) {
    return list_of_each(defects, [](const cont::ContinuityDefect* d) { return defect_to_dict(*d); });
}

// The three options after extraction from Python but before any check of their values. An empty
// member stands for None.
struct OptionArgs {
    std::optional<std::string> orbit_class;
    std::optional<double> residual_tolerance_m;
    std::optional<double> gap_threshold_factor;
};

// Only types are checked here, in this order; ranges and the class name are left to
// continuity_options. The split lets that function serve callers that already hold C++ values.
OptionArgs option_args(py::handle orbit_class, py::handle residual, py::handle gap) {
    OptionArgs a;
    a.orbit_class = arg_optional(orbit_class, [](py::handle h) { return arg_str(h, "orbit_class"); });
    a.residual_tolerance_m = arg_optional(residual, [](py::handle h) { return arg_f64(h, "residual_tolerance_m"); });
    a.gap_threshold_factor = arg_optional(gap, [](py::handle h) { return arg_f64(h, "gap_threshold_factor"); });
    return a;
}

// Each interior sample is predicted from its neighbours: a product of days
// at 1 s takes seconds, without the interpreter lock, and Ctrl-C stops it.
cont::ContinuityReport checked_report(const Sp3& product, const cont::ContinuityOptions& options) {
    auto report = interruptible_without_gil([&] {
        // The sample list is built inside the unlocked section too, since gathering it walks the
        // whole product. It lives only until the check has returned its report.
        const auto samples = product.precise_ephemeris_samples();
        return cont::check_continuity(samples, options);
    });
    // The error is carried out of the lambda as a value and thrown here, where the interpreter
    // lock is held again.
    if (!report) throw continuity_options_error(report.error());
    return std::move(*report);
}

}  // namespace

cont::ContinuityOptions continuity_options(const std::optional<std::string>& orbit_class,
                                           std::optional<double> residual_tolerance_m,
                                           std::optional<double> gap_threshold_factor) {
    // The gate starts disabled and only a class name switches it on, so passing None skips the
    // speed check without a special case further down.
    cont::SpeedGate gate = cont::SpeedGate::disabled();
    if (orbit_class) {
        const auto c = cont::orbit_class_from_text(*orbit_class);
        if (!c) throw py::value_error("unknown orbit class: " + *orbit_class);
        gate = cont::SpeedGate::of_class(*c);
    }
    // The gate and the tolerance are validated together, before the gap factor. With a refused
    // tolerance and a refused factor in one call, the tolerance is the one reported.
    auto options = cont::ContinuityOptions::make(gate, residual_tolerance_m);
    if (!options) throw continuity_options_error(options.error());
    if (gap_threshold_factor) {
        // The factor goes through the interpolation options' own validation, so the check accepts
        // the same factors as load_sp3: 1.5 passes, 1.0 does not. Without a factor the value set
        // by make stays.
        auto interpolation = veldrian_core::sp3::Sp3InterpolationOptions::make(*gap_threshold_factor);
        if (!interpolation) throw py::value_error(interpolation.error().display());
        options->gap_threshold_factor = interpolation->gap_threshold_factor;
    }
    return *options;
}

// Passes on the refused field, the reason's name and the offending value along with the text, so
// all of them come from one core error.
PendingError continuity_options_error(const cont::ContinuityOptionsError& error) {
    return validation_error("continuity_options", error.field, cont::continuity_rejection_debug_name(error.reason),
                            error.display(), error.value);
}

// Builds the dict in two passes over the kind. The first fills four keys that all kinds share, so
// a caller can list mixed defects without looking at the kind; the second adds the keys of the one
// kind. A new DefectKind needs a case in both switches.
py::dict defect_to_dict(const cont::ContinuityDefect& d) {
    py::dict out;
    out["kind"] = py::str(std::string(cont::defect_kind_text(d.kind)));
    out["satellite"] = py::str(d.satellite.token());
    py::object from = py::none(), to = py::none(), magnitude = py::none(), bound = py::none();
    switch (d.kind) {
        case cont::DefectKind::DuplicateEpoch:
            // A repeated epoch is a point, so both ends are equal. The dereference relies on a
            // duplicate defect carrying its epoch.
            from = to = py::float_(*d.epoch_j2000_s);
            // The shared magnitude is a float in all kinds that have one: three occurrences give
            // 3.0 here, while the kind's own occurrences key below holds the integer 3.
            magnitude = py::float_(static_cast<double>(d.occurrences));
            break;
        // A lone sample has no interval and no measured quantity, so the four shared values stay
        // None and only the kind and the satellite say anything.
        case cont::DefectKind::SingleSampleSeries: break;
        case cont::DefectKind::UnusableSample:
            // The epoch itself may be what is unusable, in which case both ends become None.
            from = to = optional_float(d.epoch_j2000_s);
            break;
        case cont::DefectKind::SpeedBound:
            from = py::float_(d.from_j2000_s);
            to = py::float_(d.to_j2000_s);
            magnitude = py::float_(d.implied_speed_m_s);
            bound = py::float_(d.bound_m_s);
            break;
        case cont::DefectKind::HoldOutResidual:
            // The interval runs from the preceding epoch to the epoch whose position was
            // predicted, so the defect can be placed on the time axis like a speed defect.
            from = py::float_(d.preceding_j2000_s);
            to = py::float_(*d.epoch_j2000_s);
            magnitude = py::float_(d.residual_m);
            bound = py::float_(d.tolerance_m);
            break;
    }
    // Written for all kinds, with None where a value does not apply, so reading these four keys
    // cannot raise a KeyError.
    out["from_j2000_s"] = from;
    out["to_j2000_s"] = to;
    out["magnitude"] = magnitude;
    out["bound"] = bound;
    switch (d.kind) {
        case cont::DefectKind::DuplicateEpoch:
            out["epoch_j2000_s"] = py::float_(*d.epoch_j2000_s);
            out["occurrences"] = py::int_(d.occurrences);
            break;
        case cont::DefectKind::SingleSampleSeries: break;
        case cont::DefectKind::UnusableSample:
            // The index still identifies the sample when its epoch is None.
            out["sample_index"] = py::int_(d.sample_index);
            out["epoch_j2000_s"] = optional_float(d.epoch_j2000_s);
            out["reason"] = py::str(std::string(cont::unusable_reason_text(d.reason)));
            break;
        case cont::DefectKind::SpeedBound:
            out["interval_s"] = py::float_(d.interval_s);
            out["displacement_m"] = py::float_(d.displacement_m);
            // The same two numbers as magnitude and bound, under the names that belong to this
            // kind.
            out["implied_speed_m_s"] = py::float_(d.implied_speed_m_s);
            out["bound_m_s"] = py::float_(d.bound_m_s);
            break;
        case cont::DefectKind::HoldOutResidual:
            out["epoch_j2000_s"] = py::float_(*d.epoch_j2000_s);
            out["preceding_j2000_s"] = py::float_(d.preceding_j2000_s);
            out["residual_m"] = py::float_(d.residual_m);
            out["tolerance_m"] = py::float_(d.tolerance_m);
            // The epochs of the nodes behind the prediction, so a caller can see which samples a
            // large residual may be blamed on.
            out["node_epochs_j2000_s"] = float_list(d.node_epochs_j2000_s);
            break;
    }
    return out;
}

py::list defects_to_list(const std::vector<cont::ContinuityDefect>& defects) {
    return list_of_each(defects, [](const cont::ContinuityDefect& d) { return defect_to_dict(d); });
}

// decision and accepted both come from verdict.accepted() and so cannot disagree.
// influencing_defects are the ones the verdict singles out for the window, all_defects the full
// set.
py::dict verdict_to_py(const cont::ContinuityVerdict& verdict) {
    py::dict out;
    out["decision"] = py::str(verdict.accepted() ? "accept" : "refuse");
    out["accepted"] = py::bool_(verdict.accepted());
    out["influencing_defects"] = defect_pointer_list(verdict.influencing_defects);
    // The splice keys are present but empty, which keeps the dict's shape the same for code that
    // reads them.
    out["influencing_splices"] = py::list();
    out["all_defects"] = defect_pointer_list(verdict.all_defects);
    out["all_splices"] = py::list();
    return out;
}

py::dict sp3_check_continuity(const Sp3& product, py::object orbit_class, py::object residual_tolerance_m,
                              py::object gap_threshold_factor) {
    // Extraction and validation both finish before the check starts, so a bad option is refused
    // without the wait for a long product.
    const OptionArgs a = option_args(orbit_class, residual_tolerance_m, gap_threshold_factor);
    const auto options = continuity_options(a.orbit_class, a.residual_tolerance_m, a.gap_threshold_factor);
    const cont::ContinuityReport report = checked_report(product, options);
    py::dict out;
    out["attested"] = py::bool_(report.attested());
    out["defects"] = defects_to_list(report.defects);
    out["pairs_checked"] = py::int_(report.pairs_checked);
    out["residuals_checked"] = py::int_(report.residuals_checked);
    out["residuals_skipped"] = py::int_(report.residuals_skipped);
    return out;
}

// Refusals follow a fixed order: argument types, the window, the product's stencil extent, then
// the option values. The check over all samples comes after them.
py::dict sp3_continuity_verdict(const Sp3& product, py::object from_j2000_s, py::object through_j2000_s,
                                py::object orbit_class, py::object residual_tolerance_m,
                                py::object gap_threshold_factor) {
    const double from = arg_f64(from_j2000_s, "from_j2000_s");
    const double through = arg_f64(through_j2000_s, "through_j2000_s");
    const OptionArgs a = option_args(orbit_class, residual_tolerance_m, gap_threshold_factor);
    const auto window = cont::EpochWindow::make(from, through);
    if (!window) throw py::value_error(window.error().display());
    // The reach by which the window is widened is derived from the product. The
    // gap_threshold_factor argument goes into the check alone.
    const auto extent = cont::StencilExtent::for_sp3(product);
    if (!extent) throw py::value_error(extent.error().display());
    const auto options = continuity_options(a.orbit_class, a.residual_tolerance_m, a.gap_threshold_factor);
    const cont::ContinuityReport report = checked_report(product, options);
    // The check covers the whole product; the window only selects among the defects found. A
    // defect outside the widened window therefore still appears in all_defects.
    return verdict_to_py(report.verdict_for_window(*window, *extent));
}

// A const object at namespace scope would have internal linkage, but the extern declaration in the
// header makes it visible to the code that registers the methods. The signature line followed by
// -- is what Python reads as the text signature. The 1.0 m default is stated here and set at
// registration, so the two must change together.
const char* const kCheckContinuityDoc =
    "check_continuity($self, orbit_class=\"meo_gnss\", residual_tolerance_m=..., gap_threshold_factor=None)\n--\n\n"
    "Attest that the product is physically continuous, or report each violation.\n\n"
    "Two checks run on every satellite's samples in epoch order. The earth-fixed speed gate\n"
    "refuses adjacent samples whose implied speed exceeds the upper bound of the orbit class\n"
    "(\"meo_gnss\", \"geosynchronous\" or \"leo\"; None disables it). The hold-out residual check\n"
    "predicts every interior sample from the samples of the other parity and reports residuals\n"
    "above residual_tolerance_m (default 1.0 m; None disables it). gap_threshold_factor sets the\n"
    "hold-out interpolation's gap factor (None keeps the core default 1.5). Samples without a\n"
    "usable epoch or position, repeated epochs and lone samples are reported too.\n\n"
    "Returns a dict with \"attested\" (no defect), \"defects\" (one dict per defect, satellite by\n"
    "satellite), \"pairs_checked\", \"residuals_checked\" and \"residuals_skipped\". Refused options\n"
    "raise ValueError.";

const char* const kContinuityVerdictDoc =
    "continuity_verdict($self, from_j2000_s, through_j2000_s, orbit_class=\"meo_gnss\", "
    "residual_tolerance_m=..., gap_threshold_factor=None)\n--\n\n"
    "The accept-or-refuse decision of the continuity check for the inclusive evaluation window,\n"
    "widened by the interpolation stencil's reach: a dict with \"decision\", \"accepted\",\n"
    "\"influencing_defects\", \"influencing_splices\", \"all_defects\" and \"all_splices\". The options\n"
    "are those of check_continuity; a refused window or option raises ValueError.";

// Instances come only from sp3_clock_reference_offset: the class has no constructor, is final and
// offers read-only properties.
void register_clock_reference_offset(py::module_& module) {
    using O = combine::ClockReferenceOffset;
    auto cls = add_class<O>(module, "Sp3ClockReferenceOffset",
                            "One epoch's clock-reference datum offset between two SP3 products.", py::is_final());
    no_constructor(cls);
    // The object keeps the core instant and converts it on each read; the repr below uses the same
    // conversion, so both show the same epoch.
    cls.def_property_readonly(
        "epoch_j2000_seconds", [](const O& o) { return precise_samples::instant_j2000_seconds(o.epoch); },
        "The epoch as seconds since J2000 in the product's time scale.");
    cls.def_property_readonly(
        "offset_s", [](const O& o) { return o.offset_s; }, "The estimated clock-datum offset, seconds.");
    cls.def_property_readonly(
        "satellites", [](const O& o) { return o.satellites; }, "The number of satellites the estimate used.");
    cls.def("__repr__", [](const O& o) {
        return "Sp3ClockReferenceOffset(epoch_j2000_seconds=" + plain(precise_samples::instant_j2000_seconds(o.epoch)) +
               ", offset_s=" + plain(o.offset_s) + ", satellites=" + plain(o.satellites) + ")";
    });
}

void register_clock_reference_functions(py::module_& module) {
    // Shared by both functions so that they read their arguments in the same order. It yields
    // references into the Python objects, which the callers' py::object parameters keep alive
    // while the lock is released.
    const auto products = [](py::handle reference, py::handle other, py::handle min_common) {
        // The explicit return type matters: without it the lambda would deduce a plain Sp3 and
        // copy the whole product.
        const Sp3& ref = arg_convert("reference", [&]() -> const Sp3& { return value_from_py<Sp3>(reference, "Sp3"); });
        const Sp3& oth = arg_convert("other", [&]() -> const Sp3& { return value_from_py<Sp3>(other, "Sp3"); });
        const std::uint64_t n = arg_u64(min_common, "min_common");
        // The tuple type is spelled out with reference members, because std::make_tuple would copy
        // both products.
        return std::tuple<const Sp3&, const Sp3&, std::size_t>(ref, oth, static_cast<std::size_t>(n));
    };
    // products is captured by value, since the registered function outlives this one and a
    // reference to the local would dangle.
    add_function(
        module, "sp3_clock_reference_offset",
        [products](py::object reference, py::object other, py::object min_common) {
            const auto [ref, oth, n] = products(reference, other, min_common);
            // Every epoch of the two products is matched: seconds for days at
            // 1 s, without the interpreter lock, and Ctrl-C stops it.
            auto offsets = interruptible_without_gil([&] { return combine::clock_reference_offset(ref, oth, n); });
            // The Python objects are made only now, with the lock held again.
            return owned_objects(offsets);
        },
        "sp3_clock_reference_offset(reference, other, min_common=3)\n--\n\n"
        "Estimate per-epoch clock-reference offsets of `other` relative to\n`reference`.",
        py::arg("reference"), py::arg("other"), py::arg("min_common") = 3);
    add_function(
        module, "align_sp3_clock_reference",
        [products](py::object reference, py::object other, py::object min_common) {
            const auto [ref, oth, n] = products(reference, other, min_common);
            // The aligned product is a new one in a shared pointer, the holder that the Sp3 class
            // is registered with, and `other` stays as it was. An error thrown by the core passes
            // through this call unchanged.
            return interruptible_without_gil(
                [&] { return Sp3Ptr(std::make_shared<Sp3>(combine::align_clock_reference(ref, oth, n))); });
        },
        "align_sp3_clock_reference(reference, other, min_common=3)\n--\n\n"
        "Return a copy of `other` with clocks aligned to `reference` where possible.",
        py::arg("reference"), py::arg("other"), py::arg("min_common") = 3);
}

}  // namespace veldrian::bind::sp3_continuity
