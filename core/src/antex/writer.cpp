// ANTEX writer. It writes values, not source text: every number is
// formatted anew in its record's fixed format and accepted only when the
// reader's conversion of that text gives back the stored bits, so a written
// product reads back equal or is refused as a whole.
#include "antex/writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "error/text_forms.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::antex {

namespace {

using error::display_f64;
using validate::quoted_text;

// Compares doubles as stored: 0.0 and -0.0 differ here although == calls them equal, and a NaN
// equals itself when its bits match.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::unexpected<AntexError> unwritable(std::string_view field, std::string reason) {
    return std::unexpected(AntexError::unwritable(std::string(field), std::move(reason)));
}

// x with `decimals` fixed decimals (correctly rounded, ties to even) right-
// aligned in `width`; a longer text is left as it is for the caller to see.
std::string fixed(double x, std::size_t width, int decimals) {
    // With a sign, the point and at most two decimals the text stays near 313 characters, so
    // to_chars has room for any finite value and r.ec is not looked at.
    char buf[400];  // the widest finite double in fixed form is 309 digits
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    const auto len = static_cast<std::size_t>(r.ptr - buf);
    std::string out;
    out.reserve(width > len ? width : len);
    if (len < width) out.assign(width - len, ' ');
    out.append(buf, len);
    return out;
}

// The usual case without the general formatter and reader: x × 10^decimals
// well away from a rounding tie and small enough that the scaled product is
// within 1e-5 of exact, so rounding it gives the correctly rounded field and
// the integer over 10^decimals, one correctly rounded division, is exactly
// what reading that text gives. Anything else (near ties, huge values) is
// left to the general path, which decides alone.
// Writes the field into dst[0, width) and returns the value reading it
// gives, or none when the general path must decide.
std::optional<double> fast_fixed_into(double x, std::size_t width, int decimals, char* dst) {
    // Only 1 and 2 are meaningful for `decimals`: anything other than 1 is scaled by 100.
    const double scale = decimals == 1 ? 10.0 : 100.0;
    // Written as a negated comparison so that NaN fails it too. Below 1e9 the scaled value stays
    // under 1e11, so n is an exact integer in a double and its digits fit easily in buf.
    if (!(std::fabs(x) < 1.0e9)) return std::nullopt;
    const double scaled = x * scale;
    const double n = std::nearbyint(scaled);
    // 0.25 with one decimal scales to 2.5, which lies 0.5 from its rounded value and goes to the
    // general path, while 12.34 scales to 123.4, lies 0.4 away and is settled here.
    if (std::fabs(scaled - n) > 0.4999) return std::nullopt;
    auto digits = static_cast<std::uint64_t>(std::fabs(n));
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    // Digits are produced from the right, decimals first. For 12.5 with one decimal n is 125, so
    // '5' is stored, then the point, then '2' and '1'.
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    *--p = '.';
    // A do-while, so that a value below one still gets a digit before the point: n = 5 with one
    // decimal gives "0.5", not ".5".
    do {
        *--p = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    // The sign is taken from n and not from a test for n < 0, because -0.04 with one decimal
    // rounds to -0.0 and must be written "-0.0" for the text to read back with its sign.
    if (std::signbit(n)) *--p = '-';
    const auto len = static_cast<std::size_t>(end - p);
    // The width test comes before the two writes into dst, so dst is left untouched whenever none
    // is returned.
    if (len > width) return std::nullopt;
    std::memset(dst, ' ', width - len);
    std::memcpy(dst + (width - len), p, len);
    return n / scale;
}

// A formatted field together with the double that reading it gives, so a caller can compare bits
// without parsing the text.
struct FastFixed {
    std::string text;
    double back = 0.0;
};

// Gives fast_fixed_into a string of exactly `width` characters to write into. None means only that
// the general path must decide, not that the value is unwritable.
std::optional<FastFixed> fast_fixed(double x, std::size_t width, int decimals) {
    FastFixed out;
    out.text.resize(width);
    auto back = fast_fixed_into(x, width, decimals, out.text.data());
    if (!back) return std::nullopt;
    out.back = *back;
    return out;
}

// The reader's reading of a right-aligned number field.
std::optional<double> read_back(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    // The blanks in front are padding from fixed() and are dropped before the strict conversion. A
    // failed conversion becomes none, and the caller words the refusal for its own field.
    auto v = validate::strict_f64(t, "antex writer");
    if (!v) return std::nullopt;
    return *v;
}

// x × 10 rounded half away from zero, held within 64 bits.
std::int64_t r10(double x) {
    // Grid arithmetic is done in whole tenths, so 2.5 degrees becomes 25. Ties go away from zero:
    // 0.25 gives 3 and -0.25 gives -3.
    const double v = std::round(x * 10.0);
    // The negated test sends NaN to the lower bound along with very low values. Both bounds lie
    // inside the 64-bit range, which keeps the cast below defined.
    if (!(v > -9.0e18)) return -9000000000000000000;
    if (v > 9.0e18) return 9000000000000000000;
    return static_cast<std::int64_t>(v);
}

// Left-aligned counterpart of right(). Text longer than `width` is not cut and would shift the
// columns after it, so callers check the length first.
std::string pad(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.resize(width, ' ');
    return out;
}

// Appends one record: content in columns 1 to 60, then the label from column 61 and a newline.
// Content is not cut, so more than 60 characters would push the label out of its columns; callers
// keep within 60. A 43-character date gets 17 blanks before its label.
void labeled(std::string& out, std::string_view content, std::string_view label) {
    // `out` already holds the earlier records, so the padding is measured from where this record
    // begins.
    const std::size_t start = out.size();
    out.append(content);
    if (out.size() - start < 60) out.resize(start + 60, ' ');
    out.append(label);
    out.push_back('\n');
}

// Right-aligns like a Fortran integer field. Longer text passes through uncut, so a value must be
// range-checked before it gets here.
std::string right(std::string_view text, std::size_t width) {
    std::string out;
    if (text.size() < width) out.assign(width - text.size(), ' ');
    out.append(text);
    return out;
}

// Spells the date out field by field for refusal messages; nothing from here goes into the
// product.
std::string record_form(const AntexDateTime& t) {
    return "AntexDateTime { year: " + std::to_string(t.year) + ", month: " + std::to_string(t.month) +
           ", day: " + std::to_string(t.day) + ", hour: " + std::to_string(t.hour) +
           ", minute: " + std::to_string(t.minute) + ", second: " + std::to_string(t.second) +
           ", fraction: SecondFraction { digits: " + std::to_string(t.fraction.digits) +
           ", scale: " + std::to_string(t.fraction.scale) + " } }";
}

// One sample placed in its slot with its value's column text.
struct Slot {
    // The k of ZEN1 + k * DZEN, counted from 0 at the start of the grid.
    std::size_t index = 0;
    // Exactly eight columns with no terminating null, so it must be appended with an explicit
    // length.
    std::array<char, 8> text;
};

// A variation's F8.2 text into a slot, the refusal of the full check otherwise.
std::expected<void, AntexError> pcv_into(double v, std::array<char, 8>& dst) {
    // The value is in metres and the column in millimetres: 0.001 m becomes 1.0 and is written as
    // "    1.00". The fast text counts only if 1.0 * 0.001 gives back the stored bits.
    if (std::isfinite(v)) {
        auto back = fast_fixed_into(v * 1000.0, 8, 2, dst.data());
        if (back && bits(*back * 0.001) == bits(v)) return {};
    }
    // The fast attempt may already have filled dst with text that failed the bit check. That does
    // no harm, as this path either overwrites all eight characters or refuses the sample.
    auto text = validate_pcv_f8_2(v);
    if (!text) return std::unexpected(std::move(text.error()));
    std::memcpy(dst.data(), text->data(), 8);
    return {};
}

// `entries` ascending by index; blank slots fill the gaps and run on to
// `grid_last` when the row stops before it.
void append_row(std::string& out, std::string_view head, std::size_t grid_last, const std::vector<Slot>& entries) {
    // The head is padded to eight columns measured from the row's own start, so slot j begins 8 +
    // 8j characters into the row.
    const std::size_t start = out.size();
    out.append(head);
    if (out.size() - start < 8) out.resize(start + 8, ' ');
    std::size_t last = grid_last;
    // The row covers the grid even when its samples stop early, and grows when they run past it:
    // with grid_last 18 and a last entry at index 20, slots 0 to 20 are written.
    if (!entries.empty() && entries.back().index > last) last = entries.back().index;
    std::size_t next = 0;
    for (std::size_t j = 0; j <= last; ++j) {
        // A single forward cursor is enough because indices rise strictly. A repeated or smaller
        // index would never equal j again, and it and all entries behind it would be dropped
        // silently; encode_rows refuses such input beforehand.
        if (next < entries.size() && entries[next].index == j) {
            out.append(entries[next].text.data(), 8);
            ++next;
        } else {
            out.append(8, ' ');
        }
    }
    out.push_back('\n');
}

// Index of the last slot inside the grid, worked in tenths: 0 to 90 by 5 gives (900 - 0) / 50 =
// 18, hence 19 slots. A step below one tenth or an end before the start yields 0, which avoids a
// division by zero.
std::size_t grid_last_slot(const ZenithGrid& g) {
    const std::int64_t step = r10(g.step_deg);
    const std::int64_t a = r10(g.start_deg);
    const std::int64_t b = r10(g.end_deg);
    if (step >= 1 && b >= a) return static_cast<std::size_t>((b - a) / step);
    return 0;
}

// Shared by encode_rows and grid_check, so the same condition is reported in the same words from
// either place.
const char* const kNoGrid = "PCV samples are present without a ZEN1 / ZEN2 / DZEN record";

std::string positive_step_reason(double step) {
    return "positive zenith step required when PCV samples are present, found " + display_f64(step);
}

}  // namespace

// Returns the six-column text or the reason it cannot be written. 9999.9 just fits, 10000.0 needs
// seven characters and is refused for width, and 12.34 would read back as 12.3 and is refused for
// precision.
std::expected<std::string, AntexError> validate_f6_1(std::string_view field, double x) {
    if (!std::isfinite(x)) return unwritable(field, "value is not finite");
    // A plain comparison, so -0.0 is not caught here; it is written as "  -0.0" and keeps its sign
    // bit.
    if (x < 0.0) return unwritable(field, "value " + display_f64(x) + " is negative");
    // A bit mismatch does not refuse yet. It falls through to the general formatter, whose result
    // decides and supplies the text quoted in the refusal.
    if (auto f = fast_fixed(x, 6, 1); f && bits(f->back) == bits(x)) return std::move(f->text);
    std::string t = fixed(x, 6, 1);
    // fixed() pads short text to six columns, so any other size means the number is too long.
    if (t.size() != 6) {
        return unwritable(field, "value " + display_f64(x) + " exceeds F6.1 field width: " + quoted_text(t));
    }
    const auto back = read_back(t);
    if (!back) return unwritable(field, "failed to parse formatted F6.1 value " + quoted_text(t));
    if (bits(*back) != bits(x)) {
        return unwritable(field, "value " + display_f64(x) + " loses precision when formatted as F6.1 (" +
                                     quoted_text(t) + ")");
    }
    return t;
}

// Takes metres and returns millimetres in eight columns. 0.0012345 m is 1.2345 mm, is written as
// 1.23 and reads back as 0.00123 m, so it is refused rather than rounded.
std::expected<std::string, AntexError> validate_pcv_f8_2(double v) {
    constexpr std::string_view field = "pcv_samples";
    if (!std::isfinite(v)) return unwritable(field, "PCV sample value is not finite");
    const double m = v * 1000.0;
    if (auto f = fast_fixed(m, 8, 2); f && bits(f->back * 0.001) == bits(v)) return std::move(f->text);
    std::string t = fixed(m, 8, 2);
    if (t.size() != 8) {
        return unwritable(field, "PCV sample " + display_f64(m) + " mm exceeds F8.2 field width: " + quoted_text(t));
    }
    const auto back = read_back(t);
    if (!back) return unwritable(field, "failed to parse PCV sample formatted value " + quoted_text(t));
    // The check multiplies by 0.001 as the reader's conversion does. Dividing by 1000 could differ
    // in the last bit and accept or refuse the wrong values.
    if (bits(*back * 0.001) != bits(v)) {
        return unwritable(field, "PCV sample " + display_f64(v) + " m loses precision when formatted as F8.2 mm (" +
                                     quoted_text(t) + ")");
    }
    return t;
}

// Same scheme as validate_pcv_f8_2 with ten columns; `component` serves only to name the axis in
// refusals.
std::expected<std::string, AntexError> validate_pco_f10_2(std::string_view component, double x) {
    constexpr std::string_view field = "pco_m";
    const std::string c(component);
    if (!std::isfinite(x)) return unwritable(field, "PCO " + c + " component is not finite");
    const double m = x * 1000.0;
    if (auto f = fast_fixed(m, 10, 2); f && bits(f->back * 0.001) == bits(x)) return std::move(f->text);
    std::string t = fixed(m, 10, 2);
    if (t.size() != 10) {
        return unwritable(field,
                          "PCO " + c + " " + display_f64(m) + " mm exceeds F10.2 field width: " + quoted_text(t));
    }
    const auto back = read_back(t);
    if (!back) return unwritable(field, "failed to parse PCO " + c + " formatted value " + quoted_text(t));
    if (bits(*back * 0.001) != bits(x)) {
        return unwritable(field, "PCO " + c + " " + display_f64(x) + " m loses precision when formatted as F10.2 mm (" +
                                     quoted_text(t) + ")");
    }
    return t;
}

// Checks that free text survives a trip through a fixed column field. `width` counts bytes, and
// empty text passes.
std::expected<void, AntexError> validate_text(std::string_view text, std::size_t width, bool leading_allowed,
                                              std::string_view field) {
    if (text.size() > width) {
        return unwritable(field, quoted_text(text) + " is longer than its " + std::to_string(width) + "-column field");
    }
    // A line break inside the text would split the record in two and leave the second half without
    // its label.
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return unwritable(field, quoted_text(text) + " contains a line break");
    }
    if (!text.empty()) {
        // The trimmed view points into `text`, so comparing its ends with those of the original
        // shows on which side whitespace was removed.
        const std::string_view t = validate::trim_white_space(text);
        // Text made of whitespace alone trims to nothing and counts as both leading and trailing,
        // so it is refused even where leading blanks are allowed.
        const bool trailing = t.empty() || t.data() + t.size() != text.data() + text.size();
        const bool leading = t.empty() || t.data() != text.data();
        if (trailing || (!leading_allowed && leading)) {
            return unwritable(field, quoted_text(text) + " has whitespace the reader trims");
        }
    }
    return {};
}

// The code is optional in an antenna, and absence is expressed by having no value; a present but
// empty code is therefore refused instead of being written as a blank record.
std::expected<void, AntexError> validate_sinex_code(std::string_view code) {
    if (code.empty()) return unwritable("sinex_code", "SINEX code is empty");
    return validate_text(code, 60, false, "sinex_code");
}

// Turns a flat sample list into one NOAZI row and one row per azimuth. The samples are all checked
// and sorted into slots first and the rows are appended only after the loop, so a refusal leaves
// `out` unchanged. No samples means no rows, and then no grid is needed.
std::expected<void, AntexError> encode_rows(const std::optional<ZenithGrid>& grid, std::span<const PcvSample> samples,
                                            std::string& out) {
    constexpr std::string_view field = "pcv_samples";
    if (samples.empty()) return {};
    if (!grid) return unwritable("zenith_grid", kNoGrid);
    const ZenithGrid g = *grid;
    const std::int64_t step10 = r10(g.step_deg);
    // A step can be positive and still unusable: 0.04 rounds to 0 tenths, which would be a zero
    // divisor in the next computation.
    if (!(g.step_deg > 0.0) || step10 < 1) return unwritable("zenith_step_deg", positive_step_reason(g.step_deg));
    const std::int64_t start10 = r10(g.start_deg);
    // Largest index whose zenith still fits F6.1, that is start10 + k * step10 <= 99999 tenths.
    // Starting at 0 with a step of 5 this is 99999 / 50 = 1999.
    const std::int64_t w = start10 >= 100000 ? 0 : (99999 - start10) / step10;

    // Samples must come as NOAZI first and azimuths after, which is the order the rows are written
    // in. The phase only moves forward, and None marks that there is no earlier sample to compare
    // with.
    enum class Phase { None, NoAzimuth, Azimuth };
    Phase phase = Phase::None;
    std::vector<Slot> noazi;
    struct Row {
        std::string head;
        // Identifies the row by the stored bits of the azimuth, so 0.0 and -0.0 are separate rows.
        std::uint64_t azimuth_bits = 0;
        std::vector<Slot> entries;
    };
    std::vector<Row> rows;
    // Grid index of the last sample accepted into the current row. It has no meaning while the
    // phase is None and starts afresh with each new azimuth.
    std::size_t previous = 0;

    for (const PcvSample& s : samples) {
        const double z = s.zenith_deg;
        if (!std::isfinite(z)) return unwritable(field, "sample zenith_deg is not finite");
        if (!std::isfinite(s.value_m)) return unwritable(field, "sample value_m is not finite");
        // signbit refuses -0.0 as well as values below zero.
        if (std::signbit(z)) return unwritable(field, "sample zenith_deg " + display_f64(z) + " is negative");
        if (z < g.start_deg) {
            return unwritable(field, "sample zenith_deg " + display_f64(z) + " is below ZEN1 " + display_f64(g.start_deg));
        }
        std::array<char, 8> text;
        if (auto r = pcv_into(s.value_m, text); !r) return std::unexpected(std::move(r.error()));
        // Finds the nearest grid index, and the rebuild below decides whether the sample really
        // lies on it. With start 0 and step 5, zenith 10 gives k = 2 and rebuilds to 10, while 12
        // also gives k = 2 and is refused as off-grid.
        const double kd = std::round((z - g.start_deg) / g.step_deg);
        // The negated comparison also catches a NaN from a non-finite grid, so the cast to an
        // integer below only sees a value in range.
        if (!(kd <= static_cast<double>(w))) {
            return unwritable(field, "sample zenith_deg " + display_f64(z) +
                                         " exceeds maximum representable decimal grid index " + std::to_string(w));
        }
        const auto k = static_cast<std::size_t>(kd);
        // The rebuild uses the reader's own formula in the same order of operations. A zenith
        // equal in print but one bit away would not come back as stored.
        const double rebuilt = g.start_deg + g.step_deg * static_cast<double>(k);
        if (bits(rebuilt) != bits(z)) {
            return unwritable(field, "sample zenith " + display_f64(z) +
                                         " is off-grid; does not match reader reconstruction formula ZEN1 + k * DZEN (" +
                                         display_f64(rebuilt) + ")");
        }
        if (s.grid == PcvGrid::Azimuth) {
            if (!s.azimuth_deg) return unwritable(field, "Azimuth sample missing azimuth_deg metadata");
            const double az = *s.azimuth_deg;
            if (!std::isfinite(az)) return unwritable("azimuth_deg", "azimuth is not finite");
            const std::uint64_t az_bits = bits(az);
            // rows.back() exists here, because the phase becomes Azimuth only after a row has been
            // pushed. Matching the current row skips formatting the azimuth again.
            if (phase == Phase::Azimuth && rows.back().azimuth_bits == az_bits) {
                if (k == previous) {
                    return unwritable(field, "duplicate azimuth " + display_f64(az) + " sample at grid index " +
                                                 std::to_string(k) + " (zenith " + display_f64(z) + ")");
                }
                if (k < previous) {
                    return unwritable(field, "azimuth " + display_f64(az) + " samples out of order: index " +
                                                 std::to_string(k) + " (zenith " + display_f64(z) + ") after " +
                                                 std::to_string(previous));
                }
                rows.back().entries.push_back(Slot{k, text});
                previous = k;
                continue;
            }
            // The head text is made once, at the first sample of an azimuth. Near ties and very
            // large values take the general path, as in the validate functions.
            auto fast = fast_fixed(az, 8, 1);
            std::string t;
            if (fast && bits(fast->back) == az_bits) {
                t = std::move(fast->text);
            } else {
                t = fixed(az, 8, 1);
                if (t.size() != 8) {
                    return unwritable("azimuth_deg",
                                      "azimuth " + display_f64(az) + " exceeds F8.1 field width: " + quoted_text(t));
                }
                const auto back = read_back(t);
                if (!back) return unwritable("azimuth_deg", "failed to parse formatted azimuth " + quoted_text(t));
                if (bits(*back) != az_bits) {
                    return unwritable("azimuth_deg", "azimuth " + display_f64(az) +
                                                         " loses precision when formatted as F8.1 (" + quoted_text(t) +
                                                         ")");
                }
            }
            // An azimuth that already has a row but is not the current one has been interrupted.
            // For azimuths 0, 5, 0 the third sample would have to join the first row, and reading
            // the rows back would give another order than the stored one.
            for (const Row& r : rows) {
                if (r.azimuth_bits == az_bits) {
                    return unwritable(field, "non-contiguous/split rows for azimuth " + display_f64(az) +
                                                 "; vector order cannot be preserved");
                }
            }
            // The first sample of a row may sit at any index; the slots before it are left blank
            // by append_row.
            rows.push_back(Row{std::move(t), az_bits, {}});
            rows.back().entries.reserve(static_cast<std::size_t>(grid_last_slot(g)) + 1);
            rows.back().entries.push_back(Slot{k, text});
            phase = Phase::Azimuth;
            previous = k;
            continue;
        }
        // Refused because the NOAZI row has no column for an azimuth, so the value would be lost
        // without notice.
        if (s.azimuth_deg) return unwritable(field, "NoAzimuth sample must not have azimuth_deg set");
        // The NOAZI row is written ahead of the azimuth rows, so such a sample would move forward
        // in the list when read back.
        if (phase == Phase::Azimuth) {
            return unwritable(field,
                              "NOAZI sample appears after azimuth-dependent samples; vector order cannot be preserved");
        }
        // The index is compared only when a NOAZI sample came before; the first one may start
        // anywhere on the grid.
        if (phase == Phase::NoAzimuth) {
            if (k == previous) {
                return unwritable(field, "duplicate NOAZI sample at grid index " + std::to_string(k) + " (zenith " +
                                             display_f64(z) + ")");
            }
            if (k < previous) {
                return unwritable(field, "NOAZI samples out of order: index " + std::to_string(k) + " (zenith " +
                                             display_f64(z) + ") after " + std::to_string(previous));
            }
        }
        noazi.push_back(Slot{k, text});
        phase = Phase::NoAzimuth;
        previous = k;
    }
    const std::size_t last = grid_last_slot(g);
    // The head is exactly eight columns wide, three blanks and five letters, like the F8.1 azimuth
    // heads of the other rows.
    if (!noazi.empty()) append_row(out, "   NOAZI", last, noazi);
    for (const Row& r : rows) append_row(out, r.head, last, r.entries);
    return {};
}

// Gives 43 columns: five right-aligned six-column integers and thirteen columns of seconds. The
// calendar is checked first, then the seconds are tried as a plain decimal and, if that is too
// wide, in exponent form.
std::expected<std::string, AntexError> fmt_datetime(const AntexDateTime& t, std::string_view field) {
    const char* bad = nullptr;
    if (t.year < 0 || t.year > 9999) {
        bad = "year";
    } else if (t.month < 1 || t.month > 12) {
        // The month is tested before the day, so antex_days_in_month is asked only about months 1
        // to 12.
        bad = "month";
    } else if (t.day < 1 || t.day > antex_days_in_month(t.year, t.month)) {
        bad = "day";
    } else if (t.hour > 23) {
        bad = "hour";
    } else if (t.minute > 59) {
        bad = "minute";
    } else if (t.second > 59) {
        bad = "second";
    }
    if (bad != nullptr) {
        return unwritable(field, std::string(bad) + " of " + record_form(t) + " is outside the GPS calendar");
    }
    const std::uint64_t d = t.fraction.digits;
    const std::uint64_t scale = t.fraction.scale;
    std::string seconds;
    bool found = false;
    // The fraction is digits / 10^scale. Beyond 12 decimals even the point and the digits alone
    // need more than 13 columns, so the plain form is not tried.
    if (scale <= 12) {
        std::string f;
        if (d != 0) {
            f = std::to_string(d);
            // Leading zeros restore the place value: digits 5 with scale 3 becomes "005", then
            // "0050000" after filling to seven decimals, and with second 30 the text is
            // "30.0050000".
            if (f.size() < scale) f.insert(0, scale - f.size(), '0');
        }
        if (f.size() < 7) f.resize(7, '0');
        std::string text = std::to_string(t.second) + "." + f;
        if (text.size() <= 13) {
            seconds = std::move(text);
            // With zero seconds the digit before the point can go. Twelve decimals make "0." plus
            // 12 digits, one column too many, while "." plus 12 digits fills the 13 columns
            // exactly.
            found = true;
        } else if (t.second == 0 && f.size() + 1 <= 13) {
            seconds = "." + f;
            found = true;
        }
    }
    if (!found) {
        const std::string refusal = "the seconds of " + record_form(t) + " do not fit the 13-column F13.7 field";
        // Exponent form can only carry a pure fraction, so a non-zero second that did not fit is
        // refused, as is a zero fraction with too large a scale.
        if (t.second != 0 || d == 0) return unwritable(field, refusal);
        const std::string digits = std::to_string(d);
        const std::uint64_t n = digits.size();
        // Two spellings of the same value with the point placed differently. Digits 123 with scale
        // 15 give "1.23E-13" and ".123E-12".
        const std::string e1 = digits.substr(0, 1) + "." + digits.substr(1) + "E-" + std::to_string(scale - n + 1);
        const std::string e2 = "." + digits + "E-" + std::to_string(scale - n);
        // The second spelling wins only when it is shorter, which happens when its exponent loses
        // a digit: 1234567 with scale 16 is "1.234567E-10" or ".1234567E-9".
        seconds = e2.size() < e1.size() ? e2 : e1;
        if (seconds.size() > 13) return unwritable(field, refusal);
    }
    std::string out;
    out.reserve(43);
    out += right(std::to_string(t.year), 6);
    out += right(std::to_string(t.month), 6);
    out += right(std::to_string(t.day), 6);
    out += right(std::to_string(t.hour), 6);
    out += right(std::to_string(t.minute), 6);
    out += right(seconds, 13);
    return out;
}

namespace {

// Two absent values are equal, an absent and a present one are not.
bool opt_bits_eq(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || bits(*a) == bits(*b);
}

// Every field equal, floating-point fields by bit pattern.
bool antenna_sync_eq(const Antenna& a, const Antenna& b) {
    if (a.id != b.id || a.kind != b.kind || a.antenna_type != b.antenna_type || a.serial != b.serial ||
        a.leading_comments != b.leading_comments || a.calibrations != b.calibrations ||
        a.has_frequency_count != b.has_frequency_count || a.sinex_code != b.sinex_code ||
        a.valid_from != b.valid_from || a.valid_until != b.valid_until || a.comments != b.comments) {
        return false;
    }
    if (!opt_bits_eq(a.dazi_deg, b.dazi_deg)) return false;
    // Presence is compared first, so both grids can be dereferenced below.
    if (a.zenith_grid.has_value() != b.zenith_grid.has_value()) return false;
    if (a.zenith_grid) {
        const ZenithGrid& x = *a.zenith_grid;
        const ZenithGrid& y = *b.zenith_grid;
        if (bits(x.start_deg) != bits(y.start_deg) || bits(x.end_deg) != bits(y.end_deg) ||
            bits(x.step_deg) != bits(y.step_deg)) {
            return false;
        }
    }
    if (a.frequencies.size() != b.frequencies.size()) return false;
    for (std::size_t i = 0; i < a.frequencies.size(); ++i) {
        if (!frequency_sync_eq(a.frequencies[i], b.frequencies[i])) return false;
    }
    return true;
}

using Status = std::expected<void, AntexError>;

// The product holds each antenna twice, once in the public map and once as the last entry of its
// interval list, while the blocks are written from the intervals alone. A change made only to the
// public copy would vanish from the output, so any difference between the two is refused before
// writing starts.
Status check_consistency(const Antex& p) {
    if (p.antennas.size() != p.intervals.size()) {
        return unwritable("antennas", "public antennas count (" + std::to_string(p.antennas.size()) +
                                          ") diverges from antenna_intervals count (" +
                                          std::to_string(p.intervals.size()) + ")");
    }
    for (const auto& [key, block] : p.antennas) {
        if (key != block.id) {
            return unwritable("antennas", "antenna map key " + quoted_text(key) + " does not match antenna id " +
                                              quoted_text(block.id));
        }
        const auto it = p.intervals.find(key);
        if (it == p.intervals.end()) {
            return unwritable("antennas", "public antenna " + quoted_text(key) + " is missing from antenna_intervals");
        }
        // Must come before back() below, which needs a non-empty list.
        if (it->second.empty()) {
            return unwritable("antenna_intervals", "antenna_intervals for " + quoted_text(key) + " has no intervals");
        }
        if (!antenna_sync_eq(block, it->second.back())) {
            return unwritable("antennas",
                              "public antenna " + quoted_text(key) + " has diverged from latest private interval");
        }
    }
    // The second pass goes over the intervals themselves, checks that each carries its map key as
    // id, and counts them for comparison with the block order.
    std::size_t total = 0;
    for (const auto& [key, list] : p.intervals) {
        if (!p.antennas.contains(key)) {
            return unwritable("antennas",
                              "antenna_intervals has id " + quoted_text(key) + " which is missing from public antennas");
        }
        for (const Antenna& a : list) {
            if (a.id != key) {
                return unwritable("antenna_intervals", "interval antenna id " + quoted_text(a.id) +
                                                           " does not match map key " + quoted_text(key));
            }
        }
        total += list.size();
    }
    if (total != p.block_order.size()) {
        return unwritable("antenna_intervals", "block order lists " + std::to_string(p.block_order.size()) +
                                                   " blocks for " + std::to_string(total) + " retained intervals");
    }
    return {};
}

// Three ten-column fields in the order north, east, up, which makes 30 columns. `out` is touched
// only once all three have passed.
Status pco_line(std::string& out, const Neu& neu) {
    static constexpr const char* kNames[3] = {"north", "east", "up"};
    std::string content;
    content.reserve(30);
    for (int i = 0; i < 3; ++i) {
        auto t = validate_pco_f10_2(kNames[i], neu[i]);
        if (!t) return std::unexpected(std::move(t.error()));
        content += *t;
    }
    labeled(out, content, "NORTH / EAST / UP");
    return {};
}

// Writes one frequency and, when present, its RMS section directly behind it. A refusal midway
// leaves part of the section in `out`; encode then returns the error and drops the buffer.
Status write_section(std::string& out, const Antenna& a, const Frequency& f) {
    if (!is_frequency_code(f.frequency)) {
        return unwritable("frequency", "frequency label " + quoted_text(f.frequency) +
                                           " is not a system flag and a two-column number");
    }
    const std::string h = "   " + f.frequency;
    labeled(out, h, "START OF FREQUENCY");
    if (auto s = pco_line(out, f.pco_m); !s) return s;
    if (auto s = encode_rows(a.zenith_grid, f.pcv_samples, out); !s) return s;
    labeled(out, h, "END OF FREQUENCY");
    if (f.rms) {
        labeled(out, h, "START OF FREQ RMS");
        // The RMS offsets are optional on their own, so an RMS section may hold only sample rows.
        if (f.rms->pco_m) {
            if (auto s = pco_line(out, *f.rms->pco_m); !s) return s;
        }
        if (auto s = encode_rows(a.zenith_grid, f.rms->pcv_samples, out); !s) return s;
        labeled(out, h, "END OF FREQ RMS");
    }
    return {};
}

// Checks that the zenith range is a whole number of steps, but only when some frequency or its RMS
// part has samples. A grid without samples is not tested here.
Status grid_check(const Antenna& a) {
    bool samples = false;
    for (const Frequency& f : a.frequencies) {
        if (!f.pcv_samples.empty() || (f.rms && !f.rms->pcv_samples.empty())) {
            samples = true;
            break;
        }
    }
    if (!samples) return {};
    if (!a.zenith_grid) return unwritable("zenith_grid", kNoGrid);
    const ZenithGrid& g = *a.zenith_grid;
    if (!(g.step_deg > 0.0)) return unwritable("zenith_step_deg", positive_step_reason(g.step_deg));
    const std::int64_t step = r10(g.step_deg);
    // In tenths, 0 to 90 by 5 leaves 900 % 50 = 0 and passes, while 0 to 92 by 5 leaves 20 and is
    // refused. The step < 1 test must stay in front, as it guards the remainder against a zero
    // divisor.
    if (step < 1 || (r10(g.end_deg) - r10(g.start_deg)) % step != 0) {
        return unwritable("zenith_end_deg", "zenith_end_deg " + display_f64(g.end_deg) +
                                                " is not an integer multiple of step " + display_f64(g.step_deg) +
                                                " from start " + display_f64(g.start_deg));
    }
    return {};
}

// Writes one antenna block in fixed record order. The id is checked before the first record is
// appended; later refusals leave a partial block, which encode discards.
Status write_block(std::string& out, const Antenna& a) {
    if (a.id.empty()) return unwritable("id", "antenna id is empty");
    if (auto s = validate_text(a.id, 60, false, "id"); !s) return s;
    {
        // Only the id is written, so type, serial and kind must be what the reader derives from
        // it. The record is built in a scratch string, parsed into a probe without its newline,
        // and compared with the stored fields.
        std::string line;
        labeled(line, a.id, "TYPE / SERIAL NO");
        Antenna probe;
        identify_antenna(probe, std::string_view(line).substr(0, line.size() - 1));
        if (probe.id != a.id || probe.antenna_type != a.antenna_type || probe.serial != a.serial ||
            probe.kind != a.kind) {
            return unwritable("id", "antenna header fields diverge from id: id=" + quoted_text(a.id) +
                                        ", type=" + quoted_text(a.antenna_type) + ", serial=" + quoted_text(a.serial) +
                                        ", kind=" + std::string(antenna_kind_name(a.kind)));
        }
    }
    labeled(out, "", "START OF ANTENNA");
    for (const std::string& c : a.leading_comments) {
        // Comments may start with blanks, since leading blanks are kept in this record; trailing
        // ones are still refused.
        if (auto s = validate_text(c, 60, true, "leading_comments"); !s) return s;
        labeled(out, c, "COMMENT");
    }
    labeled(out, a.id, "TYPE / SERIAL NO");
    for (const Calibration& c : a.calibrations) {
        if (auto s = validate_text(c.method, 20, true, "calibrations"); !s) return s;
        if (auto s = validate_text(c.agency, 20, true, "calibrations"); !s) return s;
        if (auto s = validate_text(c.date, 10, true, "calibrations"); !s) return s;
        // The columns add up to 60: method 20, agency 20, count 6, four blanks and a date of up to
        // 10.
        std::string content = pad(c.method, 20) + pad(c.agency, 20);
        if (c.antennas_calibrated) {
            if (*c.antennas_calibrated > 999999) {
                return unwritable("calibrations", std::to_string(*c.antennas_calibrated) +
                                                      " antennas calibrated exceeds the I6 field");
            }
            content += right(std::to_string(*c.antennas_calibrated), 6);
        } else {
            // A missing count becomes six blanks rather than a zero, which keeps "not given" apart
            // from 0 and holds the date in its columns.
            content.append(6, ' ');
        }
        content.append(4, ' ');
        content += c.date;
        labeled(out, content, "METH / BY / # / DATE");
    }
    if (a.dazi_deg) {
        auto t = validate_f6_1("dazi_deg", *a.dazi_deg);
        if (!t) return std::unexpected(std::move(t.error()));
        labeled(out, "  " + *t, "DAZI");
    }
    if (a.zenith_grid) {
        const ZenithGrid& g = *a.zenith_grid;
        auto t1 = validate_f6_1("zenith_start_deg", g.start_deg);
        if (!t1) return std::unexpected(std::move(t1.error()));
        auto t2 = validate_f6_1("zenith_end_deg", g.end_deg);
        if (!t2) return std::unexpected(std::move(t2.error()));
        auto t3 = validate_f6_1("zenith_step_deg", g.step_deg);
        if (!t3) return std::unexpected(std::move(t3.error()));
        // Equal bounds pass and describe a grid of a single zenith. All three values have been
        // shown to be finite by now, so the comparison is meaningful.
        if (g.start_deg > g.end_deg) {
            return unwritable("zenith_end_deg", "inverted zenith bounds: start " + display_f64(g.start_deg) +
                                                    " > end " + display_f64(g.end_deg));
        }
        labeled(out, "  " + *t1 + *t2 + *t3, "ZEN1 / ZEN2 / DZEN");
    }
    // The flag says whether the record is written at all; the number itself comes from the list,
    // so it cannot disagree with the sections that follow.
    if (a.has_frequency_count) {
        if (a.frequencies.size() > 999999) {
            return unwritable("frequencies", std::to_string(a.frequencies.size()) +
                                                 " frequency sections exceed the I6 count field");
        }
        labeled(out, right(std::to_string(a.frequencies.size()), 6), "# OF FREQUENCIES");
    }
    // Equal times are allowed; only a reversed interval is refused.
    if (a.valid_from && a.valid_until && *a.valid_from > *a.valid_until) {
        return unwritable("valid_until", "valid_until is earlier than valid_from");
    }
    if (a.valid_from) {
        auto t = fmt_datetime(*a.valid_from, "valid_from");
        if (!t) return std::unexpected(std::move(t.error()));
        labeled(out, *t, "VALID FROM");
    }
    if (a.valid_until) {
        auto t = fmt_datetime(*a.valid_until, "valid_until");
        if (!t) return std::unexpected(std::move(t.error()));
        labeled(out, *t, "VALID UNTIL");
    }
    if (a.sinex_code) {
        if (auto s = validate_sinex_code(*a.sinex_code); !s) return s;
        labeled(out, *a.sinex_code, "SINEX CODE");
    }
    for (const std::string& c : a.comments) {
        if (auto s = validate_text(c, 60, true, "comments"); !s) return s;
        labeled(out, c, "COMMENT");
    }
    // Runs before the sections so that a range not divisible by its step is reported once for the
    // antenna, ahead of any row being built.
    if (auto s = grid_check(a); !s) return s;
    for (const Frequency& f : a.frequencies) {
        if (auto s = write_section(out, a, f); !s) return s;
    }
    labeled(out, "", "END OF ANTENNA");
    return {};
}

// The version and type records are optional and are written only when stored, so a header without
// them comes out without them.
Status write_header(std::string& out, const AntexHeader& h) {
    if (h.version) {
        const double v = h.version->version;
        // A non-finite version yields an empty text, which then fails the size test below and ends
        // in the same refusal as a number that is too wide or does not read back.
        std::string t = std::isfinite(v) ? fixed(v, 8, 1) : std::string();
        const auto back = t.size() == 8 ? read_back(t) : std::nullopt;
        if (!back || bits(*back) != bits(v)) {
            return unwritable("version", "version " + display_f64(v) + " is not representable as F8.1");
        }
        std::string content = t;
        // Eight columns of version and twelve blanks put the system flag in column 21.
        content.append(12, ' ');
        if (h.version->system) {
            const char32_t c = *h.version->system;
            // Must precede the cast below, which would cut a wider character down to one byte.
            if (!is_system_flag(c)) {
                return unwritable("system", "system flag " + error::debug_char(c) +
                                                " is not a printable ASCII character");
            }
            content.push_back(static_cast<char>(c));
        } else {
            // A blank flag column stands for a header with no system given.
            content.push_back(' ');
        }
        labeled(out, content, "ANTEX VERSION / SYST");
    }
    if (h.pcv_type) {
        const PcvTypeRecord& r = *h.pcv_type;
        if (auto s = validate_text(r.reference_antenna_type, 20, false, "reference_antenna_type"); !s) return s;
        if (auto s = validate_text(r.reference_antenna_serial, 20, false, "reference_antenna_serial"); !s) return s;
        // One letter and 19 blanks fill the first 20 columns, so the reference type starts in
        // column 21 and its serial in column 41.
        std::string content(1, r.pcv_type == PcvType::Absolute ? 'A' : 'R');
        content.append(19, ' ');
        content += pad(r.reference_antenna_type, 20);
        content += r.reference_antenna_serial;
        labeled(out, content, "PCV TYPE / REFANT");
    }
    for (const std::string& c : h.comments) {
        if (auto s = validate_text(c, 60, true, "comments"); !s) return s;
        labeled(out, c, "COMMENT");
    }
    if (h.end_of_header) labeled(out, "", "END OF HEADER");
    return {};
}

}  // namespace

// Checks the cross references and the outer comments first, then writes the header, the blocks in
// block_order and the comments between them into one buffer. The text is returned only if each
// step succeeds, so a caller never receives a partial product.
std::expected<std::string, AntexError> Antex::encode() const {
    if (auto s = check_consistency(*this); !s) return std::unexpected(std::move(s.error()));
    const std::size_t n = block_order.size();
    std::size_t previous = 0;
    for (const OuterComment& c : outer_comments) {
        if (auto s = validate_text(c.text, 60, true, "outer_comments"); !s) return std::unexpected(std::move(s.error()));
        // Positions must not decrease and must not exceed the block count. The writing loop looks
        // only at the next pending comment, so one out of order would block those behind it until
        // after the last block.
        if (c.blocks_before < previous || c.blocks_before > n) {
            return unwritable("outer_comments", "comment after " + std::to_string(c.blocks_before) +
                                                    " blocks is out of file order or past the last of " +
                                                    std::to_string(n) + " blocks");
        }
        if (!header.end_of_header && c.blocks_before == 0) {
            return unwritable("outer_comments",
                              "a comment before the first block would be read as a header comment without END OF "
                              "HEADER");
        }
        previous = c.blocks_before;
    }
    // One growing buffer, sized from the records and values it will hold.
    std::size_t estimate = 81 * (8 + header.comments.size() + outer_comments.size());
    // The estimate uses 81 characters per record, that is 60 content, 20 label and a newline, and
    // nine per sample. It affects only how often the buffer grows, not what is written.
    for (const auto& [id, list] : intervals) {
        for (const Antenna& a : list) {
            estimate += 81 * (8 + a.leading_comments.size() + a.calibrations.size() + a.comments.size());
            for (const Frequency& f : a.frequencies) {
                estimate += 81 * 6 + 9 * (f.pcv_samples.size() + (f.rms ? f.rms->pcv_samples.size() : 0));
            }
        }
    }
    std::string out;
    out.reserve(estimate);
    if (auto s = write_header(out, header); !s) return std::unexpected(std::move(s.error()));
    std::size_t next_comment = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // A comment with blocks_before = k goes directly in front of block k, counted from 0;
        // several at the same position keep their list order.
        while (next_comment < outer_comments.size() && outer_comments[next_comment].blocks_before == k) {
            labeled(out, outer_comments[next_comment].text, "COMMENT");
            ++next_comment;
        }
        const auto& [id, index] = block_order[k];
        const auto it = intervals.find(id);
        // The totals matched in check_consistency, but that does not show that each entry names an
        // existing interval, so the id and index are tested before they are used.
        if (it == intervals.end() || index >= it->second.size()) {
            return unwritable("antenna_intervals", "block order names interval " + std::to_string(index) + " of " +
                                                       quoted_text(id) + ", which is not retained");
        }
        if (auto s = write_block(out, it->second[index]); !s) return std::unexpected(std::move(s.error()));
    }
    // What remains has blocks_before equal to n, given the range check above, and belongs after
    // the last block.
    for (; next_comment < outer_comments.size(); ++next_comment) {
        labeled(out, outer_comments[next_comment].text, "COMMENT");
    }
    return out;
}

}  // namespace veldrian_core::antex
