// The library's stable algorithms against the standard library's on random
// data with many equal keys: the order of equal elements is what callers'
// output bits depend on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "algorithm/stable.hpp"

namespace {

namespace alg = veldrian_core::algorithm;

using Item = std::pair<int, std::size_t>;  // key, input position

// Keys are drawn from 0 to n / 4 + 1, so about four items share a key in the larger inputs. The
// second member records where an item started.
std::vector<Item> random_items(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> key(0, static_cast<int>(n / 4 + 1));
    std::vector<Item> out;
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(key(rng), i);
    return out;
}

// Compares keys alone. The pairs' own equality also looks at the position, so a swap of equal keys
// shows up as a difference.
const auto by_key = [](const Item& a, const Item& b) { return a.first < b.first; };

TEST(StableAlgorithm, SortPartitionAndMergeMatchTheStandardLibrary) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(2026);
    for (std::size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 33u, 100u, 1000u, 4099u}) {
        SCOPED_TRACE(n);
        const std::vector<Item> items = random_items(rng, n);

        auto ours = items;
        auto theirs = items;
        alg::stable_sort(ours.begin(), ours.end(), by_key);
        std::stable_sort(theirs.begin(), theirs.end(), by_key);
        EXPECT_EQ(ours, theirs);

        ours = items;
        theirs = items;
        const auto even = [](const Item& x) { return x.first % 2 == 0; };
        const auto ours_split = alg::stable_partition(ours.begin(), ours.end(), even);
        const auto theirs_split = std::stable_partition(theirs.begin(), theirs.end(), even);
        EXPECT_EQ(ours, theirs);
        // The returned iterators point into different vectors, so they are compared as offsets.
        EXPECT_EQ(ours_split - ours.begin(), theirs_split - theirs.begin());

        // For sizes 0, 1 and 2 this is 0, which tests merging with an empty left run.
        const std::size_t middle = n / 3;
        ours = items;
        // A merge needs both runs sorted. The standard sort prepares them, so a mismatch below
        // points to the merge.
        std::stable_sort(ours.begin(), ours.begin() + middle, by_key);
        std::stable_sort(ours.begin() + middle, ours.end(), by_key);
        theirs = ours;
        alg::stable_merge(ours.begin(), ours.begin() + middle, ours.end(), by_key);
        std::inplace_merge(theirs.begin(), theirs.begin() + middle, theirs.end(), by_key);
        EXPECT_EQ(ours, theirs);
    }
}

}  // namespace
