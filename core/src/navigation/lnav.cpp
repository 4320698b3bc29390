#include "navigation/lnav.hpp"

#include <cmath>
#include <string>

#include "error/text_forms.hpp"

namespace veldrian_core::navigation::lnav {

namespace {

using F = LnavField;
using K = FieldKind;

struct WordEntry {
    Bits data;
    bool solve = false;
};

constexpr const char* kFieldNames[] = {
    "tow",    "alert", "anti_spoof", "integrity", "tlm_message",  "week_number", "l2_code", "l2_p_data_flag",
    "ura_index", "sv_health", "iodc", "tgd", "toc", "af2", "af1", "af0", "iode", "crs", "delta_n", "m0", "cuc",
    "eccentricity", "cus", "sqrt_a", "toe", "fit_interval_flag", "aodo", "cic", "omega0", "cis", "i0", "crc",
    "omega", "omega_dot", "idot",
};

// Source data bits (0-based) of each parity equation, and whether it takes
// D29* (else D30*).
struct Equation {
    bool uses_d29;
    std::array<std::int8_t, 16> bits;  // 1-based, 0 ends the list
};
constexpr Equation kEquations[6] = {
    {true, {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23, 0}},
    {false, {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24, 0}},
    {true, {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22, 0}},
    {false, {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23, 0}},
    {false, {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24, 0}},
    {true, {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24, 0}},
};

std::array<std::uint8_t, 6> parity_of(const std::uint8_t* d, std::uint8_t d29, std::uint8_t d30) noexcept {
    std::array<std::uint8_t, 6> out{};
    for (int k = 0; k < 6; ++k) {
        std::uint8_t v = kEquations[k].uses_d29 ? d29 : d30;
        for (const std::int8_t b : kEquations[k].bits) {
            if (b == 0) break;
            v ^= d[b - 1];
        }
        out[k] = v;
    }
    return out;
}

LnavError out_of_range(LnavField field, const LnavValue& value) {
    LnavError e;
    e.kind = LnavError::Kind::FieldOutOfRange;
    e.field = field;
    e.value = value;
    return e;
}

// Rounds half away from zero and saturates into the signed 64-bit range.
std::int64_t quantise(double x) noexcept {
    const double r = std::round(x);
    if (std::isnan(r)) return 0;
    if (r >= 9223372036854775807.0) return INT64_MAX;
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

void pack_uint(Bits& out, std::uint64_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>((value >> i) & 1U));
}

Bits pad24(Bits bits) {
    bits.resize(24, 0);
    return bits;
}

std::uint64_t uint_of(BitsView bits, std::size_t first, std::size_t count) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = (v << 1) | (bits[first + i] & 1U);
    return v;
}

std::int64_t sign_extend(std::uint64_t v, unsigned width) {
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    return static_cast<std::int64_t>((v ^ sign) - sign);
}

Bits tlm_data(std::uint64_t tlm_message, std::uint64_t integrity) {
    Bits w;
    pack_uint(w, kPreamble, 8);
    pack_uint(w, tlm_message, 14);
    w.push_back(static_cast<std::uint8_t>(integrity % 2));
    w.push_back(0);
    return w;
}

std::vector<WordEntry> prepend_headers(const Bits& tlm, std::uint64_t tow, std::uint64_t alert,
                                       std::uint64_t anti_spoof, unsigned id, std::vector<WordEntry> words) {
    Bits how;
    pack_uint(how, tow, 17);
    how.push_back(static_cast<std::uint8_t>(alert % 2));
    how.push_back(static_cast<std::uint8_t>(anti_spoof % 2));
    how.push_back(0);
    how.push_back(static_cast<std::uint8_t>(id / 2));
    how.push_back(static_cast<std::uint8_t>(id % 2));
    how.push_back(0);
    how.push_back(0);
    std::vector<WordEntry> out;
    out.reserve(10);
    out.push_back({tlm, false});
    out.push_back({std::move(how), true});
    for (WordEntry& w : words) out.push_back(std::move(w));
    return out;
}

Bits assemble_subframe(const std::vector<WordEntry>& words) {
    Bits out;
    out.reserve(kSubframeLength);
    std::uint8_t d29 = 0;
    std::uint8_t d30 = 0;
    for (const WordEntry& w : words) {
        Bits d = pad24(w.data);
        if (w.solve) {
            d[22] = 0;
            d[23] = 0;
            const auto p = parity_of(d.data(), d29, d30);
            d[23] = p[4];
            d[22] = static_cast<std::uint8_t>(p[4] ^ p[5]);
        }
        const auto p = parity_of(d.data(), d29, d30);
        for (int i = 0; i < 24; ++i) out.push_back(static_cast<std::uint8_t>(d[i] ^ d30));
        for (const std::uint8_t b : p) out.push_back(b);
        d29 = p[4];
        d30 = p[5];
    }
    return out;
}

std::expected<void, LnavError> verify_subframe(BitsView bits, std::uint8_t subframe) {
    if (bits.size() != kSubframeLength) {
        LnavError e;
        e.kind = LnavError::Kind::SubframeLength;
        e.subframe = subframe;
        return std::unexpected(e);
    }
    std::uint8_t d29 = 0;
    std::uint8_t d30 = 0;
    for (std::size_t w = 0; w < 10; ++w) {
        const BitsView word = bits.subspan(w * kWordLength, kWordLength);
        if (!parity_valid(word, d29, d30)) {
            LnavError e;
            e.kind = LnavError::Kind::ParityFailed;
            e.subframe = subframe;
            e.word = static_cast<std::uint8_t>(w + 1);
            return std::unexpected(e);
        }
        d29 = word[28];
        d30 = word[29];
    }
    return {};
}

// Words 3 to 10 as 24-bit source data values.
std::array<std::uint32_t, 8> source_words(BitsView bits) {
    std::array<std::uint32_t, 8> out{};
    for (std::size_t w = 2; w < 10; ++w) {
        const std::uint8_t c = bits[w * kWordLength - 1];
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 24; ++i) v = (v << 1) | ((bits[w * kWordLength + i] ^ c) & 1U);
        out[w - 2] = v;
    }
    return out;
}

WordEntry word(std::initializer_list<std::pair<std::uint64_t, unsigned>> parts, bool solve = false) {
    WordEntry w;
    w.solve = solve;
    for (const auto& [v, width] : parts) pack_uint(w.data, v, width);
    return w;
}

#define LNAV_CHECK(name, field, value, kind, width, lsb)                              \
    const auto name##_r = validate_field(field, value, FieldSpec{kind, width, lsb}); \
    if (!name##_r) return std::unexpected(name##_r.error());                         \
    const std::uint64_t name = *name##_r

std::expected<std::vector<WordEntry>, LnavError> subframe2_words(const LnavParams& p) {
    LNAV_CHECK(iode, F::Iode, p.iode, K::UnsignedInt, 8, 1.0);
    LNAV_CHECK(crs, F::Crs, p.crs, K::SignedScaled, 16, 0x1p-5);
    LNAV_CHECK(delta_n, F::DeltaN, p.delta_n, K::SignedScaled, 16, 0x1p-43);
    LNAV_CHECK(m0, F::M0, p.m0, K::SignedScaled, 32, 0x1p-31);
    LNAV_CHECK(cuc, F::Cuc, p.cuc, K::SignedScaled, 16, 0x1p-29);
    LNAV_CHECK(e, F::Eccentricity, p.eccentricity, K::UnsignedScaled, 32, 0x1p-33);
    LNAV_CHECK(cus, F::Cus, p.cus, K::SignedScaled, 16, 0x1p-29);
    LNAV_CHECK(sqrt_a, F::SqrtA, p.sqrt_a, K::UnsignedScaled, 32, 0x1p-19);
    LNAV_CHECK(toe, F::Toe, p.toe, K::UnsignedScaled, 16, 16.0);
    LNAV_CHECK(fit, F::FitIntervalFlag, p.fit_interval_flag, K::UnsignedInt, 1, 1.0);
    LNAV_CHECK(aodo, F::Aodo, p.aodo, K::UnsignedInt, 5, 1.0);
    return std::vector<WordEntry>{
        word({{iode, 8}, {crs, 16}}),         word({{delta_n, 16}, {m0 >> 24, 8}}),
        word({{m0 & 0xFFFFFF, 24}}),          word({{cuc, 16}, {e >> 24, 8}}),
        word({{e & 0xFFFFFF, 24}}),           word({{cus, 16}, {sqrt_a >> 24, 8}}),
        word({{sqrt_a & 0xFFFFFF, 24}}),      word({{toe, 16}, {fit, 1}, {aodo, 5}}, true),
    };
}

std::expected<std::vector<WordEntry>, LnavError> subframe3_words(const LnavParams& p) {
    LNAV_CHECK(cic, F::Cic, p.cic, K::SignedScaled, 16, 0x1p-29);
    LNAV_CHECK(omega0, F::Omega0, p.omega0, K::SignedScaled, 32, 0x1p-31);
    LNAV_CHECK(cis, F::Cis, p.cis, K::SignedScaled, 16, 0x1p-29);
    LNAV_CHECK(i0, F::I0, p.i0, K::SignedScaled, 32, 0x1p-31);
    LNAV_CHECK(crc, F::Crc, p.crc, K::SignedScaled, 16, 0x1p-5);
    LNAV_CHECK(omega, F::Omega, p.omega, K::SignedScaled, 32, 0x1p-31);
    LNAV_CHECK(omega_dot, F::OmegaDot, p.omega_dot, K::SignedScaled, 24, 0x1p-43);
    LNAV_CHECK(iode, F::Iode, p.iode, K::UnsignedInt, 8, 1.0);
    LNAV_CHECK(idot, F::Idot, p.idot, K::SignedScaled, 14, 0x1p-43);
    return std::vector<WordEntry>{
        word({{cic, 16}, {omega0 >> 24, 8}}),   word({{omega0 & 0xFFFFFF, 24}}),
        word({{cis, 16}, {i0 >> 24, 8}}),       word({{i0 & 0xFFFFFF, 24}}),
        word({{crc, 16}, {omega >> 24, 8}}),    word({{omega & 0xFFFFFF, 24}}),
        word({{omega_dot, 24}}),                word({{iode, 8}, {idot, 14}}, true),
    };
}

}  // namespace

const std::array<const char*, kParamCount> kParamNames = {
    "week_number", "l2_code", "l2_p_data_flag", "ura_index", "sv_health", "iodc", "tgd", "toc", "af0", "af1",
    "af2", "iode", "crs", "delta_n", "m0", "cuc", "eccentricity", "cus", "sqrt_a", "toe", "fit_interval_flag",
    "aodo", "cic", "omega0", "cis", "i0", "crc", "omega", "omega_dot", "idot",
};

LnavValue& param_slot(LnavParams& p, std::size_t index) noexcept {
    LnavValue* slots[kParamCount] = {
        &p.week_number, &p.l2_code, &p.l2_p_data_flag, &p.ura_index, &p.sv_health, &p.iodc, &p.tgd, &p.toc,
        &p.af0, &p.af1, &p.af2, &p.iode, &p.crs, &p.delta_n, &p.m0, &p.cuc, &p.eccentricity, &p.cus, &p.sqrt_a,
        &p.toe, &p.fit_interval_flag, &p.aodo, &p.cic, &p.omega0, &p.cis, &p.i0, &p.crc, &p.omega, &p.omega_dot,
        &p.idot,
    };
    return *slots[index];
}

const char* field_name(LnavField field) noexcept { return kFieldNames[static_cast<std::size_t>(field)]; }

std::string LnavError::display() const {
    switch (kind) {
        case Kind::FieldOutOfRange: {
            const std::string v = std::holds_alternative<std::int64_t>(value)
                                      ? std::to_string(std::get<std::int64_t>(value))
                                      : error::display_f64(std::get<double>(value));
            return std::string("lnav field ") + field_name(field) + " out of range: " + v;
        }
        case Kind::ParityFailed:
            return "lnav parity failed at subframe " + std::to_string(subframe) + ", word " + std::to_string(word);
        case Kind::SourceWordLength:
            return "lnav parity source word has " + std::to_string(given) + " bits, expected " +
                   std::to_string(expected);
        case Kind::SubframeLength:
            return "lnav subframe " + std::to_string(subframe) + " is not exactly 300 bits";
    }
    return {};
}

std::expected<std::uint64_t, LnavError> validate_field(LnavField field, const LnavValue& value,
                                                       const FieldSpec& spec) {
    const std::uint64_t span = std::uint64_t{1} << spec.width;
    switch (spec.kind) {
        case FieldKind::UnsignedInt: {
            const auto* v = std::get_if<std::int64_t>(&value);
            if (v == nullptr || *v < 0 || static_cast<std::uint64_t>(*v) >= span) {
                return std::unexpected(out_of_range(field, value));
            }
            return static_cast<std::uint64_t>(*v);
        }
        case FieldKind::UnsignedScaled: {
            double x = 0.0;
            if (const auto* v = std::get_if<std::int64_t>(&value)) {
                if (*v < 0) return std::unexpected(out_of_range(field, value));
                x = static_cast<double>(*v);
            } else {
                x = std::get<double>(value);
                if (!(x >= 0.0)) return std::unexpected(out_of_range(field, value));
            }
            const std::int64_t q = quantise(x / spec.lsb);
            if (q < 0 || static_cast<std::uint64_t>(q) >= span) return std::unexpected(out_of_range(field, value));
            return static_cast<std::uint64_t>(q);
        }
        case FieldKind::SignedScaled: {
            double x = 0.0;
            if (const auto* v = std::get_if<std::int64_t>(&value)) {
                x = static_cast<double>(*v);
            } else {
                x = std::get<double>(value);
                if (!std::isfinite(x)) return std::unexpected(out_of_range(field, value));
            }
            const std::int64_t q = quantise(x / spec.lsb);
            const std::int64_t half = std::int64_t{1} << (spec.width - 1);
            if (q < -half || q >= half) return std::unexpected(out_of_range(field, value));
            return static_cast<std::uint64_t>(q) & (span - 1);
        }
    }
    return std::unexpected(out_of_range(field, value));
}

std::expected<std::array<Bits, 3>, LnavError> encode(const LnavParams& p, const LnavHeader& h) {
    LNAV_CHECK(tow_v, F::Tow, h.tow, K::UnsignedInt, 17, 1.0);
    LNAV_CHECK(alert, F::Alert, h.alert, K::UnsignedInt, 1, 1.0);
    LNAV_CHECK(anti_spoof, F::AntiSpoof, h.anti_spoof, K::UnsignedInt, 1, 1.0);
    LNAV_CHECK(integrity, F::Integrity, h.integrity, K::UnsignedInt, 1, 1.0);
    LNAV_CHECK(tlm, F::TlmMessage, h.tlm_message, K::UnsignedInt, 14, 1.0);

    LNAV_CHECK(week, F::WeekNumber, p.week_number, K::UnsignedInt, 10, 1.0);
    LNAV_CHECK(l2_code, F::L2Code, p.l2_code, K::UnsignedInt, 2, 1.0);
    LNAV_CHECK(l2p, F::L2PDataFlag, p.l2_p_data_flag, K::UnsignedInt, 1, 1.0);
    LNAV_CHECK(ura, F::UraIndex, p.ura_index, K::UnsignedInt, 4, 1.0);
    LNAV_CHECK(health, F::SvHealth, p.sv_health, K::UnsignedInt, 6, 1.0);
    LNAV_CHECK(iodc, F::Iodc, p.iodc, K::UnsignedInt, 10, 1.0);
    LNAV_CHECK(tgd, F::Tgd, p.tgd, K::SignedScaled, 8, 0x1p-31);
    LNAV_CHECK(toc, F::Toc, p.toc, K::UnsignedScaled, 16, 16.0);
    LNAV_CHECK(af2, F::Af2, p.af2, K::SignedScaled, 8, 0x1p-55);
    LNAV_CHECK(af1, F::Af1, p.af1, K::SignedScaled, 16, 0x1p-43);
    LNAV_CHECK(af0, F::Af0, p.af0, K::SignedScaled, 22, 0x1p-31);
    std::vector<WordEntry> sf1{
        word({{week, 10}, {l2_code, 2}, {ura, 4}, {health, 6}, {iodc >> 8, 2}}),
        word({{l2p, 1}, {0, 23}}),
        word({{0, 24}}),
        word({{0, 24}}),
        word({{0, 16}, {tgd, 8}}),
        word({{iodc & 0xFF, 8}, {toc, 16}}),
        word({{af2, 8}, {af1, 16}}),
        word({{af0, 22}}, true),
    };
    auto sf2 = subframe2_words(p);
    if (!sf2) return std::unexpected(sf2.error());
    auto sf3 = subframe3_words(p);
    if (!sf3) return std::unexpected(sf3.error());
    const Bits w1 = tlm_data(tlm, integrity);
    return std::array<Bits, 3>{
        assemble_subframe(prepend_headers(w1, tow_v, alert, anti_spoof, 1, std::move(sf1))),
        assemble_subframe(prepend_headers(w1, tow_v, alert, anti_spoof, 2, std::move(*sf2))),
        assemble_subframe(prepend_headers(w1, tow_v, alert, anti_spoof, 3, std::move(*sf3))),
    };
}

std::expected<LnavDecoded, LnavError> decode(BitsView sf1, BitsView sf2, BitsView sf3) {
    if (auto r = verify_subframe(sf1, 1); !r) return std::unexpected(r.error());
    if (auto r = verify_subframe(sf2, 2); !r) return std::unexpected(r.error());
    if (auto r = verify_subframe(sf3, 3); !r) return std::unexpected(r.error());
    const auto a = source_words(sf1);
    const auto b = source_words(sf2);
    const auto c = source_words(sf3);
    // Field of word w (3..10) from bit `first` (1-based) over `n` bits.
    const auto f = [](const std::array<std::uint32_t, 8>& s, int w, int first, int n) -> std::uint64_t {
        return (s[w - 3] >> (24 - (first - 1) - n)) & ((std::uint64_t{1} << n) - 1);
    };
    const auto s = [](std::uint64_t v, unsigned width, double lsb) {
        return static_cast<double>(sign_extend(v, width)) * lsb;
    };
    const auto join = [&](const std::array<std::uint32_t, 8>& src, int w) {
        return (f(src, w, 17, 8) << 24) | f(src, w + 1, 1, 24);
    };
    LnavDecoded d;
    d.week_number = static_cast<std::int64_t>(f(a, 3, 1, 10));
    d.l2_code = static_cast<std::int64_t>(f(a, 3, 11, 2));
    d.ura_index = static_cast<std::int64_t>(f(a, 3, 13, 4));
    d.sv_health = static_cast<std::int64_t>(f(a, 3, 17, 6));
    d.iodc = static_cast<std::int64_t>((f(a, 3, 23, 2) << 8) | f(a, 8, 1, 8));
    d.tgd = s(f(a, 7, 17, 8), 8, 0x1p-31);
    d.toc = static_cast<std::int64_t>(f(a, 8, 9, 16)) * 16;
    d.af2 = s(f(a, 9, 1, 8), 8, 0x1p-55);
    d.af1 = s(f(a, 9, 9, 16), 16, 0x1p-43);
    d.af0 = s(f(a, 10, 1, 22), 22, 0x1p-31);
    d.iode = static_cast<std::int64_t>(f(b, 3, 1, 8));
    d.crs = s(f(b, 3, 9, 16), 16, 0x1p-5);
    d.delta_n = s(f(b, 4, 1, 16), 16, 0x1p-43);
    d.m0 = s(join(b, 4), 32, 0x1p-31);
    d.cuc = s(f(b, 6, 1, 16), 16, 0x1p-29);
    d.eccentricity = static_cast<double>(join(b, 6)) * 0x1p-33;
    d.cus = s(f(b, 8, 1, 16), 16, 0x1p-29);
    d.sqrt_a = static_cast<double>(join(b, 8)) * 0x1p-19;
    d.toe = static_cast<std::int64_t>(f(b, 10, 1, 16)) * 16;
    d.fit_interval_flag = static_cast<std::int64_t>(f(b, 10, 17, 1));
    d.aodo = static_cast<std::int64_t>(f(b, 10, 18, 5));
    d.cic = s(f(c, 3, 1, 16), 16, 0x1p-29);
    d.omega0 = s(join(c, 3), 32, 0x1p-31);
    d.cis = s(f(c, 5, 1, 16), 16, 0x1p-29);
    d.i0 = s(join(c, 5), 32, 0x1p-31);
    d.crc = s(f(c, 7, 1, 16), 16, 0x1p-5);
    d.omega = s(join(c, 7), 32, 0x1p-31);
    d.omega_dot = s(f(c, 9, 1, 24), 24, 0x1p-43);
    d.idot = s(f(c, 10, 9, 14), 14, 0x1p-43);
    return d;
}

std::expected<std::array<std::uint8_t, 6>, LnavError> parity(BitsView data24, std::uint8_t d29_prev,
                                                             std::uint8_t d30_prev) {
    if (data24.size() != 24) {
        LnavError e;
        e.kind = LnavError::Kind::SourceWordLength;
        e.given = data24.size();
        e.expected = 24;
        return std::unexpected(e);
    }
    return parity_of(data24.data(), d29_prev, d30_prev);
}

bool parity_valid(BitsView word30, std::uint8_t d29_prev, std::uint8_t d30_prev) {
    if (word30.size() != kWordLength) return false;
    std::array<std::uint8_t, 24> d{};
    for (std::size_t i = 0; i < 24; ++i) d[i] = static_cast<std::uint8_t>(word30[i] ^ d30_prev);
    const auto p = parity_of(d.data(), d29_prev, d30_prev);
    for (std::size_t i = 0; i < 6; ++i) {
        if (word30[24 + i] != p[i]) return false;
    }
    return true;
}

std::optional<Bits> how_word(BitsView bits) {
    if (bits.size() == kWordLength) return Bits(bits.begin(), bits.end());
    if (bits.size() != kSubframeLength) return std::nullopt;
    const std::uint8_t c = bits[kWordLength - 1];
    Bits out(bits.begin() + kWordLength, bits.begin() + 2 * kWordLength);
    for (std::size_t i = 0; i < 24; ++i) out[i] ^= c;
    return out;
}

std::optional<std::uint32_t> tow(BitsView bits) {
    const auto how = how_word(bits);
    if (!how) return std::nullopt;
    return static_cast<std::uint32_t>(uint_of(*how, 0, 17));
}

std::optional<std::uint32_t> subframe_id(BitsView bits) {
    const auto how = how_word(bits);
    if (!how) return std::nullopt;
    return static_cast<std::uint32_t>(uint_of(*how, 19, 3));
}

}  // namespace veldrian_core::navigation::lnav
