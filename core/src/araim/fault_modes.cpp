/*
 * Turns per-satellite and per-constellation fault priors into a list of fault hypotheses plus the
 * probability mass left unmonitored. Polynomial coefficients give the total prior of all fault
 * sets of each size, so sets that are not listed can still be charged to that mass. Single faults
 * are listed first, then multi-satellite sets in falling order of prior until the remainder drops
 * below the allocation's threshold. The fault-free prior is filled in last, as the complement of
 * everything else.
 */
#include "araim/fault_modes.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace veldrian_core::araim {

namespace {

AraimError invalid_ism() { return AraimError::of(AraimError::Kind::InvalidIsm); }

// Coefficients of prod(1 + p_i x).
std::vector<double> fault_polynomial(std::span<const double> priors) {
    // Coefficient k is the sum of the products of every k-element subset: priors {0.1, 0.2} give
    // {1, 0.3, 0.02}. No priors give just {1}.
    std::vector<double> c(priors.size() + 1, 0.0);
    c[0] = 1.0;
    for (std::size_t i = 0; i < priors.size(); ++i) {
        // k runs downwards so that c[k - 1] is still the value from before prior i; going upwards
        // would multiply a prior by itself.
        for (std::size_t k = i + 1; k >= 1; --k) c[k] = c[k] + priors[i] * c[k - 1];
    }
    return c;
}

// A multi-satellite combination: its prior and where its row indices start
// in the shared index buffer (rows in ascending order, `size` of them).
struct Combination {
    double prior;
    // An offset rather than a pointer, because the index buffer can reallocate while combinations
    // are being collected.
    std::uint32_t offset;
    std::uint32_t size;
};

}  // namespace

// Counts the subsets of 2 to max_fault_order rows, saturating at the largest 64-bit value. Five
// rows at order 3 give 10 + 10 = 20; an order below 2 gives 0.
std::uint64_t fault_combination_count(std::size_t rows, std::uint64_t max_fault_order) {
    const std::uint64_t n = rows;
    const std::uint64_t m = std::min<std::uint64_t>(n, max_fault_order);
    std::uint64_t total = 0;
    // C(n, k) = C(n, k-1) * (n - k + 1) / k stays exact in 128 bits while
    // every term is below the saturation bound.
    unsigned __int128 c = n;  // C(n, 1)
    constexpr std::uint64_t kSaturated = ~std::uint64_t{0};
    for (std::uint64_t k = 2; k <= m; ++k) {
        c = c * (n - k + 1) / k;
        // The size test comes first so the narrowing cast loses nothing; the second test detects
        // wrap-around of the running total.
        if (c >= kSaturated || total + static_cast<std::uint64_t>(c) < total) return kSaturated;
        total += static_cast<std::uint64_t>(c);
    }
    return total;
}

std::expected<FaultModes, AraimError> enumerate_fault_modes_checked(std::span<const AraimRow> rows, const Ism& ism,
                                                                    const IntegrityAllocation& allocation) {
    if (auto ok = ism.validate(); !ok) return std::unexpected(ok.error());
    const std::size_t n = rows.size();
    std::vector<double> p_sat(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto e = ism.effective_for(rows[i]);
        if (!e) return std::unexpected(e.error());
        p_sat[i] = e->p_sat;
    }
    std::vector<GnssSystem> in_view;
    for (const auto& r : rows) in_view.push_back(r.system);
    // unique only removes adjacent duplicates, hence the sort. p_const is then filled in this
    // order, so index j means the same constellation in both vectors.
    std::ranges::sort(in_view);
    in_view.erase(std::unique(in_view.begin(), in_view.end()), in_view.end());
    std::vector<double> p_const;
    for (GnssSystem s : in_view) {
        const ConstellationIsm* c = ism.constellation(s);
        if (c == nullptr) return std::unexpected(invalid_ism());
        p_const.push_back(c->p_const);
    }

    const std::vector<double> s_poly = fault_polynomial(p_sat);
    const std::vector<double> c_poly = fault_polynomial(p_const);
    // M(x) = S(x) (C(x) - 1): the combinations holding a constellation fault.
    std::vector<double> m_poly(s_poly.size() + c_poly.size() - 1, 0.0);
    for (std::size_t i = 0; i < s_poly.size(); ++i) {
        // Starting at j = 1 drops the constant term of C, which is the subtraction of 1.
        for (std::size_t j = 1; j < c_poly.size(); ++j) m_poly[i + j] = m_poly[i + j] + s_poly[i] * c_poly[j];
    }

    FaultModes out;
    // Slot 0 is the fault-free hypothesis; its prior is set at the end, and the final sum relies
    // on it staying first.
    out.hypotheses.push_back(FaultHypothesis{});
    double u = 0.0;
    if (allocation.max_fault_order >= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            if (p_sat[i] > 0.0) out.hypotheses.push_back({{rows[i].satellite_id}, p_sat[i], std::nullopt});
        }
        for (std::size_t j = 0; j < in_view.size(); ++j) {
            if (p_const[j] > 0.0) out.hypotheses.push_back({{}, p_const[j], in_view[j]});
        }
    } else {
        // With order 0 no single fault is listed, so all their priors count as unmonitored.
        for (double p : p_sat) u = u + p;
        for (double p : p_const) u = u + p;
    }

    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, allocation.max_fault_order));
    if (m >= 2) {
        // Checked before the enumeration, whose time and memory grow with this count.
        if (fault_combination_count(n, allocation.max_fault_order) > kMaxFaultCombinations) {
            return std::unexpected(AraimError::of(AraimError::Kind::InvalidAllocation));
        }
        std::vector<Combination> combos;
        std::vector<std::uint32_t> indices;
        std::vector<std::uint32_t> pick;
        for (std::size_t k = 2; k <= m; ++k) {
            pick.resize(k);
            std::iota(pick.begin(), pick.end(), 0u);
            while (true) {
                double prior = 1.0;
                for (std::uint32_t i : pick) prior = prior * p_sat[i];
                // A zero product adds nothing to the remainder, so skipping it loses no
                // probability.
                if (prior > 0.0) {
                    combos.push_back({prior, static_cast<std::uint32_t>(indices.size()), static_cast<std::uint32_t>(k)});
                    indices.insert(indices.end(), pick.begin(), pick.end());
                }
                // Next combination in lexicographic order of row index.
                std::size_t pos = k;
                while (pos > 0 && pick[pos - 1] == n - k + pos - 1) --pos;
                if (pos == 0) break;
                // Advance the rightmost index that has room and restart those after it: with n = 5
                // and k = 3, {0, 3, 4} becomes {1, 2, 3}.
                ++pick[pos - 1];
                for (std::size_t j = pos; j < k; ++j) pick[j] = pick[j - 1] + 1;
            }
        }
        const auto sat_of = [&](std::uint32_t row) { return rows[row].satellite_id; };
        veldrian_core::algorithm::stable_sort(combos, [&](const Combination& a, const Combination& b) {
            // Largest prior first, so the threshold is reached with the fewest hypotheses; equal
            // priors are ordered by satellite ids, then by size.
            if (a.prior != b.prior) return a.prior > b.prior;
            const std::uint32_t common = std::min(a.size, b.size);
            for (std::uint32_t i = 0; i < common; ++i) {
                const auto sa = sat_of(indices[a.offset + i]);
                const auto sb = sat_of(indices[b.offset + i]);
                if (sa != sb) return sa < sb;
            }
            return a.size < b.size;
        });
        double r = 0.0;
        for (const auto& c : combos) r = r + c.prior;
        for (const auto& c : combos) {
            // r is the prior of the combinations not yet listed. Priors 4e-8, 3e-8 and 1e-8 with a
            // threshold of 5e-8 list only the first, since 4e-8 then remains and goes into u.
            if (r < allocation.p_threshold_unmonitored) break;
            FaultHypothesis h;
            h.prior = c.prior;
            h.excluded.reserve(c.size);
            for (std::uint32_t i = 0; i < c.size; ++i) h.excluded.push_back(sat_of(indices[c.offset + i]));
            out.hypotheses.push_back(std::move(h));
            r = r - c.prior;
        }
        u = u + r;
        // Sets larger than m were never enumerated; their total comes straight from the
        // polynomial.
        for (std::size_t k = m + 1; k <= n; ++k) u = u + s_poly[k];
    } else {
        for (std::size_t k = 2; k <= n; ++k) u = u + s_poly[k];
    }
    // Starts at 2 because the degree-1 term is the single constellation faults, already listed or
    // added to u above.
    for (std::size_t k = 2; k < m_poly.size(); ++k) u = u + m_poly[k];
    out.p_unmonitored = u;

    double p = u;
    for (std::size_t i = 1; i < out.hypotheses.size(); ++i) p = p + out.hypotheses[i].prior;
    // The small excess over 1 tolerates rounding, and the clamp below then keeps the fault-free
    // prior from going negative. NaN needs the isfinite test, as it would pass the comparison.
    if (!std::isfinite(p) || p > 1.000000000001) return std::unexpected(invalid_ism());
    out.hypotheses[0].prior = std::max(1.0 - p, 0.0);
    return out;
}

std::expected<FaultModes, AraimError> enumerate_fault_modes(std::span<const AraimRow> rows, const Ism& ism,
                                                            const IntegrityAllocation& allocation) {
    return enumerate_fault_modes_checked(rows, ism, allocation);
}

}  // namespace veldrian_core::araim
