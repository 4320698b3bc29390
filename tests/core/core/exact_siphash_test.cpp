#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "hash/siphash.hpp"

namespace {

// Digests under the zero key from an independent implementation, over the
// bytes 0, 1, 2, ... of each length (and 26 zero bytes, an exact epoch at J2000).
TEST(SipHash13, ZeroKeyDigests) {
    struct Case {
        std::vector<std::uint8_t> data;
        std::uint64_t digest;
    };
    const auto counting = [](std::size_t n) {
        std::vector<std::uint8_t> v(n);
        std::iota(v.begin(), v.end(), std::uint8_t{0});
        return v;
    };
    const std::vector<Case> cases = {
        {{'a'}, 4644417185603328019ULL},
        {counting(7), 3389392686435873370ULL},
        {counting(8), 16921169381604339434ULL},
        {counting(15), 17514137373579004394ULL},
        {std::vector<std::uint8_t>(26, 0), 2165889402626426375ULL},
        {counting(64), 8493894268803903686ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(veldrian_core::hash::siphash13(c.data), c.digest) << c.data.size();
    }
}

}  // namespace
