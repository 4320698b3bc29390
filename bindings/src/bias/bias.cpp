// The `bias` binding module: Bias-SINEX and legacy CODE DCB bias sets read
// strictly or leniently, their records, and the writers that restate them.
// The lookup methods and their outcome class are in bias/lookup.cpp.
//
// Every object holds its own copy of the core value it was made from, and
// every getter builds new Python values from it, so nothing handed out can
// change a set.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "bias.hpp"
#include "bias/code_dcb.hpp"
#include "bias/model.hpp"
#include "bias/sinex_writer.hpp"
#include "bias/classes.hpp"
#include "bias/error.hpp"
#include "compression.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "format/format_diagnostics.hpp"
#include "frames/frames.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/files.hpp"
#include "kit/gil.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

namespace core = veldrian_core::bias;
using bias_detail::to_bias_err;

// The result of a lossy read: the set and the reader's diagnostics.
struct BiasParsed {
    // Both members come from one lossy read: the facade returns them as a pair, which is moved in
    // here. Getters on BiasParsed count skips and warnings from the diagnostics, not from the set,
    // so the two must not be mixed between reads.
    core::BiasSet set;
    veldrian_core::format::Diagnostics diagnostics;
};

// ------------------------------------------------------------ BiasReadPolicy

constexpr EnumMember kPolicyMembers[] = {
    {"STRICT", static_cast<std::int64_t>(core::BiasReadPolicy::Strict)},
    {"LENIENT", static_cast<std::int64_t>(core::BiasReadPolicy::Lenient)},
};

// The static cell keeps the Python enum class between calls, so the type that policy_arg checks
// against is the one register_bias puts in the module and takes the default member from.
py::object bias_read_policy_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "BiasReadPolicy",
        .doc = "How the Bias-SINEX and CODE DCB readers treat a file that departs from the format,\n"
               "mirroring the core `BiasReadPolicy`: STRICT refuses the file at its first departure,\n"
               "LENIENT reads it and reports each departure as a notice.",
        .members = kPolicyMembers,
    });
}

// Turns a Python policy argument into the core enum. The member numbers come from kPolicyMembers,
// and this function reads 0 as Strict and any other number as Lenient, so a third policy would
// need its own case here or it would silently act as Lenient.
core::BiasReadPolicy policy_arg(py::handle obj) {
    const std::int64_t value = arg_convert("policy", [&] { return enum_value_from_py(bias_read_policy_type(), obj); });
    return value == 0 ? core::BiasReadPolicy::Strict : core::BiasReadPolicy::Lenient;
}

// ------------------------------------------------------------ texts

std::string target_text(const core::BiasTarget& target) {
    // The head is the satellite token when the target names a satellite, otherwise the display
    // name of its system; a station is then joined with a colon. Satellite G07 at station ALGO
    // gives "G07:ALGO", and the GPS system with no station gives "GPS".
    std::string head;
    if (const auto satellite = target.satellite()) {
        head = satellite->token();
    } else {
        head = std::string(veldrian_core::id::system_display_name(target.system()));
    }
    // station() yields a null pointer for a target without a station, and then no colon is added.
    if (const std::string* station = target.station()) head += ":" + *station;
    return head;
}

// Tests whether a value is present, not whether it is non-zero: a sigma of 0.0 reaches Python as
// 0.0, and an absent one as None. Both branches are wrapped in py::object because the conditional
// operator needs one common type.
py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// An empty string that is present stays an empty str; None stands for absence alone.
py::object optional_text(const std::optional<std::string>& value) {
    return value ? py::object(utf8_str(*value)) : py::object(py::none());
}

// Python gets a plain tuple and no epoch class. Year 2024, day 45, second 3600 becomes (2024, 45,
// 3600), and a missing bound becomes None, so callers must test for None before unpacking.
py::object epoch_tuple(const std::optional<core::BiasEpoch>& epoch) {
    if (!epoch) return py::none();
    return py::make_tuple(epoch->year, epoch->day_of_year, epoch->second);
}

// ------------------------------------------------------------ CodeDcbOptions

core::CodeDcbOptions code_dcb_options_new(py::object obs1, py::object obs2, py::object year, py::object month,
                                          py::object time_scale, py::object receiver_system) {
    // Arguments are converted in signature order, so the first bad one is the one reported.
    // Conversion settles type and width only: a month of 13 fits in eight bits and passes here,
    // and it is the reader that later judges it.
    core::CodeDcbOptions out;
    out.obs1 = arg_str(obs1, "obs1");
    out.obs2 = arg_str(obs2, "obs2");
    out.year = arg_i32(year, "year");
    out.month = arg_u8(month, "month");
    out.time_scale = arg_convert("time_scale", [&] { return frames::time_scale_from_py(time_scale); });
    // None leaves the optional empty, which is how a caller says that no system is given for
    // receiver rows without a letter. The outer lambda runs for a real value, and the inner one
    // ties a conversion failure to the argument name.
    out.receiver_system = arg_optional(receiver_system, [](py::handle h) {
        return arg_convert("receiver_system", [&] { return gnss_system_from_py(h); });
    });
    return out;
}

void register_code_dcb_options(py::module_& module) {
    using O = core::CodeDcbOptions;
    auto cls = add_class<O>(module, "CodeDcbOptions",
                            "CodeDcbOptions(obs1, obs2, year, month, time_scale=..., receiver_system=None)\n--\n\n"
                            "Options for parsing legacy CODE DCB files: the legacy code pair (P1, P2, C1 or C2),\n"
                            "the product year and month, its time scale (GPST by default) and the system of\n"
                            "receiver rows that carry no system letter. The reader checks the values.",
                            py::is_final());
    // The default time scale is converted to a Python object once, when the class is registered,
    // and that object then serves every call that omits the argument. The frames conversion must
    // therefore already work at this point of module start-up.
    cls.def(py::init(&code_dcb_options_new),
            "__init__(self, obs1, obs2, year, month, time_scale=..., receiver_system=None)\n--\n\n",
            py::arg("obs1"), py::arg("obs2"), py::arg("year"), py::arg("month"),
            py::arg("time_scale") = frames::time_scale_to_py(veldrian_core::astro::time::TimeScale::Gpst),
            py::arg("receiver_system") = py::none());
    // Shows the code pair and the product date; the time scale and the receiver system are left
    // out, so two options that differ in those print alike. The month is widened from its
    // eight-bit type so that it is formatted as a number and not as a character.
    cls.def("__repr__", [](const O& o) {
        return utf8_str(Repr("CodeDcbOptions")
                            .field("obs1", debug_text(o.obs1))
                            .field("obs2", debug_text(o.obs2))
                            .field("year", plain(o.year))
                            .field("month", plain(static_cast<unsigned>(o.month)))
                            .str());
    });
}

// ------------------------------------------------------------ BiasRecord

void register_bias_record(py::module_& module) {
    using R = core::BiasRecord;
    auto cls = add_class<R>(module, "BiasRecord", "One GNSS code or phase bias record.", py::is_final());
    // Python code cannot build a record. Instances are made on the C++ side, for example as the
    // copies that BiasSet.records returns.
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const R& r) { return std::string(core::bias_kind_text(r.kind)); },
                              "\"OSB\", \"DSB\" or \"ISB\".");
    cls.def_property_readonly("target", [](const R& r) { return utf8_str(target_text(r.target)); },
                              "The target as text: GPS, G07, GPS:ALGO or G07:ALGO.");
    cls.def_property_readonly("obs1", [](const R& r) { return utf8_str(r.obs1); }, "First observable code.");
    cls.def_property_readonly("obs2", [](const R& r) { return optional_text(r.obs2); },
                              "Second observable code; None for an OSB.");
    // The number carries no unit of its own, so code that uses it must look at `unit` first. A row
    // stating 1.5 ns is held as 1.5e-9 seconds, while a row stating 1.5 cyc is held as 1.5.
    cls.def_property_readonly("value", [](const R& r) { return r.value; },
                              "The bias: seconds for a row stated in ns, cycles for a row stated in cyc.");
    cls.def_property_readonly("sigma", [](const R& r) { return optional_float(r.sigma); },
                              "Standard deviation of the value, in its unit.");
    // Compares with Phase alone, so a mixed record gives False here just as a code record does. A
    // caller that must tell those two apart needs `family`.
    cls.def_property_readonly("is_phase", [](const R& r) { return r.family == core::BiasFamily::Phase; },
                              "True when the observables are phase observables (L codes).");
    cls.def_property_readonly("family", [](const R& r) { return std::string(core::bias_family_text(r.family)); },
                              "Observable family: \"code\", \"phase\", or \"mixed\" for a DSB or ISB that pairs a\n"
                              "code with a phase observable, which code and phase lookups do not use.");
    cls.def_property_readonly("unit", [](const R& r) { return std::string(core::bias_unit_text(r.unit)); },
                              "The unit the row states: \"ns\" (values held in seconds) or \"cyc\" (in cycles).");
    cls.def_property_readonly("svn", [](const R& r) { return optional_text(r.svn); }, "The SVN text of the row.");
    cls.def_property_readonly("valid_from", [](const R& r) { return epoch_tuple(r.valid_from); },
                              "Inclusive validity start as (year, day_of_year, second_of_day), or None.");
    cls.def_property_readonly("valid_until", [](const R& r) { return epoch_tuple(r.valid_until); },
                              "Exclusive validity end as (year, day_of_year, second_of_day), or None; an end\n"
                              "written at second 86399 reads as the following midnight.");
    // These are the stored source tokens, independent of the parsed bounds in valid_from and
    // valid_until, so they show what the row said even where the parsed end was moved to midnight.
    cls.def_property_readonly(
        "raw_epochs", [](const R& r) { return py::make_tuple(utf8_str(r.start_text), utf8_str(r.end_text)); },
        "The start and end epoch tokens as the row writes them, trimmed.");
    cls.def_property_readonly("slope", [](const R& r) { return optional_float(r.slope); },
                              "Slope per second, in the unit of `value`.");
    cls.def_property_readonly("slope_sigma", [](const R& r) { return optional_float(r.slope_sigma); },
                              "Slope uncertainty.");
    // The test is for presence, and None marks a record that has no source line.
    cls.def_property_readonly(
        "line", [](const R& r) { return r.line ? py::object(py::int_(*r.line)) : py::object(py::none()); },
        "One-based source line of the row, when the record was read from text.");
    // The value is printed with six decimals in the mantissa, so 1.2345e-9 appears as 1.234500e-9.
    // That is a display form: digits beyond the sixth decimal are lost, and exact work should read
    // `value`.
    cls.def("__repr__", [](const R& r) {
        return utf8_str(Repr("BiasRecord")
                            .field("kind", debug_text(core::bias_kind_text(r.kind)))
                            .field("target", debug_text(target_text(r.target)))
                            .field("obs1", debug_text(r.obs1))
                            .field("obs2", debug_optional(r.obs2, [](const std::string& s) { return debug_text(s); }))
                            .field("value", bias_classes::scientific(r.value, 6))
                            .str());
    });
}

// ------------------------------------------------------------ BiasSet

py::list notice_texts(const core::BiasSet& set) {
    // Builds a new list on each access, in the order of set.notices. notice_details walks the same
    // vector, so entry i of one list and entry i of the other describe the same notice.
    py::list out;
    for (const core::BiasNotice& notice : set.notices) out.append(utf8_str(notice.text()));
    return out;
}

// The dictionaries come from the error conversion code, which also builds the nested departure
// dictionaries carried by BiasError, so a departure has the same keys whether it was reported or
// raised.
py::list notice_details(const core::BiasSet& set) {
    py::list out;
    for (const core::BiasNotice& notice : set.notices) out.append(bias_detail::bias_notice_details(notice));
    return out;
}

// Each access copies the whole record vector into new Python objects. For a large set, a loop that
// reads `records` again on every pass repeats that copy, so callers should keep the list in a
// variable.
py::list record_objects(const core::BiasSet& set) {
    return owned_copies(set.records);
}

void register_bias_set(py::module_& module) {
    using S = core::BiasSet;
    auto cls = add_class<S>(module, "BiasSet", "A parsed GNSS bias set with lookup methods.", py::is_final());
    // A set reaches Python from the readers, by way of py::cast, and cannot be constructed there.
    // The getters below are read-only and the writers take a const reference, so a set keeps the
    // content its reader gave it.
    no_constructor(cls);
    cls.def_property_readonly("record_count", [](const S& s) { return s.records.size(); });
    cls.def_property_readonly("skipped_records", [](const S& s) { return s.skipped_records; });
    // This is the scale as understood, while time_system_label is the text as written. The scale
    // can be None although a label is present, when the label names no scale the reader can use.
    cls.def_property_readonly(
        "time_scale",
        [](const S& s) { return s.time_scale ? frames::time_scale_to_py(*s.time_scale) : py::object(py::none()); },
        "The time scale the product declares; None when it declares no usable one.");
    cls.def_property_readonly(
        "time_system_label",
        [](const S& s) {
            const auto label = s.time_system_label();
            return label ? py::object(utf8_str(*label)) : py::object(py::none());
        },
        "The TIME_SYSTEM label as written in BIAS/DESCRIPTION, or None.");
    cls.def_property_readonly(
        "mode",
        [](const S& s) -> std::string {
            // An empty optional covers all the undecided cases, so Python sees a third word here
            // and not None. Comparing with "absolute" and treating everything else as relative
            // would misread an undeclared mode.
            if (!s.mode) return "unspecified";
            return *s.mode == core::BiasMode::Absolute ? "absolute" : "relative";
        },
        "The declared BIAS_MODE: \"absolute\", \"relative\", or \"unspecified\" when it is missing,\n"
        "unrecognised or declared twice with different values.");
    cls.def_property_readonly(
        "clock_reference",
        [](const S& s) {
            py::list out;
            // Flattens the system-to-pair mapping into a list of triples: an entry for GPS with
            // the pair C1W and C2W gives one item holding GPS, "C1W" and "C2W". A set with no
            // references gives an empty list, not None.
            for (const auto& [system, pair] : s.clock_reference) {
                out.append(system_texts_to_py(SystemTexts{system, pair.first, pair.second}));
            }
            return out;
        },
        "The satellite clock reference observables per system, as (system, obs1, obs2).");
    cls.def_property_readonly("notices", &notice_texts,
                              "Non-fatal findings about the product (departures read under the lenient policy,\n"
                              "invalid UTF-8 lines, repeated or conflicting declarations, overlapping records),\n"
                              "each as the core states it.");
    cls.def_property_readonly("notice_details", &notice_details,
                              "Structured notices with stable `kind` values and variant fields.");
    cls.def_property_readonly("records", &record_objects);
    // The lookups are added to the same pybind11 class object, so to Python they are ordinary
    // BiasSet methods although their code lives elsewhere.
    bias_classes::add_lookup_methods(cls);
    cls.def("__repr__", [](const S& s) {
        return Repr("BiasSet")
            .field("record_count", plain(s.records.size()))
            .field("skipped_records", plain(s.skipped_records))
            .str();
    });
}

// ------------------------------------------------------------ BiasParsed

void register_bias_parsed(py::module_& module) {
    auto cls = add_class<BiasParsed>(module, "BiasParsed",
                                     "A lossy bias parse result containing a value and diagnostics.", py::is_final());
    no_constructor(cls);
    // The explicit copy is a temporary, so py::cast moves it into a new Python object that owns
    // it. The returned set does not depend on the BiasParsed staying alive, but `result.value is
    // result.value` is False and a large set is costly to fetch repeatedly.
    cls.def_property_readonly(
        "value", [](const BiasParsed& p) { return py::cast(core::BiasSet(p.set)); },
        "The parsed bias set: a new BiasSet holding a copy on every access.");
    cls.def_property_readonly(
        "diagnostics", [](const BiasParsed& p) { return format_diagnostics_to_py(p.diagnostics); },
        "The non-fatal diagnostics collected while reading.");
    // Counted by the diagnostics of this read. BiasSet has its own skipped_records, which is a
    // separate field of the set.
    cls.def_property_readonly("skip_count", [](const BiasParsed& p) { return p.diagnostics.skip_count(); },
                              "Number of records skipped during parsing.");
    cls.def_property_readonly("warning_count", [](const BiasParsed& p) { return p.diagnostics.warning_count(); },
                              "Number of advisory warnings collected during parsing.");
    cls.def("__repr__", [](const BiasParsed& p) {
        return Repr("BiasParsed")
            .field("record_count", plain(p.set.records.size()))
            .field("skip_count", plain(p.diagnostics.skip_count()))
            .field("warning_count", plain(p.diagnostics.warning_count()))
            .str();
    });
}

// ------------------------------------------------------------ functions

std::span<const std::uint8_t> byte_span(const std::string& bytes) {
    // The span borrows the string's memory, so the string must outlive the parse. The callers keep
    // it in a local variable for that reason; passing a temporary that ends before the parse would
    // leave the span dangling. An empty string gives a span of size zero.
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A facade failure: the bias case as BiasError, any other (a file over the
// size limits, a bad gzip stream) as a plain ValueError with the facade's
// text.
PendingError facade_err(const veldrian::Error& error) {
    // get_if returns null when the error holds another case, so the typed conversion is tried
    // first and everything else falls through to the generic text.
    if (const auto* bias = std::get_if<veldrian::error_case::BiasParse>(&error.value)) return to_bias_err(bias->error);
    return PendingError(&value_error_class, error.display());
}

// The same for a loader of `path`, except that the system's refusal to open
// or read the file is the OSError the interpreter's own open() would raise,
// naming the file.
PendingError load_err(const veldrian::Error& error, const std::string& path) {
    if (const auto* read = std::get_if<veldrian::error_case::FileRead>(&error.value)) {
        // Only a failure that the operating system reported, and that carries an errno, takes this
        // way out. A read that failed for another reason falls through to facade_err and becomes a
        // ValueError.
        if (read->error.kind == veldrian::IoError::Kind::Os) raise_os_error_naming(read->error.os_errno, path);
    }
    return facade_err(error);
}

// The path string and the result are plain C++ values, so the read can run without the interpreter
// lock. The failure is converted after the wrapper has returned, because building a Python
// exception needs the lock.
std::vector<std::uint8_t> read_path(const std::string& path) {
    auto content = interruptible_without_gil([&] { return veldrian::read_maybe_gzip(std::filesystem::path(path)); });
    if (!content) throw load_err(content.error(), path);
    return std::move(*content);
}

// Years of daily solutions take seconds to read: without the interpreter
// lock, and Ctrl-C stops it.
py::object strict_set(std::span<const std::uint8_t> bytes, core::BiasReadPolicy policy) {
    // The lambda works on borrowed C++ memory and touches no Python object, which is what allows
    // it to run without the lock. "Strict" in the function's name means that no diagnostics are
    // returned; the departure policy is a separate argument and may be Lenient.
    auto parsed = interruptible_without_gil([&] { return veldrian::parse_bias_sinex_with_policy(bytes, policy); });
    if (!parsed) throw facade_err(parsed.error());
    return py::cast(std::move(*parsed));
}

// Counterpart of strict_set for readers that list skipped rows: the pair of set and diagnostics is
// moved into one BiasParsed. It can still fail as a whole, and then it raises through the same
// facade_err.
py::object lossy_set(std::span<const std::uint8_t> bytes, core::BiasReadPolicy policy) {
    auto parsed =
        interruptible_without_gil([&] { return veldrian::parse_bias_sinex_lossy_with_policy(bytes, policy); });
    if (!parsed) throw facade_err(parsed.error());
    return py::cast(BiasParsed{std::move(parsed->first), std::move(parsed->second)});
}

py::object parse_bias_sinex(py::object bytes, py::object policy) {
    // The input is taken into a C++ string before parsing. The parse runs without the lock, and
    // during that time other Python threads could change a mutable buffer, so it must not read the
    // caller's object directly.
    const std::string content = arg_byte_sequence(bytes, "bytes");
    return strict_set(byte_span(content), policy_arg(policy));
}

py::object parse_bias_sinex_lossy(py::object bytes, py::object policy) {
    const std::string content = arg_byte_sequence(bytes, "bytes");
    return lossy_set(byte_span(content), policy_arg(policy));
}

py::object load_bias_sinex(py::object path, py::object policy) {
    const std::string name = arg_fs_path(path, "path");
    // The policy is converted before the file is opened, so a wrong policy argument is reported at
    // once and not after a long read or in place of a missing-file error.
    const core::BiasReadPolicy p = policy_arg(policy);
    // The vector returned by read_path is a temporary that lives until this full expression ends.
    // The span made from it therefore stays valid throughout strict_set, but would not if it were
    // stored in a variable first.
    return strict_set(read_path(name), p);
}

py::object load_bias_sinex_lossy(py::object path, py::object policy) {
    const std::string name = arg_fs_path(path, "path");
    const core::BiasReadPolicy p = policy_arg(policy);
    return lossy_set(read_path(name), p);
}

std::optional<core::CodeDcbOptions> options_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) {
        // The options are copied out of the Python object, since the parse that uses them runs
        // without the lock and must not depend on memory that Python owns. None becomes an empty
        // optional.
        return arg_convert("options", [&] { return core::CodeDcbOptions(value_from_py<core::CodeDcbOptions>(h, "CodeDcbOptions")); });
    });
}

py::object parse_code_dcb(py::object bytes, py::object options, py::object policy) {
    // All three arguments are converted while the lock is held; the lambda below then captures C++
    // locals by reference, and these outlive the call because it returns before the function does.
    const std::string content = arg_byte_sequence(bytes, "bytes");
    const auto o = options_arg(options);
    const core::BiasReadPolicy p = policy_arg(policy);
    auto parsed =
        interruptible_without_gil([&] { return veldrian::parse_code_dcb_with_policy(byte_span(content), o, p); });
    if (!parsed) throw facade_err(parsed.error());
    return py::cast(std::move(*parsed));
}

py::object parse_code_dcb_lossy(py::object bytes, py::object options, py::object policy) {
    const std::string content = arg_byte_sequence(bytes, "bytes");
    const auto o = options_arg(options);
    const core::BiasReadPolicy p = policy_arg(policy);
    // Takes the same arguments as parse_code_dcb, but the facade returns a pair, and rows it had
    // to skip are listed in the diagnostics half.
    auto parsed =
        interruptible_without_gil([&] { return veldrian::parse_code_dcb_lossy_with_policy(byte_span(content), o, p); });
    if (!parsed) throw facade_err(parsed.error());
    return py::cast(BiasParsed{std::move(parsed->first), std::move(parsed->second)});
}

py::object load_code_dcb(py::object path, py::object options, py::object policy) {
    const std::string name = arg_fs_path(path, "path");
    const auto o = options_arg(options);
    const core::BiasReadPolicy p = policy_arg(policy);
    // The facade reads and parses in one call here, unlike load_bias_sinex, which reads first and
    // parses second. Failures of either stage arrive in one error value, so load_err has to sort
    // out the system errors.
    auto parsed = interruptible_without_gil(
        [&] { return veldrian::load_code_dcb_with_policy(std::filesystem::path(name), o, p); });
    if (!parsed) throw load_err(parsed.error(), name);
    return py::cast(std::move(*parsed));
}

py::object load_code_dcb_lossy(py::object path, py::object options, py::object policy) {
    const std::string name = arg_fs_path(path, "path");
    const auto o = options_arg(options);
    const core::BiasReadPolicy p = policy_arg(policy);
    auto parsed = interruptible_without_gil(
        [&] { return veldrian::load_code_dcb_lossy_with_policy(std::filesystem::path(name), o, p); });
    // load_err needs the path as well as the error, so that an operating system failure can name
    // the file.
    if (!parsed) throw load_err(parsed.error(), name);
    return py::cast(BiasParsed{std::move(parsed->first), std::move(parsed->second)});
}

// Returns a reference into the Python object, not a copy; the explicit return type of the lambda
// keeps it so. The writers' py::object parameter holds the set alive, and they run with the lock
// held, so the reference stays valid while they use it.
const core::BiasSet& bias_set_arg(py::handle obj) {
    return arg_convert("bias_set", [&]() -> const core::BiasSet& { return value_from_py<core::BiasSet>(obj, "BiasSet"); });
}

// The core writer reports failure as a value, which is turned into a BiasError here. No facade
// error is involved, so facade_err is not needed.
py::object write_bias_sinex(py::object bias_set) {
    auto text = core::write_bias_sinex(bias_set_arg(bias_set));
    if (!text) throw to_bias_err(text.error());
    return utf8_str(*text);
}

py::object write_bias_sinex_bytes(py::object bias_set) {
    auto bytes = core::write_bias_sinex_bytes(bias_set_arg(bias_set));
    if (!bytes) throw to_bias_err(bytes.error());
    // py::bytes copies the buffer, so the vector may be freed on return. No decoding takes place,
    // which lets lines that are not UTF-8 pass through unchanged.
    return py::bytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

py::object write_code_dcb(py::object bias_set) {
    auto text = core::write_code_dcb(bias_set_arg(bias_set));
    if (!text) throw to_bias_err(text.error());
    return utf8_str(*text);
}

// Same path as write_bias_sinex_bytes with the CODE DCB writer: borrow the set, write it, and
// raise a BiasError or return a copy of the bytes.
py::object write_code_dcb_bytes(py::object bias_set) {
    auto bytes = core::write_code_dcb_bytes(bias_set_arg(bias_set));
    if (!bytes) throw to_bias_err(bytes.error());
    return py::bytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

// Registers the classes before the functions. The casts in the readers and getters look up
// BiasSet, BiasParsed and BiasRecord when they are called, so these classes must be registered by
// the time a function first runs.
void register_bias(py::module_& module) {
    add_object(module, "BiasError", bias_error_type());
    register_code_dcb_options(module);
    register_bias_record(module);
    register_bias_set(module);
    register_bias_parsed(module);
    add_object(module, "BiasReadPolicy", bias_read_policy_type());
    bias_classes::add_bias_lookup(module);

    // The STRICT member is fetched once and bound as the default of all eight read functions, so
    // leaving out `policy` refuses departures, and a caller has to ask for leniency by name.
    const py::object strict = enum_member(bias_read_policy_type(), 0);
    add_function(module, "parse_bias_sinex", &parse_bias_sinex,
                 "parse_bias_sinex(bytes, policy=...)\n--\n\n"
                 "Parse Bias-SINEX bytes into a bias set. Under STRICT a file that departs from Bias-SINEX\n"
                 "1.00, or states another version, raises ValueError; LENIENT reads it and reports each\n"
                 "departure in `BiasSet.notices`.",
                 py::arg("bytes"), py::arg("policy") = strict);
    add_function(module, "parse_bias_sinex_lossy", &parse_bias_sinex_lossy,
                 "parse_bias_sinex_lossy(bytes, policy=...)\n--\n\n"
                 "Parse Bias-SINEX bytes and return diagnostics for skipped records, each with its line (among\n"
                 "them a row the line ends inside a number of, or with text past column 137); the parsed value\n"
                 "is available as `result.value`.",
                 py::arg("bytes"), py::arg("policy") = strict);
    add_function(module, "load_bias_sinex", &load_bias_sinex,
                 "load_bias_sinex(path, policy=...)\n--\n\n"
                 "Load a Bias-SINEX file from a filesystem path (a name ending in .gz is decompressed).",
                 py::arg("path"), py::arg("policy") = strict);
    add_function(module, "load_bias_sinex_lossy", &load_bias_sinex_lossy,
                 "load_bias_sinex_lossy(path, policy=...)\n--\n\n"
                 "Load a Bias-SINEX file and return diagnostics for skipped records.",
                 py::arg("path"), py::arg("policy") = strict);
    // `options` has no default in any of the four CODE DCB readers. A caller with nothing to state
    // must pass None explicitly.
    add_function(module, "parse_code_dcb", &parse_code_dcb,
                 "parse_code_dcb(bytes, options, policy=...)\n--\n\n"
                 "Parse legacy CODE DCB bytes into a bias set. Under STRICT a generated title whose time-system\n"
                 "label names no known scale, with no options, raises ValueError; LENIENT reads the rows,\n"
                 "leaves the set without a time scale and reports it. A row whose satellite field does not read,\n"
                 "or whose line ends inside its value or RMS, raises BiasError (kind unread_dcb_row, with its\n"
                 "line) under either policy; parse_code_dcb_lossy lists such a row in its diagnostics instead.",
                 py::arg("bytes"), py::arg("options"), py::arg("policy") = strict);
    add_function(module, "parse_code_dcb_lossy", &parse_code_dcb_lossy,
                 "parse_code_dcb_lossy(bytes, options, policy=...)\n--\n\n"
                 "Parse legacy CODE DCB bytes and return diagnostics for skipped records.",
                 py::arg("bytes"), py::arg("options"), py::arg("policy") = strict);
    add_function(module, "load_code_dcb", &load_code_dcb,
                 "load_code_dcb(path, options, policy=...)\n--\n\n"
                 "Load a legacy CODE DCB file from a filesystem path (a name ending in .gz is decompressed).",
                 py::arg("path"), py::arg("options"), py::arg("policy") = strict);
    add_function(module, "load_code_dcb_lossy", &load_code_dcb_lossy,
                 "load_code_dcb_lossy(path, options, policy=...)\n--\n\n"
                 "Load a legacy CODE DCB file and return diagnostics for skipped records.",
                 py::arg("path"), py::arg("options"), py::arg("policy") = strict);
    // The writers take no policy argument. A set that cannot be written in the chosen format
    // raises BiasError, whose `kind` tells the cause.
    add_function(module, "write_bias_sinex", &write_bias_sinex,
                 "write_bias_sinex(bias_set)\n--\n\n"
                 "Write a bias set as Bias-SINEX text without changing its values.",
                 py::arg("bias_set"));
    add_function(module, "write_bias_sinex_bytes", &write_bias_sinex_bytes,
                 "write_bias_sinex_bytes(bias_set)\n--\n\n"
                 "Write a bias set as Bias-SINEX bytes, preserving non-UTF-8 source lines.",
                 py::arg("bias_set"));
    add_function(module, "write_code_dcb", &write_code_dcb,
                 "write_code_dcb(bias_set)\n--\n\n"
                 "Write a bias set as CODE DCB text without changing its values.",
                 py::arg("bias_set"));
    add_function(module, "write_code_dcb_bytes", &write_code_dcb_bytes,
                 "write_code_dcb_bytes(bias_set)\n--\n\n"
                 "Write a bias set as CODE DCB bytes, preserving non-UTF-8 source lines.",
                 py::arg("bias_set"));
}

}  // namespace veldrian::bind
