// The `products` binding module: the SP3 merge with its options, report,
// provenance and continuity classes, the merge-input identity and the
// coverage classes of an SP3 product.
//
// Each class holds its own copy of the core coverage value it was made
// from; attributes build new Python objects from that copy on every access.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "time/clock_instant.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "sp3/products/continuity.hpp"
#include "sp3/products/identity.hpp"
#include "sp3/products/merge_continuity.hpp"
#include "sp3/products/options.hpp"
#include "sp3/products/report.hpp"
#include "registry.hpp"
#include "sp3/coverage.hpp"

namespace veldrian::bind {

namespace {

namespace cov = veldrian_core::sp3::coverage;

// The size_t values become Python ints in a fresh list, in vector order. A caller may sort or
// clear that list without touching the grid it was read from. An empty vector gives an empty list,
// not None.
py::list index_list(const std::vector<std::size_t>& indices) {
    py::list out;
    for (std::size_t i : indices) out.append(py::int_(i));
    return out;
}

// The test asks whether a value is present, not whether it is nonzero, so index 0 comes back as 0
// and only an empty optional becomes None. Both arms are wrapped in py::object because the
// conditional operator needs one common type, and py::int_ and py::none are unrelated to each
// other.
py::object optional_index(const std::optional<std::size_t>& index) {
    return index ? py::object(py::int_(*index)) : py::object(py::none());
}

// Text counterpart of optional_index, used for reprs only. It yields a C++ string for Repr::field
// instead of a Python object, and debug_optional applies the lambda to a held value.
std::string option_index(const std::optional<std::size_t>& index) {
    return debug_optional(index, [](std::size_t v) { return plain(v); });
}

// Shared by the reprs of the grid and of the whole coverage, so both print the same interval in
// the same form. It goes through debug_float where the index version uses plain, because the held
// value is a double.
std::string option_interval(const std::optional<double>& interval) {
    return debug_optional(interval, [](double v) { return debug_float(v); });
}

// Takes the optional itself so that the channel's first_epoch() and last_epoch() results can be
// passed straight in. The dereference happens only after the presence test, since reading an empty
// optional would be undefined behaviour.
py::object optional_instant(const std::optional<veldrian_core::astro::time::model::Instant>& instant) {
    return instant ? rinex_clock::clock_instant_to_py(*instant) : py::object(py::none());
}

// Python code gets a grid by reading Sp3Coverage.grid, which is why the class has no constructor
// of its own. is_final makes Python refuse to subclass it.
void register_epoch_grid(py::module_& module) {
    using G = cov::Sp3EpochGrid;
    auto cls = add_class<G>(
        module, "Sp3EpochGrid",
        "The grid a product's epochs lie on.\n\n`interval_s` is the grid step, or `None` when the epochs lie on no "
        "grid\n(steps that are not whole multiples of the declared interval, or epochs out\nof order); "
        "`agrees_with_header` says whether the declared interval is that\nstep; `out_of_order` and `unplaced` are "
        "epoch indices that do not follow\nthe epoch before them in time, or that no SP3 record states exactly.",
        py::is_final());
    no_constructor(cls);
    // The optional is tested for presence, so a 900-second step reads as the float 900.0 and a
    // missing step as None. Callers have to handle None before doing arithmetic with the result.
    cls.def_property_readonly(
        "interval_s",
        [](const G& g) { return g.interval_s ? py::object(py::float_(*g.interval_s)) : py::object(py::none()); },
        "The grid step in seconds, None when there is no grid.");
    cls.def_property_readonly(
        "agrees_with_header", [](const G& g) { return g.agrees_with_header; },
        "Whether the header's declared interval is that step.");
    // Returned as a list built by index_list, so each read costs time proportional to the number
    // of indices. Code that loops over it should keep the result in a variable.
    cls.def_property_readonly(
        "out_of_order", [](const G& g) { return index_list(g.out_of_order); },
        "Indices of epochs that do not follow the epoch before them in time.");
    cls.def_property_readonly(
        "unplaced", [](const G& g) { return index_list(g.unplaced); },
        "Indices of epochs that no SP3 record states exactly.");
    // Only the interval and the header flag are printed. Two grids with the same repr can still
    // differ in out_of_order or unplaced.
    cls.def("__repr__", [](const G& g) {
        return Repr("Sp3EpochGrid")
            .field("interval_s", option_interval(g.interval_s))
            .field("agrees_with_header", plain(g.agrees_with_header))
            .str();
    });
    value_equality(cls);
}

// Spans reach Python through Sp3ChannelCoverage.spans. Both bounds belong to the run, so a span
// from index 4 to index 9 covers six epochs, and a Python slice over the same epochs needs
// last_index + 1 as its end.
void register_coverage_span(py::module_& module) {
    using S = cov::Sp3CoverageSpan;
    auto cls = add_class<S>(module, "Sp3CoverageSpan",
                            "A run of product epochs at which a satellite carries a channel, by index\ninto the "
                            "product's epochs, inclusive.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "first_index", [](const S& s) { return s.first_index; }, "Index of the run's first product epoch.");
    cls.def_property_readonly(
        "last_index", [](const S& s) { return s.last_index; },
        "Index of the run's last product epoch (inclusive).");
    // Here the count is a method of the core span, called on each read. In Sp3ChannelCoverage the
    // attribute of the same name is a stored field.
    cls.def_property_readonly(
        "epochs", [](const S& s) { return s.epochs(); }, "The number of epochs in the run.");
    // The core span holds a plain instant, not an optional one, so this attribute and last_epoch
    // never give None. The channel's attributes of the same names can.
    cls.def_property_readonly(
        "first_epoch", [](const S& s) { return rinex_clock::clock_instant_to_py(s.first_epoch); },
        "The product epoch at first_index, as a ClockInstant.");
    cls.def_property_readonly(
        "last_epoch", [](const S& s) { return rinex_clock::clock_instant_to_py(s.last_epoch); },
        "The product epoch at last_index, as a ClockInstant.");
    cls.def("__repr__", [](const S& s) {
        return Repr("Sp3CoverageSpan")
            .field("first_index", plain(s.first_index))
            .field("last_index", plain(s.last_index))
            .str();
    });
    value_equality(cls);
}

// The first line and the "--" line follow CPython's text signature convention: when the line
// starts with the class name and an opening parenthesis, CPython takes it out of __doc__ and
// offers it as __text_signature__, which help() and inspect.signature read. Renaming the class or
// its arguments means editing this line too, as well as the py::arg names.
constexpr const char* kGapDoc =
    "Sp3CoverageGap(after_index, before_index, missing_epochs)\n--\n\n"
    "A stretch of a product in which a satellite carries no value for a\nchannel.\n\n"
    "`after_index` is the last epoch index before the gap that carries the\nchannel (`None` when the gap opens "
    "the product), `before_index` the first\nafter it (`None` when it closes the product), and `missing_epochs` "
    "the\nproduct epochs inside it; zero when the gap is only a break in the\nproduct's own epoch list.";

// Factory behind the Python constructor. The parameters are plain py::object so that any argument
// reaches the arg_ helpers, which are given the argument's name, instead of being turned away by
// pybind11's own overload matching. For example, (None, 3, 3) describes a gap that opens the
// product and spans indices 0 to 2, and (4, 5, 0) a break between two neighbouring epochs.
cov::Sp3CoverageGap new_gap(py::object after_index, py::object before_index, py::object missing_epochs) {
    cov::Sp3CoverageGap gap;
    // Arguments are converted in signature order, so when several are bad the first one is
    // reported. None is accepted for the two indices, where it marks an open end.
    gap.after_index =
        arg_optional(after_index, [](py::handle h) { return static_cast<std::size_t>(arg_u64(h, "after_index")); });
    gap.before_index = arg_optional(
        before_index, [](py::handle h) { return static_cast<std::size_t>(arg_u64(h, "before_index")); });
    // No arg_optional here: the count is required, and a gap without missing epochs is written as
    // 0, not None.
    gap.missing_epochs = static_cast<std::size_t>(arg_u64(missing_epochs, "missing_epochs"));
    return gap;
}

void register_coverage_gap(py::module_& module) {
    using G = cov::Sp3CoverageGap;
    // Of the coverage classes registered here, this is the one that Python can construct. All
    // three arguments are required, so an open end has to be passed as an explicit None.
    auto cls = add_class<G>(module, "Sp3CoverageGap", kGapDoc, py::is_final());
    cls.def(py::init(&new_gap), "__init__(self, after_index, before_index, missing_epochs)\n--\n\n",
            py::arg("after_index"), py::arg("before_index"), py::arg("missing_epochs"));
    cls.def_property_readonly(
        "after_index", [](const G& g) { return optional_index(g.after_index); },
        "The last epoch index before the gap that carries the channel, or None.");
    cls.def_property_readonly(
        "before_index", [](const G& g) { return optional_index(g.before_index); },
        "The first epoch index after the gap that carries the channel, or None.");
    cls.def_property_readonly(
        "missing_epochs", [](const G& g) { return g.missing_epochs; }, "The product epochs inside the gap.");
    cls.def("__repr__", [](const G& g) {
        return Repr("Sp3CoverageGap")
            .field("after_index", option_index(g.after_index))
            .field("before_index", option_index(g.before_index))
            .field("missing_epochs", plain(g.missing_epochs))
            .str();
    });
    value_equality(cls);
}

void register_channel_coverage(py::module_& module) {
    using C = cov::Sp3ChannelCoverage;
    auto cls = add_class<C>(module, "Sp3ChannelCoverage",
                            "Where a satellite carries one channel (positions or clocks) in a product.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "epochs", [](const C& c) { return c.epochs; },
        "The number of product epochs at which the satellite carries the channel.");
    // The list holds copies, so a span or gap taken from it stays valid after the coverage object
    // is gone.
    cls.def_property_readonly(
        "spans", [](const C& c) { return owned_copies(c.spans); }, "The covered runs, as Sp3CoverageSpan values.");
    cls.def_property_readonly(
        "gaps", [](const C& c) { return owned_copies(c.gaps); }, "The holes, as Sp3CoverageGap values.");
    cls.def_property_readonly(
        "first_epoch", [](const C& c) { return optional_instant(c.first_epoch()); },
        "The first span's first epoch as a ClockInstant, or None when there is no span.");
    cls.def_property_readonly(
        "last_epoch", [](const C& c) { return optional_instant(c.last_epoch()); },
        "The last span's last epoch as a ClockInstant, or None when there is no span.");
    // A channel that the satellite never carries reports False, so a False result does not by
    // itself mean that there is a hole between two spans.
    cls.def_property_readonly(
        "is_complete", [](const C& c) { return c.is_complete(); },
        "True exactly when the channel is present somewhere and has no gap.");
    // Spans and gaps appear as counts to keep the text short for a long product; their contents
    // have to be read from the attributes.
    cls.def("__repr__", [](const C& c) {
        return Repr("Sp3ChannelCoverage")
            .field("epochs", plain(c.epochs))
            .field("spans", plain(c.spans.size()))
            .field("gaps", plain(c.gaps.size()))
            .str();
    });
    value_equality(cls);
}

void register_satellite_coverage(py::module_& module) {
    using S = cov::Sp3SatelliteCoverage;
    auto cls = add_class<S>(module, "Sp3SatelliteCoverage",
                            "One satellite's position and clock coverage in a product.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "satellite", [](const S& s) { return s.satellite.token(); },
        "The satellite's text form, for example \"G01\".");
    cls.def_property_readonly(
        "declared", [](const S& s) { return s.declared; }, "Whether the product's header lists the satellite.");
    // The lambda's deduced return type drops the reference, so this returns a copy of the whole
    // channel with its span and gap vectors. Keep the result in a variable when reading several of
    // its attributes.
    cls.def_property_readonly(
        "positions", [](const S& s) { return s.positions; }, "Coverage of the position channel.");
    cls.def_property_readonly(
        "clocks", [](const S& s) { return s.clocks; }, "Coverage of the clock channel.");
    // The positions and clocks fields print each channel's epoch count, not the nested channel
    // repr. The token goes through debug_text because it is a string.
    cls.def("__repr__", [](const S& s) {
        return Repr("Sp3SatelliteCoverage")
            .field("satellite", debug_text(s.satellite.token()))
            .field("declared", plain(s.declared))
            .field("positions", plain(s.positions.epochs))
            .field("clocks", plain(s.clocks.epochs))
            .str();
    });
    value_equality(cls);
}

void register_coverage(py::module_& module) {
    using C = cov::Sp3Coverage;
    auto cls = add_class<C>(module, "Sp3Coverage",
                            "Position and clock coverage of every satellite in a product, with the grid\nits epochs "
                            "lie on. Returned by `Sp3.satellite_coverage()`.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "grid", [](const C& c) { return c.grid; }, "The product's epoch grid.");
    cls.def_property_readonly(
        "satellites", [](const C& c) { return owned_copies(c.satellites); },
        "One Sp3SatelliteCoverage per satellite, ascending by satellite.");
    // The interval is lifted out of the grid, and the satellites are given as a count.
    cls.def("__repr__", [](const C& c) {
        return Repr("Sp3Coverage")
            .field("interval_s", option_interval(c.grid.interval_s))
            .field("satellites", plain(c.satellites.size()))
            .str();
    });
    value_equality(cls);
}

}  // namespace

// The module's surface in its fixed order.
void register_products(py::module_& module) {
    // Each class may be registered only once per module, since pybind11 raises an error on a
    // second registration.
    products::register_merge_combine(module);
    products::register_precedence_scope(module);
    products::register_outlier_reject(module);
    products::register_merge_options(module);
    products::register_merge_flag(module);
    products::register_agreement_metric(module);
    products::register_epoch_agreement(module);
    products::register_frame_reconciliation(module);
    products::register_merge_report(module);
    products::register_provenance_mode(module);
    products::register_continuity_options(module);
    products::register_clock_omission(module);
    products::register_dropped_input_epoch(module);
    products::register_cell_selection(module);
    products::register_cell_provenance(module);
    products::register_precedence_transition(module);
    products::register_contributor_coverage(module);
    products::register_merge_provenance(module);
    products::register_continuity_defect(module);
    products::register_merge_continuity_cell(module);
    products::register_merge_continuity_violation(module);
    products::register_interpolation_nodes(module);
    products::register_merge_continuity_report(module);
    // The unqualified calls are the coverage classes from the unnamed namespace above. Grid and
    // channel come before the classes whose attributes return them: pybind11 writes signature text
    // at definition time, and a type not yet registered would show up there under its C++ name.
    register_epoch_grid(module);
    register_coverage_span(module);
    register_coverage_gap(module);
    register_channel_coverage(module);
    register_satellite_coverage(module);
    register_coverage(module);
    // Functions follow the classes for the same reason, and because pybind11 converts default
    // arguments when a function is defined, which fails for a class that is not registered yet.
    products::register_merge_function(module);
    products::register_merge_input_identity(module);
    products::register_speed_bound_function(module);
}

}  // namespace veldrian::bind
