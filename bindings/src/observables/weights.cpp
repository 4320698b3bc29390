// Pseudorange weighting: the variance model and its options, the rows of a
// sigma or weight table, the RAIM weighting mode, and the three functions.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "observables/observables.hpp"
#include "quality/raim.hpp"
#include "quality/weights.hpp"

namespace veldrian::bind::observables {

namespace {

namespace q = veldrian_core::quality;

// Exposes the pseudorange variance options, the weight table rows and the RAIM weighting mode to
// Python, plus three functions that evaluate them in the core. Incoming handles are turned into
// C++ values by small argument readers, so a bad argument fails before any core code runs. The
// options and row classes wrap core records directly, and the functions read those records back
// out of the Python objects. Results keyed by satellite leave as a list of ids and a parallel
// float64 array, both in the order of the core's map. The model enumeration lives in one
// function-local cell that registration, constructor and getter share.
constexpr EnumMember kModelMembers[] = {{"ELEVATION", 0}, {"ELEVATION_CN0", 1}};

// Depends on the numbering in kModelMembers: 0 gives "elevation" and every other number gives
// "elevation_cn0", so a third member would need its own branch here and in model_repr.
std::string_view model_label(std::int64_t value) { return value == 0 ? "elevation" : "elevation_cn0"; }

// The all-null last row ends the table; CPython walks such tables until it meets a null name.
PyGetSetDef kModelGetSet[] = {
    {"label", &enum_label_getter<&model_label>, nullptr, "Stable lowercase model name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object model_type() {
    // Static so that every call goes through the same cell; the class put in the module, the
    // constructor's default and the later conversions all depend on referring to one type.
    static EnumClassCell cell;
    return cell.get({.name = "PseudorangeVarianceModel",
                     .doc = "Pseudorange measurement variance model.",
                     .members = kModelMembers,
                     .getset = kModelGetSet});
}

std::string model_repr(q::PseudorangeVarianceModel m) {
    return m == q::PseudorangeVarianceModel::Elevation ? "PseudorangeVarianceModel.ELEVATION"
                                                       : "PseudorangeVarianceModel.ELEVATION_CN0";
}

std::string optional_repr(const std::optional<double>& v) {
    return debug_optional(v, [](double x) { return debug_float(x); });
}

py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

std::optional<double> optional_f64_arg(py::handle obj, const char* name) {
    return arg_optional(obj, [&](py::handle h) { return arg_f64(h, name); });
}

// Returns a reference, not a copy. For None it refers to a static default record, otherwise to the
// record held by the Python object, so it must be used while the caller still holds that object.
// The functions below use it within a single core call.
const q::PseudorangeVarianceOptions& options_arg(py::handle obj) {
    static const q::PseudorangeVarianceOptions kDefaults{};
    if (obj.is_none()) return kDefaults;
    // The reference return type is spelled out because a lambda with a deduced type would return a
    // copy, and the reference handed on could then refer to a temporary.
    return arg_convert("options", [&]() -> const q::PseudorangeVarianceOptions& {
        return value_from_py<q::PseudorangeVarianceOptions>(obj, "PseudorangeVarianceOptions");
    });
}

std::vector<q::WeightEntry> entries_arg(py::handle obj) {
    return arg_list<q::WeightEntry>(
        obj, "entries", [](py::handle item) { return value_from_py<q::WeightEntry>(item, "WeightEntry"); });
}

// (texts, float64 array) in the map's order.
py::tuple map_to_vector(const std::map<std::string, double>& values) {
    // The list is created at full length and its slots are filled by index, in step with the
    // array, so position i in both belongs to the same satellite. The order is that of the string
    // keys, not of the input: "G10" comes before "G2". An empty map gives an empty list and an
    // array of length zero.
    py::list keys(values.size());
    NewF64Array array = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::size_t i = 0;
    for (const auto& [key, value] : values) {
        keys[i] = utf8_str(key);
        array.data[i] = value;
        ++i;
    }
    return py::make_tuple(std::move(keys), std::move(array.array));
}

q::RaimWeights by_satellite(py::handle satellite_ids, py::handle weights) {
    const std::vector<std::string> ids = arg_str_list(satellite_ids, "satellite_ids");
    const F64View1 view = f64_view1(weights, "weights");
    // The loop below indexes data[i] directly, which is right only for a step of one element. A
    // view of three weights with stride 2 is refused, while for zero or one weight the stride is
    // never used and so is ignored.
    if (!view.layout.c_contiguous || (view.stride != 1 && view.size > 1)) {
        throw py::value_error("The given array is not contiguous");
    }
    // Has to come before the loop, which takes its bound from ids alone and would otherwise read
    // past the end of a shorter weights array.
    if (static_cast<std::size_t>(view.size) != ids.size()) {
        throw py::value_error("satellite_ids and weights must have the same length");
    }
    q::RaimWeights::BySatellite map;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const double w = view.data[i];
        // isfinite turns away NaN and both infinities, the second test zero and negative numbers.
        // One bad weight rejects the whole call, even if a later row for the same satellite would
        // have replaced it.
        if (!std::isfinite(w) || !(w > 0.0)) throw quality_err(q::QualityError::InvalidWeight);
        // A repeated id keeps its last weight: ids G01, G02, G01 with weights 1, 2, 3 give G01 = 3
        // and G02 = 2. The result can therefore hold fewer satellites than were passed in.
        map.weights.insert_or_assign(ids[i], w);
    }
    return q::RaimWeights{std::move(map)};
}

}  // namespace

void register_weight_classes(py::module_& module) {
    add_object(module, "PseudorangeVarianceModel", model_type());

    using O = q::PseudorangeVarianceOptions;
    auto opts = add_class<O>(module, "PseudorangeVarianceOptions",
                             "PseudorangeVarianceOptions(a_m=0.3, b_m=0.3, model=..., cn0_dbhz=None, "
                             "cn0_scale_m2=1.0)\n--\n\nOptions for pseudorange variance weighting.",
                             py::is_final());
    // Arguments arrive as raw handles so that each reader can name its own argument in the error.
    // They are read in the order shown, which decides the error reported when several are wrong.
    // The C/N0 value stays optional whichever model is chosen.
    opts.def(py::init([](py::handle a, py::handle b, py::handle model, py::handle cn0, py::handle scale) {
                 O o;
                 o.a_m = arg_f64(a, "a_m");
                 o.b_m = arg_f64(b, "b_m");
                 // The enumeration travels as a plain integer, so the numbers in kModelMembers
                 // must equal those of the core enum; the `model` getter relies on the same match
                 // in the other direction.
                 o.model = static_cast<q::PseudorangeVarianceModel>(
                     arg_convert("model", [&] { return enum_value_from_py(model_type(), model); }));
                 o.cn0_dbhz = optional_f64_arg(cn0, "cn0_dbhz");
                 o.cn0_scale_m2 = arg_f64(scale, "cn0_scale_m2");
                 return o;
             }),
             py::arg("a_m") = 0.3, py::arg("b_m") = 0.3, py::arg("model") = enum_member(model_type(), 0),
             py::arg("cn0_dbhz") = py::none(), py::arg("cn0_scale_m2") = 1.0, init_doc(opts).c_str());
    opts.def_property_readonly("a_m", [](const O& o) { return o.a_m; });
    opts.def_property_readonly("b_m", [](const O& o) { return o.b_m; });
    opts.def_property_readonly("model", [](const O& o) {
        return enum_new_instance(model_type(), static_cast<std::int64_t>(o.model));
    });
    opts.def_property_readonly("cn0_dbhz", [](const O& o) { return optional_f64(o.cn0_dbhz); });
    opts.def_property_readonly("cn0_scale_m2", [](const O& o) { return o.cn0_scale_m2; });
    opts.def("__repr__", [](const O& o) {
        return fmt::format("PseudorangeVarianceOptions(a_m={}, b_m={}, model={}, cn0_dbhz={}, cn0_scale_m2={})",
                           plain(o.a_m), plain(o.b_m), model_repr(o.model), optional_repr(o.cn0_dbhz),
                           plain(o.cn0_scale_m2));
    });

    using W = q::WeightEntry;
    auto entry = add_class<W>(module, "WeightEntry",
                              "WeightEntry(satellite_id, elevation_deg, cn0_dbhz=None)\n--\n\n"
                              "One satellite/elevation row for sigma or weight construction.",
                              py::is_final());
    entry.def(py::init([](py::handle sat, py::handle el, py::handle cn0) {
                  // Braced initialisation evaluates from left to right, so a bad satellite_id is
                  // reported before a bad elevation. The id is kept as text and is not parsed into
                  // a satellite here.
                  return W{arg_str(sat, "satellite_id"), arg_f64(el, "elevation_deg"),
                           optional_f64_arg(cn0, "cn0_dbhz")};
              }),
              py::arg("satellite_id"), py::arg("elevation_deg"), py::arg("cn0_dbhz") = py::none(), init_doc(entry).c_str());
    entry.def_property_readonly("satellite_id", [](const W& w) { return utf8_str(w.satellite_id); });
    entry.def_property_readonly("elevation_deg", [](const W& w) { return w.elevation_deg; });
    entry.def_property_readonly("cn0_dbhz", [](const W& w) { return optional_f64(w.cn0_dbhz); });
    entry.def("__repr__", [](const W& w) {
        return fmt::format("WeightEntry(satellite_id={}, elevation_deg={}, cn0_dbhz={})", debug_text(w.satellite_id),
                           plain(w.elevation_deg), optional_repr(w.cn0_dbhz));
    });

    using R = q::RaimWeights;
    auto raim = add_class<R>(module, "RaimWeights", "RaimWeights()\n--\n\nRAIM weighting mode.", py::is_final());
    raim.def(py::init([] { return R{}; }), init_doc(raim).c_str());
    // Builds the same value as the plain constructor; the named form only makes the choice visible
    // at the call site.
    raim.def_static("solution", [] { return R{}; }, "solution()\n--\n\nWeight residuals by the solution variances.");
    raim.def_static("unit", [] { return R{R::Unit{}}; }, "unit()\n--\n\nUnit weights.");
    raim.def_static("by_satellite", &by_satellite,
                    "by_satellite(satellite_ids, weights)\n--\n\nPer-satellite inverse-variance weights.",
                    py::arg("satellite_ids"), py::arg("weights"));
    raim.def_property_readonly("is_unit", [](const R& r) { return std::holds_alternative<R::Unit>(r.kind); });
    raim.def_property_readonly("is_solution", [](const R& r) { return std::holds_alternative<R::Solution>(r.kind); });
    raim.def_property_readonly("satellite_ids", [](const R& r) {
        py::list out;
        // get_if yields null for the unit and solution modes, which then report an empty list
        // instead of raising.
        if (const auto* m = std::get_if<R::BySatellite>(&r.kind)) {
            for (const auto& [key, w] : m->weights) out.append(utf8_str(key));
        }
        return out;
    });
    raim.def_property_readonly("weights", [](const R& r) {
        const auto* m = std::get_if<R::BySatellite>(&r.kind);
        // Walks the same map as `satellite_ids`, so the two properties line up index by index.
        // Each read fills a new array, and writing to it leaves the mode unchanged.
        NewF64Array a = new_f64_array({static_cast<std::ptrdiff_t>(m ? m->weights.size() : 0)});
        if (m) {
            std::size_t i = 0;
            for (const auto& [key, w] : m->weights) a.data[i++] = w;
        }
        return a.array;
    });
    raim.def("__repr__", [](const R& r) -> std::string {
        if (std::holds_alternative<R::Solution>(r.kind)) return "RaimWeights.solution()";
        if (std::holds_alternative<R::Unit>(r.kind)) return "RaimWeights.unit()";
        // std::get would throw for another alternative; the two returns above leave only the
        // per-satellite one. The count is of distinct satellites.
        return fmt::format("RaimWeights.by_satellite(n={})", std::get<R::BySatellite>(r.kind).weights.size());
    });
}

void register_weight_functions(py::module_& module) {
    add_function(
        module, "pseudorange_variance",
        [](py::handle elevation, py::handle options) {
            const double el = arg_f64(elevation, "elevation_deg");
            auto v = q::pseudorange_variance(el, options_arg(options));
            // The core reports failure through its return value, so the error has to be raised
            // before the result is dereferenced.
            if (!v) throw quality_err(v.error());
            return *v;
        },
        "pseudorange_variance(elevation_deg, options=None)\n--\n\nPseudorange measurement variance, square metres.",
        py::arg("elevation_deg"), py::arg("options") = py::none());
    add_function(
        module, "sigmas",
        [](py::handle entries, py::handle options) {
            const auto rows = entries_arg(entries);
            // No error check is needed here because the core drops invalid rows instead of
            // failing. The output may be shorter than `entries` and is ordered by id, so callers
            // must match results by the returned ids, not by row position. Rows sharing an id also
            // end as one result: three rows with two for G05 give at most two values.
            return map_to_vector(q::sigmas(rows, options_arg(options)));
        },
        "sigmas(entries, options=None)\n--\n\n"
        "Per-satellite pseudorange sigmas in metres; invalid entries are dropped by the core API.",
        py::arg("entries"), py::arg("options") = py::none());
    add_function(
        module, "weight_vector",
        [](py::handle entries, py::handle options) {
            const auto rows = entries_arg(entries);
            // Same shape and ordering rules as `sigmas`, so with equal arguments the values are to
            // be paired by id there as well.
            return map_to_vector(q::weight_vector(rows, options_arg(options)));
        },
        "weight_vector(entries, options=None)\n--\n\n"
        "Per-satellite inverse-variance weights in 1/m^2; invalid entries are dropped by the core API.",
        py::arg("entries"), py::arg("options") = py::none());
}

}  // namespace veldrian::bind::observables
