/*
 * Checks an exact circular correlation against sums worked out independently. A plain double loop
 * gives the expected value at each lag for random chips of many lengths. For 300000 chips that
 * loop would be too slow, so constant codes with sums known in closed form take its place. Empty
 * input is a valid case, unequal lengths are not.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "signal/exact_correlation.hpp"

namespace sig = veldrian_core::signal;

namespace {

std::vector<std::int64_t> direct(const std::vector<std::int8_t>& a, const std::vector<std::int8_t>& b) {
    const std::size_t n = a.size();
    std::vector<std::int64_t> out(n, 0);
    for (std::size_t l = 0; l < n; ++l) {
        // b is read l places ahead and wraps at n. Widening a[i] first makes the products and the
        // sum 64-bit. With n = 0 the loops never run, so there is no modulo by zero.
        for (std::size_t i = 0; i < n; ++i) out[l] += std::int64_t{a[i]} * b[(i + l) % n];
    }
    return out;
}

std::vector<std::int8_t> random_chips(std::size_t n, int lo, int hi, std::mt19937_64& rng) {
    // The standard distribution does not accept 8-bit types, so it draws int and narrows; lo and
    // hi must fit int8.
    std::uniform_int_distribution<int> pick(lo, hi);
    std::vector<std::int8_t> out(n);
    for (auto& c : out) c = static_cast<std::int8_t>(pick(rng));
    return out;
}

}  // namespace

// Lengths on both sides of each power of two the transform pads 2n - 1 to,
// with chips of the whole int8 range, of +-1 and of 0/1.
TEST(ExactCircularCorrelation, EqualsTheDirectSums) {
    std::mt19937_64 rng(11);
    // For example, n = 16 needs 31 points and fits in 32, while n = 17 needs 33 and moves up to
    // 64.
    for (std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 33, 100, 512, 513, 1023, 1025}) {
        for (auto [lo, hi] : {std::pair{-128, 127}, std::pair{-1, 1}, std::pair{0, 1}}) {
            auto a = random_chips(n, lo, hi, rng);
            if (lo == -1) {
                // The draw from [-1, 1] can be 0, which becomes 1 so that a holds only the two
                // signs.
                for (auto& c : a) c = c >= 0 ? 1 : -1;
            }
            const auto b = random_chips(n, lo, hi, rng);
            const auto got = sig::detail::exact_circular_correlation(a, b);
            ASSERT_TRUE(got) << n;
            EXPECT_EQ(*got, direct(a, b)) << "n = " << n << ", chips in [" << lo << ", " << hi << "]";
            EXPECT_EQ(*sig::detail::exact_circular_correlation(a, a), direct(a, a)) << n;
        }
    }
}

// The largest products at every lag: sums beyond 32 bits stay exact, and so
// do those of the most negative sign.
TEST(ExactCircularCorrelation, ExtremeChipsBeyond32Bits) {
    // Each product of two -128 chips is 16384, so a lag sums to 16384 * 300000 = 4915200000, above
    // 2^32.
    const std::size_t n = 300'000;
    const std::vector<std::int8_t> low(n, -128);
    std::vector<std::int8_t> high(n, 127);
    high[5] = -128;
    const auto same = sig::detail::exact_circular_correlation(low, low);
    ASSERT_TRUE(same);
    for (std::size_t l : {std::size_t{0}, std::size_t{1}, n / 2, n - 1}) EXPECT_EQ((*same)[l], 16384LL * n) << l;
    const auto mixed = sig::detail::exact_circular_correlation(low, high);
    ASSERT_TRUE(mixed);
    for (std::size_t l : {std::size_t{0}, std::size_t{7}, n - 1}) {
        // low is constant, so the one -128 in high adds +16384 at whichever lag: -16256 * 299999 +
        // 16384 = -4876767360.
        EXPECT_EQ((*mixed)[l], -128LL * 127 * static_cast<std::int64_t>(n - 1) + 16384) << l;
    }
}

TEST(ExactCircularCorrelation, EmptyAndUnequalLengths) {
    EXPECT_EQ(sig::detail::exact_circular_correlation({}, {}), std::vector<std::int64_t>{});
    const std::vector<std::int8_t> two{1, -1};
    const std::vector<std::int8_t> one{1};
    EXPECT_FALSE(sig::detail::exact_circular_correlation(two, one));
}
