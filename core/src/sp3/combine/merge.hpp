// The SP3 merge: several products of one time system into one product on a
// common grid of 10-nanosecond ticks, with the audit report. Source 0 sets
// the coordinate-system label, the time system and the clock datum; the
// inputs are borrowed and never changed.
#pragma once

#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "sp3/combine/merge_report.hpp"
#include "sp3/combine/options.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::combine {

// `sources` become the merge's working copies (a caller that holds its own
// products hands in copies of them).
std::expected<std::pair<Sp3, MergeReport>, error::Error> merge(std::vector<Sp3> sources, const MergeOptions& options);

inline std::expected<std::pair<Sp3, MergeReport>, error::Error> merge(std::span<const Sp3> sources,
                                                                     const MergeOptions& options) {
    return merge(std::vector<Sp3>(sources.begin(), sources.end()), options);
}

}  // namespace veldrian_core::sp3::combine
