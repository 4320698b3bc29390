// The `ionex` binding module: IONEX products (`load_ionex` and the `Ionex`
// class), their headers, reader warnings and the epoch classes the IONEX
// diagnostics use.
//
// A Python `Ionex` holds its product through a shared pointer and never
// changes it; every attribute hands out new Python values (arrays are fresh
// copies, the header a new object holding a copy).
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "ionex/grid.hpp"
#include "ionex/header.hpp"
#include "ionex/epochs.hpp"
#include "ionex/delays.hpp"
#include "ionex/header_classes.hpp"
#include "ionex/sample_classes.hpp"
#include "ionex/slant_requests.hpp"
#include "ionex/slant_classes.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/source_bytes.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

using veldrian_core::ionex::grid::Ionex;
using veldrian_core::ionex::grid::IonexCube;
using veldrian_core::ionex::header::IonexWarning;
using IonexPtr = std::shared_ptr<Ionex>;
using WarningKind = IonexWarning::Kind;

// Owns the product by value and not through the shared pointer that a Python Ionex uses, which is
// why its getters have to copy.
struct ParseResult {
    Ionex product;
    std::vector<IonexWarning> warnings;
};

// IonexParseError with the core error's display text, nothing attached.
PendingError to_ionex_err(const veldrian_core::error::Error& error) {
    return PendingError(&ionex_parse_error_type, error.display());
}

// A product of many maps takes a while to read: without the interpreter
// lock, and Ctrl-C stops it.
template <typename Parse>
Ionex::WithWarnings parsed_or_raise(Parse&& parse) {
    // The callable runs without the interpreter lock, so it must not touch Python objects, and the
    // memory it reads must stay alive and unchanged until it returns. A refusal comes back as a
    // value and is turned into the Python exception only after the call has ended.
    auto parsed = interruptible_without_gil(std::forward<Parse>(parse));
    if (!parsed) throw to_ionex_err(parsed.error());
    return std::move(*parsed);
}

// Borrows the bytes: the caller must keep them alive until this returns. Capturing the span by
// reference is enough, as the parse ends before the function does.
Ionex::WithWarnings parse_content(std::span<const std::uint8_t> bytes) {
    return parsed_or_raise([&] { return Ionex::parse_with_warnings(bytes); });
}

Ionex::WithWarnings parse_source(py::handle source, const char* call) {
    // A bytearray is read as a copy because the parse runs without the interpreter lock, when
    // another Python thread could resize or overwrite the original. `call` is the name of the
    // Python function on whose behalf the source is read.
    return read_source_bytes(source, call, ByteArrayRead::Copied,
                             [](std::span<const std::uint8_t> bytes) { return parse_content(bytes); });
}

// The shared pointer matches the holder type given when the Ionex class is registered. The
// parameter is by value, so a caller that moves a product in pays no copy, while passing an
// lvalue, as the parse-result getters do, copies the whole product.
py::object wrap(Ionex product) { return py::cast(std::make_shared<Ionex>(std::move(product))); }

// Parses exactly as load_ionex_with_warnings does and keeps only the product; the warnings are
// dropped without a message.
py::object load_ionex(py::object source) {
    return wrap(std::move(parse_source(source, "load_ionex").first));
}

py::object load_ionex_with_warnings(py::object source) {
    auto parsed = parse_source(source, "load_ionex_with_warnings");
    return py::cast(ParseResult{std::move(parsed.first), std::move(parsed.second)});
}

Ionex::WithWarnings parse_bytes(py::object data) {
    // The local string owns the bytes for the whole parse, so nothing depends on the Python object
    // once the lock is released.
    const std::string bytes = arg_bytes(data, "bytes");
    return parse_content(byte_span(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// Uses the core's text reader and not parse_content. As in parse_bytes, a local string holds the
// input while the lock is released.
Ionex::WithWarnings parse_text(py::object text) {
    const std::string s = arg_str(text, "text");
    return parsed_or_raise([&] { return Ionex::parse_str_with_warnings(s); });
}

using ionex_samples::cube_mask;
using ionex_samples::cube_values;

// Copies into a one-dimensional array that numpy owns, so writing to it in Python does not reach
// the product. An empty vector gives shape (0,).
py::object f64_vector(const std::vector<double>& values) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::copy(values.begin(), values.end(), out.data);
    // The array is a member of a local struct, which a plain return would copy as a reference; the
    // explicit move hands it over.
    return std::move(out.array);
}

// Keeps the epochs as integers, so whole seconds stay exact at any size, which a float64 array
// could not promise beyond 2^53.
py::object i64_vector(const std::vector<std::int64_t>& values) {
    NewI64Array out = new_i64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::copy(values.begin(), values.end(), out.data);
    return std::move(out.array);
}

// IonexWriteError with the core error's display text, the same text as
// its `detail`; an epoch refusal attaches no epoch detail object here.
PendingError to_write_err(const veldrian_core::error::Error& error) {
    const std::string text = error.display();
    PendingError pending(&ionex_write_error_type, text);
    try {
        // The exception object has to exist before an attribute can be set on it. If creating it
        // or setting `detail` fails, the Python error of that failure is returned in place of the
        // write error.
        py::object instance = pending.instance();
        py::object detail = py::str(text);
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

py::str to_ionex_string(const Ionex& p) {
    auto text = p.to_ionex_string();
    if (!text) throw to_write_err(text.error());
    // Passing the length explicitly avoids a scan for a terminating zero, so the text is not cut
    // at an embedded one.
    return py::str(text->data(), text->size());
}

// Prints sizes only, so the repr stays short for a large product. IonexParseResult embeds the same
// text in its own repr.
std::string ionex_repr(const Ionex& p) {
    return "Ionex(epochs=" + std::to_string(p.map_epochs().size()) +
           ", lat_nodes=" + std::to_string(p.lat_nodes_deg().size()) +
           ", lon_nodes=" + std::to_string(p.lon_nodes_deg().size()) + ", exponent=" + std::to_string(p.exponent()) +
           ")";
}

constexpr const char* kIonexDoc =
    "A parsed IONEX vertical-TEC product.\n"
    "\n"
    "Construct with [`load_ionex`] or [`load_ionex_with_warnings`]. Read the grid\n"
    "geometry with the `lat_nodes_deg` / `lon_nodes_deg` axes (descending\n"
    "north-to-south, ascending west-to-east), the per-map `tec_maps`, `rms_maps`\n"
    "and `height_maps` cubes (`(epoch, lat, lon)`), paired boolean validity masks\n"
    "(`tec_mask`, `rms_mask`, `height_mask`), and complete `header`. Query the\n"
    "line-of-sight delay with [`Ionex.slant_delay`] or [`Ionex.slant_delay_with_policy`].";

// The holder must be the same shared pointer type that wrap creates. The getters take the product
// as const and return values, so Python gets no handle through which it could edit the grid;
// to_ionex_string and the factories work on the same terms.
void register_ionex_class(py::module_& module) {
    auto cls = add_class<Ionex, IonexPtr>(module, "Ionex", kIonexDoc, py::is_final());
    no_constructor(cls);
    // The lambda's return type is a plain value, so the header is copied on each read. Editing
    // product.header.program changes only that copy. Binding the member function directly could
    // hand out a reference instead.
    cls.def_property_readonly("header", [](const Ionex& p) { return p.header(); },
                              "Descriptive header records carried by this product.");
    cls.def_property_readonly("lat_nodes_deg", [](const Ionex& p) { return f64_vector(p.lat_nodes_deg()); },
                              "Latitude node values in degrees as a numpy `(n_lat,)` `float64` array,\n"
                              "descending (north-to-south).");
    cls.def_property_readonly("lon_nodes_deg", [](const Ionex& p) { return f64_vector(p.lon_nodes_deg()); },
                              "Longitude node values in degrees as a numpy `(n_lon,)` `float64` array,\n"
                              "ascending (west-to-east).");
    cls.def_property_readonly("dlat_deg", &Ionex::dlat_deg,
                              "Signed latitude step in degrees (negative for the standard ordering).");
    cls.def_property_readonly("dlon_deg", &Ionex::dlon_deg,
                              "Signed longitude step in degrees (positive for the standard ordering).");
    cls.def_property_readonly("shell_height_km", &Ionex::shell_height_km, "Single-layer shell height in kilometers.");
    cls.def_property_readonly("base_radius_km", &Ionex::base_radius_km,
                              "Mean earth radius used by the geometry, in kilometers.");
    cls.def_property_readonly("exponent", &Ionex::exponent,
                              "The IONEX `EXPONENT` header field; the TEC scale is `10^EXPONENT`.");
    // The same seconds serve as the time axis for slant delays, so an epoch taken from this array
    // matches a map exactly.
    cls.def_property_readonly("map_epochs_j2000_s", [](const Ionex& p) { return i64_vector(p.map_epochs_s()); },
                              "Map epochs as a numpy `(n_epoch,)` `int64` array of seconds since J2000,\n"
                              "ascending. This is the exact axis [`Ionex.slant_delay`] brackets against.");
    // Each read builds the whole cube again. In a loop, take the array once and index that, rather
    // than reading the attribute for each cell.
    cls.def_property_readonly("tec_maps", [](const Ionex& p) { return cube_values(p.tec_maps()); },
                              "Per-map vertical-TEC grids as a numpy `(epoch, lat, lon)` `float64` cube\n"
                              "in TECU. Missing cells render as NaN.");
    const char* tec_mask_doc =
        "Paired boolean validity mask for `tec_maps` (`True` for present, `False` for missing).";
    // Built from the same cube as tec_maps, so the two arrays agree cell by cell. The RMS and
    // height attributes below follow the same pattern, each with a mask and a `_valid` alias that
    // returns an equal but separate array.
    cls.def_property_readonly("tec_mask", [](const Ionex& p) { return cube_mask(p.tec_maps()); }, tec_mask_doc);
    cls.def_property_readonly("tec_valid", [](const Ionex& p) { return cube_mask(p.tec_maps()); },
                              "Alias for `tec_mask`.");
    cls.def_property_readonly("rms_maps", [](const Ionex& p) { return cube_values(p.rms_maps()); },
                              "Per-map RMS grids as a numpy `(epoch, lat, lon)` `float64` cube in TECU,\n"
                              "or a `(0, 0, 0)` array when the product carries no RMS maps.\n"
                              "Missing cells render as NaN.");
    cls.def_property_readonly("rms_mask", [](const Ionex& p) { return cube_mask(p.rms_maps()); },
                              "Paired boolean validity mask for `rms_maps` (`True` for present, `False` for missing).");
    cls.def_property_readonly("rms_valid", [](const Ionex& p) { return cube_mask(p.rms_maps()); },
                              "Alias for `rms_mask`.");
    cls.def_property_readonly("height_maps", [](const Ionex& p) { return cube_values(p.height_maps()); },
                              "Per-map single-layer height grids as a numpy `(epoch, lat, lon)` `float64` cube, km,\n"
                              "or a `(0, 0, 0)` array when the product carries no height maps.\n"
                              "Missing cells render as NaN.");
    cls.def_property_readonly(
        "height_mask", [](const Ionex& p) { return cube_mask(p.height_maps()); },
        "Paired boolean validity mask for `height_maps` (`True` for present, `False` for missing).");
    cls.def_property_readonly("height_valid", [](const Ionex& p) { return cube_mask(p.height_maps()); },
                              "Alias for `height_mask`.");
    // Tells a product without RMS maps from one whose RMS cells are all missing: the first has an
    // empty cube, the second a full-sized one filled with NaN.
    cls.def_property_readonly("has_rms", [](const Ionex& p) { return !p.rms_maps().empty(); },
                              "True if the product carries RMS maps.");
    cls.def_property_readonly("has_height", [](const Ionex& p) { return !p.height_maps().empty(); },
                              "True if the product carries per-map single-layer height grids.");
    // Gives the function itself or None, while `mapping_declaration` below always gives an object
    // that states whether a function was declared. Both read the same header field.
    cls.def_property_readonly(
        "mapping_function",
        [](const Ionex& p) { return ionex_header::mapping_function_to_py(p.header().mapping_declaration); },
        "The mapping function declared in the header, or `None` if unstated.");
    cls.def_property_readonly(
        "mapping_declaration",
        [](const Ionex& p) { return ionex_header::MappingDeclaration{p.header().mapping_declaration}; },
        "Full declared or absent mapping function declaration from the header.");
    cls.def_property_readonly("skipped_records", &Ionex::skipped_records,
                              "Number of records skipped during a forgiving parse.");
    cls.def("__repr__", [](const Ionex& p) { return ionex_repr(p); });
    cls.def_static("from_samples", &ionex_samples::from_samples,
                   "from_samples(samples)\n--\n\nBuild an IONEX product directly from whole-grid TEC samples.",
                   py::arg("samples"));
    // The header is optional here and defaults to None; the other arguments have no default, since
    // a flat stream of nodes does not carry the shell height, radius or exponent.
    cls.def_static("from_node_samples", &ionex_samples::from_node_samples,
                   "from_node_samples(samples, shell_height_km, base_radius_km, exponent, header=None)\n--\n\n"
                   "Build an IONEX product from a flat stream of node TEC samples.",
                   py::arg("samples"), py::arg("shell_height_km"), py::arg("base_radius_km"), py::arg("exponent"),
                   py::arg("header") = py::none());
    cls.def("tec_grid_samples", &ionex_samples::tec_grid_samples,
            "tec_grid_samples($self)\n--\n\nExtract this product as whole-grid IONEX samples.");
    cls.def("tec_samples", &ionex_samples::tec_samples,
            "tec_samples($self)\n--\n\nExtract this product as one [`TecSample`] per grid node.");
    cls.def("to_ionex_string", &to_ionex_string,
            "to_ionex_string($self)\n--\n\n"
            "Serialize this product to standard IONEX text via the core writer.\n\n"
            "The writer's named refusals are raised as IonexWriteError as they are, never hidden\n"
            "behind a partial or lossy text.");
    // The slant methods are defined elsewhere and added to this same class object, so they have to
    // be added while `cls` is at hand.
    ionex_slant::add_slant_methods(cls);

    // The four static parsers differ in two ways: bytes or text as input, and whether the warnings
    // are returned or dropped. Unlike load_ionex they take content only, so a str given to
    // parse_str is IONEX text and not a path.
    cls.def_static(
        "parse", [](py::object bytes) { return wrap(std::move(parse_bytes(bytes).first)); },
        "parse(bytes)\n--\n\nParse an IONEX product from bytes.", py::arg("bytes"));
    cls.def_static(
        "parse_str", [](py::object text) { return wrap(std::move(parse_text(text).first)); },
        "parse_str(text)\n--\n\nParse an IONEX product from text.", py::arg("text"));
    cls.def_static(
        "parse_with_warnings",
        [](py::object bytes) {
            // The named local is needed because both halves of the pair are moved out of it, each
            // once.
            auto parsed = parse_bytes(bytes);
            return ParseResult{std::move(parsed.first), std::move(parsed.second)};
        },
        "parse_with_warnings(bytes)\n--\n\nParse an IONEX product from bytes and return product plus ordered warnings.",
        py::arg("bytes"));
    cls.def_static(
        "parse_str_with_warnings",
        [](py::object text) {
            auto parsed = parse_text(text);
            return ParseResult{std::move(parsed.first), std::move(parsed.second)};
        },
        "parse_str_with_warnings(text)\n--\n\nParse an IONEX product from text and return product plus ordered "
        "warnings.",
        py::arg("text"));
}

// A field of a warning, or None on a warning whose kind does not carry it.
template <typename F>
py::object carried(const IonexWarning& w, std::initializer_list<WarningKind> kinds, F&& value) {
    // `value` is called only after the kind has matched, so a field that the warning does not
    // carry is never read. For a MapCountMismatch, `declared_count` is an int and `lat_deg` is
    // None.
    for (WarningKind k : kinds) {
        if (w.kind != k) continue;
        // Callables such as those using utf8_str already return a Python object, which is passed
        // on as it is; plain C++ values like counts or epochs go through py::cast. The choice is
        // made at compile time from the callable's return type.
        if constexpr (std::is_base_of_v<py::handle, decltype(value())>) {
            return value();
        } else {
            return py::cast(value());
        }
    }
    return py::none();
}

// One Python class covers all the kinds, and each property lists the kinds that carry it. For an
// IntervalMismatch, `line`, `map_number`, `declared_s` and `spacing_s` are set, while `label`,
// `declared` and `exponent` are None. A new kind has to be added to the lists of the fields it
// fills, or those properties will read None.
void register_warning(py::module_& module) {
    using W = IonexWarning;
    using K = WarningKind;
    auto cls = add_class<W>(module, "IonexWarning", "A finding reported during IONEX parsing without refusing the file.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const W& w) { return w.kind_name(); }, "The finding's kind.");
    cls.def_property_readonly("message", [](const W& w) { return utf8_str(w.display()); }, "The finding as text.");
    cls.def_property_readonly(
        "line",
        [](const W& w) -> py::object {
            // The test is by exclusion, unlike the lists used for the other fields: a newly added
            // kind reports its line unless it is excluded here too.
            if (w.kind == K::MissingRecord) return py::none();
            return py::int_(w.line);
        },
        "The line the finding refers to, or None for a missing record.");
    cls.def_property_readonly(
        "label", [](const W& w) { return carried(w, {K::MissingRecord, K::EpochMismatch}, [&] { return utf8_str(w.label); }); },
        "The record label a missing-record or epoch-mismatch finding names.");
    // Kept in a variable because two property names share it. The cast to DiagnosticEpoch happens
    // when the property is read, so IonexDiagnosticEpoch must be registered by then;
    // register_ionex does that before this class.
    const auto declared = [](const W& w) {
        return carried(w, {K::EpochMismatch}, [&] { return ionex_epochs::DiagnosticEpoch{w.declared}; });
    };
    const auto maps = [](const W& w) {
        return carried(w, {K::EpochMismatch}, [&] { return ionex_epochs::DiagnosticEpoch{w.maps}; });
    };
    cls.def_property_readonly("declared", declared, "The epoch the header record names.");
    cls.def_property_readonly("declared_epoch", declared, "Alias for `declared`.");
    cls.def_property_readonly("maps", maps, "The epoch of the first or last TEC map.");
    cls.def_property_readonly("maps_epoch", maps, "Alias for `maps`.");
    // Not to be confused with `declared`, which is an epoch, or `declared_s`, which is an
    // interval. The three belong to different kinds, so at most one of them is set on a warning.
    cls.def_property_readonly(
        "declared_count", [](const W& w) { return carried(w, {K::MapCountMismatch}, [&] { return w.declared_count; }); },
        "The declared # OF MAPS IN FILE.");
    cls.def_property_readonly(
        "tec_maps", [](const W& w) { return carried(w, {K::MapCountMismatch}, [&] { return w.tec_maps; }); },
        "The number of TEC maps in the file.");
    cls.def_property_readonly(
        "all_maps", [](const W& w) { return carried(w, {K::MapCountMismatch}, [&] { return w.all_maps; }); },
        "The number of maps of every kind in the file.");
    cls.def_property_readonly(
        "data_kind",
        [](const W& w) {
            return carried(w, {K::NotANumberValue, K::ExponentCarriedIntoMap}, [&] { return w.data_kind; });
        },
        "\"TEC\", \"RMS\" or \"HEIGHT\".");
    cls.def_property_readonly(
        "map_number",
        [](const W& w) {
            return carried(w, {K::NotANumberValue, K::IntervalMismatch, K::ExponentCarriedIntoMap},
                           [&] { return w.map_number; });
        },
        "The file's number of the map concerned.");
    cls.def_property_readonly(
        "lat_deg", [](const W& w) { return carried(w, {K::NotANumberValue}, [&] { return w.lat_deg; }); },
        "Latitude node of the not-a-number cell.");
    cls.def_property_readonly(
        "lon_deg", [](const W& w) { return carried(w, {K::NotANumberValue}, [&] { return w.lon_deg; }); },
        "Longitude node of the not-a-number cell.");
    cls.def_property_readonly(
        "declared_s", [](const W& w) { return carried(w, {K::IntervalMismatch}, [&] { return w.declared_s; }); },
        "The declared INTERVAL in seconds.");
    cls.def_property_readonly(
        "spacing_s", [](const W& w) { return carried(w, {K::IntervalMismatch}, [&] { return w.spacing_s; }); },
        "The spacing of the map from the one before it, in seconds.");
    cls.def_property_readonly(
        "exponent", [](const W& w) { return carried(w, {K::ExponentCarriedIntoMap}, [&] { return w.exponent; }); },
        "The EXPONENT the map reads at.");
    cls.def_property_readonly(
        "set_by_line", [](const W& w) { return carried(w, {K::ExponentCarriedIntoMap}, [&] { return w.set_by_line; }); },
        "The start line of the map that set that EXPONENT.");
    // str() gives the message alone; repr() adds the kind around the same text.
    cls.def("__str__", [](const W& w) { return utf8_str(w.display()); });
    cls.def("__repr__", [](const W& w) {
        return utf8_str(std::string("IonexWarning(kind='") + w.kind_name() + "', message='" + w.display() + "')");
    });
}

// Pairs the product with its warnings for the `_with_warnings` calls. A file without findings
// gives an empty list, not None.
void register_parse_result(py::module_& module) {
    using R = ParseResult;
    auto cls = add_class<R>(module, "IonexParseResult", "Parsed IONEX product together with non-fatal parser warnings.",
                            py::is_final());
    no_constructor(cls);
    // `r` is const, so wrap copies the whole product on each read and `result.ionex is
    // result.ionex` is False. Keep the returned object rather than reading the attribute again,
    // above all for a product with many maps.
    cls.def_property_readonly("ionex", [](const R& r) { return wrap(r.product); },
                              "A new Ionex holding a copy of the product.");
    cls.def_property_readonly("value", [](const R& r) { return wrap(r.product); }, "Alias for `ionex`.");
    cls.def_property_readonly(
        "warnings",
        [](const R& r) {
            py::list out;
            // Each warning is copied into the new list, so the list and its items stay valid after
            // the parse result is gone.
            for (const auto& w : r.warnings) out.append(py::cast(w));
            return out;
        },
        "The reader's warnings in reader order.");
    cls.def("__repr__", [](const R& r) {
        return "IonexParseResult(ionex=" + ionex_repr(r.product) + ", warnings_count=" + std::to_string(r.warnings.size()) +
               ")";
    });
}

}  // namespace

// The module's surface in its fixed order.
void register_ionex(py::module_& module) {
    // pybind11 must know a class before a value of it can be cast, and it writes the Python name
    // of a class into a signature only if that class is already registered. The value classes
    // therefore come before the classes and functions that take or return them. Keep a new class
    // ahead of its first user.
    ionex_header::register_mapping_function(module);       // IonexMappingFunction
    ionex_header::register_mapping_declaration(module);    // IonexMappingDeclaration
    ionex_slant::register_assumed_mapping(module);         // IonexAssumedMapping
    ionex_slant::register_coverage_policy(module);         // IonexCoveragePolicy
    ionex_slant::register_missing_node_policy(module);     // IonexMissingNodePolicy
    ionex_slant::register_mapping_policy(module);          // IonexMappingPolicy
    ionex_slant::register_slant_policy(module);            // IonexSlantPolicy
    ionex_slant::register_coverage_error(module);          // IonexCoverageError
    ionex_slant::register_missing_nodes(module);           // IonexMissingNodes
    ionex_slant::register_node_gap(module);                // IonexNodeGap
    ionex_slant::register_status(module);                  // IonexSlantDelayStatus
    ionex_slant::register_evaluation(module);              // IonexSlantDelayEvaluation
    ionex_slant::register_slant_request(module);           // IonexSlantRequest
    ionex_slant::register_instant_slant_request(module);   // IonexInstantSlantRequest
    ionex_slant::register_refusal(module);                 // IonexSlantRefusal
    ionex_epochs::register_epoch_error_detail(module);     // IonexEpochErrorDetail
    ionex_slant::register_batch_result(module);            // IonexSlantBatchResult
    // Comes before IonexWarning, whose `declared` and `maps` properties return this class.
    ionex_epochs::register_diagnostic_epoch(module);       // IonexDiagnosticEpoch
    register_warning(module);                              // IonexWarning
    register_parse_result(module);                         // IonexParseResult
    ionex_header::register_header(module);                 // IonexHeader
    ionex_samples::register_tec_sample(module);            // TecSample
    ionex_samples::register_tec_grid_samples(module);      // TecGridSamples
    // Last of the classes, since its methods return or accept headers, samples and parse results
    // that are registered above.
    register_ionex_class(module);                          // Ionex
    // The loaders are module functions that end in wrap or ParseResult, so they rely on the Ionex
    // and IonexParseResult registrations above.
    add_function(module, "load_ionex", &load_ionex,
                 "load_ionex(source)\n--\n\n"
                 "Parse an IONEX vertical-TEC product from in-memory bytes or a file path.\n\n"
                 "source is the complete, already decompressed file content as bytes or bytearray, or a\n"
                 "path (str or os.PathLike) to a file that is read whole; a compressed file is not\n"
                 "decompressed.\n\n"
                 "Raises IonexParseError for content that is not a valid IONEX product, ValueError for a\n"
                 "source of another type and OSError when the path cannot be read.",
                 py::arg("source"));
    add_function(module, "load_ionex_with_warnings", &load_ionex_with_warnings,
                 "load_ionex_with_warnings(source)\n--\n\n"
                 "Parse an IONEX product from bytes or a path and return product plus ordered warnings.",
                 py::arg("source"));
    // The remaining free functions follow the two loaders; keep these calls in this order, as each
    // one adds its names to the module at its place.
    ionex_slant::add_slant_functions(module);
    add_ionosphere_delay_functions(module);
}

}  // namespace veldrian::bind
