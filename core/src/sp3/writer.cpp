/*
 * Turns an SP3 product held in memory into the text of an SP3 file, or returns the first reason it
 * cannot be written exactly; no partial text is returned. to_sp3_string runs the whole-product
 * checks first, then the header field checks, then the header text, and last one or two lines per
 * declared satellite for each epoch. A record value is accepted only when its six-decimal text,
 * parsed and multiplied by the unit factor, gives back the product value bit for bit. The
 * appending helpers test no widths, so the check for a field must come before its output. Record
 * lines are built in one reused Line, which is flushed to the output string and emptied when a
 * line is complete.
 */
#include "sp3/writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "interrupt/interrupt.hpp"
#include "sp3/fields.hpp"
#include "sp3/restate.hpp"
#include "sp3/sp3.hpp"
#include "sp3/text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::sp3::write {

namespace {

using Status = std::expected<void, Sp3WriteError>;
using Refusal = std::optional<Sp3WriteError>;

// Lets a function returning Status or another std::expected hand back any refusal kind in one
// step. Functions returning Refusal build the Sp3WriteError themselves, because there an engaged
// optional means failure and an empty one means success.
template <class V>
std::unexpected<Sp3WriteError> refuse(V v) {
    return std::unexpected(Sp3WriteError(std::move(v)));
}

// Accepts bytes 0x20 through 0x7E. Tabs, newlines, DEL and the bytes of multi-byte characters
// fail, so the byte count of an accepted text is also its column count.
bool column_safe(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Stricter than ==, which treats 0.0 and -0.0 as equal; here they differ, so a lost sign on zero
// counts as a changed value.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Product value equals column value times factor. The writer divides by the factor to get the
// column and multiplies to verify it, so the exactness check holds only for a reader that
// multiplies by the same factor.
constexpr double kPositionFactor = kKmToM;
constexpr double kClockFactor = kUsToS;
constexpr double kVelocityFactor = kDmPerSToMPerS;
constexpr double kRateFactor = kClockRateToSPerS;

// Where a record sits, for the refusals.
struct Where {
    // Zero-based index into the product's epochs.
    std::size_t epoch_index;
    GnssSatelliteId satellite;
};

// One output line, at most 80 characters before its newline.
struct Line {
    // No method checks this capacity; the field widths bound it. Letter, token and four
    // 14-character columns make 60, the accuracy fields bring it to 74, and the flags end at 80 at
    // the latest.
    char c[128];
    // Both the length so far and the index of the next character. Bytes past n may be left over
    // from an earlier line, so gaps must be blanked explicitly.
    std::size_t n = 0;

    void put(char ch) { c[n++] = ch; }
    void put(std::string_view t) {
        std::memcpy(c + n, t.data(), t.size());
        n += t.size();
    }
    void blanks(std::size_t k) {
        std::memset(c + n, ' ', k);
        n += k;
    }
    // Pads on the left only when the text is shorter than the width. Longer text is copied whole
    // and would shift the columns after it, so callers check the length first.
    void put_right(const char* t, std::size_t len, std::size_t width) {
        if (len < width) blanks(width - len);
        std::memcpy(c + n, t, len);
        n += len;
    }
    // Resetting n makes the same Line ready for the next record. A line must be finished here
    // before another one is begun in it.
    void end_to(std::string& out) {
        c[n++] = '\n';
        out.append(c, n);
        n = 0;
    }
};

// The fixed text of a value with `decimals` decimals; length 0 when the
// conversion fails (only for buffers too small, which callers rule out).
std::size_t fixed_text(char* buf, std::size_t size, double value, std::size_t decimals) {
    // to_chars ignores the locale, so the decimal separator is a point whatever the program's
    // locale is.
    auto r = std::to_chars(buf, buf + size, value, std::chars_format::fixed, static_cast<int>(decimals));
    return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
}

Status check_integer(std::string_view field, std::size_t columns, std::uint64_t value) {
    std::uint64_t largest = 0;
    // Builds the largest number of that many digits: for 3 columns 9, 99, 999, so 1000 is refused.
    // The loop fits 64 bits up to 19 columns.
    for (std::size_t k = 0; k < columns; ++k) largest = largest * 10 + 9;
    if (value > largest) return refuse(IntegerTooWide{field, columns, value});
    return {};
}

// A number wider than the field is appended whole, so check_integer must have passed for the same
// width. The buffer holds the 20 digits of the largest 64-bit value.
void put_uint(std::string& out, std::uint64_t value, std::size_t width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    const auto len = static_cast<std::size_t>(r.ptr - buf);
    if (len < width) out.append(width - len, ' ');
    out.append(buf, len);
}

// A value already accepted by check_exact, right-aligned.
void put_fixed(std::string& out, double value, std::size_t width, std::size_t decimals) {
    char buf[400];
    const std::size_t len = fixed_text(buf, sizeof buf, value, decimals);
    if (len < width) out.append(width - len, ' ');
    out.append(buf, len);
}

// Neither this nor put_text_left cuts long text. The limit given to check_text must therefore
// equal the width given here.
void put_text_right(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out.append(text);
}

void put_text_left(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// ------------------------------------------------------------ record values

struct ColumnText {
    // Large enough for a magnitude below 1e8 with six decimals, even one that rounds up to
    // 100000000.000000 and has a minus sign, which is 17 characters.
    char text[32];
    std::size_t len = 0;
    // What the text parses to, in column units, before the factor is applied.
    double back = 0.0;
};

// The common case without a general conversion: v is the double nearest a
// whole number N of micro-units. Then N / 10^6 is v's correctly rounded
// six-decimal text (v lies within half an ulp of it, far inside the half
// micro-unit that decides the rounding), and that text reads back as the
// nearest double to N / 10^6, which is v itself: the division of two exact
// integers below 2^53 rounds once. Anything else (negative zero among it)
// takes the general path.
bool micro_text(double v, ColumnText& out) {
    const double scaled = v * 1e6;
    // 9.0e15 lies below 2^53, so each whole number in range is an exact double and the cast to a
    // 64-bit integer is defined. The negated comparison also turns NaN away.
    if (!(std::fabs(scaled) < 9.0e15)) return false;
    const double rounded = std::nearbyint(scaled);
    const auto n = static_cast<std::int64_t>(rounded);
    // Division tests whether the text would read back as v. For v = 0.1, n is 100000 and 100000 /
    // 1e6 is 0.1 again, so it passes; for one third, n is 333333 and 0.333333 differs, so the
    // general path takes over. Negative zero leaves here because the integer n has no sign to
    // keep.
    if (static_cast<double>(n) / 1e6 != v || (n == 0 && std::signbit(v))) return false;
    char digits[24];
    std::uint64_t magnitude = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
    std::size_t count = 0;
    // Digits are collected lowest first, and at least seven of them so that one stands before the
    // point. For n = -250000 the loop stores 0, 0, 0, 0, 5, 2 and a padding 0, which the loops
    // below reverse into -0.250000.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 || count < 7);
    std::size_t len = 0;
    if (n < 0) out.text[len++] = '-';
    for (std::size_t i = count; i-- > 6;) out.text[len++] = digits[i];
    out.text[len++] = '.';
    for (std::size_t i = 6; i-- > 0;) out.text[len++] = digits[i];
    out.len = len;
    out.back = v;
    return true;
}

// The record value check: column value v for product value p with factor k.
// On success `out` holds the text written and the value it reads back as.
Refusal record_value(std::string_view field, const Where& at, double v, double p, double k, bool absent_test,
                     ColumnText& out) {
    // Must come before the formatting, since to_chars would otherwise write inf or nan as text.
    if (!std::isfinite(v)) return Sp3WriteError(RecordValueNonFinite{field, at.satellite, at.epoch_index});
    // Beyond 1e8 the text needs at least 16 characters: no need to form it.
    if (!(std::fabs(v) < 1e8)) {
        return Sp3WriteError(RecordValueTooWide{field, at.satellite, at.epoch_index, 14, 6, v});
    }
    if (!micro_text(v, out)) {
        out.len = fixed_text(out.text, sizeof out.text, v, 6);
        // Fourteen characters allow up to 9999999.999999 for positive values but only down to
        // -999999.999999 for negative ones, as the sign takes a column. The range test above still
        // lets longer texts through, so the length is tested on both paths.
        if (out.len == 0 || out.len > 14) {
            return Sp3WriteError(RecordValueTooWide{field, at.satellite, at.epoch_index, 14, 6, v});
        }
        // The general path rounds v to six decimals, so back can differ from v here. The
        // comparison with p below decides whether that difference matters.
        auto r = std::from_chars(out.text, out.text + out.len, out.back);
        if (r.ec != std::errc()) {
            return Sp3WriteError(RecordValueNotRepresentable{field, at.satellite, at.epoch_index, 14, 6, p, v});
        }
    } else if (out.len > 14) {
        return Sp3WriteError(RecordValueTooWide{field, at.satellite, at.epoch_index, 14, 6, v});
    }
    // Compares in product units, because that is the value a reader ends up with. With a factor of
    // 1000 and p = 1234567.8904, the column text is 1234.567890, which reads back as about
    // 1234567.89, so p is refused instead of being rounded.
    if (!same_bits(out.back * k, p)) {
        return Sp3WriteError(RecordValueNotRepresentable{field, at.satellite, at.epoch_index, 14, 6, p, v});
    }
    // A real value of this magnitude would be taken for the missing marker when read. Only the
    // clock and clock-rate columns ask for this test; the vector columns have their own rule for
    // missing data.
    if (absent_test && std::fabs(out.back) >= kBadClockMagnitude) {
        return Sp3WriteError(RecordReadsAsAbsent{field, at.satellite, at.epoch_index, v});
    }
    return std::nullopt;
}

// Both constants fill a whole 14-character column. Three zero columns in a row stand for a missing
// position or velocity, and the second constant stands for a missing clock or rate.
constexpr std::string_view kZeroColumn = "      0.000000";
constexpr std::string_view kAbsentColumn = " 999999.999999";

// The native column value when it restates the product value exactly, else
// the product value converted.
double native_or_converted(std::optional<double> native, double value, double factor) {
    // Dividing by the factor can land one rounding step away from the number the column originally
    // held. The native number is therefore preferred, but only if it survives its own text and
    // multiplies to exactly the product value. One that fails either test is ignored, and
    // record_value then judges the quotient.
    if (native) {
        if (auto back = column_read_back(*native); back && same_bits(*back, *native) && same_bits(*native * factor, value)) {
            return *native;
        }
    }
    return value / factor;
}

// A clock or clock-rate column: the value, or the absent marker.
Refusal clock_column(Line& line, std::string_view field, const Where& at, std::optional<double> value,
                     std::optional<double> native, double factor) {
    // The marker needs no checking, so an empty value cannot fail.
    if (!value) {
        line.put(kAbsentColumn);
        return std::nullopt;
    }
    ColumnText t;
    // The true argument turns on the test against values that would read as missing, so the marker
    // above stays the only way to write an absent clock.
    if (auto r = record_value(field, at, native_or_converted(native, *value, factor), *value, factor, true, t)) return r;
    line.put_right(t.text, t.len, 14);
    return std::nullopt;
}

// Three vector columns; `absent_name` is the field refused when all three
// read back as zero.
Refusal vector_columns(Line& line, const std::array<std::string_view, 3>& fields, std::string_view absent_name,
                       const Where& at, const std::array<double, 3>& value, double factor) {
    // The texts are held back until all three have been accepted, because the zero test needs the
    // three values together.
    ColumnText t[3];
    for (int k = 0; k < 3; ++k) {
        if (auto r = record_value(fields[k], at, value[k] / factor, value[k], factor, false, t[k])) return r;
    }
    // Uses ==, so negative zeros count as zero too. A vector such as (0, 0, 5) passes, but three
    // zeros are how a missing vector is written, so a genuine zero vector cannot be stated.
    if (t[0].back == 0.0 && t[1].back == 0.0 && t[2].back == 0.0) {
        return Sp3WriteError(RecordReadsAsAbsent{absent_name, at.satellite, at.epoch_index, 0.0});
    }
    for (int k = 0; k < 3; ++k) line.put_right(t[k].text, t[k].len, 14);
    return std::nullopt;
}

constexpr std::array<std::string_view, 3> kPositionFields = {"position x", "position y", "position z"};
constexpr std::array<std::string_view, 3> kVelocityFields = {"velocity x", "velocity y", "velocity z"};

// ------------------------------------------------------------- accuracy

struct ExponentField {
    char text[4];
};

// One exponent field re-expressed in the output bases; `dest` gets `width`
// characters.
Refusal format_accuracy_exponent(bool present, std::int16_t exponent, std::int32_t too_large_code,
                                 std::int32_t minimum, std::int32_t maximum, std::optional<double> source,
                                 std::optional<double> output, std::size_t width, std::string_view component,
                                 const Where& at, char* dest) {
    // Blanking first serves both cases: an absent exponent leaves the field empty, and a short
    // number gets its padding. dest receives no terminator.
    std::memset(dest, ' ', width);
    if (!present) return std::nullopt;
    const std::int32_t e = exponent;
    std::int32_t result = e;
    auto refusal = [&] {
        return Sp3WriteError(
            AccuracyNotRepresentable{at.satellite, at.epoch_index, component, std::optional<std::int16_t>(exponent)});
    };
    // The too-large code is a marker and not a power, so it is copied as it stands and skips both
    // the conversion and the range test.
    if (e != too_large_code) {
        // The exponent keeps its meaning when both bases have the same bits or when neither is
        // given. A base present on one side only is not usable below and leads to a refusal.
        const bool unchanged = (source && output && same_bits(*source, *output)) || (!source && !output);
        if (!unchanged) {
            const bool usable = source && output && std::isfinite(*source) && *source > 0.0 &&
                                std::isfinite(*output) && *output > 0.0;
            if (!usable) return refusal();
            // Any base to the power 0 is 1, and 1 to any power is 1, so in both cases exponent 0
            // states the value in the output base.
            if (e == 0 || *source == 1.0) {
                result = 0;
            } else {
                // Powers of 1 are all 1, while the source power here is not, so no exponent can
                // match.
                if (*output == 1.0) return refusal();
                // Looks for an integer r with output^r equal to source^e exactly. With source base
                // 2, exponent 6 and output base 4 it finds 3, since both are 64.
                auto found = exact_reencoded_exponent(*source, e, *output, minimum, maximum);
                if (!found) return refusal();
                result = *found;
            }
        }
        // These limits also keep the text inside its field: -9 to 98 needs at most two characters
        // and -99 to 998 at most three. The right-aligning copy below depends on that, as width -
        // len must not go below zero.
        if (result < minimum || result > maximum) return refusal();
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, result);
    const auto len = static_cast<std::size_t>(r.ptr - buf);
    std::memcpy(dest + (width - len), buf, len);
    return std::nullopt;
}

// The accuracy fields of one line (columns 61-74); `wrote` says whether
// there were any.
Refusal write_accuracy_fields(Line& line, const Where& at, const std::optional<Sp3AccuracyCodeGroup>& group,
                              bool velocity_line, const Sp3& product, bool& wrote) {
    // Set before the early returns, since write_record_flags uses it to know where the line ends.
    wrote = false;
    if (!group) return std::nullopt;
    const auto axes = group->axis_exponents();
    const auto clock = group->clock_exponent();
    // A group without a single exponent is treated like no group, so the line stays at 60
    // characters and gets no trailing blanks from here.
    if (!axes[0] && !axes[1] && !axes[2] && !clock) return std::nullopt;
    // Exponents are relative to the bases their group was stored with, which may differ from the
    // header bases being written. product_checks has already confirmed that the index is in range.
    const Sp3AccuracyBase& source = product.accuracy_bases()[group->base_index()];
    const Sp3AccuracyBase& output = product.header().bases;
    static constexpr std::array<std::string_view, 4> kPosition = {"position x", "position y", "position z", "clock"};
    static constexpr std::array<std::string_view, 4> kVelocity = {"velocity x", "velocity y", "velocity z",
                                                                  "clock rate"};
    const auto& names = velocity_line ? kVelocity : kPosition;
    char fields[4][4];
    for (int k = 0; k < 3; ++k) {
        // The 0 is only a placeholder; with present false the formatter leaves the field blank
        // without using it.
        if (auto r = format_accuracy_exponent(axes[k].has_value(), axes[k].value_or(0), kAxisTooLargeCode, -9, 98,
                                              source.pos_vel_base, output.pos_vel_base, 2, names[k], at, fields[k])) {
            return r;
        }
    }
    if (auto r = format_accuracy_exponent(clock.has_value(), clock.value_or(0), kClockTooLargeCode, -99, 998,
                                          source.clock_rate_base, output.clock_rate_base, 3, names[3], at,
                                          fields[3])) {
        return r;
    }
    // Three times a blank and two characters, then a blank, three characters and a closing blank
    // make 14 columns, taking the line from 60 to 74.
    for (int k = 0; k < 3; ++k) {
        line.put(' ');
        line.put(std::string_view(fields[k], 2));
    }
    line.put(' ');
    line.put(std::string_view(fields[3], 3));
    line.put(' ');
    wrote = true;
    return std::nullopt;
}

// Places the flags at columns 75, 76, 79 and 80 and ends the line at the last one set. With only
// clock_predicted set and no accuracy fields, last is 76: sixteen blanks follow column 60, then
// index 75 becomes P.
void write_record_flags(Line& line, const Sp3Flags& flags, bool accuracy_written) {
    std::size_t last = 0;
    // Tested from the rightmost column leftwards, so the first hit gives the line length and
    // nothing is padded beyond it.
    if (flags.orbit_predicted) last = 80;
    else if (flags.maneuver) last = 79;
    else if (flags.clock_predicted) last = 76;
    else if (flags.clock_event) last = 75;
    if (last == 0) return;
    // The length of the line as it stands. A change to the width of the record columns or accuracy
    // fields has to be carried over here and to the flag indexes below.
    const std::size_t start = accuracy_written ? 74 : 60;
    line.n = start;
    line.blanks(last - start);
    if (flags.clock_event) line.c[74] = 'E';
    if (flags.clock_predicted && last >= 76) line.c[75] = 'P';
    if (flags.maneuver && last >= 79) line.c[78] = 'M';
    if (flags.orbit_predicted) line.c[79] = 'P';
}

// ------------------------------------------------------------- records

const std::optional<Sp3AccuracyCodeGroup>& group_of(const Sp3RecordAccuracyCodes* codes, bool velocity) {
    // A static empty value lets the function return a reference in the no-codes case without
    // pointing to a temporary.
    static const std::optional<Sp3AccuracyCodeGroup> kNone;
    if (!codes) return kNone;
    return velocity ? codes->v : codes->p;
}

// Writes the V line that follows a P line in velocity products. The caller must have finished the
// P line, since this one starts from an empty Line.
Refusal write_velocity_record(Line& line, std::string_view token, const Where& at,
                              const std::optional<std::array<double, 3>>& velocity, std::optional<double> raw_rate,
                              std::optional<double> rate, const Sp3RecordAccuracyCodes* codes, const Sp3& product,
                              std::string& out) {
    line.put('V');
    line.put(token);
    if (velocity) {
        if (auto r = vector_columns(line, kVelocityFields, "velocity", at, *velocity, kVelocityFactor)) return r;
    } else {
        line.put(kZeroColumn);
        line.put(kZeroColumn);
        line.put(kZeroColumn);
    }
    // Checked before clock_column, which would write the absent marker here and lose the raw rate
    // without a word.
    if (!rate && raw_rate) {
        return Sp3WriteError(RecordFieldsDisagree{"clock rate", at.satellite, at.epoch_index, std::nullopt, raw_rate});
    }
    if (auto r = clock_column(line, "clock rate", at, rate, raw_rate, kRateFactor)) return r;
    bool wrote = false;
    if (auto r = write_accuracy_fields(line, at, group_of(codes, true), true, product, wrote)) return r;
    line.end_to(out);
    return std::nullopt;
}

// Writes the P line and, for a velocity product, the V line after it. The flags go on the P line
// only. If the V line is refused, the P line is already in out, and to_sp3_string drops the whole
// string.
Refusal write_state_record(Line& line, std::string_view token, const Where& at, const Sp3State& state,
                           bool velocity_product, const Sp3RecordAccuracyCodes* codes, const Sp3& product,
                           std::string& out) {
    line.put('P');
    line.put(token);
    if (auto r = vector_columns(line, kPositionFields, "position", at, state.position_m, kPositionFactor)) return r;
    if (auto r = clock_column(line, "clock", at, state.clock_s, std::nullopt, kClockFactor)) return r;
    bool wrote = false;
    if (auto r = write_accuracy_fields(line, at, group_of(codes, false), false, product, wrote)) return r;
    write_record_flags(line, state.flags, wrote);
    line.end_to(out);
    if (!velocity_product) return std::nullopt;
    return write_velocity_record(line, token, at, state.velocity_m_s, std::nullopt, state.clock_rate_s_s, codes,
                                 product, out);
}

// Same shape as write_state_record for a satellite with no position: the three zero columns mark
// it missing. Unlike a state, a clock record carries native column values for clock and rate,
// which are passed on so that an exact original number can be reused.
Refusal write_clock_record(Line& line, std::string_view token, const Where& at, const Sp3ClockRecord& record,
                           bool velocity_product, const Sp3RecordAccuracyCodes* codes, const Sp3& product,
                           std::string& out) {
    line.put('P');
    line.put(token);
    line.put(kZeroColumn);
    line.put(kZeroColumn);
    line.put(kZeroColumn);
    if (auto r = clock_column(line, "clock", at, record.clock_s, record.clock_us, kClockFactor)) return r;
    bool wrote = false;
    if (auto r = write_accuracy_fields(line, at, group_of(codes, false), false, product, wrote)) return r;
    write_record_flags(line, record.flags, wrote);
    line.end_to(out);
    if (!velocity_product) return std::nullopt;
    return write_velocity_record(line, token, at, record.velocity_m_s, record.clock_rate_raw, record.clock_rate_s_s,
                                 codes, product, out);
}

// Needs no checks, as the constants have fixed widths. The letter selects a P or a V line; both
// have the same layout when nothing is known.
void write_absent_record(Line& line, char letter, std::string_view token, std::string& out) {
    line.put(letter);
    line.put(token);
    line.put(kZeroColumn);
    line.put(kZeroColumn);
    line.put(kZeroColumn);
    line.put(kAbsentColumn);
    line.end_to(out);
}

// ------------------------------------------------------- product checks

using SatelliteTable = std::array<std::array<bool, 256>, 8>;

// Returns a reference so that one helper both tests and marks a satellite. The mask keeps the row
// within the 8 rows; the prn is used directly and must stay below 256.
bool& cell(SatelliteTable& t, GnssSatelliteId s) { return t[static_cast<std::size_t>(s.system) & 7u][s.prn]; }

// Finds data that the writer would index wrongly or leave out, and fills declared with the
// header's satellites. The epoch array lengths have to be verified before the loop that indexes
// those arrays.
Status product_checks(const Sp3& product, SatelliteTable& declared) {
    const Sp3Header& h = product.header();
    if (h.time_scale != sp3_time_system_scale(h.time_system)) {
        return refuse(HeaderTimeScaleMismatch{h.time_system, h.time_scale});
    }
    const std::size_t epochs = product.epochs().size();
    // The header line prints num_epochs while the record loop follows the epoch array, so a
    // mismatch would give a file that contradicts itself.
    if (h.num_epochs != epochs) return refuse(EpochCountMismatch{static_cast<std::uint64_t>(h.num_epochs), epochs});
    // The codes are later read with the satellite's index, so the two lists must match one to one.
    if (h.satellite_accuracy_codes.size() != h.satellites.size()) {
        return refuse(AccuracyCodeCountMismatch{h.satellites.size(), h.satellite_accuracy_codes.size()});
    }
    for (const GnssSatelliteId s : h.satellites) {
        if (cell(declared, s)) return refuse(DuplicateSatellite{s});
        cell(declared, s) = true;
        // The token must be three characters long and parse back to the same satellite under this
        // file version. The three-byte copies in to_sp3_string depend on that length.
        const std::string token = satellite_token_text(s.system, s.prn);
        const auto back = token.size() == 3 ? parse_sv_token(token, h.version) : std::nullopt;
        if (!back || *back != s) return refuse(SatelliteNotRepresentable{s.system, s.prn});
    }
    const std::pair<std::string_view, std::size_t> arrays[] = {
        {"satellite states", product.states().size()},
        {"clock records", product.clock_records().size()},
        {"record accuracy", product.record_accuracy_code_maps().size()},
        {"interpolation nodes", product.raw_nodes().size()},
        {"epoch seconds", product.stored_epochs_j2000_seconds().size()},
    };
    for (const auto& [field, entries] : arrays) {
        if (entries != epochs) return refuse(EpochArrayLengthMismatch{field, epochs, entries});
    }
    const bool velocity_product = h.data_type == Sp3DataType::Velocity;
    const std::size_t bases = product.accuracy_bases().size();
    for (std::size_t i = 0; i < epochs; ++i) {
        interrupt::poll_at_line(i);
        const auto& states = product.states()[i];
        const auto& clocks = product.clock_records()[i];
        for (const auto& entry : product.record_accuracy_code_maps()[i]) {
            const GnssSatelliteId s = entry.satellite;
            // Accuracy codes are written only as part of a state or clock record, so codes without
            // such a record would vanish from the file.
            if (!states.contains(s) && !clocks.contains(s)) return refuse(AccuracyRecordMismatch{s, i});
            if (entry.value.p && entry.value.p->base_index() >= bases) return refuse(AccuracyBasisMissing{s, i});
            if (entry.value.v) {
                if (entry.value.v->base_index() >= bases) return refuse(AccuracyBasisMissing{s, i});
                // Velocity accuracy belongs on the V line, and a position product has none.
                if (!velocity_product) return refuse(AccuracyRecordMismatch{s, i});
            }
        }
        for (const auto& entry : states) {
            // The record loop walks the header's satellites and would skip an undeclared one,
            // dropping its data.
            if (!cell(declared, entry.satellite)) return refuse(UndeclaredSatelliteRecord{entry.satellite, i});
        }
        for (const auto& entry : clocks) {
            if (!cell(declared, entry.satellite)) return refuse(UndeclaredSatelliteRecord{entry.satellite, i});
        }
        for (const auto& entry : clocks) {
            // The writer looks for a state first and would ignore the clock record of the same
            // satellite.
            if (states.contains(entry.satellite)) return refuse(ConflictingRecords{entry.satellite, i});
        }
        // What follows concerns position products only: they get no V lines, so a velocity or
        // clock rate would have nowhere to go.
        if (velocity_product) continue;
        for (const auto& entry : states) {
            if (entry.value.velocity_m_s) return refuse(VelocityStateInPositionProduct{"velocity", entry.satellite, i});
            if (entry.value.clock_rate_s_s) {
                return refuse(VelocityStateInPositionProduct{"clock rate", entry.satellite, i});
            }
        }
        for (const auto& entry : clocks) {
            if (entry.value.velocity_m_s) return refuse(VelocityStateInPositionProduct{"velocity", entry.satellite, i});
            if (entry.value.clock_rate_s_s || entry.value.clock_rate_raw) {
                return refuse(VelocityStateInPositionProduct{"clock rate", entry.satellite, i});
            }
        }
    }
    return {};
}

// ---------------------------------------------------------- exact powers

// Odd integer mantissa and binary exponent of a positive finite double.
void odd_mantissa(double value, std::uint64_t& mantissa, std::int64_t& exponent2) {
    // Gives the one form with an odd mantissa, so equal values have equal parts. For 1.25, frexp
    // yields 0.625 and 1, the mantissa is 5 * 2^50 with exponent -52, and removing 50 zero bits
    // leaves 5 and -2. Zero must not be passed, since shifting by its 64 zero bits is undefined.
    int e = 0;
    const double f = std::frexp(value, &e);  // [0.5, 1)
    mantissa = static_cast<std::uint64_t>(std::ldexp(f, 53));
    exponent2 = static_cast<std::int64_t>(e) - 53;
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    exponent2 += zeros;
}

// x^k compared with n: -1 below, 0 equal, 1 above (without overflow).
int compare_power(std::uint64_t x, std::uint32_t k, std::uint64_t n) {
    // acc is at most n before each multiplication, so the product of two 64-bit values fits in 128
    // bits. Stopping once it exceeds n keeps this true for large k, and relies on x being at least
    // 1.
    unsigned __int128 acc = 1;
    for (std::uint32_t i = 0; i < k; ++i) {
        acc *= x;
        if (acc > n) return 1;
    }
    return acc == n ? 0 : -1;
}

std::optional<std::uint64_t> integer_root(std::uint64_t n, std::uint32_t k) {
    // These inputs are their own root. Handling k = 1 here also permits the 2^32 limit below, as a
    // square or higher root of a 64-bit number is less than that.
    if (k == 1 || n <= 1) return n;
    std::uint64_t lo = 1;
    std::uint64_t hi = std::min<std::uint64_t>(n, std::uint64_t{1} << 32);
    while (lo <= hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        const int c = compare_power(mid, k, n);
        // Only an exact hit counts. For n = 125 and k = 3 the search ends at 5; for n = 2 and k =
        // 2 the bounds cross and the result is empty.
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return std::nullopt;
}

// A negative power is handled as a positive power of the reciprocal: 1.25 is 5/1 * 2^-2, and its
// inverse is 1/5 * 2^2.
ExactPositiveRational power_base(std::uint64_t mantissa, std::int64_t exponent2, bool inverse) {
    return inverse ? ExactPositiveRational{1, mantissa, -exponent2} : ExactPositiveRational{mantissa, 1, exponent2};
}

bool rational_equal(const ExactPositiveRational& a, const ExactPositiveRational& b) {
    // Comparing the exponents separately is valid because numerators and denominators are odd
    // here, leaving all factors of two in exponent2. The cross products of 64-bit values fit in
    // 128 bits, so nothing is rounded.
    return a.exponent2 == b.exponent2 && static_cast<unsigned __int128>(a.numerator) * b.denominator ==
                                             static_cast<unsigned __int128>(b.numerator) * a.denominator;
}

}  // namespace

// ------------------------------------------------------------ field checks

Status check_text(std::string_view value, std::string_view field, std::size_t columns) {
    // The characters are judged before the width, so a text with both problems is reported as not
    // column safe.
    for (char c : value) {
        if (!column_safe(static_cast<unsigned char>(c))) return refuse(TextNotColumnSafe{field, std::string(value)});
    }
    if (value.size() <= columns) {
        // Blanks at either end could not be told from the padding when the column is read, so the
        // text would come back shorter. Empty text passes here; optional_text adds the rule
        // against it.
        if (!value.empty() && (is_ascii_space(value.front()) || is_ascii_space(value.back()))) {
            return refuse(TextNotColumnStable{field, std::string(value)});
        }
        return {};
    }
    return refuse(TextTooWide{field, columns, std::string(value)});
}

Status optional_text(const std::optional<std::string>& value, std::string_view field, std::size_t columns) {
    if (!value) return {};
    if (auto r = check_text(*value, field, columns); !r) return r;
    // An absent value is written as blank columns. A present but empty one would look the same in
    // the file, so it is refused to keep the two apart.
    if (value->empty()) return refuse(BlankDescriptor{field, std::string()});
    return {};
}

Status check_comment(std::string_view text, std::size_t index) {
    for (char c : text) {
        if (!column_safe(static_cast<unsigned char>(c))) return refuse(TextNotColumnSafe{"comment", std::string(text)});
    }
    // The prefix of a comment line takes three characters, so 77 more fill the 80 columns.
    if (text.size() >= 78) return refuse(TextTooWide{"comment", 77, std::string(text)});
    if (text.empty()) return refuse(EmptyComment{index, std::string(text)});
    // Only the end is tested. Leading blanks follow the prefix at a known column and can be kept,
    // unlike in the padded header fields.
    if (is_ascii_space(text.back())) return refuse(TextNotColumnStable{"comment", std::string(text)});
    return {};
}

// Must succeed with the same columns and decimals before put_fixed is used. A finite value is
// tested for width first, then for whether the field can represent it at that precision.
Status check_exact(std::string_view field, std::size_t columns, std::size_t decimals, double value) {
    if (!std::isfinite(value)) return refuse(NonFinite{field});
    // Room for any finite double at the precisions used here: sign, 309 integer digits, point and
    // 13 decimals come to 324 characters.
    char buf[400];
    const std::size_t len = fixed_text(buf, sizeof buf, value, decimals);
    // With 15 columns and 8 decimals, six digits fit before the point: 604799.99999999 fills the
    // field, and a negative value of that size would not fit.
    if (len == 0 || len > columns) return refuse(NumberTooWide{field, columns, decimals, value});
    if (!validate::representable_in_fixed_field(true, static_cast<unsigned>(columns), static_cast<unsigned>(decimals),
                                                value)) {
        return refuse(PrecisionNotRepresentable{field, columns, decimals, value});
    }
    return {};
}

std::expected<std::string, Sp3WriteError> optional_base(const std::optional<double>& value, std::string_view field,
                                                        std::size_t columns, std::size_t decimals) {
    std::string out;
    if (!value) {
        // Blanks of the full width keep the fields after it in their columns. Either way, a
        // successful result is exactly as wide as the field.
        out.assign(columns, ' ');
        return out;
    }
    if (auto r = check_exact(field, columns, decimals, *value); !r) return std::unexpected(r.error());
    put_fixed(out, *value, columns, decimals);
    return out;
}

// Answers what a record column would read back as, under the same magnitude and width limits as
// record_value but without a factor. The result may differ from the input: 0.1234567 is written as
// 0.123457 and returned as that. Callers that need exactness compare the bits.
std::optional<double> column_read_back(double value) {
    if (!std::isfinite(value) || !(std::fabs(value) < 1e8)) return std::nullopt;
    char buf[32];
    const std::size_t len = fixed_text(buf, sizeof buf, value, 6);
    if (len == 0 || len > 14) return std::nullopt;
    double back = 0.0;
    auto r = std::from_chars(buf, buf + len, back);
    if (r.ec != std::errc()) return std::nullopt;
    return back;
}

// ---------------------------------------------------------- exact powers

std::optional<ExactPositiveRational> exact_root(const ExactPositiveRational& value, std::uint32_t degree) {
    if (degree == 0) return std::nullopt;
    // With odd numerator and denominator, the power of two must itself be divisible by the degree
    // for a rational root to exist. For 9 * 2^4 and degree 2 the parts give 3 * 2^2, that is 12
    // for 144; 9 * 2^3 has no such root.
    if (value.exponent2 % static_cast<std::int64_t>(degree) != 0) return std::nullopt;
    auto n = integer_root(value.numerator, degree);
    if (!n) return std::nullopt;
    auto d = integer_root(value.denominator, degree);
    if (!d) return std::nullopt;
    return ExactPositiveRational{*n, *d, value.exponent2 / static_cast<std::int64_t>(degree)};
}

std::optional<std::int32_t> exact_reencoded_exponent(double source_base, std::int32_t exponent, double output_base,
                                                     std::int32_t minimum, std::int32_t maximum) {
    std::uint64_t sm = 0;
    std::uint64_t om = 0;
    std::int64_t se = 0;
    std::int64_t oe = 0;
    // Both bases must be positive and finite, which format_accuracy_exponent tests before calling.
    odd_mantissa(source_base, sm, se);
    odd_mantissa(output_base, om, oe);
    const ExactPositiveRational source = power_base(sm, se, exponent < 0);
    const std::uint32_t e_abs = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
    // Tries the allowed exponents in ascending order and returns the first exact match; no
    // logarithm or rounded power is involved, so a near match is not mistaken for a true one.
    for (std::int32_t candidate = minimum; candidate <= maximum; ++candidate) {
        if (candidate == 0) {
            if (exponent == 0 || source_base == 1.0) return 0;
            continue;
        }
        if (exponent == 0) continue;
        const std::uint32_t c_abs = static_cast<std::uint32_t>(candidate < 0 ? -candidate : candidate);
        // source^e equals output^c exactly when the (c/g)th root of source equals the (e/g)th root
        // of output, with signs handled by the reciprocals. This avoids forming huge powers. For
        // source 2, e = 6, output 4 and c = 3, g is 3: the first root of 2 and the square root of
        // 4 are both 2, so 3 is returned.
        const std::uint32_t g = std::gcd(e_abs, c_abs);
        const ExactPositiveRational output = power_base(om, oe, candidate < 0);
        auto a = exact_root(source, c_abs / g);
        if (!a) continue;
        auto b = exact_root(output, e_abs / g);
        if (!b) continue;
        if (rational_equal(*a, *b)) return candidate;
    }
    return std::nullopt;
}

// Finds the column value nearest to a product value, together with the product value that column
// states exactly. Empty means that no 14-character text can hold it.
std::optional<ColumnStatement> state_in_column(double value, double factor) {
    const double v = value / factor;
    const double scaled = v * 1e6;
    // Wider than 14 characters (or not finite): no text holds it.
    if (!(std::fabs(scaled) < 1e13)) return std::nullopt;
    const auto n = static_cast<std::int64_t>(std::nearbyint(scaled));
    // The counterpart in micro-units of the 14-character limit: 9999999.999999 at the top and,
    // with a column spent on the sign, -999999.999999 at the bottom. Testing the rounded n catches
    // values that round up past the limit.
    if (n > 9999999999999 || n < -999999999999) return std::nullopt;
    // The nearest double to N / 10^6, which is what the text reads back as.
    const double column = n == 0 ? std::copysign(0.0, v) : static_cast<double>(n) / 1e6;
    // With value 1234567.8904 and factor 1000, n is 1234567890, the column is 1234.56789 and the
    // stated value is about 1234567.89. A tiny negative value gives a column of -0.0, matching the
    // sign its text would carry.
    const double stated = column * factor;
    if (same_bits(stated, value)) return ColumnStatement{column, value};
    // The stated value divided back must lie well inside the half
    // micro-unit around N, so that its text is N again and reads back as
    // `column`; it always does, a few ulps away, and the test keeps the
    // claim honest.
    if (!(std::fabs(stated / factor * 1e6 - static_cast<double>(n)) < 0.25)) return std::nullopt;
    return ColumnStatement{column, stated};
}

// ------------------------------------------------------------------ writer

std::expected<std::string, Sp3WriteError> to_sp3_string(const Sp3& product) {
    // Starts all false. Once the checks pass, the indexing and three-byte token copies below can
    // rely on matching lengths and well-formed tokens.
    SatelliteTable declared{};
    if (auto r = product_checks(product, declared); !r) return std::unexpected(r.error());

    const Sp3Header& h = product.header();
    const std::size_t epochs = product.epochs().size();
    const std::size_t n_sats = h.satellites.size();

    // Field checks in writing order, then the header text.
    std::string start;
    // The first epoch's text serves twice, in the first header line and on the first epoch line,
    // so the record loop does not format it again. A product without epochs needs another source
    // for the start time.
    if (epochs > 0) {
        auto s = format_calendar(h.time_system, h.time_scale, product.epochs()[0], 0);
        if (!s) return std::unexpected(s.error());
        start = std::move(*s);
    } else {
        auto tick = epochless_start_tick(product);
        if (!tick) return std::unexpected(tick.error());
        auto s = tick_calendar(*tick, 0, h.time_system);
        if (!s) return std::unexpected(s.error());
        start = std::move(*s);
    }
    // The widths and decimals in these checks have to match those in the put calls further down;
    // changing one side alone would let a field overflow its columns.
    if (auto r = optional_text(h.data_used, "data used", 5); !r) return std::unexpected(r.error());
    if (auto r = check_text(h.coordinate_system, "coordinate system", 5); !r) return std::unexpected(r.error());
    if (auto r = check_text(h.orbit_type, "orbit type", 3); !r) return std::unexpected(r.error());
    if (auto r = check_text(h.agency, "agency", 4); !r) return std::unexpected(r.error());
    if (auto r = check_integer("epoch count", 7, h.num_epochs); !r) return std::unexpected(r.error());
    if (auto r = check_integer("GNSS week", 4, h.gnss_week); !r) return std::unexpected(r.error());
    if (auto r = check_exact("seconds-of-week", 15, 8, h.seconds_of_week); !r) return std::unexpected(r.error());
    if (auto r = check_exact("epoch interval", 14, 8, h.epoch_interval_s); !r) return std::unexpected(r.error());
    if (auto r = check_integer("MJD", 5, h.mjd); !r) return std::unexpected(r.error());
    if (auto r = check_exact("MJD fraction", 15, 13, h.mjd_fraction); !r) return std::unexpected(r.error());
    if (auto r = check_integer("satellite count", 3, n_sats); !r) return std::unexpected(r.error());
    for (const std::uint16_t code : h.satellite_accuracy_codes) {
        if (auto r = check_integer("satellite accuracy code", 3, code); !r) return std::unexpected(r.error());
    }
    if (auto r = optional_text(h.file_type, "file type", 2); !r) return std::unexpected(r.error());
    // Checked and formatted here, but appended only when the header reaches the bases.
    auto pos_vel_base = optional_base(h.bases.pos_vel_base, "pos/vel base", 10, 7);
    if (!pos_vel_base) return std::unexpected(pos_vel_base.error());
    auto clock_rate_base = optional_base(h.bases.clock_rate_base, "clock/rate base", 12, 9);
    if (!clock_rate_base) return std::unexpected(clock_rate_base.error());
    for (std::size_t i = 0; i < product.comments().size(); ++i) {
        if (auto r = check_comment(product.comments()[i], i); !r) return std::unexpected(r.error());
    }

    std::string out;
    // An estimate to limit reallocation: 61 is a plain 60-column record plus its newline. Velocity
    // lines, accuracy codes and flags can exceed it, and the string then simply grows.
    out.reserve(epochs * (n_sats + 4) * 61 + 1024);

    out.push_back('#');
    out.push_back(sp3_version_letter(h.version));
    out.push_back(sp3_data_type_letter(h.data_type));
    out.append(start);
    out.push_back(' ');
    put_uint(out, h.num_epochs, 7);
    out.push_back(' ');
    put_text_left(out, h.data_used.value_or(std::string()), 5);
    out.push_back(' ');
    put_text_right(out, h.coordinate_system, 5);
    out.push_back(' ');
    put_text_right(out, h.orbit_type, 3);
    out.push_back(' ');
    put_text_right(out, h.agency, 4);
    out.push_back('\n');

    out.append("## ");
    put_uint(out, h.gnss_week, 4);
    out.push_back(' ');
    put_fixed(out, h.seconds_of_week, 15, 8);
    out.push_back(' ');
    put_fixed(out, h.epoch_interval_s, 14, 8);
    out.push_back(' ');
    put_uint(out, h.mjd, 5);
    out.push_back(' ');
    put_fixed(out, h.mjd_fraction, 15, 13);
    out.push_back('\n');

    // Formed once because each token is needed again in every epoch. The copies are not
    // terminated, so they are used with an explicit length of 3.
    std::vector<std::array<char, 3>> tokens(n_sats);
    for (std::size_t s = 0; s < n_sats; ++s) {
        const std::string t = satellite_token_text(h.satellites[s].system, h.satellites[s].prn);
        std::memcpy(tokens[s].data(), t.data(), 3);
    }
    // Seventeen satellites to a line, rounded up, with at least five lines: 85 satellites give 5
    // and 86 give 6.
    const std::size_t list_lines = std::max<std::size_t>(5, (n_sats + 16) / 17);
    for (std::size_t l = 0; l < list_lines; ++l) {
        // Only the first line carries the count. Both prefixes are nine characters long, so the
        // satellite slots line up from line to line.
        if (l == 0) {
            out.append("+  ");
            put_uint(out, n_sats, 3);
            out.append("   ");
        } else {
            out.append("+        ");
        }
        for (std::size_t k = 0; k < 17; ++k) {
            const std::size_t s = l * 17 + k;
            if (s < n_sats) out.append(tokens[s].data(), 3);
            else out.append("  0");
        }
        out.push_back('\n');
    }
    // Repeats the slot arithmetic of the list above, since a code is matched to its satellite by
    // position alone. Unused slots get the same zero filler.
    for (std::size_t l = 0; l < list_lines; ++l) {
        out.append("++       ");
        for (std::size_t k = 0; k < 17; ++k) {
            const std::size_t s = l * 17 + k;
            if (s < n_sats) put_uint(out, h.satellite_accuracy_codes[s], 3);
            else out.append("  0");
        }
        out.push_back('\n');
    }

    out.append("%c ");
    put_text_left(out, h.file_type.value_or(std::string()), 2);
    out.append(" cc ");
    out.append(sp3_time_system_label(h.time_system));
    out.append(" ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n");
    out.append("%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n");
    out.append("%f ");
    out.append(*pos_vel_base);
    out.push_back(' ');
    out.append(*clock_rate_base);
    out.append("  0.00000000000  0.000000000000000\n");
    out.append("%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n");
    out.append("%i    0    0    0    0      0      0      0      0         0\n");
    out.append("%i    0    0    0    0      0      0      0      0         0\n");

    for (const std::string& comment : product.comments()) {
        out.append("/* ");
        out.append(comment);
        out.push_back('\n');
    }
    // Fills up to four comment lines. With four or more comments the loop does not run, and none
    // of them is cut.
    for (std::size_t k = product.comments().size(); k < 4; ++k) out.append("/*\n");

    const bool velocity_product = h.data_type == Sp3DataType::Velocity;
    Line line;
    for (std::size_t i = 0; i < epochs; ++i) {
        // A product of days at 1 s is millions of lines.
        interrupt::poll_at_line(i);
        // Index 0 still has its text from the header; later epochs replace it and can still fail
        // here.
        if (i > 0) {
            auto s = format_calendar(h.time_system, h.time_scale, product.epochs()[i], i);
            if (!s) return std::unexpected(s.error());
            start = std::move(*s);
        }
        out.append("*  ");
        out.append(start);
        out.push_back('\n');
        const auto& states = product.states()[i];
        const auto& clocks = product.clock_records()[i];
        const auto& accuracy = product.record_accuracy_code_maps()[i];
        // Follows the header order, whatever order the records are stored in, and gives each
        // declared satellite an entry in each epoch even when it has no data.
        for (std::size_t s = 0; s < n_sats; ++s) {
            const GnssSatelliteId sat = h.satellites[s];
            const std::string_view token(tokens[s].data(), 3);
            const Where at{i, sat};
            // Null when the satellite has no codes in this epoch; group_of turns that into an
            // empty group.
            const Sp3RecordAccuracyCodes* codes = accuracy.find(sat);
            Refusal refusal;
            if (const Sp3State* state = states.find(sat)) {
                refusal = write_state_record(line, token, at, *state, velocity_product, codes, product, out);
            } else if (const Sp3ClockRecord* clock = clocks.find(sat)) {
                refusal = write_clock_record(line, token, at, *clock, velocity_product, codes, product, out);
            } else {
                // No accuracy codes can be lost here, because product_checks refuses codes that
                // have neither a state nor a clock record.
                write_absent_record(line, 'P', token, out);
                if (velocity_product) write_absent_record(line, 'V', token, out);
            }
            // Leaving here discards the text built so far along with any unfinished line.
            if (refusal) return std::unexpected(std::move(*refusal));
        }
    }
    out.append("EOF\n");
    return out;
}

}  // namespace veldrian_core::sp3::write
