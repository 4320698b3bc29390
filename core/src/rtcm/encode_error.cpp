/*
 * Renders RTCM encode errors, conversion errors and the values nested inside them as text. An
 * error variant offers a snake_case kind looked up by its position, a sentence for readers and a
 * debug dump with field names. The visitors of the outer errors call `display`, `description` or
 * `debug` on the record kind, mask problem, departure or VTEC problem they hold, so wording
 * changed in an inner type also changes the outer messages. The functions share constant tables
 * and keep no state. A new alternative needs a table entry at its position and a branch in each
 * visitor.
 */
#include "rtcm/encode_error.hpp"

#include <array>
#include <type_traits>

#include <fmt/format.h>

#include "error/text_forms.hpp"

namespace veldrian_core::rtcm {
namespace {

using std::to_string;
using error::debug_str;
using error::i128_text;
using error::u128_text;

// Read by `RtcmConversionError::kind_name` with the variant's index, so the order has to be that
// of the variant's alternatives. An entry too many fails to compile, but an entry too few leaves
// an empty string at the end of the array, because the size is written out.
constexpr std::array<std::string_view, 14> kConversionKinds = {
    "satellite_id_out_of_range", "invalid_satellite", "sbas_prn_outside_window", "no_lnav_record",
    "week_mismatch",             "navic_week_mismatch", "time_not_representable", "galileo_week_overflow",
    "sisa_spare",                "sisa_no_prediction", "ura_out_of_range",        "ura_no_prediction",
    "fit_interval",              "vtec_evaluation",
};

// 2^bits - 1 for bits up to 127.
unsigned __int128 all_ones(unsigned bits) {
    // A field of no bits can hold nothing but 0, so its range prints as `0..=0`.
    if (bits == 0) {
        return 0;
    }
    // The cast has to come before the shift: a plain `int` 1 could not be shifted far enough for
    // wide fields. With 6 bits this is 64 - 1 = 63, the upper bound shown for a 6-bit satellite
    // field.
    return (static_cast<unsigned __int128>(1) << bits) - 1;
}

// Gives the tail of the `FieldOutOfRange` sentence: the kind of field and the smallest and largest
// value it can hold. The bounds are worked out from the width, so they cannot drift from the width
// printed just before them. An 8-bit field gives `0..=255` unsigned, `-128..=127` in two's
// complement and `-127..=127` in sign-magnitude.
std::string range_text(std::uint8_t width, RtcmFieldEncoding encoding) {
    switch (encoding) {
        case RtcmFieldEncoding::Unsigned: return "unsigned field (0..=" + u128_text(all_ones(width)) + ")";
        case RtcmFieldEncoding::TwosComplement: {
            // The size of the negative side, kept as a positive number because the type is
            // unsigned; the minus sign is added as text. Width 0 is handled apart, since `width -
            // 1` would then be a negative shift count.
            const unsigned __int128 half = width == 0 ? 0 : static_cast<unsigned __int128>(1) << (width - 1);
            // One less than the negative side: width 8 has half 128 and top 127. Testing for 0
            // first keeps the unsigned subtraction from wrapping to the largest 128-bit value.
            const unsigned __int128 top = half == 0 ? 0 : half - 1;
            return "two's-complement field (" + std::string(half == 0 ? "" : "-") + u128_text(half) +
                   "..=" + u128_text(top) + ")";
        }
        case RtcmFieldEncoding::SignMagnitude: {
            // One bit goes to the sign, so the rest give the largest magnitude and the range is
            // symmetric: width 5 leaves 4 bits, hence `-15..=15`. Width 0 is tested first because
            // `width - 1u` would wrap to a huge bit count.
            const std::string top = u128_text(width == 0 ? 0 : all_ones(width - 1u));
            return "sign-magnitude field (-" + top + "..=" + top + ")";
        }
    }
    // Reached when the value matches none of the cases, as a cast from an arbitrary integer can.
    // Leaving out a `default` lets the compiler warn when an enumerator is added without a case.
    return "";
}

}  // namespace

// The snake_case form of the encoding. `field_encoding_debug_name` gives the same choice in the
// spelling of the enumerator, which is what the debug dump prints, so the two are not
// interchangeable.
std::string_view field_encoding_label(RtcmFieldEncoding encoding) {
    switch (encoding) {
        case RtcmFieldEncoding::Unsigned: return "unsigned";
        case RtcmFieldEncoding::TwosComplement: return "twos_complement";
        case RtcmFieldEncoding::SignMagnitude: return "sign_magnitude";
    }
    return "";
}

// Used by the `FieldOutOfRange` branch of `RtcmEncodeError::debug`. The spelling follows the
// enumerators, so renaming one means changing its text here.
std::string_view field_encoding_debug_name(RtcmFieldEncoding encoding) {
    switch (encoding) {
        case RtcmFieldEncoding::Unsigned: return "Unsigned";
        case RtcmFieldEncoding::TwosComplement: return "TwosComplement";
        case RtcmFieldEncoding::SignMagnitude: return "SignMagnitude";
    }
    return "";
}

// The upper-case form used in sentences, such as those of `msm_optional_text`. The enumerator's
// numeric value is the table index, so the table has to keep the enum's order.
std::string_view msm_label(MsmKind kind) {
    static constexpr std::array<std::string_view, 7> kLabels = {"MSM1", "MSM2", "MSM3", "MSM4",
                                                                "MSM5", "MSM6", "MSM7"};
    // The remainder keeps the index inside the seven entries for any value cast into the enum. A
    // value of 7 therefore reads entry 0 instead of running past the array.
    return kLabels[static_cast<std::size_t>(kind) % 7];
}

// The mixed-case form that `RtcmRecordKind::description` and the debug dumps print. It is indexed
// in the same way as `msm_label`, so a reordered enum has to be followed in all three MSM tables.
std::string_view msm_kind_name(MsmKind kind) {
    static constexpr std::array<std::string_view, 7> kNames = {"Msm1", "Msm2", "Msm3", "Msm4",
                                                               "Msm5", "Msm6", "Msm7"};
    return kNames[static_cast<std::size_t>(kind) % 7];
}

// The lower-case form, next to `msm_label` and `msm_kind_name`; the three differ in letter case
// alone.
std::string_view msm_kind_text(MsmKind kind) {
    static constexpr std::array<std::string_view, 7> kTexts = {"msm1", "msm2", "msm3", "msm4",
                                                               "msm5", "msm6", "msm7"};
    return kTexts[static_cast<std::size_t>(kind) % 7];
}

// The enumerator-style name, used both in debug dumps and in several SSR sentences. The enum's
// numeric values pick the entry, with the same remainder guard as the MSM tables.
std::string_view ssr_kind_name(SsrKind kind) {
    static constexpr std::array<std::string_view, 7> kNames = {
        "Orbit", "Clock", "CombinedOrbitClock", "CodeBias", "PhaseBias", "Ura", "HighRateClock"};
    return kNames[static_cast<std::size_t>(kind) % 7];
}

// The snake_case counterpart of `ssr_kind_name`. Both tables have to list the kinds in one order:
// index 2 is `CombinedOrbitClock` there and `combined_orbit_clock` here.
std::string_view ssr_kind_text(SsrKind kind) {
    static constexpr std::array<std::string_view, 7> kTexts = {
        "orbit", "clock", "combined_orbit_clock", "code_bias", "phase_bias", "ura", "high_rate_clock"};
    return kTexts[static_cast<std::size_t>(kind) % 7];
}

// The snake_case form of the field. Sentences use `optional_field_label` and debug dumps use
// `optional_field_debug`, so a new field has to be added to all three switches, or the missing one
// yields an empty string.
std::string_view msm_optional_field_text(MsmOptionalField field) {
    switch (field) {
        case MsmOptionalField::ExtendedInfo: return "extended_info";
        case MsmOptionalField::RoughPhaseRangeRate: return "rough_phase_range_rate";
        case MsmOptionalField::FinePhaseRangeRate: return "fine_phase_range_rate";
    }
    return "";
}

// Gives a noun phrase that has to read well after "is not", because `RtcmEncodeError::display`
// builds "RTCM message number 1005 is not a text message 1029" from it. That is why the phrases
// carry their own article where they need one.
std::string RtcmRecordKind::description() const {
    using namespace record_kind;
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, StationCoordinates>) {
                return "station coordinates 1005/1006";
            } else if constexpr (std::is_same_v<T, AntennaDescriptor>) {
                return "an antenna descriptor 1007/1008/1033";
            } else if constexpr (std::is_same_v<T, Msm>) {
                return fmt::format("the {} {} message this MSM holds", id::system_serialised_name(r.system),
                                   msm_kind_name(r.kind));
            } else if constexpr (std::is_same_v<T, Ssr>) {
                return fmt::format("the {} {} SSR message this record holds", id::system_serialised_name(r.system),
                                   ssr_kind_name(r.kind));
            } else if constexpr (std::is_same_v<T, LegacyObservations>) {
                return "a legacy observation message 1001-1004/1009-1012";
            } else if constexpr (std::is_same_v<T, SystemParameters>) {
                return "system parameters 1013";
            } else if constexpr (std::is_same_v<T, Text>) {
                return "a text message 1029";
            } else if constexpr (std::is_same_v<T, Network> || std::is_same_v<T, Transformation>) {
                // Both alternatives carry their own wording in `family`, so one branch serves
                // them. The text is passed on as stored, and whoever fills in `family` decides how
                // the sentence reads.
                return std::string(r.family);
            } else if constexpr (std::is_same_v<T, GlonassCodePhaseBiases>) {
                return "GLONASS code-phase biases 1230";
            } else {
                // Ties the last branch to `SsrVtec`. An alternative added to the variant without a
                // branch above stops the build here instead of being described as VTEC.
                static_assert(std::is_same_v<T, SsrVtec>);
                // The number in brackets is the one held in the record itself. In a
                // `MessageNumber` error it therefore stands beside the error's own
                // `message_number`, and the two come from different members.
                return fmt::format("an SSR VTEC message 1264/4076 (got {})", r.message_number);
            }
        },
        value);
}

// Gives the alternative's name, followed by its members in braces if it has any. The encode
// error's debug dump embeds the result after `record: `, so it has to stay on one line. Doubled
// braces in the fmt strings print as single ones.
std::string RtcmRecordKind::debug() const {
    using namespace record_kind;
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, StationCoordinates>) {
                return "StationCoordinates";
            } else if constexpr (std::is_same_v<T, AntennaDescriptor>) {
                return "AntennaDescriptor";
            } else if constexpr (std::is_same_v<T, Msm>) {
                return fmt::format("Msm {{ system: {}, kind: {} }}", id::system_serialised_name(r.system),
                                   msm_kind_name(r.kind));
            } else if constexpr (std::is_same_v<T, Ssr>) {
                return fmt::format("Ssr {{ system: {}, kind: {} }}", id::system_serialised_name(r.system),
                                   ssr_kind_name(r.kind));
            } else if constexpr (std::is_same_v<T, LegacyObservations>) {
                return "LegacyObservations";
            } else if constexpr (std::is_same_v<T, SystemParameters>) {
                return "SystemParameters";
            } else if constexpr (std::is_same_v<T, Text>) {
                return "Text";
            } else if constexpr (std::is_same_v<T, Network>) {
                // `debug_str` supplies the text form of the string here, while `description`
                // prints the same `family` bare. The concatenation needs no doubled braces, since
                // it does not go through fmt.
                return "Network { family: " + debug_str(r.family) + " }";
            } else if constexpr (std::is_same_v<T, Transformation>) {
                return "Transformation { family: " + debug_str(r.family) + " }";
            } else if constexpr (std::is_same_v<T, GlonassCodePhaseBiases>) {
                return "GlonassCodePhaseBiases";
            } else {
                return fmt::format("SsrVtec {{ message_number: {} }}", r.message_number);
            }
        },
        value);
}

// Indexed by the active alternative, so the entries have to keep the variant's order. The signal
// problems sit at indexes 2 to 4, between the two satellite problems and the repeated cell.
std::string_view MsmMaskProblem::kind_name() const {
    static constexpr std::array<std::string_view, 6> kKinds = {
        "satellite_outside_mask", "satellite_listed_twice",      "signal_outside_mask",
        "signal_not_in_mask",     "signal_satellite_not_listed", "cell_listed_twice"};
    return kKinds[value.index()];
}

// Gives the second half of a sentence: `RtcmEncodeError::display` puts "RTCM MSM 1077 cannot be
// encoded: " in front. The text therefore starts in lower case and does not repeat the message
// number.
std::string MsmMaskProblem::display() const {
    using namespace msm_mask_problem;
    return std::visit(
        [](const auto& p) -> std::string {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, SatelliteOutsideMask>) {
                return fmt::format("satellite id {} is outside the 1..=64 satellite mask", p.satellite);
            } else if constexpr (std::is_same_v<T, SatelliteListedTwice>) {
                return fmt::format("satellite id {} is listed twice", p.satellite);
            } else if constexpr (std::is_same_v<T, SignalOutsideMask>) {
                return fmt::format("signal id {} is outside the 1..=32 signal mask", p.signal);
            } else if constexpr (std::is_same_v<T, SignalNotInMask>) {
                // The width of 10 counts the `0x`, so the 32-bit mask shows as eight hex digits: a
                // mask of 1 prints as `0x00000001`. The debug form prints the same mask in
                // decimal.
                return fmt::format("signal id {} is not set in the signal mask {:#010x}", p.signal, p.mask);
            } else if constexpr (std::is_same_v<T, SignalSatelliteNotListed>) {
                // Here the signal is at fault for naming a satellite that is missing from the
                // list, so the signal comes first in the sentence.
                return fmt::format("signal {} names satellite id {}, which the satellite list does not hold",
                                   p.signal, p.satellite);
            } else {
                // A cell is one pairing of satellite and signal, so either number may repeat by
                // itself; it is the pair that may not.
                return fmt::format("the cell for satellite id {} signal {} is listed twice", p.satellite, p.signal);
            }
        },
        value);
}

// Uses the same branches as `display`, with member names in place of prose. Numbers are printed in
// decimal throughout, which matters when a mask from here is compared with the hex one in the
// sentence.
std::string MsmMaskProblem::debug() const {
    using namespace msm_mask_problem;
    return std::visit(
        [](const auto& p) -> std::string {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, SatelliteOutsideMask>) {
                return fmt::format("SatelliteOutsideMask {{ satellite: {} }}", p.satellite);
            } else if constexpr (std::is_same_v<T, SatelliteListedTwice>) {
                return fmt::format("SatelliteListedTwice {{ satellite: {} }}", p.satellite);
            } else if constexpr (std::is_same_v<T, SignalOutsideMask>) {
                return fmt::format("SignalOutsideMask {{ signal: {} }}", p.signal);
            } else if constexpr (std::is_same_v<T, SignalNotInMask>) {
                return fmt::format("SignalNotInMask {{ signal: {}, mask: {} }}", p.signal, p.mask);
            } else if constexpr (std::is_same_v<T, SignalSatelliteNotListed>) {
                return fmt::format("SignalSatelliteNotListed {{ signal: {}, satellite: {} }}", p.signal, p.satellite);
            } else {
                return fmt::format("CellListedTwice {{ satellite: {}, signal: {} }}", p.satellite, p.signal);
            }
        },
        value);
}

// The table order is also relied on by `debug`, which treats index 0 as `Missing`.
std::string_view MsmOptionalProblem::kind_name() const {
    static constexpr std::array<std::string_view, 3> kKinds = {"missing", "not_carried", "invalid_value"};
    return kKinds[value.index()];
}

// Handles the one alternative with a payload first, since its value has to be printed; the other
// two are bare names told apart by index.
std::string MsmOptionalProblem::debug() const {
    if (const auto* p = std::get_if<msm_optional_problem::InvalidValue>(&value)) {
        return "InvalidValue(" + to_string(p->value) + ")";
    }
    // With `InvalidValue` already returned, index 0 is `Missing` and what remains is `NotCarried`.
    // Putting another alternative first in the variant would swap these names without a compile
    // error.
    return value.index() == 0 ? "Missing" : "NotCarried";
}

namespace {

// One entry per alternative of `RtcmEncodeError`, in the variant's order, which the branches of
// `display` and `debug` follow too. That makes the branches a handy check: `MessageNumber` is the
// fourth branch, and `message_number` is entry 3 counting from zero.
constexpr std::array<std::string_view, 25> kEncodeKinds = {
    "field_out_of_range",
    "negative_zero_with_value",
    "negative_zero_mask",
    "message_number",
    "field_presence",
    "satellite_field_presence",
    "count_mismatch",
    "value_out_of_range",
    "non_latin1_character",
    "satellite_id_out_of_range",
    "ssr_satellite_id_out_of_range",
    "ssr_records_not_carried",
    "ssr_combined_record_counts",
    "ssr_combined_satellite_mismatch",
    "ssr_high_rate_clock_terms",
    "ssr_satellite_count",
    "msm_mask",
    "msm_optional",
    "trailing_zero_bits",
    "strict_departure",
    "unsupported_body_too_short",
    "unsupported_body_number",
    "unsupported_decoded_number",
    "frame_body_too_long",
    "frame_reserved_out_of_range",
};

// Words for use inside a sentence, without an article. `msm_optional_text` adds "a" where the
// grammar needs it, so putting an article in here would double it.
std::string_view optional_field_label(MsmOptionalField field) {
    switch (field) {
        case MsmOptionalField::ExtendedInfo: return "extended info";
        case MsmOptionalField::RoughPhaseRangeRate: return "rough phase-range rate";
        case MsmOptionalField::FinePhaseRangeRate: return "fine phase-range rate";
    }
    return "";
}

// The enumerator's own spelling, for the `field:` member of the `MsmOptional` debug dump.
std::string_view optional_field_debug(MsmOptionalField field) {
    switch (field) {
        case MsmOptionalField::ExtendedInfo: return "ExtendedInfo";
        case MsmOptionalField::RoughPhaseRangeRate: return "RoughPhaseRangeRate";
        case MsmOptionalField::FinePhaseRangeRate: return "FinePhaseRangeRate";
    }
    return "";
}

// The label a satellite-field refusal gives its record.
std::string satellite_record_label(const RtcmRecordKind& record) {
    // Used for `SatelliteFieldPresence` when the record is not SSR. Legacy observations get a
    // fixed label, because the alternative's `description` lists message numbers and would not fit
    // before "satellite 5".
    if (std::holds_alternative<record_kind::LegacyObservations>(record.value)) return "legacy observation";
    // A network record brings its own label in `family`. The remaining kinds fall through to a
    // neutral phrase, so the sentence still reads if one of them arrives here.
    if (const auto* n = std::get_if<record_kind::Network>(&record.value)) return std::string(n->family);
    return "satellite record";
}

// Builds the sentence in pieces: a shared start, an optional signal, then an ending chosen by the
// problem. For kind MSM5, message 1075 and satellite 3 with a missing field it gives "RTCM MSM5
// 1075 satellite 3 has no extended info, which MSM5 carries".
std::string msm_optional_text(const encode_error::MsmOptional& e) {
    const std::string_view label = msm_label(e.kind);
    std::string text = fmt::format("RTCM {} {} satellite {} ", label, e.message_number, e.satellite);
    // An empty `signal` means the problem belongs to the satellite's own data, and the words are
    // left out. Both this piece and the start end in a space, so the ending can follow either one.
    if (e.signal) text += fmt::format("signal {} ", *e.signal);
    const std::string_view field = optional_field_label(e.field);
    if (std::holds_alternative<msm_optional_problem::Missing>(e.problem.value)) {
        text += fmt::format("has no {}, which {} carries", field, label);
    } else if (std::holds_alternative<msm_optional_problem::NotCarried>(e.problem.value)) {
        // "Extended info" takes no article, while the two rates do: "holds extended info" but
        // "holds a fine phase-range rate".
        const std::string_view article = e.field == MsmOptionalField::ExtendedInfo ? "" : "a ";
        text += fmt::format("holds {}{}, which {} does not carry", article, field, label);
    } else {
        // The field is present, but its number is the one the format writes for an absent field,
        // so it could not be told from "none" once encoded. `std::get` relies on the two tests
        // above having excluded the other alternatives, and would throw for a further one.
        text += fmt::format("{} Some({}) is the invalid value, written for None", field,
                            std::get<msm_optional_problem::InvalidValue>(e.problem.value).value);
    }
    return text;
}

}  // namespace

// Depends on `kEncodeKinds` having the variant's order; there is no check beyond the array's size.
std::string_view RtcmEncodeError::kind_name() const { return kEncodeKinds[value.index()]; }

// Picks one sentence by the type of the active alternative. Parts shared with other errors come
// from helpers: ranges from `all_ones` and `range_text`, record wording from `RtcmRecordKind`, and
// nested problems from their own `display`. Most sentences start with "RTCM" and the message
// number, so an exception needs a look at its branch.
std::string RtcmEncodeError::display() const {
    using namespace encode_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, FieldOutOfRange>) {
                // The value goes through `i128_text` because `std::to_string` has no 128-bit
                // overload. A value of 64 for a 6-bit unsigned field ends in "64 does not fit its
                // 6-bit unsigned field (0..=63)".
                return "RTCM " + to_string(e.message_number) + " " + e.field + " " + i128_text(e.value) +
                       " does not fit its " + to_string(e.width) + "-bit " + range_text(e.width, e.encoding);
            } else if constexpr (std::is_same_v<T, NegativeZeroWithValue>) {
                // Sign-magnitude has a separate bit pattern for minus zero, so the mark makes
                // sense beside a value of 0 alone. With any other value the two contradict each
                // other, and the value is shown to make that visible.
                return "RTCM " + to_string(e.message_number) + " " + e.field + " is marked negative zero but holds " +
                       to_string(e.value);
            } else if constexpr (std::is_same_v<T, NegativeZeroMask>) {
                // The width of 6 includes the `0x`, giving at least four hex digits: a mask of 8
                // prints as `0x0008`.
                return fmt::format("RTCM {} negative_zero {:#06x} sets bits that name no sign-magnitude field",
                                   e.message_number, e.mask);
            } else if constexpr (std::is_same_v<T, MessageNumber>) {
                return fmt::format("RTCM message number {} is not {}", e.message_number, e.record.description());
            } else if constexpr (std::is_same_v<T, FieldPresence>) {
                // `carried` tells the two opposite mistakes apart: true means the message has a
                // place for the field and no value was given, false means a value was given and
                // the message has no place for it. Station coordinates get their own wording,
                // because the cure for the second case is to use another message number, 1006.
                if (std::holds_alternative<record_kind::StationCoordinates>(e.record.value)) {
                    return e.carried ? fmt::format("RTCM {} carries an {}, and none is given", e.message_number,
                                                   e.field)
                                     : fmt::format("RTCM {} carries no {}; a height is written as 1006",
                                                   e.message_number, e.field);
                }
                // SSR messages put "SSR " before the number. The prefix brings its own trailing
                // space, so an empty one leaves no gap in the sentence.
                const std::string_view prefix =
                    std::holds_alternative<record_kind::Ssr>(e.record.value) ? "SSR " : "";
                return e.carried ? fmt::format("RTCM {}{} carries the {}, and none is given", prefix,
                                               e.message_number, e.field)
                                 : fmt::format("RTCM {}{} carries no {}, and one is given", prefix,
                                               e.message_number, e.field);
            } else if constexpr (std::is_same_v<T, SatelliteFieldPresence>) {
                // The pointer is non-null when the record is SSR, and then supplies the system and
                // kind that the sentence names. Other records fall through to the shorter form
                // below.
                if (const auto* ssr = std::get_if<record_kind::Ssr>(&e.record.value)) {
                    // The format string is chosen at run time by `carried`, so fmt cannot check it
                    // during compilation and `fmt::runtime` is required. Both strings must keep
                    // the same five placeholders in the same order; a mismatch would show up as an
                    // exception when the error is printed.
                    return fmt::format(fmt::runtime(e.carried
                                           ? "RTCM SSR {} {} {} satellite {} {} is not given, and the layout carries it"
                                           : "RTCM SSR {} {} {} satellite {} {} is given, and the layout does not "
                                             "carry it"),
                                       e.message_number, id::system_serialised_name(ssr->system),
                                       ssr_kind_name(ssr->kind), e.satellite, e.field);
                }
                // Numbered placeholders let the message number appear twice from one argument, as
                // in "RTCM 1004 ... and 1004 carries it". fmt does not allow numbered and plain
                // placeholders in one string, so all of them are numbered.
                return fmt::format(fmt::runtime(e.carried
                                                    ? "RTCM {0} {1} satellite {2} {3} is not given, and {0} carries it"
                                                    : "RTCM {0} {1} satellite {2} {3} is given, and {0} does not "
                                                      "carry it"),
                                   e.message_number, satellite_record_label(e.record), e.satellite, e.field);
            } else if constexpr (std::is_same_v<T, CountMismatch>) {
                // Prints the actual count first and the required one second, while the debug dump
                // lists `expected` before `actual`.
                return fmt::format("RTCM {} {} count {} differs from the required {}", e.message_number, e.field,
                                   e.actual, e.expected);
            } else if constexpr (std::is_same_v<T, ValueOutOfRange>) {
                // Both bounds belong to the allowed range, as `..=` says. Unlike
                // `FieldOutOfRange`, the limits are stored in the error and not derived from a bit
                // width, so they can be narrower than what the field could hold.
                return "RTCM " + to_string(e.message_number) + " " + e.field + " " + i128_text(e.value) +
                       " is outside " + i128_text(e.minimum) + "..=" + i128_text(e.maximum);
            } else if constexpr (std::is_same_v<T, NonLatin1Character>) {
                // The cast makes fmt print the code point as a number. Four is the minimum digit
                // count, so the euro sign shows as `U+20AC` and a code point above `FFFF` simply
                // uses more digits. An 8-bit character ends at `U+00FF`.
                return fmt::format("RTCM {} character {} (U+{:04X}) is not an 8-bit character", e.field,
                                   error::debug_char(e.character), static_cast<std::uint32_t>(e.character));
            } else if constexpr (std::is_same_v<T, SatelliteIdOutOfRange>) {
                // The upper bound comes from the width, so a 6-bit field shows `0..=63`. This is
                // the raw number as sent, and the sentence begins with the field's name instead of
                // "RTCM".
                return fmt::format("{} {} in {} does not fit the {}-bit raw satellite field (0..={})", e.field,
                                   e.value, e.message_number, e.width, u128_text(all_ones(e.width)));
            } else if constexpr (std::is_same_v<T, SsrSatelliteIdOutOfRange>) {
                return fmt::format("RTCM SSR {} satellite id {} does not fit the {}-bit satellite field (0..={})",
                                   e.message_number, e.value, e.width, u128_text(all_ones(e.width)));
            } else if constexpr (std::is_same_v<T, SsrRecordsNotCarried>) {
                // Reports records of a type that the message's kind has no place for, together
                // with how many were given, so that they are not dropped silently.
                return fmt::format("RTCM SSR {} ({}) writes no {} records, and {} are given", e.message_number,
                                   ssr_kind_name(e.kind), e.records, e.count);
            } else if constexpr (std::is_same_v<T, SsrCombinedRecordCounts>) {
                // The two lists are written pairwise, one orbit and one clock per satellite, so 4
                // orbit and 3 clock records leave a satellite without its clock.
                return fmt::format("RTCM SSR {} combined orbit/clock message carries {} orbit records and {} clock "
                                   "records; each satellite needs one of each",
                                   e.message_number, e.orbit, e.clock);
            } else if constexpr (std::is_same_v<T, SsrCombinedSatelliteMismatch>) {
                // Equal counts are not enough: the records at one index have to name the same
                // satellite. `index` is the position in the lists, while the other two numbers are
                // satellite ids.
                return fmt::format("RTCM SSR {} combined orbit/clock record {} names satellite id {} for its orbit "
                                   "and {} for its clock",
                                   e.message_number, e.index, e.orbit_satellite, e.clock_satellite);
            } else if constexpr (std::is_same_v<T, SsrHighRateClockTerms>) {
                // The message has room for `c0` alone, so a nonzero `c1` or `c2` would be lost on
                // writing. Both are printed, whichever of them caused the refusal.
                return fmt::format("RTCM SSR {} high-rate clock record for satellite {} holds c1 {} and c2 {}; the "
                                   "message carries only c0",
                                   e.message_number, e.satellite, e.c1, e.c2);
            } else if constexpr (std::is_same_v<T, SsrSatelliteCount>) {
                return fmt::format("RTCM SSR {} header satellite count {} differs from the {} records the message "
                                   "writes",
                                   e.message_number, e.declared, e.records);
            } else if constexpr (std::is_same_v<T, MsmMask>) {
                // The mask problem completes the sentence after the colon, so its wording is kept
                // in `MsmMaskProblem::display`.
                return fmt::format("RTCM MSM {} cannot be encoded: {}", e.message_number, e.problem.display());
            } else if constexpr (std::is_same_v<T, MsmOptional>) {
                return msm_optional_text(e);
            } else if constexpr (std::is_same_v<T, TrailingZeroBits>) {
                // Such bits could not survive a round trip: a reader takes them for the padding up
                // to the next byte and reports none. The sentence therefore tells the caller to
                // leave the member empty.
                return fmt::format("RTCM {} trailing_bits holds {} zero bits, which read back as the byte alignment; "
                                   "leave it empty",
                                   e.message_number, e.bits);
            } else if constexpr (std::is_same_v<T, StrictDeparture>) {
                // Reuses the departure's own sentence and adds the reason for the refusal. Nine
                // trailing bits on 1005 give "RTCM 1005 carries 9 bits after its last field
                // (refused under the strict policy)".
                return e.departure.display() + " (refused under the strict policy)";
            } else if constexpr (std::is_same_v<T, UnsupportedBodyTooShort>) {
                // Twelve bits need two bytes, so a body of no bytes or one byte ends up here,
                // before its number can be compared with the declared one.
                return fmt::format("RTCM unsupported message {} body is shorter than its 12-bit message number",
                                   e.message_number);
            } else if constexpr (std::is_same_v<T, UnsupportedBodyNumber>) {
                // The first number is the one the record claims, the second the one found in its
                // body. They have to agree, because a reader identifies the message by what the
                // body carries.
                return fmt::format("RTCM unsupported message {} body carries message number {}", e.message_number,
                                   e.carried);
            } else if constexpr (std::is_same_v<T, UnsupportedDecodedNumber>) {
                return fmt::format("RTCM message {} is decoded into its typed variant, not held as unsupported",
                                   e.message_number);
            } else if constexpr (std::is_same_v<T, FrameBodyTooLong>) {
                // 1023 is the largest value of the 10-bit length field in an RTCM 3 frame, so a
                // body of 1024 bytes has no valid header.
                return fmt::format("RTCM body of {} bytes exceeds the 1023-byte frame limit", e.len);
            } else {
                // Fixes the last branch to one alternative, as in `RtcmRecordKind::description`.
                // Because `debug` visits the same variant, this check also covers its final
                // branch.
                static_assert(std::is_same_v<T, FrameReservedOutOfRange>);
                return fmt::format("RTCM frame reserved value {} does not fit its 6-bit field (0..=63)", e.value);
            }
        },
        value);
}

// Writes the alternative's name and its members in braces, in a fixed order. Strings pass through
// `debug_str`, and nested values use their own `debug`, so no readable sentence is mixed in. A
// member added to an error struct has to be added here by hand.
std::string RtcmEncodeError::debug() const {
    using namespace encode_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, FieldOutOfRange>) {
                return "FieldOutOfRange { message_number: " + to_string(e.message_number) + ", field: " +
                       debug_str(e.field) + ", value: " + i128_text(e.value) + ", width: " + to_string(e.width) +
                       ", encoding: " + std::string(field_encoding_debug_name(e.encoding)) + " }";
            } else if constexpr (std::is_same_v<T, NegativeZeroWithValue>) {
                return "NegativeZeroWithValue { message_number: " + to_string(e.message_number) + ", field: " +
                       debug_str(e.field) + ", value: " + to_string(e.value) + " }";
            } else if constexpr (std::is_same_v<T, NegativeZeroMask>) {
                return fmt::format("NegativeZeroMask {{ message_number: {}, mask: {} }}", e.message_number, e.mask);
            } else if constexpr (std::is_same_v<T, MessageNumber>) {
                return fmt::format("MessageNumber {{ message_number: {}, record: {} }}", e.message_number,
                                   e.record.debug());
            } else if constexpr (std::is_same_v<T, FieldPresence>) {
                return fmt::format("FieldPresence {{ message_number: {}, record: {}, field: {}, carried: {} }}",
                                   e.message_number, e.record.debug(), debug_str(e.field), e.carried);
            } else if constexpr (std::is_same_v<T, SatelliteFieldPresence>) {
                // The nested record prints its own braces, as in `record: Ssr { system: ..., kind:
                // ... }`, so text cut at the first closing brace would lose the later members.
                return fmt::format(
                    "SatelliteFieldPresence {{ message_number: {}, record: {}, satellite: {}, field: {}, carried: {} }}",
                    e.message_number, e.record.debug(), e.satellite, debug_str(e.field), e.carried);
            } else if constexpr (std::is_same_v<T, CountMismatch>) {
                return fmt::format("CountMismatch {{ message_number: {}, field: {}, expected: {}, actual: {} }}",
                                   e.message_number, debug_str(e.field), e.expected, e.actual);
            } else if constexpr (std::is_same_v<T, ValueOutOfRange>) {
                return "ValueOutOfRange { message_number: " + to_string(e.message_number) + ", field: " +
                       debug_str(e.field) + ", value: " + i128_text(e.value) + ", minimum: " + i128_text(e.minimum) +
                       ", maximum: " + i128_text(e.maximum) + " }";
            } else if constexpr (std::is_same_v<T, NonLatin1Character>) {
                return "NonLatin1Character { field: " + debug_str(e.field) +
                       ", character: " + error::debug_char(e.character) + " }";
            } else if constexpr (std::is_same_v<T, SatelliteIdOutOfRange>) {
                return fmt::format("SatelliteIdOutOfRange {{ message_number: {}, field: {}, value: {}, width: {} }}",
                                   e.message_number, debug_str(e.field), e.value, e.width);
            } else if constexpr (std::is_same_v<T, SsrSatelliteIdOutOfRange>) {
                return fmt::format("SsrSatelliteIdOutOfRange {{ message_number: {}, value: {}, width: {} }}",
                                   e.message_number, e.value, e.width);
            } else if constexpr (std::is_same_v<T, SsrRecordsNotCarried>) {
                return fmt::format("SsrRecordsNotCarried {{ message_number: {}, kind: {}, records: {}, count: {} }}",
                                   e.message_number, ssr_kind_name(e.kind), debug_str(e.records), e.count);
            } else if constexpr (std::is_same_v<T, SsrCombinedRecordCounts>) {
                return fmt::format("SsrCombinedRecordCounts {{ message_number: {}, orbit: {}, clock: {} }}",
                                   e.message_number, e.orbit, e.clock);
            } else if constexpr (std::is_same_v<T, SsrCombinedSatelliteMismatch>) {
                return fmt::format("SsrCombinedSatelliteMismatch {{ message_number: {}, index: {}, orbit_satellite: "
                                   "{}, clock_satellite: {} }}",
                                   e.message_number, e.index, e.orbit_satellite, e.clock_satellite);
            } else if constexpr (std::is_same_v<T, SsrHighRateClockTerms>) {
                return fmt::format("SsrHighRateClockTerms {{ message_number: {}, satellite: {}, c1: {}, c2: {} }}",
                                   e.message_number, e.satellite, e.c1, e.c2);
            } else if constexpr (std::is_same_v<T, SsrSatelliteCount>) {
                return fmt::format("SsrSatelliteCount {{ message_number: {}, declared: {}, records: {} }}",
                                   e.message_number, e.declared, e.records);
            } else if constexpr (std::is_same_v<T, MsmMask>) {
                return fmt::format("MsmMask {{ message_number: {}, problem: {} }}", e.message_number,
                                   e.problem.debug());
            } else if constexpr (std::is_same_v<T, MsmOptional>) {
                // An empty signal prints as `None` and signal 2 as `Some(2)`, where the sentence
                // form leaves the words out. `None` is wrapped in `std::string` so that both arms
                // of the conditional have one type.
                return fmt::format("MsmOptional {{ message_number: {}, kind: {}, satellite: {}, signal: {}, field: {}, "
                                   "problem: {} }}",
                                   e.message_number, msm_kind_name(e.kind), e.satellite,
                                   e.signal ? fmt::format("Some({})", *e.signal) : std::string("None"),
                                   optional_field_debug(e.field), e.problem.debug());
            } else if constexpr (std::is_same_v<T, TrailingZeroBits>) {
                return fmt::format("TrailingZeroBits {{ message_number: {}, bits: {} }}", e.message_number, e.bits);
            } else if constexpr (std::is_same_v<T, StrictDeparture>) {
                // Wraps a single unnamed value, so it uses round brackets instead of braces with
                // member names.
                return "StrictDeparture(" + e.departure.debug() + ")";
            } else if constexpr (std::is_same_v<T, UnsupportedBodyTooShort>) {
                return fmt::format("UnsupportedBodyTooShort {{ message_number: {} }}", e.message_number);
            } else if constexpr (std::is_same_v<T, UnsupportedBodyNumber>) {
                return fmt::format("UnsupportedBodyNumber {{ message_number: {}, carried: {} }}", e.message_number,
                                   e.carried);
            } else if constexpr (std::is_same_v<T, UnsupportedDecodedNumber>) {
                return fmt::format("UnsupportedDecodedNumber {{ message_number: {} }}", e.message_number);
            } else if constexpr (std::is_same_v<T, FrameBodyTooLong>) {
                return fmt::format("FrameBodyTooLong {{ len: {} }}", e.len);
            } else {
                return fmt::format("FrameReservedOutOfRange {{ value: {} }}", e.value);
            }
        },
        value);
}

// Follows the variant's order like the other kind tables. These names are separate from the
// `vtec_evaluation` kind of the conversion error that wraps the problem, so a caller has to look
// at the inner value to get them.
std::string_view VtecEvaluationProblem::kind_name() const {
    static constexpr std::array<std::string_view, 14> kKinds = {
        "computation_time",       "frequency",          "non_finite_coordinates", "message_identity",
        "layer_count",            "invalid_geometry",   "below_horizon",          "layer_degree_order",
        "coefficient_counts",     "unavailable_coefficient", "shell_not_above_receiver", "missing_coefficient",
        "invalid_mapping_factor", "physical_result_out_of_range"};
    return kKinds[value.index()];
}

// Gives a clause without a leading "RTCM", since `RtcmConversionError::display` puts "RTCM SSR
// VTEC evaluation cannot proceed: " before it.
std::string VtecEvaluationProblem::display() const {
    using namespace vtec_problem;
    return std::visit(
        [](const auto& p) -> std::string {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ComputationTime>) {
                // The range is half open: 0 is accepted, and 86400, the number of seconds in a
                // day, already belongs to the next day.
                return "computation time is not finite GPS seconds in [0, 86400)";
            } else if constexpr (std::is_same_v<T, Frequency>) {
                return "frequency is not finite and positive";
            } else if constexpr (std::is_same_v<T, NonFiniteCoordinates>) {
                return "receiver or satellite coordinates are not finite";
            } else if constexpr (std::is_same_v<T, MessageIdentity>) {
                return fmt::format("message {} and its IGS version do not identify VTEC", p.message_number);
            } else if constexpr (std::is_same_v<T, LayerCount>) {
                return fmt::format("layer count {} is outside 1..=4", p.layers);
            } else if constexpr (std::is_same_v<T, InvalidGeometry>) {
                return "receiver and satellite positions do not define a valid path";
            } else if constexpr (std::is_same_v<T, BelowHorizon>) {
                return "satellite is below the local horizon";
            } else if constexpr (std::is_same_v<T, LayerDegreeOrder>) {
                // Degree is N and order is M, printed in that order. A layer shown as `3/5` breaks
                // the rule because its order 5 exceeds its degree 3.
                return fmt::format("layer {} degree/order {}/{} violates 1 <= M <= N <= 16", p.layer_index, p.degree,
                                   p.order);
            } else if constexpr (std::is_same_v<T, CoefficientCounts>) {
                // Each pair reads actual/expected, so `5/6 cosine` means one coefficient is
                // missing. The debug dump names the expected count first.
                return fmt::format("layer {} has {}/{} cosine and {}/{} sine coefficients", p.layer_index,
                                   p.cosine_actual, p.cosine_expected, p.sine_actual, p.sine_expected);
            } else if constexpr (std::is_same_v<T, UnavailableCoefficient>) {
                return fmt::format("layer {} contains reserved unavailable coefficient -32768", p.layer_index);
            } else if constexpr (std::is_same_v<T, ShellNotAboveReceiver>) {
                return fmt::format("layer {} shell is not above the receiver", p.layer_index);
            } else if constexpr (std::is_same_v<T, MissingCoefficient>) {
                // `field` says which set of coefficients was being read and `index` the position
                // in it, which narrows the fault further than the counts above do.
                return fmt::format("layer {} {} coefficient {} is missing", p.layer_index, p.field, p.index);
            } else if constexpr (std::is_same_v<T, InvalidMappingFactor>) {
                return fmt::format("layer {} has a nonpositive thin-shell mapping denominator", p.layer_index);
            } else {
                // Names the derived quantity, not an input: the inputs may each be finite while
                // the result computed from them is not.
                return fmt::format("derived {} is non-finite or not representable as an f64", p.field);
            }
        },
        value);
}

// Problems without members print as a bare name with no braces. The branch order matches
// `display`, which makes the two easy to compare when an alternative is added.
std::string VtecEvaluationProblem::debug() const {
    using namespace vtec_problem;
    return std::visit(
        [](const auto& p) -> std::string {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ComputationTime>) {
                return "ComputationTime";
            } else if constexpr (std::is_same_v<T, Frequency>) {
                return "Frequency";
            } else if constexpr (std::is_same_v<T, NonFiniteCoordinates>) {
                return "NonFiniteCoordinates";
            } else if constexpr (std::is_same_v<T, MessageIdentity>) {
                return fmt::format("MessageIdentity {{ message_number: {} }}", p.message_number);
            } else if constexpr (std::is_same_v<T, LayerCount>) {
                return fmt::format("LayerCount {{ layers: {} }}", p.layers);
            } else if constexpr (std::is_same_v<T, InvalidGeometry>) {
                return "InvalidGeometry";
            } else if constexpr (std::is_same_v<T, BelowHorizon>) {
                return "BelowHorizon";
            } else if constexpr (std::is_same_v<T, LayerDegreeOrder>) {
                return fmt::format("LayerDegreeOrder {{ layer_index: {}, degree: {}, order: {} }}", p.layer_index,
                                   p.degree, p.order);
            } else if constexpr (std::is_same_v<T, CoefficientCounts>) {
                return fmt::format("CoefficientCounts {{ layer_index: {}, cosine_expected: {}, cosine_actual: {}, "
                                   "sine_expected: {}, sine_actual: {} }}",
                                   p.layer_index, p.cosine_expected, p.cosine_actual, p.sine_expected, p.sine_actual);
            } else if constexpr (std::is_same_v<T, UnavailableCoefficient>) {
                return fmt::format("UnavailableCoefficient {{ layer_index: {} }}", p.layer_index);
            } else if constexpr (std::is_same_v<T, ShellNotAboveReceiver>) {
                return fmt::format("ShellNotAboveReceiver {{ layer_index: {} }}", p.layer_index);
            } else if constexpr (std::is_same_v<T, MissingCoefficient>) {
                return fmt::format("MissingCoefficient {{ layer_index: {}, field: {}, index: {} }}", p.layer_index,
                                   debug_str(p.field), p.index);
            } else if constexpr (std::is_same_v<T, InvalidMappingFactor>) {
                return fmt::format("InvalidMappingFactor {{ layer_index: {} }}", p.layer_index);
            } else {
                return fmt::format("PhysicalResultOutOfRange {{ field: {} }}", debug_str(p.field));
            }
        },
        value);
}

// Uses the table at the top of the source, which has to be kept in the order of this variant.
std::string_view RtcmConversionError::kind_name() const { return kConversionKinds[value.index()]; }

// Covers failures in turning a decoded message into the library's own satellites, weeks,
// accuracies and results. Some branches begin with a field or system name, and the starting
// `std::string(...)` is there so that `+` joins strings and not character pointers.
std::string RtcmConversionError::display() const {
    using namespace conversion_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, SatelliteIdOutOfRange>) {
                return std::string(e.field) + " " + to_string(e.value) + " in " + to_string(e.message_number) +
                       " does not fit the " + to_string(e.width) + "-bit raw satellite field (0..=" +
                       u128_text(all_ones(e.width)) + ")";
            } else if constexpr (std::is_same_v<T, InvalidSatellite>) {
                // Adds the field and message number to the satellite error's own text, which by
                // itself would not say where the number came from.
                return "invalid " + std::string(e.field) + " in " + to_string(e.message_number) + ": " +
                       e.error.display();
            } else if constexpr (std::is_same_v<T, SbasPrnOutsideWindow>) {
                // The message number is fixed in the text, as this error has no member for it.
                // Both the number as sent and the SBAS PRN it stands for are shown, because they
                // differ.
                return "GPS PRN " + to_string(e.value) + " in 1019 names SBAS PRN " + to_string(e.broadcast_prn) +
                       ", outside the SBAS broadcast PRN window";
            } else if constexpr (std::is_same_v<T, NoLnavRecord>) {
                return "1019 satellite " + to_string(e.value) + " names " + e.satellite.token() +
                       ", which has no GPS LNAV broadcast record";
            } else if constexpr (std::is_same_v<T, WeekMismatch>) {
                // One alternative serves two systems, and the message number decides the name:
                // 1044 is QZSS, and other numbers are reported as GPS. Ten bits repeat every 1024
                // weeks, so full week 2200 matches 152 (2200 - 2048), and a sent week of 153 would
                // disagree.
                return std::string(e.message_number == 1044 ? "QZSS" : "GPS") + " full week " +
                       to_string(e.full_week) + " disagrees with 10-bit RTCM week " + to_string(e.week);
            } else if constexpr (std::is_same_v<T, NavicWeekMismatch>) {
                return "NavIC full week " + to_string(e.full_week) + " disagrees with 10-bit RTCM week " +
                       to_string(e.week);
            } else if constexpr (std::is_same_v<T, TimeNotRepresentable>) {
                return "RTCM broadcast " + std::string(e.field) + " is not representable";
            } else if constexpr (std::is_same_v<T, GalileoWeekOverflow>) {
                return "RTCM Galileo week overflows GPST axis";
            } else if constexpr (std::is_same_v<T, SisaSpare>) {
                return "RTCM Galileo ephemeris SISA index " + to_string(e.index) +
                       " is spare with no defined accuracy";
            } else if constexpr (std::is_same_v<T, SisaNoPrediction>) {
                // The index is written into the text because this case stands for the single value
                // 255; the other unusable indexes are reported as `SisaSpare` with their number.
                return "RTCM Galileo ephemeris SISA index 255 indicates no accuracy prediction available (NAPA)";
            } else if constexpr (std::is_same_v<T, UraOutOfRange>) {
                // Four bits end at 15, so an index of 16 is out of range. An index that fits but
                // has no accuracy behind it is reported by `UraNoPrediction` instead.
                return "RTCM " + std::string(id::system_display_name(e.system)) + " ephemeris URA index " +
                       to_string(e.index) + " exceeds 4-bit range";
            } else if constexpr (std::is_same_v<T, UraNoPrediction>) {
                return "RTCM " + std::string(id::system_display_name(e.system)) + " ephemeris URA index " +
                       to_string(e.index) + " has no accuracy prediction";
            } else if constexpr (std::is_same_v<T, FitInterval>) {
                // Passed through unchanged, so this sentence has no RTCM wording around it; the
                // debug form does mark the wrapper.
                return e.error.display();
            } else {
                // Makes the build fail if an alternative is added without a branch, which protects
                // the last branch of `debug` as well.
                static_assert(std::is_same_v<T, VtecEvaluation>);
                return "RTCM SSR VTEC evaluation cannot proceed: " + e.problem.display();
            }
        },
        value);
}

// The structured counterpart of `display`, with the same branches in the same order. It can show
// more than the sentence does: `InvalidSatellite` prints its raw `value` here, while the sentence
// leaves it out.
std::string RtcmConversionError::debug() const {
    using namespace conversion_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, SatelliteIdOutOfRange>) {
                return "SatelliteIdOutOfRange { message_number: " + to_string(e.message_number) + ", field: " +
                       debug_str(e.field) + ", value: " + to_string(e.value) + ", width: " + to_string(e.width) +
                       " }";
            } else if constexpr (std::is_same_v<T, InvalidSatellite>) {
                return "InvalidSatellite { message_number: " + to_string(e.message_number) + ", field: " +
                       debug_str(e.field) + ", value: " + to_string(e.value) + ", error: " + e.error.debug() + " }";
            } else if constexpr (std::is_same_v<T, SbasPrnOutsideWindow>) {
                return "SbasPrnOutsideWindow { value: " + to_string(e.value) + ", broadcast_prn: " +
                       to_string(e.broadcast_prn) + " }";
            } else if constexpr (std::is_same_v<T, NoLnavRecord>) {
                return "NoLnavRecord { value: " + to_string(e.value) + ", satellite: " + e.satellite.debug() + " }";
            } else if constexpr (std::is_same_v<T, WeekMismatch>) {
                return "WeekMismatch { message_number: " + to_string(e.message_number) + ", full_week: " +
                       to_string(e.full_week) + ", week: " + to_string(e.week) + " }";
            } else if constexpr (std::is_same_v<T, NavicWeekMismatch>) {
                return "NavicWeekMismatch { full_week: " + to_string(e.full_week) + ", week: " + to_string(e.week) +
                       " }";
            } else if constexpr (std::is_same_v<T, TimeNotRepresentable>) {
                return "TimeNotRepresentable { field: " + debug_str(e.field) + " }";
            } else if constexpr (std::is_same_v<T, GalileoWeekOverflow>) {
                return "GalileoWeekOverflow";
            } else if constexpr (std::is_same_v<T, SisaSpare>) {
                return "SisaSpare { index: " + to_string(e.index) + " }";
            } else if constexpr (std::is_same_v<T, SisaNoPrediction>) {
                return "SisaNoPrediction";
            } else if constexpr (std::is_same_v<T, UraOutOfRange>) {
                // Uses the serialised system name, where the sentence uses the display name, so
                // the two texts need not spell the system alike.
                return "UraOutOfRange { system: " + std::string(id::system_serialised_name(e.system)) +
                       ", index: " + to_string(e.index) + " }";
            } else if constexpr (std::is_same_v<T, UraNoPrediction>) {
                return "UraNoPrediction { system: " + std::string(id::system_serialised_name(e.system)) +
                       ", index: " + to_string(e.index) + " }";
            } else if constexpr (std::is_same_v<T, FitInterval>) {
                // The last two alternatives each wrap one value and print it in round brackets,
                // with the inner type's own debug text inside.
                return "FitInterval(" + e.error.debug() + ")";
            } else {
                return "VtecEvaluation(" + e.problem.debug() + ")";
            }
        },
        value);
}

}  // namespace veldrian_core::rtcm
