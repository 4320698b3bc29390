// Which single-difference ambiguities the sequential filter carries. A piece
// enters at the first epoch that observes it (until then it is its prior
// alone, coupled to nothing) and leaves, marginalised out of the
// information, after the last epoch that observes it unless it holds its
// constellation's datum: nothing later observes it, so every later estimate
// is the same without it. A piece of a full set the search refused stays
// until that record ends, out of view: the integers refused beside it are
// judged with it. A hold on a piece that has left is dropped with it (its
// satellite is gone; the held solution of the epochs in view stands on the
// pieces in view). Each epoch then costs what its own satellites cost,
// however long the arc: a week of a reference station's data, or a day at
// 1 Hz, carries the pieces in view and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtk_filter/state.hpp"

namespace veldrian_core::rtk_filter::column_plan {

class ColumnPlan {
public:
    // Once per piece, in the arc's order; `first` and `last` are the epochs
    // that observe it first and last. A second call with a known id is
    // ignored.
    void add(const std::string& id, double seed, std::size_t first, std::size_t last);

    // Before the update of `epoch` (epochs in increasing order): the pieces
    // that have ended leave, the ones that begin enter after the others.
    void prepare(state::FilterState& state, std::size_t epoch);

    // A phase the screen found slipped at `epoch`: its piece ends there and
    // the new id, already in the state, carries on to the piece's last epoch.
    void split(const state::FilterState& state, const std::string& from, const std::string& to, std::size_t epoch);

    // The pieces in view, in the arc's order, with their values: `values`
    // holds the state's ambiguities in state order.
    std::vector<std::pair<std::string, double>> in_view(std::span<const double> values) const;

    // The pieces kept only for the refused set's record leave.
    void release_kept(state::FilterState& state);

    // The state with its pieces in the arc's order.
    state::FilterState ordered(state::FilterState state) const;

private:
    enum class Stage : std::uint8_t { Pending, Active, Retired };
    struct Piece {
        std::string id;
        double seed = 0.0;
        std::size_t first = 0;
        std::size_t last = 0;
        // The arc's order: the piece it was split from first, then its
        // splits in turn.
        std::pair<std::size_t, std::size_t> rank{};
        Stage stage = Stage::Pending;
        std::size_t slot = 0;  // Active: its place among the state's ambiguities
        bool kept = false;     // Active past its last epoch for the refused set's record
    };

    void enter(state::FilterState& state, Piece& piece);
    void retire(state::FilterState& state, std::size_t index);
    bool eliminate(state::FilterState& state, std::size_t slot);
    std::vector<std::size_t> active_in_order() const;

    std::vector<Piece> pieces_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::size_t> splits_;         // per added piece: the splits made of it so far
    std::vector<std::size_t> by_first_;       // added pieces by first epoch, built at the first prepare
    std::size_t next_ = 0;                    // the next of by_first_ to enter
    bool sorted_ = false;
    std::vector<std::size_t> active_;         // the pieces in the state
    std::vector<std::size_t> ended_;
    std::vector<double> reduced_;
};

}  // namespace veldrian_core::rtk_filter::column_plan
