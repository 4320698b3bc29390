// The seven RTCM 3 broadcast-ephemeris messages (1019, 1020, 1041, 1042,
// 1044, 1045, 1046). Each record holds the transmitted integers as they are,
// never scaled, so a body read and written back comes out bit for bit.
//
// Each message's fields are listed once, below, in wire order: name, storage
// type, width in bits, coding and (sign-magnitude fields only) the bit of the
// GLONASS negative-zero mask. The list declares the record's members and
// builds its constant field table, which the reader, the writer and the
// Python class all walk.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <tuple>

#include "id/id.hpp"
#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::ephemeris {

// How a field's bits become a number. With w bits, Unsigned spans 0 to 2^w - 1 and TwosComplement
// -2^(w-1) to 2^(w-1) - 1, so 8 bits give -128 to 127. SignMagnitude spends one bit on the sign: 5
// bits give -15 to 15, with two patterns for zero. Flag is a single bit stored as `bool`. A new
// coding needs a branch in `read_field`, whose final `else` takes whatever is left as
// sign-magnitude, and a case in `write_field`, which otherwise returns success with nothing
// written.
enum class FieldCoding : std::uint8_t { Unsigned, TwosComplement, SignMagnitude, Flag };

// One body field: its name (also the Python argument and attribute), the
// member that stores it, its width on the wire and its coding.
template <typename Record, typename Storage>
struct Field {
    using record_type = Record;
    using storage_type = Storage;
    // Points at a string literal that the field macro makes from the member's own name, so it
    // lives for the whole program and nobody frees it. It can't drift from the member, but
    // renaming a member changes the public name too. In the shared Galileo list the `accuracy`
    // parameter is replaced before the name is turned into text, so the tables hold "sisa" and
    // "sisa_index". The writer receives this name with each numeric field.
    const char* name;
    // Reached as `record.*f.member` for both reading and writing, so one entry serves every
    // instance of the record. The storage type is part of the pointer's type, which means entries
    // of one table differ in type: `std::uint8_t` and `bool` fields can't share an array. That is
    // why the table is a tuple and the code walks it with index sequences and `std::apply` rather
    // than a loop.
    Storage Record::*member;
    // Must fit the storage type, since the reader's result is cast to it unchecked. BeiDou's
    // `t_oc` has 17 bits and reaches 131071, beyond the 65535 of `std::uint16_t`, so it is stored
    // in 32 bits; the GPS field of that name has 16 bits and fits. A wrong width also shifts every
    // later field, because nothing on the wire marks where a field starts. Flag entries list 1,
    // but flags are read and written without consulting the width.
    std::uint8_t width;
    // Has to agree with the signedness of the storage. The writer widens Unsigned values to
    // `std::uint64_t` and the two signed codings to `std::int64_t`, so a signed member listed as
    // Unsigned would turn -1 into 2^64 - 1 before it is written. The reader picks its branch from
    // this value at compile time, while the writer switches on it for each field.
    FieldCoding coding;
    // Means something only when the coding is SignMagnitude. The other fields list 0, which is
    // also the real bit of `xn_dot`, so 0 can't be taken to mean "none" and the coding must be
    // looked at first. The fourteen sign-magnitude fields use bits 0 to 13, one each; two fields
    // sharing a bit would mix up their zeros. `gamma_n` has bit 9, which is 0x200 in the mask. A
    // further such field would take bit 14, which `encode_record` refuses until its limit is
    // raised.
    std::uint8_t negative_zero_bit;
};

// The satellite a raw id names: `system` and the id when it fits `width`
// bits and lies in 1..=99; otherwise the conversion refusal naming `label`
// and the message.
std::expected<id::GnssSatelliteId, error::Error> raw_satellite(id::GnssSystem system, std::uint8_t raw,
                                                               unsigned width, const char* label,
                                                               std::uint16_t message_number);

// The orbit fields GPS 1019 and QZSS 1044 share, in wire order.
#define VELDRIAN_RTCM_GPS_ORBIT_FIELDS(X)              \
    X(c_rs, std::int32_t, 16, TwosComplement, 0)       \
    X(delta_n, std::int32_t, 16, TwosComplement, 0)    \
    X(m0, std::int64_t, 32, TwosComplement, 0)         \
    X(c_uc, std::int32_t, 16, TwosComplement, 0)       \
    X(eccentricity, std::uint64_t, 32, Unsigned, 0)    \
    X(c_us, std::int32_t, 16, TwosComplement, 0)       \
    X(sqrt_a, std::uint64_t, 32, Unsigned, 0)          \
    X(t_oe, std::uint16_t, 16, Unsigned, 0)            \
    X(c_ic, std::int32_t, 16, TwosComplement, 0)       \
    X(omega0, std::int64_t, 32, TwosComplement, 0)     \
    X(c_is, std::int32_t, 16, TwosComplement, 0)       \
    X(i0, std::int64_t, 32, TwosComplement, 0)         \
    X(c_rc, std::int32_t, 16, TwosComplement, 0)       \
    X(omega, std::int64_t, 32, TwosComplement, 0)      \
    X(omega_dot, std::int32_t, 24, TwosComplement, 0)

// GPS 1019: 488 bits.
#define VELDRIAN_RTCM_1019_FIELDS(X)                   \
    X(satellite_id, std::uint8_t, 6, Unsigned, 0)      \
    X(week_number, std::uint16_t, 10, Unsigned, 0)     \
    X(sv_accuracy, std::uint8_t, 4, Unsigned, 0)       \
    X(code_on_l2, std::uint8_t, 2, Unsigned, 0)        \
    X(idot, std::int32_t, 14, TwosComplement, 0)       \
    X(iode, std::uint8_t, 8, Unsigned, 0)              \
    X(t_oc, std::uint16_t, 16, Unsigned, 0)            \
    X(a_f2, std::int16_t, 8, TwosComplement, 0)        \
    X(a_f1, std::int32_t, 16, TwosComplement, 0)       \
    X(a_f0, std::int32_t, 22, TwosComplement, 0)       \
    X(iodc, std::uint16_t, 10, Unsigned, 0)            \
    VELDRIAN_RTCM_GPS_ORBIT_FIELDS(X)                  \
    X(t_gd, std::int16_t, 8, TwosComplement, 0)        \
    X(sv_health, std::uint8_t, 6, Unsigned, 0)         \
    X(l2_p_data_flag, bool, 1, Flag, 0)                \
    X(fit_interval, bool, 1, Flag, 0)

// GLONASS 1020: 360 bits; fourteen sign-magnitude fields.
#define VELDRIAN_RTCM_1020_FIELDS(X)                    \
    X(satellite_id, std::uint8_t, 6, Unsigned, 0)       \
    X(frequency_channel, std::uint8_t, 5, Unsigned, 0)  \
    X(almanac_health, bool, 1, Flag, 0)                 \
    X(almanac_health_availability, bool, 1, Flag, 0)    \
    X(p1, std::uint8_t, 2, Unsigned, 0)                 \
    X(t_k, std::uint16_t, 12, Unsigned, 0)              \
    X(b_n_msb, bool, 1, Flag, 0)                        \
    X(p2, bool, 1, Flag, 0)                             \
    X(t_b, std::uint8_t, 7, Unsigned, 0)                \
    X(xn_dot, std::int32_t, 24, SignMagnitude, 0)       \
    X(xn, std::int32_t, 27, SignMagnitude, 1)           \
    X(xn_dot_dot, std::int8_t, 5, SignMagnitude, 2)     \
    X(yn_dot, std::int32_t, 24, SignMagnitude, 3)       \
    X(yn, std::int32_t, 27, SignMagnitude, 4)           \
    X(yn_dot_dot, std::int8_t, 5, SignMagnitude, 5)     \
    X(zn_dot, std::int32_t, 24, SignMagnitude, 6)       \
    X(zn, std::int32_t, 27, SignMagnitude, 7)           \
    X(zn_dot_dot, std::int8_t, 5, SignMagnitude, 8)     \
    X(p3, bool, 1, Flag, 0)                             \
    X(gamma_n, std::int16_t, 11, SignMagnitude, 9)      \
    X(m_p, std::uint8_t, 2, Unsigned, 0)                \
    X(m_l_n_third, bool, 1, Flag, 0)                    \
    X(tau_n, std::int32_t, 22, SignMagnitude, 10)       \
    X(delta_tau_n, std::int8_t, 5, SignMagnitude, 11)   \
    X(e_n, std::uint8_t, 5, Unsigned, 0)                \
    X(m_p4, bool, 1, Flag, 0)                           \
    X(m_f_t, std::uint8_t, 4, Unsigned, 0)              \
    X(m_n_t, std::uint16_t, 11, Unsigned, 0)            \
    X(m_m, std::uint8_t, 2, Unsigned, 0)                \
    X(additional_data_available, bool, 1, Flag, 0)      \
    X(n_a, std::uint16_t, 11, Unsigned, 0)              \
    X(tau_c, std::int64_t, 32, SignMagnitude, 12)       \
    X(m_n4, std::uint8_t, 5, Unsigned, 0)               \
    X(m_tau_gps, std::int32_t, 22, SignMagnitude, 13)   \
    X(m_l_n_fifth, bool, 1, Flag, 0)                    \
    X(reserved, std::uint8_t, 7, Unsigned, 0)

// NavIC 1041: 482 bits.
#define VELDRIAN_RTCM_1041_FIELDS(X)                   \
    X(satellite_id, std::uint8_t, 6, Unsigned, 0)      \
    X(week_number, std::uint16_t, 10, Unsigned, 0)     \
    X(a_f0, std::int32_t, 22, TwosComplement, 0)       \
    X(a_f1, std::int32_t, 16, TwosComplement, 0)       \
    X(a_f2, std::int16_t, 8, TwosComplement, 0)        \
    X(ura, std::uint8_t, 4, Unsigned, 0)               \
    X(t_oc, std::uint16_t, 16, Unsigned, 0)            \
    X(t_gd, std::int16_t, 8, TwosComplement, 0)        \
    X(delta_n, std::int32_t, 22, TwosComplement, 0)    \
    X(iodec, std::uint8_t, 8, Unsigned, 0)             \
    X(reserved, std::uint16_t, 10, Unsigned, 0)        \
    X(l5_flag, bool, 1, Flag, 0)                       \
    X(s_flag, bool, 1, Flag, 0)                        \
    X(c_uc, std::int32_t, 15, TwosComplement, 0)       \
    X(c_us, std::int32_t, 15, TwosComplement, 0)       \
    X(c_ic, std::int32_t, 15, TwosComplement, 0)       \
    X(c_is, std::int32_t, 15, TwosComplement, 0)       \
    X(c_rc, std::int32_t, 15, TwosComplement, 0)       \
    X(c_rs, std::int32_t, 15, TwosComplement, 0)       \
    X(idot, std::int32_t, 14, TwosComplement, 0)       \
    X(m0, std::int64_t, 32, TwosComplement, 0)         \
    X(t_oe, std::uint16_t, 16, Unsigned, 0)            \
    X(eccentricity, std::uint64_t, 32, Unsigned, 0)    \
    X(sqrt_a, std::uint64_t, 32, Unsigned, 0)          \
    X(omega0, std::int64_t, 32, TwosComplement, 0)     \
    X(omega, std::int64_t, 32, TwosComplement, 0)      \
    X(omega_dot, std::int32_t, 22, TwosComplement, 0)  \
    X(i0, std::int64_t, 32, TwosComplement, 0)         \
    X(spare_df544, std::uint8_t, 2, Unsigned, 0)       \
    X(spare_df545, std::uint8_t, 2, Unsigned, 0)

// BeiDou 1042: 511 bits.
#define VELDRIAN_RTCM_1042_FIELDS(X)                   \
    X(satellite_id, std::uint8_t, 6, Unsigned, 0)      \
    X(week_number, std::uint16_t, 13, Unsigned, 0)     \
    X(sv_urai, std::uint8_t, 4, Unsigned, 0)           \
    X(idot, std::int32_t, 14, TwosComplement, 0)       \
    X(aode, std::uint8_t, 5, Unsigned, 0)              \
    X(t_oc, std::uint32_t, 17, Unsigned, 0)            \
    X(a_f2, std::int16_t, 11, TwosComplement, 0)       \
    X(a_f1, std::int32_t, 22, TwosComplement, 0)       \
    X(a_f0, std::int32_t, 24, TwosComplement, 0)       \
    X(aodc, std::uint8_t, 5, Unsigned, 0)              \
    X(c_rs, std::int32_t, 18, TwosComplement, 0)       \
    X(delta_n, std::int32_t, 16, TwosComplement, 0)    \
    X(m0, std::int64_t, 32, TwosComplement, 0)         \
    X(c_uc, std::int32_t, 18, TwosComplement, 0)       \
    X(eccentricity, std::uint64_t, 32, Unsigned, 0)    \
    X(c_us, std::int32_t, 18, TwosComplement, 0)       \
    X(sqrt_a, std::uint64_t, 32, Unsigned, 0)          \
    X(t_oe, std::uint32_t, 17, Unsigned, 0)            \
    X(c_ic, std::int32_t, 18, TwosComplement, 0)       \
    X(omega0, std::int64_t, 32, TwosComplement, 0)     \
    X(c_is, std::int32_t, 18, TwosComplement, 0)       \
    X(i0, std::int64_t, 32, TwosComplement, 0)         \
    X(c_rc, std::int32_t, 18, TwosComplement, 0)       \
    X(omega, std::int64_t, 32, TwosComplement, 0)      \
    X(omega_dot, std::int32_t, 24, TwosComplement, 0)  \
    X(t_gd1, std::int16_t, 10, TwosComplement, 0)      \
    X(t_gd2, std::int16_t, 10, TwosComplement, 0)      \
    X(sv_health, bool, 1, Flag, 0)

// QZSS 1044: 485 bits, with a 4-bit satellite id and the GPS fields in
// another order.
#define VELDRIAN_RTCM_1044_FIELDS(X)                   \
    X(satellite_id, std::uint8_t, 4, Unsigned, 0)      \
    X(t_oc, std::uint16_t, 16, Unsigned, 0)            \
    X(a_f2, std::int16_t, 8, TwosComplement, 0)        \
    X(a_f1, std::int32_t, 16, TwosComplement, 0)       \
    X(a_f0, std::int32_t, 22, TwosComplement, 0)       \
    X(iode, std::uint8_t, 8, Unsigned, 0)              \
    VELDRIAN_RTCM_GPS_ORBIT_FIELDS(X)                  \
    X(idot, std::int32_t, 14, TwosComplement, 0)       \
    X(codes_on_l2, std::uint8_t, 2, Unsigned, 0)       \
    X(week_number, std::uint16_t, 10, Unsigned, 0)     \
    X(ura, std::uint8_t, 4, Unsigned, 0)               \
    X(sv_health, std::uint8_t, 6, Unsigned, 0)         \
    X(t_gd, std::int16_t, 8, TwosComplement, 0)        \
    X(iodc, std::uint16_t, 10, Unsigned, 0)            \
    X(fit_interval, bool, 1, Flag, 0)

// The 25 fields Galileo F/NAV and I/NAV begin with; the accuracy index is
// `sisa` in F/NAV and `sisa_index` in I/NAV.
#define VELDRIAN_RTCM_GALILEO_FIELDS(X, accuracy)       \
    X(satellite_id, std::uint8_t, 6, Unsigned, 0)       \
    X(week_number, std::uint16_t, 12, Unsigned, 0)      \
    X(iod_nav, std::uint16_t, 10, Unsigned, 0)          \
    X(accuracy, std::uint8_t, 8, Unsigned, 0)           \
    X(idot, std::int32_t, 14, TwosComplement, 0)        \
    X(t_oc, std::uint16_t, 14, Unsigned, 0)             \
    X(a_f2, std::int16_t, 6, TwosComplement, 0)         \
    X(a_f1, std::int32_t, 21, TwosComplement, 0)        \
    X(a_f0, std::int64_t, 31, TwosComplement, 0)        \
    X(c_rs, std::int32_t, 16, TwosComplement, 0)        \
    X(delta_n, std::int32_t, 16, TwosComplement, 0)     \
    X(m0, std::int64_t, 32, TwosComplement, 0)          \
    X(c_uc, std::int32_t, 16, TwosComplement, 0)        \
    X(eccentricity, std::uint64_t, 32, Unsigned, 0)     \
    X(c_us, std::int32_t, 16, TwosComplement, 0)        \
    X(sqrt_a, std::uint64_t, 32, Unsigned, 0)           \
    X(t_oe, std::uint16_t, 14, Unsigned, 0)             \
    X(c_ic, std::int32_t, 16, TwosComplement, 0)        \
    X(omega0, std::int64_t, 32, TwosComplement, 0)      \
    X(c_is, std::int32_t, 16, TwosComplement, 0)        \
    X(i0, std::int64_t, 32, TwosComplement, 0)          \
    X(c_rc, std::int32_t, 16, TwosComplement, 0)        \
    X(omega, std::int64_t, 32, TwosComplement, 0)       \
    X(omega_dot, std::int32_t, 24, TwosComplement, 0)   \
    X(bgd_e5a_e1, std::int16_t, 10, TwosComplement, 0)

// Galileo F/NAV 1045: 496 bits.
#define VELDRIAN_RTCM_1045_FIELDS(X)                    \
    VELDRIAN_RTCM_GALILEO_FIELDS(X, sisa)               \
    X(e5a_signal_health, std::uint8_t, 2, Unsigned, 0)  \
    X(e5a_data_validity, bool, 1, Flag, 0)              \
    X(reserved, std::uint8_t, 7, Unsigned, 0)

// Galileo I/NAV 1046: 504 bits.
#define VELDRIAN_RTCM_1046_FIELDS(X)                    \
    VELDRIAN_RTCM_GALILEO_FIELDS(X, sisa_index)         \
    X(bgd_e5b_e1, std::int16_t, 10, TwosComplement, 0)  \
    X(e5b_signal_health, std::uint8_t, 2, Unsigned, 0)  \
    X(e5b_data_validity, bool, 1, Flag, 0)              \
    X(e1b_signal_health, std::uint8_t, 2, Unsigned, 0)  \
    X(e1b_data_validity, bool, 1, Flag, 0)              \
    X(reserved, std::uint8_t, 2, Unsigned, 0)

// The GLONASS record: its body fields, then the negative-zero mask, which is
// not a body field.
#define VELDRIAN_RTCM_1020_RECORD(X) \
    VELDRIAN_RTCM_1020_FIELDS(X)     \
    std::uint16_t negative_zero{};

// Turns a list entry into a data member and ignores width, coding and bit: the `t_k` entry becomes
// `std::uint16_t t_k{};`. The empty braces make every number start at 0 and every flag at false,
// so a default-made record has no indeterminate fields. Members follow wire order, but each takes
// a whole storage type, 16 bits for the 12 of `t_k`, so a record can't be copied to or from a body
// as raw bytes.
#define VELDRIAN_RTCM_MEMBER(name, storage, width, coding, bit) storage name{};
// Turns the same entry into a row of the field table: `t_k` becomes `Field<R,
// std::uint16_t>{"t_k", &R::t_k, 12, FieldCoding::Unsigned, 0},`. It works only where `R` names
// the record, which the layout struct arranges with an alias. Each row ends in a comma, and the
// one after the last row is harmless because a braced list allows it. Member and row come from one
// entry, so their order, name and type can't disagree.
#define VELDRIAN_RTCM_FIELD(name, storage, width, coding, bit) \
    Field<R, storage>{#name, &R::name, width, FieldCoding::coding, bit},

// The operations every record has. `decode_body` reads a whole body and lets
// the context judge the bits after the last field.
#define VELDRIAN_RTCM_EPHEMERIS(Record, number, fields)                                                     \
    struct Record {                                                                                        \
        static constexpr std::uint16_t message_number = number;                                           \
        fields(VELDRIAN_RTCM_MEMBER)                                                                       \
        TrailingBits trailing_bits;                                                                        \
        static std::expected<Record, DecodeError> read(bits::BitReader& reader);                          \
        static std::expected<Record, DecodeError> decode_body(std::span<const std::uint8_t> body,        \
                                                              DecodeContext& context);                    \
        std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;            \
        std::expected<id::GnssSatelliteId, error::Error> satellite() const;                               \
        friend bool operator==(const Record&, const Record&) = default;                                   \
    };

// The field list leaves out the 12-bit message number, which is why its widths add up to 476 while
// the message has 488 bits. Where the total isn't a whole number of bytes, as with the 482 bits of
// 1041 in 61 bytes, the 6 bits left over belong to `trailing_bits`. The defaulted `==` compares
// that member too, and the GLONASS mask, so records with equal fields can still differ. Members
// are public and unchecked when assigned; ranges are tested only on encoding or when the satellite
// is asked for.
VELDRIAN_RTCM_EPHEMERIS(GpsEphemeris, 1019, VELDRIAN_RTCM_1019_FIELDS)
// `negative_zero` is one of the fields' list: bit k is set when the k-th
// sign-magnitude field arrived as negative zero (sign 1, magnitude 0).
VELDRIAN_RTCM_EPHEMERIS(GlonassEphemeris, 1020, VELDRIAN_RTCM_1020_RECORD)
VELDRIAN_RTCM_EPHEMERIS(NavicEphemeris, 1041, VELDRIAN_RTCM_1041_FIELDS)
VELDRIAN_RTCM_EPHEMERIS(BeidouEphemeris, 1042, VELDRIAN_RTCM_1042_FIELDS)
VELDRIAN_RTCM_EPHEMERIS(QzssEphemeris, 1044, VELDRIAN_RTCM_1044_FIELDS)
VELDRIAN_RTCM_EPHEMERIS(GalileoFnavEphemeris, 1045, VELDRIAN_RTCM_1045_FIELDS)
VELDRIAN_RTCM_EPHEMERIS(GalileoInavEphemeris, 1046, VELDRIAN_RTCM_1046_FIELDS)

// The two NavIC health flags as one number, L5 in the high bit.
inline std::uint8_t navic_health(const NavicEphemeris& e) noexcept {
    // L5 alone gives 2, S alone 1, both 3 and neither 0. The flags are neighbours on the wire with
    // L5 first, so this equals the pair read as one 2-bit number with the first bit high. The sum
    // is an `int`, hence the cast back. The function reads the record only; to change a flag, set
    // the members themselves.
    return static_cast<std::uint8_t>((e.l5_flag ? 2 : 0) + (e.s_flag ? 1 : 0));
}

// The layout of each record: its body fields in wire order, and the system,
// width and label of its raw satellite id.
template <typename Record>
struct Layout;

// Specialises `Layout`, whose general form is declared but never defined, so using a type without
// a layout fails to compile. The record must be complete by then, because the table takes the
// addresses of its members. `width` has to equal the width of the `satellite_id` entry: the id
// checks use this one, the bit reader and writer use the entry. `label` ends up in satellite
// refusals and `text` in the message for a wrong message number.
#define VELDRIAN_RTCM_LAYOUT(Record, fields_list, gnss, width, label, text) \
    template <>                                                             \
    struct Layout<Record> {                                                 \
        using R = Record;                                                   \
        static constexpr id::GnssSystem system = id::GnssSystem::gnss;      \
        static constexpr unsigned satellite_width = width;                  \
        static constexpr const char* satellite_label = label;               \
        static constexpr const char* title = text;                          \
        static constexpr auto fields = std::tuple{fields_list(VELDRIAN_RTCM_FIELD)}; \
    };

// GPS lists one system although its raw ids 40 to 63 name SBAS satellites;
// `GpsEphemeris::satellite` handles those before this layout is consulted. GLONASS passes its
// plain field list, not the record list, since the mask has no bits in the body and isn't a table
// entry. Both Galileo layouts share system and label, so only the message number separates their
// satellite refusals. A new message needs a field list, a record line and a layout line before the
// macros are undefined below, plus its member definitions in the source file.
VELDRIAN_RTCM_LAYOUT(GpsEphemeris, VELDRIAN_RTCM_1019_FIELDS, Gps, 6, "GPS PRN", "GPS ephemeris 1019")
VELDRIAN_RTCM_LAYOUT(GlonassEphemeris, VELDRIAN_RTCM_1020_FIELDS, Glonass, 6, "GLONASS slot", "GLONASS ephemeris 1020")
VELDRIAN_RTCM_LAYOUT(NavicEphemeris, VELDRIAN_RTCM_1041_FIELDS, Navic, 6, "NavIC PRN", "NavIC ephemeris 1041")
VELDRIAN_RTCM_LAYOUT(BeidouEphemeris, VELDRIAN_RTCM_1042_FIELDS, BeiDou, 6, "BeiDou satellite ID", "BeiDou ephemeris 1042")
VELDRIAN_RTCM_LAYOUT(QzssEphemeris, VELDRIAN_RTCM_1044_FIELDS, Qzss, 4, "QZSS satellite ID", "QZSS ephemeris 1044")
VELDRIAN_RTCM_LAYOUT(GalileoFnavEphemeris, VELDRIAN_RTCM_1045_FIELDS, Galileo, 6, "Galileo SVID",
                     "Galileo F/NAV ephemeris 1045")
VELDRIAN_RTCM_LAYOUT(GalileoInavEphemeris, VELDRIAN_RTCM_1046_FIELDS, Galileo, 6, "Galileo SVID",
                     "Galileo I/NAV ephemeris 1046")

#undef VELDRIAN_RTCM_LAYOUT
#undef VELDRIAN_RTCM_EPHEMERIS
#undef VELDRIAN_RTCM_FIELD
#undef VELDRIAN_RTCM_MEMBER
#undef VELDRIAN_RTCM_GPS_ORBIT_FIELDS
#undef VELDRIAN_RTCM_1019_FIELDS
#undef VELDRIAN_RTCM_1020_FIELDS
#undef VELDRIAN_RTCM_1020_RECORD
#undef VELDRIAN_RTCM_1041_FIELDS
#undef VELDRIAN_RTCM_1042_FIELDS
#undef VELDRIAN_RTCM_1044_FIELDS
#undef VELDRIAN_RTCM_GALILEO_FIELDS
#undef VELDRIAN_RTCM_1045_FIELDS
#undef VELDRIAN_RTCM_1046_FIELDS

}  // namespace veldrian_core::rtcm::ephemeris
