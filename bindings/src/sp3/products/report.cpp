// The merge report classes of the `products` module and `merge_sp3`.
//
// Each class holds its core record; attributes build new Python objects from
// it on every access, so changing a returned object never changes a report.
// The report itself keeps the core report, shared and never changed, beside
// the summary figures computed once when it is handed to Python.
#include "sp3/products/report.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "time/clock_instant.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "sp3/products/continuity.hpp"
#include "sp3/products/merge_continuity.hpp"
#include "sp3/products/options.hpp"
#include "sp3/combine/merge.hpp"
#include "sp3/continuity.hpp"

namespace veldrian::bind::products {

namespace {

namespace core_combine = veldrian_core::sp3::combine;
using core_combine::CellSelection;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::sp3::Sp3;
using Sp3Ptr = std::shared_ptr<Sp3>;
namespace fc = veldrian_core::frame_catalog;

// Stands for "no value" in the three epoch helpers below when an Instant is not held as a Julian
// date. NaN compares unequal to everything, itself included, so Python callers have to test for it
// with math.isnan, not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ((W + (-2451545.0)) + F) * 86400.0 for a Julian-date epoch; NaN for one
// held as nanoseconds.
double epoch_seconds(const Instant& epoch) {
    // get_if returns a null pointer when the variant holds another form, so an epoch in
    // nanoseconds takes the NaN branch and raises no exception.
    const auto* jd = std::get_if<JulianDateSplit>(&epoch.repr);
    // The large constant is taken off the whole day before the fraction is added. For 2460000.5 +
    // 0.25 this gives 8455.5, then 8455.75, then 730576800.0 s. Adding the fraction to the whole
    // day first would round it to steps of about 40 microseconds, the spacing of doubles near 2.46
    // million days.
    return jd ? ((jd->jd_whole + (-2451545.0)) + jd->fraction) * 86400.0 : kNaN;
}
// Read together with jd_fraction: the pair carries the epoch as it is stored, without the rounding
// that a single number of seconds brings. Both parts are NaN in the same case, so testing one is
// enough.
double jd_whole(const Instant& epoch) {
    const auto* jd = std::get_if<JulianDateSplit>(&epoch.repr);
    return jd ? jd->jd_whole : kNaN;
}
double jd_fraction(const Instant& epoch) {
    const auto* jd = std::get_if<JulianDateSplit>(&epoch.repr);
    return jd ? jd->fraction : kNaN;
}

// Tests whether a value is present, not whether it is nonzero, so a perfect agreement of 0.0 stays
// 0.0 and only an empty optional becomes None. Both branches are wrapped in py::object because
// float_ and none share no type the conditional operator could pick.
py::object optional_f64(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}
// Index 0 is a real source, the first one passed in, and must not turn into None. That is why the
// optional itself is tested here and not the number in it.
py::object optional_index(const std::optional<std::size_t>& v) {
    return v ? py::object(py::int_(*v)) : py::object(py::none());
}
// Keeps the order and any repeats of the vector as they are. Where an attribute promises ascending
// indices, that order has to come from the record, since nothing is sorted here.
py::list index_list(const std::vector<std::size_t>& v) {
    py::list out;
    for (const std::size_t i : v) out.append(py::int_(i));
    return out;
}
py::object instant(const Instant& epoch) { return rinex_clock::clock_instant_to_py(epoch); }
// The branch with a value calls instant, so an epoch reached through an optional looks the same in
// Python as one from the `epoch` attribute.
py::object optional_instant(const std::optional<Instant>& epoch) {
    return epoch ? instant(*epoch) : py::object(py::none());
}
// Text form of index_list for the reprs, built without making Python objects. {0, 2, 5} gives "[0,
// 2, 5]" and an empty vector gives "[]", because the separator is put before each item except the
// first.
std::string index_text(const std::vector<std::size_t>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
    return out + "]";
}
std::string option_index_text(const std::optional<std::size_t>& v) {
    return debug_optional(v, [](std::size_t i) { return std::to_string(i); });
}
// Gives lower-case words, not Python's True and False, so the reprs that use it are for reading
// and cannot be evaluated back into an object.
std::string true_false(bool v) { return v ? "true" : "false"; }

// The epoch attributes every cell-level record shares.
template <class T>
void epoch_attributes(py::class_<T>& cls) {
    // T needs a public `epoch` member that is an Instant. The lambda takes the record type itself,
    // so one template serves each class, and a record without that member fails to compile and not
    // at run time.
    cls.def_property_readonly(
        "epoch", [](const T& r) { return instant(r.epoch); }, "The epoch, as a ClockInstant.");
    // Uses the same epoch_seconds as the reprs and the report's own lists, so a number printed in
    // one place can be matched exactly against a number read in another.
    cls.def_property_readonly(
        "epoch_j2000_seconds", [](const T& r) { return epoch_seconds(r.epoch); },
        "The epoch as seconds since J2000 in the product time scale (NaN for an\nepoch held as integer nanoseconds).");
}
// Separate from epoch_attributes because the two do not always go together: Sp3DroppedInputEpoch
// has an epoch but no satellite, and Sp3AgreementMetric has a satellite but offers its epoch just
// as a Julian day and fraction.
template <class T>
void satellite_attribute(py::class_<T>& cls) {
    cls.def_property_readonly(
        "satellite", [](const T& r) { return r.satellite.token(); }, "The satellite token, for example \"G01\".");
}

// ------------------------------------------------------------ report value

struct PyMergeReport {
    // Has to stay the first member. C++ initialises members in the order they are declared, and
    // each of the others is computed from *report, so moving this one down would make them read a
    // pointer that is not set yet. Ownership is shared because the `continuity` attribute hands
    // out a pointer into the same report.
    std::shared_ptr<const core_combine::MergeReport> report;
    // Backs both agreement_epochs and per_epoch_agreement, so the object form and the tuple form
    // list the same epochs in the same order.
    std::vector<core_combine::EpochAgreement> epochs;
    // This and the next four figures stay optional up to the getter, where an empty one becomes
    // None. A caller can then tell "nothing to compare" from a true dispersion of 0.0.
    std::optional<double> position_rms_m;
    std::optional<double> position_max_m;
    std::optional<double> clock_rms_s;
    std::optional<double> clock_max_s;
    std::optional<double> single_source_fraction;

    // Takes the report by value and moves it into the shared pointer, so a caller that passes an
    // rvalue pays for no deep copy. After the first initialiser r has been moved from, which is
    // why the ones after it read *report and not r.
    explicit PyMergeReport(core_combine::MergeReport r)
        : report(std::make_shared<const core_combine::MergeReport>(std::move(r))),
          epochs(core_combine::per_epoch_agreement(*report)),
          position_rms_m(core_combine::position_agreement_rms_m(*report)),
          position_max_m(core_combine::position_agreement_max_m(*report)),
          clock_rms_s(core_combine::clock_agreement_rms_s(*report)),
          clock_max_s(core_combine::clock_agreement_max_s(*report)),
          single_source_fraction(core_combine::single_source_fraction(*report)) {}
};

// Fixes the nested shape ([x, y, z], scale, [x, y, z]) for both `parameters` and `rates`, so
// Python code can unpack either in the same way. No unit is converted here: the caller picks the
// fields, and the units are those of the fields.
py::tuple helmert_tuple(const fc::Vec3& translation, double scale, const fc::Vec3& rotation) {
    py::list t;
    py::list r;
    for (const double v : translation) t.append(py::float_(v));
    for (const double v : rotation) r.append(py::float_(v));
    return py::make_tuple(t, py::float_(scale), r);
}
// The catalogue name is copied into a std::string before it becomes a Python str, so the result
// does not depend on the storage behind the name. A label with no known realization gives None,
// not an empty string.
py::object frame_text(const std::optional<fc::TerrestrialFrame>& frame) {
    return frame ? py::object(py::str(std::string(fc::frame_name(*frame)))) : py::object(py::none());
}

// Turns a core error into a Python exception. The typed cases come first, because the last line
// would accept any error and flatten it into a plain ValueError. It never returns, and merge_sp3
// relies on that: the line after its call reads the merged value without another check.
[[noreturn]] void raise_merge_error(const veldrian_core::error::Error& error) {
    if (const auto* e = error.get_if<veldrian_core::error::Sp3EpochInterval>()) throw interval_error(e->error);
    if (const auto* e = error.get_if<veldrian_core::error::Sp3MergeTolerance>()) throw tolerance_error(e->error);
    if (const auto* e = error.get_if<veldrian_core::error::ContinuityOptions>()) {
        throw sp3_continuity::continuity_options_error(e->error);
    }
    // Errors with no exception of their own end here and keep just their display text. A new core
    // error that Python should be able to catch by type needs a branch above this line.
    throw py::value_error(error.display());
}

}  // namespace

// Binds the record used by all five flag lists of the report. The class does not say which list a
// flag came from, so a flag taken out of `quarantined` looks just like one out of `single_source`;
// callers that mix lists must keep track themselves.
void register_merge_flag(py::module_& module) {
    using F = core_combine::MergeFlag;
    // is_final makes Python refuse subclasses. No py::init is bound either here or in the other
    // registrations, so instances reach Python through the getters of the report.
    auto cls = add_class<F>(module, "Sp3MergeFlag", "One SP3 merge audit flag for an epoch and satellite.",
                            py::is_final());
    no_constructor(cls);
    epoch_attributes(cls);
    // Day and fraction add up to the epoch. A whole part of 2460000.5 is a midnight, as Julian
    // days start at noon, so with a fraction of 0.25 the flag stands at 06:00 of that day.
    cls.def_property_readonly(
        "jd_whole", [](const F& f) { return jd_whole(f.epoch); },
        "The half-integer Julian day containing the flagged epoch.");
    cls.def_property_readonly(
        "jd_fraction", [](const F& f) { return jd_fraction(f.epoch); }, "The fraction within that day.");
    satellite_attribute(cls);
    cls.def_property_readonly(
        "sources", [](const F& f) { return index_list(f.sources); }, "Source indices the flag names, ascending.");
    cls.def("__repr__", [](const F& f) {
        return Repr("Sp3MergeFlag")
            .field("epoch_j2000_seconds", plain(epoch_seconds(f.epoch)))
            .field("satellite", debug_text(f.satellite.token()))
            .field("sources", index_text(f.sources))
            .str();
    });
}

// Binds the per-cell statistics. epoch_attributes is not called, so there is no `epoch` and no
// `epoch_j2000_seconds` on this class; to match a metric with a flag, compare jd_whole,
// jd_fraction and satellite, which both classes have.
void register_agreement_metric(py::module_& module) {
    using A = core_combine::AgreementMetric;
    auto cls = add_class<A>(module, "Sp3AgreementMetric",
                            "Per-(epoch, satellite) agreement statistics for one accepted merge cell.", py::is_final());
    no_constructor(cls);
    satellite_attribute(cls);
    cls.def_property_readonly(
        "jd_whole", [](const A& a) { return jd_whole(a.epoch); }, "Julian day of the cell epoch.");
    cls.def_property_readonly(
        "jd_fraction", [](const A& a) { return jd_fraction(a.epoch); }, "Fraction of that day.");
    // Position and clock figures are tested each on their own, as a cell can have one without the
    // other. A caller that sums over cells has to skip None, since adding it to a float raises
    // TypeError.
    cls.def_property_readonly(
        "position_rms_m", [](const A& a) { return optional_f64(a.position_rms_m); },
        "RMS position distance of the consensus members, metres; None for a clock-only cell.");
    cls.def_property_readonly(
        "position_max_m", [](const A& a) { return optional_f64(a.position_max_m); },
        "Largest member position distance, metres; None for a clock-only cell.");
    cls.def_property_readonly(
        "clock_rms_s", [](const A& a) { return optional_f64(a.clock_rms_s); },
        "RMS clock difference of the consensus members, seconds; None without a clock.");
    cls.def_property_readonly(
        "clock_max_s", [](const A& a) { return optional_f64(a.clock_max_s); },
        "Largest member clock difference, seconds; None without a clock.");
    cls.def_property_readonly(
        "position_members", [](const A& a) { return a.position_members; }, "Sources in the position consensus.");
    cls.def_property_readonly(
        "clock_members", [](const A& a) { return a.clock_members; }, "Sources in the clock consensus.");
    cls.def("__repr__", [](const A& a) {
        return Repr("Sp3AgreementMetric")
            .field("satellite", debug_text(a.satellite.token()))
            .field("jd_whole", plain(jd_whole(a.epoch)))
            .field("jd_fraction", plain(jd_fraction(a.epoch)))
            .field("position_members", plain(a.position_members))
            .field("clock_members", plain(a.clock_members))
            .str();
    });
}

// Binds the per-epoch sums. These records come from PyMergeReport::epochs, which its constructor
// fills, and are not a field of the core report like the per-cell records.
void register_epoch_agreement(py::module_& module) {
    using E = core_combine::EpochAgreement;
    auto cls = add_class<E>(module, "Sp3EpochAgreement",
                            "Per-epoch aggregate of accepted multi-source agreement metrics.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "jd_whole", [](const E& e) { return jd_whole(e.epoch); }, "Julian day of the output epoch.");
    cls.def_property_readonly(
        "jd_fraction", [](const E& e) { return jd_fraction(e.epoch); }, "Fraction of that day.");
    // Written out here because epoch_attributes would also add an `epoch` attribute, which this
    // class does not offer.
    cls.def_property_readonly(
        "epoch_j2000_seconds", [](const E& e) { return epoch_seconds(e.epoch); },
        "The output epoch as seconds since J2000.");
    cls.def_property_readonly(
        "satellites", [](const E& e) { return e.satellites; },
        "Cells at this epoch with a multi-source position consensus.");
    cls.def_property_readonly(
        "position_rms_m", [](const E& e) { return optional_f64(e.position_rms_m); },
        "Pooled position RMS over the epoch's multi-source cells, metres.");
    cls.def_property_readonly(
        "position_max_m", [](const E& e) { return optional_f64(e.position_max_m); },
        "Largest position dispersion over those cells, metres.");
    cls.def_property_readonly(
        "clock_rms_s", [](const E& e) { return optional_f64(e.clock_rms_s); }, "Pooled clock RMS, seconds.");
    cls.def_property_readonly(
        "clock_max_s", [](const E& e) { return optional_f64(e.clock_max_s); }, "Largest clock dispersion, seconds.");
    cls.def("__repr__", [](const E& e) {
        return Repr("Sp3EpochAgreement")
            .field("jd_whole", plain(jd_whole(e.epoch)))
            .field("jd_fraction", plain(jd_fraction(e.epoch)))
            .field("satellites", plain(e.satellites))
            .str();
    });
}

// Binds one record per reconciled source, not per cell, so it has no epoch or satellite. Many
// fields apply to just one of the two methods; the getters test each optional on its own and do
// not look at `method`, so a caller should check for None field by field.
void register_frame_reconciliation(py::module_& module) {
    using R = core_combine::Sp3FrameReconciliation;
    auto cls = add_class<R>(module, "Sp3FrameReconciliation",
                            "One coordinate-label reconciliation applied before SP3 merge consensus.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "source_index", [](const R& r) { return r.source_index; }, "Index of the reconciled source.");
    // Label text goes out through utf8_str. A std::string returned directly, as for `method`, is
    // decoded strictly by pybind11 and raises on bytes that are not UTF-8; that suits fixed labels
    // but not text that was read from a product.
    cls.def_property_readonly(
        "source_label", [](const R& r) { return utf8_str(r.source_label); }, "The source's label, trimmed.");
    cls.def_property_readonly(
        "target_label", [](const R& r) { return utf8_str(r.target_label); }, "The reference label, trimmed.");
    cls.def_property_readonly(
        "method", [](const R& r) { return std::string(core_combine::reconciliation_method_label(r.method)); },
        "\"helmert\" or \"asserted_equivalence\".");
    cls.def_property_readonly(
        "asserted_label_set",
        [](const R& r) -> py::object {
            // The lambda states its return type because one path returns none and the other a
            // list, which the compiler could not reconcile by itself. A set that is present but
            // empty gives an empty list, not None.
            if (!r.asserted_label_set) return py::none();
            py::list out;
            for (const auto& label : *r.asserted_label_set) out.append(utf8_str(label));
            return out;
        },
        "The matching asserted set's labels in set order, or None.");
    cls.def_property_readonly(
        "source_frame", [](const R& r) { return frame_text(r.source_frame); }, "Realization of the source label.");
    cls.def_property_readonly(
        "target_frame", [](const R& r) { return frame_text(r.target_frame); }, "Realization of the reference label.");
    // These two name the direction of the catalogue entry, while source_frame and target_frame
    // name the direction of the merge. If the entry runs from A to B, and the source is in B with
    // the reference in A, then source_frame is B, catalog_source_frame is A and catalog_inverse is
    // true.
    cls.def_property_readonly(
        "catalog_source_frame", [](const R& r) { return frame_text(r.catalog_source_frame); },
        "Source frame of the cited catalogue entry.");
    cls.def_property_readonly(
        "catalog_target_frame", [](const R& r) { return frame_text(r.catalog_target_frame); },
        "Target frame of the cited catalogue entry.");
    cls.def_property_readonly(
        "catalog_inverse", [](const R& r) { return r.catalog_inverse; }, "The cited entry was applied inverted.");
    cls.def_property_readonly(
        "identity", [](const R& r) { return r.identity; }, "No coordinate changed.");
    cls.def_property_readonly(
        "parameters",
        [](const R& r) -> py::object {
            // The numbers are passed on as stored, with no change of sign for catalog_inverse.
            // Code that wants to repeat the transformation has to look at that flag too.
            if (!r.parameters) return py::none();
            return helmert_tuple(r.parameters->translation_mm, r.parameters->scale_ppb, r.parameters->rotation_mas);
        },
        "(translations mm, scale ppb, rotations mas) of the cited entry, or None.");
    cls.def_property_readonly(
        "rates",
        [](const R& r) -> py::object {
            // Tested apart from `parameters`, so an entry can have parameters and still give None
            // here. The rates matter together with reference_epoch_year, the year from which they
            // are counted.
            if (!r.rates) return py::none();
            return helmert_tuple(r.rates->translation_mm_per_year, r.rates->scale_ppb_per_year,
                                 r.rates->rotation_mas_per_year);
        },
        "The cited entry's yearly rates in the same shape, or None.");
    cls.def_property_readonly(
        "reference_epoch_year", [](const R& r) { return optional_f64(r.reference_epoch_year); },
        "The cited entry's reference epoch, decimal year.");
    cls.def_property_readonly(
        "provenance",
        [](const R& r) { return r.provenance ? py::object(utf8_str(*r.provenance)) : py::object(py::none()); },
        "The cited entry's source text.");
    cls.def_property_readonly(
        "epoch_year_span",
        [](const R& r) -> py::object {
            if (!r.epoch_year_span) return py::none();
            return py::make_tuple(r.epoch_year_span->first, r.epoch_year_span->second);
        },
        "Decimal years of the source's first and last epoch, or None.");
    cls.def_property_readonly(
        "records_affected", [](const R& r) { return r.records_affected; }, "Position records of the source.");
    cls.def("__repr__", [](const R& r) {
        return Repr("Sp3FrameReconciliation")
            .field("source_index", plain(r.source_index))
            .field("source_label", debug_text(r.source_label))
            .field("target_label", debug_text(r.target_label))
            .field("method", debug_text(core_combine::reconciliation_method_label(r.method)))
            .field("records_affected", plain(r.records_affected))
            .field("identity", true_false(r.identity))
            .str();
    });
}

// Binds the record of one source's clock at one cell. Several sources can lose their clock at the
// same epoch and satellite, so those two do not identify a record; `source` is needed as well.
void register_clock_omission(py::module_& module) {
    using C = core_combine::ClockOmission;
    auto cls = add_class<C>(
        module, "Sp3ClockOmission",
        "One source clock the merge did not write.\n\n"
        "`reason` is \"datum_not_observable\" (no datum offset of the source to source 0\n"
        "exists at the epoch), \"preferred_source_without_clock\" (precedence writes a clock\n"
        "only from the preferred source, named in `preferred_source` when there was one,\n"
        "and it had none on the reference datum) or \"no_consensus\" (the clocks disagreed).",
        py::is_final());
    no_constructor(cls);
    epoch_attributes(cls);
    satellite_attribute(cls);
    cls.def_property_readonly(
        "source", [](const C& c) { return c.source; }, "The source whose clock was not written.");
    cls.def_property_readonly(
        "reason", [](const C& c) { return std::string(core_combine::clock_omission_label(c.reason)); },
        "Why the clock was not written.");
    // Goes through optional_index so that source 0, the most preferred one, shows up as 0. Test it
    // with `is None` in Python, because a plain truth test would take source 0 for no source.
    cls.def_property_readonly(
        "preferred_source", [](const C& c) { return optional_index(c.preferred_source); },
        "The preferred source of a \"preferred_source_without_clock\" omission, or None.");
    cls.def_property_readonly(
        "cell_has_clock", [](const C& c) { return c.cell_has_clock; },
        "Whether the merged cell carries a clock from other sources.");
    cls.def("__repr__", [](const C& c) {
        return Repr("Sp3ClockOmission")
            .field("satellite", debug_text(c.satellite.token()))
            .field("source", plain(c.source))
            .field("reason", debug_text(core_combine::clock_omission_label(c.reason)))
            .field("cell_has_clock", true_false(c.cell_has_clock))
            .str();
    });
    // Makes == compare the records held. Without it Python would compare identity, and since each
    // access to `clock_omissions` makes new objects, the same entry read twice would come out as
    // unequal.
    value_equality(cls);
}

// Binds the record of a whole epoch left out of one source, hence no satellite. `source` and
// `epoch_index` together locate it in the input; the index counts that source's own epochs, not
// those of the merged product.
void register_dropped_input_epoch(py::module_& module) {
    using D = core_combine::DroppedInputEpoch;
    auto cls = add_class<D>(
        module, "Sp3DroppedInputEpoch",
        "An input epoch that took no part in the merge.\n\n"
        "`reason` is \"off_target_grid\" (the epoch lies off an explicit\n"
        "`target_epoch_interval_s` grid) or \"not_on_tick_axis\" (no SP3 epoch record states\n"
        "it exactly on the 10-nanosecond grid).",
        py::is_final());
    no_constructor(cls);
    epoch_attributes(cls);
    cls.def_property_readonly(
        "source", [](const D& d) { return d.source; }, "Index of the source.");
    cls.def_property_readonly(
        "epoch_index", [](const D& d) { return d.epoch_index; }, "Index into that source's epochs.");
    // The label is copied into a std::string, and the repr takes its text from the same function,
    // so the attribute and the printed form cannot drift apart when a reason is added.
    cls.def_property_readonly(
        "reason", [](const D& d) { return std::string(core_combine::dropped_epoch_label(d.reason)); },
        "Why the epoch took no part.");
    cls.def("__repr__", [](const D& d) {
        return Repr("Sp3DroppedInputEpoch")
            .field("source", plain(d.source))
            .field("epoch_index", plain(d.epoch_index))
            .field("reason", debug_text(core_combine::dropped_epoch_label(d.reason)))
            .str();
    });
    value_equality(cls);
}

// Binds the selection of one channel. `kind` decides which other fields mean something:
// selected_source counts for the single-source and precedence kinds, rule for the combined kind.
// The getters enforce this by returning None for the field that does not apply.
void register_cell_selection(py::module_& module) {
    auto cls = add_class<CellSelection>(
        module, "Sp3CellSelection",
        "How one channel (position or clock) of a merged cell was written.\n\n"
        "`kind` is \"single_source\" (exactly one source offered a value), \"precedence\"\n"
        "(the value of `selected_source` was written after a check against `members`) or\n"
        "\"combined\" (`members` combined by `rule`; `selected_source` is None).\n\n"
        "A value the merge computes, a combination or a clock moved onto the reference\n"
        "datum, is stated at what its SP3 record column holds (within 0.5 mm or 0.5 ps),\n"
        "so the merged product writes as SP3 and reads back unchanged; members that agree\n"
        "bit for bit combine to their own value, and a source's own value is kept as is.",
        py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "kind", [](const CellSelection& s) { return std::string(s.kind_label()); }, "The selection's kind.");
    cls.def_property_readonly(
        "selected_source",
        [](const CellSelection& s) {
            // The C++ field is a plain index that holds some number even for a combined value.
            // Handing it out as it is would name a source that was never singled out, so the kind
            // is checked first. A precedence choice of source 0 gives 0; a combination of sources
            // 0 and 2 gives None.
            return s.kind == CellSelection::Kind::Combined ? py::object(py::none())
                                                           : py::object(py::int_(s.selected_source));
        },
        "The single source whose value was written; None for a combined value.");
    cls.def_property_readonly(
        "members", [](const CellSelection& s) { return index_list(s.member_list()); },
        "The sources of the selection, ascending.");
    cls.def_property_readonly(
        "rule",
        [](const CellSelection& s) {
            // The reverse of the test above: the rule is reported just for a combined value,
            // because in the other kinds nothing was combined.
            return s.kind == CellSelection::Kind::Combined ? combine_member(s.rule) : py::object(py::none());
        },
        "The combining rule of a combined value, or None.");
    // Repeats the check on the kind, so that the printed selected_source agrees with the
    // attribute. A new kind without a single source would have to be handled here and in the
    // getter alike.
    cls.def("__repr__", [](const CellSelection& s) {
        return Repr("Sp3CellSelection")
            .field("kind", debug_text(s.kind_label()))
            .field("selected_source", option_index_text(s.kind == CellSelection::Kind::Combined
                                                            ? std::nullopt
                                                            : std::optional<std::size_t>(s.selected_source)))
            .field("members", index_text(s.member_list()))
            .str();
    });
    value_equality(cls);
}

// Binds the per-cell record that joins two selections. Position and clock are chosen separately,
// so one cell may have its position from source 0 by precedence and its clock combined from
// sources 1 and 2.
void register_cell_provenance(py::module_& module) {
    using C = core_combine::CellProvenance;
    auto cls = add_class<C>(module, "Sp3CellProvenance",
                            "How the position and clock of one accepted merged cell were arrived at;\n"
                            "`position` or `clock` is None when the cell carries none.",
                            py::is_final());
    no_constructor(cls);
    epoch_attributes(cls);
    satellite_attribute(cls);
    cls.def_property_readonly(
        "position",
        [](const C& c) { return c.position ? cell_selection_to_py(*c.position) : py::object(py::none()); },
        "Selection of the written position, or None.");
    cls.def_property_readonly(
        "clock", [](const C& c) { return c.clock ? cell_selection_to_py(*c.clock) : py::object(py::none()); },
        "Selection of the written clock, or None.");
    cls.def("__repr__", [](const C& c) {
        return Repr("Sp3CellProvenance")
            .field("satellite", debug_text(c.satellite.token()))
            .field("epoch_j2000_seconds", plain(epoch_seconds(c.epoch)))
            .str();
    });
    value_equality(cls);
}

// Binds one step in a satellite's history of sources. Each transition concerns a single satellite,
// so to follow the supply over time, filter by `satellite` first.
void register_precedence_transition(py::module_& module) {
    using T = core_combine::PrecedenceTransition;
    auto cls = add_class<T>(
        module, "Sp3PrecedenceTransition",
        "One change of the source supplying a satellite.\n\n"
        "`reason` is \"sole_availability\" (the previous source offered nothing there, or\n"
        "this is the satellite's first cell), \"precedence\" (a higher-ranked agreeing\n"
        "source took over), \"outlier_rejection\" (the previous source was rejected from\n"
        "the consensus) or \"consensus_change\" (to or from a combined value, or a change\n"
        "of selection kind).",
        py::is_final());
    no_constructor(cls);
    epoch_attributes(cls);
    satellite_attribute(cls);
    // None means that no single source can be named on this side. It does not say why; read it
    // with `reason`, which tells a first cell from a move away from a combined value.
    cls.def_property_readonly(
        "from_source", [](const T& t) { return optional_index(t.from_source); }, "The previous source, or None.");
    cls.def_property_readonly(
        "to_source", [](const T& t) { return optional_index(t.to_source); }, "The new source, or None.");
    cls.def_property_readonly(
        "reason", [](const T& t) { return std::string(core_combine::transition_reason_label(t.reason)); },
        "Why the source changed.");
    cls.def("__repr__", [](const T& t) {
        return Repr("Sp3PrecedenceTransition")
            .field("satellite", debug_text(t.satellite.token()))
            .field("from_source", option_index_text(t.from_source))
            .field("to_source", option_index_text(t.to_source))
            .field("reason", debug_text(core_combine::transition_reason_label(t.reason)))
            .str();
    });
    value_equality(cls);
}

// Binds one summary per source over the whole merge, which is why it has a first and a last epoch
// in place of the shared epoch attributes. Both are None for a source that contributed to no
// accepted cell.
void register_contributor_coverage(py::module_& module) {
    using C = core_combine::ContributorCoverage;
    auto cls = add_class<C>(module, "Sp3ContributorCoverage", "What one contributor supplied to the merged product.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "source", [](const C& c) { return c.source; }, "Index of the source.");
    cls.def_property_readonly(
        "first_epoch", [](const C& c) { return optional_instant(c.first_epoch); },
        "Earliest accepted cell the source contributed to, or None.");
    cls.def_property_readonly(
        "last_epoch", [](const C& c) { return optional_instant(c.last_epoch); },
        "Latest accepted cell the source contributed to, or None.");
    // As the three counts are defined here, contributed and absent split the accepted cells, and
    // selected is a part of contributed. With 96 accepted cells, a source in 90 of them has 6
    // absent, and its selected count can be at most 90.
    cls.def_property_readonly(
        "cells_contributed", [](const C& c) { return c.cells_contributed; },
        "Accepted cells whose position or clock selection names the source.");
    cls.def_property_readonly(
        "cells_selected", [](const C& c) { return c.cells_selected; },
        "Accepted cells whose written value came from this source alone.");
    cls.def_property_readonly(
        "cells_absent", [](const C& c) { return c.cells_absent; },
        "Accepted cells the source did not contribute to.");
    cls.def("__repr__", [](const C& c) {
        return Repr("Sp3ContributorCoverage")
            .field("source", plain(c.source))
            .field("cells_contributed", plain(c.cells_contributed))
            .field("cells_selected", plain(c.cells_selected))
            .field("cells_absent", plain(c.cells_absent))
            .str();
    });
    value_equality(cls);
}

// Binds the container for the three lists above. It has no value_equality, unlike its entries, so
// compare two provenances list by list.
void register_merge_provenance(py::module_& module) {
    using P = core_combine::MergeProvenance;
    auto cls = add_class<P>(module, "Sp3MergeProvenance",
                            "Provenance of a merged product: one record per accepted cell (mode \"full\"\n"
                            "only), the changes of supplying source, and each source's coverage.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "mode", [](const P& p) { return provenance_member(p.mode); }, "The provenance mode.");
    // Each access copies the whole list. Reading p.cells[i] in a loop over 1000 cells would build
    // 1000 lists of 1000 records, a million in all, so Python code should keep the list in a
    // variable. The same holds for the list attributes of the report.
    cls.def_property_readonly(
        "cells", [](const P& p) { return owned_copies(p.cells); }, "One Sp3CellProvenance per accepted cell.");
    cls.def_property_readonly(
        "coverage", [](const P& p) { return owned_copies(p.coverage); }, "One Sp3ContributorCoverage per source.");
    cls.def_property_readonly(
        "transitions", [](const P& p) { return owned_copies(p.transitions); }, "Sp3PrecedenceTransition list.");
    cls.def("__repr__", [](const P& p) {
        // Prints the list lengths straight from the record, so a repr in a debugger or log stays
        // short and copies no cells, however large the merge was.
        return Repr("Sp3MergeProvenance")
            .field("mode", debug_text(core_combine::provenance_mode_label(p.mode)))
            .field("cells", plain(p.cells.size()))
            .field("transitions", plain(p.transitions.size()))
            .field("coverage", plain(p.coverage.size()))
            .str();
    });
}

void register_merge_report(py::module_& module) {
    using R = PyMergeReport;
    auto cls = add_class<R>(module, "Sp3MergeReport", "Audit report returned with a merged SP3 product.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "frame_reconciliations", [](const R& r) { return owned_copies(r.report->frame_reconciliations); },
        "Coordinate-label reconciliations applied before consensus.");
    // Takes the size from the core vector, which costs far less than len() on the attribute above,
    // as that first copies every record.
    cls.def_property_readonly(
        "frame_reconciliation_count", [](const R& r) { return r.report->frame_reconciliations.size(); },
        "Number of reconciliations.");
    // One row per list of flags: the attribute name, the name of its count attribute or null, the
    // member of the core report that holds the list, and the docstring.
    struct FlagList {
        const char* name;
        const char* count;
        std::vector<core_combine::MergeFlag> core_combine::MergeReport::*list;
        const char* doc;
    };
    // A new list of flags needs a row here to become an attribute. The repr at the end of this
    // function names its fields by hand and does not read this table, so it needs its own line.
    static const FlagList kFlags[] = {
        {"quarantined", "quarantined_count", &core_combine::MergeReport::quarantined,
         "Cells omitted because the sources disagreed beyond tolerance."},
        {"single_source", "single_source_count", &core_combine::MergeReport::single_source,
         "Accepted cells carried from one source without a cross-check."},
        {"position_outliers", "position_outlier_count", &core_combine::MergeReport::position_outliers,
         "Accepted cells whose position consensus rejected outlier sources."},
        {"clock_outliers", "clock_outlier_count", &core_combine::MergeReport::clock_outliers,
         "Clock contributors rejected from an accepted consensus or guard."},
        {"arc_withheld", nullptr, &core_combine::MergeReport::arc_withheld,
         "Cells whose position precedence did not write because the preferred source carried none."},
    };
    for (const FlagList& f : kFlags) {
        // The lambdas below live as long as the Python class, well beyond this loop, so they
        // capture their own copy of the member pointer and not the row.
        const auto list = f.list;
        // Written as (*r.report).*list because shared_ptr has no ->* operator for pointers to
        // members.
        cls.def_property_readonly(f.name, [list](const R& r) { return owned_copies((*r.report).*list); }, f.doc);
        // A null count means no count attribute. This is so for arc_withheld, whose length Python
        // gets with len().
        if (f.count) {
            cls.def_property_readonly(f.count, [list](const R& r) { return ((*r.report).*list).size(); },
                                      "The length of that list.");
        }
    }
    cls.def_property_readonly(
        "agreement", [](const R& r) { return owned_copies(r.report->agreement); },
        "Per-cell agreement in output order, clock-only cells included.");
    cls.def_property_readonly(
        "agreement_count", [](const R& r) { return r.report->agreement.size(); },
        "Agreement records: one per (epoch, satellite) written.");
    cls.def_property_readonly(
        "agreement_epochs", [](const R& r) { return owned_copies(r.epochs); }, "The per-epoch aggregates.");
    cls.def_property_readonly(
        "per_epoch_agreement",
        [](const R& r) {
            py::list out;
            for (const auto& e : r.epochs) {
                // The position in the tuple is the interface here: callers unpack six values, so
                // reordering or inserting one breaks them without an error message. An epoch whose
                // clocks were not compared could read (730576800.0, 32, 0.01, 0.03, None, None).
                out.append(py::make_tuple(epoch_seconds(e.epoch), e.satellites, optional_f64(e.position_rms_m),
                                          optional_f64(e.position_max_m), optional_f64(e.clock_rms_s),
                                          optional_f64(e.clock_max_s)));
            }
            return out;
        },
        "(epoch_j2000_seconds, satellites, position_rms_m, position_max_m, clock_rms_s,\nclock_max_s) per output epoch.");
    cls.def_property_readonly(
        "position_agreement_rms_m", [](const R& r) { return optional_f64(r.position_rms_m); },
        "Pooled position RMS over multi-source cells, metres.");
    cls.def_property_readonly(
        "position_agreement_max_m", [](const R& r) { return optional_f64(r.position_max_m); },
        "Largest position dispersion, metres.");
    cls.def_property_readonly(
        "clock_agreement_rms_s", [](const R& r) { return optional_f64(r.clock_rms_s); },
        "Pooled clock RMS over multi-source cells, seconds.");
    cls.def_property_readonly(
        "clock_agreement_max_s", [](const R& r) { return optional_f64(r.clock_max_s); },
        "Largest clock dispersion, seconds.");
    // Five single-source flags over 100 agreement records give 0.05. With no records there is
    // nothing to divide by, which is the case that shows up as None.
    cls.def_property_readonly(
        "single_source_fraction", [](const R& r) { return optional_f64(r.single_source_fraction); },
        "Single-source flags per agreement record; None when no cell was accepted.");
    cls.def_property_readonly(
        "omitted_epochs",
        [](const R& r) {
            py::list out;
            for (const auto& e : r.report->omitted_epochs) out.append(instant(e));
            return out;
        },
        "Union-grid epochs with no accepted cell, in time order.");
    // Walks the same vector as omitted_epochs in the same order, so the two lists can be zipped.
    // For epochs held in nanoseconds the entry here is NaN, and the list keeps its length.
    cls.def_property_readonly(
        "omitted_epochs_j2000_seconds",
        [](const R& r) {
            py::list out;
            for (const auto& e : r.report->omitted_epochs) out.append(py::float_(epoch_seconds(e)));
            return out;
        },
        "The same epochs as seconds since J2000.");
    cls.def_property_readonly(
        "clock_omissions", [](const R& r) { return owned_copies(r.report->clock_omissions); },
        "Source clocks not written, in (epoch, satellite, source) order.");
    cls.def_property_readonly(
        "dropped_input_epochs", [](const R& r) { return owned_copies(r.report->dropped_input_epochs); },
        "Input epochs that took no part, in (source, epoch index) order.");
    // The optional is tested before it is dereferenced. The cast is of an lvalue, so pybind11
    // copies the provenance, and the copy stays valid after the report is gone.
    cls.def_property_readonly(
        "provenance",
        [](const R& r) { return r.report->provenance ? py::cast(*r.report->provenance) : py::object(py::none()); },
        "The merge provenance, or None when it was not requested.");
    cls.def_property_readonly(
        "continuity",
        [](const R& r) -> py::object {
            if (!r.report->continuity) return py::none();
            // Uses the aliasing constructor of shared_ptr: the new pointer refers to the
            // continuity part but shares ownership of the whole report. Nothing is copied, and the
            // part stays valid when Python drops the report first, at the price of keeping all of
            // the report in memory. This holds because the report is const, so the optional cannot
            // be reset underneath it.
            return merge_continuity_to_py(
                std::shared_ptr<const core_combine::MergeContinuityReport>(r.report, &*r.report->continuity));
        },
        "The continuity verification of the merged product, or None when it was\nnot requested.");
    // The parameters are taken as py::object and converted by hand, so that errors can name the
    // argument. The docstring opens with CPython's text-signature form, where the name before the
    // bracket has to match the method name for inspect.signature to find it.
    cls.def(
        "continuity_verdict",
        [](const R& r, py::object merged, py::object from_j2000_s, py::object through_j2000_s) -> py::object {
            arg_convert("merged", [&]() -> const Sp3& { return value_from_py<Sp3>(merged, "Sp3"); });
            const double from = arg_f64(from_j2000_s, "from_j2000_s");
            const double through = arg_f64(through_j2000_s, "through_j2000_s");
            // Comes after the conversions on purpose of order: an argument that does not convert
            // raises even when the report has no continuity, so a caller's mistake does not hide
            // behind a None.
            if (!r.report->continuity) return py::none();
            return merged_verdict(*r.report->continuity, from, through);
        },
        "continuity_verdict($self, merged, from_j2000_s, through_j2000_s)\n--\n\n"
        "The window-scoped continuity decision of the merged product as a dict, or\n"
        "None when continuity verification was not requested.",
        py::arg("merged"), py::arg("from_j2000_s"), py::arg("through_j2000_s"));
    // Follows the same order as continuity_verdict: convert both bounds, then test for continuity,
    // then ask the stored report. None means that continuity was not requested, which differs from
    // a result that finds no splices.
    cls.def(
        "splices_influencing",
        [](const R& r, py::object from_j2000_s, py::object through_j2000_s) -> py::object {
            const double from = arg_f64(from_j2000_s, "from_j2000_s");
            const double through = arg_f64(through_j2000_s, "through_j2000_s");
            if (!r.report->continuity) return py::none();
            return merged_splices_influencing(*r.report->continuity, from, through);
        },
        "splices_influencing($self, from_j2000_s, through_j2000_s)\n--\n\n"
        "Contributor-changing violations that influence the inclusive window, or\n"
        "None when continuity verification was not requested.",
        py::arg("from_j2000_s"), py::arg("through_j2000_s"));
    // Binds a reference to the core report and prints sizes and two yes-or-no fields. Going
    // through the attributes would copy every list just to count it.
    cls.def("__repr__", [](const R& r) {
        const auto& c = *r.report;
        return Repr("Sp3MergeReport")
            .field("frame_reconciliations", plain(c.frame_reconciliations.size()))
            .field("quarantined", plain(c.quarantined.size()))
            .field("single_source", plain(c.single_source.size()))
            .field("position_outliers", plain(c.position_outliers.size()))
            .field("clock_outliers", plain(c.clock_outliers.size()))
            .field("agreement_count", plain(c.agreement.size()))
            .field("omitted_epochs", plain(c.omitted_epochs.size()))
            .field("arc_withheld", plain(c.arc_withheld.size()))
            .field("clock_omissions", plain(c.clock_omissions.size()))
            .field("dropped_input_epochs", plain(c.dropped_input_epochs.size()))
            .field("provenance", true_false(c.provenance.has_value()))
            .field("continuity", true_false(c.continuity.has_value()))
            .str();
    });
}

void register_merge_function(py::module_& module) {
    add_function(
        module, "merge_sp3",
        [](py::object sources, py::object options) {
            // Products are never changed once made, so holding them is enough
            // to read them without the lock.
            const std::vector<Sp3Ptr> items = arg_list<Sp3Ptr>(sources, "sources", [](py::handle h) {
                // Called for its type check alone; the reference it returns is dropped. The cast
                // on the next line then takes a shared pointer, so each product stays alive during
                // the merge even if another thread empties the caller's list.
                value_from_py<Sp3>(h, "Sp3");
                return h.cast<Sp3Ptr>();
            });
            // Options become a plain C++ value while the interpreter lock is still held, so the
            // merge has no need to look at the Python object later. None gives the default
            // options.
            const auto core_options =
                rinex_obs::option_py_or_default<core_combine::MergeOptions>(options, "options");
            // Tested after the options are converted, so an empty list together with bad options
            // reports the options first.
            if (items.empty()) throw py::value_error("merge_sp3 requires at least one SP3 product");
            // The lock is released inside this lambda, so nothing in it may create, read or
            // release a Python object. It works on the shared pointers and the converted options,
            // both made ready above.
            auto merged = interruptible_without_gil([&] {
                std::vector<Sp3> copies;
                // Reserving the full size keeps the vector from growing during the loop, which
                // would relocate products already copied.
                copies.reserve(items.size());
                for (const Sp3Ptr& p : items) {
                    // Checks for an interrupt before each copy. Products can be large, and without
                    // this Ctrl-C would have to wait until all copies were made and the merge
                    // itself polled.
                    veldrian_core::interrupt::poll();
                    // A deep copy, because merge takes over the vector it is given while the
                    // originals still belong to Python objects that other threads may be reading.
                    // Memory therefore has to hold every input twice for a time.
                    copies.push_back(*p);
                }
                return core_combine::merge(std::move(copies), core_options);
            });
            // Runs with the lock held again, and before the first use of the result, since a
            // failed merge has no value to dereference.
            if (!merged) raise_merge_error(merged.error());
            // Held by shared_ptr, the same form in which this function takes its sources, so a
            // merged product can be passed straight into another merge.
            py::object product = py::cast(std::make_shared<Sp3>(std::move(merged->first)));
            // The summary figures are computed here, in the PyMergeReport constructor, after the
            // lock has been taken back. Taking `second` is fine after `first` was moved, as the
            // two are separate members of the pair.
            py::object report = py::cast(PyMergeReport(std::move(merged->second)));
            return py::make_tuple(product, report);
        },
        "merge_sp3(sources, options=None)\n--\n\n"
        "Merge SP3 products with the core consensus merge path.\n\n"
        "`sources` is ordered by source precedence. Returns `(sp3, report)`, where\n"
        "`sp3` is a merged precise orbit and clock product and `report` records\n"
        "quarantined, single-source, and position-outlier cells.\n\n"
        "Each cell (satellite and epoch) compares every pair of the sources that\n"
        "offer it, so the time grows with the square of the number of sources.\n"
        "The merge runs without the interpreter lock, so other threads go on, and\n"
        "Ctrl-C stops it with KeyboardInterrupt.",
        py::arg("sources"), py::arg("options") = py::none());
}

}  // namespace veldrian::bind::products
