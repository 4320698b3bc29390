/*
 * Turns typed core errors into Python dicts and hangs them on exceptions as a "detail" attribute.
 * core_error_detail and observables_error_detail write family, kind and message, then visit the
 * error's variant to add keys that depend on the alternative; a wrapped error goes under "cause"
 * as a dict of the same form. Encoder and conversion errors pass through core_error_nested_fields,
 * which gives back kind and details apart, and encoder_cause merges them. The attach functions do
 * all of this with the Python lock held, and a Python error raised on the way replaces the
 * exception being decorated.
 */
#include "errors/core_detail.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "error/text_forms.hpp"
#include "kit/gil.hpp"
#include "rtcm/errors.hpp"

namespace veldrian::bind {
namespace {

namespace ce = veldrian_core::error;
namespace ionex = veldrian_core::ionex;
namespace rtcm = veldrian_core::rtcm;
namespace sbas = veldrian_core::sbas;
namespace terrain = veldrian_core::terrain;

// Inherits the call operator of each lambda it is built from, and the using-declaration puts them
// into one overload set, so std::visit picks a handler by the type the variant holds. Unless the
// set has a generic handler, an alternative that no lambda accepts is a compile error, so a new
// error type has to be dealt with here before the code builds.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduces the base classes from the constructor arguments. Lambda types cannot be spelled out, so
// the visitors below rely on this to write Overloaded{...} without template arguments.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Goes through decimal text because the value can be wider than 64 bits. For example
// 18446744073709551616, which is 2 to the power 64, arrives in Python exactly instead of being cut
// to 0. The Python lock must be held, as for the other helpers that create Python objects.
py::int_ int128(__int128 value) {
    const std::string text = ce::i128_text(value);
    PyObject* v = PyLong_FromString(text.c_str(), nullptr, 10);
    // A null result means Python has already set its error indicator; error_already_set picks that
    // up and carries it as a C++ exception, so the indicator is not left set behind the caller's
    // back.
    if (v == nullptr) {
        throw py::error_already_set();
    }
    // PyLong_FromString returns a new reference. Stealing it hands that one reference to the
    // py::int_; borrowing instead would add a second one and leak the object.
    return py::reinterpret_steal<py::int_>(v);
}

// Encodes one code point as UTF-8 before making the Python string, so a character outside ASCII
// becomes a str of length one and not a run of separate bytes.
py::str char_str(char32_t c) { return utf8_str(ce::utf8_char(c)); }

// Keeps the order and length of the input, and an empty input gives an empty list. Elements are
// copied into a plain bool, so containers that hand out proxy objects instead of real bools work
// as well.
py::list bool_list(const auto& bits) {
    py::list out;
    for (bool b : bits) {
        out.append(py::bool_(b));
    }
    return out;
}

// The count-and-character constructor makes a one-letter string from the char. Passing the char on
// as a number would show Python an integer code instead of the letter.
py::object system_letter_str(veldrian_core::id::GnssSystem system) {
    return py::str(std::string(1, veldrian_core::id::system_letter(system)));
}

// The order of the steps matters. For an Io error tile_details stores the raw I/O text under
// "message", and the last line here then overwrites it with the display text, as it does for the
// other kinds. The I/O text stays available under "io_message", which is present for Io alone.
// Calling tile_details after the last line would leave "message" with a different meaning for Io
// errors.
void tile_cause(py::dict& cause, const terrain::DtedTileError& error) {
    cause["family"] = "DtedTileError";
    cause["kind"] = utf8_str(error.kind_name());
    tile_details(cause, error);
    if (const auto* io = std::get_if<terrain::dted_tile_error::Io>(&error.value)) {
        cause["io_message"] = utf8_str(io->message);
    }
    cause["message"] = utf8_str(error.display());
}

// Describes one set of grid nodes. Unlike the cause dicts it has no family, kind or message, since
// it is stored inside one. "missing" keeps the order of the source flags, so a flag's position
// carries its meaning.
py::dict node_dict(const ionex::IonexMissingNodes& nodes) {
    py::dict d;
    d["map_number"] = py::int_(nodes.map_number);
    d["lat_index"] = py::int_(nodes.lat_index);
    d["lon_index"] = py::int_(nodes.lon_index);
    d["lon_index_next"] = py::int_(nodes.lon_index_next);
    d["missing"] = bool_list(nodes.missing);
    return d;
}

// Both arms are wrapped in py::object because the conditional operator needs one common type, and
// a dict and None do not share one by themselves. An absent node set becomes None, so the key is
// still there for Python code to read.
py::object optional_node(const std::optional<ionex::IonexMissingNodes>& nodes) {
    return nodes ? py::object(node_dict(*nodes)) : py::object(py::none());
}

// The kind decides which extra key exists: "utc_j2000_s" for year_out_of_field, "scale" for the
// rest. Python code should look at "kind" before reading either. The two are not filled together,
// because the other member has no meaning for that kind.
py::dict epoch_cause(const ionex::IonexEpochError& error) {
    py::dict d;
    d["family"] = "IonexEpochError";
    d["message"] = utf8_str(error.display());
    if (error.kind == ionex::IonexEpochError::Kind::YearOutOfField) {
        d["kind"] = "year_out_of_field";
        d["utc_j2000_s"] = py::int_(error.utc_j2000_s);
    } else {
        d["scale"] = utf8_str(veldrian_core::astro::time::time_scale_name(error.scale));
        d["kind"] = utf8_str(error.kind_name());
    }
    return d;
}

// A mapping-function refusal concerns the declaration and carries no grid position; the other
// kinds carry the map and node indices and no "declaration" key. Family, kind and message are set
// in both cases.
py::dict slant_cause(const ionex::IonexSlantRefusal& refusal) {
    py::dict d;
    d["family"] = "IonexSlantRefusal";
    d["message"] = utf8_str(refusal.display());
    d["kind"] = utf8_str(refusal.kind_name());
    if (refusal.kind == ionex::IonexSlantRefusal::Kind::MappingFunction) {
        // The declaration can be absent even for this kind. None then records that there was none,
        // which differs from the key being left out for the other kinds.
        d["declaration"] = refusal.declaration ? py::object(utf8_str(refusal.declaration->code()))
                                               : py::object(py::none());
    } else {
        d["map_number"] = py::int_(refusal.map_number);
        d["lat_index"] = py::int_(refusal.lat_index);
        d["lon_index"] = py::int_(refusal.lon_index);
    }
    return d;
}

// Adds only the keys specific to the alternative. Kind and message are left to the caller,
// encoder_cause by way of core_error_nested_fields, so this must not write "family", "kind" or
// "message" itself: the merge there would let such a key replace the caller's value.
void sbas_details(py::dict& d, const sbas::SbasEncodeError& error) {
    using namespace sbas::sbas_encode_error;
    // Packs the list into a Python bytes object, one byte for each entry. The length is passed
    // explicitly, so a zero entry does not end the data: {8, 0, 16} becomes three bytes, and
    // list() on them in Python gives [8, 0, 16] again.
    auto widths = [](const std::vector<std::uint8_t>& list) {
        return py::bytes(reinterpret_cast<const char*>(list.data()), list.size());
    };
    std::visit(Overloaded{
                   [&](const FieldOutOfRange& e) {
                       d["message_type"] = py::int_(e.message_type);
                       d["field"] = utf8_str(e.field);
                       // "index" is written in both cases, with None when the error has no index.
                       // An index of 0 is still reported as 0, because the test is on the optional
                       // and not on the number in it.
                       d["index"] = e.index ? py::object(py::int_(*e.index)) : py::object(py::none());
                       // The value is held as a 128-bit integer, so it goes through the text
                       // conversion; the plain integer wrapper is for the narrower members around
                       // it.
                       d["value"] = int128(e.value);
                       d["width"] = py::int_(e.width);
                       d["signed"] = py::bool_(e.is_signed);
                   },
                   [&](const UnrecognizedPreamble& e) { d["preamble"] = py::int_(e.preamble); },
                   [&](const MessageType& e) {
                       d["message_type"] = py::int_(e.message_type);
                       d["reason"] = utf8_str(e.reason);
                   },
                   [&](const RawPayload& e) {
                       d["message_type"] = py::int_(e.message_type);
                       d["bytes"] = py::int_(e.bytes);
                       d["bits_past_payload"] = py::bool_(e.bits_past_payload);
                   },
                   [&](const ReservedLayout& e) {
                       d["message_type"] = py::int_(e.message_type);
                       d["part"] = utf8_str(e.part);
                       d["expected"] = widths(e.expected);
                       d["found"] = widths(e.found);
                   },
                   [&](const LongTermRecordCount& e) {
                       d["message_type"] = py::int_(e.message_type);
                       d["half"] = py::int_(e.half);
                       // Reduces the code to a flag: 0 becomes False and any other value True, so
                       // the original number cannot be read back from the dict.
                       d["velocity_code"] = py::bool_(e.velocity_code != 0);
                       d["expected"] = py::int_(e.expected);
                       d["found"] = py::int_(e.found);
                   },
                   [&](const LongTermFieldNotCarried& e) {
                       d["message_type"] = py::int_(e.message_type);
                       d["half"] = py::int_(e.half);
                       d["record"] = py::int_(e.record);
                       d["field"] = utf8_str(e.field);
                   },
                   [&](const LongTermMissingTimeOfDay& e) {
                       d["message_type"] = py::int_(e.message_type);
                       d["half"] = py::int_(e.half);
                   },
                   [&](const PadBits& e) { d["value"] = py::int_(e.value); },
               },
               error.value);
}

// Returns a dict of its own with a "kind", because rtcm_encode_details stores it under "problem".
// Kept separate, its "kind" does not collide with the kind of the encode error around it. The keys
// besides "kind" depend on the alternative, and satellite and signal appear together only where a
// pair is at fault.
py::dict msm_mask_problem_dict(const rtcm::MsmMaskProblem& problem) {
    using namespace rtcm::msm_mask_problem;
    py::dict d;
    d["kind"] = utf8_str(problem.kind_name());
    std::visit(Overloaded{
                   [&](const SatelliteOutsideMask& p) { d["satellite"] = py::int_(p.satellite); },
                   [&](const SatelliteListedTwice& p) { d["satellite"] = py::int_(p.satellite); },
                   [&](const SignalOutsideMask& p) { d["signal"] = py::int_(p.signal); },
                   [&](const SignalNotInMask& p) {
                       d["signal"] = py::int_(p.signal);
                       d["mask"] = py::int_(p.mask);
                   },
                   [&](const SignalSatelliteNotListed& p) {
                       d["signal"] = py::int_(p.signal);
                       d["satellite"] = py::int_(p.satellite);
                   },
                   [&](const CellListedTwice& p) {
                       d["satellite"] = py::int_(p.satellite);
                       d["signal"] = py::int_(p.signal);
                   },
               },
               problem.value);
    return d;
}

// Fills the caller's dict with the keys of one alternative and nothing else; the error's own kind
// and message are added later by encoder_cause. That is why inner kinds go under names such as
// "ssr_kind" and "msm_kind": a bare "kind" would overwrite the outer one in the merge.
// "message_number" is common but not universal, as the character, departure and frame errors do
// not set it.
void rtcm_encode_details(py::dict& d, const rtcm::RtcmEncodeError& error) {
    using namespace rtcm::encode_error;
    std::visit(Overloaded{
                   [&](const FieldOutOfRange& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["field"] = utf8_str(e.field);
                       d["value"] = int128(e.value);
                       d["width"] = py::int_(e.width);
                       d["encoding"] = utf8_str(rtcm::field_encoding_label(e.encoding));
                   },
                   [&](const NegativeZeroWithValue& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["field"] = utf8_str(e.field);
                       d["value"] = py::int_(e.value);
                   },
                   [&](const NegativeZeroMask& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["mask"] = py::int_(e.mask);
                   },
                   [&](const MessageNumber& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["record"] = record_kind_details(e.record);
                   },
                   [&](const FieldPresence& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["record"] = record_kind_details(e.record);
                       d["field"] = utf8_str(e.field);
                       d["carried"] = py::bool_(e.carried);
                   },
                   [&](const SatelliteFieldPresence& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["record"] = record_kind_details(e.record);
                       d["satellite"] = py::int_(e.satellite);
                       d["field"] = utf8_str(e.field);
                       d["carried"] = py::bool_(e.carried);
                   },
                   [&](const CountMismatch& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["field"] = utf8_str(e.field);
                       d["expected"] = py::int_(e.expected);
                       d["actual"] = py::int_(e.actual);
                   },
                   [&](const ValueOutOfRange& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["field"] = utf8_str(e.field);
                       // The value and both limits take the 128-bit path together, so that Python
                       // can compare them exactly whatever their size.
                       d["value"] = int128(e.value);
                       d["minimum"] = int128(e.minimum);
                       d["maximum"] = int128(e.maximum);
                   },
                   [&](const NonLatin1Character& e) {
                       d["field"] = utf8_str(e.field);
                       // Gives the character in two forms. For U+20AC "character" is the
                       // one-letter string and "codepoint" the integer 8364, which stays readable
                       // where the character itself cannot be displayed.
                       d["character"] = char_str(e.character);
                       d["codepoint"] = py::int_(static_cast<std::uint32_t>(e.character));
                   },
                   [&](const SatelliteIdOutOfRange& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["field"] = utf8_str(e.field);
                       d["value"] = py::int_(e.value);
                       d["width"] = py::int_(e.width);
                   },
                   [&](const SsrSatelliteIdOutOfRange& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["value"] = py::int_(e.value);
                       d["width"] = py::int_(e.width);
                   },
                   [&](const SsrRecordsNotCarried& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["ssr_kind"] = utf8_str(rtcm::ssr_kind_text(e.kind));
                       d["records"] = utf8_str(e.records);
                       d["count"] = py::int_(e.count);
                   },
                   [&](const SsrCombinedRecordCounts& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["orbit"] = py::int_(e.orbit);
                       d["clock"] = py::int_(e.clock);
                   },
                   [&](const SsrCombinedSatelliteMismatch& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["index"] = py::int_(e.index);
                       d["orbit_satellite"] = py::int_(e.orbit_satellite);
                       d["clock_satellite"] = py::int_(e.clock_satellite);
                   },
                   [&](const SsrHighRateClockTerms& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["satellite"] = py::int_(e.satellite);
                       d["c1"] = py::int_(e.c1);
                       d["c2"] = py::int_(e.c2);
                   },
                   [&](const SsrSatelliteCount& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["declared"] = py::int_(e.declared);
                       d["records"] = py::int_(e.records);
                   },
                   [&](const MsmMask& e) {
                       d["message_number"] = py::int_(e.message_number);
                       // The mask problem is a variant of its own, so it becomes a nested dict.
                       // For the MsmOptional error the same key "problem" holds a plain string
                       // instead; code that reads it has to check the error kind first.
                       d["problem"] = msm_mask_problem_dict(e.problem);
                   },
                   [&](const MsmOptional& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["msm_kind"] = utf8_str(rtcm::msm_kind_text(e.kind));
                       d["satellite"] = py::int_(e.satellite);
                       // None stands for an error that names a satellite but no signal. The key is
                       // present either way.
                       d["signal"] = e.signal ? py::object(py::int_(*e.signal)) : py::object(py::none());
                       d["field"] = utf8_str(rtcm::msm_optional_field_text(e.field));
                       d["problem"] = utf8_str(e.problem.kind_name());
                       // Only the InvalidValue problem has a number to report. For other problems
                       // the "invalid_value" key is missing altogether, not None, so Python code
                       // should test for it or use get().
                       if (const auto* v = std::get_if<rtcm::msm_optional_problem::InvalidValue>(&e.problem.value)) {
                           d["invalid_value"] = py::int_(v->value);
                       }
                   },
                   [&](const TrailingZeroBits& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["bits"] = py::int_(e.bits);
                   },
                   [&](const StrictDeparture& e) { d["departure"] = departure_details(e.departure); },
                   [&](const UnsupportedBodyTooShort& e) { d["message_number"] = py::int_(e.message_number); },
                   [&](const UnsupportedBodyNumber& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["carried"] = py::int_(e.carried);
                   },
                   [&](const UnsupportedDecodedNumber& e) { d["message_number"] = py::int_(e.message_number); },
                   [&](const FrameBodyTooLong& e) { d["len"] = py::int_(e.len); },
                   [&](const FrameReservedOutOfRange& e) { d["value"] = py::int_(e.value); },
               },
               error.value);
}

// Writes into the dict of the conversion error that wraps this one, so its keys share a level with
// the outer ones. The inner kind is therefore called "error_kind" and the inner text "error",
// leaving "kind" and "message" to the outer error.
void lnav_error_details(py::dict& d, const veldrian_core::rinex_nav::LnavRecordError& error) {
    using Kind = veldrian_core::rinex_nav::LnavRecordError::Kind;
    d["error"] = utf8_str(error.display());
    // Each case reads just the members that belong to its kind. There is no default, so an
    // enumerator without a case would leave "error" as the only key, and a compiler that warns
    // about unhandled enumerators can point it out.
    switch (error.kind) {
        case Kind::NotGps:
            d["error_kind"] = "not_gps";
            d["satellite"] = utf8_str(error.satellite.token());
            break;
        case Kind::InvalidEpoch:
            d["error_kind"] = "invalid_epoch";
            d["field"] = utf8_str(error.which);
            break;
        case Kind::WeekMismatch:
            d["error_kind"] = "week_mismatch";
            d["full_week"] = py::int_(error.full_week);
            d["decoded_week"] = py::int_(error.decoded_week);
            break;
        case Kind::NoUraPrediction:
            d["error_kind"] = "no_ura_prediction";
            d["index"] = py::int_(error.ura_index);
            break;
        case Kind::FitIntervalUnsupported:
            d["error_kind"] = "fit_interval_unsupported";
            d["fit_interval_flag"] = py::int_(error.fit_interval_flag);
            d["iode"] = py::int_(error.iode);
            d["iodc"] = py::int_(error.iodc);
            break;
    }
}

// Flattens the problem into the dict of the conversion error. Its kind is stored under "problem",
// so it does not clash with the outer "kind". The last handler is generic and accepts alternatives
// that have no handler of their own; for the named ones the exact non-template lambda wins. A new
// alternative therefore compiles without notice and yields just "problem", so add a handler by
// hand if it has data to report.
void vtec_problem_details(py::dict& d, const rtcm::VtecEvaluationProblem& problem) {
    using namespace rtcm::vtec_problem;
    d["problem"] = utf8_str(problem.kind_name());
    std::visit(Overloaded{
                   [&](const MessageIdentity& p) { d["message_number"] = py::int_(p.message_number); },
                   [&](const LayerCount& p) { d["layers"] = py::int_(p.layers); },
                   [&](const LayerDegreeOrder& p) {
                       d["layer_index"] = py::int_(p.layer_index);
                       d["degree"] = py::int_(p.degree);
                       d["order"] = py::int_(p.order);
                   },
                   [&](const CoefficientCounts& p) {
                       d["layer_index"] = py::int_(p.layer_index);
                       d["cosine_expected"] = py::int_(p.cosine_expected);
                       d["cosine_actual"] = py::int_(p.cosine_actual);
                       d["sine_expected"] = py::int_(p.sine_expected);
                       d["sine_actual"] = py::int_(p.sine_actual);
                   },
                   [&](const UnavailableCoefficient& p) { d["layer_index"] = py::int_(p.layer_index); },
                   [&](const ShellNotAboveReceiver& p) { d["layer_index"] = py::int_(p.layer_index); },
                   [&](const MissingCoefficient& p) {
                       d["layer_index"] = py::int_(p.layer_index);
                       d["field"] = utf8_str(p.field);
                       d["index"] = py::int_(p.index);
                   },
                   [&](const InvalidMappingFactor& p) { d["layer_index"] = py::int_(p.layer_index); },
                   [&](const PhysicalResultOutOfRange& p) { d["field"] = utf8_str(p.field); },
                   [&](const auto&) {},
               },
               problem.value);
}

// Has no generic handler, so the empty lambdas for GalileoWeekOverflow and SisaNoPrediction are
// needed for the visit to compile. They leave the details empty, and the kind alone then describes
// the error. The last two alternatives wrap another error and pass the same dict on, which puts
// the inner keys beside the outer ones instead of in a nested dict.
void rtcm_conversion_details(py::dict& d, const rtcm::RtcmConversionError& error) {
    using namespace rtcm::conversion_error;
    std::visit(Overloaded{
                   [&](const SatelliteIdOutOfRange& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["field"] = utf8_str(e.field);
                       d["value"] = py::int_(e.value);
                       d["width"] = py::int_(e.width);
                   },
                   [&](const InvalidSatellite& e) {
                       // Two errors are described at one level here. "field" and "value" come from
                       // the RTCM side, while "error", "error_field" and "reason" come from the
                       // wrapped input error. The wrapped error has one form, so its "error_kind"
                       // is a fixed string.
                       d["message_number"] = py::int_(e.message_number);
                       d["field"] = utf8_str(e.field);
                       d["value"] = py::int_(e.value);
                       d["error"] = utf8_str(e.error.display());
                       d["error_kind"] = "invalid_input";
                       d["error_field"] = utf8_str(e.error.field);
                       d["reason"] = utf8_str(e.error.reason);
                   },
                   [&](const SbasPrnOutsideWindow& e) {
                       d["value"] = py::int_(e.value);
                       d["broadcast_prn"] = py::int_(e.broadcast_prn);
                   },
                   [&](const NoLnavRecord& e) {
                       d["value"] = py::int_(e.value);
                       d["satellite"] = utf8_str(e.satellite.token());
                   },
                   [&](const WeekMismatch& e) {
                       d["message_number"] = py::int_(e.message_number);
                       d["full_week"] = py::int_(e.full_week);
                       d["week"] = py::int_(e.week);
                   },
                   [&](const NavicWeekMismatch& e) {
                       d["full_week"] = py::int_(e.full_week);
                       d["week"] = py::int_(e.week);
                   },
                   [&](const TimeNotRepresentable& e) { d["field"] = utf8_str(e.field); },
                   [&](const GalileoWeekOverflow&) {},
                   [&](const SisaSpare& e) { d["index"] = py::int_(e.index); },
                   [&](const SisaNoPrediction&) {},
                   [&](const UraOutOfRange& e) {
                       d["system"] = system_letter_str(e.system);
                       d["index"] = py::int_(e.index);
                   },
                   [&](const UraNoPrediction& e) {
                       d["system"] = system_letter_str(e.system);
                       d["index"] = py::int_(e.index);
                   },
                   [&](const FitInterval& e) { lnav_error_details(d, e.error); },
                   [&](const VtecEvaluation& e) { vtec_problem_details(d, e.problem); },
               },
               error.value);
}

// Accepts only a core error holding SbasEncode, RtcmEncode or RtcmConversion; for another one
// core_error_nested_fields throws a type error. It takes the whole core error and not the inner
// one, so "message" is the display text of the outer error, while "kind" is that of the inner
// error.
py::dict encoder_cause(const char* family, const ce::Error& error) {
    auto [kind, details] = core_error_nested_fields(error);
    py::dict d;
    d["family"] = family;
    d["kind"] = utf8_str(kind);
    d["message"] = utf8_str(error.display());
    // Copies the details to the same level as family, kind and message. As they come last, a
    // detail key with one of those three names would win, and the helpers avoid them for that
    // reason. PyDict_SetItem takes its own references, so the entries outlive the temporary
    // details dict.
    for (auto item : details) {
        if (PyDict_SetItem(d.ptr(), item.first.ptr(), item.second.ptr()) != 0) {
            throw py::error_already_set();
        }
    }
    return d;
}

// Keeps the two tile keys spelled alike for the terrain errors that use them. The dict is changed
// in place and must belong to the caller.
void terrain_indices(py::dict& d, std::int32_t lat_index, std::int32_t lon_index) {
    d["lat_index"] = py::int_(lat_index);
    d["lon_index"] = py::int_(lon_index);
}

// The shared path of both attach functions. The lock is the first local, so it is released last,
// after the Python objects declared below it are gone. It also sits outside the try block, which
// keeps it held while the handler runs and the caught Python error is destroyed. build is called
// in here, not before, because it creates Python objects and must not run without the lock.
PendingError attach(PendingError exception, const auto& build) {
    const LockHeld gil;
    // Take the exception over while the lock is held: an instance-form
    // error passed in is dropped here, on every path, not after the lock is
    // released.
    PendingError taken = std::move(exception);
    try {
        py::dict detail = build();
        py::object instance = taken.instance();
        // On success the instance holds its own reference to the dict, so the local one may go. A
        // nonzero result means Python has an error set, for example when the exception type
        // refuses new attributes; throwing sends it to the handler below.
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) {
            throw py::error_already_set();
        }
        // Hands on the same instance that now has the attribute. Returning an exception made
        // afresh from type and message would lose the detail.
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // The new failure takes the place of the original exception, so the caller gets the Python
        // error raised while building or attaching the detail. Only Python errors are turned into
        // a result this way; other C++ exceptions leave the function.
        return PendingError::from_python_error(e);
    }
}

}  // namespace

// Stores a double twice: as a Python float under the key, and as the hex form of its 64 bits under
// the key plus "_bits". With key "value" and 1.0 the result is "value": 1.0 and "value_bits":
// "3ff0000000000000". The bit form tells apart what float comparison does not, such as 0.0 and
// -0.0, or NaNs with different payloads.
void set_float(py::dict& dict, const char* key, double value) {
    // Sixteen hex digits and the terminating zero. The format pads with zeros, so 0.0 also fills
    // all sixteen places. The cast to unsigned long long matches the ll in the format, since the
    // 64-bit type may be a plain unsigned long on some platforms.
    char bits[17];
    std::snprintf(bits, sizeof bits, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    dict[key] = py::float_(value);
    dict[py::str(std::string(key) + "_bits")] = py::str(bits);
}

// Adds the data of the alternative but no kind. The Io case writes "message", which tile_cause
// relies on being able to overwrite afterwards; another caller that sets a message of its own has
// to do so after this call too. EmptyCoordinate has nothing to add, and its empty handler is there
// because the visit needs one.
void tile_details(py::dict& d, const terrain::DtedTileError& error) {
    using namespace terrain::dted_tile_error;
    std::visit(Overloaded{
                   [&](const Io& e) {
                       d["path"] = utf8_str(e.path);
                       d["message"] = utf8_str(e.message);
                   },
                   [&](const TooShort& e) { d["path"] = utf8_str(e.path); },
                   [&](const MissingUhl1& e) { d["path"] = utf8_str(e.path); },
                   [&](const InvalidEncoding& e) { d["text"] = utf8_str(e.text); },
                   [&](const InvalidField& e) { d["text"] = utf8_str(e.text); },
                   [&](const InvalidDimensions& e) {
                       d["path"] = utf8_str(e.path);
                       d["lon_count"] = py::int_(e.lon_count);
                       d["lat_count"] = py::int_(e.lat_count);
                   },
                   [&](const Truncated& e) {
                       d["path"] = utf8_str(e.path);
                       d["actual"] = py::int_(e.actual);
                       d["expected"] = py::int_(e.expected);
                   },
                   [&](const Outside& e) {
                       d["longitude"] = py::float_(e.longitude);
                       d["latitude"] = py::float_(e.latitude);
                       d["origin_longitude"] = py::float_(e.origin_longitude);
                       d["origin_latitude"] = py::float_(e.origin_latitude);
                   },
                   [&](const PostingIndexOutOfBounds& e) {
                       d["longitude_index"] = py::int_(e.longitude_index);
                       d["latitude_index"] = py::int_(e.latitude_index);
                   },
                   [&](const MissingDataSentinel& e) { d["longitude_index"] = py::int_(e.longitude_index); },
                   [&](const Checksum& e) {
                       d["longitude_index"] = py::int_(e.longitude_index);
                       d["expected"] = py::int_(e.expected);
                       d["sum"] = py::int_(e.sum);
                   },
                   [&](const EmptyCoordinate&) {},
                   [&](const InvalidHemisphere& e) { d["hemisphere"] = char_str(e.hemisphere); },
                   [&](const NegativePostingIndex& e) { d["index"] = py::int_(e.index); },
                   [&](const CoordinateOutOfRange& e) {
                       d["field"] = utf8_str(e.field);
                       d["text"] = utf8_str(e.text);
                   },
                   [&](const WrongHemisphere& e) {
                       d["field"] = utf8_str(e.field);
                       d["hemisphere"] = char_str(e.hemisphere);
                       d["expected"] = utf8_str(e.expected);
                   },
                   [&](const OriginNotWholeDegree& e) {
                       d["field"] = utf8_str(e.field);
                       d["text"] = utf8_str(e.text);
                   },
                   [&](const IntervalCountMismatch& e) {
                       d["field"] = utf8_str(e.field);
                       d["interval_tenths_arcsec"] = py::int_(e.interval_tenths_arcsec);
                       d["count"] = py::int_(e.count);
                   },
                   [&](const ProfileLongitudeCountMismatch& e) {
                       d["longitude_index"] = py::int_(e.longitude_index);
                       d["declared"] = py::int_(e.declared);
                   },
                   [&](const UnsupportedPartialProfile& e) {
                       d["longitude_index"] = py::int_(e.longitude_index);
                       d["first_latitude_index"] = py::int_(e.first_latitude_index);
                   },
                   [&](const NullPosting& e) {
                       d["longitude_index"] = py::int_(e.longitude_index);
                       d["latitude_index"] = py::int_(e.latitude_index);
                   },
               },
               error.value);
}

// Tries the three alternatives in turn; a core error holds one at a time, so at most one matches.
// Kind and details are returned separately so that the caller can choose where the kind goes. The
// kind is copied into a string and does not depend on the error's lifetime. Returning the dict
// shares one Python object and makes no deep copy.
std::pair<std::string, py::dict> core_error_nested_fields(const ce::Error& error) {
    py::dict details;
    if (const auto* e = error.get_if<ce::SbasEncode>()) {
        sbas_details(details, *e->error);
        return {std::string(e->error->kind_name()), details};
    }
    if (const auto* e = error.get_if<ce::RtcmEncode>()) {
        rtcm_encode_details(details, *e->error);
        return {std::string(e->error->kind_name()), details};
    }
    if (const auto* e = error.get_if<ce::RtcmConversion>()) {
        rtcm_conversion_details(details, *e->error);
        return {std::string(e->error->kind_name()), details};
    }
    // Reached for any other core error. Returning an empty dict instead would hide that the caller
    // picked the wrong function.
    throw py::type_error("nested RTCM details require an RTCM or SBAS core error");
}

// Builds the full description of a core error; observables_error_detail also uses it for its
// causes. The visitor has no generic handler, so alternatives without data still need an empty
// one.
py::dict core_error_detail(const ce::Error& error) {
    py::dict d;
    d["family"] = "CoreError";
    d["kind"] = utf8_str(error.kind_name());
    // Set before the visit, and none of the handlers below writes this key to the outer dict
    // again. Text held by an alternative goes under its own name, "parse_message" or
    // "input_message", so "message" remains the complete display text.
    d["message"] = utf8_str(error.display());
    std::visit(
        Overloaded{
            [&](const ce::Parse& e) { d["parse_message"] = utf8_str(e.message); },
            [&](const ce::UnknownSatellite& e) { d["satellite_id"] = utf8_str(e.satellite.token()); },
            [&](const ce::MissingGlonassChannel&) {},
            [&](const ce::MissingTerrainTile& e) { terrain_indices(d, e.lat_index, e.lon_index); },
            [&](const ce::UnknownTerrainElevation& e) {
                terrain_indices(d, e.lat_index, e.lon_index);
                d["latitude_posting"] = py::int_(e.latitude_posting);
                d["longitude_posting"] = py::int_(e.longitude_posting);
            },
            [&](const ce::NonWgs84TerrainTile& e) {
                terrain_indices(d, e.lat_index, e.lon_index);
                d["datum"] = utf8_str(e.datum.display());
            },
            [&](const ce::TerrainTile& e) {
                terrain_indices(d, e.lat_index, e.lon_index);
                py::dict cause;
                tile_cause(cause, *e.error);
                d["cause"] = cause;
            },
            [&](const ce::TerrainTileOrigin& e) {
                d["path"] = utf8_str(ce::path_display(e.path));
                terrain_indices(d, e.lat_index, e.lon_index);
                d["origin_latitude"] = py::int_(e.origin_latitude);
                d["origin_longitude"] = py::int_(e.origin_longitude);
            },
            [&](const ce::IonexOutOfCoverage& e) {
                py::dict cause;
                cause["family"] = "IonexCoverageError";
                cause["kind"] = utf8_str(ionex::coverage_error_kind_name(e.error));
                cause["message"] = utf8_str(ionex::coverage_error_text(e.error));
                d["cause"] = cause;
            },
            [&](const ce::IonexNodesNotAvailable& e) {
                py::dict cause;
                cause["family"] = "IonexNodeGap";
                // A gap has a single form, so the kind is a fixed string. What varies is in
                // "earlier" and "later", each of which is a node dict or None; a None tells Python
                // that no missing nodes were recorded on that side.
                cause["kind"] = "missing_nodes";
                cause["message"] = utf8_str(e.gap->display());
                cause["earlier"] = optional_node(e.gap->earlier);
                cause["later"] = optional_node(e.gap->later);
                d["cause"] = cause;
            },
            [&](const ce::IonexSlantUnavailable& e) { d["cause"] = slant_cause(e.refusal); },
            [&](const ce::IonexEpoch& e) { d["cause"] = epoch_cause(e.error); },
            [&](const ce::EpochOutOfRange&) {},
            [&](const ce::InsufficientPreciseNodes& e) {
                d["satellite_id"] = utf8_str(e.sat.token());
                d["nodes"] = py::int_(e.nodes);
                d["required"] = py::int_(e.required);
            },
            [&](const ce::InvalidInput& e) { d["input_message"] = utf8_str(e.message); },
            [&](const ce::Sp3EpochInterval& e) {
                d["field"] = utf8_str(e.error.field);
                // Writes two keys, "value" and "value_bits", so a rejected number can be
                // identified exactly even when it is a NaN.
                set_float(d, "value", e.error.value);
                d["reason"] = utf8_str(veldrian_core::sp3::rejection_label(e.error.reason));
            },
            [&](const ce::Sp3MergeTolerance& e) {
                d["field"] = utf8_str(veldrian_core::sp3::combine::tolerance_field_key(e.error.field));
                set_float(d, "value", e.error.value);
            },
            [&](const ce::ContinuityOptions& e) {
                d["field"] = utf8_str(e.error.field);
                set_float(d, "value", e.error.value);
                d["reason"] = utf8_str(veldrian_core::sp3::continuity::continuity_rejection_label(e.error.reason));
            },
            [&](const ce::SbasEncode&) { d["cause"] = encoder_cause("SbasEncodeError", error); },
            [&](const ce::RtcmEncode&) { d["cause"] = encoder_cause("RtcmEncodeError", error); },
            [&](const ce::RtcmConversion&) { d["cause"] = encoder_cause("RtcmConversionError", error); },
            [&](const ce::Ut1OutsideCoverage& e) {
                d["reason"] = utf8_str(veldrian_core::astro::time::degrade_reason_label(e.reason));
            },
        },
        error.variant());
    return d;
}

// The lambda holds the error by reference, which is sound because attach calls it before returning
// and does not store it. The dict is built inside attach, under its lock, so the caller need not
// hold the lock to build it.
PendingError attach_core_error_detail(PendingError exception, const ce::Error& error) {
    return attach(std::move(exception), [&] { return core_error_detail(error); });
}

// For Ephemeris and Media the cause is a complete core error dict, which may have a cause of its
// own. A terrain tile fault can thus end up three levels deep: ObservablesError, then CoreError,
// then DtedTileError. The two alternatives give the same shape, and "kind" on the outer level
// tells them apart.
py::dict observables_error_detail(const veldrian_core::observables::ObservablesError& error) {
    using namespace veldrian_core::observables::observables_error;
    py::dict d;
    d["family"] = "ObservablesError";
    d["message"] = utf8_str(error.display());
    d["kind"] = utf8_str(error.kind_name());
    std::visit(Overloaded{
                   [&](const InvalidInput& e) {
                       d["field"] = utf8_str(e.field);
                       d["reason"] = utf8_str(veldrian_core::validate::field_error_kind_text(e.kind));
                   },
                   [&](const NoEphemeris&) {},
                   [&](const Ephemeris& e) { d["cause"] = core_error_detail(e.error); },
                   [&](const Media& e) { d["cause"] = core_error_detail(e.error); },
               },
               error.value);
    return d;
}

// Same contract as attach_core_error_detail: the error has to stay alive only for the duration of
// the call, and the passed exception is consumed, so use the returned one from then on.
PendingError attach_observables_error_detail(PendingError exception,
                                             const veldrian_core::observables::ObservablesError& error) {
    return attach(std::move(exception), [&] { return observables_error_detail(error); });
}

}  // namespace veldrian::bind
