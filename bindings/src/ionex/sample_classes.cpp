// IONEX products in sample form for Python. Cubes come in as NumPy arrays
// of any memory layout, read through their strides and never kept; a NaN
// is never taken as a missing value unless a mask says so.
#include "ionex/sample_classes.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "ionex/samples.hpp"
#include "ionex/epochs.hpp"
#include "kit/args.hpp"
#include "kit/latitude_args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/object_lists.hpp"

namespace veldrian::bind::ionex_samples {

namespace {

using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::ionex::grid::Ionex;
using veldrian_core::ionex::grid::IonexCube;
using veldrian_core::ionex::header::IonexHeader;
using veldrian_core::ionex::samples::TecGridSamples;
using veldrian_core::ionex::samples::TecSample;
using veldrian_core::ionex::samples::TecSamplesError;

// Error texts and `__repr__` both format doubles through this helper, so a value reads the same in
// a refusal as in a printed sample.
std::string num(double v) { return veldrian_core::error::display_f64(v); }

// The whole UTC J2000 second of a held epoch, if it is one.
std::optional<std::int64_t> whole_second(const Instant& epoch) {
    // An epoch holds either a split Julian date or a nanosecond count. The `std::get` further down
    // throws if neither matches, so a third form would need its own branch here.
    if (const auto* split = std::get_if<JulianDateSplit>(&epoch.repr)) {
        // Subtracting the J2000 day number before scaling keeps the large Julian date from eating
        // the precision of the seconds. For `jd_whole` 2451545.5 and `fraction` 0.25 the sum is
        // 43200 + 21600 = 64800. Rounding absorbs the small error of day fractions that have no
        // exact binary form, such as one second, 1/86400 of a day.
        const double s = std::round((split->jd_whole - 2451545.0) * 86400.0 + split->fraction * 86400.0);
        // 2^63 itself does not fit; the bound keeps the conversion defined.
        if (!std::isfinite(s) || !(std::fabs(s) < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(s);
    }
    const __int128 ns = std::get<Nanos>(epoch.repr).count;
    // The remainder takes the sign of the count, so the test against zero also works before J2000:
    // -1500000000 leaves -500000000 and is refused, while -2000000000 passes and gives -2. Past
    // this point the division is exact, and its truncation toward zero cannot shift a negative
    // epoch.
    if (ns % 1000000000 != 0) return std::nullopt;
    const __int128 s = ns / 1000000000;
    // The quotient is still 128 bits wide here, so the comparison sees the true value. Narrowing
    // first would wrap a distant epoch into a plausible but wrong second.
    if (s > std::numeric_limits<std::int64_t>::max() || s < std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(s);
}

// Turns a missing whole second into a Python `ValueError` with the caller's wording. Getters and
// `__repr__` built on it can therefore raise, not just the constructors.
std::int64_t epoch_seconds(const Instant& epoch, const char* refusal) {
    const auto s = whole_second(epoch);
    if (!s) throw py::value_error(refusal);
    return *s;
}

// The values are copied into a new array, so Python code that writes to the result does not change
// the vector it came from.
py::object f64_vector(const std::vector<double>& values) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::copy(values.begin(), values.end(), out.data);
    // A member of a local is not moved implicitly on return, hence the explicit move.
    return std::move(out.array);
}

// Both arms need one common type, so the float is wrapped as `py::object` and `py::none()`
// converts to it.
py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// Gives the `Some(...)` or `None` spelling used in the sample's `__repr__`; a present value is
// thus told apart from an absent one even when it is zero.
std::string optional_debug(const std::optional<double>& v) {
    return v ? "Some(" + veldrian_core::error::debug_f64(*v) + ")" : "None";
}

// Spells a shape the way Python prints a tuple, for example `(2, 3, 4)`, so that messages can be
// compared with `array.shape`.
std::string shape_text(std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t c) {
    return "(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")";
}

template <typename T>
std::string shape_text(const ArrayView3<T>& v) {
    return shape_text(v.shape[0], v.shape[1], v.shape[2]);
}

// The values of one kind with its optional mask, visited in index order.
IonexCube read_cube(const ArrayView3<double>& values, const std::optional<ArrayView3<bool>>& mask) {
    // This check must come before the loop, because the mask is read with indices that run over
    // the shape of the values. A smaller mask would otherwise be read past its end.
    if (mask && (mask->shape[0] != values.shape[0] || mask->shape[1] != values.shape[1] ||
                 mask->shape[2] != values.shape[2])) {
        throw py::value_error("mask shape " + shape_text(*mask) + " does not match values shape " +
                              shape_text(values));
    }
    const auto n0 = static_cast<std::size_t>(values.shape[0]);
    const auto n1 = static_cast<std::size_t>(values.shape[1]);
    const auto n2 = static_cast<std::size_t>(values.shape[2]);
    // Only `set` below fills a cell. One that the mask marks false is skipped and keeps the state
    // this constructor gave it.
    IonexCube cube(n0, n1, n2);
    for (std::size_t i = 0; i < n0; ++i) {
        for (std::size_t j = 0; j < n1; ++j) {
            for (std::size_t k = 0; k < n2; ++k) {
                const auto ii = static_cast<std::ptrdiff_t>(i);
                const auto jj = static_cast<std::ptrdiff_t>(j);
                const auto kk = static_cast<std::ptrdiff_t>(k);
                const double v = values(ii, jj, kk);
                const std::string at = "[" + std::to_string(i) + ", " + std::to_string(j) + ", " + std::to_string(k) + "]";
                if (mask) {
                    // The mask is consulted before the value, so a NaN, an infinity or any filler
                    // number is accepted under a false flag. With values `[1.0, NaN]` and mask
                    // `[true, false]` the first cell is set and the second is left alone; the same
                    // values without a mask are refused at the second index.
                    if (!(*mask)(ii, jj, kk)) continue;
                    if (!std::isfinite(v)) {
                        throw py::value_error("sample value at " + at + " with true validity mask must be finite, got " +
                                              num(v));
                    }
                } else if (!std::isfinite(v)) {
                    // Without a mask, each cell must be finite. A caller with gaps has to name
                    // them through a mask, which keeps a stray NaN from a failed computation from
                    // passing as a missing node.
                    throw py::value_error("sample value at " + at + " is not finite (" + num(v) +
                                          "); supply an explicit mask to indicate missing nodes");
                }
                cube.set(i, j, k, v);
            }
        }
    }
    return cube;
}

// `None` becomes an empty optional, which differs from a mask that is given but has no cells.
// `companion` relies on that difference.
std::optional<ArrayView3<bool>> mask_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return bool_view3(obj, name);
}

std::optional<ArrayView3<double>> cube_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return f64_view3(obj, name);
}

// One of a pair of mask names; both given is refused.
std::optional<ArrayView3<bool>> pick_mask(const char* kind, std::optional<ArrayView3<bool>> mask,
                                          std::optional<ArrayView3<bool>> valid) {
    // Two names for one mask are refused even if both arrays hold the same flags, since their
    // contents are not compared.
    if (mask && valid) {
        throw py::value_error(std::string("cannot supply both ") + kind + "_mask and " + kind + "_valid; choose one");
    }
    // With neither name given this returns the empty `valid`, which later code reads as "no mask".
    // Both arguments are moved from, so the caller must use only the result.
    return mask ? std::move(mask) : std::move(valid);
}

// Applied to the one-dimensional inputs, where either order means that the elements lie side by
// side. A stepped slice such as `a[::2]` of a longer array fails it; the three-dimensional cubes
// are not put through this test.
bool contiguous(const ArrayLayout& layout) { return layout.c_contiguous || layout.f_contiguous; }

// The header used when the caller passes none, both for whole grids and for node samples. The
// declaration is cleared after construction, so the result carries none, whatever `with_mapping`
// stored there.
IonexHeader default_header() {
    IonexHeader h = IonexHeader::with_mapping({veldrian_core::ionex::header::IonexMappingFunction::Kind::CosZ, {}});
    h.mapping_declaration = std::nullopt;
    return h;
}

// Settles an optional cube, RMS or height, against the TEC cube. Maps that are `None` or of shape
// `(0, 0, 0)` give an empty cube; maps with the TEC shape are read in full; every other shape is
// refused. The `kind` text only builds the argument names in messages.
IonexCube companion(const char* kind, const std::optional<ArrayView3<double>>& values,
                    const std::optional<ArrayView3<bool>>& mask, const ArrayView3<double>& tec) {
    const std::string k(kind);
    if (!values) {
        // A mask with no maps to describe is an error rather than being ignored, so a forgotten
        // maps argument does not go unnoticed.
        if (mask) {
            throw py::value_error("cannot supply " + k + "_mask or " + k + "_valid when " + k + "_maps is absent");
        }
        // The empty cube is the sole mark of absence: `has_rms` and `has_height` test for it and
        // no separate flag is kept.
        return {};
    }
    const auto& v = *values;
    // Counts the axes of length zero. `(0, 0, 0)` gives 3 and means absent, `(0, 5, 7)` gives 1
    // and is refused below, and a cube with cells gives 0.
    const int zeros = (v.shape[0] == 0) + (v.shape[1] == 0) + (v.shape[2] == 0);
    // The `rms_maps` and `height_maps` getters return this shape for an absent cube, and the mask
    // getters do likewise. Accepting it lets arrays read from one grid be passed straight to the
    // constructor of another.
    if (zeros == 3) {
        if (mask && (mask->shape[0] != 0 || mask->shape[1] != 0 || mask->shape[2] != 0)) {
            throw py::value_error(k + "_mask shape " + shape_text(*mask) + " does not match " + k +
                                  "_maps shape (0, 0, 0)");
        }
        return {};
    }
    if (zeros != 0) {
        throw py::value_error(k + "_maps shape " + shape_text(v) +
                              " has partial empty dimensions; only canonical (0, 0, 0) represents an absent map");
    }
    // The TEC shape has already been matched to the epochs and nodes by `grid_new`, so equality
    // with it ties this cube to the same axes.
    if (v.shape[0] != tec.shape[0] || v.shape[1] != tec.shape[1] || v.shape[2] != tec.shape[2]) {
        throw py::value_error(k + "_maps shape " + shape_text(v) + " does not match tec_maps shape " +
                              shape_text(tec));
    }
    return read_cube(v, mask);
}

// Constructor behind `TecGridSamples`. It works in stages: convert all arguments, check and copy
// the three axes, settle the mask pairs, check the TEC shape, then read the cubes. When several
// inputs are bad, the earliest stage decides which error the caller sees, so moving a step changes
// visible behaviour.
TecGridSamples grid_new(py::object map_epochs_j2000_s, py::object lat_nodes_deg, py::object lon_nodes_deg,
                        py::object dlat_deg, py::object dlon_deg, py::object shell_height_km,
                        py::object base_radius_km, py::object exponent, py::object tec_maps, py::object rms_maps,
                        py::object height_maps, py::object tec_mask, py::object rms_mask, py::object height_mask,
                        py::object header, py::object tec_valid, py::object rms_valid, py::object height_valid) {
    // Arguments are extracted in parameter order before any check runs.
    const I64View1 epochs = i64_view1(map_epochs_j2000_s, "map_epochs_j2000_s");
    const F64View1 lats = f64_view1(lat_nodes_deg, "lat_nodes_deg");
    const F64View1 lons = f64_view1(lon_nodes_deg, "lon_nodes_deg");
    TecGridSamples g;
    g.dlat_deg = arg_f64(dlat_deg, "dlat_deg");
    g.dlon_deg = arg_f64(dlon_deg, "dlon_deg");
    g.shell_height_km = arg_f64(shell_height_km, "shell_height_km");
    g.base_radius_km = arg_f64(base_radius_km, "base_radius_km");
    g.exponent = arg_i32(exponent, "exponent");
    const ArrayView3<double> tec = f64_view3(tec_maps, "tec_maps");
    const auto rms = cube_arg(rms_maps, "rms_maps");
    const auto height = cube_arg(height_maps, "height_maps");
    auto tec_m = mask_arg(tec_mask, "tec_mask");
    auto rms_m = mask_arg(rms_mask, "rms_mask");
    auto height_m = mask_arg(height_mask, "height_mask");
    // This points into the Python object, which the `header` parameter keeps alive for the length
    // of the call. The header is copied into the grid at the end, so the two do not share state
    // afterwards.
    const IonexHeader* given_header = header.is_none() ? nullptr : &value_from_py<IonexHeader>(header, "IonexHeader");
    auto tec_v = mask_arg(tec_valid, "tec_valid");
    auto rms_v = mask_arg(rms_valid, "rms_valid");
    auto height_v = mask_arg(height_valid, "height_valid");

    // Epochs are checked and converted before the latitude and longitude layouts are looked at, so
    // an error in the epochs is reported first.
    if (!contiguous(epochs.layout)) throw py::value_error("The given array is not contiguous");
    g.map_epochs.reserve(static_cast<std::size_t>(epochs.size));
    for (std::ptrdiff_t i = 0; i < epochs.size; ++i) {
        g.map_epochs.push_back(ionex_epochs::ionex_epoch_from_j2000_seconds(epochs[i]));
    }
    for (const auto* axis : {&lats, &lons}) {
        if (!contiguous(axis->layout)) throw py::value_error("The given array is not contiguous");
    }
    for (std::ptrdiff_t i = 0; i < lats.size; ++i) g.lat_nodes_deg.push_back(lats[i]);
    for (std::ptrdiff_t i = 0; i < lons.size; ++i) g.lon_nodes_deg.push_back(lons[i]);
    // The `_m` and `_v` optionals are moved from here and must not be read again; the `_chosen`
    // values replace them.
    const auto tec_chosen = pick_mask("tec", std::move(tec_m), std::move(tec_v));
    const auto rms_chosen = pick_mask("rms", std::move(rms_m), std::move(rms_v));
    const auto height_chosen = pick_mask("height", std::move(height_m), std::move(height_v));

    // TEC is required and has no "absent" shape, unlike its companions. Without this check, empty
    // axes together with a `(0, 0, 0)` cube would pass the comparison that follows.
    if (tec.shape[0] == 0 || tec.shape[1] == 0 || tec.shape[2] == 0) {
        throw py::value_error("tec_maps dimensions must be non-zero along all axes");
    }
    // Axis order is epoch, latitude, longitude. Two epochs, three latitudes and four longitudes
    // need `(2, 3, 4)`; a `(2, 4, 3)` cube is refused although it has the same 24 cells.
    if (tec.shape[0] != epochs.size || tec.shape[1] != lats.size || tec.shape[2] != lons.size) {
        throw py::value_error("tec_maps shape " + shape_text(tec) + " does not match grid dimensions " +
                              shape_text(epochs.size, lats.size, lons.size));
    }
    g.tec_maps = read_cube(tec, tec_chosen);
    g.rms_maps = companion("rms", rms, rms_chosen, tec);
    g.height_maps = companion("height", height, height_chosen, tec);
    g.header = given_header ? *given_header : default_header();
    return g;
}

// The product is moved into shared storage, so its grids are not copied on the way to Python.
py::object wrap(Ionex product) { return py::cast(std::make_shared<Ionex>(std::move(product))); }

// Being `[[noreturn]]` and always throwing, it lets callers dereference the result right after
// their failure check.
[[noreturn]] void raise(const TecSamplesError& error) { throw py::value_error(error.display()); }

constexpr const char* kTecMaskDoc =
    "Paired boolean validity mask for `tec_maps` (`True` for present, `False` for missing).";
constexpr const char* kRmsMaskDoc =
    "Paired boolean validity mask for `rms_maps` (`True` for present, `False` for missing).";
constexpr const char* kHeightMaskDoc =
    "Paired boolean validity mask for `height_maps` (`True` for present, `False` for missing).";

}  // namespace

// Renders a cube for Python with NaN in the absent cells. An empty cube gives a `(0, 0, 0)` array
// instead of `None`, so callers can always treat the result as an array.
py::object cube_values(const IonexCube& cube) {
    if (cube.empty()) return f64_array3(0, 0, 0, nullptr);
    // Absent cells hold NaN in the core buffer; state it here all the same,
    // so the array never shows a value the mask calls missing.
    std::vector<double> values(cube.values().begin(), cube.values().end());
    // The flags and the values share one flat order, so a single index serves both.
    const auto present = cube.present();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!present[i]) values[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return f64_array3(static_cast<std::ptrdiff_t>(cube.maps()), static_cast<std::ptrdiff_t>(cube.rows()),
                      static_cast<std::ptrdiff_t>(cube.cols()), values.data());
}

// Has the same shape as the result of `cube_values` for the same cube, so the two arrays pair cell
// for cell. It backs the `_mask` and the `_valid` properties.
py::object cube_mask(const IonexCube& cube) {
    if (cube.empty()) return bool_array3(0, 0, 0, nullptr);
    return bool_array3(static_cast<std::ptrdiff_t>(cube.maps()), static_cast<std::ptrdiff_t>(cube.rows()),
                       static_cast<std::ptrdiff_t>(cube.cols()), cube.present().data());
}

// Binds the single-node sample. All its fields are exposed as read-only properties, so Python code
// changes a sample by building a new one.
void register_tec_sample(py::module_& module) {
    auto cls = add_class<TecSample>(module, "TecSample",
                                    "TecSample(epoch_j2000_s, lat_deg, lon_deg, vtec_tecu=None, rms_tecu=None, "
                                    "height_offset_km=None)\n--\n\n"
                                    "One IONEX vertical-TEC sample at one grid node.",
                                    py::is_final());
    cls.def(py::init([](py::object epoch, py::object lat, py::object lon, py::object vtec, py::object rms,
                        py::object height) {
                // Fields are converted one by one in parameter order, so the first bad argument is
                // the one reported.
                TecSample s;
                s.epoch = ionex_epochs::ionex_epoch_from_j2000_seconds(arg_i64(epoch, "epoch_j2000_s"));
                // Latitude goes through its own converter, while longitude is read as a plain
                // double.
                s.lat_deg = arg_latitude_deg(lat, "lat_deg");
                s.lon_deg = arg_f64(lon, "lon_deg");
                // `arg_optional` passes its callback just the handle, so the lambda supplies the
                // argument name that `arg_f64` needs.
                s.vtec_tecu = arg_optional(vtec, [](py::handle h) { return arg_f64(h, "vtec_tecu"); });
                s.rms_tecu = arg_optional(rms, [](py::handle h) { return arg_f64(h, "rms_tecu"); });
                s.height_offset_km = arg_optional(height, [](py::handle h) { return arg_f64(h, "height_offset_km"); });
                return s;
            }),
            py::arg("epoch_j2000_s"), py::arg("lat_deg"), py::arg("lon_deg"), py::arg("vtec_tecu") = py::none(),
            py::arg("rms_tecu") = py::none(), py::arg("height_offset_km") = py::none(), init_doc(cls).c_str());
    // Shared by the getter and `__repr__`, which therefore refuse an epoch with the same words.
    constexpr const char* kEpochRefusal = "TEC sample epoch is not an integer J2000 second";
    cls.def_property_readonly(
        "epoch_j2000_s", [=](const TecSample& s) { return epoch_seconds(s.epoch, kEpochRefusal); },
        "Map epoch as integer UTC seconds since J2000.");
    cls.def_property_readonly("lat_deg", [](const TecSample& s) { return s.lat_deg; }, "Latitude node in degrees.");
    cls.def_property_readonly("lon_deg", [](const TecSample& s) { return s.lon_deg; }, "Longitude node in degrees.");
    cls.def_property_readonly("vtec_tecu", [](const TecSample& s) { return optional_f64(s.vtec_tecu); },
                              "Vertical TEC in TECU, or `None` if non-available.");
    cls.def_property_readonly("rms_tecu", [](const TecSample& s) { return optional_f64(s.rms_tecu); },
                              "Optional RMS value in TECU.");
    cls.def_property_readonly("height_offset_km", [](const TecSample& s) { return optional_f64(s.height_offset_km); },
                              "Optional height map offset from HGT1 in kilometres.");
    // Printing needs a whole-second epoch too, so `repr()` raises `ValueError` if `whole_second`
    // finds none. Samples also come from `tec_samples`, not just from the constructor above.
    cls.def("__repr__", [=](const TecSample& s) {
        return "TecSample(epoch_j2000_s=" + std::to_string(epoch_seconds(s.epoch, kEpochRefusal)) +
               ", lat_deg=" + num(s.lat_deg) + ", lon_deg=" + num(s.lon_deg) +
               ", vtec_tecu=" + optional_debug(s.vtec_tecu) + ", rms_tecu=" + optional_debug(s.rms_tecu) +
               ", height_offset_km=" + optional_debug(s.height_offset_km) + ")";
    });
}

// Binds the whole-grid form. Its array properties build a new array on each read, so a loop should
// fetch the array once and index that, and writing into a result leaves the grid unchanged.
void register_tec_grid_samples(py::module_& module) {
    using G = TecGridSamples;
    auto cls = add_class<G>(
        module, "TecGridSamples",
        "TecGridSamples(map_epochs_j2000_s, lat_nodes_deg, lon_nodes_deg, dlat_deg, dlon_deg, shell_height_km, "
        "base_radius_km, exponent, tec_maps, rms_maps=None, height_maps=None, tec_mask=None, rms_mask=None, "
        "height_mask=None, header=None, tec_valid=None, rms_valid=None, height_valid=None)\n--\n\n"
        "Whole-grid IONEX vertical-TEC samples.",
        py::is_final());
    // pybind11 pairs these names with the parameters of `grid_new` by position. Several neighbours
    // have the same type, so a swap here would still compile and would send arguments to the wrong
    // place.
    cls.def(py::init(&grid_new), py::arg("map_epochs_j2000_s"), py::arg("lat_nodes_deg"), py::arg("lon_nodes_deg"),
            py::arg("dlat_deg"), py::arg("dlon_deg"), py::arg("shell_height_km"), py::arg("base_radius_km"),
            py::arg("exponent"), py::arg("tec_maps"), py::arg("rms_maps") = py::none(),
            py::arg("height_maps") = py::none(), py::arg("tec_mask") = py::none(), py::arg("rms_mask") = py::none(),
            py::arg("height_mask") = py::none(), py::arg("header") = py::none(), py::arg("tec_valid") = py::none(),
            py::arg("rms_valid") = py::none(), py::arg("height_valid") = py::none(), init_doc(cls).c_str());
    cls.def_property_readonly(
        "map_epochs_j2000_s",
        [](const G& g) {
            NewI64Array out = new_i64_array({static_cast<std::ptrdiff_t>(g.map_epochs.size())});
            // One epoch that is not a whole second makes the entire property raise; no partial
            // array is returned.
            for (std::size_t i = 0; i < g.map_epochs.size(); ++i) {
                out.data[i] = epoch_seconds(g.map_epochs[i], "IONEX epoch is not an integer J2000 second");
            }
            return std::move(out.array);
        },
        "Map epochs as a numpy `(n_epoch,)` `int64` array, UTC seconds since J2000.");
    cls.def_property_readonly("lat_nodes_deg", [](const G& g) { return f64_vector(g.lat_nodes_deg); },
                              "Latitude node values in degrees, descending.");
    cls.def_property_readonly("lon_nodes_deg", [](const G& g) { return f64_vector(g.lon_nodes_deg); },
                              "Longitude node values in degrees, ascending.");
    cls.def_property_readonly("dlat_deg", [](const G& g) { return g.dlat_deg; }, "Signed latitude step in degrees.");
    cls.def_property_readonly("dlon_deg", [](const G& g) { return g.dlon_deg; }, "Signed longitude step in degrees.");
    cls.def_property_readonly("shell_height_km", [](const G& g) { return g.shell_height_km; },
                              "Single-layer shell height in kilometres.");
    cls.def_property_readonly("base_radius_km", [](const G& g) { return g.base_radius_km; },
                              "Mean earth radius used by the geometry, in kilometres.");
    cls.def_property_readonly("exponent", [](const G& g) { return g.exponent; }, "The IONEX `EXPONENT` header field.");
    // The lambda returns by value, so Python receives a copy of the header and changes to it do
    // not reach the grid.
    cls.def_property_readonly("header", [](const G& g) { return g.header; },
                              "Complete descriptive IONEX header records.");
    cls.def_property_readonly("has_rms", [](const G& g) { return !g.rms_maps.empty(); },
                              "True if the product carries RMS maps.");
    cls.def_property_readonly("has_height", [](const G& g) { return !g.height_maps.empty(); },
                              "True if the product carries per-map single-layer height grids.");
    cls.def_property_readonly("tec_maps", [](const G& g) { return cube_values(g.tec_maps); },
                              "Per-map vertical-TEC grids as a numpy `(epoch, lat, lon)` float64 cube, TECU.\n"
                              "Missing cells render as NaN.");
    cls.def_property_readonly("tec_mask", [](const G& g) { return cube_mask(g.tec_maps); }, kTecMaskDoc);
    // The getters offer both names freely, but the constructor takes only one of them per cube.
    // Code that copies a grid through its properties must pass either the `_mask` or the `_valid`
    // set.
    cls.def_property_readonly("tec_valid", [](const G& g) { return cube_mask(g.tec_maps); }, "Alias for `tec_mask`.");
    cls.def_property_readonly("rms_maps", [](const G& g) { return cube_values(g.rms_maps); },
                              "Per-map RMS grids as a numpy `(epoch, lat, lon)` float64 cube, TECU, or `(0, 0, 0)` "
                              "when absent.\nMissing cells render as NaN.");
    cls.def_property_readonly("rms_mask", [](const G& g) { return cube_mask(g.rms_maps); }, kRmsMaskDoc);
    cls.def_property_readonly("rms_valid", [](const G& g) { return cube_mask(g.rms_maps); }, "Alias for `rms_mask`.");
    cls.def_property_readonly("height_maps", [](const G& g) { return cube_values(g.height_maps); },
                              "Per-map single-layer height grids as a numpy `(epoch, lat, lon)` float64 cube, km, or "
                              "`(0, 0, 0)` when absent.\nMissing cells render as NaN.");
    cls.def_property_readonly("height_mask", [](const G& g) { return cube_mask(g.height_maps); }, kHeightMaskDoc);
    cls.def_property_readonly("height_valid", [](const G& g) { return cube_mask(g.height_maps); },
                              "Alias for `height_mask`.");
    // Prints sizes only, so it stays short for large grids and, unlike the sample's `__repr__`,
    // does not depend on the epochs being whole seconds.
    cls.def("__repr__", [](const G& g) {
        return "TecGridSamples(epochs=" + std::to_string(g.map_epochs.size()) +
               ", lat_nodes=" + std::to_string(g.lat_nodes_deg.size()) +
               ", lon_nodes=" + std::to_string(g.lon_nodes_deg.size()) +
               ", height_maps=" + std::to_string(g.height_maps.maps()) + ")";
    });
}

py::object from_samples(py::object samples) {
    // Takes a copy because the core call consumes its argument. The caller's Python object stays
    // intact and can be used again, at the cost of duplicating the cubes.
    TecGridSamples copy = value_from_py<TecGridSamples>(samples, "TecGridSamples");
    auto product = Ionex::from_samples(std::move(copy));
    // `raise` does not return, so the dereference below is reached only when a product exists.
    if (!product) raise(product.error());
    return wrap(std::move(*product));
}

// Builds a product from single-node records, with the shell geometry given apart because a
// `TecSample` does not carry it. Conversion follows parameter order, so a bad record is reported
// before a bad height, radius or exponent.
py::object from_node_samples(py::object samples, py::object shell_height_km, py::object base_radius_km,
                             py::object exponent, py::object header) {
    const std::vector<TecSample> records = arg_list<TecSample>(
        samples, "samples", [](py::handle h) { return value_from_py<TecSample>(h, "TecSample"); });
    const double shell = arg_f64(shell_height_km, "shell_height_km");
    const double radius = arg_f64(base_radius_km, "base_radius_km");
    const std::int32_t exp = arg_i32(exponent, "exponent");
    // Either branch yields a header owned by this call, so it can be moved into the product
    // without touching the caller's object.
    IonexHeader h = header.is_none() ? default_header() : value_from_py<IonexHeader>(header, "IonexHeader");
    auto product = Ionex::from_node_samples(records, shell, radius, exp, std::move(h));
    if (!product) raise(product.error());
    return wrap(std::move(*product));
}

// Opposite direction to `from_node_samples`: breaks a product down into per-node records.
py::object tec_samples(const Ionex& product) {
    auto samples = product.tec_samples();
    return owned_objects(samples);
}

// Yields the whole-grid type that `from_samples` accepts, so a product can be turned into arrays,
// rebuilt with changes and made into a product again.
py::object tec_grid_samples(const Ionex& product) { return py::cast(product.tec_grid_samples()); }

}  // namespace veldrian::bind::ionex_samples
