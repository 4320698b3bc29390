/*
 * Turns the number and time texts of tracking records into checked values, then compares records
 * with each other. A number token must first match one of a few accepted shapes; it is then
 * converted, and its own digits are consulted so that overflow, underflow and a signed zero are
 * told apart. Time tags become integer keys that compare and hash exactly. Those keys feed two
 * later checks: check_record_order looks for repeats and backward steps per keyword inside one
 * segment, and RestatementIndex looks for conflicting values between segments with equal metadata.
 * Both expect the caller's keys to run parallel to the records.
 */
#include "astro/tdm/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>

#include "format/tokens.hpp"

namespace veldrian_core::astro::tdm {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
// Empty text passes, so callers that need at least one digit test for emptiness themselves.
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!digit(c)) return false;
    }
    return true;
}

// Drops at most one sign: "+-5" leaves "-5", which the shape tests then refuse.
std::string_view unsigned_part(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    return t;
}

// The match is case-sensitive. "nan" is not caught here and goes on to the shape tests, where it
// is refused as malformed instead of non-finite.
bool is_non_finite_word(std::string_view token) {
    const std::string_view t = unsigned_part(token);
    return t == "NaN" || t == "Inf" || t == "Infinity";
}

// One digit, '.', 1 to 15 digits, E or e, optional sign, digits.
bool is_exponent_form(std::string_view t) {
    // The shortest accepted form has five characters, as in 1.5E3 without its last digit's sign,
    // and the length test also makes t[0] and t[1] readable.
    if (t.size() < 5 || !digit(t[0]) || t[1] != '.') return false;
    std::size_t i = 2;
    while (i < t.size() && digit(t[i])) ++i;
    const std::size_t fraction = i - 2;
    if (fraction < 1 || fraction > 15 || i >= t.size() || (t[i] != 'E' && t[i] != 'e')) return false;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // At least one exponent digit must follow. Their number is not limited here, which is why
    // exponent_value has to saturate.
    return i < t.size() && all_digits(t.substr(i));
}

bool is_observable_other(const TdmObservable& o, std::string_view name) {
    return o.kind == TdmObservableKind::Other && o.other == name;
}

bool starts_with_phase_count(std::string_view k) {
    return k.starts_with("RECEIVE_PHASE_CT_") || k.starts_with("TRANSMIT_PHASE_CT_");
}

// The decimal exponent of the first significant digit of a mantissa (token
// without sign and exponent part) with the token's exponent added, and the
// first three significant digits as a number (padded with zeros). Nothing
// when every digit is zero.
struct Magnitude {
    std::int64_t exponent;
    unsigned lead;
};
// Works on the text alone, so it still has an answer when the conversion to double overflows or
// underflows. "123.4" with exponent 0 gives exponent 2 and lead 123; "0.00494" gives -3 and 494.
std::optional<Magnitude> magnitude(std::string_view mantissa, std::int64_t exponent) {
    const std::size_t point = mantissa.find('.');
    const std::size_t int_len = point == std::string_view::npos ? mantissa.size() : point;
    std::int64_t e = 0;
    bool found = false;
    unsigned lead = 0;
    int taken = 0;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        const char c = mantissa[i];
        if (c == '.') continue;
        if (!found) {
            if (c == '0') continue;
            found = true;
            // Left of the point the last digit has place 0, so the place is int_len - 1 - i. Right
            // of it the point itself takes index int_len, so i - int_len already counts from 1 and
            // the first decimal gets -1.
            e = i < int_len ? static_cast<std::int64_t>(int_len - 1 - i)
                            : -static_cast<std::int64_t>(i - int_len);
        }
        // Digits past the third are dropped, not rounded: 4.939 gives 493 and stays below a limit
        // of 494.
        if (taken < 3) {
            lead = lead * 10 + static_cast<unsigned>(c - '0');
            ++taken;
        }
    }
    if (!found) return std::nullopt;
    while (taken < 3) lead *= 10, ++taken;
    return Magnitude{e + exponent, lead};
}

// A decimal exponent text ("+12", "-400"), saturating far beyond any double.
std::int64_t exponent_value(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    std::int64_t v = 0;
    for (char c : t) {
        v = v * 10 + (c - '0');
        // Stopping here keeps v from overflowing on a long run of digits; it leaves the loop at
        // 1000009 at most. The mantissa of an exponent form shifts the result by no more than 15
        // places, so it cannot bring a saturated exponent back into range.
        if (v > 100000) break;
    }
    return negative ? -v : v;
}

}  // namespace

std::size_t EpochKeyHash::operator()(const EpochKey& k) const noexcept {
    // The day is signed and may lie before 1970; the cast wraps it in a defined way.
    std::uint64_t h = static_cast<std::uint64_t>(k.day) * 0x9E3779B97F4A7C15ull;
    // Hour, minute and second each fit in eight bits, so the packed parts do not overlap. The
    // 128-bit fraction is folded in below as two halves, since tags often differ only there.
    h ^= (static_cast<std::uint64_t>(k.hour) << 16 | static_cast<std::uint64_t>(k.minute) << 8 | k.second) +
         0x7F4A7C15ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.fraction) + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.fraction >> 64) + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

bool is_unsigned_integer(std::string_view text) { return !text.empty() && all_digits(text); }

bool is_fixed_point_token(std::string_view text, bool cap) {
    const std::size_t point = text.find('.');
    // A point at either end is refused, so ".5" and "5." both fail. A second point ends up in the
    // part after the first one and fails the digit test.
    if (point == std::string_view::npos || point == 0 || point + 1 >= text.size()) return false;
    const std::string_view before = text.substr(0, point);
    const std::string_view after = text.substr(point + 1);
    if (!all_digits(before) || !all_digits(after)) return false;
    // Leading and trailing zeros count towards the 16 digits, because the cap is on characters
    // written and not on significant digits.
    return !cap || before.size() + after.size() <= 16;
}

namespace {

// Indexed by the exponent. Fraction scaling in parse_epoch_key takes steps of nine digits and uses
// this table for the last, shorter step, so index 8 is the largest needed.
constexpr unsigned kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Two ASCII digits at `pos` as a number, or -1.
inline int two_digits(std::string_view text, std::size_t pos) {
    if (pos + 2 > text.size()) return -1;
    // The result is held as unsigned, so a character below '0' wraps to a huge number and the
    // single test against 10 refuses it as well.
    const unsigned a = static_cast<unsigned char>(text[pos]) - '0';
    const unsigned b = static_cast<unsigned char>(text[pos + 1]) - '0';
    return a < 10 && b < 10 ? static_cast<int>(a * 10 + b) : -1;
}

}  // namespace

// With n up to nine the result fits a 32-bit unsigned. Text that ends before n characters gives
// nothing, not a shorter number.
std::optional<unsigned> fixed_digits(std::string_view text, std::size_t pos, unsigned n) {
    if (pos + n > text.size()) return std::nullopt;
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const char c = text[pos + i];
        if (!digit(c)) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

std::expected<TdmScalar, TdmError> parse_scalar(std::string_view keyword, std::string_view token,
                                                const TdmObservable& observable) {
    auto value = scalar_value(keyword, token, observable);
    if (!value) return std::unexpected(std::move(value.error()));
    // The token is kept beside the number as it was written. Later checks read the sign and digits
    // from it, and a double cannot give those back.
    return TdmScalar{std::string(token), *value};
}

// Runs in three stages: the shape of the token, the conversion, then a comparison of the converted
// number with the magnitude read from the digits. The range rules of the separate observables are
// left to validate_record_value.
std::expected<double, TdmError> scalar_value(std::string_view keyword, std::string_view token,
                                             const TdmObservable& observable) {
    auto fail = [&](TdmInputErrorKind k) { return std::unexpected(TdmError::invalid_field(keyword, k)); };
    // The reads of token[0] further down rely on this test.
    if (token.empty()) return fail(TdmInputErrorKind::FloatParse);
    if (is_non_finite_word(token)) return fail(TdmInputErrorKind::NonFinite);
    const std::string_view body = unsigned_part(token);
    std::string_view mantissa = body;
    std::int64_t exponent = 0;
    // A count may carry a sign here: "-5" converts, and it is validate_record_value that refuses
    // it as negative.
    if (is_observable_other(observable, "DOPPLER_COUNT")) {
        if (!is_unsigned_integer(body)) return fail(TdmInputErrorKind::NonInteger);
        std::int64_t v = 0;
        // from_chars takes a leading minus but not a plus, so a plus is stepped over. The same
        // holds for the conversion to double below.
        const auto r = std::from_chars(token.data() + (token[0] == '+'), token.data() + token.size(), v);
        if (r.ec != std::errc{} || v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max()) {
            return fail(TdmInputErrorKind::OutOfRange);
        }
    } else if (starts_with_phase_count(keyword)) {
        // The whole token is tested and not the body, so any sign is refused. There is no digit
        // cap either: a long count may round as a double, but parse_scalar keeps its text.
        if (!is_unsigned_integer(token) && !is_fixed_point_token(token, false)) {
            return fail(TdmInputErrorKind::FloatParse);
        }
    } else if (is_fixed_point_token(body, true)) {
    } else if (is_exponent_form(body)) {
        const std::size_t e = body.find_first_of("Ee");
        mantissa = body.substr(0, e);
        exponent = exponent_value(body.substr(e + 1));
    } else {
        // A plain integer such as 42 ends here for an ordinary observable, as it has neither a
        // point nor an exponent.
        return fail(TdmInputErrorKind::FloatParse);
    }
    const std::optional<Magnitude> m = magnitude(mantissa, exponent);
    double value = 0.0;
    const char* first = token.data() + (token[0] == '+');
    const auto r = std::from_chars(first, token.data() + token.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow and underflow share the code; the exponent tells them apart.
        if (m && m->exponent >= 0) return fail(TdmInputErrorKind::NonFinite);
        value = 0.0;
    } else if (r.ec != std::errc{} || r.ptr != token.data() + token.size()) {
        return fail(TdmInputErrorKind::FloatParse);
    }
    if (std::isinf(value)) return fail(TdmInputErrorKind::NonFinite);
    const bool negative = token[0] == '-';
    // No magnitude means that each digit is zero. 0.0 is a valid value, while -0.0 is refused.
    if (!m) {
        if (negative) return fail(TdmInputErrorKind::NegativeZero);
        return 0.0;
    }
    // The smallest positive double is about 4.94E-324. A token such as 3.0E-324 would be rounded
    // up to it, so the digits decide: lead 300 is below 494 and the token is refused, while
    // 4.94E-324 passes.
    if (m->exponent < -324 || (m->exponent == -324 && m->lead < 494)) return fail(TdmInputErrorKind::OutOfRange);
    if (value == 0.0) return fail(negative ? TdmInputErrorKind::NegativeZero : TdmInputErrorKind::OutOfRange);
    return value;
}

// Applies the range rule of each observable to a finished scalar. It reads the text as well as the
// number, so both members must describe the same token.
std::optional<TdmError> validate_record_value(std::string_view keyword, const TdmObservable& observable,
                                              const TdmScalar& scalar) {
    auto fail = [&](TdmInputErrorKind k) { return TdmError::invalid_field(keyword, k); };
    const double v = scalar.value;
    const std::string_view text = scalar.text;
    // -0.0 compares equal to 0.0, so only the text still shows the sign.
    if (v == 0.0 && text.starts_with("-")) return fail(TdmInputErrorKind::NegativeZero);
    // Written as a negated comparison so that a NaN is refused too.
    if (observable.kind == TdmObservableKind::TransmitFreq && !(v > 0.0)) return fail(TdmInputErrorKind::NotPositive);
    if (observable.kind == TdmObservableKind::Other) {
        const std::string_view name = observable.other;
        if (name == "DOPPLER_COUNT") {
            if (text.starts_with("-")) return fail(TdmInputErrorKind::Negative);
            const std::string_view digits = text.starts_with("+") ? text.substr(1) : text;
            if (!is_unsigned_integer(digits)) return fail(TdmInputErrorKind::NonInteger);
            std::uint64_t n = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // 2147483647 is the last count accepted; 2147483648 is 2^31 and is refused.
            if (r.ec != std::errc{} || n >= (1ull << 31)) return fail(TdmInputErrorKind::OutOfRange);
        } else if (name == "RCS" || name == "STEC" || name == "TEMPERATURE") {
            if (!(v > 0.0)) return fail(TdmInputErrorKind::NotPositive);
        } else if (name == "TROPO_DRY" || name == "TROPO_WET") {
            if (v < 0.0) return fail(TdmInputErrorKind::Negative);
        } else if (name == "RHUMIDITY") {
            if (v < 0.0 || v > 100.0) return fail(TdmInputErrorKind::OutOfRange);
        }
    }
    if (observable.kind == TdmObservableKind::Angle1 || observable.kind == TdmObservableKind::Angle2) {
        // The range is half open: -180 is accepted and 360 is not. The negated second test also
        // refuses a NaN.
        if (v < -180.0 || !(v < 360.0)) return fail(TdmInputErrorKind::OutOfRange);
    }
    return std::nullopt;
}

// Counts years from March, which puts the leap day at the end of the year, and groups them into
// eras of 400 years with 146097 days each. For 1970-01-01 the year becomes 1969, era 4, year of
// era 369 and day of year 306; that gives 719468 days, and subtracting the constant leaves 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted by 399 first to round down.
    // January of year 0 becomes year -1 and belongs to era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The fraction gives the days before a month counted from March: April is month 1 and yields
    // 155 / 5 = 31.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<LeapSlot> leap_second_reading(const std::optional<std::string>& time_system) {
    if (!time_system) return std::nullopt;
    if (format::tokens::ascii_iequal(*time_system, "UTC")) return LeapSlot{23, 59};
    // GLONASS time runs three hours ahead of UTC, so a leap second at 23:59:60 UTC reads 02:59:60.
    if (format::tokens::ascii_iequal(*time_system, "GLONASS")) return LeapSlot{2, 59};
    return std::nullopt;
}

namespace {

bool leap_year(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned month_length(unsigned y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<EpochKey> parse_epoch_key(std::string_view tag, const std::optional<std::string>& time_system) {
    if (tag.ends_with('Z')) {
        // A trailing Z states UTC, so it contradicts any other named time system. With no time
        // system it is accepted, but second 60 stays refused, since that test goes by the time
        // system alone.
        if (time_system && !format::tokens::ascii_iequal(*time_system, "UTC")) return std::nullopt;
        tag.remove_suffix(1);
    }
    const std::size_t t = tag.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    const std::string_view date = tag.substr(0, t);
    const std::string_view time = tag.substr(t + 1);
    EpochKey key;
    const int century = two_digits(date, 0);
    const int year_low = two_digits(date, 2);
    // two_digits checks its own bounds, but date[4] does not, hence the length test before it.
    if (century < 0 || year_low < 0 || date.size() < 5 || date[4] != '-') return std::nullopt;
    const unsigned y = static_cast<unsigned>(century * 100 + year_low);
    // Eight characters are a year and a day of the year. 2024-060 becomes January 1 plus 59 days,
    // which is February 29.
    if (date.size() == 8) {
        const int hundreds = two_digits(date, 5);
        const unsigned last = static_cast<unsigned char>(date[7]) - '0';
        if (hundreds < 0 || last > 9) return std::nullopt;
        const int doy = hundreds * 10 + static_cast<int>(last);
        if (doy < 1 || doy > (leap_year(y) ? 366 : 365)) return std::nullopt;
        key.day = days_from_civil(y, 1, 1) + doy - 1;
    } else if (date.size() == 10) {
        const int m = two_digits(date, 5);
        const int d = two_digits(date, 8);
        // The month bounds come before month_length in the chain because it would read outside its
        // table otherwise.
        if (m < 1 || d < 1 || date[7] != '-' || m > 12 || d > static_cast<int>(month_length(y, m))) {
            return std::nullopt;
        }
        key.day = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    } else {
        return std::nullopt;
    }
    if (time.size() < 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    const int h = two_digits(time, 0);
    const int mi = two_digits(time, 3);
    const int s = two_digits(time, 6);
    if (h < 0 || mi < 0 || s < 0 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    if (time.size() > 8) {
        const std::string_view fraction = time.substr(9);
        // 38 is the most digits that fit: 10^38 is below 2^128, and 10^39 is not.
        if (time[8] != '.' || fraction.empty() || fraction.size() > 38 || !all_digits(fraction)) return std::nullopt;
        unsigned __int128 f = 0;
        for (char c : fraction) f = f * 10 + static_cast<unsigned>(c - '0');
        // Scales the fraction to 38 digits so that .5 and .500 give one key. For .5 the loop
        // multiplies by 10^9 at i = 1, 10, 19 and 28, then by 10 at i = 37, which makes 5 * 10^37.
        for (std::size_t i = fraction.size(); i < 38; i += 9) {
            f *= i + 9 <= 38 ? 1000000000u : kPow10[38 - i];
        }
        key.fraction = f;
    }
    // Only the time of day is compared with the slot; the date plays no part.
    if (s == 60) {
        const auto slot = leap_second_reading(time_system);
        if (!slot || slot->hour != h || slot->minute != mi) return std::nullopt;
    }
    key.hour = static_cast<std::uint8_t>(h);
    key.minute = static_cast<std::uint8_t>(mi);
    key.second = static_cast<std::uint8_t>(s);
    return key;
}

// Takes epochs 1, 3, 2, 2 of one keyword as follows, if the policy forgives: the first 2 is out of
// order but new, and the second 2 is both a repeat and out of order, so it gives two warnings. The
// keys must cover all the records.
std::optional<TdmError> check_record_order(std::span<const TdmDataRecord> records, std::span<const EpochKey> keys,
                                           std::uint64_t segment, const TdmPolicy& policy,
                                           std::vector<TdmWarning>& warnings) {
    // Every key seen for a keyword is at most its latest accepted key, so a
    // later key is new and an equal one a repeat; only an earlier key needs
    // the set of all keys seen, built from the records before it on first
    // need and kept from then on.
    struct PerKeyword {
        EpochKey latest;
        std::unordered_set<EpochKey, EpochKeyHash> set;
        bool indexed = false;
    };
    // A block holds a few distinct data keywords (the tables bound them),
    // so a short list searched from the last hit beats hashing each one.
    std::vector<std::pair<std::string_view, PerKeyword>> table;
    std::size_t last = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TdmDataRecord& r = records[i];
        const EpochKey& key = keys[i];
        std::size_t at = table.size();
        for (std::size_t probe = 0; probe < table.size(); ++probe) {
            const std::size_t j = (last + probe) % table.size();
            if (table[j].first == r.keyword) {
                at = j;
                break;
            }
        }
        // For a new keyword this is the index its entry is about to get, so the next search starts
        // at that entry.
        last = at;
        if (at == table.size()) {
            // The first record of a keyword has nothing to repeat or precede. The stored view
            // points into the records, which outlive the table.
            table.emplace_back(r.keyword, PerKeyword{key, {}, false});
            continue;
        }
        PerKeyword& k = table[at].second;
        bool duplicate = key == k.latest;
        if (key < k.latest) {
            if (!k.indexed) {
                // Collects the keys of this keyword up to the current record, out-of-order ones
                // included, so that a repeat of a forgiven record is found as well.
                for (std::size_t j = 0; j < i; ++j) {
                    if (records[j].keyword == r.keyword) k.set.insert(keys[j]);
                }
                k.indexed = true;
            }
            duplicate = k.set.contains(key);
        }
        if (duplicate) {
            TdmWarning w;
            w.kind = TdmWarningKind::DuplicateRecord;
            w.keyword = r.keyword;
            w.segment = segment;
            w.epoch = r.epoch;
            if (auto e = forgive_or_refuse(policy.duplicate_records, std::move(w), warnings)) return e;
        }
        if (key < k.latest) {
            TdmWarning w;
            w.kind = TdmWarningKind::RecordsOutOfOrder;
            w.keyword = r.keyword;
            w.segment = segment;
            w.epoch = r.epoch;
            if (auto e = forgive_or_refuse(policy.record_order, std::move(w), warnings)) return e;
        } else {
            // Moves only forward. A forgiven early record leaves it alone, so it remains the
            // largest key and later records are measured against that.
            k.latest = key;
        }
        // Once the set exists it must take in each further key, or a later repeat of one of them
        // would be missed.
        if (k.indexed) k.set.insert(key);
    }
    return std::nullopt;
}

namespace {

// Metadata that state one thing give one text: their fields, sorted.
// Comments say nothing of what the records measure.
std::string metadata_signature(const TdmMetadata& m) {
    std::vector<const TdmField*> fields;
    fields.reserve(m.fields.size());
    for (const TdmField& f : m.fields) fields.push_back(&f);
    // The value breaks ties between equal keys, so repeated fields written in another order still
    // give one signature.
    std::sort(fields.begin(), fields.end(), [](const TdmField* a, const TdmField* b) {
        return a->key != b->key ? a->key < b->key : a->value < b->value;
    });
    std::string out;
    for (const TdmField* f : fields) {
        out += f->key;
        // The separators keep neighbouring texts apart: key "AB" with value "C" must not read the
        // same as "A" with "BC".
        out += '\0';
        out += f->value;
        out += '\0';
    }
    return out;
}

}  // namespace

std::size_t RestatementIndex::RecordKeyHash::operator()(const RecordKey& k) const noexcept {
    return std::hash<std::string_view>{}(k.keyword) * 31 + EpochKeyHash{}(k.epoch);
}

std::optional<RestatedRecord> RestatementIndex::add(std::span<const TdmSegment> segments, std::size_t s,
                                                    std::span<const EpochKey> keys) {
    // Creates an empty group when the metadata is new; such a segment then skips both blocks and
    // is only noted.
    Group& group = groups_[metadata_signature(segments[s].metadata)];
    if (group.segments.size() == 1) {
        // The second segment of this metadata: the first one's records now
        // need their keys. Equal metadata give equal time systems.
        const std::size_t first = group.segments.front();
        const CowList<TdmDataRecord>& records = segments[first].data.records;
        for (std::size_t k = 0; k < records.size(); ++k) {
            if (auto key = parse_epoch_key(records[k].epoch, segments[first].metadata.time_system)) {
                // The first record to give a keyword and epoch keeps its place; later repeats do
                // not replace it.
                group.given.try_emplace(RecordKey{records[k].keyword, *key}, first, k);
            }
        }
    }
    if (!group.segments.empty()) {
        const CowList<TdmDataRecord>& records = segments[s].data.records;
        for (std::size_t k = 0; k < records.size() && k < keys.size(); ++k) {
            const auto [at, fresh] = group.given.try_emplace(RecordKey{records[k].keyword, keys[k]}, s, k);
            // A repeat inside the same segment is left alone here, as check_record_order judges
            // those.
            if (fresh || at->second.first == s) continue;
            // The same number in another token is the same measurement.
            const TdmDataRecord& earlier = segments[at->second.first].data.records[at->second.second];
            if (earlier.value.value != records[k].value.value) {
                return RestatedRecord{s, k, at->second.first, at->second.second};
            }
        }
    }
    // Reached only without a conflict, so a segment that was reported is not added to the group's
    // list.
    group.segments.push_back(s);
    return std::nullopt;
}

std::string restated_record_text(std::span<const TdmSegment> segments, const RestatedRecord& hit) {
    const TdmDataRecord& later = segments[hit.segment].data.records[hit.record];
    const TdmDataRecord& earlier = segments[hit.earlier].data.records[hit.earlier_record];
    // Indexes count from zero and the message counts segments from one. The hit must come from
    // this same list of segments.
    return "segment " + std::to_string(hit.segment + 1) + " restates segment " + std::to_string(hit.earlier + 1) +
           " (the same participants, path, mode and span) and gives " + later.keyword + " at " + later.epoch +
           " again with another value: " + later.value.text + " after " + earlier.value.text;
}

}  // namespace veldrian_core::astro::tdm
