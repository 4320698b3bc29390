// Turning the float double-difference ambiguities of a baseline into
// integers: the LAMBDA search over a chosen set of ids, its record, and
// partial fixing (a greedy sequence of the most integer-like ambiguities,
// then every subset of each size, then, for a gated search, the subsets that
// leave out every difference of one reference piece or one satellite) when
// the full set fails the ratio test.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ils/ils.hpp"
#include "rtk_filter/fixed_error.hpp"

namespace veldrian_core::rtk_filter::search {

using fixed::FixedSolveError;

enum class IntegerStatus : std::uint8_t { Fixed = 0, NotFixed = 1 };

using IdValues = std::vector<std::pair<AmbiguityId, double>>;

struct FullSetIntegerSummary {
    std::optional<double> ratio;
    std::optional<double> best_score;
    std::optional<double> second_best_score;
    std::vector<AmbiguityId> ambiguity_ids;
    std::uint64_t candidates = 0;
    IntegerStatus status = IntegerStatus::NotFixed;
    friend bool operator==(const FullSetIntegerSummary&, const FullSetIntegerSummary&) = default;
};

struct PartialSearchMeta {
    std::optional<std::uint64_t> subsets_evaluated;
    std::optional<FullSetIntegerSummary> full_set;
    std::vector<AmbiguityId> fixed_ids;  // ascending
    std::vector<AmbiguityId> float_ids;  // ascending
    bool attempted = false;
    bool subset_fixed = false;
    friend bool operator==(const PartialSearchMeta&, const PartialSearchMeta&) = default;
};

struct AmbiguitySearch {
    std::vector<AmbiguityId> ambiguity_ids;
    IdValues float_cycles;
    std::vector<double> covariance_cycles;   // k x k row-major
    std::vector<double> covariance_inverse;  // k x k row-major
    friend bool operator==(const AmbiguitySearch&, const AmbiguitySearch&) = default;
};

struct IntegerSearchMeta {
    std::optional<double> ratio;
    std::optional<double> best_score;
    std::optional<double> second_best_score;
    PartialSearchMeta partial;
    AmbiguitySearch ambiguity_search;
    IdValues offsets_m;
    std::string method = "lambda";
    // Why the fix was refused (the ratio test or a later validation), empty
    // when fixed or when nothing was searched.
    std::string rejection;
    std::uint64_t candidates = 0;
    IntegerStatus status = IntegerStatus::NotFixed;
    friend bool operator==(const IntegerSearchMeta&, const IntegerSearchMeta&) = default;
};

struct FixedSearchResult {
    IntegerSearchMeta meta;
    std::map<AmbiguityId, std::int64_t> fixed;  // every searched id, whatever the status
    friend bool operator==(const FixedSearchResult&, const FixedSearchResult&) = default;
};

struct PartialFixOptions {
    bool enabled = false;
    std::uint64_t min_ambiguities = 1;
    // The exhaustive phase after the greedy one; a caller that searches many
    // sets in turn leaves it out, as it tries up to 20,000 subsets a set.
    bool exhaustive = true;
};

// The searchable problem a subset search draws from.
struct SubsetContext {
    std::span<const AmbiguityId> ids;           // searchable, in order
    std::span<const std::pair<AmbiguityId, double>> float_cycles;
    std::span<const double> covariance_cycles;  // over `ids`, row-major
    const std::map<AmbiguityId, double>* offsets_m = nullptr;
    double ratio_threshold = 0.0;
};

std::expected<FixedSearchResult, FixedSolveError> search_ambiguity_ids(std::span<const AmbiguityId> ids,
                                                                       std::span<const std::pair<AmbiguityId, double>> float_cycles,
                                                                       std::span<const double> covariance_cycles,
                                                                       double ratio_threshold);
FixedSearchResult search_result_from_ils(std::span<const AmbiguityId> ids,
                                         std::span<const std::pair<AmbiguityId, double>> float_cycles,
                                         const ils::IlsResult& result);
std::expected<FixedSearchResult, FixedSolveError> search_ambiguity_subset(const SubsetContext& context,
                                                                          std::span<const AmbiguityId> subset,
                                                                          const IntegerSearchMeta& full_meta);
std::vector<std::vector<AmbiguityId>> ambiguity_subset_combinations(std::span<const AmbiguityId> ids, std::size_t k);
std::vector<double> covariance_submatrix(std::span<const AmbiguityId> all_ids, std::span<const double> covariance,
                                         std::span<const AmbiguityId> subset);
// A covariance of ambiguities in metres (flat, n by n) in cycles of each
// one's wavelength; the rows and columns of a wavelength of 0 (none known)
// stay 0.
std::vector<double> covariance_in_cycles(std::span<const double> covariance_m, std::span<const double> wavelengths_m);
std::expected<IdValues, FixedSolveError> float_cycles_for_ids(std::span<const AmbiguityId> ids,
                                                              std::span<const std::pair<AmbiguityId, double>> float_m,
                                                              const std::map<AmbiguityId, double>& offsets_m,
                                                              const std::map<AmbiguityId, double>& wavelengths_m);
std::vector<AmbiguityId> float_only_ambiguity_ids(const std::map<AmbiguityId, std::string>& ambiguity_satellites,
                                                  std::span<const std::string> float_only_systems);
std::vector<AmbiguityId> ambiguity_ids_ranked_by_integer_confidence(
    std::span<const AmbiguityId> ids, std::span<const std::pair<AmbiguityId, double>> float_cycles,
    std::span<const double> covariance_cycles);
FullSetIntegerSummary full_set_summary(const IntegerSearchMeta& meta);
FixedSearchResult empty_integer_search_meta(const std::map<AmbiguityId, double>& offsets_m);
std::vector<std::vector<double>> matrix_rows_from_flat(std::span<const double> flat, std::size_t n);
std::vector<double> flatten_matrix(const std::vector<std::vector<double>>& rows);

// What a set that passed the ratio test, the whole set or a subset, must
// also pass to end the search; a set it refuses leaves the search going on
// to the next subset.
struct SubsetGate {
    virtual bool admits(const FixedSearchResult& subset) const = 0;

protected:
    ~SubsetGate() = default;
};

// The whole policy: the full set of searchable ids, then partial fixing.
struct FixedSearchInputs {
    std::span<const AmbiguityId> ambiguity_ids;                     // caller's order
    std::span<const std::pair<AmbiguityId, double>> float_m;        // float ambiguities, metres
    std::span<const double> covariance_m;                           // n x n over ambiguity_ids
    const std::map<AmbiguityId, std::string>* ambiguity_satellites = nullptr;
    std::span<const std::string> float_only_systems;
    const std::map<AmbiguityId, double>* offsets_m = nullptr;
    const std::map<AmbiguityId, double>* wavelengths_m = nullptr;
    double ratio_threshold = 3.0;
    PartialFixOptions partial;
    // None: the first subset that passes the ratio test ends the search.
    const SubsetGate* gate = nullptr;
};
std::expected<FixedSearchResult, FixedSolveError> search_fixed_ambiguities(const FixedSearchInputs& inputs);

}  // namespace veldrian_core::rtk_filter::search
