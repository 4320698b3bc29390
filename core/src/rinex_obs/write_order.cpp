// The column order of a RINEX 2 layout: an exact branch and bound over an
// assignment relaxation, guarded by a fixed work budget, then a local search
// when the budget ends the exact search. Deterministic: no clock, no
// randomness, every tie broken by position or column number.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <queue>
#include <set>

#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/write.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rinex_obs::write {

namespace {

using Order = std::vector<std::size_t>;
using Leaders = std::vector<std::optional<std::size_t>>;
// Counted in work units, not time: charge and solve deduct step counts, so a given input stops at
// the same point on each run.
constexpr std::size_t kBudget = 200000000;
constexpr std::int64_t kInfinity = 2305843009213693951LL;

// Caps at the largest value instead of wrapping round, so that a huge cost makes charge refuse.
std::size_t sat_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// One subproblem: column c may stand at positions lo[c] to hi[c], both included. leaders[g] is the
// column that must precede the holders of group g, or empty while undecided. solve sees the
// windows alone; a leader takes effect through branching.
struct OrderNode {
    std::vector<std::size_t> lo;
    std::vector<std::size_t> hi;
    Leaders leaders;
};

// WindowNotMet rules out one node and the search goes on; BudgetExhausted ends the exact search.
enum class SolveFailure { WindowNotMet, BudgetExhausted };

// order[p] is the column put at position p. The score counts, over the constellations, the codes
// that land at the position they have in that constellation's own list. Moving a column can change
// what its name reads as, so an order is accepted only if the columns that carry a code keep the
// kind of reading, canonical or not, that they had in the layout.
class OrderSearch {
public:
    // reads[k][j]: (canonical code, reads canonically in the layout's order)
    // when the name of column j is allowed for constellation k.
    OrderSearch(const std::vector<std::vector<std::optional<std::size_t>>>& columns,
                const std::vector<std::vector<std::optional<std::pair<std::string, bool>>>>& reads, std::size_t n)
        : n_(n), systems_(columns.size()) {
        // A slot is one canonical code of one constellation. In the model used here, the earliest
        // of its columns takes the canonical reading and the later ones read as something else.
        std::map<std::pair<std::size_t, std::string>, std::size_t> slot_of;
        std::vector<std::vector<std::size_t>> slot_columns;
        std::vector<std::size_t> slot_system;
        rows_.assign(systems_, std::vector<std::optional<std::pair<std::size_t, bool>>>(n));
        carries_.assign(systems_, std::vector<char>(n, 0));
        for (std::size_t k = 0; k < systems_; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                carries_[k][j] = columns[k][j].has_value() ? 1 : 0;
            }
        }
        for (std::size_t k = 0; k < systems_; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                if (!reads[k][j]) continue;
                const auto& [code, first] = *reads[k][j];
                auto [it, fresh] = slot_of.try_emplace({k, code}, slot_columns.size());
                if (fresh) {
                    slot_columns.emplace_back();
                    slot_owner_.push_back(std::nullopt);
                    slot_system.push_back(k);
                }
                const std::size_t slot = it->second;
                slot_columns[slot].push_back(j);
                // The owner reads canonically and carries a code, so it has to stay ahead of the
                // slot's other columns.
                if (first && carries_[k][j]) slot_owner_[slot] = j;
                rows_[k][j] = std::make_pair(slot, first);
            }
        }
        slot_count_ = slot_columns.size();
        gain_.assign(n * n, 0);
        code_positions_.assign(n, {});
        for (std::size_t k = 0; k < systems_; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                // Positions at or beyond n cannot be reached by a column and so cannot score.
                if (!columns[k][j] || *columns[k][j] >= n) continue;
                const std::size_t c = *columns[k][j];
                // Tested before the increment, so a position wanted by several constellations is
                // listed once.
                if (gain(j, c) == 0) code_positions_[j].push_back(c);
                ++gain_[j * n + c];
            }
        }
        // The set drops pairs found through several constellations and sorts the rest, which fixes
        // the order in which branching examines them.
        std::set<std::pair<std::size_t, std::size_t>> precedence;
        for (std::size_t s = 0; s < slot_count_; ++s) {
            if (slot_owner_[s]) {
                for (std::size_t c : slot_columns[s]) {
                    if (c != *slot_owner_[s]) precedence.emplace(*slot_owner_[s], c);
                }
            } else {
                // Without an owner, the holders carry codes under non-canonical readings, so the
                // slot must be taken before the first of them comes. One column from `others`
                // ahead of them is enough; which one is left to the search.
                Group g;
                for (std::size_t c : slot_columns[s]) (carries_[slot_system[s]][c] ? g.holders : g.others).push_back(c);
                if (!g.holders.empty()) groups_.push_back(std::move(g));
            }
        }
        precedence_.assign(precedence.begin(), precedence.end());
        best_.resize(n);
        // The layout's own order is the first answer, since the reading flags were taken from it.
        for (std::size_t i = 0; i < n; ++i) best_[i] = i;
        // The number of binary digits of n, 5 for n = 20, estimates the cost of an ordered-set
        // operation in `repaired`; the factor 2 below covers its two sorting passes.
        std::size_t bits = 0;
        for (std::size_t v = n; v; v >>= 1) ++bits;
        std::size_t group_sizes = 0;
        for (const auto& g : groups_) group_sizes += g.others.size() + g.holders.size();
        repair_cost_ = 2 * (precedence_.size() + n * (bits + 1) + group_sizes);
        rule_cost_ = n * systems_ + n;
    }

    // Scores the layout's order, offers one cheap alternative, then runs the exact search and, if
    // that is cut short, the local one. best_ is replaced only by a higher score, so the result is
    // no worse than the layout's order.
    Order run() {
        const std::size_t n = n_;
        charge(2 * n * n);
        best_score_ = score(best_);
        insert_pool(best_score_, best_);
        {
            // Sorts the columns by the earliest position wanted for them. The value n marks a
            // column without one and sends it to the end; ties keep layout order.
            std::vector<std::size_t> earliest(n, n);
            for (std::size_t c = 0; c < n; ++c) {
                if (!code_positions_[c].empty()) {
                    earliest[c] = *std::min_element(code_positions_[c].begin(), code_positions_[c].end());
                }
            }
            Order opening(n);
            for (std::size_t i = 0; i < n; ++i) opening[i] = i;
            veldrian_core::algorithm::stable_sort(opening.begin(), opening.end(),
                             [&](std::size_t a, std::size_t b) { return earliest[a] < earliest[b]; });
            offer(Leaders(groups_.size()), opening);
        }
        // Adds up the best gain at each position, even if one column supplies several of them. No
        // order can exceed this sum, so reaching it makes further search pointless.
        std::int64_t upper = 0;
        for (std::size_t p = 0; p < n; ++p) {
            std::int64_t m = 0;
            for (std::size_t c = 0; c < n; ++c) m = std::max(m, gain(c, p));
            upper += m;
        }
        if (upper <= best_score_) return best_;
        // Half of what is left is held back, so that local_search still has work to spend when the
        // exact search runs out.
        reserve_ = budget_ / 2;
        const bool finished = branch_and_bound();
        reserve_ = 0;
        if (!finished) local_search();
        return best_;
    }

private:
    struct Group {
        std::vector<std::size_t> others;
        std::vector<std::size_t> holders;
    };

    std::int64_t gain(std::size_t column, std::size_t position) const { return gain_[column * n_ + position]; }

    // A refusal deducts nothing, so a cheaper step may still be paid for afterwards.
    bool charge(std::size_t cost) {
        if (budget_ < sat_add(reserve_, cost)) return false;
        budget_ -= cost;
        return true;
    }

    std::int64_t score(const Order& order) const {
        std::int64_t s = 0;
        for (std::size_t p = 0; p < order.size(); ++p) s += gain(order[p], p);
        return s;
    }

    void insert_pool(std::int64_t s, const Order& order) {
        pool_.emplace(s, order);
        // The set sorts by score first, so its first element is the weakest and the 16 strongest
        // stay.
        if (pool_.size() > 16) pool_.erase(pool_.begin());
    }

    // Replays the order from the left, with `taken` marking slots already reached. A carrying
    // column flagged canonical must find its slot untouched, and one flagged otherwise must find
    // it taken. Columns that carry nothing are bound only by the owners of their slots.
    bool keeps_every_rule(const Order& order) const {
        std::vector<char> placed(n_, 0);
        std::vector<char> taken(slot_count_, 0);
        for (std::size_t v : order) {
            for (std::size_t k = 0; k < systems_; ++k) {
                const auto& entry = rows_[k][v];
                if (!entry) continue;
                const auto [slot, first] = *entry;
                if (slot_owner_[slot] && *slot_owner_[slot] != v && !placed[*slot_owner_[slot]]) return false;
                if (carries_[k][v] && (first ? taken[slot] != 0 : taken[slot] == 0)) return false;
            }
            for (std::size_t k = 0; k < systems_; ++k) {
                if (rows_[k][v]) taken[rows_[k][v]->first] = 1;
            }
            placed[v] = 1;
        }
        return true;
    }

    // Returns two orders near the given one that obey the precedence pairs and one leader per
    // group, or none if these demands form a cycle. The caller still has to run keeps_every_rule:
    // a group without possible leaders, for one, is passed over here.
    std::vector<Order> repaired(const Leaders& leaders, const Order& order) const {
        const std::size_t n = n_;
        std::vector<std::size_t> pos(n);
        for (std::size_t i = 0; i < n; ++i) pos[order[i]] = i;
        std::vector<std::vector<std::size_t>> succ(n);
        for (const auto& [a, b] : precedence_) succ[a].push_back(b);
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            std::optional<std::size_t> leader = leaders[g];
            // An undecided group is led by whichever of its `others` already stands earliest,
            // which disturbs the order least.
            if (!leader) {
                for (std::size_t o : groups_[g].others) {
                    if (!leader || pos[o] < pos[*leader]) leader = o;
                }
            }
            if (!leader) continue;
            for (std::size_t h : groups_[g].holders) succ[*leader].push_back(h);
        }
        // Topological sort that releases, among the columns with no unplaced predecessor, the one
        // with the smallest key. Position and then column number settle ties.
        auto topo = [&](const std::vector<std::size_t>& key) {
            std::vector<std::size_t> incoming(n, 0);
            for (std::size_t a = 0; a < n; ++a) {
                for (std::size_t b : succ[a]) ++incoming[b];
            }
            std::set<std::tuple<std::size_t, std::size_t, std::size_t>> ready;
            for (std::size_t c = 0; c < n; ++c) {
                if (incoming[c] == 0) ready.emplace(key[c], pos[c], c);
            }
            Order out;
            out.reserve(n);
            while (!ready.empty()) {
                const std::size_t c = std::get<2>(*ready.begin());
                ready.erase(ready.begin());
                out.push_back(c);
                for (std::size_t b : succ[c]) {
                    if (--incoming[b] == 0) ready.emplace(key[b], pos[b], b);
                }
            }
            return out;
        };
        Order first = topo(pos);
        // Columns on a cycle are not released, so a short result means the demands contradict each
        // other.
        if (first.size() < n) return {};
        std::vector<std::size_t> pos2 = pos;
        // Going backwards, a column inherits the smallest key among its successors. If a at 5 must
        // precede b at 1, the first pass holds b back until a comes out at 5; in the second a has
        // key 1, so both come out near the front.
        for (std::size_t i = n; i-- > 0;) {
            const std::size_t u = first[i];
            for (std::size_t b : succ[u]) pos2[u] = std::min(pos2[u], pos2[b]);
        }
        Order second = topo(pos2);
        return {std::move(first), std::move(second)};
    }

    // Valid orders enter the pool even when they do not beat the best, as starting points for
    // local_search. Scoring and the pool lookup come first because they can spare the rule check.
    void offer(const Leaders& leaders, const Order& order) {
        if (!charge(repair_cost_)) return;
        std::vector<Order> candidates;
        candidates.push_back(order);
        for (auto& c : repaired(leaders, order)) candidates.push_back(std::move(c));
        for (const auto& candidate : candidates) {
            if (candidate.size() != n_) continue;
            if (!charge(n_)) continue;
            const std::int64_t s = score(candidate);
            if (pool_.contains({s, candidate})) continue;
            if (!charge(rule_cost_)) continue;
            if (!keeps_every_rule(candidate)) continue;
            if (s > best_score_) {
                best_ = candidate;
                best_score_ = s;
            }
            insert_pool(s, candidate);
        }
    }

    // `order` already has the move applied, `base` is the score before it and `extra` the change.
    // If the moved order is not accepted, a repaired one may replace it, provided it still beats
    // base. An empty result obliges the caller to undo its move.
    std::optional<std::pair<std::int64_t, Order>> accepted(const Leaders& leaders, const Order& order,
                                                           std::int64_t base, std::int64_t extra) {
        if (charge(rule_cost_)) {
            if (keeps_every_rule(order)) return std::make_pair(base + extra, order);
        }
        if (!charge(repair_cost_)) return std::nullopt;
        std::optional<std::pair<std::int64_t, Order>> kept;
        for (auto& candidate : repaired(leaders, order)) {
            if (!charge(n_)) break;
            const std::int64_t s = score(candidate);
            if (s <= (kept ? kept->first : base)) continue;
            if (!charge(rule_cost_)) continue;
            if (keeps_every_rule(candidate)) kept = std::make_pair(s, std::move(candidate));
        }
        return kept;
    }

    // Hungarian method: gives each column a position within its window for the greatest total
    // gain, ignoring precedence pairs and leaders. The score is therefore an upper bound for the
    // orders of this node. Indices run from 1, with 0 as a sentinel, hence the n + 1 entries.
    std::expected<std::pair<std::int64_t, Order>, SolveFailure> solve(const OrderNode& node) {
        const std::size_t n = n_;
        if (!charge(n * n)) return std::unexpected(SolveFailure::BudgetExhausted);
        std::size_t remainder = budget_ - reserve_;
        // A gain is at most the number of constellations. With up to 8 of them a full assignment
        // gains at most 8n, so one forbidden cell outweighs everything and is used only if no
        // assignment fits the windows.
        const std::int64_t forbidden = static_cast<std::int64_t>(8 * n + 1);
        auto cost = [&](std::size_t row, std::size_t col) -> std::int64_t {
            return node.lo[row] <= col && col <= node.hi[row] ? -gain(row, col) : forbidden;
        };
        std::vector<std::int64_t> u(n + 1, 0), v(n + 1, 0), minv(n + 1);
        std::vector<std::size_t> p(n + 1, 0), way(n + 1, 0);
        std::vector<char> used(n + 1);
        for (std::size_t i = 1; i <= n; ++i) {
            p[0] = i;
            std::size_t j0 = 0;
            std::fill(minv.begin(), minv.end(), kInfinity);
            std::fill(used.begin(), used.end(), 0);
            do {
                // One scan costs n + 1 units. They come out of `remainder`, the part above the
                // reserve, which is written back to budget_ on leaving.
                if (remainder <= n) {
                    budget_ = reserve_ + remainder;
                    return std::unexpected(SolveFailure::BudgetExhausted);
                }
                remainder -= n + 1;
                used[j0] = 1;
                const std::size_t i0 = p[j0];
                std::int64_t delta = kInfinity;
                std::size_t j1 = 0;
                for (std::size_t j = 1; j <= n; ++j) {
                    if (used[j]) continue;
                    const std::int64_t cur = cost(i0 - 1, j - 1) - u[i0] - v[j];
                    if (cur < minv[j]) {
                        minv[j] = cur;
                        way[j] = j0;
                    }
                    // The strict comparison lets the lowest position win a tie, which keeps the
                    // result repeatable.
                    if (minv[j] < delta) {
                        delta = minv[j];
                        j1 = j;
                    }
                }
                // Shifting the potentials by delta keeps the reduced costs from going negative and
                // brings that of the chosen position to zero.
                for (std::size_t j = 0; j <= n; ++j) {
                    if (used[j]) {
                        u[p[j]] += delta;
                        v[j] -= delta;
                    } else {
                        minv[j] -= delta;
                    }
                }
                j0 = j1;
            } while (p[j0] != 0);
            // Walks back along `way` to the sentinel, moving each row on the path one position
            // over, which makes room for row i.
            do {
                const std::size_t j1 = way[j0];
                p[j0] = p[j1];
                j0 = j1;
            } while (j0 != 0);
        }
        budget_ = reserve_ + remainder;
        Order order(n);
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t row = p[j] - 1;
            const std::size_t at = j - 1;
            // A forbidden cell was used, so no order satisfies this node's windows.
            if (at < node.lo[row] || at > node.hi[row]) return std::unexpected(SolveFailure::WindowNotMet);
            order[at] = row;
        }
        const std::int64_t s = score(order);
        return std::make_pair(s, std::move(order));
    }

    // True when the branch and bound finished, false when the budget ended it.
    bool branch_and_bound() {
        const std::size_t n = n_;
        // Nodes are only appended, and the heap refers to them by index. Among equal scores the
        // node added last comes out first.
        std::vector<std::pair<OrderNode, Order>> nodes;
        std::priority_queue<std::pair<std::int64_t, std::size_t>> heap;
        // An empty result means the budget ran out. A node dropped as infeasible still returns a
        // value, so callers test for presence.
        auto relax_and_keep = [&](OrderNode node) -> std::optional<bool> {
            auto solved = solve(node);
            if (!solved) {
                if (solved.error() == SolveFailure::BudgetExhausted) return std::nullopt;
                return true;
            }
            // Offered before the comparison, since a repaired order may raise best_score_ enough
            // to drop this node.
            offer(node.leaders, solved->second);
            if (solved->first > best_score_) {
                nodes.emplace_back(std::move(node), std::move(solved->second));
                heap.emplace(solved->first, nodes.size() - 1);
            }
            return true;
        };
        OrderNode root{std::vector<std::size_t>(n, 0), std::vector<std::size_t>(n, n == 0 ? 0 : n - 1),
                       Leaders(groups_.size())};
        if (!relax_and_keep(std::move(root))) return false;
        const std::size_t expansion = precedence_.size() + n + groups_.size();
        while (true) {
            if (heap.empty()) return true;
            const auto [bound, index] = heap.top();
            // The heap yields the greatest bound, so once that cannot beat the best score, no
            // remaining node can.
            if (bound <= best_score_) return true;
            heap.pop();
            if (!charge(expansion)) return false;
            // Copied, because relax_and_keep appends to `nodes` and may move its storage.
            const OrderNode node = nodes[index].first;
            const Order order = nodes[index].second;
            std::vector<std::size_t> pos(n);
            for (std::size_t i = 0; i < n; ++i) pos[order[i]] = i;
            std::optional<std::pair<std::size_t, std::size_t>> pair;
            std::optional<std::size_t> group;
            for (const auto& [a, b] : precedence_) {
                if (pos[a] > pos[b]) {
                    pair = std::make_pair(a, b);
                    break;
                }
            }
            if (!pair) {
                for (std::size_t g = 0; g < groups_.size() && !pair && !group; ++g) {
                    const auto& grp = groups_[g];
                    if (node.leaders[g]) {
                        const std::size_t l = *node.leaders[g];
                        for (std::size_t h : grp.holders) {
                            if (pos[l] > pos[h]) {
                                pair = std::make_pair(l, h);
                                break;
                            }
                        }
                    } else {
                        // No column can lead this group, so the branching below makes no children
                        // and the node is dropped.
                        if (grp.others.empty()) {
                            group = g;
                            break;
                        }
                        std::size_t lo_others = n, lo_holders = n;
                        for (std::size_t o : grp.others) lo_others = std::min(lo_others, pos[o]);
                        for (std::size_t h : grp.holders) lo_holders = std::min(lo_holders, pos[h]);
                        // An undecided group is broken when one of its holders stands ahead of all
                        // its possible leaders.
                        if (lo_others > lo_holders) group = g;
                    }
                }
            }
            if (!pair && !group) {
                if (bound > best_score_ && keeps_every_rule(order)) {
                    best_ = order;
                    best_score_ = bound;
                    insert_pool(bound, order);
                }
                continue;
            }
            std::vector<OrderNode> children;
            if (pair) {
                const auto [a, b] = *pair;
                // With b at q, the orders that put a before b split in two: a before q, or a at q
                // or later and b after q. For b at 2 that gives hi[a] = 1, or lo[a] = 2 and lo[b]
                // = 3. Both exclude the current order, so the search advances. At q = 0 the first
                // half is empty.
                const std::size_t q = pos[b];
                if (q > 0) {
                    OrderNode child = node;
                    child.hi[a] = std::min(child.hi[a], q - 1);
                    if (child.lo[a] <= child.hi[a]) children.push_back(std::move(child));
                }
                OrderNode child = node;
                child.lo[b] = std::max(child.lo[b], q + 1);
                child.lo[a] = std::max(child.lo[a], q);
                if (child.lo[b] <= child.hi[b] && child.lo[a] <= child.hi[a]) children.push_back(std::move(child));
            } else {
                // One child per possible leader, with the windows unchanged. If the leader still
                // stands behind a holder, that pair is split when the child is expanded.
                for (std::size_t x : groups_[*group].others) {
                    OrderNode child = node;
                    child.leaders[*group] = x;
                    children.push_back(std::move(child));
                }
            }
            for (auto& child : children) {
                if (!relax_and_keep(std::move(child))) return false;
            }
        }
    }

    void local_search() {
        const std::size_t n = n_;
        // Read in reverse, so the highest scores are worked on first while budget remains.
        std::vector<std::pair<std::int64_t, Order>> taken(pool_.rbegin(), pool_.rend());
        pool_.clear();
        const Leaders none(groups_.size());
        for (auto& [start_score, start] : taken) {
            Order o = start;
            std::int64_t s = score(o);
            bool stopped = false;
            bool improved = true;
            while (improved && !stopped) {
                improved = false;
                // Swaps.
                for (std::size_t i = 0; i < n && !stopped; ++i) {
                    // Pays for the scan at this i; attempts to adopt a move are charged in
                    // `accepted`.
                    if (!charge(n)) {
                        stopped = true;
                        break;
                    }
                    for (std::size_t j = i + 1; j < n; ++j) {
                        const std::int64_t delta =
                            gain(o[j], i) + gain(o[i], j) - gain(o[i], i) - gain(o[j], j);
                        if (delta <= 0) continue;
                        // Applied in place and swapped back on rejection, so that o and s keep
                        // matching.
                        std::swap(o[i], o[j]);
                        if (auto r = accepted(none, o, s, delta)) {
                            s = r->first;
                            o = std::move(r->second);
                            improved = true;
                        } else {
                            std::swap(o[i], o[j]);
                        }
                    }
                }
                // Moves.
                for (std::size_t i = 0; i < n && !stopped; ++i) {
                    if (!charge(n)) {
                        stopped = true;
                        break;
                    }
                    const std::size_t x = o[i];
                    bool adopted = false;
                    std::int64_t r = 0;
                    for (std::size_t j = i + 1; j < n && !adopted; ++j) {
                        // r sums the effect of the passed columns sliding one place left, so a
                        // longer move adds just one term. For i = 1 and j = 3 it covers the
                        // columns at 2 and 3 going to 1 and 2.
                        r += gain(o[j], j - 1) - gain(o[j], j);
                        const std::int64_t delta = gain(x, j) + r - gain(x, i);
                        if (delta <= 0) continue;
                        // Takes x from i to j. The rotation in the else branch is its exact
                        // inverse, which the running sum r relies on.
                        std::rotate(o.begin() + i, o.begin() + i + 1, o.begin() + j + 1);
                        if (auto res = accepted(none, o, s, delta)) {
                            s = res->first;
                            o = std::move(res->second);
                            improved = adopted = true;
                        } else {
                            std::rotate(o.begin() + i, o.begin() + j, o.begin() + j + 1);
                        }
                    }
                    std::int64_t r2 = 0;
                    // The same towards the front, with the passed columns sliding right. It is
                    // skipped after an adopted move, because x and i no longer describe the order.
                    for (std::size_t j = i; j-- > 0 && !adopted;) {
                        r2 += gain(o[j], j + 1) - gain(o[j], j);
                        const std::int64_t delta = gain(x, j) + r2 - gain(x, i);
                        if (delta <= 0) continue;
                        std::rotate(o.begin() + j, o.begin() + i, o.begin() + i + 1);
                        if (auto res = accepted(none, o, s, delta)) {
                            s = res->first;
                            o = std::move(res->second);
                            improved = adopted = true;
                        } else {
                            std::rotate(o.begin() + j, o.begin() + j + 1, o.begin() + i + 1);
                        }
                    }
                }
                // 3-cycles.
                for (std::size_t u = 0; u < n && !stopped; ++u) {
                    const std::size_t x = o[u];
                    std::vector<std::size_t> targets;
                    // x goes to a position t where it scores, the column at t goes to w, and the
                    // one at w fills the gap at u. Limiting t to these positions keeps the scan to
                    // n tries per target.
                    for (std::size_t t : code_positions_[x]) {
                        if (t != u) targets.push_back(t);
                    }
                    if (!charge(n + n * targets.size())) {
                        stopped = true;
                        break;
                    }
                    bool adopted = false;
                    for (std::size_t t : targets) {
                        for (std::size_t w = 0; w < n && !adopted; ++w) {
                            if (w == t || w == u) continue;
                            const std::size_t y = o[t], z = o[w];
                            const std::int64_t delta = gain(y, w) + gain(x, t) + gain(z, u) - gain(x, u) -
                                                       gain(y, t) - gain(z, w);
                            if (delta <= 0) continue;
                            o[t] = x;
                            o[w] = y;
                            o[u] = z;
                            if (auto res = accepted(none, o, s, delta)) {
                                s = res->first;
                                o = std::move(res->second);
                                improved = adopted = true;
                            } else {
                                o[u] = x;
                                o[t] = y;
                                o[w] = z;
                            }
                        }
                        // The targets were gathered for the column that stood at u before the
                        // change.
                        if (adopted) break;
                    }
                }
            }
            if (s > best_score_) {
                best_ = o;
                best_score_ = s;
            }
        }
    }

    std::size_t n_;
    std::size_t systems_;
    // By constellation and column: the slot, and whether the column read canonically in the
    // layout. Empty if the name is not allowed there.
    std::vector<std::vector<std::optional<std::pair<std::size_t, bool>>>> rows_;
    std::vector<std::vector<char>> carries_;
    std::vector<std::optional<std::size_t>> slot_owner_;
    // Flat n by n table: entry column * n + position counts the constellations that want this
    // column there.
    std::vector<std::int64_t> gain_;
    std::vector<std::vector<std::size_t>> code_positions_;
    std::vector<std::pair<std::size_t, std::size_t>> precedence_;
    std::vector<Group> groups_;
    Order best_;
    std::size_t slot_count_ = 0;
    std::int64_t best_score_ = 0;
    std::set<std::pair<std::int64_t, Order>> pool_;
    std::size_t budget_ = kBudget;
    // The part of budget_ that charge and solve leave untouched; above zero only during the exact
    // search.
    std::size_t reserve_ = 0;
    // Flat estimates fixed in the constructor, so a charge does not depend on how a particular
    // repair or check turns out.
    std::size_t repair_cost_ = 0;
    std::size_t rule_cost_ = 0;
};

}  // namespace

// Entry p of the result is the index in layout.names of the column to put at position p. The
// layout is left as it is; its present order supplies the readings that the search has to keep.
std::vector<std::size_t> search_observation_order(const RinexObs& p, const Rinex2ObsLayout& layout) {
    const double version = p.header.version;
    const std::size_t n = layout.names.size();
    std::vector<std::vector<std::optional<std::size_t>>> columns;
    std::vector<std::vector<std::optional<std::pair<std::string, bool>>>> reads;
    for (const auto& [system, map] : layout.columns) {
        auto m = map;
        // Pads with empty entries, since OrderSearch indexes n columns for each constellation.
        m.resize(n);
        columns.push_back(std::move(m));
        const auto read = rinex2_system_obs_codes(system, layout.names, version);
        std::vector<std::optional<std::pair<std::string, bool>>> row(n);
        for (std::size_t j = 0; j < n; ++j) {
            if (!rinex2_name_allowed(system, layout.names[j], version)) continue;
            std::string canonical = canonical_rinex2_obs_code(system, layout.names[j], version);
            // Compared before the next line moves `canonical` away.
            const bool first = canonical == read[j];
            row[j] = std::make_pair(std::move(canonical), first);
        }
        reads.push_back(std::move(row));
    }
    return OrderSearch(columns, reads, n).run();
}

}  // namespace veldrian_core::rinex_obs::write
