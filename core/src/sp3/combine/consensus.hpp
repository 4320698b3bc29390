// Which sources of one merged cell agree, and the one value written from an
// agreeing group: the agreement graph of a cell's candidates, the largest
// pairwise-agreeing clique (exact up to 32 candidates, greedy beyond), the
// mean or median of the members, their dispersion around the written value,
// and the accuracy codes a written record carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sp3/combine/options.hpp"
#include "sp3/model.hpp"

namespace veldrian_core::sp3::combine {

// Candidates beyond this count are searched greedily.
inline constexpr std::size_t kExactCliqueLimit = 32;

// Symmetric, with a true diagonal. Built fresh for one cell channel.
class AgreementGraph {
public:
    explicit AgreementGraph(std::size_t n) : n_(n), edges_(n * n, 0), degrees_(n, 0) {
        for (std::size_t i = 0; i < n; ++i) edges_[i * n + i] = 1;
    }
    // Positions agree when sqrt((dx*dx + dy*dy) + dz*dz) <= tolerance.
    static AgreementGraph of_positions(std::span<const std::array<double, 3>> positions, double tolerance_m);
    // Clocks agree when |a - b| <= tolerance.
    static AgreementGraph of_clocks(std::span<const double> clocks, double tolerance_s);

    std::size_t size() const { return n_; }
    bool operator()(std::size_t i, std::size_t j) const { return edges_[i * n_ + j] != 0; }
    void connect(std::size_t i, std::size_t j) {
        if (i == j || edges_[i * n_ + j] != 0) return;
        edges_[i * n_ + j] = edges_[j * n_ + i] = 1;
        ++degrees_[i];
        ++degrees_[j];
    }
    // The number of other vertices `i` agrees with.
    std::size_t degree(std::size_t i) const { return degrees_[i]; }

private:
    std::size_t n_ = 0;
    std::vector<std::uint8_t> edges_;
    std::vector<std::size_t> degrees_;
};

using Clique = std::vector<std::size_t>;

// Keeps a largest clique offered, and among equally large ones the
// lexicographically smallest ascending list.
void update_best_clique(std::span<const std::size_t> clique, Clique& best);
// Exact branch and bound; every partial clique is offered to `best`.
void max_clique_search(const AgreementGraph& graph, Clique& current, std::vector<std::size_t> candidates, Clique& best);
Clique greedy_clique_from_seed(const AgreementGraph& graph, std::size_t n, std::size_t seed);
Clique greedy_largest_clique(const AgreementGraph& graph, std::size_t n);
// The largest agreeing clique of the cell (n >= 1).
Clique largest_clique(const AgreementGraph& graph);
// The largest agreeing clique that contains `p`.
Clique largest_within_containing(const AgreementGraph& graph, std::size_t n, std::size_t p);

// MEAN: -0.0 plus each value in order, divided by the count. MEDIAN: the
// median of a sorted copy. Values all bit-identical give that value under
// either rule. The list is never empty.
double combine_axis(std::span<const std::pair<std::size_t, double>> members, Sp3MergeCombine rule);
std::array<double, 3> combine3(std::span<const std::pair<std::size_t, std::array<double, 3>>> members,
                               Sp3MergeCombine rule);

struct Dispersion {
    double rms = 0.0;
    double max = 0.0;
};
Dispersion position_dispersion(std::span<const std::array<double, 3>> members, const std::array<double, 3>& written);
Dispersion clock_dispersion(std::span<const double> members, double written);

// One side of a written record's accuracy codes: the supplying record's
// position-record codes and the base group they index.
struct AccuracySide {
    Sp3AccuracyCodeGroup codes;
    Sp3AccuracyBase group;
};
// Position codes from the position side, the clock code from the clock
// side, under a group (position base, clock base) found in or appended to
// `groups` (bases compared bit for bit). Absent when both sides are.
std::optional<Sp3RecordAccuracyCodes> combine_selected_accuracy_groups(const std::optional<AccuracySide>& position,
                                                                      const std::optional<AccuracySide>& clock,
                                                                      std::vector<Sp3AccuracyBase>& groups);

}  // namespace veldrian_core::sp3::combine
