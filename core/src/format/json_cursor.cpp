/*
 * Reads JSON tokens from a borrowed text at a moving byte position: literals, numbers, strings,
 * blanks, and whole values that are only skipped. A token reader starts on the token's first byte,
 * which the caller has already seen to exist, and on success leaves the position just past the
 * token, without judging the byte that follows. A number is first tried in one pass by a short
 * route; what that declines goes through the grammar check and then classification. String reading
 * and skipping share one scan for the next byte that needs attention. Failures come back as a
 * `Fault`, whose index either counts the byte about to be read or stops at the bytes already
 * consumed.
 */
#include "format/json_cursor.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "format/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veldrian_core::format::json {

namespace {

// Whether a literal whose double conversion left the range is too large
// (rather than too small): the decimal exponent of its first significant
// digit is non-negative.
bool overflows(std::string_view literal) {
    // The result is the power of ten at which the first non-zero digit stands. "12e400" has two
    // leading digits, so 2 - 1 + 400 = 401 and the literal is too large; "0.002e-400" has two
    // zeros after the point, so -1 - 2 - 400 = -403 and it is too small.
    std::size_t i = literal.front() == '-' ? 1 : 0;
    long long lead = 0;  // digits before the point, leading zeros excluded
    long long zeros_after_point = 0;
    bool seen_nonzero = false;
    for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) {
        if (literal[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++lead;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) {
            // Zeros count only until the first non-zero digit. When the integer part already had
            // one, the fraction cannot move the leading digit and is merely stepped over.
            if (!seen_nonzero) {
                if (literal[i] != '0') seen_nonzero = true; else ++zeros_after_point;
            }
        }
    }
    long long exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
        for (; i < literal.size(); ++i) {
            // Digits stop accumulating once the exponent reaches a thousand million, so a very
            // long exponent cannot overflow `long long`; it stays below 10^10. The loop still runs
            // to the end of the literal.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    const long long first_digit_power = lead > 0 ? lead - 1 + exponent : -1 - zeros_after_point + exponent;
    return first_digit_power >= 0;
}

// The common literal of a feed, at most 19 digits and an exponent of at
// most four, read and converted in one pass from `p`; `stop` is set past it.
// A mantissa below 2^53 scaled by an exact power of ten up to 10^22 is one
// correctly rounded operation, the same double any correct reader gives.
// Any other literal, or text that is not one: none, for the general route
// (which also words the refusal).
// Inlined into its callers: returned through memory, its freshly written
// fields would be read back wider than they were stored, which stalls.
[[gnu::always_inline]] inline std::optional<NumberValue> read_short(const char* p, const char* end,
                                                                    const char*& stop) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Checks the bound before the byte, so every use below is also the end-of-text test.
    const auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (!digit()) return std::nullopt;
    std::uint64_t mantissa = 0;  // wraps past 19 digits; such literals are refused below
    int digits = 0;
    int fraction_digits = 0;
    bool integer = true;
    // A leading zero must stand alone: "0" and "0.5" go on, while "01" is left to
    // `number_literal`, which refuses it at the second digit.
    if (*p == '0') {
        ++p;
        digits = 1;
        if (digit()) return std::nullopt;
    } else {
        for (; digit(); ++p, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p < end && *p == '.') {
        ++p;
        if (!digit()) return std::nullopt;
        integer = false;
        for (; digit(); ++p, ++digits, ++fraction_digits) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    // Nineteen nines are still below 2^64, so up to this count the mantissa is exact. Zeros count
    // as digits too, so a long "0.000..." may be declined although its mantissa is small.
    if (digits > 19) return std::nullopt;
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        bool negative_exponent = false;
        if (p < end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
        if (!digit()) return std::nullopt;
        for (int n = 0; digit(); ++p) {
            // At most four digits keep the exponent within 9999, so `int` cannot overflow here or
            // in the scale computed below.
            if (++n > 4) return std::nullopt;
            exponent = exponent * 10 + (*p - '0');
        }
        if (negative_exponent) exponent = -exponent;
    }
    NumberValue v;
    if (integer && !negative) {
        v.kind = NumberValue::Kind::Unsigned;
        v.unsigned_value = mantissa;
    } else if (integer && mantissa != 0) {
        // Beyond 2^63 the value does not fit i64; the general route then makes it a double.
        if (mantissa > (std::uint64_t{1} << 63)) return std::nullopt;
        v.kind = NumberValue::Kind::Negative;
        // Subtracting in unsigned arithmetic wraps instead of overflowing: 5 becomes 2^64 - 5,
        // which converts to -5, and 2^63 stays itself and converts to the smallest i64.
        v.negative_value = static_cast<std::int64_t>(std::uint64_t{0} - mantissa);
    } else {
        // Fraction digits were folded into the mantissa and are taken back here: "15.25e3" gives
        // mantissa 1525 and scale 3 - 2 = 1, so 15250. Minus zero also arrives here, since an
        // integer cannot carry its sign.
        const int scale = exponent - fraction_digits;
        if (mantissa > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return std::nullopt;
        double value = static_cast<double>(mantissa);
        // A negative scale divides by the positive power, because 10^-3 and its like have no exact
        // double; multiplying by one would round twice.
        value = scale < 0 ? value / kPow10[-scale] : value * kPow10[scale];
        v.kind = NumberValue::Kind::Double;
        // The sign is applied last, so "-0" and "-0.0" yield -0.0 rather than 0.0.
        v.double_value = negative ? -value : value;
    }
    // Set on success only; a caller that gets none must go on from its own start position.
    stop = p;
    return v;
}

}  // namespace

// The literal must have passed the number grammar and hold nothing else. The short route's stop
// position is ignored, so trailing bytes would go unnoticed.
std::optional<NumberValue> classify_number(std::string_view literal) {
    const char* stop = nullptr;
    if (auto quick = read_short(literal.data(), literal.data() + literal.size(), stop)) return quick;
    NumberValue v;
    const NumberFacts facts = number_facts(literal);
    if (facts.is_integer && !facts.negative) {
        v.kind = NumberValue::Kind::Unsigned;
        v.unsigned_value = facts.magnitude;
        return v;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // Zero is excluded so that minus zero falls through to Double, as it does on the short route.
    if (facts.is_integer && facts.magnitude != 0 && facts.magnitude <= kMinMagnitude) {
        v.kind = NumberValue::Kind::Negative;
        // The smallest i64 is named outright, since 2^63 has no positive i64 that could be
        // negated.
        v.negative_value = facts.magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                            : -static_cast<std::int64_t>(facts.magnitude);
        return v;
    }
    v.kind = NumberValue::Kind::Double;
    double value = 0.0;
    // Integers beyond 64 bits come here as well as fractions and exponents: 18446744073709551616
    // (2^64) becomes the nearest double.
    const auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // `from_chars` reports too large and too small with the same code and leaves `value`
    // untouched, so the literal itself has to tell which it was. Only too large is refused; too
    // small becomes a signed zero.
    if (ec == std::errc::result_out_of_range) {
        if (overflows(literal)) return std::nullopt;
        value = facts.negative ? -0.0 : 0.0;
    }
    v.double_value = value;
    return v;
}

// The caller chose `word` by its first byte, so that byte is passed over uncompared. "tru" ends in
// the EOF fault, "trux" is refused at the x, and "truex" succeeds with the cursor on the x for the
// caller to deal with.
std::expected<void, Fault> Cursor::literal(std::string_view word) {
    ++pos_;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (at_end()) return peek("EOF while parsing a value");
        if (text_[pos_] != word[i]) return peek("expected ident");
        ++pos_;
    }
    return {};
}

// Scans with a local index and moves the cursor only at the end, either past the literal or, on
// refusal, to the offending byte so that `peek` counts it. The first byte is read without a bound
// check, so the cursor must not be at the end.
std::expected<std::string_view, Fault> Cursor::number_literal() {
    const char* data = text_.data();
    const std::size_t size = text_.size();
    const std::size_t start = pos_;
    std::size_t p = pos_;
    const auto digit = [&] { return p < size && data[p] >= '0' && data[p] <= '9'; };
    const auto refuse = [&](const char* what) {
        pos_ = p;
        return peek(what);
    };
    if (data[p] == '-') ++p;
    if (p >= size) return refuse("EOF while parsing a value");
    if (!digit()) return refuse("invalid number");
    if (data[p] == '0') {
        ++p;
        if (digit()) return refuse("invalid number");
    } else {
        while (digit()) ++p;
    }
    if (p < size && data[p] == '.') {
        ++p;
        if (!digit()) return refuse("invalid number");
        while (digit()) ++p;
    }
    if (p < size && (data[p] == 'e' || data[p] == 'E')) {
        ++p;
        if (p < size && (data[p] == '+' || data[p] == '-')) ++p;
        if (!digit()) return refuse("invalid number");
        while (digit()) ++p;
    }
    pos_ = p;
    return text_.substr(start, p - start);
}

std::expected<NumberValue, Fault> Cursor::number() {
    const char* stop = nullptr;
    // On none the cursor has not moved, so the general route rereads the same bytes from the
    // start.
    if (auto quick = read_short(text_.data() + pos_, text_.data() + text_.size(), stop)) {
        pos_ = static_cast<std::size_t>(stop - text_.data());
        return *quick;
    }
    const std::size_t start = pos_;
    auto literal = number_literal();
    if (!literal) return std::unexpected(std::move(literal.error()));
    auto value = classify_number(*literal);
    // `number_literal` has already moved the cursor past the literal, so the index is built from
    // the saved start and names the number's first byte.
    if (!value) return std::unexpected(Fault{"number out of range", start + 1});
    return *value;
}

std::expected<std::uint32_t, Fault> Cursor::hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) return peek("EOF while parsing a string");
        const char c = text_[pos_];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return peek("invalid escape");
        value = value * 16 + static_cast<std::uint32_t>(d);
        ++pos_;
    }
    return value;
}

// The first byte at or after `from` that is a quote, a backslash or a
// control byte (or the end). Eight bytes are tested at once while they
// last: names and values of a feed are mostly runs of plain bytes.
std::size_t Cursor::plain_run_end(std::size_t from) const {
    const char* data = text_.data();
    const std::size_t size = text_.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t p = from;
#if defined(__SSE2__)
    // Sixteen at a time where the vector unit has them: a key or a value
    // of a feed usually ends within the first block.
    const __m128i quote16 = _mm_set1_epi8('"');
    const __m128i backslash16 = _mm_set1_epi8('\\');
    const __m128i control16 = _mm_set1_epi8(0x1F);
    while (p + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        // The unsigned minimum with 0x1F equals the byte itself just when the byte is at most
        // 0x1F. A signed comparison would also flag bytes of 0x80 and above, which belong to plain
        // text.
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote16), _mm_cmpeq_epi8(v, backslash16)),
                                          _mm_cmpeq_epi8(_mm_min_epu8(v, control16), v));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        // Bit i of the mask belongs to byte i of the block, so the lowest set bit is the earliest
        // hit.
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
        p += 16;
    }
#endif
    while (p + 8 <= size) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + p, 8);
        // A byte is flagged when it equals '"' or '\\' or is below 0x20
        // (bytes of 0x80 and above are excluded by `~word`).
        const std::uint64_t quote = word ^ (kOnes * '"');
        const std::uint64_t backslash = word ^ (kOnes * '\\');
        const std::uint64_t hits =
            ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | (word - kOnes * 0x20);
        // Borrows between bytes can flag a byte above a real hit, never a word without one. The
        // word is therefore only used to stop, and the byte loop below finds the exact place.
        if ((hits & ~word & kHigh) != 0) break;
        p += 8;
    }
    while (p < size) {
        const auto u = static_cast<unsigned char>(data[p]);
        if (u == '"' || u == '\\' || u < 0x20) break;
        ++p;
    }
    return p;
}

// Also reached at the end of the text, where every loop falls through and the position stays put.
void Cursor::skip_blank_run() {
    const char* data = text_.data();
    const std::size_t size = text_.size();
    std::size_t p = pos_;
#if defined(__SSE2__)
    const __m128i space16 = _mm_set1_epi8(' ');
    const __m128i lf16 = _mm_set1_epi8('\n');
    const __m128i cr16 = _mm_set1_epi8('\r');
    const __m128i tab16 = _mm_set1_epi8('\t');
    while (p + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space16), _mm_cmpeq_epi8(v, lf16)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, cr16), _mm_cmpeq_epi8(v, tab16)));
        // The complement sets the upper bits as well; without the 16-bit mask an all-blank block
        // would look as if it held a non-blank byte.
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (other != 0) {
            pos_ = p + static_cast<std::size_t>(__builtin_ctz(other));
            return;
        }
        p += 16;
    }
#endif
    while (p < size && is_blank(data[p])) ++p;
    pos_ = p;
}

// Appends to `out` without clearing it, and a refusal leaves the part decoded so far in place, so
// callers must discard `out` on error.
std::expected<void, Fault> Cursor::string(std::string& out, bool require_utf8) {
    ++pos_;  // opening quote
    const std::size_t first = out.size();
    while (true) {
        if (at_end()) return peek("EOF while parsing a string");
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            // Only the bytes appended by this call are checked, so whatever `out` held before has
            // no effect.
            if (require_utf8 && utf8_error(std::string_view(out).substr(first))) {
                return here("invalid unicode code point");
            }
            return {};
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            ++pos_;
            return here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            // The run up to the next quote, backslash or control byte in
            // one append.
            const std::size_t end = plain_run_end(pos_ + 1);
            // The byte at the cursor is known to be plain, so the run holds at least one byte and
            // the loop always advances.
            out.append(text_.data() + pos_, end - pos_);
            pos_ = end;
            continue;
        }
        ++pos_;
        if (at_end()) return peek("EOF while parsing a string");
        const char escape = text_[pos_++];
        switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto lead = hex4();
                if (!lead) return std::unexpected(std::move(lead.error()));
                std::uint32_t cp = *lead;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return here("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        return here("unexpected end of hex escape");
                    }
                    pos_ += 2;
                    auto trail = hex4();
                    if (!trail) return std::unexpected(std::move(trail.error()));
                    if (*trail < 0xDC00 || *trail > 0xDFFF) return here("lone leading surrogate in hex escape");
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*trail - 0xDC00);
                }
                append_utf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: return here("invalid escape");
        }
    }
}

std::expected<void, Fault> Cursor::skip_string() {
    ++pos_;  // opening quote
    while (true) {
        pos_ = plain_run_end(pos_);
        if (at_end()) return peek("EOF while parsing a string");
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c != '\\') {
            ++pos_;
            return here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        ++pos_;
        if (at_end()) return peek("EOF while parsing a string");
        switch (text_[pos_++]) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u': {
                // Only the shape of the escape matters in a skipped value.
                auto ok = hex4();
                if (!ok) return std::unexpected(std::move(ok.error()));
                break;
            }
            default: return here("invalid escape");
        }
    }
}

// Picks the reader by the first byte. Brackets are not handled, since `skip_value` deals with them
// before calling this.
std::expected<void, Fault> Cursor::skip_scalar() {
    if (at_end()) return peek("EOF while parsing a value");
    const char c = text_[pos_];
    if (c == '"') return skip_string();
    if (c == '-' || (c >= '0' && c <= '9')) {
        auto ok = number_literal();
        if (!ok) return std::unexpected(std::move(ok.error()));
        return {};
    }
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return peek("expected value");
}

// Reads the current byte unchecked; both calls in `skip_value` come after an end test. On success
// the cursor is where the member's value should start, possibly at the end of the text, which the
// value step then reports.
std::expected<void, Fault> Cursor::skip_key() {
    if (text_[pos_] != '"') return peek("key must be a string");
    if (auto ok = skip_string(); !ok) return ok;
    skip_blank();
    if (at_end()) return peek("EOF while parsing an object");
    if (text_[pos_] != ':') return peek("expected `:`");
    ++pos_;
    skip_blank();
    return {};
}

// The outer loop consumes one value or one opening bracket per turn; the inner loop handles what
// may follow a complete value. For `[1,{"a":2}]` the stack grows to `]` and `}`, and after the 2
// the inner loop closes both and returns.
std::expected<void, Fault> Cursor::skip_value() {
    std::vector<char> open;  // the closing byte of each open container
    while (true) {
        // A value is expected here.
        if (at_end()) return peek("EOF while parsing a value");
        const char c = text_[pos_];
        bool opened = false;
        if (c == '[' || c == '{') {
            ++pos_;
            skip_blank();
            open.push_back(c == '[' ? ']' : '}');
            if (at_end()) return peek(c == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            // An empty container is already a complete value, so it is popped here and `opened`
            // stays false, which sends control to the closing loop.
            if (text_[pos_] == open.back()) {
                ++pos_;
                open.pop_back();
            } else {
                opened = true;
            }
        } else {
            auto ok = skip_scalar();
            if (!ok) return ok;
        }
        if (opened && open.back() == '}') {
            // The first key of a fresh object.
            if (auto ok = skip_key(); !ok) return ok;
            continue;
        }
        if (opened) continue;  // the first element of a fresh array
        // After a complete value: close what ends here, then find the next.
        while (true) {
            // Tested before blanks are skipped, so the cursor stops directly behind the outermost
            // value and blanks after it are left to the caller.
            if (open.empty()) return {};
            skip_blank();
            const bool object = open.back() == '}';
            if (at_end()) return peek(object ? "EOF while parsing an object" : "EOF while parsing a list");
            const char next = text_[pos_];
            if (next == open.back()) {
                ++pos_;
                open.pop_back();
                continue;
            }
            if (next != ',') return peek(object ? "expected `,` or `}`" : "expected `,` or `]`");
            ++pos_;
            skip_blank();
            if (at_end()) return peek(object ? "EOF while parsing an object" : "EOF while parsing a list");
            // A closing bracket right after a comma gets its own fault here; otherwise it would be
            // reported as a missing value or key.
            if (text_[pos_] == open.back()) return peek("trailing comma");
            if (object) {
                if (auto ok = skip_key(); !ok) return ok;
            }
            // Leaves the inner loop with the cursor at the next element, or past the next key and
            // colon, where the outer loop expects a value.
            break;
        }
    }
}

}  // namespace veldrian_core::format::json
