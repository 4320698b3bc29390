// The `emission` binding module: satellite states at caller-given emission
// epochs with troposphere and IONEX slant delays, one status per row.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sp3/ephemeris_queries.hpp"
#include "error_conversion.hpp"
#include "ionex/grid.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "observables/emission.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace obs = veldrian_core::observables;
using obs::EmissionMediaBatch;
using veldrian_core::ionex::grid::Ionex;

// The docstring of the batch function repeats this number as text, so the two have to be changed
// together.
constexpr double kDefaultCarrier_hz = 1575420000.0;

// The numbers must match the core's status values, because status_object casts a core status
// straight to an integer and looks up the member by it.
constexpr EnumMember kStatusMembers[] = {
    {"VALID", 0}, {"GAP", 1}, {"BELOW_ELEVATION_CUTOFF", 2}, {"ERROR", 3}};

// The default branch covers both ERROR, value 3, and any number not listed, so a status added to
// the tables without a case here would be labelled "error".
std::string_view status_label(std::int64_t value) {
    switch (value) {
        case 0: return "valid";
        case 1: return "gap";
        case 2: return "below_elevation_cutoff";
        default: return "error";
    }
}

PyGetSetDef kStatusGetSet[] = {
    {"label", &enum_label_getter<&status_label>, nullptr,
     "Stable lowercase identifier: \"valid\", \"gap\", \"below_elevation_cutoff\" or \"error\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Registration and status_object both get the type through this one static cell, so status_type
// has no state to pass around.
py::object status_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "EmissionMediaStatus",
        .doc = "Per-row status for an emission media batch.",
        .members = kStatusMembers,
        .getset = kStatusGetSet,
    });
}

// Does not check i itself. Its two callers do: the statuses getter stops at size(), and
// element_status refuses larger indexes first.
py::object status_object(const EmissionMediaBatch& batch, std::size_t i) {
    return enum_member(status_type(), static_cast<std::int64_t>(batch.statuses()[i]));
}

// A column of optional values as float64, NaN where absent.
py::object optional_column(const std::vector<std::optional<double>>& values) {
    // NumPy shapes are signed, hence the cast. An empty vector gives an array of shape (0,), so
    // callers need no special case for it.
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values 1.5 and absent become [1.5, nan]. NaN never compares equal to itself, so readers
        // have to test for it with isnan and not with ==.
        out.data[i] = values[i].value_or(std::numeric_limits<double>::quiet_NaN());
    }
    return out.array;
}

py::object positions_array(const EmissionMediaBatch& batch) {
    const auto& rows = batch.positions_ecef_m();
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(rows.size()), 3});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The array is filled as flat row-major memory: component 1 of row 2 lands at index 3 * 2
        // + 1 = 7. A row without a position gets NaN in all three columns, so later rows keep
        // their index.
        for (std::size_t k = 0; k < 3; ++k) out.data[3 * i + k] = rows[i] ? (*rows[i])[k] : nan;
    }
    return out.array;
}

// Works in two stages: Python arguments are first turned into native values with the GIL held,
// then the batch is computed without it. Errors in the arguments raise here, while failures of
// single rows are recorded inside the returned batch.
EmissionMediaBatch batch_at_j2000_s(py::object source, py::object satellites, py::object emission_epochs_j2000_s,
                                    py::object receiver_ecef_m, py::object carrier_hz, py::object troposphere,
                                    py::object ionex, py::object min_elevation_rad) {
    const ephemeris_queries::SatelliteTokens tokens(satellites, "satellites");
    // This is a view of the caller's data, and the span made from it below copies nothing, so the
    // view must stay in scope until the batch has been computed.
    const F64View1 epochs = f64_view1(emission_epochs_j2000_s, "emission_epochs_j2000_s");
    const obs::Vec3 receiver = marshal::fixed_array_from_any("receiver_ecef_m", receiver_ecef_m, false);
    obs::EmissionMediaOptions options;
    options.carrier_hz = arg_f64(carrier_hz, "carrier_hz");
    // Without this flag the troposphere option stays as default-constructed. The weather values
    // are constants, and dereferencing the result of make relies on it accepting them.
    if (arg_bool(troposphere, "troposphere")) {
        // Niell mapping under standard meteorology.
        options.media.troposphere = obs::TroposphereMedia{{}, *veldrian_core::tropo::Met::make(1013.25, 288.15, 0.5)};
    }
    if (!ionex.is_none()) {
        // The options store the grid's address and not a copy, so the Python Ionex object has to
        // outlive the batch call; the ionex parameter holds it until this function returns.
        const Ionex& grid = arg_convert("ionex", [&]() -> const Ionex& { return value_from_py<Ionex>(ionex, "Ionex"); });
        options.media.ionosphere = obs::IonosphereMedia{obs::IonosphereMedia::Ionex{&grid}};
    }
    // None leaves the cutoff unset, which is different from a cutoff of 0: the latter is a real
    // limit at the horizon.
    options.min_elevation_rad = arg_optional(min_elevation_rad, [](py::handle h) { return arg_f64(h, "min_elevation_rad"); });
    const std::vector<obs::GnssSatelliteId> sats = tokens.ids();
    // A span can only describe adjacent doubles, so a stepped slice such as t[::2] is refused
    // here. A caller can pass a contiguous copy instead.
    if (!epochs.layout.c_contiguous) throw py::value_error("The given array is not contiguous");
    const std::span<const double> t(epochs.data, static_cast<std::size_t>(epochs.size));
    // The source is resolved to a native reference that is handed to this callback, so the whole
    // computation happens inside it. Only the finished batch, returned by value, leaves it.
    return ephemeris_queries::with_observable_source(source, [&](const obs::ObservableEphemerisSource& core) {
        return interruptible_without_gil(
            [&] { return obs::emission_media_batch_at_j2000_s(core, sats, t, receiver, options); });
    });
}

// Because the column getters build a complete array on each access, reading batch.clocks_s[i] in a
// loop over n rows creates n arrays. Code that loops should fetch the column once and index the
// result.
void register_batch_class(py::module_& module) {
    using B = EmissionMediaBatch;
    auto cls = add_class<B>(module, "EmissionMediaBatch",
                            "Contiguous per-satellite outputs for emission-epoch state and media lookup.\n\n"
                            "One row per (satellite, emission epoch) request, in request order. Every attribute\n"
                            "access builds new arrays and lists; NaN marks a value the row does not carry.",
                            py::is_final());
    no_constructor(cls);
    // Python also uses the length for truth tests, so an empty batch counts as false.
    cls.def("__len__", [](const B& b) { return b.size(); });
    cls.def_property_readonly("element_count", [](const B& b) { return b.size(); }, "The number of rows.");
    cls.def_property_readonly("is_empty", [](const B& b) { return b.empty(); }, "True when the batch has no rows.");
    cls.def_property_readonly(
        "positions_ecef_m", &positions_array,
        "Satellite ECEF positions at the emission epochs, metres, shape (n, 3); NaN rows where there is none.");
    cls.def_property_readonly(
        "clocks_s", [](const B& b) { return optional_column(b.clocks_s()); },
        "Satellite clock offsets, seconds, shape (n,); NaN where absent.");
    cls.def_property_readonly(
        "troposphere_delays_m", [](const B& b) { return optional_column(b.troposphere_m()); },
        "Slant tropospheric delays, metres, shape (n,); NaN where absent (0 in a valid row without the model).");
    cls.def_property_readonly(
        "ionosphere_slant_delays_m", [](const B& b) { return optional_column(b.ionosphere_m()); },
        "Slant ionospheric delays, metres, shape (n,); NaN where absent (0 in a valid row without a grid).");
    cls.def_property_readonly(
        "statuses",
        [](const B& b) {
            py::list out;
            for (std::size_t i = 0; i < b.size(); ++i) out.append(status_object(b, i));
            return out;
        },
        "One EmissionMediaStatus per row.");
    cls.def(
        "element_status",
        [](const B& b, py::object index) {
            // The index is read as an unsigned number, so Python's habit of counting from the end
            // with negative indexes does not apply.
            const std::uint64_t i = arg_u64(index, "index");
            // For a batch of 3 rows, index 2 is the last one accepted and 3 raises a ValueError,
            // not the IndexError a list would give. The cast to size_t below relies on this check.
            if (i >= b.size()) throw py::value_error(fmt::format("element index {} out of range", i));
            return status_object(b, static_cast<std::size_t>(i));
        },
        "element_status($self, index)\n--\n\nThe EmissionMediaStatus of row index.", py::arg("index"));
    cls.def_property_readonly(
        "element_errors",
        [](const B& b) {
            py::list out;
            for (const auto& error : b.results()) {
                // Both branches are wrapped as py::object because the conditional operator needs
                // one common type. Successful rows add None, so the list stays aligned with
                // statuses.
                out.append(error ? py::object(utf8_str(error->display())) : py::object(py::none()));
            }
            return out;
        },
        "One entry per row: None, or the text of the row's error.");
    cls.def("__repr__", [](const B& b) { return Repr("EmissionMediaBatch").field("element_count", plain(b.size())).str(); });
}

}  // namespace

// The four options after receiver_ecef_m can be given only by keyword, so new ones can be added
// later without shifting positional calls. The signature text and the py::arg list state the same
// defaults and must be kept equal.
void register_emission(py::module_& module) {
    add_object(module, "EmissionMediaStatus", status_type());
    register_batch_class(module);
    add_function(module, "emission_media_batch_at_j2000_s", &batch_at_j2000_s,
                 "emission_media_batch_at_j2000_s(source, satellites, emission_epochs_j2000_s, receiver_ecef_m, *, "
                 "carrier_hz=1575420000.0, troposphere=False, ionex=None, min_elevation_rad=None)\n--\n\n"
                 "Evaluate emission-epoch satellite state and media corrections in one batch.\n\n"
                 "Row i is satellites[i] (a token such as \"G07\") at emission_epochs_j2000_s[i] (a contiguous\n"
                 "one-dimensional float64 array of J2000 seconds, GPS time) seen from receiver_ecef_m (three\n"
                 "numbers, metres). No light time or Earth-rotation transport is applied. troposphere=True adds\n"
                 "Niell-mapped Saastamoinen delays under standard meteorology (1013.25 hPa, 288.15 K, 50 %);\n"
                 "ionex adds the grid's slant delays on carrier_hz; rows below min_elevation_rad (radians) are\n"
                 "marked BELOW_ELEVATION_CUTOFF. source is an Sp3, PreciseEphemerisSamples,\n"
                 "PreciseEphemerisInterpolant, PreciseInterpolantArtifact or BroadcastEphemeris.\n\n"
                 "A failed row keeps its status and error text in the batch. ValueError (with an\n"
                 "\"ObservablesError\" detail) is raised only for lists of different lengths, a bad carrier with a\n"
                 "grid, a cutoff outside [0, pi/2] and a non-finite receiver.",
                 py::arg("source"), py::arg("satellites"), py::arg("emission_epochs_j2000_s"), py::arg("receiver_ecef_m"),
                 py::kw_only(), py::arg("carrier_hz") = py::float_(kDefaultCarrier_hz),
                 py::arg("troposphere") = py::bool_(false), py::arg("ionex") = py::none(),
                 py::arg("min_elevation_rad") = py::none());
}

}  // namespace veldrian::bind
