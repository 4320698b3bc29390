#include "rtcm/encode_error.hpp"

#include <array>
#include <type_traits>

#include "error/text_forms.hpp"

namespace veldrian_core::rtcm {
namespace {

using std::to_string;
using error::debug_str;
using error::i128_text;
using error::u128_text;

constexpr std::array<std::string_view, 12> kConversionKinds = {
    "satellite_id_out_of_range", "invalid_satellite", "sbas_prn_outside_window", "no_lnav_record",
    "week_mismatch",             "navic_week_mismatch", "time_not_representable", "galileo_week_overflow",
    "sisa_spare",                "sisa_no_prediction", "ura_out_of_range",        "ura_no_prediction",
};

// 2^bits - 1 for bits up to 127.
unsigned __int128 all_ones(unsigned bits) {
    if (bits == 0) {
        return 0;
    }
    return (static_cast<unsigned __int128>(1) << bits) - 1;
}

std::string range_text(std::uint8_t width, RtcmFieldEncoding encoding) {
    switch (encoding) {
        case RtcmFieldEncoding::Unsigned: return "unsigned field (0..=" + u128_text(all_ones(width)) + ")";
        case RtcmFieldEncoding::TwosComplement: {
            const unsigned __int128 half = width == 0 ? 0 : static_cast<unsigned __int128>(1) << (width - 1);
            const unsigned __int128 top = half == 0 ? 0 : half - 1;
            return "two's-complement field (" + std::string(half == 0 ? "" : "-") + u128_text(half) +
                   "..=" + u128_text(top) + ")";
        }
        case RtcmFieldEncoding::SignMagnitude: {
            const std::string top = u128_text(width == 0 ? 0 : all_ones(width - 1u));
            return "sign-magnitude field (-" + top + "..=" + top + ")";
        }
    }
    return "";
}

}  // namespace

std::string_view field_encoding_label(RtcmFieldEncoding encoding) {
    switch (encoding) {
        case RtcmFieldEncoding::Unsigned: return "unsigned";
        case RtcmFieldEncoding::TwosComplement: return "twos_complement";
        case RtcmFieldEncoding::SignMagnitude: return "sign_magnitude";
    }
    return "";
}

std::string_view field_encoding_debug_name(RtcmFieldEncoding encoding) {
    switch (encoding) {
        case RtcmFieldEncoding::Unsigned: return "Unsigned";
        case RtcmFieldEncoding::TwosComplement: return "TwosComplement";
        case RtcmFieldEncoding::SignMagnitude: return "SignMagnitude";
    }
    return "";
}

std::string_view RtcmEncodeError::kind_name() const {
    return value.index() == 0 ? "field_out_of_range" : "negative_zero_with_value";
}

std::string RtcmEncodeError::display() const {
    if (const auto* e = std::get_if<encode_error::FieldOutOfRange>(&value)) {
        return "RTCM " + to_string(e->message_number) + " " + e->field + " " + i128_text(e->value) +
               " does not fit its " + to_string(e->width) + "-bit " + range_text(e->width, e->encoding);
    }
    const auto& e = std::get<encode_error::NegativeZeroWithValue>(value);
    return "RTCM " + to_string(e.message_number) + " " + e.field + " is marked negative zero but holds " +
           to_string(e.value);
}

std::string RtcmEncodeError::debug() const {
    if (const auto* e = std::get_if<encode_error::FieldOutOfRange>(&value)) {
        return "FieldOutOfRange { message_number: " + to_string(e->message_number) + ", field: " +
               debug_str(e->field) + ", value: " + i128_text(e->value) + ", width: " + to_string(e->width) +
               ", encoding: " + std::string(field_encoding_debug_name(e->encoding)) + " }";
    }
    const auto& e = std::get<encode_error::NegativeZeroWithValue>(value);
    return "NegativeZeroWithValue { message_number: " + to_string(e.message_number) + ", field: " +
           debug_str(e.field) + ", value: " + to_string(e.value) + " }";
}

std::string_view RtcmConversionError::kind_name() const { return kConversionKinds[value.index()]; }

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
                return "invalid " + std::string(e.field) + " in " + to_string(e.message_number) + ": " +
                       e.error.display();
            } else if constexpr (std::is_same_v<T, SbasPrnOutsideWindow>) {
                return "GPS PRN " + to_string(e.value) + " in 1019 names SBAS PRN " + to_string(e.broadcast_prn) +
                       ", outside the SBAS broadcast PRN window";
            } else if constexpr (std::is_same_v<T, NoLnavRecord>) {
                return "1019 satellite " + to_string(e.value) + " names " + e.satellite.token() +
                       ", which has no GPS LNAV broadcast record";
            } else if constexpr (std::is_same_v<T, WeekMismatch>) {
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
                return "RTCM Galileo ephemeris SISA index 255 indicates no accuracy prediction available (NAPA)";
            } else if constexpr (std::is_same_v<T, UraOutOfRange>) {
                return "RTCM " + std::string(id::system_display_name(e.system)) + " ephemeris URA index " +
                       to_string(e.index) + " exceeds 4-bit range";
            } else {
                static_assert(std::is_same_v<T, UraNoPrediction>);
                return "RTCM " + std::string(id::system_display_name(e.system)) + " ephemeris URA index " +
                       to_string(e.index) + " has no accuracy prediction";
            }
        },
        value);
}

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
                return "UraOutOfRange { system: " + std::string(id::system_serialised_name(e.system)) +
                       ", index: " + to_string(e.index) + " }";
            } else {
                return "UraNoPrediction { system: " + std::string(id::system_serialised_name(e.system)) +
                       ", index: " + to_string(e.index) + " }";
            }
        },
        value);
}

}  // namespace veldrian_core::rtcm
