// The fixed-width paths of the exact arithmetic against its unbounded one:
// every operation gives the same value and representation whichever path
// it takes, over random values and the edges where 128 bits stop holding
// an operand, a common denominator or a result.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "astro/time/exact_query_order.hpp"
#include "astro/time/exact_seconds.hpp"

namespace {

using namespace veldrian_core::astro::time::exact;

// All 128 bits set, 2^128 - 1.
constexpr u128 kMax128 = ~u128{0};

// Takes the limbs lowest first and builds the number from the top down, shifting by 64 bits before
// each addition: {1, 0, 1} gives 2^128 + 1.
Natural natural_of(const std::vector<std::uint64_t>& limbs) {
    Natural n;
    for (std::size_t i = limbs.size(); i-- > 0;) {
        n = n.shl(64);
        n.add_assign(Natural::from_u64(limbs[i]));
    }
    return n;
}

// Builds magnitude / (2^twos * 10^tens) without reducing it, so tests control the representation
// as well as the value.
ExactSeconds value(Natural magnitude, std::uint32_t twos, std::uint32_t tens, bool negative) {
    ExactSeconds v;
    v.magnitude = std::move(magnitude);
    v.twos = twos;
    v.tens = tens;
    // Zero carries no sign. The check reads v.magnitude because the parameter has already been
    // moved from.
    v.negative = negative && !v.magnitude.is_zero();
    return v;
}

// Compares the representation, which is stricter than the value: 1 / 2^1 and 5 / 10^1 are equal
// under compare_exact but fail here.
void expect_same(const ExactSeconds& got, const ExactSeconds& want, const std::string& what) {
    EXPECT_EQ(got.magnitude, want.magnitude) << what;
    EXPECT_EQ(got.twos, want.twos) << what;
    EXPECT_EQ(got.tens, want.tens) << what;
    EXPECT_EQ(got.negative, want.negative) << what;
}

std::string describe(const ExactSeconds& v) {
    std::string s = v.negative ? "-[" : "[";
    for (const auto limb : v.magnitude.limbs()) s += std::to_string(limb) + " ";
    return s + "] / 2^" + std::to_string(v.twos) + " 10^" + std::to_string(v.tens);
}

// Magnitudes at the edges of the fixed-width path: small, at the limb
// boundary, the largest 128-bit value and the first beyond it.
std::vector<Natural> edge_magnitudes() {
    // The entries derived from kMax128 sit where scaling starts to overflow: kMax128 / 10 can
    // still be multiplied by ten within 128 bits, and kMax128 >> 1 can still be doubled. Neither
    // holds for the two after them.
    return {
        Natural{},
        Natural::from_u64(1),
        Natural::from_u64(7),
        Natural::from_u64(UINT64_MAX),
        Natural::from_u128(u128{1} << 64),
        Natural::from_u128(kMax128 / 10),
        Natural::from_u128(kMax128 >> 1),
        Natural::from_u128(kMax128 - 1),
        Natural::from_u128(kMax128),
        natural_of({0, 0, 1}),
        natural_of({1, 0, 1}),
        natural_of({5, 9, 3, 2, 1}),
    };
}

// Random operands: magnitudes of every bit length up to three limbs,
// denominators from none to beyond what 128 bits can scale.
struct Draw {
    // A fixed seed repeats the engine's sequence on every run. Adding or removing a draw shifts
    // the operands that follow it.
    std::mt19937_64 rng{20261219};

    Natural magnitude() {
        // The bit length is drawn first, from 0 to 192, so short magnitudes are as likely as long
        // ones. Uniform limbs would nearly always fill the full width.
        const int bits = static_cast<int>(rng() % 193);
        if (bits == 0) return Natural{};
        std::vector<std::uint64_t> limbs((static_cast<std::size_t>(bits) + 63) / 64);
        for (auto& l : limbs) l = rng();
        const int top = bits % 64;
        // Cuts the top limb to its share of the bits, and the next line sets the highest so that
        // the length is exact: 70 bits take two limbs, the upper one masked to 6 bits with bit 5
        // set. A full top limb skips the mask, which would be zero and wipe it.
        if (top != 0) limbs.back() &= (std::uint64_t{1} << top) - 1;
        limbs.back() |= std::uint64_t{1} << ((bits - 1) % 64);
        return natural_of(limbs);
    }

    ExactSeconds operand() {
        // Three draws in four keep the denominator small. The rest reach 2^139, and 10^44 below,
        // beyond the 10^38 that is the largest power of ten within 128 bits.
        const std::uint32_t twos = static_cast<std::uint32_t>(rng() % 4 == 0 ? rng() % 140 : rng() % 3);
        const std::uint32_t tens = static_cast<std::uint32_t>(rng() % 4 == 0 ? rng() % 45 : rng() % 19);
        return value(magnitude(), twos, tens, (rng() & 1) != 0);
    }
};

std::vector<std::pair<ExactSeconds, ExactSeconds>> operand_pairs() {
    std::vector<std::pair<ExactSeconds, ExactSeconds>> pairs;
    const auto edges = edge_magnitudes();
    // Every pair of edges, with denominators that agree, differ by what 128
    // bits can still absorb (10^38, 2^1) and by what they cannot (10^39).
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> scales = {{0, 0}, {1, 0}, {0, 38}, {0, 39}, {3, 18}};
    // Only the second operand gets a denominator, so the first is the one to be scaled up. The two
    // bits of signs give the four combinations of sign.
    for (const auto& a : edges) {
        for (const auto& b : edges) {
            for (const auto& [twos, tens] : scales) {
                for (int signs = 0; signs < 4; ++signs) {
                    pairs.emplace_back(value(a, 0, 0, (signs & 1) != 0), value(b, twos, tens, (signs & 2) != 0));
                }
            }
        }
    }
    // Carries out of the low limb and out of 128 bits, borrows to zero.
    pairs.emplace_back(value(Natural::from_u64(UINT64_MAX), 0, 0, false), value(Natural::from_u64(1), 0, 0, false));
    // 2^128 - 1 plus 1 is the smallest sum that needs a 129th bit; the next pair does the same on
    // the negative side.
    pairs.emplace_back(value(Natural::from_u128(kMax128), 0, 0, false), value(Natural::from_u64(1), 0, 0, false));
    pairs.emplace_back(value(Natural::from_u128(kMax128), 0, 0, true), value(Natural::from_u64(1), 0, 0, true));
    pairs.emplace_back(value(Natural::from_u128(u128{1} << 64), 0, 0, false),
                       value(Natural::from_u64(1), 0, 0, true));
    // -5/10 and -1/2 are the same value over different denominators, so their difference has to
    // come out as zero.
    pairs.emplace_back(value(Natural::from_u64(5), 0, 1, true), value(Natural::from_u64(1), 1, 0, true));
    Draw draw;
    for (int i = 0; i < 4000; ++i) pairs.emplace_back(draw.operand(), draw.operand());
    return pairs;
}

TEST(ExactFixedWidth, AddSubtractAndCompareAgreeWithTheUnboundedPath) {
    for (const auto& [a, b] : operand_pairs()) {
        const std::string what = describe(a) + " and " + describe(b);
        // The common denominator takes the larger exponent of each kind, so neither operand loses
        // digits when it is scaled up.
        const std::uint32_t twos = std::max(a.twos, b.twos);
        const std::uint32_t tens = std::max(a.tens, b.tens);
        // With a zero operand, add and sub return the other operand's representation instead of
        // the common denominator, so only the value is compared below.
        // ZeroOperandsKeepTheOtherRepresentation covers that rule.
        if (!a.is_zero() && !b.is_zero()) {
            expect_same(ExactSeconds::add(a, b), ExactSeconds::add_wide(a, b, twos, tens), "add " + what);
            expect_same(ExactSeconds::sub(a, b), ExactSeconds::add_wide(a, b.negated(), twos, tens), "sub " + what);
        }
        const int wide = ExactSeconds::add_wide(a, b.negated(), twos, tens).sign();
        EXPECT_EQ(compare_exact(a, b), wide) << "compare " << what;
        // Swapping the operands must flip the sign, which also tests the scaling of the other
        // side.
        EXPECT_EQ(compare_exact(b, a), -wide) << "compare " << what;
    }
}

// Queries of the shapes placements use (epochs of whole attoseconds, binary
// offsets) and of every shape around them: residues, decimal offsets,
// offsets too fine or too large for 256 bits over the common denominator.
struct QueryDraw {
    std::mt19937_64 rng{2026121920};

    ExactEpoch epoch() {
        ExactEpoch e;
        // Half of the draws fall in the default, a two-hour window where epochs lie close
        // together. The others take either end of the 64-bit range or any value in it.
        switch (rng() % 6) {
            case 0: e.seconds = INT64_MAX - static_cast<std::int64_t>(rng() % 3); break;
            case 1: e.seconds = INT64_MIN + static_cast<std::int64_t>(rng() % 3); break;
            case 2: e.seconds = static_cast<std::int64_t>(rng()); break;
            default: e.seconds = 321000000 + static_cast<std::int64_t>(rng() % 7200); break;
        }
        const auto a = rng() % 4;
        // Both ends of the attosecond range come up a quarter of the time each, as random draws
        // would hardly ever hit them.
        e.attoseconds = a == 0 ? 0 : (a == 1 ? 999'999'999'999'999'999ULL : rng() % 1'000'000'000'000'000'000ULL);
        // One epoch in eight carries a residue of 0.03 or -0.04 attosecond.
        if (rng() % 8 == 0) e.residue = Residue{(rng() & 1) != 0 ? 3 : -4, 2};
        return e;
    }

    ExactSeconds offset() {
        switch (rng() % 8) {
            case 0: return ExactSeconds{};
            case 1: {
                // A binary magnitude at the edges of what the fixed width
                // shifts: up to 128 bits over up to 130 twos.
                const int bits = static_cast<int>(rng() % 129);
                u128 m = (static_cast<u128>(rng()) << 64) | rng();
                // Cuts m to the drawn length and sets its highest bit. Zero is handled apart
                // because shifting a 128-bit value by 128 is undefined.
                m = bits == 0 ? 0 : (m >> (128 - bits)) | (u128{1} << (bits - 1));
                return value(Natural::from_u128(m), static_cast<std::uint32_t>(rng() % 131), 0, (rng() & 1) != 0);
            }
            case 2: return value(Natural::from_u64(rng() % 1000 + 1), 0, 3, (rng() & 1) != 0);
            case 3: {
                // Any bit pattern read as a double covers its whole exponent range. Infinities and
                // NaNs are replaced with 1.5, so only finite values reach from_f64.
                std::uint64_t bits = rng();
                double x = 0.0;
                std::memcpy(&x, &bits, sizeof x);
                return ExactSeconds::from_f64(std::isfinite(x) ? x : 1.5).value();
            }
            default: {
                // Travel times, clock offsets and week shifts as doubles.
                const double scale = std::ldexp(1.0, static_cast<int>(rng() % 40) - 30);
                const double x = (static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5) * scale;
                return ExactSeconds::from_f64(x).value();
            }
        }
    }

    ExactEpochQuery query() { return ExactEpochQuery(epoch(), offset()); }

    // Binary offsets as placements form them (travel times, clocks, their
    // sums) and at the edge of what 128 bits scale.
    ExactSeconds binary_offset() {
        if (rng() % 3 == 0) return offset();
        // Travel times lie between 0.06 and 0.09 s, and clock offsets within a millisecond either
        // side of zero.
        const double travel = 0.06 + static_cast<double>(rng() >> 11) * 0x1p-53 * 0.03;
        const double clock = (static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5) * 2e-3;
        const ExactSeconds t = ExactSeconds::from_f64(-travel).value();
        // The clock is subtracted exactly, so the offset can need more bits than a single double
        // has.
        return rng() % 2 == 0 ? t : ExactSeconds::sub(t, ExactSeconds::from_f64(clock).value());
    }

    // Epochs that share their attoseconds and carry no residue, near one
    // another or far apart.
    std::pair<ExactEpoch, ExactEpoch> aligned_epochs() {
        // With equal attoseconds and no residues, the two epochs differ by whole seconds, so no
        // power of ten enters their difference.
        ExactEpoch a = epoch();
        a.residue = {};
        ExactEpoch b = rng() % 2 == 0 ? a : epoch();
        b.residue = {};
        b.attoseconds = a.attoseconds;
        // The margin keeps the shift of up to four seconds either way inside 64 bits.
        if (rng() % 3 == 0 && a.seconds > INT64_MIN + 8 && a.seconds < INT64_MAX - 8) {
            b.seconds = a.seconds + static_cast<std::int64_t>(rng() % 9) - 4;
        }
        return {a, b};
    }
};

std::vector<std::pair<ExactEpochQuery, ExactEpochQuery>> query_pairs() {
    std::vector<std::pair<ExactEpochQuery, ExactEpochQuery>> pairs;
    QueryDraw draw;
    for (int i = 0; i < 6000; ++i) {
        ExactEpochQuery a = draw.query();
        // Near neighbours: the same epoch, one attosecond apart, the same
        // value written over another epoch.
        switch (i % 4) {
            case 0: pairs.emplace_back(a, draw.query()); break;
            case 1: pairs.emplace_back(a, ExactEpochQuery(a.epoch(), draw.offset())); break;
            case 2: {
                // Flipping the lowest bit moves the epoch by one attosecond, up from an even count
                // and down from an odd one. The largest count, 10^18 - 1, is odd and moves down,
                // so the result stays in range. from_parts sets no residue, so one held by a is
                // dropped.
                const auto shifted = ExactEpoch::from_parts(a.epoch().seconds, a.epoch().attoseconds ^ 1u);
                pairs.emplace_back(a, ExactEpochQuery(shifted.value_or(a.epoch()), a.offset()));
                break;
            }
            default: {
                ExactEpoch whole = a.epoch();
                whole.attoseconds = 0;
                // The offset takes over the attoseconds that were removed from the epoch, giving
                // two different splits of one value, which have to compare equal.
                const ExactSeconds back =
                    ExactSeconds::sub(a.exact_seconds(), whole.exact_seconds());
                pairs.emplace_back(a, ExactEpochQuery(whole, back));
            }
        }
    }
    for (int i = 0; i < 3000; ++i) {
        const auto [ea, eb] = draw.aligned_epochs();
        pairs.emplace_back(ExactEpochQuery(ea, draw.binary_offset()), ExactEpochQuery(eb, draw.binary_offset()));
    }
    // Terms at 125 bits over the common denominator, which the binary path
    // sums, and at 126, which it leaves to the wider ones: the epochs'
    // difference, each offset, and sums that carry into the top bits.
    const ExactEpoch e0 = ExactEpoch::from_parts(321000000, 250).value();
    const ExactEpoch e1 = ExactEpoch::from_parts(321000001, 250).value();
    const ExactEpoch far = ExactEpoch::from_parts(INT64_MIN, 250).value();
    for (const std::uint32_t bits : {124u, 125u, 126u}) {
        // top is the smallest number of the given bit length and full is the largest.
        const Natural top = Natural::from_u128(u128{1} << (bits - 1));
        const Natural full = Natural::from_u128((u128{1} << bits) - 1);
        for (const bool negative : {false, true}) {
            // The offset's denominator is 2^(bits - 1), so the one second between the epochs
            // becomes a term of exactly that many bits: for 125 it is 2^124.
            pairs.emplace_back(ExactEpochQuery(e1, value(Natural::from_u64(1), bits - 1, 0, negative)),
                               ExactEpochQuery(e0));
            pairs.emplace_back(ExactEpochQuery(e0, value(top, 0, 0, negative)), ExactEpochQuery(e0));
            // The offsets have opposite signs, so taking the difference adds their magnitudes, and
            // two full terms carry into one more bit.
            pairs.emplace_back(ExactEpochQuery(e0, value(full, 3, 0, negative)),
                               ExactEpochQuery(e1, value(full, 3, 0, !negative)));
            pairs.emplace_back(ExactEpochQuery(e0, value(full, bits, 0, negative)),
                               ExactEpochQuery(far, value(Natural::from_u64(3), bits, 0, negative)));
        }
    }
    // Queries as far from their whole seconds as the bracket of a bound
    // allows: offsets just within a second either side, over attoseconds
    // and residues at both ends.
    for (const std::uint64_t atto : {std::uint64_t{0}, std::uint64_t{999'999'999'999'999'999ULL}}) {
        for (const Residue residue : {Residue{}, Residue{3, 2}, Residue{-4, 2}}) {
            for (const bool negative : {false, true}) {
                ExactEpoch e = ExactEpoch::from_parts(321000000, atto).value();
                e.residue = residue;
                // (2^40 - 1) / 2^40 is a second less 2^-40.
                const Natural within = Natural::from_u64((std::uint64_t{1} << 40) - 1);
                pairs.emplace_back(ExactEpochQuery(e, value(within, 40, 0, negative)), ExactEpochQuery(e0));
                // An offset of exactly one second. With the attoseconds and residues above, the
                // queries reach from just below e.seconds - 1 to just under e.seconds + 2.
                pairs.emplace_back(ExactEpochQuery(e, value(Natural::from_u64(1), 0, 0, negative)), ExactEpochQuery(e0));
            }
        }
    }
    // Values at and just off half an ulp of a double, either side: ties go
    // to even, the least excess decides.
    const ExactEpoch t0 = ExactEpoch::from_parts(321000000, 0).value();
    // Each pair is relative to x. For x = 1, a tail of 2^-53 is half an ulp and the tie goes down
    // to 1, while an excess of 2^-70 lifts it to 1 + 2^-52. Below 1 the ulp is half as large, so
    // the tie there is at -2^-54.
    const std::vector<std::pair<double, double>> tails = {
        {0x1p-54, 0.0}, {-0x1p-54, 0.0}, {0x1p-53, 0.0}, {-0x1p-53, 0.0}, {0x1p-53, 0x1p-70},
        {0x1p-53, -0x1p-70}, {-0x1p-53, 0x1p-70}, {0x1p-52, 0x1p-53}, {0x1p-60, 0.0}};
    for (const double x : {1.0, 3.0, 0x1p52, 0x1p53, 0x1p-20}) {
        for (const auto& [tail, excess] : tails) {
            // The parts are summed exactly, since adding them as doubles would round away the very
            // tail under test.
            const ExactSeconds o = ExactSeconds::add(
                ExactSeconds::add(*ExactSeconds::from_f64(x), *ExactSeconds::from_f64(x * tail)),
                *ExactSeconds::from_f64(x * excess));
            pairs.emplace_back(ExactEpochQuery(t0, o), ExactEpochQuery(t0));
            // The swapped pair gives the negated difference, so rounding is tested on both sides
            // of zero.
            pairs.emplace_back(ExactEpochQuery(t0), ExactEpochQuery(t0, o));
        }
    }
    return pairs;
}

// Turns the sign of an exact difference into the type the query comparisons return.
std::strong_ordering ordering(int sign) {
    return sign < 0 ? std::strong_ordering::less : (sign > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

TEST(ExactFixedWidth, QueryDifferencesAgreeWithTheUnboundedPath) {
    QueryDraw draw;
    for (const auto& [a, b] : query_pairs()) {
        const ExactSeconds ea = a.exact_seconds();
        const ExactSeconds eb = b.exact_seconds();
        // The reference for the rest of the loop is the exact difference, computed on the
        // unbounded path whatever the size of the operands.
        const ExactSeconds d = ExactSeconds::add_wide(ea, eb.negated(), std::max(ea.twos, eb.twos),
                                                      std::max(ea.tens, eb.tens));
        const std::string what = describe(ea) + " and " + describe(eb);
        const double want = ExactSeconds::div_to_f64(d, 1);
        const double got = a.seconds_since_query(b);
        // Comparing bits also tells 0.0 from -0.0, which EXPECT_EQ on doubles would let pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << what;
        // seconds_since takes an epoch alone, so it can only match the reference when b has no
        // offset to leave out.
        if (b.offset().is_zero()) {
            const double since = a.seconds_since(b.epoch());
            EXPECT_EQ(std::bit_cast<std::uint64_t>(since), std::bit_cast<std::uint64_t>(want)) << what;
        }
        // The epochs alone, and the first within a period.
        const ExactEpoch& pa = a.epoch();
        const ExactEpoch& pb = b.epoch();
        const double epochs = ExactSeconds::div_to_f64(ExactSeconds::sub(pa.exact_seconds(), pb.exact_seconds()), 1);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(pa.seconds_since(pb)), std::bit_cast<std::uint64_t>(epochs)) << what;
        for (const std::int64_t period : {std::int64_t{1}, std::int64_t{604800}, INT64_MAX}) {
            // The % operator truncates towards zero, so a negative remainder is lifted by one
            // period: -1 over 604800 gives 604799.
            const std::int64_t whole = pa.seconds % period < 0 ? pa.seconds % period + period : pa.seconds % period;
            ExactSeconds within = ExactSeconds::add(
                ExactSeconds::from_i128(whole),
                ExactSeconds::sub(pa.exact_seconds(), ExactSeconds::from_i128(pa.seconds)));
            // The sum can still be negative when whole and the attoseconds are zero and the
            // residue is below zero: -4e-20 s becomes the period less 4e-20.
            if (within.sign() < 0) within = ExactSeconds::add(within, ExactSeconds::from_i128(period));
            const double modulo = ExactSeconds::div_to_f64(within, 1);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(pa.seconds_modulo(period).value()),
                      std::bit_cast<std::uint64_t>(modulo))
                << what << " period " << period;
        }
        EXPECT_EQ(a == b, d.is_zero()) << what;
        // Whole spans around the difference itself, and a fractional one.
        const double near = std::trunc(want);
        for (const double span : {0.0, -0.0, near, near - 1.0, near + 1.0, -near, 7200.0, 9007199254740991.0,
                                  0.5}) {
            const ExactSeconds s = *ExactSeconds::from_shortest_decimal(span);
            EXPECT_EQ(a.compare_interval_query(b, span), ordering(ExactSeconds::sub(d, s).sign()))
                << what << " span " << span;
        }
        // Bounds over decimal and binary denominators, within the fixed
        // width and just beyond it.
        // Bounds whole seconds away, at and either side of where the
        // bracket of whole seconds stops deciding.
        std::vector<ExactSeconds> bounds = {eb, ExactSeconds::add(eb, value(Natural::from_u64(1), 1, 18, false)),
                                            ExactSeconds::sub(eb, value(Natural::from_u64(1), 0, 19, false)),
                                            ExactSeconds::add(ea, value(Natural::from_u64(3), 0, 18, true)),
                                            draw.offset()};
        // The seconds are widened to 128 bits before k is added, because the epochs include both
        // ends of the 64-bit range.
        for (const int k : {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5}) {
            const ExactSeconds whole = ExactSeconds::from_i128(static_cast<i128>(a.epoch().seconds) + k);
            bounds.push_back(whole);
            // Nudges the bound by 2^-40 s away from the epoch's second, or upwards when k is zero.
            // The steps of 2^-30 and a half below test coarser fractions.
            bounds.push_back(ExactSeconds::add(whole, value(Natural::from_u64(1), 40, 0, k < 0)));
            bounds.push_back(ExactSeconds::add(whole, value(Natural::from_u64(1), 30, 0, false)));
            bounds.push_back(ExactSeconds::add(whole, value(Natural::from_u64(1), 30, 0, true)));
            bounds.push_back(ExactSeconds::add(whole, value(Natural::from_u64(1), 1, 0, false)));
        }
        for (const ExactSeconds& bound : bounds) {
            // compare_exact serves as the reference here because the test above checks it against
            // the unbounded path. Passing the bound directly and through a QueryBound must both
            // give its answer.
            const int order = compare_exact(ea, bound);
            EXPECT_EQ(compare_query_seconds(a, bound), order) << what << " bound " << describe(bound);
            EXPECT_EQ(compare_query_bound(a, QueryBound(bound)), order) << what << " bound " << describe(bound);
        }
        const ExactEpochQuery c = draw.query();
        const ExactSeconds ec = c.exact_seconds();
        ExactSeconds dc = ExactSeconds::sub(ea, ec);
        ExactSeconds db = ExactSeconds::sub(ea, eb);
        // Dropping the sign turns the differences into distances, so compare_distance_to is
        // checked by which of b and c lies nearer to a.
        dc.negative = false;
        db.negative = false;
        EXPECT_EQ(a.compare_distance_to(b, c), ordering(compare_exact(db, dc))) << what << " and " << describe(ec);
    }
}

TEST(ExactFixedWidth, ZeroOperandsKeepTheOtherRepresentation) {
    // A zero over 2^9 * 10^4. Its denominator exceeds that of x, so scaling to a common one would
    // show up as 9 and 4 in the result.
    const ExactSeconds zero = value(Natural{}, 9, 4, false);
    const ExactSeconds x = value(Natural::from_u64(3), 2, 1, false);
    expect_same(ExactSeconds::add(zero, x), x, "0 + x");
    expect_same(ExactSeconds::add(x, zero), x, "x + 0");
    expect_same(ExactSeconds::sub(x, zero), x, "x - 0");
    expect_same(ExactSeconds::sub(zero, x), x.negated(), "0 - x");
    expect_same(ExactSeconds::sub(zero, zero), zero, "0 - 0");
    EXPECT_FALSE(ExactSeconds::sub(zero, zero).negative);
    // A query moved off a zero offset holds what the sum would.
    const ExactEpoch t0 = ExactEpoch::from_parts(321000000, 0).value();
    for (const ExactSeconds& base : {ExactSeconds{}, zero, x}) {
        // The steps cover both zeros, the smallest and a very large double, and whole numbers,
        // each taken from an empty offset, a zero with a denominator and a non-zero one.
        for (const double d : {0.0, -0.0, 0.0712, -0.0712, 5e-324, -1e300, 0x1p60, 3.0}) {
            const ExactEpochQuery q(t0, base);
            const std::string what = describe(base) + " by " + std::to_string(d);
            // Compares the stored offset itself, so a shortcut for a zero base must leave the same
            // representation as the plain sum.
            expect_same(q.checked_add_binary_seconds(d).value().offset(),
                        ExactSeconds::add(base, ExactSeconds::from_f64(d).value()), "add " + what);
            expect_same(q.checked_sub_binary_seconds(d).value().offset(),
                        ExactSeconds::sub(base, ExactSeconds::from_f64(d).value()), "sub " + what);
        }
        for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            EXPECT_FALSE(ExactEpochQuery(t0, base).checked_add_binary_seconds(bad));
            EXPECT_FALSE(ExactEpochQuery(t0, base).checked_sub_binary_seconds(bad));
        }
    }
}

// The value of a decimal text, read digit by digit into the unbounded
// natural: the shortest decimal's value as the slow reading gives it.
ExactSeconds reading_of(const std::string& text) {
    Natural m;
    std::uint32_t tens = 0;
    bool fraction = false;
    for (const char c : text) {
        if (c == '.') {
            fraction = true;
            continue;
        }
        // Skips the minus sign. The digits of an exponent would be read as part of the number, so
        // the text has to be in plain positional form.
        if (c < '0' || c > '9') continue;
        m.mul_small(10);
        // Leading zeros leave m at zero, and the digit then replaces it instead of being added.
        if (m.is_zero()) m = Natural::from_u64(static_cast<std::uint64_t>(c - '0'));
        else m.add_assign(Natural::from_u64(static_cast<std::uint64_t>(c - '0')));
        // Each digit after the point adds a power of ten to the denominator: "-2.5" gives 25 over
        // 10^1.
        if (fraction) ++tens;
    }
    // The text "-0" starts with a minus, but value() drops the sign of a zero.
    return value(std::move(m), 0, tens, !text.empty() && text[0] == '-');
}

std::vector<double> decimal_doubles() {
    // Includes the neighbourhood of 2^53, where doubles stop holding every integer, and the
    // largest, smallest normal and smallest subnormal doubles. The literal -9007199254740993.0 is
    // itself a tie and rounds to -2^53.
    std::vector<double> xs = {0.0,        -0.0,         1.0,        -1.0,        7201.0,      14400.0,
                              21601.0,    0.5,          0.1,        -2.5,        1e-7,        123.456,
                              9007199254740991.0,       9007199254740992.0,      9007199254740994.0,
                              -9007199254740993.0,      1e21,       1e22,        1.7976931348623157e308,
                              5e-324,     2.2250738585072014e-308,  0.30000000000000004,   604800.0,
                              -630763200.0, 3.0e8 / 299792458.0};
    std::mt19937_64 rng(118);
    for (int i = 0; i < 3000; ++i) {
        // Integers of many sizes, multiples of an eighth, which are exact in binary, thousandths,
        // which mostly are not, and arbitrary bit patterns. Infinities and NaNs among the patterns
        // are left out, so the list can be shorter than the loop count.
        switch (i % 4) {
            case 0: xs.push_back(static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64)))); break;
            case 1: xs.push_back(static_cast<double>(rng() % 2000000) / 8.0 - 125000.0); break;
            case 2: xs.push_back(static_cast<double>(rng() % 100000000) * 1e-3); break;
            default: {
                std::uint64_t bits = rng();
                double x = 0.0;
                std::memcpy(&x, &bits, sizeof x);
                if (std::isfinite(x)) xs.push_back(x);
            }
        }
    }
    return xs;
}

TEST(ExactFixedWidth, ShortestDecimalsReadAsTheirText) {
    for (const double x : decimal_doubles()) {
        const std::string text = shortest_decimal_text(x);
        const auto fast = ExactSeconds::from_shortest_decimal(x);
        ASSERT_TRUE(fast) << text;
        const ExactSeconds slow = reading_of(text);
        EXPECT_EQ(compare_exact(*fast, slow), 0) << text;
        EXPECT_EQ(fast->negative, slow.negative) << text;
        // The shortest digits, at their point, round-trip to the double.
        const auto sd = shortest_decimal(x);
        ASSERT_TRUE(sd);
        // The digits stand behind the point and the exponent moves it: 123.456 has the digits
        // 123456 and the point 3, written as 0.123456e3.
        const std::string scientific = (sd->negative ? "-0." : "0.") + sd->digits + "e" + std::to_string(sd->point);
        EXPECT_EQ(std::strtod(scientific.c_str(), nullptr), x) << scientific;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    }
}

TEST(ExactFixedWidth, ScaledDecimalsOverAnyDenominator) {
    // The last two are the largest and smallest signed 128-bit values. The smallest is written as
    // minus the largest, less one, because 2^127 itself has no positive signed form.
    const std::vector<i128> digits = {0,
                                      1,
                                      -1,
                                      static_cast<i128>(INT64_MAX),
                                      static_cast<i128>(INT64_MIN),
                                      static_cast<i128>(kMax128 >> 1),
                                      -static_cast<i128>(kMax128 >> 1) - 1};
    for (const i128 d : digits) {
        for (const std::uint32_t tens : {0u, 1u, 18u, 38u, 39u, 60u}) {
            const ExactSeconds v = ExactSeconds::from_scaled_decimal(d, tens);
            // Negating in unsigned arithmetic gives 2^127 for the smallest value, where a signed
            // negation would overflow.
            const u128 magnitude = d < 0 ? u128{0} - static_cast<u128>(d) : static_cast<u128>(d);
            expect_same(v, value(Natural::from_u128(magnitude), 0, tens, d < 0), "scaled decimal");
            // Rewritten over a larger denominator the value stays put.
            const Natural over = ExactSeconds::magnitude_over(v, 3, tens + 2);
            expect_same(ExactSeconds::add(value(Natural{}, 0, 0, false), v), v, "zero plus");
            EXPECT_EQ(compare_exact(v, value(over, 3, tens + 2, d < 0)), 0) << "rewritten";
        }
    }
}

}  // namespace
