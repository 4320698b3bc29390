// Held double differences folded into the filter's normal equations as
// pseudo-observations on the ambiguity columns (baseline columns 0..2 first).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace veldrian_core::rtk_filter::normal {

// The ambiguity minus the reference ambiguity equals `value_m`.
struct Hold {
    std::string ambiguity_id;
    std::string reference_id;
    double value_m = 0.0;
    friend bool operator==(const Hold&, const Hold&) = default;
};

// normal: n x n row-major; rhs: length n or empty (then only the matrix
// changes). The increments are taken around `values`, the current ambiguity
// estimates in the order of `ids`. False when an id of a hold is not in
// `ids` (the holds before it stay folded) or when there are holds but no ids.
bool fold_hold_block_with_ambiguities(std::span<double> normal, std::span<double> rhs,
                                      std::span<const std::string> ids, std::span<const double> values,
                                      std::span<const Hold> holds, double weight);

}  // namespace veldrian_core::rtk_filter::normal
