// Station series input classes and the MIDAS velocity result.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "geodetic_time_series/parts.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind::geodetic_series {

namespace {

// The numbers have to stay equal to the core quality enumerators, because the `quality` getter
// casts the core value straight to an integer and looks it up under these members.
constexpr EnumMember kQualityMembers[] = {{"NOMINAL", 0}, {"SHORT_SPAN", 1}};

// Zero is the one value tested, so anything else reads as "short_span"; a further member in the
// table above would need its own branch here.
std::string_view quality_label(std::int64_t value) { return value == 0 ? "nominal" : "short_span"; }

// CPython walks this table until it meets an entry with a null name, so the all-null row has to
// stay last.
PyGetSetDef kQualityGetSet[] = {
    {"label", &enum_label_getter<&quality_label>, nullptr, "Stable lowercase quality label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The function-local static cell is shared by the module registration and the `quality` getter.
// Both therefore ask the same cell for the type, and values returned by `Velocity.quality` belong
// to the class exposed as `TimeSeriesQuality`.
py::object quality_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "TimeSeriesQuality",
        .doc = "Qualitative strength of a time-series estimate.",
        .members = kQualityMembers,
        .getset = kQualityGetSet,
    });
}

// Takes plain Python objects so that the kit helpers do the conversion and can put the argument's
// name in the error. Conversion runs in signature order, so a bad epoch is reported ahead of a bad
// position, and that ahead of a bad covariance.
gts::PositionSample sample_new(py::object epoch_year, py::object position_m, py::object covariance_m2) {
    gts::PositionSample s;
    s.epoch_year = arg_f64(epoch_year, "epoch_year");
    s.position_m = marshal::fixed_array<3>("position_m", f64_view1(position_m, "position_m"), true);
    // `None` leaves the optional empty instead of storing a zero matrix. The getter below relies
    // on that difference to give `None` back.
    if (!covariance_m2.is_none()) {
        s.covariance_m2 = marshal::matrix3_from_array(f64_view2(covariance_m2, "covariance_m2"), "covariance_m2", true);
    }
    return s;
}

// Builds a vector of core samples from a Python sequence of `PositionSample`. The vector belongs
// to the new series, so editing the Python list afterwards does not change a series already built
// from it.
std::vector<gts::PositionSample> samples_arg(py::handle obj) {
    return arg_list<gts::PositionSample>(obj, "samples", [](py::handle item) {
        return value_from_py<gts::PositionSample>(item, "PositionSample");
    });
}

void add_sample_and_series(py::module_& module) {
    using S = gts::PositionSample;
    auto sample = add_class<S>(module, "PositionSample",
                               "PositionSample(epoch_year, position_m, covariance_m2=None)\n--\n\n"
                               "One position sample in a station time series.",
                               py::is_final());
    // `init_doc` is given the class object, so this has to follow `add_class`. The string it
    // returns is a temporary that lives to the end of this statement, which is long enough because
    // pybind11 keeps its own copy of the docstring.
    sample.def(py::init(&sample_new), py::arg("epoch_year"), py::arg("position_m"),
               py::arg("covariance_m2") = py::none(), init_doc(sample).c_str());
    sample.def_property_readonly("epoch_year", [](const S& s) { return s.epoch_year; }, "Decimal-year epoch.");
    sample.def_property_readonly(
        "position_m", [](const S& s) { return vector_array(s.position_m); }, "Position vector, metres.");
    // Both arms of the conditional need the common type `py::object`, hence the explicit wrap
    // around `py::none()`. Each read fills a new array, so writing into the result leaves the
    // sample as it was.
    sample.def_property_readonly(
        "covariance_m2",
        [](const S& s) { return s.covariance_m2 ? matrix_array(*s.covariance_m2) : py::object(py::none()); },
        "Coordinate covariance in square metres, if supplied.");
    sample.def("__repr__", [](const S& s) { return fmt::format("PositionSample(epoch_year={})", plain(s.epoch_year)); });

    using P = gts::PositionSeries;
    auto series = add_class<P>(module, "PositionSeries", "Station position series in ENU or ECEF coordinates.",
                               py::is_final());
    // Instances come from the static builders `enu` and `ecef`, which pair the samples with a
    // frame; that is why there is no plain constructor to choose a frame in.
    no_constructor(series);
    series.def_static(
        "enu", [](py::object samples) { return P{gts::SeriesFrame::enu(), samples_arg(samples)}; },
        "enu(samples)\n--\n\nBuild a local ENU position series from sample handles.", py::arg("samples"));
    series.def_static(
        "ecef",
        [](py::object reference, py::object samples) {
            // Converted in its own statement ahead of the samples, so a bad reference is reported
            // first, in the order of the signature, and before a long sample list is walked.
            const gts::Wgs84Geodetic ref = geodetic_arg(reference, "reference");
            return P{gts::SeriesFrame::ecef(ref), samples_arg(samples)};
        },
        "ecef(reference, samples)\n--\n\nBuild an ECEF position series with a geodetic local-frame reference.",
        py::arg("reference"), py::arg("samples"));
    series.def_property_readonly(
        "frame", [](const P& p) { return std::string(p.frame.label()); }, "Coordinate frame label, `enu` or `ecef`.");
    series.def_property_readonly(
        "reference",
        [](const P& p) {
            // The reference has a meaning for ECEF series alone. Testing the kind, not the stored
            // position, means an ENU series gives `None` whatever its reference field holds.
            return p.frame.kind == gts::SeriesFrame::Kind::Ecef ? geodetic_object(p.frame.reference)
                                                                : py::object(py::none());
        },
        "Geodetic reference for ECEF input, or `None` for ENU input.");
    series.def("__len__", [](const P& p) { return p.samples.size(); });
    series.def("__repr__", [](const P& p) {
        return fmt::format("PositionSeries(frame={}, samples={})", p.frame.label(), p.samples.size());
    });
}

void add_midas_classes(py::module_& module) {
    using O = gts::MidasOptions;
    auto options = add_class<O>(module, "MidasOptions",
                                "MidasOptions(dominant_period_years=1.0, period_tolerance_years=0.001, min_pairs=3)"
                                "\n--\n\nMIDAS robust velocity-estimator options.",
                                py::is_final());
    // The values fill `O` by position, so their order must follow the core struct; the first two
    // are both doubles and a swap would still compile. Braces also fix left-to-right evaluation,
    // so errors come in signature order. With the defaults, 1.0 and 0.001, the selection window
    // for a pair runs from 0.999 to 1.001 years.
    options.def(py::init([](py::object period, py::object tolerance, py::object min_pairs) {
                    return O{arg_f64(period, "dominant_period_years"), arg_f64(tolerance, "period_tolerance_years"),
                             arg_u64(min_pairs, "min_pairs")};
                }),
                py::arg("dominant_period_years") = 1.0, py::arg("period_tolerance_years") = 0.001,
                py::arg("min_pairs") = 3, init_doc(options).c_str());
    options.def_property_readonly(
        "dominant_period_years", [](const O& o) { return o.dominant_period_years; },
        "Dominant period used for pair selection, years.");
    options.def_property_readonly(
        "period_tolerance_years", [](const O& o) { return o.period_tolerance_years; },
        "Allowed absolute difference from the dominant period, years.");
    options.def_property_readonly(
        "min_pairs", [](const O& o) { return o.min_pairs; }, "Minimum retained pair count required for each component.");

    // This type comes from the enum cell and not from `add_class`, so it needs its own call to
    // appear under a name in the module.
    add_object(module, "TimeSeriesQuality", quality_type());

    using C = gts::MidasComponentStats;
    auto stats = add_class<C>(module, "MidasComponentStats", "MIDAS diagnostics for one ENU component.",
                              py::is_final());
    no_constructor(stats);
    stats.def_property_readonly("pair_count", [](const C& c) { return c.pair_count; },
                                "Pair slopes selected before trimming.");
    stats.def_property_readonly("retained_pair_count", [](const C& c) { return c.retained_pair_count; },
                                "Pair slopes retained after trimming.");
    stats.def_property_readonly("slope_sigma_m_per_yr", [](const C& c) { return c.slope_sigma_m_per_yr; },
                                "Robust standard deviation of retained pair slopes, metres per year.");
    stats.def_property_readonly("effective_pair_count", [](const C& c) { return c.effective_pair_count; },
                                "Effective number of independent slope samples.");

    using V = gts::Velocity;
    auto velocity = add_class<V>(module, "Velocity", "Robust ENU velocity estimate.", py::is_final());
    no_constructor(velocity);
    velocity.def_property_readonly(
        "rate_enu_m_per_yr", [](const V& v) { return vector_array(v.rate_enu_m_per_yr); },
        "Velocity components `[east, north, up]`, metres per year.");
    velocity.def_property_readonly(
        "sigma_enu_m_per_yr", [](const V& v) { return vector_array(v.sigma_enu_m_per_yr); },
        "One-sigma MIDAS uncertainties, metres per year.");
    velocity.def_property_readonly(
        "covariance_enu_m2_per_yr2", [](const V& v) { return matrix_array(v.covariance_enu_m2_per_yr2); },
        "Diagonal ENU velocity covariance, square metres per square year.");
    // A new list is built on each read. Its entries are cast from const references, which pybind11
    // copies, so they stay valid after the `Velocity` is gone.
    velocity.def_property_readonly(
        "component_stats",
        [](const V& v) {
            py::list out;
            for (const C& c : v.component_stats) out.append(py::cast(c));
            return out;
        },
        "Per-component MIDAS slope statistics.");
    velocity.def_property_readonly("sample_count", [](const V& v) { return v.sample_count; }, "Accepted sample count.");
    velocity.def_property_readonly("span_years", [](const V& v) { return v.span_years; }, "Series span, years.");
    // The core enumerator's number selects the Python member, so this getter and `kQualityMembers`
    // have to change together.
    velocity.def_property_readonly(
        "quality", [](const V& v) { return enum_new_instance(quality_type(), static_cast<std::int64_t>(v.quality)); },
        "Estimate quality flag.");
}

}  // namespace

// The helper returns the array object together with a pointer to its buffer; the three values are
// written through the pointer before the object is handed out.
py::object vector_array(const gts::Vec3& v) {
    NewF64Array out = new_f64_array({3});
    for (std::size_t i = 0; i < 3; ++i) out.data[i] = v[i];
    return out.array;
}

// Writes row by row into one flat buffer with a stride of 3, so `m[1][2]` lands at index 1 * 3 + 2
// = 5.
py::object matrix_array(const gts::Mat3& m) {
    NewF64Array out = new_f64_array({3, 3});
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out.data[i * 3 + j] = m[i][j];
    }
    return out.array;
}

// Python sees the binding's own `PyWgs84Geodetic`, not the core type. The fields are filled by
// position: latitude and longitude in radians, then height in metres.
py::object geodetic_object(const gts::Wgs84Geodetic& g) {
    return py::cast(PyWgs84Geodetic{g.lat_rad, g.lon_rad, g.height_m});
}

// Works in two stages: the type check yields the binding's value, then `core_geodetic` turns it
// into the core position. The lambda spells out its reference return type because a deduced one
// would drop the reference and return a copy.
gts::Wgs84Geodetic geodetic_arg(py::handle obj, const char* name) {
    const PyWgs84Geodetic& g = arg_convert(
        name, [&]() -> const PyWgs84Geodetic& { return value_from_py<PyWgs84Geodetic>(obj, "Wgs84Geodetic"); });
    return core_geodetic(g);
}

// Returns a reference to the series inside the Python object, which avoids copying the sample
// vector. It is valid only while that object is alive, so a caller must hold the argument for as
// long as it uses the result.
const gts::PositionSeries& series_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const gts::PositionSeries& {
        return value_from_py<gts::PositionSeries>(obj, "PositionSeries");
    });
}

// pybind11 turns this exception into a Python `ValueError`. It must not return: `or_raise`
// dereferences the result right after the failure check.
void raise_series_error(const gts::GeodeticTimeSeriesError& error) { throw py::value_error(error.display()); }

void add_series_classes(py::module_& module) {
    add_sample_and_series(module);
    add_midas_classes(module);
}

}  // namespace veldrian::bind::geodetic_series
