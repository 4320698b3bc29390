// The inputs of `fit_tle`: `FitSample`, `FitEpoch`, `XScale` and
// `TleFitMetadata`, immutable values holding the core's own records.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "astro/propagation/fit.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace fit = veldrian_core::astro::sgp4::fit;
using kestrum::trf::XScale;

// Exactly three finite numbers; the messages name the argument.
fit::Vec3 vec3_from_vec(py::handle obj, const char* name) {
    const std::vector<double> v = arg_f64_list(obj, name, 3);
    // Has to come before the return, which reads v[0] to v[2] unconditionally. A two-element
    // position must end in this error and not in a read past the vector.
    if (v.size() != 3) throw py::value_error(fmt::format("{} must have length 3", name));
    for (const double x : v) {
        // `isfinite` is false for NaN and for both infinities. One such coordinate would make
        // every residual sum it enters non-finite, so [7000.0, 0.0, nan] is refused when the
        // sample is built, with the argument named, and not later during the solve.
        if (!std::isfinite(x)) throw py::value_error(fmt::format("{} must contain only finite values", name));
    }
    return {v[0], v[1], v[2]};
}

// Copies the three components into a new array, so a caller who writes into the result does not
// change the sample, which is meant to be immutable. The move is needed because returning a member
// does not move it by itself.
py::object vec3_array(const fit::Vec3& v) {
    NewF64Array out = new_f64_array({3});
    for (int k = 0; k < 3; ++k) out.data[k] = v[k];
    return std::move(out.array);
}

// The labels equal the names of the `FitEpoch` factory methods, so `kind` tells a user which call
// made the selector. The final return covers a value outside the enumerators.
const char* epoch_label(fit::FitEpoch::Kind kind) {
    switch (kind) {
        case fit::FitEpoch::Kind::Midpoint: return "midpoint";
        case fit::FitEpoch::Kind::First: return "first";
        case fit::FitEpoch::Kind::Last: return "last";
        case fit::FitEpoch::Kind::Sample: return "sample";
        case fit::FitEpoch::Kind::Jd: return "jd";
    }
    return "midpoint";
}

// Python names differ from the enumerators here: `One` is "unit" and `Array` is "values",
// following the factories `unit()` and `values()`. Rename a factory and its label together.
const char* xscale_label(XScale::Kind kind) {
    switch (kind) {
        case XScale::Kind::One: return "unit";
        case XScale::Kind::Array: return "values";
        case XScale::Kind::Jac: return "jac";
    }
    return "unit";
}

constexpr const char* kFitSampleDoc =
    "FitSample(jd_whole, jd_fraction, position_teme_km, velocity_teme_km_s=None)\n--\n\n"
    "One target TEME sample for inverse SGP4 fitting.";

constexpr const char* kMetadataDoc =
    "TleFitMetadata(catalog_number=0, classification=..., international_designator=..., "
    "element_set_number=999, rev_at_epoch=0, object_name=...)\n--\n\n"
    "Metadata carried into fitted TLE and OMM encodings.";

}  // namespace

void add_fit_sample(py::module_& module) {
    using S = fit::FitSample;
    auto cls = add_class<S>(module, "FitSample", kFitSampleDoc, py::is_final());
    // The string that `init_doc` returns is a temporary living until the end of this statement.
    // That is long enough, because pybind11 copies the docstring while it registers the function.
    cls.def(py::init([](py::object whole, py::object fraction, py::object position, py::object velocity) {
                S s;
                // The two date parts are stored as given, without normalising: 2460000.5 with 0.25
                // reads back as the same pair, not as a whole number and a larger fraction.
                s.epoch.whole = arg_f64(whole, "jd_whole");
                s.epoch.fraction = arg_f64(fraction, "jd_fraction");
                s.position_teme_km = vec3_from_vec(position, "position_teme_km");
                // Without a velocity the optional stays empty, which is different from a velocity
                // of zero: the getter then returns None, while [0, 0, 0] is kept as a real target.
                if (!velocity.is_none()) s.velocity_teme_km_s = vec3_from_vec(velocity, "velocity_teme_km_s");
                return s;
            }),
            init_doc(kFitSampleDoc).c_str(), py::arg("jd_whole"), py::arg("jd_fraction"), py::arg("position_teme_km"),
            py::arg("velocity_teme_km_s") = py::none());
    cls.def_property_readonly("jd_whole", [](const S& s) { return s.epoch.whole; }, "Whole part of the UTC Julian date.");
    cls.def_property_readonly(
        "jd_fraction", [](const S& s) { return s.epoch.fraction; }, "Fraction part of the UTC Julian date.");
    cls.def_property_readonly(
        "position_teme_km", [](const S& s) { return vec3_array(s.position_teme_km); },
        "TEME position, km (a new float64 array).");
    cls.def_property_readonly(
        "velocity_teme_km_s",
        [](const S& s) { return s.velocity_teme_km_s ? vec3_array(*s.velocity_teme_km_s) : py::object(py::none()); },
        "TEME velocity, km/s (a new float64 array), or None.");
    cls.def("__repr__", [](const S& s) {
        return Repr("FitSample")
            .field("jd_whole", plain(s.epoch.whole))
            .field("jd_fraction", plain(s.epoch.fraction))
            .str();
    });
}

void add_fit_epoch(py::module_& module) {
    using E = fit::FitEpoch;
    auto cls = add_class<E>(module, "FitEpoch", "Selector for the fitted TLE epoch.", py::is_final());
    // Construction goes through the static methods below, so a selector cannot be made with a kind
    // and a payload that do not belong together, such as "first" with an index.
    no_constructor(cls);
    cls.def_static("midpoint", [] { return E::midpoint(); },
                   "midpoint()\n--\n\nThe sample nearest the middle of the arc.");
    cls.def_static("first", [] { return E::first(); }, "first()\n--\n\nThe first sample's epoch.");
    cls.def_static("last", [] { return E::last(); }, "last()\n--\n\nThe last sample's epoch.");
    // The index must convert to an unsigned 64-bit integer, but it cannot be compared with the
    // number of samples here: the selector is created on its own and meets the arc only when
    // passed to `fit_tle`.
    cls.def_static(
        "sample", [](py::object index) { return E::sample(arg_u64(index, "index")); },
        "sample(index)\n--\n\nThe epoch of sample `index`.", py::arg("index"));
    cls.def_static(
        "jd",
        [](py::object whole, py::object fraction) {
            // Both numbers are converted before the selector is made. Whether the date lies inside
            // the arc cannot be decided here for the same reason as with `sample`.
            return E::jd(arg_f64(whole, "jd_whole"), arg_f64(fraction, "jd_fraction"));
        },
        "jd(jd_whole, jd_fraction)\n--\n\nExactly this two-part Julian date, inside the arc.", py::arg("jd_whole"),
        py::arg("jd_fraction"));
    cls.def_property_readonly(
        "kind", [](const E& e) { return std::string(epoch_label(e.kind)); }, "The selector's label.");
    cls.def_property_readonly(
        "jd_pair",
        [](const E& e) -> py::object {
            // The date fields are shown for the jd kind alone, since for other kinds they say
            // nothing about the chosen epoch. Wrapping the tuple in `py::object` gives both
            // branches of the conditional one type.
            return e.kind == E::Kind::Jd ? py::object(py::make_tuple(e.whole, e.fraction)) : py::none();
        },
        "(jd_whole, jd_fraction) for the jd kind, else None.");
    cls.def_property_readonly(
        "sample_index",
        [](const E& e) -> py::object { return e.kind == E::Kind::Sample ? py::object(py::int_(e.index)) : py::none(); },
        "The sample index for the sample kind, else None.");
    cls.def("__repr__",
            [](const E& e) { return Repr("FitEpoch").field("kind", debug_text(epoch_label(e.kind))).str(); });
}

void add_xscale(py::module_& module) {
    auto cls = add_class<XScale>(module, "XScale", "TLE fit parameter scaling selector.", py::is_final());
    no_constructor(cls);
    cls.def_static("unit", [] { return XScale::one(); }, "unit()\n--\n\nEvery parameter scale 1.");
    cls.def_static("jac", [] { return XScale::jac(); }, "jac()\n--\n\nScales from the Jacobian's column norms.");
    cls.def_static(
        "values",
        [](py::object values) {
            std::vector<double> v = arg_f64_list(values, "values");
            for (const double x : v) {
                // `!(x > 0.0)` refuses zero and negative numbers, and `isfinite` refuses infinity,
                // which would pass the comparison; NaN fails both. So [1.0, 0.0] raises while
                // [1.0, 0.5] is accepted. The number of scales is not compared with anything here,
                // as the count of fitted parameters depends on `fit_bstar`, known only to
                // `fit_tle`.
                if (!std::isfinite(x) || !(x > 0.0)) {
                    throw py::value_error("x_scale values must be finite positive numbers");
                }
            }
            return XScale::array(std::move(v));
        },
        "values(values)\n--\n\nExplicit positive scales, one per fitted parameter.", py::arg("values"));
    cls.def_property_readonly(
        "kind", [](const XScale& x) { return std::string(xscale_label(x.kind)); }, "The selector's label.");
    cls.def_property_readonly(
        "scale_values",
        [](const XScale& x) -> py::object {
            // "unit" and "jac" carry no explicit scales and answer None rather than an empty list,
            // so a caller can tell them from the "values" kind without looking at `kind`. For
            // "values" the numbers are copied into a new list, and editing it does not change the
            // selector.
            if (x.kind != XScale::Kind::Array) return py::none();
            py::list out;
            for (const double v : x.values) out.append(v);
            return out;
        },
        "A new list of the explicit scales, or None.");
    cls.def("__repr__",
            [](const XScale& x) { return Repr("XScale").field("kind", debug_text(xscale_label(x.kind))).str(); });
}

void add_tle_fit_metadata(py::module_& module) {
    using M = FitMetadataObject;
    auto cls = add_class<M>(module, "TleFitMetadata", kMetadataDoc, py::is_final());
    // The defaults written with `py::arg` below are the ones Python callers get; they repeat the
    // member initialisers of `FitMetadataObject` and the signature in `kMetadataDoc`. Changing
    // one, such as 999, means changing all three.
    cls.def(py::init([](py::object catalog, py::object classification, py::object designator, py::object elset,
                        py::object rev, py::object name) {
                M m;
                m.catalog_number = arg_u32(catalog, "catalog_number");
                m.classification = arg_str(classification, "classification");
                m.international_designator = arg_str(designator, "international_designator");
                // Read as signed 32-bit, so a negative number is accepted at this point and read
                // back unchanged by the getter. `core_metadata()` converts it to unsigned when the
                // fit starts.
                m.element_set_number = arg_i32(elset, "element_set_number");
                m.rev_at_epoch = arg_i64(rev, "rev_at_epoch");
                m.object_name = arg_str(name, "object_name");
                return m;
            }),
            init_doc(kMetadataDoc).c_str(), py::arg("catalog_number") = 0, py::arg("classification") = "U",
            py::arg("international_designator") = "", py::arg("element_set_number") = 999,
            py::arg("rev_at_epoch") = 0, py::arg("object_name") = "");
    cls.def_property_readonly("catalog_number", [](const M& m) { return m.catalog_number; }, "NORAD catalogue number.");
    cls.def_property_readonly("classification", [](const M& m) { return m.classification; }, "U, C or S.");
    cls.def_property_readonly(
        "international_designator", [](const M& m) { return m.international_designator; },
        "International designator, for example 98067A.");
    cls.def_property_readonly(
        "element_set_number", [](const M& m) { return m.element_set_number; }, "Element set number.");
    cls.def_property_readonly("rev_at_epoch", [](const M& m) { return m.rev_at_epoch; }, "Revolution number at epoch.");
    cls.def_property_readonly("object_name", [](const M& m) { return m.object_name; }, "Object name for the OMM.");
    cls.def("__repr__", [](const M& m) {
        return Repr("TleFitMetadata")
            .field("catalog_number", plain(m.catalog_number))
            .field("object_name", debug_text(m.object_name))
            .str();
    });
}

}  // namespace veldrian::bind::propagation
