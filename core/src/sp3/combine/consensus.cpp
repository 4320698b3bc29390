/*
 * Finds the largest set of sources whose values all agree with one another, then combines that set
 * and measures its spread. Pairwise tolerance tests build a graph, and a clique in it is a
 * mutually agreeing set; small graphs are searched exactly and larger ones greedily from each
 * seed. Both searches report through update_best_clique, so ties fall the same way. The combining
 * and dispersion functions then work on whatever members they are given, and the accuracy function
 * builds a record's codes with an index into a shared list of bases.
 */
#include "sp3/combine/consensus.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "astro/math/robust.hpp"

namespace veldrian_core::sp3::combine {

// Agreement is not transitive, which is why cliques are needed: with a tolerance of 1 m, points at
// 0, 0.8 and 1.6 m on one axis link the first to the second and the second to the third, but not
// the first to the third. Each pair is tested once, and a distance equal to the tolerance agrees.
AgreementGraph AgreementGraph::of_positions(std::span<const std::array<double, 3>> p, double tolerance_m) {
    AgreementGraph g(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        for (std::size_t j = i + 1; j < p.size(); ++j) {
            const double dx = p[i][0] - p[j][0];
            const double dy = p[i][1] - p[j][1];
            const double dz = p[i][2] - p[j][2];
            // A NaN distance never agrees.
            if (std::sqrt((dx * dx + dy * dy) + dz * dz) <= tolerance_m) g.connect(i, j);
        }
    }
    return g;
}

AgreementGraph AgreementGraph::of_clocks(std::span<const double> c, double tolerance_s) {
    AgreementGraph g(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        for (std::size_t j = i + 1; j < c.size(); ++j) {
            if (std::fabs(c[i] - c[j]) <= tolerance_s) g.connect(i, j);
        }
    }
    return g;
}

// Larger wins, and among equal sizes the lexicographically smaller wins, so {0, 3} replaces {1,
// 2}. The copy is sorted first because that comparison is meaningful only on ascending members,
// and the result then does not depend on the order in which cliques are found.
void update_best_clique(std::span<const std::size_t> clique, Clique& best) {
    if (clique.empty()) return;
    Clique copy(clique.begin(), clique.end());
    std::sort(copy.begin(), copy.end());
    if (copy.size() > best.size() || (copy.size() == best.size() && copy < best)) best = std::move(copy);
}

// Requires every candidate to agree with every member of current; the filtering below keeps that
// true for each recursive call. The size bound may end the loop outright, since later positions
// leave even fewer candidates: one member plus two candidates cannot reach a best of four.
void max_clique_search(const AgreementGraph& graph, Clique& current, std::vector<std::size_t> candidates, Clique& best) {
    std::sort(candidates.begin(), candidates.end());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        // A branch that can at best tie is still explored.
        if (current.size() + (candidates.size() - k) < best.size()) break;
        const std::size_t v = candidates[k];
        std::vector<std::size_t> next;
        // Only later candidates are kept, so a clique is built in one order instead of once per
        // permutation.
        for (std::size_t w = k + 1; w < candidates.size(); ++w) {
            if (graph(v, candidates[w])) next.push_back(candidates[w]);
        }
        current.push_back(v);
        update_best_clique(current, best);
        max_clique_search(graph, current, std::move(next), best);
        // Undoes the push above, so current is back to the caller's members before the next
        // candidate is tried.
        current.pop_back();
    }
}

// Takes sources in index order and keeps each one that agrees with all kept so far. The result
// cannot be extended, yet may not be the largest holding the seed: if 0 agrees with 1, 2 and 3,
// and otherwise only 2 and 3 agree, seed 0 gives {0, 1} and misses {0, 2, 3}.
Clique greedy_clique_from_seed(const AgreementGraph& graph, std::size_t n, std::size_t seed) {
    Clique clique{seed};
    for (std::size_t i = 0; i < n; ++i) {
        if (i == seed) continue;
        if (std::all_of(clique.begin(), clique.end(), [&](std::size_t m) { return graph(m, i); })) clique.push_back(i);
    }
    std::sort(clique.begin(), clique.end());
    return clique;
}

Clique greedy_largest_clique(const AgreementGraph& graph, std::size_t n) {
    Clique best;
    std::vector<std::uint8_t> in_best(n, 0);
    for (std::size_t s = 0; s < n; ++s) {
        // A seed's clique lies within the seed and its neighbours, so a pass
        // cannot replace `best` when they are fewer than its members, nor
        // when they are as many and `best` holds the seed: every member of
        // `best` then agrees with the seed, and they are `best` itself. With
        // many agreeing sources every seed is such a seed, and each pass
        // would cost O(n^2) only to tie.
        const std::size_t neighbourhood = graph.degree(s) + 1;
        if (neighbourhood < best.size() || (neighbourhood == best.size() && in_best[s] != 0)) continue;
        // The flags must mirror best for the skip test above, so the old members are cleared
        // before the update can replace them and the new ones set after it.
        for (const std::size_t m : best) in_best[m] = 0;
        update_best_clique(greedy_clique_from_seed(graph, n, s), best);
        for (const std::size_t m : best) in_best[m] = 1;
    }
    return best;
}

Clique largest_clique(const AgreementGraph& graph) {
    const std::size_t n = graph.size();
    // The exact search can grow exponentially with the number of sources, so it is kept to graphs
    // of at most kExactCliqueLimit; a graph of exactly that size is still searched exactly.
    if (n > kExactCliqueLimit) return greedy_largest_clique(graph, n);
    Clique best{0};
    Clique current;
    std::vector<std::size_t> candidates(n);
    for (std::size_t i = 0; i < n; ++i) candidates[i] = i;
    max_clique_search(graph, current, std::move(candidates), best);
    return best;
}

// Starts with p already in current and only its neighbours as candidates, so every clique
// considered contains p. With no neighbours the answer is {p}.
Clique largest_within_containing(const AgreementGraph& graph, std::size_t n, std::size_t p) {
    if (n > kExactCliqueLimit) return greedy_clique_from_seed(graph, n, p);
    std::vector<std::size_t> candidates;
    for (std::size_t j = 0; j < n; ++j) {
        if (j != p && graph(p, j)) candidates.push_back(j);
    }
    Clique current{p};
    Clique best{p};
    max_clique_search(graph, current, std::move(candidates), best);
    return best;
}

double combine_axis(std::span<const std::pair<std::size_t, double>> members, Sp3MergeCombine rule) {
    // Agreeing copies of one value combine to it exactly: their sum divided
    // by their count can miss it by an ulp.
    const auto same = [&](const auto& m) {
        return std::bit_cast<std::uint64_t>(m.second) == std::bit_cast<std::uint64_t>(members.front().second);
    };
    if (!members.empty() && std::all_of(members.begin() + 1, members.end(), same)) return members.front().second;
    // Values of 1, 2 and 6 give a median of 2 and a mean of 3. Rules other than Median take the
    // mean below.
    if (rule == Sp3MergeCombine::Median) {
        std::vector<double> values;
        values.reserve(members.size());
        for (const auto& m : members) values.push_back(m.second);
        return astro::math::robust::median_sorting_in_place(values).value_or(0.0);
    }
    // Negative zero leaves any first addend unchanged, including -0.0, which a start of +0.0 would
    // turn into +0.0.
    double sum = -0.0;
    for (const auto& m : members) sum += m.second;
    return sum / static_cast<double>(members.size());
}

// Axes are combined independently, so the median need not be any member's point: (0, 5, 0), (1, 0,
// 0) and (2, 1, 0) give (1, 1, 0).
std::array<double, 3> combine3(std::span<const std::pair<std::size_t, std::array<double, 3>>> members,
                               Sp3MergeCombine rule) {
    std::array<double, 3> out{};
    std::vector<std::pair<std::size_t, double>> axis(members.size());
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < members.size(); ++i) axis[i] = {members[i].first, members[i].second[k]};
        out[k] = combine_axis(axis, rule);
    }
    return out;
}

// Spread is measured about w, the point passed in, not about the members' own mean. Distances of 3
// and 4 give a max of 4 and an rms of sqrt(25 / 2), about 3.54. The divisor is at least 1, so an
// empty set gives an rms of 0.
Dispersion position_dispersion(std::span<const std::array<double, 3>> members, const std::array<double, 3>& w) {
    Dispersion d;
    double sum = 0.0;
    for (const auto& p : members) {
        const double dx = p[0] - w[0];
        const double dy = p[1] - w[1];
        const double dz = p[2] - w[2];
        const double dk = std::sqrt((dx * dx + dy * dy) + dz * dz);
        if (dk > d.max) d.max = dk;
        sum += dk * dk;
    }
    d.rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(members.size(), 1)));
    return d;
}

Dispersion clock_dispersion(std::span<const double> members, double written) {
    Dispersion d;
    double sum = 0.0;
    for (const double c : members) {
        // The sign matters to neither figure: members 1 and 4 about 2 differ by -1 and 2, giving a
        // max of 2 and an rms of about 1.58.
        const double diff = c - written;
        if (std::fabs(diff) > d.max) d.max = std::fabs(diff);
        sum += diff * diff;
    }
    d.rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(members.size(), 1)));
    return d;
}

namespace {

// Two absent bases match, and an absent one never matches a present one.
bool same_base(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

}  // namespace

std::optional<Sp3RecordAccuracyCodes> combine_selected_accuracy_groups(const std::optional<AccuracySide>& position,
                                                                      const std::optional<AccuracySide>& clock,
                                                                      std::vector<Sp3AccuracyBase>& groups) {
    if (!position && !clock) return std::nullopt;
    Sp3AccuracyBase key;
    if (position) key.pos_vel_base = position->group.pos_vel_base;
    if (clock) key.clock_rate_base = clock->group.clock_rate_base;
    // The list size serves both as the not-found mark and as the index a new entry will take: with
    // two groups and no match, the key is appended at index 2. Records keep this index, so
    // existing groups must stay in place.
    std::size_t index = groups.size();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (same_base(groups[i].pos_vel_base, key.pos_vel_base) &&
            same_base(groups[i].clock_rate_base, key.clock_rate_base)) {
            index = i;
            break;
        }
    }
    if (index == groups.size()) groups.push_back(key);
    // A side that was not selected leaves its codes empty, just as its base stays empty in the
    // key.
    const std::array<std::optional<std::int16_t>, 3> axes =
        position ? position->codes.axis_exponents() : std::array<std::optional<std::int16_t>, 3>{};
    const std::optional<std::int16_t> clock_code = clock ? clock->codes.clock_exponent() : std::nullopt;
    Sp3RecordAccuracyCodes out;
    out.p = Sp3AccuracyCodeGroup(axes, clock_code, index);
    return out;
}

}  // namespace veldrian_core::sp3::combine
