/*
 * Turns float ambiguities in metres into integer cycle counts by lattice search, and falls back to
 * smaller sets when the whole set gives no acceptable answer. search_fixed_ambiguities drives it:
 * drop float-only systems, convert to cycles, search the full set, then try greedy subsets,
 * exhaustive subsets and subsets that leave out a group. Ids, values and row-major covariances are
 * tied together by position, so they must be reordered together. SubsetSearcher holds the work
 * space the subset searches share. A fix the gate turns down is carried along and returned only
 * when no other set is admitted, while a search error ends the whole run.
 */
#include "rtk_filter/search.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "estimation/substrate/ambiguity.hpp"
#include "algorithm/stable.hpp"
#include "algorithm/subsets.hpp"

namespace veldrian_core::rtk_filter::search {

namespace {

// The exhaustive pass runs only below this count, so with at most 14 ambiguities, whose 2^14 =
// 16384 subsets stay under the cap below. Letting 15 in would allow up to 32768, and the cap could
// then end the pass between sizes.
constexpr std::size_t kExhaustiveMaxAmbiguities = 15;
// Bounds two things separately: the subsets counted by the exhaustive pass, and the length of the
// candidate list in search_without_groups.
constexpr std::uint64_t kExhaustiveSubsetCap = 20000;

// Linear scan that yields the first match, or null when the id is absent. The pointer aims into
// the caller's list, so it lives no longer than that list does.
const double* value_of(std::span<const std::pair<AmbiguityId, double>> list, const AmbiguityId& id) {
    for (const auto& [key, value] : list) {
        if (key == id) return &value;
    }
    return nullptr;
}

// An absent id gives ids.size(), one past the last valid place, so callers that index with the
// result must pass an id that is in the list.
std::size_t position_of(std::span<const AmbiguityId> ids, const AmbiguityId& id) {
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

std::vector<AmbiguityId> sorted(std::span<const AmbiguityId> ids) {
    std::vector<AmbiguityId> out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Follows the map's order, so the ids come out ascending, the same order sorted() gives.
std::vector<AmbiguityId> keys_of(const std::map<AmbiguityId, std::int64_t>& fixed) {
    std::vector<AmbiguityId> out;
    out.reserve(fixed.size());
    for (const auto& [id, value] : fixed) out.push_back(id);
    return out;
}

IdValues all_offsets(const std::map<AmbiguityId, double>& offsets) { return IdValues(offsets.begin(), offsets.end()); }

// The number of subsets of k of n.
std::uint64_t subset_count(std::size_t n, std::size_t k) {
    std::uint64_t count = 1;
    // Multiplying before dividing keeps each step exact: after step i the count is the number of
    // subsets of i out of n - k + i. For n = 5, k = 3 it runs 1*3/1 = 3, 3*4/2 = 6, 6*5/3 = 10.
    for (std::size_t i = 1; i <= k; ++i) count = count * (n - k + i) / i;
    return count;
}

using algorithm::next_subset;

// -1, 0 or 1; values that compare neither less nor greater tie.
int compare(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Replaces the partial record with one saying that no subset supplied the answer: nothing is left
// out and the closing flag is false. It reads r.fixed for the id list, so the integers must be in
// place before the call. `attempted` tells a run that went on to the subset stage from one that
// stopped at the full set.
void void_partial(FixedSearchResult& r, bool attempted, std::optional<FullSetIntegerSummary> full,
                  std::optional<std::uint64_t> subsets) {
    r.meta.partial = PartialSearchMeta{subsets, std::move(full), keys_of(r.fixed), {}, attempted, false};
}

// The reference piece a difference is taken against: the text after its
// "|ref=", or, where that is a bare satellite or the id names none, the
// constellation's plain reference.
std::string reference_piece_of(std::string_view id, std::string_view satellite) {
    constexpr std::string_view kRef = "|ref=";
    const auto at = id.rfind(kRef);
    if (at != std::string_view::npos) {
        const auto reference = id.substr(at + kRef.size());
        // Any of these characters marks a reference that is more than a bare satellite, and the
        // text then serves whole as the group name. With "|ref=G01@x" the result is "G01@x"; with
        // "|ref=G01" the function goes on with G01 in place of the satellite passed in.
        if (reference.find_first_of("@~:#,=") != std::string_view::npos) return std::string(reference);
        satellite = reference;
    }
    return "plain " + rows::constellation_text(satellite);
}

}  // namespace

// Row i is the stretch from i*n up to (i+1)*n, so `flat` must hold at least n*n values; nothing
// here checks its length.
std::vector<std::vector<double>> matrix_rows_from_flat(std::span<const double> flat, std::size_t n) {
    std::vector<std::vector<double>> rows(n);
    for (std::size_t i = 0; i < n; ++i) rows[i].assign(flat.begin() + i * n, flat.begin() + (i + 1) * n);
    return rows;
}

// Appends the rows one after another, which undoes matrix_rows_from_flat for a square matrix.
std::vector<double> flatten_matrix(const std::vector<std::vector<double>>& rows) {
    std::vector<double> out;
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

namespace {

// Shared by the full search and the subset searches, so both fill the record alike. It consumes
// the two matrices of `result` and leaves offsets_m empty for the caller to fill. The partial
// record starts as a plain full-set one, with both flags false; void_partial or
// SubsetSearcher::record overwrites it later.
FixedSearchResult result_from_flat(std::span<const AmbiguityId> ids,
                                   std::span<const std::pair<AmbiguityId, double>> float_cycles,
                                   ils::FlatIlsResult&& result) {
    FixedSearchResult r;
    auto& m = r.meta;
    m.ratio = result.ratio;
    m.best_score = result.best_score;
    m.second_best_score = result.second_best_score;
    m.ambiguity_search.ambiguity_ids.assign(ids.begin(), ids.end());
    m.ambiguity_search.float_cycles.assign(float_cycles.begin(), float_cycles.end());
    m.ambiguity_search.covariance_cycles = std::move(result.covariance);
    m.ambiguity_search.covariance_inverse = std::move(result.covariance_inverse);
    m.method = "lambda";
    m.candidates = result.candidates_evaluated;
    m.status = result.fixed_status ? IntegerStatus::Fixed : IntegerStatus::NotFixed;
    // Integers pair with ids by position, and the second bound stops the loop when the search
    // returned fewer integers than there are ids.
    for (std::size_t i = 0; i < ids.size() && i < result.fixed.size(); ++i) r.fixed[ids[i]] = result.fixed[i];
    m.partial = PartialSearchMeta{std::nullopt, std::nullopt, sorted(ids), {}, false, false};
    return r;
}

}  // namespace

FixedSearchResult search_result_from_ils(std::span<const AmbiguityId> ids,
                                         std::span<const std::pair<AmbiguityId, double>> float_cycles,
                                         const ils::IlsResult& result) {
    return result_from_flat(ids, float_cycles,
                            ils::FlatIlsResult{result.fixed, result.ratio, result.best_score, result.second_best_score,
                                               flatten_matrix(result.covariance),
                                               flatten_matrix(result.covariance_inverse), result.fixed_status,
                                               result.candidates_evaluated});
}

// The covariance must be n by n in the order of `ids`, whereas float_cycles may be in any order
// because values are looked up by id. A missing value is reported before any search is made. A
// failed ratio test is not an error: it comes back as a result with status NotFixed.
std::expected<FixedSearchResult, FixedSolveError> search_ambiguity_ids(
    std::span<const AmbiguityId> ids, std::span<const std::pair<AmbiguityId, double>> float_cycles,
    std::span<const double> covariance_cycles, double ratio_threshold) {
    std::vector<double> values;
    values.reserve(ids.size());
    for (const auto& id : ids) {
        const double* v = value_of(float_cycles, id);
        if (!v) return std::unexpected(FixedSolveError{fixed::fixed_error::MissingAmbiguity{id}});
        values.push_back(*v);
    }
    const auto rows = matrix_rows_from_flat(covariance_cycles, ids.size());
    auto result = estimation::substrate::ambiguity::resolve_integer_lattice(values, rows, ratio_threshold);
    if (!result) return std::unexpected(FixedSolveError{fixed::fixed_error::Ils{result.error()}});
    return search_result_from_ils(ids, float_cycles, *result);
}

FullSetIntegerSummary full_set_summary(const IntegerSearchMeta& meta) {
    return FullSetIntegerSummary{meta.ratio,      meta.best_score, meta.second_best_score,
                                 meta.ambiguity_search.ambiguity_ids, meta.candidates, meta.status};
}

// Element (i, j) is divided by both wavelengths, since each side of the covariance carries one
// factor of metres. With 0.04 and wavelengths 0.2 and 0.4 the result is 0.04 / 0.08 = 0.5.
std::vector<double> covariance_in_cycles(std::span<const double> covariance_m, std::span<const double> wavelengths_m) {
    const std::size_t n = wavelengths_m.size();
    std::vector<double> out(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // A zero wavelength leaves its whole row and column at the initial 0.0 instead of dividing
        // by zero.
        if (wavelengths_m[i] == 0.0) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (wavelengths_m[j] == 0.0) continue;
            out[i * n + j] = covariance_m[i * n + j] / (wavelengths_m[i] * wavelengths_m[j]);
        }
    }
    return out;
}

// Picks rows and columns by place, in the order of `subset`, which need not be the order of
// `all_ids`. For all_ids a, b, c and subset c, a the places are 2 and 0, so out[1] is
// covariance[2*3 + 0]. Each subset id must occur in all_ids, because position_of would otherwise
// give a place outside the matrix.
std::vector<double> covariance_submatrix(std::span<const AmbiguityId> all_ids, std::span<const double> covariance,
                                         std::span<const AmbiguityId> subset) {
    const std::size_t n = all_ids.size();
    const std::size_t k = subset.size();
    std::vector<std::size_t> at(k);
    for (std::size_t i = 0; i < k; ++i) at[i] = position_of(all_ids, subset[i]);
    std::vector<double> out(k * k);
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) out[i * k + j] = covariance[at[i] * n + at[j]];
    }
    return out;
}

namespace {

// The subset searches of one searchable set. The partial search passes over
// every subset whose integers fail the ratio test, and tries thousands of
// them: such a subset costs its search alone, on values and a covariance
// gathered by place into work space kept between searches; the record of
// the subset is made only for one that passes. The search is the one
// search_ambiguity_ids makes of the same subset (the same symmetrised
// covariance, the same checks in the same order), bit for bit.
class SubsetSearcher {
public:
    // Looks the float values up once, so that later searches only index by place. Each context id
    // must have an entry in float_cycles, as the lookup is dereferenced directly.
    explicit SubsetSearcher(const SubsetContext& context) : context_(context) {
        values_.reserve(context.ids.size());
        for (const auto& id : context.ids) values_.push_back(*value_of(context.float_cycles, id));
    }

    // `subset` in the order searched, `at` the place of each in the context.
    std::expected<std::optional<FixedSearchResult>, FixedSolveError> passing(std::span<const AmbiguityId> subset,
                                                                             std::span<const std::size_t> at,
                                                                             const IntegerSearchMeta& full_meta) {
        // Three outcomes: an error when the search itself fails, an empty optional when the ratio
        // test fails, and a full record when it passes. The early return on the second keeps the
        // costly record from being built for rejected subsets.
        auto found = search(at);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!found->fixed_status) return std::optional<FixedSearchResult>{};
        return std::optional<FixedSearchResult>{record(subset, at, std::move(*found), full_meta)};
    }

    // Unlike passing, this builds the record whether or not the integers pass, for a caller that
    // wants the outcome of one given subset.
    std::expected<FixedSearchResult, FixedSolveError> any(std::span<const AmbiguityId> subset,
                                                          std::span<const std::size_t> at,
                                                          const IntegerSearchMeta& full_meta) {
        auto found = search(at);
        if (!found) return std::unexpected(std::move(found.error()));
        return record(subset, at, std::move(*found), full_meta);
    }

    // The places of `subset` in the context.
    std::span<const std::size_t> places(std::span<const AmbiguityId> subset) {
        // The returned span views at_, so the next call to places overwrites it; use it before
        // asking for another subset's places.
        at_.resize(subset.size());
        for (std::size_t i = 0; i < subset.size(); ++i) at_[i] = position_of(context_.ids, subset[i]);
        return at_;
    }

private:
    std::expected<ils::FlatIlsResult, FixedSolveError> search(std::span<const std::size_t> at) {
        const std::size_t n = context_.ids.size();
        const std::size_t k = at.size();
        // Once the buffers have grown to the largest subset, later resizes reuse their storage.
        // Stale contents do no harm, because the loops below write all k values and all k*k matrix
        // elements.
        a_.resize(k);
        q_.resize(k * k);
        for (std::size_t i = 0; i < k; ++i) {
            a_[i] = values_[at[i]];
            const double* row = context_.covariance_cycles.data() + at[i] * n;
            q_[i * k + i] = row[at[i]];
        }
        // As estimation::substrate::ambiguity::symmetrized_square does.
        for (std::size_t i = 0; i < k; ++i) {
            for (std::size_t j = i + 1; j < k; ++j) {
                // Each off-diagonal pair is averaged, so the two halves match exactly even if the
                // input differs by rounding: 0.30 and 0.32 both become 0.31. The diagonal was
                // copied as it stands above.
                q_[i * k + j] = q_[j * k + i] = (context_.covariance_cycles[at[i] * n + at[j]] +
                                                 context_.covariance_cycles[at[j] * n + at[i]]) *
                                                0.5;
            }
        }
        auto found = ils::lambda_ils_search_flat(a_, q_, k, context_.ratio_threshold, scratch_);
        if (!found) return std::unexpected(FixedSolveError{fixed::fixed_error::Ils{found.error()}});
        return std::move(*found);
    }

    // Builds what search_ambiguity_ids would report for the subset, then adds what only a partial
    // search knows: the full-set summary, the ids left out, and a closing flag that is true when
    // the subset is fixed.
    FixedSearchResult record(std::span<const AmbiguityId> subset, std::span<const std::size_t> at,
                             ils::FlatIlsResult&& found, const IntegerSearchMeta& full_meta) const {
        IdValues values;
        values.reserve(subset.size());
        for (std::size_t i = 0; i < subset.size(); ++i) values.emplace_back(subset[i], values_[at[i]]);
        auto result = result_from_flat(subset, values, std::move(found));
        // Only the subset's own offsets are listed, while a full-set result lists them all. The
        // map's at() throws on an absent id; in search_fixed_ambiguities, float_cycles_for_ids has
        // already turned a missing offset into an error.
        for (const auto& id : subset) result.meta.offsets_m.emplace_back(id, context_.offsets_m->at(id));
        const std::set<AmbiguityId> in_subset(subset.begin(), subset.end());
        std::vector<AmbiguityId> left_out;
        for (const auto& id : context_.ids) {
            if (!in_subset.count(id)) left_out.push_back(id);
        }
        std::sort(left_out.begin(), left_out.end());
        result.meta.partial = PartialSearchMeta{std::nullopt,        full_set_summary(full_meta), sorted(subset),
                                                std::move(left_out), true,
                                                result.meta.status == IntegerStatus::Fixed};
        return result;
    }

    // Held by reference, so the context must outlive the searcher.
    const SubsetContext& context_;
    std::vector<double> values_;  // by place in the context
    std::vector<double> a_, q_;
    std::vector<std::size_t> at_;
    ils::LambdaScratch scratch_;
};

}  // namespace

// Sets up a searcher for a single use, so a caller with many subsets of one context does better to
// keep one searcher, as search_fixed_ambiguities does. A subset that fails the ratio test still
// comes back as a record, with status NotFixed.
std::expected<FixedSearchResult, FixedSolveError> search_ambiguity_subset(const SubsetContext& context,
                                                                          std::span<const AmbiguityId> subset,
                                                                          const IntegerSearchMeta& full_meta) {
    SubsetSearcher searcher(context);
    return searcher.any(subset, searcher.places(subset), full_meta);
}

namespace {

// The subsets that leave out every difference of one group, a reference
// piece or a satellite, each with the greedy sequence within it; those of
// a size not yet searched, largest first, the largest ratio within a size.
// An answer the gate admits, none where no subset does (`refused` then
// keeps the first refused one, as it did before).
std::expected<std::optional<FixedSearchResult>, FixedSolveError> search_without_groups(
    const SubsetContext& context, std::span<const AmbiguityId> ranked,
    const std::map<AmbiguityId, std::string>& satellites, std::size_t m, std::size_t covered_from,
    const FixedSearchResult& full, const SubsetGate& gate, std::optional<FixedSearchResult>& refused) {
    const std::size_t n = ranked.size();
    std::map<std::string, std::set<AmbiguityId>> groups;
    for (const auto& id : context.ids) {
        const auto found = satellites.find(id);
        // An id without a known satellite stands in for its own satellite name, and joins only a
        // reference-piece group, not a satellite group.
        const std::string satellite = found != satellites.end() ? found->second : std::string(id.str());
        groups["piece " + reference_piece_of(id.str(), satellite)].insert(id);
        if (found != satellites.end()) groups["satellite " + satellite].insert(id);
    }
    std::set<std::vector<AmbiguityId>> tried;
    // The full set and the greedy prefixes have been searched already, so they are entered first
    // and cannot become candidates again.
    tried.insert(sorted(ranked));
    for (std::size_t k = n - 1; k >= m && k > 0; --k) tried.insert(sorted(ranked.first(k)));
    std::vector<std::vector<AmbiguityId>> candidates;
    for (const auto& [key, group] : groups) {
        std::vector<AmbiguityId> rest;
        for (const auto& id : ranked) {
            if (!group.count(id)) rest.push_back(id);
        }
        // `rest` keeps the confidence ranking, so shrinking k drops the least integer-like ids
        // first. With 6 ids, a group of 2 and m = 3, the sizes tried are 4 and 3. A group that
        // leaves fewer than m ids adds no candidates.
        for (std::size_t k = rest.size(); k >= m && k > 0; --k) {
            // Subsets this large were all covered by the exhaustive pass.
            if (k >= covered_from) continue;
            auto subset = sorted(std::span<const AmbiguityId>(rest.data(), k));
            // Sorting by id gives each set one form, so a subset reached through two different
            // groups is searched once.
            if (tried.insert(subset).second) candidates.push_back(std::move(subset));
        }
    }
    veldrian_core::algorithm::stable_sort(candidates.begin(), candidates.end(),
                                          [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // Cut after the sort, so it is the smallest subsets that are dropped.
    if (candidates.size() > kExhaustiveSubsetCap) candidates.resize(kExhaustiveSubsetCap);
    const auto& full_meta = full.meta;
    std::optional<FixedSearchResult> kept;
    std::optional<FixedSearchResult> refused_here;
    SubsetSearcher searcher(context);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        auto result = searcher.passing(candidates[c], searcher.places(candidates[c]), full_meta);
        if (!result) return std::unexpected(std::move(result.error()));
        if (*result) {
            auto& best = gate.admits(**result) ? kept : refused_here;
            // A strict comparison keeps the first of equal ratios, and a missing ratio counts as
            // 0. Admitted and refused results compete separately, so a refused one with a high
            // ratio cannot push out an admitted one.
            if (!best || (*result)->meta.ratio.value_or(0.0) > best->meta.ratio.value_or(0.0)) best = std::move(**result);
        }
        // The choice is made only when a size is complete, so the best ratio of that size wins,
        // and any admitted result of a larger size beats those of smaller ones.
        const bool size_ends = c + 1 == candidates.size() || candidates[c + 1].size() != candidates[c].size();
        if (!size_ends) continue;
        if (kept) return kept;
        // An earlier refusal, from the full set or a larger size, is never replaced.
        if (!refused && refused_here) refused = std::move(refused_here);
        refused_here.reset();
    }
    return std::optional<FixedSearchResult>{};
}

}  // namespace

// Lists whole combinations, each keeping the order of `ids`; for a, b, c and k = 2 the first is a,
// b. A k above the number of ids gives an empty list. All combinations are held in memory at once,
// so the result grows fast with n.
std::vector<std::vector<AmbiguityId>> ambiguity_subset_combinations(std::span<const AmbiguityId> ids, std::size_t k) {
    std::vector<std::vector<AmbiguityId>> out;
    if (k > ids.size()) return out;
    std::vector<std::size_t> pick(k);
    for (std::size_t i = 0; i < k; ++i) pick[i] = i;
    do {
        auto& combination = out.emplace_back();
        combination.reserve(k);
        for (const std::size_t p : pick) combination.push_back(ids[p]);
    } while (next_subset(pick, ids.size()));
    return out;
}

// Removes the offset in metres, then divides by the wavelength: a float of 1.3 with offset 0.3 and
// wavelength 0.2 gives 5 cycles. The first id lacking a value, an offset or a wavelength ends the
// call, checked in that order, and the error names it.
std::expected<IdValues, FixedSolveError> float_cycles_for_ids(std::span<const AmbiguityId> ids,
                                                              std::span<const std::pair<AmbiguityId, double>> float_m,
                                                              const std::map<AmbiguityId, double>& offsets_m,
                                                              const std::map<AmbiguityId, double>& wavelengths_m) {
    using namespace fixed::fixed_error;
    IdValues out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        const double* value = value_of(float_m, id);
        if (!value) return std::unexpected(FixedSolveError{MissingAmbiguity{id}});
        const auto offset = offsets_m.find(id);
        if (offset == offsets_m.end()) return std::unexpected(FixedSolveError{MissingOffset{id}});
        const auto wavelength = wavelengths_m.find(id);
        if (wavelength == wavelengths_m.end()) return std::unexpected(FixedSolveError{MissingWavelength{id}});
        out.emplace_back(id, (*value - offset->second) / wavelength->second);
    }
    return out;
}

// A satellite for which system_of yields nothing is not treated as float-only, so its ambiguity
// stays searchable. The result is in id order, from the map.
std::vector<AmbiguityId> float_only_ambiguity_ids(const std::map<AmbiguityId, std::string>& ambiguity_satellites,
                                                  std::span<const std::string> float_only_systems) {
    const auto systems = rows::float_only_set(float_only_systems);
    std::vector<AmbiguityId> out;
    for (const auto& [id, sat] : ambiguity_satellites) {
        const auto system = rows::system_of(sat);
        if (system && std::find(systems.begin(), systems.end(), *system) != systems.end()) out.push_back(id);
    }
    return out;
}

// Most trustworthy first. The score is the distance to the nearest integer less a half, in
// standard deviations, so it is zero or below and lower is better. With variance 0.04, a value of
// 3.1 scores (0.1 - 0.5) / 0.2 = -2 and 3.4 scores -0.5, so 3.1 ranks ahead.
std::vector<AmbiguityId> ambiguity_ids_ranked_by_integer_confidence(
    std::span<const AmbiguityId> ids, std::span<const std::pair<AmbiguityId, double>> float_cycles,
    std::span<const double> covariance_cycles) {
    const std::size_t n = ids.size();
    struct Entry {
        double score;
        double variance;
        AmbiguityId id;
    };
    std::vector<Entry> entries;
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = *value_of(float_cycles, ids[i]);
        const double v = covariance_cycles[i * n + i];
        // Clamping the variance keeps a slightly negative one out of the square root. A zero
        // variance with a distance under a half then scores minus infinity and ranks first.
        const double score = (std::fabs(x - std::round(x)) - 0.5) / std::sqrt(std::max(v, 0.0));
        entries.push_back({score, v, ids[i]});
    }
    veldrian_core::algorithm::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Equal scores go to the smaller variance and then the smaller id, so the input order does
        // not settle a tie.
        if (int c = compare(a.score, b.score)) return c < 0;
        if (int c = compare(a.variance, b.variance)) return c < 0;
        return a.id < b.id;
    });
    std::vector<AmbiguityId> out;
    out.reserve(n);
    for (auto& e : entries) out.push_back(std::move(e.id));
    return out;
}

// The answer when there is nothing to search: no integers, no ratio, zero candidates and status
// NotFixed, but still with all the offsets.
FixedSearchResult empty_integer_search_meta(const std::map<AmbiguityId, double>& offsets_m) {
    FixedSearchResult r;
    r.meta.offsets_m = all_offsets(offsets_m);
    r.meta.method = "lambda";
    r.meta.candidates = 0;
    r.meta.status = IntegerStatus::NotFixed;
    return r;
}

std::expected<FixedSearchResult, FixedSolveError> search_fixed_ambiguities(const FixedSearchInputs& in) {
    using namespace fixed::fixed_error;
    const auto& ids = in.ambiguity_ids;
    const std::size_t total = ids.size();
    const auto float_only = float_only_ambiguity_ids(*in.ambiguity_satellites, in.float_only_systems);
    std::vector<AmbiguityId> searchable;
    for (const auto& id : ids) {
        if (std::find(float_only.begin(), float_only.end(), id) == float_only.end()) searchable.push_back(id);
    }
    // Beyond this point at least one id is searchable, which the n - 1 below relies on.
    if (searchable.empty()) return empty_integer_search_meta(*in.offsets_m);

    std::vector<double> wavelength(total);
    for (std::size_t i = 0; i < total; ++i) {
        const auto it = in.wavelengths_m->find(ids[i]);
        // Checked for all ids, float-only ones included, because the conversion to cycles covers
        // the whole covariance before the submatrix is taken.
        if (it == in.wavelengths_m->end()) return std::unexpected(FixedSolveError{MissingWavelength{ids[i]}});
        wavelength[i] = it->second;
    }
    const std::vector<double> cycles = covariance_in_cycles(in.covariance_m, wavelength);
    // The filter keeps the order of `ids`, so the two lists are equal exactly when nothing was
    // dropped, and the covariance can be used as it is.
    const bool whole = std::equal(searchable.begin(), searchable.end(), ids.begin(), ids.end());
    const std::vector<double> covariance = whole ? cycles : covariance_submatrix(ids, cycles, searchable);
    auto float_cycles = float_cycles_for_ids(searchable, in.float_m, *in.offsets_m, *in.wavelengths_m);
    if (!float_cycles) return std::unexpected(float_cycles.error());

    auto full = search_ambiguity_ids(searchable, *float_cycles, covariance, in.ratio_threshold);
    if (!full) return full;
    full->meta.offsets_m = all_offsets(*in.offsets_m);
    // A set the gate refuses is the answer only where no other passes both:
    // its refusal then says why the search stayed float.
    std::optional<FixedSearchResult> refused;
    if (full->meta.status == IntegerStatus::Fixed || !in.partial.enabled) {
        void_partial(*full, false, std::nullopt, std::nullopt);
        // The gate is consulted only for a fixed full set with the partial search enabled;
        // otherwise the result is returned without asking it.
        if (full->meta.status != IntegerStatus::Fixed || !in.partial.enabled || !in.gate || in.gate->admits(*full)) {
            return full;
        }
        // A copy and not a move, because full->meta still feeds the summary and the records of the
        // subsets searched below.
        refused = *full;
    }

    const std::size_t n = searchable.size();
    const auto ranked = ambiguity_ids_ranked_by_integer_confidence(searchable, *float_cycles, covariance);
    // At least one id must be left out, so the lower size is capped at n - 1: a minimum of 4 with
    // 3 searchable ids gives m = 2.
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(in.partial.min_ambiguities, n - 1));
    const auto summary = full_set_summary(full->meta);
    // Reached when the minimum is zero or only one id is searchable. Stopping here also keeps the
    // countdown loops below from reaching size zero, where the unsigned k would wrap around.
    if (m == 0) {
        if (refused) return std::move(*refused);
        void_partial(*full, true, summary, std::nullopt);
        return full;
    }
    const SubsetContext context{searchable, *float_cycles, covariance, in.offsets_m, in.ratio_threshold};

    // Remembers the first refusal only, so a refused full set stays the fallback ahead of any
    // refused subset.
    const auto admitted = [&](const FixedSearchResult& result) {
        if (result.meta.status != IntegerStatus::Fixed) return false;
        if (!in.gate || in.gate->admits(result)) return true;
        if (!refused) refused = result;
        return false;
    };
    SubsetSearcher searcher(context);
    // Greedy: the k most integer-like ambiguities, k shrinking.
    for (std::size_t k = n - 1; k >= m; --k) {
        // The ranking decides which ids are in the subset, but they are searched in id order. With
        // n = 6 and m = 4 the sizes tried are 5 and then 4, and the first admitted one ends the
        // run.
        const auto subset = sorted(std::span<const AmbiguityId>(ranked.data(), k));
        auto result = searcher.passing(subset, searcher.places(subset), full->meta);
        if (!result) return std::unexpected(std::move(result.error()));
        if (*result && admitted(**result)) return std::move(**result);
        if (k == m) break;
    }

    // Exhaustive: every subset of each size, largest first, under a cap.
    std::uint64_t evaluated = 0;
    // Every subset of this size and above has been searched.
    std::size_t covered_from = n;
    if (in.partial.exhaustive && n < kExhaustiveMaxAmbiguities) {
        // The subsets of each size in the order ambiguity_subset_combinations
        // lists them (next_subset), each searched in the order of its ids.
        std::vector<std::size_t> by_id(n);
        // Places ordered by id once, so each subset can be read out in id order without sorting
        // it. For searchable c, a, b this is 1, 2, 0; picking places 0 and 1 then gives `at` = 1,
        // 0 and the subset a, c.
        for (std::size_t i = 0; i < n; ++i) by_id[i] = i;
        std::sort(by_id.begin(), by_id.end(), [&](std::size_t a, std::size_t b) { return searchable[a] < searchable[b]; });
        std::vector<char> member(n);
        std::vector<std::size_t> pick, at;
        std::vector<AmbiguityId> subset;
        for (std::size_t k = n - 1; k >= m; --k) {
            const std::uint64_t combinations = subset_count(n, k);
            // Tested before a size is begun, so a size is searched either completely or not at
            // all, which is what covered_from depends on.
            if (evaluated + combinations > kExhaustiveSubsetCap) break;
            std::optional<FixedSearchResult> kept;
            std::optional<FixedSearchResult> refused_here;
            const auto keep = [](std::optional<FixedSearchResult>& best, FixedSearchResult& result) {
                // Moves from `result`, so the gate has to be asked before this is called. The
                // first of equal ratios stays.
                if (!best || result.meta.ratio.value_or(0.0) > best->meta.ratio.value_or(0.0)) best = std::move(result);
            };
            pick.resize(k);
            for (std::size_t i = 0; i < k; ++i) pick[i] = i;
            while (true) {
                std::fill(member.begin(), member.end(), 0);
                for (const std::size_t p : pick) member[p] = 1;
                at.clear();
                subset.clear();
                for (const std::size_t p : by_id) {
                    if (!member[p]) continue;
                    at.push_back(p);
                    subset.push_back(searchable[p]);
                }
                auto result = searcher.passing(subset, at, full->meta);
                if (!result) return std::unexpected(std::move(result.error()));
                if (*result) {
                    if (in.gate && !in.gate->admits(**result)) {
                        keep(refused_here, **result);
                    } else {
                        keep(kept, **result);
                    }
                }
                if (!next_subset(pick, n)) break;
            }
            // Returned only after the whole size is searched, so the best ratio of that size is
            // taken, not the first that passes.
            if (kept) return std::move(*kept);
            if (!refused) refused = std::move(refused_here);
            evaluated += combinations;
            // Set only once the size has been searched to the end; search_without_groups uses it
            // to skip sizes already covered.
            covered_from = k;
            if (k == m) break;
        }
    }
    // The greedy sequence ranks each ambiguity on its own; where a piece of
    // a reference or of a satellite is off, every difference it enters
    // shares the fault, and a set mixing them with the rest may pass the
    // ratio test and never the success rate, while leaving them all out
    // fixes. Only a gated search goes on here: the gate is what refuses a
    // wrong set among the many more tried.
    if (in.gate && in.ambiguity_satellites) {
        auto grouped = search_without_groups(context, ranked, *in.ambiguity_satellites, m, covered_from, *full, *in.gate,
                                             refused);
        if (!grouped) return std::unexpected(std::move(grouped.error()));
        if (*grouped) return std::move(**grouped);
    }
    // A refused fix comes back with its status still Fixed, so a caller has to apply the gate
    // itself to tell it from an admitted one.
    if (refused) return std::move(*refused);
    // `evaluated` counts the exhaustive subsets only: it is 0 when that pass did not run, and
    // leaves out the greedy and grouped ones.
    void_partial(*full, true, summary, evaluated);
    return full;
}

}  // namespace veldrian_core::rtk_filter::search
