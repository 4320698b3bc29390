// GPS LNAV subframes 1 to 3: clock and ephemeris parameters in engineering
// units quantised into the words of the legacy navigation message with
// their parity, and subframes read back into parameters. Bit vectors hold
// one byte per bit, first transmitted bit first; nothing here reads outside
// the vector it is given, whatever its length or byte values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace veldrian_core::navigation::lnav {

inline constexpr std::size_t kWordLength = 30;
inline constexpr std::size_t kSubframeLength = 300;
inline constexpr std::uint8_t kPreamble = 139;

using Bits = std::vector<std::uint8_t>;
using BitsView = std::span<const std::uint8_t>;

using LnavValue = std::variant<std::int64_t, double>;

enum class LnavField : std::uint8_t {
    Tow, Alert, AntiSpoof, Integrity, TlmMessage, WeekNumber, L2Code, L2PDataFlag, UraIndex, SvHealth, Iodc, Tgd,
    Toc, Af2, Af1, Af0, Iode, Crs, DeltaN, M0, Cuc, Eccentricity, Cus, SqrtA, Toe, FitIntervalFlag, Aodo, Cic,
    Omega0, Cis, I0, Crc, Omega, OmegaDot, Idot,
};
const char* field_name(LnavField field) noexcept;

struct LnavHeader {
    LnavValue tow{std::int64_t{0}};
    LnavValue alert{std::int64_t{0}};
    LnavValue anti_spoof{std::int64_t{0}};
    LnavValue integrity{std::int64_t{0}};
    LnavValue tlm_message{std::int64_t{0}};
};

// Declaration order is the published parameter order.
struct LnavParams {
    LnavValue week_number, l2_code, l2_p_data_flag, ura_index, sv_health, iodc, tgd, toc, af0, af1, af2, iode, crs,
        delta_n, m0, cuc, eccentricity, cus, sqrt_a, toe, fit_interval_flag, aodo, cic, omega0, cis, i0, crc, omega,
        omega_dot, idot;
};
inline constexpr std::size_t kParamCount = 30;
// The parameter names in declaration order, and each parameter's slot.
extern const std::array<const char*, kParamCount> kParamNames;
LnavValue& param_slot(LnavParams& params, std::size_t index) noexcept;

struct LnavDecoded {
    std::int64_t week_number = 0;
    std::int64_t l2_code = 0;
    std::int64_t ura_index = 0;
    std::int64_t sv_health = 0;
    std::int64_t iodc = 0;
    double tgd = 0.0;
    std::int64_t toc = 0;
    double af0 = 0.0;
    double af1 = 0.0;
    double af2 = 0.0;
    std::int64_t iode = 0;
    double crs = 0.0;
    double delta_n = 0.0;
    double m0 = 0.0;
    double cuc = 0.0;
    double eccentricity = 0.0;
    double cus = 0.0;
    double sqrt_a = 0.0;
    std::int64_t toe = 0;
    std::int64_t fit_interval_flag = 0;
    std::int64_t aodo = 0;
    double cic = 0.0;
    double omega0 = 0.0;
    double cis = 0.0;
    double i0 = 0.0;
    double crc = 0.0;
    double omega = 0.0;
    double omega_dot = 0.0;
    double idot = 0.0;
    friend bool operator==(const LnavDecoded&, const LnavDecoded&) = default;
};

struct LnavError {
    enum class Kind : std::uint8_t { FieldOutOfRange, ParityFailed, SourceWordLength, SubframeLength };
    Kind kind = Kind::FieldOutOfRange;
    LnavField field = LnavField::Tow;
    LnavValue value{std::int64_t{0}};
    std::uint8_t subframe = 0;
    std::uint8_t word = 0;
    std::size_t given = 0;
    std::size_t expected = 0;

    std::string display() const;
};

enum class FieldKind : std::uint8_t { UnsignedInt, UnsignedScaled, SignedScaled };
struct FieldSpec {
    FieldKind kind = FieldKind::UnsignedInt;
    std::uint8_t width = 0;
    double lsb = 1.0;
};

// The transmitted integer of a field (two's complement over the width for
// signed ones), or the refusal naming the field.
std::expected<std::uint64_t, LnavError> validate_field(LnavField field, const LnavValue& value, const FieldSpec& spec);

std::expected<std::array<Bits, 3>, LnavError> encode(const LnavParams& params, const LnavHeader& header);
std::expected<LnavDecoded, LnavError> decode(BitsView sf1, BitsView sf2, BitsView sf3);

std::expected<std::array<std::uint8_t, 6>, LnavError> parity(BitsView data24, std::uint8_t d29_prev,
                                                             std::uint8_t d30_prev);
bool parity_valid(BitsView word30, std::uint8_t d29_prev, std::uint8_t d30_prev);
std::optional<Bits> how_word(BitsView bits);
std::optional<std::uint32_t> tow(BitsView bits);
std::optional<std::uint32_t> subframe_id(BitsView bits);

}  // namespace veldrian_core::navigation::lnav
