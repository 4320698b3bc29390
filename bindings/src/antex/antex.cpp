// The `antex` binding module: `load_antex` and the ANTEX product and antenna
// classes; the smaller classes are in antex/values.cpp.
//
// Every Python object holds its own copy of the core value and hands out new
// objects, lists and arrays from each getter.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "antex/antex.hpp"
#include "antex/values.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "format/format_diagnostics.hpp"
#include "format/utf8.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/source_bytes.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace ax = veldrian_core::antex;
using antex_values::antex_error;

// Parses the text and moves the product into a new Python object. The view is read while the
// interpreter lock is released, so the memory behind it must stay alive and unchanged until the
// parse returns, and the lambda must touch no Python object.
py::object parse_antex_bytes(std::string_view bytes) {
    // A large product takes seconds to read: without the interpreter lock,
    // and Ctrl-C stops it.
    auto parsed = interruptible_without_gil([&] { return ax::Antex::parse(bytes); });
    // Runs with the lock held again, which building the Python exception and casting the product
    // both need.
    if (!parsed) throw antex_error(&antex_parse_error_type, parsed.error());
    return py::cast(std::move(*parsed));
}

// Accepts what read_source_bytes accepts and parses inside its callback, where the span is valid.
// A bytearray is asked for as a copy because parse_antex_bytes releases the lock, and another
// Python thread could then resize or overwrite the original in mid-parse.
py::object load_antex(py::object source) {
    return read_source_bytes(source, "load_antex", ByteArrayRead::Copied,
                             [](std::span<const std::uint8_t> bytes) {
                                 // Views the same bytes as char without copying them.
                                 return parse_antex_bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
                             });
}

// The writer's refusal with `detail`, then `field` and `reason` (str for the
// kinds that carry them, None otherwise); a failure while setting them
// is raised in its place.
PendingError write_error(const ax::AntexError& error) {
    // antex_error has already tried to put detail on the exception, so only the two extra
    // attributes are left to set here.
    PendingError pending = antex_error(&antex_write_error_type, error);
    try {
        py::object instance = pending.instance();
        // A failure that replaced the exception while it was built is raised as it is.
        const int ours = PyObject_IsInstance(instance.ptr(), antex_write_error_type().ptr());
        // A negative answer means the instance check itself raised, and that Python error is
        // pending.
        if (ours < 0) throw py::error_already_set();
        if (ours == 0) return pending;
        // For any other kind the two attributes are set to None rather than left out, so Python
        // code can read them on a write error without an AttributeError.
        const bool carried =
            error.kind == ax::AntexErrorKind::Unwritable || error.kind == ax::AntexErrorKind::InvalidInput;
        py::object field = carried ? py::object(utf8_str(error.field)) : py::none();
        py::object reason = carried ? py::object(utf8_str(error.reason)) : py::none();
        // PyObject_SetAttrString reports failure by a non-zero return with the Python error set;
        // error_already_set picks that error up for the handler below.
        if (PyObject_SetAttrString(instance.ptr(), "field", field.ptr()) != 0) throw py::error_already_set();
        if (PyObject_SetAttrString(instance.ptr(), "reason", reason.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // The caller throws whatever comes back, so a failure in here takes the same route as the
        // refusal itself.
        return PendingError::from_python_error(e);
    }
}

// Turns a lookup's null pointer into None. The pointed-to block belongs to the product, and
// casting an lvalue copies it, so the Python object stays valid after the product is gone.
py::object optional_antenna(const ax::Antenna* a) {
    if (a == nullptr) return py::none();
    return py::cast(*a);
}

// Hands back a reference rather than a copy, so the epoch object must outlive its use; in the
// callers here it is a parameter that lives through the whole call.
const ax::AntexDateTime& epoch_arg(py::handle epoch) {
    return arg_convert("epoch", [&]() -> const ax::AntexDateTime& {
        return value_from_py<ax::AntexDateTime>(epoch, "AntexDateTime");
    });
}

py::list str_list(const std::vector<std::string>& items) {
    py::list out;
    for (const auto& s : items) out.append(utf8_str(s));
    return out;
}

// Only an empty optional becomes None; a held zero is still returned as 0.0.
template <typename T>
py::object optional_cast(const std::optional<T>& v) {
    if (!v) return py::none();
    return py::cast(*v);
}

// The lookups by id, epoch and code convert their arguments, ask the core product and copy the
// blocks found; nothing they return points back into the product. Lookup misses give None or an
// empty list, while a refused write raises.
void register_antex_class(py::module_& module) {
    auto cls = add_class<ax::Antex>(
        module, "Antex",
        "A parsed receiver and satellite antenna calibration product.\n\n"
        "Every record the format defines is retained, `to_antex_string` writes each from its retained value\n"
        "and writes no record the source did not carry apart from the start and end records of blocks and\n"
        "sections, and equality compares every retained value.",
        py::is_final());
    no_constructor(cls);
    cls.def(
        "antenna",
        [](const ax::Antex& p, py::object id) { return optional_antenna(p.antenna(arg_str(id, "id"))); },
        "antenna($self, id)\n--\n\nThe last block read with the id, or None.", py::arg("id"));
    cls.def(
        "antenna_at",
        [](const ax::Antex& p, py::object id, py::object epoch) {
            // Converted in a statement of its own because the order in which call arguments are
            // evaluated is unspecified: a call with both arguments wrong thus reports id first.
            const std::string i = arg_str(id, "id");
            return optional_antenna(p.antenna_at(i, epoch_arg(epoch)));
        },
        "antenna_at($self, id, epoch)\n--\n\nThe first block of the id, in file order, valid at the epoch, or None.",
        py::arg("id"), py::arg("epoch"));
    cls.def(
        "satellite_antenna",
        [](const ax::Antex& p, py::object prn, py::object epoch) {
            const std::string code = arg_str(prn, "prn");
            return optional_antenna(p.satellite_antenna(code, epoch_arg(epoch)));
        },
        "satellite_antenna($self, prn, epoch)\n--\n\n"
        "The satellite block whose code is `prn` and that is valid at the epoch, or None.",
        py::arg("prn"), py::arg("epoch"));
    cls.def(
        "antenna_intervals",
        [](const ax::Antex& p, py::object id) {
            py::list out;
            // Each block is copied with its grids, so a caller that needs the list repeatedly
            // should keep it.
            for (const ax::Antenna& a : p.antenna_intervals(arg_str(id, "id"))) out.append(py::cast(a));
            return out;
        },
        "antenna_intervals($self, id)\n--\n\nEvery block of the id in file order; an empty list when there is none.",
        py::arg("id"));
    cls.def(
        "to_antex_string",
        [](const ax::Antex& p) {
            // A refusal goes through write_error and not antex_error, so that the exception also
            // carries field and reason.
            auto text = p.encode();
            if (!text) throw write_error(text.error());
            return utf8_str(*text);
        },
        "to_antex_string($self)\n--\n\n"
        "The product written as ANTEX text (line feeds only) that reads back to an equal product.\n\n"
        "Records come in the writer's fixed order and numbers are written anew in their record formats;\n"
        "a value its columns cannot state exactly raises AntexWriteError with `field` and `reason`.");
    cls.def_property_readonly("header", [](const ax::Antex& p) { return py::cast(p.header); });
    cls.def_property_readonly("antenna_ids", [](const ax::Antex& p) {
        py::list out;
        for (const auto& [id, _] : p.antennas) out.append(utf8_str(id));
        return out;
    });
    cls.def_property_readonly("antenna_count", [](const ax::Antex& p) { return p.antennas.size(); });
    cls.def_property_readonly("antenna_blocks", [](const ax::Antex& p) {
        py::list out;
        for (const ax::Antenna* a : p.antenna_blocks()) out.append(py::cast(*a));
        return out;
    });
    cls.def_property_readonly("outer_comments", [](const ax::Antex& p) {
        py::list out;
        for (const auto& c : p.outer_comments) out.append(py::cast(c));
        return out;
    });
    cls.def_property_readonly(
        "skipped_records", [](const ax::Antex& p) { return p.diagnostics.skip_count(); },
        "The number of records the reader passed over: a line outside any record, a # OF FREQUENCIES count\n"
        "the sections do not match, a frequency end record naming another frequency, a header record after\n"
        "END OF HEADER, and a block or section that its own end record does not close (the block or section\n"
        "itself stays in the product); a labelled record with text past column 80, a PCV value the line ends\n"
        "inside, an antenna block without a TYPE / SERIAL NO line that names an antenna type, and a block\n"
        "whose validity overlaps an earlier block of the same antenna or of the same satellite (its PRN),\n"
        "such as a block written twice (these blocks are left out). `diagnostics` lists each at its line.");
    cls.def_property_readonly(
        "diagnostics", [](const ax::Antex& p) { return format_diagnostics_to_py(p.diagnostics); },
        "The records the reader passed over, as `FormatDiagnostics`: one skip for each that `skipped_records`\n"
        "counts, at the line where the reader met it (for a block or section its end record does not close,\n"
        "the line that showed it still open; for a block left out, the block's first line). A block left out for\n"
        "the time of an earlier one adds an OVERLAP warning at the earlier block's last VALID FROM or VALID\n"
        "UNTIL line (its START OF ANTENNA line when it states neither).");
    // Shows both counts because they measure different things: the entries of antennas, and the
    // blocks antenna_blocks returns. They can differ when one id has several blocks, such as a
    // satellite with two validity periods.
    cls.def("__repr__", [](const ax::Antex& p) {
        return Repr("Antex")
            .field("antenna_count", plain(p.antennas.size()))
            .field("blocks", plain(p.antenna_blocks().size()))
            .str();
    });
    value_equality(cls);
}

// The methods pass their converted arguments to the core block; pco, pcv and frequency raise the
// query error with its detail when the core refuses. The getters do not refuse: an optional record
// that is absent reads as None, and list properties are built anew on each access.
void register_antenna_class(py::module_& module) {
    using A = ax::Antenna;
    auto cls = add_class<A>(
        module, "Antenna",
        "A receiver or satellite calibration block.\n\n"
        "Offsets are NumPy (3,) north/east/up metres, variations metres, zenith and azimuth inputs degrees,\n"
        "and a record the block does not carry is None, never a default.",
        py::is_final());
    no_constructor(cls);
    cls.def(
        "pco",
        [](const A& a, py::object frequency) {
            auto r = a.pco(arg_str(frequency, "frequency"));
            if (!r) throw antex_error(&antex_query_error_type, r.error());
            return antex_values::neu_array(*r);
        },
        "pco($self, frequency)\n--\n\nThe offset of the section with the code, north, east, up in metres.",
        py::arg("frequency"));
    cls.def(
        "pcv",
        [](const A& a, py::object frequency, py::object zenith_deg, py::object azimuth_deg) {
            // Converts the three arguments before checking either angle for being finite, so a
            // wrong type in azimuth_deg is reported ahead of a NaN in zenith_deg.
            const std::string code = arg_str(frequency, "frequency");
            const double zenith = arg_f64(zenith_deg, "zenith_deg");
            // None stays an empty optional, which is a different request from azimuth 0.0: it asks
            // for no azimuth at all.
            const std::optional<double> azimuth =
                arg_optional(azimuth_deg, [](py::handle h) { return arg_f64(h, "azimuth_deg"); });
            // NaN fails every ordered comparison, so it could slip past a range check; both angles
            // are refused here, before any interpolation starts.
            require_finite("zenith_deg", zenith);
            if (azimuth) require_finite("azimuth_deg", *azimuth);
            auto r = a.pcv(code, zenith, azimuth);
            if (!r) throw antex_error(&antex_query_error_type, r.error());
            return *r;
        },
        "pcv($self, frequency, zenith_deg, azimuth_deg=None)\n--\n\n"
        "The variation in metres at the zenith angle and, when given, the azimuth; without an azimuth\n"
        "grid in the block the no-azimuth values are interpolated.",
        py::arg("frequency"), py::arg("zenith_deg"), py::arg("azimuth_deg") = py::none());
    cls.def(
        "valid_at", [](const A& a, py::object epoch) { return a.valid_at(epoch_arg(epoch)); },
        "valid_at($self, epoch)\n--\n\nWhether the block is valid at the epoch, both bounds inclusive and a "
        "missing bound open.",
        py::arg("epoch"));
    cls.def(
        "frequency",
        [](const A& a, py::object frequency) {
            auto r = a.frequency(arg_str(frequency, "frequency"));
            if (!r) throw antex_error(&antex_query_error_type, r.error());
            // One star opens the result and the other follows what it holds to the section, which
            // is then copied into the Python object.
            return py::cast(**r);
        },
        "frequency($self, frequency)\n--\n\n"
        "The section with the code, the first one when the code repeats; several sections with the code\n"
        "must agree, otherwise the lookup is refused as AmbiguousFrequency.",
        py::arg("frequency"));
    cls.def_property_readonly("id", [](const A& a) { return utf8_str(a.id); });
    cls.def_property_readonly("kind", [](const A& a) { return antex_values::antenna_kind_member(a.kind); });
    cls.def_property_readonly("antenna_type", [](const A& a) { return utf8_str(a.antenna_type); });
    cls.def_property_readonly("serial", [](const A& a) { return utf8_str(a.serial); });
    cls.def_property_readonly("leading_comments", [](const A& a) { return str_list(a.leading_comments); });
    cls.def_property_readonly("comments", [](const A& a) { return str_list(a.comments); });
    cls.def_property_readonly("calibrations", [](const A& a) {
        py::list out;
        for (const auto& c : a.calibrations) out.append(py::cast(c));
        return out;
    });
    cls.def_property_readonly("dazi_deg", [](const A& a) { return optional_cast(a.dazi_deg); });
    cls.def_property_readonly("zenith_grid", [](const A& a) { return optional_cast(a.zenith_grid); });
    // This and the next two getters are shortcuts into zenith_grid: they are None together, since
    // the grid is held as one optional with all three numbers.
    cls.def_property_readonly("zenith_start_deg", [](const A& a) -> py::object {
        if (!a.zenith_grid) return py::none();
        return py::float_(a.zenith_grid->start_deg);
    });
    cls.def_property_readonly("zenith_end_deg", [](const A& a) -> py::object {
        if (!a.zenith_grid) return py::none();
        return py::float_(a.zenith_grid->end_deg);
    });
    cls.def_property_readonly("zenith_step_deg", [](const A& a) -> py::object {
        if (!a.zenith_grid) return py::none();
        return py::float_(a.zenith_grid->step_deg);
    });
    cls.def_property_readonly("has_frequency_count", [](const A& a) { return a.has_frequency_count; });
    // Written out instead of using optional_cast so that the text goes through utf8_str, as the id
    // and serial do.
    cls.def_property_readonly("sinex_code", [](const A& a) -> py::object {
        if (!a.sinex_code) return py::none();
        return utf8_str(*a.sinex_code);
    });
    cls.def_property_readonly("valid_from", [](const A& a) { return optional_cast(a.valid_from); });
    cls.def_property_readonly("valid_until", [](const A& a) { return optional_cast(a.valid_until); });
    // Codes in section order with repeats kept: a block with sections G01, G02 and G01 gives three
    // entries, matching frequency_sections index by index.
    cls.def_property_readonly("frequencies", [](const A& a) {
        py::list out;
        for (const auto& f : a.frequencies) out.append(utf8_str(f.frequency));
        return out;
    });
    cls.def_property_readonly("frequency_sections", [](const A& a) {
        py::list out;
        for (const auto& f : a.frequencies) out.append(py::cast(f));
        return out;
    });
    // The id is text from the source, so debug_text quotes it and utf8_str makes the result; the
    // Antex text above holds only counts and needs neither.
    cls.def("__repr__", [](const A& a) {
        return utf8_str(Repr("Antenna")
                            .field("id", debug_text(a.id))
                            .field("kind", a.kind == ax::AntennaKind::Receiver ? "receiver" : "satellite")
                            .str());
    });
    value_equality(cls);
}

}  // namespace

// The module's surface in its fixed order.
void register_antex(py::module_& module) {
    // A cast looks its class up when a getter runs and raises if the class is unknown, so these
    // four calls must all be done before load_antex is first used. Leaving one out shows only
    // later, when a getter tries to return that type.
    antex_values::register_value_classes(module);  // AntexErrorDetail ... AntexFrequency
    antex_values::register_date_time(module);      // AntexDateTime
    register_antex_class(module);                  // Antex
    register_antenna_class(module);                // Antenna
    add_function(module, "load_antex", &load_antex,
                 "load_antex(source)\n--\n\n"
                 "Parse an ANTEX 1.4 antenna product from in-memory bytes or a file path.\n\n"
                 "source may be bytes or a bytearray holding the full ASCII text, or a path (str or\n"
                 "os.PathLike) to read whole; a compressed file is not decompressed. Offsets and variations\n"
                 "are exposed in metres. A refusal raises AntexParseError with the core error as `detail`.",
                 py::arg("source"));
}

}  // namespace veldrian::bind
