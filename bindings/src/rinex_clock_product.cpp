// The Python `RinexClock` class and the four reading functions of the
// `rinex_clock` binding module. The class owns one core product and turns
// its views into new Python objects on every access.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "exceptions.hpp"
#include "frames.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/source_text.hpp"
#include "kit/value_class.hpp"
#include "rinex_clock/product.hpp"
#include "rinex_clock_classes.hpp"

namespace veldrian::bind::rinex_clock {

namespace core = veldrian_core::rinex_clock;

namespace {

using Product = core::RinexClock;

// Adds up the lengths of the series held in the derived view, so two satellites with 3 and 5
// points give 8 and a product without series gives 0. The sum is taken afresh on each call; the
// `sample_count` property and `__repr__` both go through here and so cannot disagree.
std::size_t sample_count(const Product& p) {
    std::size_t total = 0;
    for (const auto& [name, points] : p.derived().series) total += points.size();
    return total;
}

// The strict path shared by `parse_rinex_clock` and `load_rinex_clock`. The core reports failure
// in its return value; this is where that becomes a Python exception, with the core's error moved
// into `clock_error` so that its detail travels with it.
Product parse_clock_text(const std::string& text) {
    auto product = Product::parse(text);
    if (!product) throw clock_error(&rinex_clock_parse_error_type, std::move(product.error()));
    // `*product` is an lvalue even though `product` is a local about to end, so without the move
    // the whole product would have to be copied on return.
    return std::move(*product);
}

// Opens with a blank line because it is appended to a finished summary; the text after it becomes
// a paragraph of its own in the docstring.
constexpr const char kStrictDoc[] =
    "\n\nReads strictly: the first header or record line that does not read raises RinexClockParseError, whose "
    "`detail` is a RinexClockErrorDetail naming the kind and the one-based line; otherwise every line is "
    "retained and to_rinex_string restates the text byte for byte.";
constexpr const char kLossyDoc[] =
    "\n\nReads leniently: a line that does not read is kept verbatim with a diagnostic and nothing is dropped, "
    "so to_rinex_string on the result restates the input exactly. It never raises for the content.";
// Opens with a space, unlike the two texts above, because it continues the summary's own
// paragraph. It has to be joined before the strict or lenient text, which starts a new one.
constexpr const char kLoadDoc[] =
    " Takes bytes, a bytearray or a path (str or os.PathLike), read whole. A source that cannot be read or is "
    "not UTF-8 text fails before the reader runs and so carries no `detail`.";

// Registers the class and its views. The getters take the product by const reference and build
// their result on the call, so nothing Python-side is cached and a list handed out can be changed
// by the caller without touching the product.
void add_product(py::module_& module) {
    auto cls = add_class<Product>(
        module, "RinexClock",
        "A RINEX clock product that keeps its source text as its authority: every header line with its exact "
        "label and payload, every body line in order (blank lines, records of every type AR, AS, CR, DR and MS, "
        "continuation lines and, after a lenient read, lines that do not read as a record). The satellite list "
        "and counts, skipped records, diagnostics and notices are views derived from those lines; "
        "to_rinex_string on an unedited product restates its input byte for byte, line terminators included.",
        py::is_final());
    no_constructor(cls);
    // No branch for the absent case here: the optional caster from pybind11/stl.h turns an empty
    // value into None. The properties below that need their own converter test for absence
    // themselves.
    cls.def_property_readonly("version", [](const Product& p) { return p.version(); },
                              "The declared format version, or None when none is declared.");
    // The explicit `py::object` return type, here and in the similar getters below, is needed
    // because the two outcomes have different Python types; both arms of the conditional must meet
    // in one C++ type.
    cls.def_property_readonly(
        "layout",
        [](const Product& p) -> py::object {
            return p.layout() ? clock_layout_to_py(*p.layout()) : py::object(py::none());
        },
        "The column layout records are read and written in; None when the text declares no version.");
    cls.def_property_readonly(
        "satellite_system",
        [](const Product& p) -> py::object {
            // The core holds the system as a single character, so a one-character string is built
            // first: 'G' becomes "G". Passing the character on its own would not give `utf8_str` a
            // string.
            return p.satellite_system() ? py::object(utf8_str(std::string(1, *p.satellite_system())))
                                        : py::object(py::none());
        },
        "The satellite system code of the RINEX VERSION / TYPE record, or None when none is written.");
    cls.def_property_readonly(
        "time_system",
        [](const Product& p) -> py::object {
            return p.time_system() ? clock_time_system_to_py(*p.time_system()) : py::object(py::none());
        },
        "The time system when one is declared or defaulted, else None.");
    cls.def_property_readonly("time_system_status", [](const Product& p) { return p.time_system_status(); },
                              "How the time system was established.");
    cls.def_property_readonly(
        "time_scale",
        [](const Product& p) -> py::object {
            return p.time_scale() ? frames::time_scale_to_py(*p.time_scale()) : py::object(py::none());
        },
        "The scale record epochs are read in; None when the time system is missing, unrecognized, conflicting "
        "or has no time scale (IRN).");
    cls.def_property_readonly("record_count", [](const Product& p) { return p.record_positions().size(); },
                              "The number of data records.");
    // Walks the same series container as `satellite_count` and `sample_count`, in its iteration
    // order, so the length of this list equals `satellite_count`.
    cls.def_property_readonly(
        "satellites",
        [](const Product& p) {
            py::list out;
            for (const auto& [name, points] : p.derived().series) out.append(utf8_str(name));
            return out;
        },
        "Satellite tokens with at least one sample, in ascending byte order.");
    cls.def_property_readonly("satellite_count", [](const Product& p) { return p.derived().series.size(); },
                              "The number of satellites with samples.");
    cls.def_property_readonly("sample_count", &sample_count, "The number of samples over all satellites.");
    // `py::cast` on an lvalue copies under pybind11's default policy, so the list's elements own
    // their data and stay valid after the product is gone. The diagnostics and notices lists are
    // built the same way.
    cls.def_property_readonly(
        "skipped_records",
        [](const Product& p) {
            py::list out;
            for (const auto& skip : p.derived().lines.skips) out.append(py::cast(skip));
            return out;
        },
        "Records outside the satellite series, one per logical record at its parent line; each is also a "
        "record of the product.");
    // Reads the size straight from the core container. Taking the length of `skipped_records`
    // gives the same number but creates a Python object per skip first.
    cls.def_property_readonly("skipped_record_count", [](const Product& p) { return p.derived().lines.skips.size(); },
                              "The number of skipped records.");
    cls.def_property_readonly(
        "diagnostics",
        [](const Product& p) {
            py::list out;
            for (const auto& diagnostic : p.diagnostics()) out.append(py::cast(diagnostic));
            return out;
        },
        "Lines a lenient read kept without reading them as records, and header time-system errors, in input "
        "order.");
    // Counts the container that `diagnostics` copies from, without building the list, which makes
    // it the cheaper test for whether a lenient read kept unread lines.
    cls.def_property_readonly("diagnostic_count", [](const Product& p) { return p.diagnostics().size(); },
                              "The number of diagnostics.");
    cls.def_property_readonly(
        "notices",
        [](const Product& p) {
            py::list out;
            for (const auto& notice : p.notices()) out.append(py::cast(notice));
            return out;
        },
        "Findings about how the product was read that do not stop reading.");
    // The argument is taken as a plain object so that `arg_u64` does the conversion and can name
    // `line` in its error, instead of pybind11 rejecting the call with its own overload message.
    cls.def(
        "source_line",
        [](const Product& p, py::object line) -> py::object {
            const std::uint64_t number = arg_u64(line, "line");
            const auto text = p.source_line(static_cast<std::size_t>(number));
            // Tests whether a line exists, not whether it has text: a blank line inside the
            // product comes back as an empty str, and None is kept for numbers that match no line.
            return text ? py::object(utf8_str(*text)) : py::object(py::none());
        },
        "source_line($self, line)\n--\n\n"
        "The text of one-based source line `line` without its terminator; None for 0 and past the last line.",
        py::arg("line"));
    cls.def(
        "to_rinex_string", [](const Product& p) { return utf8_str(p.to_rinex_string()); },
        "to_rinex_string($self)\n--\n\n"
        "The product as RINEX clock text; an unedited product read from text restates it byte for byte.");
    // Uses the same expressions as the three count properties, so the repr agrees with them. The
    // sample count is summed again for each repr.
    cls.def("__repr__", [](const Product& p) {
        return Repr("RinexClock")
            .field("record_count", plain(p.record_positions().size()))
            .field("satellite_count", plain(p.derived().series.size()))
            .field("sample_count", plain(sample_count(p)))
            .str();
    });
    value_equality(cls);
}

// Binds two pairs of functions, strict and lenient, each pair taking either text or a source. The
// docstrings are static, so they are joined once, on the first call, and the `c_str()` pointers
// passed below stay valid for the life of the process.
void add_reading_functions(py::module_& module) {
    static const std::string parse_doc = std::string("parse_rinex_clock(text)\n--\n\nReads RINEX clock text (a str).") + kStrictDoc;
    static const std::string load_doc =
        std::string("load_rinex_clock(source)\n--\n\nLoads a RINEX clock file.") + kLoadDoc + kStrictDoc;
    static const std::string parse_lossy_doc =
        std::string("parse_rinex_clock_lossy(text)\n--\n\nReads RINEX clock text (a str).") + kLossyDoc;
    static const std::string load_lossy_doc =
        std::string("load_rinex_clock_lossy(source)\n--\n\nLoads a RINEX clock file.") + kLoadDoc + kLossyDoc;
    add_function(
        module, "parse_rinex_clock", [](py::object text) { return parse_clock_text(arg_str(text, "text")); },
        parse_doc.c_str(), py::arg("text"));
    // The source is read and decoded before the parser is entered, so a failure there leaves this
    // function without reaching `parse_clock_text` and its `clock_error`.
    add_function(
        module, "load_rinex_clock",
        [](py::object source) {
            return parse_clock_text(
                text_from_source(source, "load_rinex_clock", "RINEX clock source", SourceKind::Clock));
        },
        load_doc.c_str(), py::arg("source"));
    // The result of `parse_lossy` is returned directly, with no error branch as in
    // `parse_clock_text`; what went wrong is found in the product's `diagnostics`.
    add_function(
        module, "parse_rinex_clock_lossy", [](py::object text) { return Product::parse_lossy(arg_str(text, "text")); },
        parse_lossy_doc.c_str(), py::arg("text"));
    add_function(
        module, "load_rinex_clock_lossy",
        [](py::object source) {
            return Product::parse_lossy(
                text_from_source(source, "load_rinex_clock_lossy", "RINEX clock source", SourceKind::Clock));
        },
        load_lossy_doc.c_str(), py::arg("source"));
}

}  // namespace

// These two are the file's externally visible entry points; the helpers they call sit in the
// unnamed namespace. Registration is split so that the module can place the class and the
// functions separately among its other definitions.
void register_product(py::module_& module) { add_product(module); }
void register_reading_functions(py::module_& module) { add_reading_functions(module); }

}  // namespace veldrian::bind::rinex_clock
