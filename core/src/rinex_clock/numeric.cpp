#include "rinex_clock/numeric.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock::numeric {
namespace {

constexpr std::size_t kWidth = 19;

struct Digits {
    char d[24] = {};
    int count = 0;
    int exponent = 0;  // X of d1.d2... x 10^X
};

// The magnitude's digits with `decimals` fixed decimals in scientific form
// (correctly rounded, ties to even), or the shortest round-trip digits when
// `decimals` is negative.
Digits scientific_digits(double magnitude, int decimals) {
    char buf[64];
    const auto res = decimals < 0 ? std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific)
                                  : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                                  decimals);
    Digits out;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') out.d[out.count++] = *p;
    }
    if (p < res.ptr) {
        ++p;
        int exponent = 0;
        std::from_chars(*p == '+' ? p + 1 : p, res.ptr, exponent);
        out.exponent = exponent;
    }
    return out;
}

bool same_bits(double a, double b) noexcept {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

std::string_view trimmed(const char* text, std::size_t size) {
    std::size_t start = 0;
    while (start < size && text[start] == ' ') ++start;
    return {text + start, size - start};
}

bool reads_back_standard(const char* text, double value) {
    const std::string_view t = trimmed(text, kWidth);
    double parsed = 0.0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), parsed);
    return res.ec == std::errc{} && res.ptr == t.data() + t.size() && same_bits(parsed, value);
}

bool reads_back_strict(const char* text, double value) {
    auto parsed = validate::strict_f64(trimmed(text, kWidth), "value");
    return parsed && same_bits(*parsed, value);
}

void put_exponent(char*& p, int e, int width, bool plus) {
    if (e < 0) {
        *p++ = '-';
    } else if (plus) {
        *p++ = '+';
    }
    int magnitude = e < 0 ? -e : e;
    char tmp[4];
    for (int k = width - 1; k >= 0; --k) {
        tmp[k] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    std::memcpy(p, tmp, static_cast<std::size_t>(width));
    p += width;
}

// Step 3: s 0.dddddddddddd E±EE.
void canonical(char* out, bool negative, const char* digits12, int e) {
    char* p = out;
    *p++ = negative ? '-' : ' ';
    *p++ = '0';
    *p++ = '.';
    std::memcpy(p, digits12, 12);
    p += 12;
    *p++ = 'E';
    put_exponent(p, e, 2, true);
}

// Step 4: s d.dddddddddddd E±XX.
void thirteen(char* out, bool negative, const char* digits13, int x) {
    char* p = out;
    *p++ = negative ? '-' : ' ';
    *p++ = digits13[0];
    *p++ = '.';
    std::memcpy(p, digits13 + 1, 12);
    p += 12;
    *p++ = 'E';
    put_exponent(p, x, 2, true);
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The canonical form of a normal value that twelve significant digits state
// exactly, found without formatting: m = the value scaled to twelve digits,
// accepted only when m and the power of ten are exact doubles and one
// correctly rounded division or product gives the value back. Such a
// decimal lies within half an ulp of the value, far inside half a step of
// twelve digits, so it is also the correctly rounded twelve-digit form that
// the general path would find. Anything else goes the general way.
bool fast_canonical(char* out, bool negative, double magnitude) {
    // magnitude = f * 2^e with f in [1, 2): its decimal exponent is
    // floor(e * log10(2)) or one more; the loop settles which.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    int x = static_cast<int>(std::floor(e * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int s = 11 - x;
        if (s < -22 || s > 44) return false;
        const double scaled = s > 22 ? magnitude * kPow10[22] * kPow10[s - 22]
                              : s >= 0 ? magnitude * kPow10[s] : magnitude / kPow10[-s];
        // Rounds to the nearest integer, ties to even, without a library
        // call: below 2^52 adding and removing 2^52 leaves no fraction bits.
        constexpr double kTwo52 = 4503599627370496.0;
        const double m = scaled < kTwo52 ? (scaled + kTwo52) - kTwo52 : scaled;
        if (m >= 1e12) {
            ++x;
            continue;
        }
        if (m < 1e11) {
            --x;
            continue;
        }
        char digits[12];
        auto count = static_cast<std::uint64_t>(m);
        for (int k = 11; k >= 0; --k) {
            digits[k] = static_cast<char>('0' + count % 10);
            count /= 10;
        }
        canonical(out, negative, digits, x + 1);
        // Within the exact powers of ten one correctly rounded operation
        // decides; beyond them the text is read back as the general path
        // reads it.
        if (s <= 22) return same_bits(s >= 0 ? m / kPow10[s] : m * kPow10[-s], magnitude);
        return reads_back_standard(out, negative ? -magnitude : magnitude);
    }
    return false;
}

// Right-aligns a candidate of at most 19 characters into `out`.
bool right_align(char* out, const std::string& candidate) {
    if (candidate.size() > kWidth) return false;
    const std::size_t pad = kWidth - candidate.size();
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, candidate.data(), candidate.size());
    return true;
}

// The exponent's magnitude zero-padded to at least `width` digits.
std::string exponent_text(const char* mark, int e, int width) {
    std::string digits = std::to_string(e < 0 ? -e : e);
    if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return mark + digits;
}

// Step 7: every spelling of up to 17 digits that fits the field.
bool fallback(char* out, bool negative, double magnitude, double value) {
    const std::string prefix = negative ? "-" : "";
    for (int precision = 17; precision >= 1; --precision) {
        const Digits d = scientific_digits(magnitude, precision - 1);
        const std::string D(d.d, static_cast<std::size_t>(d.count));
        struct Mantissa {
            std::string text;
            int shift;
        };
        std::vector<Mantissa> mantissas;
        if (precision == 1) {
            mantissas.push_back({D + ".", 0});
        } else {
            mantissas.push_back({D.substr(0, 1) + "." + D.substr(1), 0});
        }
        mantissas.push_back({"0." + D, 1});
        mantissas.push_back({"." + D, 1});
        for (int j = 2; j <= precision; ++j) {
            const auto split = static_cast<std::size_t>(j);
            mantissas.push_back({D.substr(0, split) + "." + D.substr(split), 1 - j});
        }
        for (const Mantissa& m : mantissas) {
            const int e = d.exponent + m.shift;
            if (e > 999 || e < -999) continue;
            std::vector<std::string> exponents;
            if (e < 0) {
                exponents.push_back(exponent_text("E-", e, 2));
                if (-e > 99) exponents.push_back(exponent_text("E-", e, 3));
            } else if (e > 99) {
                exponents.push_back(exponent_text("E+", e, 3));
                exponents.push_back(exponent_text("E", e, 3));
            } else {
                exponents.push_back(exponent_text("E+", e, 2));
                exponents.push_back(exponent_text("E", e, 2));
                exponents.push_back(exponent_text("E+", e, 3));
                exponents.push_back(exponent_text("E", e, 3));
            }
            for (const std::string& ex : exponents) {
                if (!right_align(out, prefix + m.text + ex)) continue;
                if (reads_back_strict(out, value)) return true;
            }
        }
    }
    return false;
}

// Steps 3 to 6 from the correctly rounded 12- and 13-digit forms, each
// checked by reading it back.
bool general(char* out, bool negative, double magnitude, double value) {
    const Digits d12 = scientific_digits(magnitude, 11);
    const int e = d12.exponent + 1;
    if (e >= -99 && e <= 99) {
        canonical(out, negative, d12.d, e);
        if (reads_back_standard(out, value)) return true;
    }
    const Digits d13 = scientific_digits(magnitude, 12);
    if (d13.exponent >= -99 && d13.exponent <= 99) {
        thirteen(out, negative, d13.d, d13.exponent);
        if (reads_back_standard(out, value)) return true;
    }
    if ((e >= 100 && e <= 999) || (e <= -100 && e >= -999)) {
        char* p = out;
        *p++ = negative ? '-' : ' ';
        *p++ = '.';
        std::memcpy(p, d12.d, 12);
        p += 12;
        *p++ = 'E';
        put_exponent(p, e, 3, true);
        if (reads_back_standard(out, value)) return true;
    }
    const int x = d13.exponent;
    if (x >= -999 && x <= 999) {
        std::string candidate = negative ? "-" : "";
        candidate += d13.d[0];
        candidate += '.';
        candidate.append(d13.d + 1, 12);
        candidate += exponent_text(x < 0 ? "E-" : "E+", x, (x <= 99 && x >= -99) ? 2 : 3);
        if (right_align(out, candidate) && reads_back_standard(out, value)) return true;
    }
    return false;
}

}  // namespace

std::expected<void, RinexClockError> format_e19_12_into(std::string_view field, double value, char* out) {
    if (!std::isfinite(value)) return std::unexpected(RinexClockError::invalid_input(field, "must be finite"));
    const bool negative = std::signbit(value);
    if (value == 0.0) {
        std::memcpy(out, negative ? "-0.000000000000E+00" : " 0.000000000000E+00", kWidth);
        return {};
    }
    const double magnitude = std::fabs(value);
    if (std::isnormal(value) && fast_canonical(out, negative, magnitude)) return {};
    if (general(out, negative, magnitude, value)) return {};
    if (fallback(out, negative, magnitude, value)) return {};
    return std::unexpected(RinexClockError::invalid_input(field, kLossReason));
}

std::expected<std::string, RinexClockError> format_e19_12(std::string_view field, double value) {
    std::string text(kWidth, ' ');
    auto done = format_e19_12_into(field, value, text.data());
    if (!done) return std::unexpected(std::move(done.error()));
    return text;
}

}  // namespace veldrian_core::rinex_clock::numeric
