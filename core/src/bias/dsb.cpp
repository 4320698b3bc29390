// DSB resolution over observable paths. The covering code DSB records of one
// target are the edges of a graph over observable codes; a DSB between any
// two codes is the sum along a shortest path, taken on one well-defined
// representative path and accepted only when every other shortest path and
// every parallel record says the same: exactly where the file's decimals can
// be re-read, within a rounding bound otherwise. Disagreement is reported,
// never averaged.
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string_view>
#include <vector>

#include "bias/lookup.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::bias::lookup {

namespace {

struct DsbEdge {
    std::size_t record = 0;
    double value = 0.0;
    bool reverse = false;
    RecordIndexList overridden;
};

using EdgeList = std::vector<DsbEdge>;
using Graph = std::map<std::string_view, std::map<std::string_view, EdgeList>>;
using Distances = std::map<std::string_view, std::size_t>;

struct Incoming {
    std::string_view from;
    const EdgeList* edges;
};

struct DsbNode {
    std::size_t rank = 0;
    std::optional<std::string_view> predecessor;
    std::size_t entry = 0;  // index of the representative entry in the incoming list
    double value = 0.0;
    double max_sum = 0.0;
    double min_sum = 0.0;
    double abs_sum = 0.0;
};

Distances dsb_distances(const Graph& graph, std::string_view from) {
    Distances distance{{from, 0}};
    std::deque<std::string_view> queue{from};
    while (!queue.empty()) {
        const std::string_view x = queue.front();
        queue.pop_front();
        const auto node = graph.find(x);
        if (node == graph.end()) continue;
        for (const auto& [y, edges] : node->second) {
            if (distance.try_emplace(y, distance[x] + 1).second) queue.push_back(y);
        }
    }
    return distance;
}

// Stated forms of edges, read from the source lines only when asked for and
// once per record.
class StatedForms {
public:
    explicit StatedForms(const BiasSet& set) : set_(set) {}
    const std::optional<StatedAffine>& record(std::size_t i) {
        auto found = cache_.find(i);
        if (found == cache_.end()) found = cache_.emplace(i, stated_affine(set_, i)).first;
        return found->second;
    }
    std::optional<StatedAffine> edge(const DsbEdge& e) {
        const auto& form = record(e.record);
        if (!form) return std::nullopt;
        return e.reverse ? form->negated() : *form;
    }

private:
    const BiasSet& set_;
    std::map<std::size_t, std::optional<StatedAffine>> cache_;
};

}  // namespace

BiasLookup dsb_for_key(const BiasSet& set, const BiasTargetKey& key, std::string_view obs1, std::string_view obs2,
                       const QueryTime& t) {
    // 1. The graph of this key's covering, selected code DSB records.
    Graph graph;
    std::optional<BiasLookup> pending;
    for (auto it = set.index.lower_bound(BiasIndexKey{key, std::string()});
         it != set.index.end() && it->first.first == key; ++it) {
        const Selection selection = select_covering_latest(
            set.records, it->second,
            [](const BiasRecord& r) { return r.kind == BiasKind::Dsb && r.family == BiasFamily::Code; }, t);
        for (const std::size_t i : selection.selected) {
            const BiasRecord& r = set.records[i];
            if (!r.obs2) continue;
            const auto value = value_at(set.records, i, t);
            if (!value) {
                if (!pending) pending = value.error();
                continue;
            }
            graph[r.obs1][*r.obs2].push_back(DsbEdge{i, *value, false, selection.overridden});
            graph[*r.obs2][r.obs1].push_back(DsbEdge{i, -*value, true, selection.overridden});
        }
    }
    for (auto& [x, neighbours] : graph) {
        for (auto& [y, edges] : neighbours) {
            veldrian_core::algorithm::stable_sort(edges.begin(), edges.end(),
                             [](const DsbEdge& a, const DsbEdge& b) { return a.record < b.record; });
        }
    }

    // 2. Distances from both ends.
    const Distances d1 = dsb_distances(graph, obs1);
    const auto reached = d1.find(obs2);
    if (reached == d1.end()) return pending ? *pending : BiasLookup{BiasLookup::Absent{}};
    const std::size_t D = reached->second;
    const Distances d2 = dsb_distances(graph, obs2);

    // 3. Layers of the observables on shortest paths, each in byte order.
    std::vector<std::vector<std::string_view>> layers(D + 1);
    std::map<std::string_view, std::size_t> on_path;
    for (const auto& [x, dx] : d1) {
        const auto back = d2.find(x);
        if (back != d2.end() && dx + back->second == D) {
            layers[dx].push_back(x);
            on_path.emplace(x, dx);
        }
    }

    // 4. The incoming edge lists of every shortest path.
    std::map<std::string_view, std::vector<Incoming>> incoming;
    for (const auto& [x, dx] : on_path) {
        if (x == obs2) continue;
        const auto node = graph.find(x);
        if (node == graph.end()) continue;
        for (const auto& [y, edges] : node->second) {
            const auto dy = d1.find(y);
            const auto ey = d2.find(y);
            if (dy == d1.end() || ey == d2.end() || edges.empty()) continue;
            if (dy->second == dx + 1 && dx + 1 + ey->second == D) incoming[y].push_back(Incoming{x, &edges});
        }
    }

    // 5. Every record of every shortest path, for an ambiguous outcome.
    RecordIndexList path_records;
    bool alternatives = false;
    for (const auto& [y, entries] : incoming) {
        if (entries.size() > 1) alternatives = true;
        for (const Incoming& entry : entries) {
            for (const DsbEdge& e : *entry.edges) path_records.push_back(e.record);
        }
    }
    path_records.sort_unique();
    const auto ambiguous = [&] { return BiasLookup{BiasLookup::Ambiguous{path_records}}; };

    // 6. Parallel records between two observables must agree.
    StatedForms forms(set);
    for (const auto& [y, entries] : incoming) {
        for (const Incoming& entry : entries) {
            const EdgeList& edges = *entry.edges;
            for (std::size_t k = 1; k < edges.size(); ++k) {
                ExactAnswer answer = ExactAnswer::Undetermined;
                if (set.records[edges[0].record].unit == set.records[edges[k].record].unit) {
                    const auto a = forms.edge(edges[0]);
                    const auto b = a ? forms.edge(edges[k]) : std::nullopt;
                    if (a && b) answer = affine_sums_equal(std::span(&*a, 1), std::span(&*b, 1));
                }
                if (answer == ExactAnswer::Undetermined) {
                    answer = edges[0].value == edges[k].value ? ExactAnswer::True : ExactAnswer::False;
                }
                if (answer == ExactAnswer::False) return ambiguous();
            }
        }
    }

    // 8. Representative values, layer by layer.
    std::map<std::string_view, DsbNode> nodes;
    nodes.emplace(obs1, DsbNode{});
    for (std::size_t layer = 1; layer <= D; ++layer) {
        for (const std::string_view n : layers[layer]) {
            const auto entries = incoming.find(n);
            if (entries == incoming.end()) continue;
            std::optional<DsbNode> best;
            for (std::size_t k = 0; k < entries->second.size(); ++k) {
                const Incoming& entry = entries->second[k];
                const auto p = nodes.find(entry.from);
                if (p == nodes.end()) continue;
                const double v = (*entry.edges)[0].value;
                const DsbNode& from = p->second;
                if (!best) {
                    best = DsbNode{0, entry.from, k, from.value + v, from.max_sum + v, from.min_sum + v,
                                   from.abs_sum + std::fabs(v)};
                    continue;
                }
                best->max_sum = std::max(best->max_sum, from.max_sum + v);
                best->min_sum = std::min(best->min_sum, from.min_sum + v);
                best->abs_sum = std::max(best->abs_sum, from.abs_sum + std::fabs(v));
                if (from.rank < nodes.at(*best->predecessor).rank) {
                    best->predecessor = entry.from;
                    best->entry = k;
                    best->value = from.value + v;
                }
            }
            if (best) nodes.emplace(n, *best);
        }
        // Ranks: by the predecessor's rank, then by code.
        std::vector<std::pair<std::size_t, std::string_view>> order;
        for (const std::string_view n : layers[layer]) {
            const auto node = nodes.find(n);
            if (node != nodes.end()) order.emplace_back(nodes.at(*node->second.predecessor).rank, n);
        }
        std::sort(order.begin(), order.end());
        for (std::size_t r = 0; r < order.size(); ++r) nodes.at(order[r].second).rank = r;
    }
    const auto target = nodes.find(obs2);
    if (target == nodes.end()) return pending ? *pending : BiasLookup{BiasLookup::Absent{}};

    // 7. Exact mode: every edge of every shortest path has a stated form.
    // Asked for only when it can change the outcome: alternative paths, or a
    // rounded check that a single path fails (a non-finite sum).
    const auto exact_mode = [&] {
        for (const auto& [y, entries] : incoming) {
            for (const Incoming& entry : entries) {
                for (const DsbEdge& e : *entry.edges) {
                    if (!forms.record(e.record)) return false;
                }
            }
        }
        return true;
    };
    const auto rounded_check_fails = [&] {
        constexpr double kUnitRoundoff = 1.1102230246251565e-16;
        const DsbNode& end = target->second;
        const double spread = end.max_sum - end.min_sum;
        const double bound = 2.0 * static_cast<double>(D + 2) * kUnitRoundoff * end.abs_sum;
        return !(spread <= bound);
    };
    // The stated forms along a node's representative path.
    const auto path_forms = [&](std::string_view n, std::vector<StatedAffine>& out) {
        while (true) {
            const DsbNode& node = nodes.at(n);
            if (!node.predecessor) return;
            const Incoming& entry = incoming.at(n)[node.entry];
            out.push_back(*forms.edge((*entry.edges)[0]));
            n = *node.predecessor;
        }
    };
    if (alternatives || rounded_check_fails()) {
        if (exact_mode()) {
            // 9. Every other entry must give the representative path's sum.
            for (const auto& [n, entries] : incoming) {
                const auto node = nodes.find(n);
                if (node == nodes.end()) continue;
                std::vector<StatedAffine> representative;
                path_forms(n, representative);
                for (std::size_t k = 0; k < entries.size(); ++k) {
                    if (k == node->second.entry) continue;
                    if (!nodes.contains(entries[k].from)) continue;
                    std::vector<StatedAffine> other;
                    path_forms(entries[k].from, other);
                    other.push_back(*forms.edge((*entries[k].edges)[0]));
                    if (affine_sums_equal(other, representative) != ExactAnswer::True) return ambiguous();
                }
            }
        } else if (rounded_check_fails()) {
            // 10.
            return ambiguous();
        }
    }

    // 11. The representative path's records, with every parallel record.
    RecordIndexList records;
    RecordIndexList overridden;
    for (std::string_view n = obs2;;) {
        const DsbNode& node = nodes.at(n);
        if (!node.predecessor) break;
        for (const DsbEdge& e : *incoming.at(n)[node.entry].edges) {
            records.push_back(e.record);
            for (const std::size_t o : e.overridden) overridden.push_back(o);
        }
        n = *node.predecessor;
    }
    records.sort_unique();
    overridden.sort_unique();
    return BiasLookup{BiasLookup::Available{std::move(records), std::move(overridden), target->second.value}};
}

BiasLookup dsb_for_target_chain(const BiasSet& set, GnssSystem system, std::uint8_t number, std::string_view obs1,
                                std::string_view obs2, const QueryTime& t) {
    if (obs1 == obs2) return BiasLookup{BiasLookup::Available{{}, {}, 0.0}};
    BiasTargetKey key{system, GnssSatelliteId{system, number}, std::nullopt};
    BiasLookup outcome = dsb_for_key(set, key, obs1, obs2, t);
    if (!outcome.is_absent()) return outcome;
    key.satellite.reset();
    return dsb_for_key(set, key, obs1, obs2, t);
}

}  // namespace veldrian_core::bias::lookup
