// Typed refusals of the RTCM 3 codec: why a message, record or frame cannot
// be written (`RtcmEncodeError`) and why a decoded message cannot be turned
// into a broadcast record or evaluated (`RtcmConversionError`). Both travel
// inside the core error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "id/id.hpp"
#include "rinex_nav/lnav_record_error.hpp"
#include "rtcm/departure.hpp"

namespace veldrian_core::rtcm {

// How an integer field is laid out in its bits, which fixes the range a given width can hold. With
// 8 bits, unsigned runs from 0 to 255, two's complement from -128 to 127, and sign-magnitude from
// -127 to 127. The same number and width can therefore be writable under one encoding and refused
// under another.
enum class RtcmFieldEncoding : std::uint8_t {
    Unsigned = 0,
    TwosComplement = 1,
    // The top bit is the sign and the rest the absolute value, so zero has two patterns: plain
    // zero, and the sign bit set over a zero magnitude. The second is the negative zero that two
    // refusals below deal with.
    SignMagnitude = 2,
};

// "unsigned", "twos_complement", "sign_magnitude"
std::string_view field_encoding_label(RtcmFieldEncoding encoding);
// "Unsigned", "TwosComplement", "SignMagnitude"
std::string_view field_encoding_debug_name(RtcmFieldEncoding encoding);

// The seven MSM message types, MSM1 to MSM7.
enum class MsmKind : std::uint8_t { Msm1 = 0, Msm2, Msm3, Msm4, Msm5, Msm6, Msm7 };
// "MSM1" .. "MSM7"
std::string_view msm_label(MsmKind kind);
// "Msm1" .. "Msm7"
std::string_view msm_kind_name(MsmKind kind);
// "msm1" .. "msm7"
std::string_view msm_kind_text(MsmKind kind);

// The seven SSR record kinds.
enum class SsrKind : std::uint8_t { Orbit = 0, Clock, CombinedOrbitClock, CodeBias, PhaseBias, Ura, HighRateClock };
// "Orbit", "Clock", ...
std::string_view ssr_kind_name(SsrKind kind);
// "orbit", "clock", "combined_orbit_clock", ...
std::string_view ssr_kind_text(SsrKind kind);

namespace record_kind {
// An empty tag: the choice of alternative carries the whole meaning. Its defaulted comparison
// always yields true, yet it has to exist, because comparing a std::variant requires every
// alternative to be comparable.
struct StationCoordinates {
    bool operator==(const StationCoordinates&) const = default;
};
struct AntennaDescriptor {
    bool operator==(const AntennaDescriptor&) const = default;
};
// One tag covers every MSM message, told apart by constellation and kind, so MSM4 for one system
// and MSM4 for another compare unequal.
struct Msm {
    id::GnssSystem system = id::GnssSystem::Gps;
    MsmKind kind = MsmKind::Msm1;
    bool operator==(const Msm&) const = default;
};
// Follows the same pattern as the MSM tag: system and record kind together identify the family,
// and both take part in equality.
struct Ssr {
    id::GnssSystem system = id::GnssSystem::Gps;
    SsrKind kind = SsrKind::Orbit;
    bool operator==(const Ssr&) const = default;
};
struct LegacyObservations {
    bool operator==(const LegacyObservations&) const = default;
};
struct SystemParameters {
    bool operator==(const SystemParameters&) const = default;
};
struct Text {
    bool operator==(const Text&) const = default;
};
struct Network {
    // A view that doesn't own its text, so it must point at storage that outlives the error, such
    // as a string literal. Equality compares the characters, not the address.
    std::string_view family;
    bool operator==(const Network&) const = default;
};
struct Transformation {
    // Non-owning, under the same lifetime rule as the network family above.
    std::string_view family;
    bool operator==(const Transformation&) const = default;
};
struct GlonassCodePhaseBiases {
    bool operator==(const GlonassCodePhaseBiases&) const = default;
};
struct SsrVtec {
    std::uint16_t message_number = 0;
    bool operator==(const SsrVtec&) const = default;
};
}  // namespace record_kind

// The message family or record a refusal speaks of.
struct RtcmRecordKind {
    using Variant = std::variant<record_kind::StationCoordinates, record_kind::AntennaDescriptor, record_kind::Msm,
                                 record_kind::Ssr, record_kind::LegacyObservations, record_kind::SystemParameters,
                                 record_kind::Text, record_kind::Network, record_kind::Transformation,
                                 record_kind::GlonassCodePhaseBiases, record_kind::SsrVtec>;
    // A default-constructed value holds the first alternative, station coordinates, so set this
    // explicitly before reporting. Equality first checks that both sides hold the same alternative
    // and then compares its members.
    Variant value;

    // "station coordinates 1005/1006", ...: the tail of a message-number refusal.
    std::string description() const;
    std::string debug() const;
    friend bool operator==(const RtcmRecordKind&, const RtcmRecordKind&) = default;
};

namespace msm_mask_problem {
// The satellite has no position in the mask. The 8-bit member is wider than the 64 positions of an
// MSM satellite mask, so it can still hold the offending number, for example 65.
struct SatelliteOutsideMask {
    std::uint8_t satellite = 0;
    bool operator==(const SatelliteOutsideMask&) const = default;
};
// A mask has one bit per satellite, so a second entry for the same satellite can't be expressed
// when written.
struct SatelliteListedTwice {
    std::uint8_t satellite = 0;
    bool operator==(const SatelliteListedTwice&) const = default;
};
struct SignalOutsideMask {
    std::uint8_t signal = 0;
    bool operator==(const SignalOutsideMask&) const = default;
};
// Unlike a signal outside the mask, this number has a position there, but its bit isn't set. The
// mask is kept alongside so that the refusal shows which signals were announced.
struct SignalNotInMask {
    std::uint8_t signal = 0;
    // All 32 signal positions as one word.
    std::uint32_t mask = 0;
    bool operator==(const SignalNotInMask&) const = default;
};
// The signal entry names a satellite that the satellite list lacks, so the cell would have no
// satellite row to belong to.
struct SignalSatelliteNotListed {
    std::uint8_t signal = 0;
    std::uint8_t satellite = 0;
    bool operator==(const SignalSatelliteNotListed&) const = default;
};
// A cell is one satellite and signal pair. The same satellite with two signals, or the same signal
// on two satellites, is no duplicate; only a repeated pair is.
struct CellListedTwice {
    std::uint8_t satellite = 0;
    std::uint8_t signal = 0;
    bool operator==(const CellListedTwice&) const = default;
};
}  // namespace msm_mask_problem

// Why an MSM's satellite, signal or cell masks cannot be written.
struct MsmMaskProblem {
    using Variant = std::variant<msm_mask_problem::SatelliteOutsideMask, msm_mask_problem::SatelliteListedTwice,
                                 msm_mask_problem::SignalOutsideMask, msm_mask_problem::SignalNotInMask,
                                 msm_mask_problem::SignalSatelliteNotListed, msm_mask_problem::CellListedTwice>;
    // Defaults to the first alternative with satellite 0, so an unset problem looks like a real
    // one.
    Variant value;

    // "satellite_outside_mask", ...
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const MsmMaskProblem&, const MsmMaskProblem&) = default;
};

// The MSM quantities only some MSM kinds carry.
enum class MsmOptionalField : std::uint8_t { ExtendedInfo = 0, RoughPhaseRangeRate, FinePhaseRangeRate };
// "extended_info", "rough_phase_range_rate", "fine_phase_range_rate"
std::string_view msm_optional_field_text(MsmOptionalField field);

namespace msm_optional_problem {
// The message kind has a place for the quantity, but no value was given. This is the opposite of
// `NotCarried`, where a value was given and the kind has no place for it.
struct Missing {
    bool operator==(const Missing&) const = default;
};
struct NotCarried {
    bool operator==(const NotCarried&) const = default;
};
// A present value equal to the code the message reserves for "no value".
struct InvalidValue {
    // Holds the raw integer, signed because phase range rates can be negative.
    std::int64_t value = 0;
    bool operator==(const InvalidValue&) const = default;
};
}  // namespace msm_optional_problem

// Says what is wrong with an optional quantity, but not which one or where;
// `encode_error::MsmOptional` adds the field, satellite and signal.
struct MsmOptionalProblem {
    using Variant =
        std::variant<msm_optional_problem::Missing, msm_optional_problem::NotCarried, msm_optional_problem::InvalidValue>;
    Variant value;

    // "missing", "not_carried", "invalid_value"
    std::string_view kind_name() const;
    std::string debug() const;
    friend bool operator==(const MsmOptionalProblem&, const MsmOptionalProblem&) = default;
};

namespace encode_error {
// The value doesn't fit the field's width under its encoding. For example, 256 doesn't fit 8
// unsigned bits, and -128 fits 8 bits of two's complement but not of sign-magnitude. The encoding
// is therefore needed to explain the refusal.
struct FieldOutOfRange {
    std::uint16_t message_number = 0;
    // Owns its text, so a name assembled at run time is fine here. The `std::string_view` fields
    // of other alternatives need text that outlives the error.
    std::string field;
    // 128 bits hold every signed and unsigned 64-bit value without wrapping. The type is a
    // compiler extension, and std::to_string has no overload for it, so formatting code needs its
    // own conversion.
    __int128 value = 0;
    std::uint8_t width = 0;  // bits
    RtcmFieldEncoding encoding = RtcmFieldEncoding::Unsigned;
    bool operator==(const FieldOutOfRange&) const = default;
};
// Negative zero has a zero magnitude, so it can't also express another number. `value` keeps the
// number that conflicted with it.
struct NegativeZeroWithValue {
    std::uint16_t message_number = 0;
    std::string field;
    std::int64_t value = 0;
    bool operator==(const NegativeZeroWithValue&) const = default;
};
struct NegativeZeroMask {
    std::uint16_t message_number = 0;
    std::uint16_t mask = 0;
    bool operator==(const NegativeZeroMask&) const = default;
};
// Pairs the refused number with the family it was checked against; the family's `description()`
// supplies the end of the message.
struct MessageNumber {
    std::uint16_t message_number = 0;
    RtcmRecordKind record;
    bool operator==(const MessageNumber&) const = default;
};
// One type serves both directions of a presence disagreement, and `carried` tells them apart.
// Reports on the same field with different flags are unequal.
struct FieldPresence {
    std::uint16_t message_number = 0;
    RtcmRecordKind record;
    std::string_view field;
    bool carried = false;
    bool operator==(const FieldPresence&) const = default;
};
// The per-satellite form of `FieldPresence`; the satellite number locates the entry at fault.
struct SatelliteFieldPresence {
    std::uint16_t message_number = 0;
    RtcmRecordKind record;
    std::uint8_t satellite = 0;
    std::string_view field;
    bool carried = false;
    bool operator==(const SatelliteFieldPresence&) const = default;
};
struct CountMismatch {
    std::uint16_t message_number = 0;
    std::string_view field;
    std::size_t expected = 0;
    std::size_t actual = 0;
    bool operator==(const CountMismatch&) const = default;
};
// States its limits outright, for rules that a width and encoding alone don't express. All three
// numbers are 128-bit, so they compare without sign or overflow trouble.
struct ValueOutOfRange {
    std::uint16_t message_number = 0;
    std::string field;
    __int128 value = 0;
    __int128 minimum = 0;
    __int128 maximum = 0;
    bool operator==(const ValueOutOfRange&) const = default;
};
// Latin-1 covers code points U+0000 to U+00FF, one byte each: U+00E9 fits, U+20AC doesn't.
// `char32_t` holds any code point whole. There is no message number here, only the field name.
struct NonLatin1Character {
    std::string field;
    char32_t character = 0;
    bool operator==(const NonLatin1Character&) const = default;
};
// The identifier needs more bits than the field has. With a width of 6 the largest identifier is
// 63, so 64 is refused.
struct SatelliteIdOutOfRange {
    std::uint16_t message_number = 0;
    std::string_view field;
    std::uint8_t value = 0;
    std::uint8_t width = 0;
    bool operator==(const SatelliteIdOutOfRange&) const = default;
};
struct SsrSatelliteIdOutOfRange {
    std::uint16_t message_number = 0;
    std::uint8_t value = 0;
    std::uint8_t width = 0;
    bool operator==(const SsrSatelliteIdOutOfRange&) const = default;
};
struct SsrRecordsNotCarried {
    std::uint16_t message_number = 0;
    SsrKind kind = SsrKind::Orbit;
    // Non-owning name of the record list, so it must outlive the error.
    std::string_view records;
    std::size_t count = 0;
    bool operator==(const SsrRecordsNotCarried&) const = default;
};
// Combined messages hold orbit and clock corrections together per satellite, so the two lists must
// have equal length before their entries can be paired.
struct SsrCombinedRecordCounts {
    std::uint16_t message_number = 0;
    std::size_t orbit = 0;
    std::size_t clock = 0;
    bool operator==(const SsrCombinedRecordCounts&) const = default;
};
// The lists are paired by position and each pair shares one satellite identifier, so both entries
// at `index` must name the same satellite. The same satellites in a different order still
// conflict.
struct SsrCombinedSatelliteMismatch {
    std::uint16_t message_number = 0;
    std::size_t index = 0;
    std::uint8_t orbit_satellite = 0;
    std::uint8_t clock_satellite = 0;
    bool operator==(const SsrCombinedSatelliteMismatch&) const = default;
};
struct SsrHighRateClockTerms {
    std::uint16_t message_number = 0;
    std::uint8_t satellite = 0;
    std::int32_t c1 = 0;
    std::int32_t c2 = 0;
    bool operator==(const SsrHighRateClockTerms&) const = default;
};
// `std::size_t` on both sides lets the refusal report a list longer than the message's own count
// field could express.
struct SsrSatelliteCount {
    std::uint16_t message_number = 0;
    std::size_t declared = 0;
    std::size_t records = 0;
    bool operator==(const SsrSatelliteCount&) const = default;
};
struct MsmMask {
    std::uint16_t message_number = 0;
    MsmMaskProblem problem;
    bool operator==(const MsmMask&) const = default;
};
struct MsmOptional {
    std::uint16_t message_number = 0;
    MsmKind kind = MsmKind::Msm1;
    std::uint8_t satellite = 0;
    // Empty when the quantity belongs to the satellite as a whole, as extended info and rough
    // phase range rate do; set for per-signal quantities. An empty value is distinct from signal 0
    // in comparisons.
    std::optional<std::uint8_t> signal;
    MsmOptionalField field = MsmOptionalField::ExtendedInfo;
    MsmOptionalProblem problem;
    bool operator==(const MsmOptional&) const = default;
};
struct TrailingZeroBits {
    std::uint16_t message_number = 0;
    std::size_t bits = 0;
    bool operator==(const TrailingZeroBits&) const = default;
};
// The departure the strict policy refused.
struct StrictDeparture {
    // Held by value, so the error stays valid after the encoder's state is gone. The defaulted
    // comparison relies on `RtcmDeparture` having its own.
    RtcmDeparture departure;
    bool operator==(const StrictDeparture&) const = default;
};
// An RTCM message number fills the first 12 bits of the body, so a one-byte body can't contain it.
struct UnsupportedBodyTooShort {
    std::uint16_t message_number = 0;
    bool operator==(const UnsupportedBodyTooShort&) const = default;
};
// The body's own leading number, `carried`, disagrees with the number stated beside it. Both are
// kept so that the conflict can be shown.
struct UnsupportedBodyNumber {
    std::uint16_t message_number = 0;
    std::uint16_t carried = 0;
    bool operator==(const UnsupportedBodyNumber&) const = default;
};
struct UnsupportedDecodedNumber {
    std::uint16_t message_number = 0;
    bool operator==(const UnsupportedDecodedNumber&) const = default;
};
// The frame header gives the length in 10 bits, so a body can have at most 1023 bytes; 1024 is the
// first length refused.
struct FrameBodyTooLong {
    std::size_t len = 0;
    bool operator==(const FrameBodyTooLong&) const = default;
};
// The reserved header field is 6 bits wide, so 0 to 63 fit while a byte can hold up to 255.
struct FrameReservedOutOfRange {
    std::uint8_t value = 0;
    bool operator==(const FrameReservedOutOfRange&) const = default;
};
}  // namespace encode_error

// Why a message, record or frame cannot be written, in the catalogue's
// order; the kind strings and the Python details follow the same order.
struct RtcmEncodeError {
    using Variant = std::variant<
        encode_error::FieldOutOfRange, encode_error::NegativeZeroWithValue, encode_error::NegativeZeroMask,
        encode_error::MessageNumber, encode_error::FieldPresence, encode_error::SatelliteFieldPresence,
        encode_error::CountMismatch, encode_error::ValueOutOfRange, encode_error::NonLatin1Character,
        encode_error::SatelliteIdOutOfRange, encode_error::SsrSatelliteIdOutOfRange, encode_error::SsrRecordsNotCarried,
        encode_error::SsrCombinedRecordCounts, encode_error::SsrCombinedSatelliteMismatch,
        encode_error::SsrHighRateClockTerms, encode_error::SsrSatelliteCount, encode_error::MsmMask,
        encode_error::MsmOptional, encode_error::TrailingZeroBits, encode_error::StrictDeparture,
        encode_error::UnsupportedBodyTooShort, encode_error::UnsupportedBodyNumber,
        encode_error::UnsupportedDecodedNumber, encode_error::FrameBodyTooLong, encode_error::FrameReservedOutOfRange>;
    // The alternative order is part of the contract: inserting one in the middle shifts `index()`
    // for all that follow. Add a new type in step with the kind strings and the text methods. A
    // default-constructed error holds `FieldOutOfRange`.
    Variant value;

    // "field_out_of_range", ...
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const RtcmEncodeError&, const RtcmEncodeError&) = default;
};

namespace vtec_problem {
struct ComputationTime {
    bool operator==(const ComputationTime&) const = default;
};
struct Frequency {
    bool operator==(const Frequency&) const = default;
};
struct NonFiniteCoordinates {
    bool operator==(const NonFiniteCoordinates&) const = default;
};
struct MessageIdentity {
    std::uint16_t message_number = 0;
    bool operator==(const MessageIdentity&) const = default;
};
// Keeps the count found, so that an empty message and one with too many layers can be told apart.
struct LayerCount {
    std::size_t layers = 0;
    bool operator==(const LayerCount&) const = default;
};
struct InvalidGeometry {
    bool operator==(const InvalidGeometry&) const = default;
};
struct BelowHorizon {
    bool operator==(const BelowHorizon&) const = default;
};
// Degree and order are reported as a pair, because in a spherical harmonic expansion the order
// can't exceed the degree: degree 2 with order 3 describes no valid set of terms.
struct LayerDegreeOrder {
    std::size_t layer_index = 0;
    std::uint8_t degree = 0;
    std::uint8_t order = 0;
    bool operator==(const LayerDegreeOrder&) const = default;
};
// Cosine and sine lists are counted separately because their lengths differ: sine terms of order
// zero vanish. A full expansion of degree 2 and order 2 has 6 cosine and 3 sine terms. Both pairs
// are kept even if only one is wrong.
struct CoefficientCounts {
    std::size_t layer_index = 0;
    std::size_t cosine_expected = 0;
    std::size_t cosine_actual = 0;
    std::size_t sine_expected = 0;
    std::size_t sine_actual = 0;
    bool operator==(const CoefficientCounts&) const = default;
};
// Identifies only the layer; `MissingCoefficient` also names the list and the position in it.
struct UnavailableCoefficient {
    std::size_t layer_index = 0;
    bool operator==(const UnavailableCoefficient&) const = default;
};
struct ShellNotAboveReceiver {
    std::size_t layer_index = 0;
    bool operator==(const ShellNotAboveReceiver&) const = default;
};
struct MissingCoefficient {
    std::size_t layer_index = 0;
    // Non-owning, so it should refer to a literal or other long-lived text.
    std::string_view field;
    std::size_t index = 0;
    bool operator==(const MissingCoefficient&) const = default;
};
struct InvalidMappingFactor {
    std::size_t layer_index = 0;
    bool operator==(const InvalidMappingFactor&) const = default;
};
struct PhysicalResultOutOfRange {
    std::string_view field;
    bool operator==(const PhysicalResultOutOfRange&) const = default;
};
}  // namespace vtec_problem

// Why an SSR VTEC message cannot be evaluated.
struct VtecEvaluationProblem {
    using Variant = std::variant<vtec_problem::ComputationTime, vtec_problem::Frequency,
                                 vtec_problem::NonFiniteCoordinates, vtec_problem::MessageIdentity,
                                 vtec_problem::LayerCount, vtec_problem::InvalidGeometry, vtec_problem::BelowHorizon,
                                 vtec_problem::LayerDegreeOrder, vtec_problem::CoefficientCounts,
                                 vtec_problem::UnavailableCoefficient, vtec_problem::ShellNotAboveReceiver,
                                 vtec_problem::MissingCoefficient, vtec_problem::InvalidMappingFactor,
                                 vtec_problem::PhysicalResultOutOfRange>;
    // As in the other error types, the held alternative selects the problem, and an unset value
    // reads as `ComputationTime`.
    Variant value;

    // "computation_time", ...
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const VtecEvaluationProblem&, const VtecEvaluationProblem&) = default;
};

namespace conversion_error {
struct SatelliteIdOutOfRange {
    std::uint16_t message_number = 0;
    // Must never be null: the comparison builds a std::string_view from it, which is undefined for
    // a null pointer. The empty default keeps a fresh object comparable.
    const char* field = "";
    std::uint8_t value = 0;
    std::uint8_t width = 0;
    // Written by hand because a defaulted comparison would compare the `field` pointers. Equal
    // names in separate storage would then count as different; the views compare their characters.
    bool operator==(const SatelliteIdOutOfRange& o) const {
        return message_number == o.message_number && std::string_view(field) == o.field && value == o.value &&
               width == o.width;
    }
};
struct InvalidSatellite {
    std::uint16_t message_number = 0;
    const char* field = "";
    std::uint8_t value = 0;
    id::SatelliteIdError error;
    // Compares the nested error through its `field` and `reason` text only. If that type gains
    // another member that matters, it has to be added here, or errors differing only in it will
    // compare equal.
    bool operator==(const InvalidSatellite& o) const {
        return message_number == o.message_number && std::string_view(field) == o.field && value == o.value &&
               std::string_view(error.field) == o.error.field && std::string_view(error.reason) == o.error.reason;
    }
};
struct SbasPrnOutsideWindow {
    std::uint8_t value = 0;
    std::uint16_t broadcast_prn = 0;
    bool operator==(const SbasPrnOutsideWindow&) const = default;
};
struct NoLnavRecord {
    std::uint8_t value = 0;
    id::GnssSatelliteId satellite{};
    bool operator==(const NoLnavRecord&) const = default;
};
// The full week is 32 bits and the broadcast week 16, because a navigation message sends the week
// number shortened. With a 10-bit week, for example, full week 2300 matches 252, since 2300 - 2 *
// 1024 = 252; any other broadcast value would conflict.
struct WeekMismatch {
    std::uint16_t message_number = 0;
    std::uint32_t full_week = 0;
    std::uint16_t week = 0;
    bool operator==(const WeekMismatch&) const = default;
};
// The NavIC form needs no message number, since the type itself already identifies the source.
struct NavicWeekMismatch {
    std::uint32_t full_week = 0;
    std::uint16_t week = 0;
    bool operator==(const NavicWeekMismatch&) const = default;
};
struct TimeNotRepresentable {
    const char* field = "";
    // Compares names by content, so `field` must be a valid C string here too.
    bool operator==(const TimeNotRepresentable& o) const { return std::string_view(field) == o.field; }
};
struct GalileoWeekOverflow {
    bool operator==(const GalileoWeekOverflow&) const = default;
};
// Several index values are spare, so the one received is recorded. `SisaNoPrediction` needs no
// member because it stands for a single condition.
struct SisaSpare {
    std::uint8_t index = 0;
    bool operator==(const SisaSpare&) const = default;
};
struct SisaNoPrediction {
    bool operator==(const SisaNoPrediction&) const = default;
};
// The index lies outside the range known for the system. `UraNoPrediction` has the same members
// but reports a different condition, so the two never compare equal inside the variant.
struct UraOutOfRange {
    id::GnssSystem system = id::GnssSystem::Gps;
    std::uint8_t index = 0;
    bool operator==(const UraOutOfRange&) const = default;
};
struct UraNoPrediction {
    id::GnssSystem system = id::GnssSystem::Gps;
    std::uint8_t index = 0;
    bool operator==(const UraNoPrediction&) const = default;
};
// Wraps the LNAV record error unchanged, keeping its detail instead of reducing it to text.
struct FitInterval {
    rinex_nav::LnavRecordError error;
    bool operator==(const FitInterval&) const = default;
};
// Nests a whole `VtecEvaluationProblem`, so callers reach the exact cause through two variants:
// this one first, then `problem.value`.
struct VtecEvaluation {
    VtecEvaluationProblem problem;
    bool operator==(const VtecEvaluation&) const = default;
};
}  // namespace conversion_error

// Why a decoded message cannot be converted into a broadcast record or
// evaluated, in the catalogue's order.
struct RtcmConversionError {
    using Variant =
        std::variant<conversion_error::SatelliteIdOutOfRange, conversion_error::InvalidSatellite,
                     conversion_error::SbasPrnOutsideWindow, conversion_error::NoLnavRecord,
                     conversion_error::WeekMismatch, conversion_error::NavicWeekMismatch,
                     conversion_error::TimeNotRepresentable, conversion_error::GalileoWeekOverflow,
                     conversion_error::SisaSpare, conversion_error::SisaNoPrediction,
                     conversion_error::UraOutOfRange, conversion_error::UraNoPrediction,
                     conversion_error::FitInterval, conversion_error::VtecEvaluation>;
    // Comparison works across all alternatives because each supplies its own operator, including
    // the handwritten ones for `const char*` members. A new alternative with such a pointer needs
    // the same treatment, as a defaulted operator would compile but compare addresses.
    Variant value;

    // "satellite_id_out_of_range", ...
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const RtcmConversionError&, const RtcmConversionError&) = default;
};

}  // namespace veldrian_core::rtcm
