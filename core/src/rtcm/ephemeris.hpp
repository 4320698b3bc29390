// The seven RTCM 3 broadcast-ephemeris messages (1019, 1020, 1041, 1042,
// 1044, 1045, 1046). Each record holds the transmitted integers as they are,
// never scaled, so a body read and written back comes out bit for bit. One
// constant field table per record states its layout; the reader, the writer
// and the Python class all walk that table.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <tuple>

#include "id/id.hpp"
#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::ephemeris {

enum class FieldCoding : std::uint8_t { Unsigned, TwosComplement, SignMagnitude, Flag };

// One body field: its name (also the Python argument and attribute), the
// member that stores it, its width on the wire and its coding. A
// sign-magnitude field also names its bit in the GLONASS negative-zero mask.
template <typename Record, typename Storage>
struct Field {
    using record_type = Record;
    using storage_type = Storage;
    const char* name;
    Storage Record::*member;
    std::uint8_t width;
    FieldCoding coding;
    std::uint8_t negative_zero_bit = 0;
};

template <typename R, typename T>
constexpr Field<R, T> unsigned_field(const char* name, T R::*member, std::uint8_t width) {
    return {name, member, width, FieldCoding::Unsigned};
}
template <typename R, typename T>
constexpr Field<R, T> signed_field(const char* name, T R::*member, std::uint8_t width) {
    return {name, member, width, FieldCoding::TwosComplement};
}
template <typename R>
constexpr Field<R, bool> flag_field(const char* name, bool R::*member) {
    return {name, member, 1, FieldCoding::Flag};
}
template <typename R, typename T>
constexpr Field<R, T> sign_magnitude_field(const char* name, T R::*member, std::uint8_t width, std::uint8_t bit) {
    return {name, member, width, FieldCoding::SignMagnitude, bit};
}

// The satellite a raw id names: `system` and the id when it fits `width`
// bits and lies in 1..=99; otherwise the conversion refusal naming `label`
// and the message.
std::expected<id::GnssSatelliteId, error::Error> raw_satellite(id::GnssSystem system, std::uint8_t raw,
                                                               unsigned width, const char* label,
                                                               std::uint16_t message_number);

// The operations every record has. `decode_body` reads a whole body and lets
// the context judge the bits after the last field.
#define VELDRIAN_EPHEMERIS_OPERATIONS(Record)                                                                \
    static std::expected<Record, DecodeError> read(bits::BitReader& reader);                                \
    static std::expected<Record, DecodeError> decode_body(std::span<const std::uint8_t> body,              \
                                                          DecodeContext& context);                          \
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;                  \
    std::expected<id::GnssSatelliteId, error::Error> satellite() const;                                     \
    friend bool operator==(const Record&, const Record&) = default;

struct GpsEphemeris {
    static constexpr std::uint16_t message_number = 1019;
    std::uint8_t satellite_id = 0;
    std::uint16_t week_number = 0;
    std::uint8_t sv_accuracy = 0;
    std::uint8_t code_on_l2 = 0;
    std::int32_t idot = 0;
    std::uint8_t iode = 0;
    std::uint16_t t_oc = 0;
    std::int16_t a_f2 = 0;
    std::int32_t a_f1 = 0;
    std::int32_t a_f0 = 0;
    std::uint16_t iodc = 0;
    std::int32_t c_rs = 0;
    std::int32_t delta_n = 0;
    std::int64_t m0 = 0;
    std::int32_t c_uc = 0;
    std::uint64_t eccentricity = 0;
    std::int32_t c_us = 0;
    std::uint64_t sqrt_a = 0;
    std::uint16_t t_oe = 0;
    std::int32_t c_ic = 0;
    std::int64_t omega0 = 0;
    std::int32_t c_is = 0;
    std::int64_t i0 = 0;
    std::int32_t c_rc = 0;
    std::int64_t omega = 0;
    std::int32_t omega_dot = 0;
    std::int16_t t_gd = 0;
    std::uint8_t sv_health = 0;
    bool l2_p_data_flag = false;
    bool fit_interval = false;
    TrailingBits trailing_bits;

    VELDRIAN_EPHEMERIS_OPERATIONS(GpsEphemeris)
};

struct GlonassEphemeris {
    static constexpr std::uint16_t message_number = 1020;
    std::uint8_t satellite_id = 0;
    std::uint8_t frequency_channel = 0;
    bool almanac_health = false;
    bool almanac_health_availability = false;
    std::uint8_t p1 = 0;
    std::uint16_t t_k = 0;
    bool b_n_msb = false;
    bool p2 = false;
    std::uint8_t t_b = 0;
    std::int32_t xn_dot = 0;
    std::int32_t xn = 0;
    std::int8_t xn_dot_dot = 0;
    std::int32_t yn_dot = 0;
    std::int32_t yn = 0;
    std::int8_t yn_dot_dot = 0;
    std::int32_t zn_dot = 0;
    std::int32_t zn = 0;
    std::int8_t zn_dot_dot = 0;
    bool p3 = false;
    std::int16_t gamma_n = 0;
    std::uint8_t m_p = 0;
    bool m_l_n_third = false;
    std::int32_t tau_n = 0;
    std::int8_t delta_tau_n = 0;
    std::uint8_t e_n = 0;
    bool m_p4 = false;
    std::uint8_t m_f_t = 0;
    std::uint16_t m_n_t = 0;
    std::uint8_t m_m = 0;
    bool additional_data_available = false;
    std::uint16_t n_a = 0;
    std::int64_t tau_c = 0;
    std::uint8_t m_n4 = 0;
    std::int32_t m_tau_gps = 0;
    bool m_l_n_fifth = false;
    std::uint8_t reserved = 0;
    // Bit k: the k-th sign-magnitude field arrived as negative zero.
    std::uint16_t negative_zero = 0;
    TrailingBits trailing_bits;

    VELDRIAN_EPHEMERIS_OPERATIONS(GlonassEphemeris)
};

struct NavicEphemeris {
    static constexpr std::uint16_t message_number = 1041;
    std::uint8_t satellite_id = 0;
    std::uint16_t week_number = 0;
    std::int32_t a_f0 = 0;
    std::int32_t a_f1 = 0;
    std::int16_t a_f2 = 0;
    std::uint8_t ura = 0;
    std::uint16_t t_oc = 0;
    std::int16_t t_gd = 0;
    std::int32_t delta_n = 0;
    std::uint8_t iodec = 0;
    std::uint16_t reserved = 0;
    bool l5_flag = false;
    bool s_flag = false;
    std::int32_t c_uc = 0;
    std::int32_t c_us = 0;
    std::int32_t c_ic = 0;
    std::int32_t c_is = 0;
    std::int32_t c_rc = 0;
    std::int32_t c_rs = 0;
    std::int32_t idot = 0;
    std::int64_t m0 = 0;
    std::uint16_t t_oe = 0;
    std::uint64_t eccentricity = 0;
    std::uint64_t sqrt_a = 0;
    std::int64_t omega0 = 0;
    std::int64_t omega = 0;
    std::int32_t omega_dot = 0;
    std::int64_t i0 = 0;
    std::uint8_t spare_df544 = 0;
    std::uint8_t spare_df545 = 0;
    TrailingBits trailing_bits;

    // The two health flags as one number, L5 in the high bit.
    std::uint8_t health() const noexcept { return static_cast<std::uint8_t>((l5_flag ? 2 : 0) + (s_flag ? 1 : 0)); }

    VELDRIAN_EPHEMERIS_OPERATIONS(NavicEphemeris)
};

struct BeidouEphemeris {
    static constexpr std::uint16_t message_number = 1042;
    std::uint8_t satellite_id = 0;
    std::uint16_t week_number = 0;
    std::uint8_t sv_urai = 0;
    std::int32_t idot = 0;
    std::uint8_t aode = 0;
    std::uint32_t t_oc = 0;
    std::int16_t a_f2 = 0;
    std::int32_t a_f1 = 0;
    std::int32_t a_f0 = 0;
    std::uint8_t aodc = 0;
    std::int32_t c_rs = 0;
    std::int32_t delta_n = 0;
    std::int64_t m0 = 0;
    std::int32_t c_uc = 0;
    std::uint64_t eccentricity = 0;
    std::int32_t c_us = 0;
    std::uint64_t sqrt_a = 0;
    std::uint32_t t_oe = 0;
    std::int32_t c_ic = 0;
    std::int64_t omega0 = 0;
    std::int32_t c_is = 0;
    std::int64_t i0 = 0;
    std::int32_t c_rc = 0;
    std::int64_t omega = 0;
    std::int32_t omega_dot = 0;
    std::int16_t t_gd1 = 0;
    std::int16_t t_gd2 = 0;
    bool sv_health = false;
    TrailingBits trailing_bits;

    VELDRIAN_EPHEMERIS_OPERATIONS(BeidouEphemeris)
};

struct QzssEphemeris {
    static constexpr std::uint16_t message_number = 1044;
    std::uint8_t satellite_id = 0;
    std::uint16_t t_oc = 0;
    std::int16_t a_f2 = 0;
    std::int32_t a_f1 = 0;
    std::int32_t a_f0 = 0;
    std::uint8_t iode = 0;
    std::int32_t c_rs = 0;
    std::int32_t delta_n = 0;
    std::int64_t m0 = 0;
    std::int32_t c_uc = 0;
    std::uint64_t eccentricity = 0;
    std::int32_t c_us = 0;
    std::uint64_t sqrt_a = 0;
    std::uint16_t t_oe = 0;
    std::int32_t c_ic = 0;
    std::int64_t omega0 = 0;
    std::int32_t c_is = 0;
    std::int64_t i0 = 0;
    std::int32_t c_rc = 0;
    std::int64_t omega = 0;
    std::int32_t omega_dot = 0;
    std::int32_t idot = 0;
    std::uint8_t codes_on_l2 = 0;
    std::uint16_t week_number = 0;
    std::uint8_t ura = 0;
    std::uint8_t sv_health = 0;
    std::int16_t t_gd = 0;
    std::uint16_t iodc = 0;
    bool fit_interval = false;
    TrailingBits trailing_bits;

    VELDRIAN_EPHEMERIS_OPERATIONS(QzssEphemeris)
};

// The 25 fields Galileo F/NAV and I/NAV share, in wire order; the accuracy
// index is `sisa` in F/NAV and `sisa_index` in I/NAV.
struct GalileoCommon {
    std::uint8_t satellite_id = 0;
    std::uint16_t week_number = 0;
    std::uint16_t iod_nav = 0;
    std::uint8_t sisa = 0;
    std::int32_t idot = 0;
    std::uint16_t t_oc = 0;
    std::int16_t a_f2 = 0;
    std::int32_t a_f1 = 0;
    std::int64_t a_f0 = 0;
    std::int32_t c_rs = 0;
    std::int32_t delta_n = 0;
    std::int64_t m0 = 0;
    std::int32_t c_uc = 0;
    std::uint64_t eccentricity = 0;
    std::int32_t c_us = 0;
    std::uint64_t sqrt_a = 0;
    std::uint16_t t_oe = 0;
    std::int32_t c_ic = 0;
    std::int64_t omega0 = 0;
    std::int32_t c_is = 0;
    std::int64_t i0 = 0;
    std::int32_t c_rc = 0;
    std::int64_t omega = 0;
    std::int32_t omega_dot = 0;
    std::int16_t bgd_e5a_e1 = 0;
    friend bool operator==(const GalileoCommon&, const GalileoCommon&) = default;
};

struct GalileoFnavEphemeris : GalileoCommon {
    static constexpr std::uint16_t message_number = 1045;
    std::uint8_t e5a_signal_health = 0;
    bool e5a_data_validity = false;
    std::uint8_t reserved = 0;
    TrailingBits trailing_bits;

    VELDRIAN_EPHEMERIS_OPERATIONS(GalileoFnavEphemeris)
};

struct GalileoInavEphemeris : GalileoCommon {
    static constexpr std::uint16_t message_number = 1046;
    std::int16_t bgd_e5b_e1 = 0;
    std::uint8_t e5b_signal_health = 0;
    bool e5b_data_validity = false;
    std::uint8_t e1b_signal_health = 0;
    bool e1b_data_validity = false;
    std::uint8_t reserved = 0;
    TrailingBits trailing_bits;

    VELDRIAN_EPHEMERIS_OPERATIONS(GalileoInavEphemeris)
};

#undef VELDRIAN_EPHEMERIS_OPERATIONS

// The layout of each record: its body fields in wire order, and the system,
// width and label of its raw satellite id.
template <typename Record>
struct Layout;

template <>
struct Layout<GpsEphemeris> {
    using R = GpsEphemeris;
    static constexpr id::GnssSystem system = id::GnssSystem::Gps;
    static constexpr unsigned satellite_width = 6;
    static constexpr const char* satellite_label = "GPS PRN";
    static constexpr const char* title = "GPS ephemeris 1019";
    static constexpr auto fields = std::tuple{
        unsigned_field("satellite_id", &R::satellite_id, 6),
        unsigned_field("week_number", &R::week_number, 10),
        unsigned_field("sv_accuracy", &R::sv_accuracy, 4),
        unsigned_field("code_on_l2", &R::code_on_l2, 2),
        signed_field("idot", &R::idot, 14),
        unsigned_field("iode", &R::iode, 8),
        unsigned_field("t_oc", &R::t_oc, 16),
        signed_field("a_f2", &R::a_f2, 8),
        signed_field("a_f1", &R::a_f1, 16),
        signed_field("a_f0", &R::a_f0, 22),
        unsigned_field("iodc", &R::iodc, 10),
        signed_field("c_rs", &R::c_rs, 16),
        signed_field("delta_n", &R::delta_n, 16),
        signed_field("m0", &R::m0, 32),
        signed_field("c_uc", &R::c_uc, 16),
        unsigned_field("eccentricity", &R::eccentricity, 32),
        signed_field("c_us", &R::c_us, 16),
        unsigned_field("sqrt_a", &R::sqrt_a, 32),
        unsigned_field("t_oe", &R::t_oe, 16),
        signed_field("c_ic", &R::c_ic, 16),
        signed_field("omega0", &R::omega0, 32),
        signed_field("c_is", &R::c_is, 16),
        signed_field("i0", &R::i0, 32),
        signed_field("c_rc", &R::c_rc, 16),
        signed_field("omega", &R::omega, 32),
        signed_field("omega_dot", &R::omega_dot, 24),
        signed_field("t_gd", &R::t_gd, 8),
        unsigned_field("sv_health", &R::sv_health, 6),
        flag_field("l2_p_data_flag", &R::l2_p_data_flag),
        flag_field("fit_interval", &R::fit_interval),
    };
};

template <>
struct Layout<GlonassEphemeris> {
    using R = GlonassEphemeris;
    static constexpr id::GnssSystem system = id::GnssSystem::Glonass;
    static constexpr unsigned satellite_width = 6;
    static constexpr const char* satellite_label = "GLONASS slot";
    static constexpr const char* title = "GLONASS ephemeris 1020";
    static constexpr auto fields = std::tuple{
        unsigned_field("satellite_id", &R::satellite_id, 6),
        unsigned_field("frequency_channel", &R::frequency_channel, 5),
        flag_field("almanac_health", &R::almanac_health),
        flag_field("almanac_health_availability", &R::almanac_health_availability),
        unsigned_field("p1", &R::p1, 2),
        unsigned_field("t_k", &R::t_k, 12),
        flag_field("b_n_msb", &R::b_n_msb),
        flag_field("p2", &R::p2),
        unsigned_field("t_b", &R::t_b, 7),
        sign_magnitude_field("xn_dot", &R::xn_dot, 24, 0),
        sign_magnitude_field("xn", &R::xn, 27, 1),
        sign_magnitude_field("xn_dot_dot", &R::xn_dot_dot, 5, 2),
        sign_magnitude_field("yn_dot", &R::yn_dot, 24, 3),
        sign_magnitude_field("yn", &R::yn, 27, 4),
        sign_magnitude_field("yn_dot_dot", &R::yn_dot_dot, 5, 5),
        sign_magnitude_field("zn_dot", &R::zn_dot, 24, 6),
        sign_magnitude_field("zn", &R::zn, 27, 7),
        sign_magnitude_field("zn_dot_dot", &R::zn_dot_dot, 5, 8),
        flag_field("p3", &R::p3),
        sign_magnitude_field("gamma_n", &R::gamma_n, 11, 9),
        unsigned_field("m_p", &R::m_p, 2),
        flag_field("m_l_n_third", &R::m_l_n_third),
        sign_magnitude_field("tau_n", &R::tau_n, 22, 10),
        sign_magnitude_field("delta_tau_n", &R::delta_tau_n, 5, 11),
        unsigned_field("e_n", &R::e_n, 5),
        flag_field("m_p4", &R::m_p4),
        unsigned_field("m_f_t", &R::m_f_t, 4),
        unsigned_field("m_n_t", &R::m_n_t, 11),
        unsigned_field("m_m", &R::m_m, 2),
        flag_field("additional_data_available", &R::additional_data_available),
        unsigned_field("n_a", &R::n_a, 11),
        sign_magnitude_field("tau_c", &R::tau_c, 32, 12),
        unsigned_field("m_n4", &R::m_n4, 5),
        sign_magnitude_field("m_tau_gps", &R::m_tau_gps, 22, 13),
        flag_field("m_l_n_fifth", &R::m_l_n_fifth),
        unsigned_field("reserved", &R::reserved, 7),
    };
};

template <>
struct Layout<NavicEphemeris> {
    using R = NavicEphemeris;
    static constexpr id::GnssSystem system = id::GnssSystem::Navic;
    static constexpr unsigned satellite_width = 6;
    static constexpr const char* satellite_label = "NavIC PRN";
    static constexpr const char* title = "NavIC ephemeris 1041";
    static constexpr auto fields = std::tuple{
        unsigned_field("satellite_id", &R::satellite_id, 6),
        unsigned_field("week_number", &R::week_number, 10),
        signed_field("a_f0", &R::a_f0, 22),
        signed_field("a_f1", &R::a_f1, 16),
        signed_field("a_f2", &R::a_f2, 8),
        unsigned_field("ura", &R::ura, 4),
        unsigned_field("t_oc", &R::t_oc, 16),
        signed_field("t_gd", &R::t_gd, 8),
        signed_field("delta_n", &R::delta_n, 22),
        unsigned_field("iodec", &R::iodec, 8),
        unsigned_field("reserved", &R::reserved, 10),
        flag_field("l5_flag", &R::l5_flag),
        flag_field("s_flag", &R::s_flag),
        signed_field("c_uc", &R::c_uc, 15),
        signed_field("c_us", &R::c_us, 15),
        signed_field("c_ic", &R::c_ic, 15),
        signed_field("c_is", &R::c_is, 15),
        signed_field("c_rc", &R::c_rc, 15),
        signed_field("c_rs", &R::c_rs, 15),
        signed_field("idot", &R::idot, 14),
        signed_field("m0", &R::m0, 32),
        unsigned_field("t_oe", &R::t_oe, 16),
        unsigned_field("eccentricity", &R::eccentricity, 32),
        unsigned_field("sqrt_a", &R::sqrt_a, 32),
        signed_field("omega0", &R::omega0, 32),
        signed_field("omega", &R::omega, 32),
        signed_field("omega_dot", &R::omega_dot, 22),
        signed_field("i0", &R::i0, 32),
        unsigned_field("spare_df544", &R::spare_df544, 2),
        unsigned_field("spare_df545", &R::spare_df545, 2),
    };
};

template <>
struct Layout<BeidouEphemeris> {
    using R = BeidouEphemeris;
    static constexpr id::GnssSystem system = id::GnssSystem::BeiDou;
    static constexpr unsigned satellite_width = 6;
    static constexpr const char* satellite_label = "BeiDou satellite ID";
    static constexpr const char* title = "BeiDou ephemeris 1042";
    static constexpr auto fields = std::tuple{
        unsigned_field("satellite_id", &R::satellite_id, 6),
        unsigned_field("week_number", &R::week_number, 13),
        unsigned_field("sv_urai", &R::sv_urai, 4),
        signed_field("idot", &R::idot, 14),
        unsigned_field("aode", &R::aode, 5),
        unsigned_field("t_oc", &R::t_oc, 17),
        signed_field("a_f2", &R::a_f2, 11),
        signed_field("a_f1", &R::a_f1, 22),
        signed_field("a_f0", &R::a_f0, 24),
        unsigned_field("aodc", &R::aodc, 5),
        signed_field("c_rs", &R::c_rs, 18),
        signed_field("delta_n", &R::delta_n, 16),
        signed_field("m0", &R::m0, 32),
        signed_field("c_uc", &R::c_uc, 18),
        unsigned_field("eccentricity", &R::eccentricity, 32),
        signed_field("c_us", &R::c_us, 18),
        unsigned_field("sqrt_a", &R::sqrt_a, 32),
        unsigned_field("t_oe", &R::t_oe, 17),
        signed_field("c_ic", &R::c_ic, 18),
        signed_field("omega0", &R::omega0, 32),
        signed_field("c_is", &R::c_is, 18),
        signed_field("i0", &R::i0, 32),
        signed_field("c_rc", &R::c_rc, 18),
        signed_field("omega", &R::omega, 32),
        signed_field("omega_dot", &R::omega_dot, 24),
        signed_field("t_gd1", &R::t_gd1, 10),
        signed_field("t_gd2", &R::t_gd2, 10),
        flag_field("sv_health", &R::sv_health),
    };
};

template <>
struct Layout<QzssEphemeris> {
    using R = QzssEphemeris;
    static constexpr id::GnssSystem system = id::GnssSystem::Qzss;
    static constexpr unsigned satellite_width = 4;
    static constexpr const char* satellite_label = "QZSS satellite ID";
    static constexpr const char* title = "QZSS ephemeris 1044";
    static constexpr auto fields = std::tuple{
        unsigned_field("satellite_id", &R::satellite_id, 4),
        unsigned_field("t_oc", &R::t_oc, 16),
        signed_field("a_f2", &R::a_f2, 8),
        signed_field("a_f1", &R::a_f1, 16),
        signed_field("a_f0", &R::a_f0, 22),
        unsigned_field("iode", &R::iode, 8),
        signed_field("c_rs", &R::c_rs, 16),
        signed_field("delta_n", &R::delta_n, 16),
        signed_field("m0", &R::m0, 32),
        signed_field("c_uc", &R::c_uc, 16),
        unsigned_field("eccentricity", &R::eccentricity, 32),
        signed_field("c_us", &R::c_us, 16),
        unsigned_field("sqrt_a", &R::sqrt_a, 32),
        unsigned_field("t_oe", &R::t_oe, 16),
        signed_field("c_ic", &R::c_ic, 16),
        signed_field("omega0", &R::omega0, 32),
        signed_field("c_is", &R::c_is, 16),
        signed_field("i0", &R::i0, 32),
        signed_field("c_rc", &R::c_rc, 16),
        signed_field("omega", &R::omega, 32),
        signed_field("omega_dot", &R::omega_dot, 24),
        signed_field("idot", &R::idot, 14),
        unsigned_field("codes_on_l2", &R::codes_on_l2, 2),
        unsigned_field("week_number", &R::week_number, 10),
        unsigned_field("ura", &R::ura, 4),
        unsigned_field("sv_health", &R::sv_health, 6),
        signed_field("t_gd", &R::t_gd, 8),
        unsigned_field("iodc", &R::iodc, 10),
        flag_field("fit_interval", &R::fit_interval),
    };
};

// The shared Galileo fields of record R (F/NAV or I/NAV), the accuracy index
// under `accuracy_name`.
template <typename R>
constexpr auto galileo_common_fields(const char* accuracy_name) {
    return std::tuple{
        unsigned_field<R, std::uint8_t>("satellite_id", &R::satellite_id, 6),
        unsigned_field<R, std::uint16_t>("week_number", &R::week_number, 12),
        unsigned_field<R, std::uint16_t>("iod_nav", &R::iod_nav, 10),
        unsigned_field<R, std::uint8_t>(accuracy_name, &R::sisa, 8),
        signed_field<R, std::int32_t>("idot", &R::idot, 14),
        unsigned_field<R, std::uint16_t>("t_oc", &R::t_oc, 14),
        signed_field<R, std::int16_t>("a_f2", &R::a_f2, 6),
        signed_field<R, std::int32_t>("a_f1", &R::a_f1, 21),
        signed_field<R, std::int64_t>("a_f0", &R::a_f0, 31),
        signed_field<R, std::int32_t>("c_rs", &R::c_rs, 16),
        signed_field<R, std::int32_t>("delta_n", &R::delta_n, 16),
        signed_field<R, std::int64_t>("m0", &R::m0, 32),
        signed_field<R, std::int32_t>("c_uc", &R::c_uc, 16),
        unsigned_field<R, std::uint64_t>("eccentricity", &R::eccentricity, 32),
        signed_field<R, std::int32_t>("c_us", &R::c_us, 16),
        unsigned_field<R, std::uint64_t>("sqrt_a", &R::sqrt_a, 32),
        unsigned_field<R, std::uint16_t>("t_oe", &R::t_oe, 14),
        signed_field<R, std::int32_t>("c_ic", &R::c_ic, 16),
        signed_field<R, std::int64_t>("omega0", &R::omega0, 32),
        signed_field<R, std::int32_t>("c_is", &R::c_is, 16),
        signed_field<R, std::int64_t>("i0", &R::i0, 32),
        signed_field<R, std::int32_t>("c_rc", &R::c_rc, 16),
        signed_field<R, std::int64_t>("omega", &R::omega, 32),
        signed_field<R, std::int32_t>("omega_dot", &R::omega_dot, 24),
        signed_field<R, std::int16_t>("bgd_e5a_e1", &R::bgd_e5a_e1, 10),
    };
}

template <>
struct Layout<GalileoFnavEphemeris> {
    using R = GalileoFnavEphemeris;
    static constexpr id::GnssSystem system = id::GnssSystem::Galileo;
    static constexpr unsigned satellite_width = 6;
    static constexpr const char* satellite_label = "Galileo SVID";
    static constexpr const char* title = "Galileo F/NAV ephemeris 1045";
    static constexpr auto fields = std::tuple_cat(galileo_common_fields<R>("sisa"), std::tuple{
        unsigned_field<R, std::uint8_t>("e5a_signal_health", &R::e5a_signal_health, 2),
        flag_field<R>("e5a_data_validity", &R::e5a_data_validity),
        unsigned_field<R, std::uint8_t>("reserved", &R::reserved, 7),
    });
};

template <>
struct Layout<GalileoInavEphemeris> {
    using R = GalileoInavEphemeris;
    static constexpr id::GnssSystem system = id::GnssSystem::Galileo;
    static constexpr unsigned satellite_width = 6;
    static constexpr const char* satellite_label = "Galileo SVID";
    static constexpr const char* title = "Galileo I/NAV ephemeris 1046";
    static constexpr auto fields = std::tuple_cat(galileo_common_fields<R>("sisa_index"), std::tuple{
        signed_field<R, std::int16_t>("bgd_e5b_e1", &R::bgd_e5b_e1, 10),
        unsigned_field<R, std::uint8_t>("e5b_signal_health", &R::e5b_signal_health, 2),
        flag_field<R>("e5b_data_validity", &R::e5b_data_validity),
        unsigned_field<R, std::uint8_t>("e1b_signal_health", &R::e1b_signal_health, 2),
        flag_field<R>("e1b_data_validity", &R::e1b_data_validity),
        unsigned_field<R, std::uint8_t>("reserved", &R::reserved, 2),
    });
};

}  // namespace veldrian_core::rtcm::ephemeris
