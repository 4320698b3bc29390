// Stable sorting, partitioning and merging through a buffer this code owns.
//
// The standard library's stable algorithms of the toolchain in use reach a
// deprecated buffer facility, which one of the two compilers the project is
// built with reports on every use. These give the same results (any stable
// algorithm orders equal elements by their input position), so callers keep
// their output bit for bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <ranges>
#include <utility>
#include <vector>

namespace veldrian_core::algorithm {

namespace stable_detail {

// Merges the sorted runs [first, middle) and [middle, last) through `merged`,
// an element of the first run before an equal one of the second. The buffer
// is the caller's, so a sort's merges share one allocation.
template <std::random_access_iterator It, typename Compare>
void merge_through(It first, It middle, It last, Compare& comp, std::vector<std::iter_value_t<It>>& merged) {
    if (first == middle || middle == last) return;
    merged.clear();
    It a = first;
    It b = middle;
    while (a != middle && b != last) {
        // Only a strictly smaller element of the second run goes first.
        if (comp(*b, *a)) {
            merged.push_back(std::move(*b++));
        } else {
            merged.push_back(std::move(*a++));
        }
    }
    while (a != middle) merged.push_back(std::move(*a++));
    while (b != last) merged.push_back(std::move(*b++));
    std::move(merged.begin(), merged.end(), first);
}

}  // namespace stable_detail

// Merges the sorted runs [first, middle) and [middle, last), an element of
// the first run before an equal one of the second.
template <std::random_access_iterator It, typename Compare = std::less<>>
void stable_merge(It first, It middle, It last, Compare comp = {}) {
    std::vector<std::iter_value_t<It>> merged;
    merged.reserve(static_cast<std::size_t>(last - first));
    stable_detail::merge_through(first, middle, last, comp, merged);
}

// Sorts [first, last) by `comp`, equal elements kept in input order:
// insertion sort of short runs, then runs merged pairwise.
template <std::random_access_iterator It, typename Compare = std::less<>>
void stable_sort(It first, It last, Compare comp = {}) {
    const auto n = last - first;
    if (n < 2) return;
    constexpr std::iter_difference_t<It> kRun = 16;
    for (auto run = first; run < last; run += std::min(kRun, last - run)) {
        const auto end = run + std::min(kRun, last - run);
        for (auto i = run + 1; i < end; ++i) {
            auto value = std::move(*i);
            auto j = i;
            for (; j != run && comp(value, *(j - 1)); --j) *j = std::move(*(j - 1));
            *j = std::move(value);
        }
    }
    if (n <= kRun) return;
    std::vector<std::iter_value_t<It>> merged;
    merged.reserve(static_cast<std::size_t>(n));
    for (auto width = kRun; width < n; width *= 2) {
        for (auto lo = first; last - lo > width; lo += std::min(2 * width, last - lo)) {
            const auto mid = lo + width;
            const auto hi = lo + std::min(2 * width, last - lo);
            stable_detail::merge_through(lo, mid, hi, comp, merged);
        }
    }
}

template <std::ranges::random_access_range R, typename Compare = std::less<>>
void stable_sort(R&& range, Compare comp = {}) {
    stable_sort(std::ranges::begin(range), std::ranges::end(range), comp);
}

// Moves the elements satisfying `pred` before the others, each group in
// input order; returns the start of the second group.
template <std::random_access_iterator It, typename Pred>
It stable_partition(It first, It last, Pred pred) {
    std::vector<std::iter_value_t<It>> rest;
    It out = first;
    for (It i = first; i != last; ++i) {
        if (pred(*i)) {
            *out++ = std::move(*i);
        } else {
            rest.push_back(std::move(*i));
        }
    }
    std::move(rest.begin(), rest.end(), out);
    return out;
}

}  // namespace veldrian_core::algorithm
