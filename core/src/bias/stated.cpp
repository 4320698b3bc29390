// Stated bias values and their exact comparison. Doubles scaled from
// nanoseconds differ in their last bit for numbers written alike, and chains
// of differences sum to values the file states exactly but a double does
// not; agreement is therefore decided on the decimals as written.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "bias/lookup.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::bias {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Nine decimal digits per limb let a power of ten be split into whole limbs to drop and one small
// divisor below 10^9, while remainder * base + limb still fits in 64 bits.
constexpr std::uint32_t kLimbBase = 1'000'000'000;
constexpr std::uint32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// A magnitude in base 10^9, least significant limb first, no leading zeros.
using Limbs = std::vector<std::uint32_t>;

// Zero gives an empty vector, which is how the sum below represents zero. A full 128-bit value has
// at most 39 digits and so needs at most five limbs.
Limbs limbs_of(u128 value) {
    Limbs out;
    while (value != 0) {
        out.push_back(static_cast<std::uint32_t>(value % kLimbBase));
        value /= kLimbBase;
    }
    return out;
}

void trim(Limbs& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

// The size test settles the order only because neither operand carries leading zero limbs; after
// it the limbs are compared from the most significant down.
int compare(const Limbs& a, const Limbs& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

void add_to(Limbs& a, const Limbs& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0);
    std::uint32_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The sum is at most 999999999 + 999999999 + 1, so the carry is 0 or 1 and a single extra
        // limb at the end can hold it.
        const std::uint64_t sum = std::uint64_t{a[i]} + (i < b.size() ? b[i] : 0) + carry;
        a[i] = static_cast<std::uint32_t>(sum % kLimbBase);
        carry = static_cast<std::uint32_t>(sum / kLimbBase);
    }
    if (carry != 0) a.push_back(carry);
}

// a -= b, with a >= b.
void subtract_from(Limbs& a, const Limbs& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A limb that goes below zero borrows one base from the next: 5 - 7 becomes 999999998 with
        // a borrow of 1. The precondition a >= b means that no borrow is left after the top limb.
        std::int64_t d = std::int64_t{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0) d += kLimbBase;
        a[i] = static_cast<std::uint32_t>(d);
    }
    trim(a);
}

// Divides a non-zero magnitude by 10^g exactly; false when it is not a
// multiple (the sum can then no longer reach zero).
bool divide_exactly_by_pow10(Limbs& a, i128 g) {
    const i128 whole = g / 9;
    // A non-zero magnitude of n limbs is below 10^(9n), so it cannot be a multiple of 10^(9 *
    // whole) once whole reaches n. Testing this first also keeps a huge gap from reaching the
    // narrowing cast.
    if (whole >= static_cast<i128>(a.size())) return false;
    const auto drop = static_cast<std::size_t>(whole);
    for (std::size_t i = 0; i < drop; ++i) {
        if (a[i] != 0) return false;
    }
    a.erase(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(drop));
    const std::uint32_t divisor = kPow10[static_cast<std::size_t>(g % 9)];
    // The divisor divides 10^9, so the lowest limb alone decides divisibility. For 1200000000,
    // held as {200000000, 1}, and g = 2, the limb is a multiple of 100 and the long division
    // leaves {12000000, 0}, trimmed to {12000000}.
    if (a.front() % divisor != 0) return false;
    std::uint64_t remainder = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const std::uint64_t current = remainder * kLimbBase + a[i];
        a[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    trim(a);
    return true;
}

// The stated value's text of a record, or its slope's: columns of the stored
// line with trailing blanks and line ends removed first.
std::optional<std::string> stated_text(std::string_view line, std::size_t start, std::size_t end) {
    while (!line.empty()) {
        const char c = line.back();
        if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') break;
        line.remove_suffix(1);
    }
    return byte_field(line, start, end);
}

// A zero may come out marked negative; the sum skips zero digits before it looks at the sign.
ExactDecimal negated(ExactDecimal d) {
    d.negative = !d.negative;
    return d;
}

}  // namespace

// Adds from the smallest exponent upwards, with the accumulator counted in units of 10^last. For
// 1.5 + 0.5 - 2 the terms 15 and 5 at exponent -1 make 20, the step to exponent 0 divides that to
// 2, and subtracting 2 leaves nothing. No terms at all also count as zero.
bool ExactDecimal::sum_is_zero(std::span<const ExactDecimal> terms) {
    struct Term {
        u128 digits;
        i128 exponent;
        bool negative;
    };
    std::vector<Term> kept;
    kept.reserve(terms.size());
    for (const ExactDecimal& t : terms) {
        // Zero must be dropped here, since the loop below would strip trailing zeros from it for
        // ever.
        if (t.digits == 0) continue;
        // The wider exponent leaves room for the increments below and for the later difference of
        // two 64-bit exponents.
        Term n{t.digits, t.exponent, t.negative};
        while (n.digits % 10 == 0) {
            n.digits /= 10;
            ++n.exponent;
        }
        kept.push_back(n);
    }
    veldrian_core::algorithm::stable_sort(kept.begin(), kept.end(), [](const Term& a, const Term& b) { return a.exponent < b.exponent; });

    Limbs accumulator;
    bool negative = false;
    std::optional<i128> last;
    for (const Term& t : kept) {
        // The terms still to come are all multiples of 10^t.exponent, so they can cancel the
        // accumulator only if it is one too. Dividing it down avoids scaling digits up across a
        // wide exponent gap.
        if (last && t.exponent > *last && !accumulator.empty()) {
            if (!divide_exactly_by_pow10(accumulator, t.exponent - *last)) return false;
        }
        const Limbs magnitude = limbs_of(t.digits);
        // An empty accumulator has no sign of its own, so whatever an earlier cancellation left in
        // the flag is replaced by the new term's sign.
        if (accumulator.empty() || negative == t.negative) {
            if (accumulator.empty()) negative = t.negative;
            add_to(accumulator, magnitude);
        } else {
            const int order = compare(accumulator, magnitude);
            if (order == 0) {
                accumulator.clear();
            } else if (order > 0) {
                subtract_from(accumulator, magnitude);
            } else {
                // The subtraction needs the larger operand on the left, so the roles are swapped
                // and the result takes the term's sign.
                Limbs larger = magnitude;
                subtract_from(larger, accumulator);
                accumulator = std::move(larger);
                negative = t.negative;
            }
        }
        last = t.exponent;
    }
    return accumulator.empty();
}

// The reference time stays as it is: the constant part -slope * reference already changes sign
// with the slope.
StatedAffine StatedAffine::negated() const {
    StatedAffine out = *this;
    out.value.negative = !out.value.negative;
    if (out.slope) out.slope->first.negative = !out.slope->first.negative;
    return out;
}

// Line numbers count from 1. Nothing is returned when the line, the format, a readable number or,
// for a sloped record, a validity bound is absent.
std::optional<StatedAffine> stated_affine(const BiasSet& set, std::size_t record) {
    const BiasRecord& r = set.records[record];
    if (!r.line || *r.line < 1 || *r.line > set.source_lines.size()) return std::nullopt;
    if (!set.source_format) return std::nullopt;
    const std::string_view line = set.source_lines[static_cast<std::size_t>(*r.line - 1)].bytes();
    std::optional<std::string> value_text;
    std::optional<std::string> slope_text;
    if (*set.source_format == BiasSourceFormat::CodeDcb) {
        value_text = stated_text(line, 24, 38);
    } else {
        value_text = stated_text(line, 70, 91);
        if (r.slope) slope_text = stated_text(line, 104, 125);
    }
    if (!value_text) return std::nullopt;
    const auto value = ExactDecimal::parse(*value_text);
    if (!value) return std::nullopt;
    if (!r.slope) return StatedAffine{*value, std::nullopt};
    // Slope text is read only in the non-CodeDcb branch, so a sloped CodeDcb record ends here.
    if (!slope_text) return std::nullopt;
    const auto slope = ExactDecimal::parse(*slope_text);
    if (!slope) return std::nullopt;
    // Twice the midpoint is kept so that it stays an integer: bounds 10 and 15 give 25 instead of
    // 12.5. With one bound, that bound is the reference.
    std::int64_t twice_reference = 0;
    if (r.valid_from && r.valid_until) {
        twice_reference = r.valid_from->absolute_seconds() + r.valid_until->absolute_seconds();
    } else if (r.valid_from) {
        twice_reference = 2 * r.valid_from->absolute_seconds();
    } else if (r.valid_until) {
        twice_reference = 2 * r.valid_until->absolute_seconds();
    } else {
        return std::nullopt;
    }
    return StatedAffine{*value, std::pair{*slope, twice_reference}};
}

// Each operand stands for value + slope * (t - reference). Two sums agree at every t exactly when
// the slopes and the constants each cancel, so side b enters negated and both lists are tested for
// zero.
ExactAnswer affine_sums_equal(std::span<const StatedAffine> a, std::span<const StatedAffine> b) {
    std::vector<ExactDecimal> slopes;
    std::vector<ExactDecimal> constants;
    for (const int side : {1, -1}) {
        for (const StatedAffine& f : side == 1 ? a : b) {
            const auto sign = [&](ExactDecimal d) { return side == 1 ? d : negated(d); };
            if (f.slope) slopes.push_back(sign(f.slope->first));
            constants.push_back(sign(f.value));
            if (!f.slope) continue;
            // -slope * twice_reference / 2, as slope digits * |2 ref| * 5 at
            // one decimal place more.
            const ExactDecimal& slope = f.slope->first;
            const std::int64_t twice = f.slope->second;
            // Widening before the negation keeps the smallest 64-bit value representable.
            const u128 reference = twice < 0 ? static_cast<u128>(-static_cast<i128>(twice)) : static_cast<u128>(twice);
            u128 digits = 0;
            // Multiplying by 5 and lowering the exponent by one halves without a fraction: slope
            // 0.03 with twice = 25 gives 3 * 25 * 5 = 375 at exponent -3, which is 0.03 * 12.5. An
            // overflow gives Undetermined, never a rounded comparison.
            if (__builtin_mul_overflow(slope.digits, reference, &digits) || __builtin_mul_overflow(digits, u128{5}, &digits)) {
                return ExactAnswer::Undetermined;
            }
            if (slope.exponent == std::numeric_limits<std::int64_t>::min()) return ExactAnswer::Undetermined;
            // The term is minus the product, so it is negative when slope and reference have the
            // same sign.
            const ExactDecimal term{digits, slope.exponent - 1, slope.negative == (twice < 0)};
            constants.push_back(sign(term));
        }
    }
    if (!ExactDecimal::sum_is_zero(slopes)) return ExactAnswer::False;
    return ExactDecimal::sum_is_zero(constants) ? ExactAnswer::True : ExactAnswer::False;
}

}  // namespace veldrian_core::bias
