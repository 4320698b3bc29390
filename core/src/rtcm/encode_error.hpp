// Typed refusals of the RTCM 3 codec: why a message, record or frame cannot
// be written (`RtcmEncodeError`) and why a decoded message cannot be turned
// into a broadcast record (`RtcmConversionError`). Both travel inside the
// core error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "id/id.hpp"

namespace veldrian_core::rtcm {

enum class RtcmFieldEncoding : std::uint8_t {
    Unsigned = 0,
    TwosComplement = 1,
    SignMagnitude = 2,
};

// "unsigned", "twos_complement", "sign_magnitude"
std::string_view field_encoding_label(RtcmFieldEncoding encoding);
// "Unsigned", "TwosComplement", "SignMagnitude"
std::string_view field_encoding_debug_name(RtcmFieldEncoding encoding);

namespace encode_error {
struct FieldOutOfRange {
    std::uint16_t message_number = 0;
    std::string field;
    __int128 value = 0;
    std::uint8_t width = 0;  // bits
    RtcmFieldEncoding encoding = RtcmFieldEncoding::Unsigned;
    bool operator==(const FieldOutOfRange&) const = default;
};
struct NegativeZeroWithValue {
    std::uint16_t message_number = 0;
    std::string field;
    std::int64_t value = 0;
    bool operator==(const NegativeZeroWithValue&) const = default;
};
}  // namespace encode_error

// The writer refusals built so far, in the declared order of the codec's
// catalogue (the message-family refusals join as the writers arrive).
struct RtcmEncodeError {
    using Variant = std::variant<encode_error::FieldOutOfRange, encode_error::NegativeZeroWithValue>;
    Variant value;

    // "field_out_of_range", "negative_zero_with_value"
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const RtcmEncodeError&, const RtcmEncodeError&) = default;
};

namespace conversion_error {
struct SatelliteIdOutOfRange {
    std::uint16_t message_number = 0;
    const char* field = "";
    std::uint8_t value = 0;
    std::uint8_t width = 0;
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
struct WeekMismatch {
    std::uint16_t message_number = 0;
    std::uint32_t full_week = 0;
    std::uint16_t week = 0;
    bool operator==(const WeekMismatch&) const = default;
};
struct NavicWeekMismatch {
    std::uint32_t full_week = 0;
    std::uint16_t week = 0;
    bool operator==(const NavicWeekMismatch&) const = default;
};
struct TimeNotRepresentable {
    const char* field = "";
    bool operator==(const TimeNotRepresentable& o) const { return std::string_view(field) == o.field; }
};
struct GalileoWeekOverflow {
    bool operator==(const GalileoWeekOverflow&) const = default;
};
struct SisaSpare {
    std::uint8_t index = 0;
    bool operator==(const SisaSpare&) const = default;
};
struct SisaNoPrediction {
    bool operator==(const SisaNoPrediction&) const = default;
};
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
}  // namespace conversion_error

// The converter refusals built so far, in catalogue order; the two that
// carry a broadcast-record error and a VTEC evaluation problem join with
// those subsystems.
struct RtcmConversionError {
    using Variant =
        std::variant<conversion_error::SatelliteIdOutOfRange, conversion_error::InvalidSatellite,
                     conversion_error::SbasPrnOutsideWindow, conversion_error::NoLnavRecord,
                     conversion_error::WeekMismatch, conversion_error::NavicWeekMismatch,
                     conversion_error::TimeNotRepresentable, conversion_error::GalileoWeekOverflow,
                     conversion_error::SisaSpare, conversion_error::SisaNoPrediction,
                     conversion_error::UraOutOfRange, conversion_error::UraNoPrediction>;
    Variant value;

    // "satellite_id_out_of_range", ...
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const RtcmConversionError&, const RtcmConversionError&) = default;
};

}  // namespace veldrian_core::rtcm
