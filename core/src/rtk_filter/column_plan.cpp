/*
 * Follows each ambiguity piece from the epoch it enters the filter state to the epoch its column
 * is eliminated, so the state carries few columns that are no longer in view. Pieces are
 * registered with add(); prepare() then runs for each epoch in rising order, retiring pieces that
 * have ended and entering those that begin, and split() records a piece the state has already
 * received under a new id. Each active piece stores its slot, the position of its id in the state,
 * and eliminate() keeps those slots in step whenever it removes a column. ordered() returns a copy
 * of the state with its columns in plan order.
 */
#include "rtk_filter/column_plan.hpp"

#include <algorithm>

namespace veldrian_core::rtk_filter::column_plan {

void ColumnPlan::add(const std::string& id, double seed, std::size_t first, std::size_t last) {
    // A repeated id is ignored and the first registration stands.
    if (index_.contains(id)) return;
    const std::size_t base = splits_.size();
    splits_.push_back(0);
    index_.emplace(id, pieces_.size());
    // Rank is the group's number and the split count within it; an added piece opens its own group
    // at 0.
    pieces_.push_back(Piece{id, seed, first, last, {base, 0}});
}

void ColumnPlan::enter(state::FilterState& state, Piece& piece) {
    piece.slot = state.sd_ambiguity_ids.size();
    state::ensure_ambiguity(state, piece.id, piece.seed);
    // An id the state already carried (the update entered it) keeps its slot.
    const auto at = std::find(state.sd_ambiguity_ids.begin(), state.sd_ambiguity_ids.end(), piece.id);
    piece.slot = static_cast<std::size_t>(at - state.sd_ambiguity_ids.begin());
    piece.stage = Stage::Active;
    // The index comes from pointer arithmetic, so `piece` has to be a reference into pieces_ and
    // not a copy.
    active_.push_back(static_cast<std::size_t>(&piece - pieces_.data()));
}

void ColumnPlan::prepare(state::FilterState& state, std::size_t epoch) {
    if (!sorted_) {
        by_first_.resize(pieces_.size());
        for (std::size_t i = 0; i < pieces_.size(); ++i) by_first_[i] = i;
        // Stable, so pieces that begin at the same epoch enter in the order they were added.
        std::stable_sort(by_first_.begin(), by_first_.end(),
                         [&](std::size_t a, std::size_t b) { return pieces_[a].first < pieces_[b].first; });
        sorted_ = true;
    }
    ended_.clear();
    for (const std::size_t i : active_) {
        Piece& piece = pieces_[i];
        if (piece.last >= epoch) continue;
        const bool datum = state::holds_datum(state, piece.id);
        // An ended piece in the refused set keeps its column until release_kept(), but is marked
        // so that in_view() leaves it out. One that holds the datum stays unmarked.
        piece.kept = !datum && state::in_refused_set(state, piece.id);
        if (!datum && !piece.kept) ended_.push_back(i);
    }
    // Collected first and retired afterwards, since retire() erases from active_, which the loop
    // above walks.
    for (const std::size_t i : ended_) retire(state, i);
    // A phase the screen split more than once in one epoch passed through
    // pieces that only the last of them outlives: no epoch carries the
    // ones between, so they leave as soon as they are made. Kept, an arc
    // that slips every epoch would grow its state, and its cost, without end.
    for (std::size_t slot = state.sd_ambiguity_ids.size(); slot-- > 0;) {
        const auto& id = state.sd_ambiguity_ids[slot];
        // Going from the last slot down, an erasure shifts only slots already visited.
        if (!index_.contains(id) && !state::holds_datum(state, id)) eliminate(state, slot);
    }
    for (; next_ < by_first_.size() && pieces_[by_first_[next_]].first <= epoch; ++next_) {
        auto& piece = pieces_[by_first_[next_]];
        // The cursor moves on either way, so a piece whose first epoch lies before this one is
        // passed over and not entered later.
        if (piece.stage == Stage::Pending && piece.first == epoch) enter(state, piece);
    }
}

void ColumnPlan::split(const state::FilterState& state, const std::string& from, const std::string& to,
                       std::size_t epoch) {
    const auto origin = index_.find(from);
    const auto slot = std::find(state.sd_ambiguity_ids.begin(), state.sd_ambiguity_ids.end(), to);
    if (origin == index_.end() || slot == state.sd_ambiguity_ids.end() || index_.contains(to)) return;
    Piece& old = pieces_[origin->second];
    const std::size_t base = old.rank.first;
    // Shares the group of its origin, so it sorts right behind it. Splitting a piece of epochs 5
    // to 40 at 12 leaves 5 to 11 and makes 12 to 40; the old end is read here before it is
    // shortened.
    Piece next{to, 0.0, epoch, std::max(old.last, epoch), {base, ++splits_[base]}};
    next.stage = Stage::Active;
    next.slot = static_cast<std::size_t>(slot - state.sd_ambiguity_ids.begin());
    // Epoch 0 is kept apart because the subtraction would wrap. `old` must not be used after the
    // push_back below, which can move the pieces.
    old.last = epoch == 0 ? 0 : epoch - 1;
    index_.emplace(to, pieces_.size());
    active_.push_back(pieces_.size());
    pieces_.push_back(std::move(next));
}

// The information of the others less what the piece alone explained: the
// Schur complement, one elimination step on the piece's own pivot. The
// piece's hold, if any, leaves with it.
bool ColumnPlan::eliminate(state::FilterState& state, std::size_t slot) {
    const std::size_t n = 3 + state.sd_ambiguity_ids.size();
    const std::size_t c = 3 + slot;
    auto& info = state.information;
    // Checked before any change, so a false return leaves the state untouched and retire() can put
    // the piece back.
    if (info.size() != n * n || slot >= state.sd_ambiguity_ids.size()) return false;
    const double pivot = info[c * n + c];
    reduced_.resize((n - 1) * (n - 1));
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == c) continue;
        // Without a positive pivot no correction is made, and the row and column are simply
        // dropped.
        const double f = pivot > 0.0 ? info[i * n + c] / pivot : 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            if (j != c) reduced_[k++] = info[i * n + j] - f * info[c * n + j];
        }
    }
    info.swap(reduced_);
    const std::string id = std::move(state.sd_ambiguity_ids[slot]);
    state.sd_ambiguity_ids.erase(state.sd_ambiguity_ids.begin() + static_cast<std::ptrdiff_t>(slot));
    state.sd_ambiguities_m.erase(state.sd_ambiguities_m.begin() + static_cast<std::ptrdiff_t>(slot));
    state.fixed_m.erase(id);
    state.fixed_cycles.erase(id);
    state.pins.erase(id);
    state.fractional_pieces.erase(id);
    // Later columns have moved down by one; slots of retired pieces are not maintained.
    for (const std::size_t other : active_) {
        if (pieces_[other].slot > slot) --pieces_[other].slot;
    }
    return true;
}

void ColumnPlan::retire(state::FilterState& state, std::size_t index) {
    Piece& piece = pieces_[index];
    std::erase(active_, index);
    if (!eliminate(state, piece.slot)) {
        // Returns at the end of the list, which does no harm because active_in_order() sorts by
        // rank.
        active_.push_back(index);
        return;
    }
    piece.stage = Stage::Retired;
}

std::vector<std::size_t> ColumnPlan::active_in_order() const {
    std::vector<std::size_t> out = active_;
    std::sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return pieces_[a].rank < pieces_[b].rank; });
    return out;
}

std::vector<std::pair<std::string, double>> ColumnPlan::in_view(std::span<const double> values) const {
    std::vector<std::pair<std::string, double>> out;
    const auto order = active_in_order();
    out.reserve(order.size());
    for (const std::size_t i : order) {
        if (!pieces_[i].kept && pieces_[i].slot < values.size()) {
            out.emplace_back(pieces_[i].id, values[pieces_[i].slot]);
        }
    }
    return out;
}

void ColumnPlan::release_kept(state::FilterState& state) {
    ended_.clear();
    for (const std::size_t i : active_) {
        if (pieces_[i].kept) ended_.push_back(i);
    }
    for (const std::size_t i : ended_) retire(state, i);
}

state::FilterState ColumnPlan::ordered(state::FilterState state) const {
    const std::size_t m = state.sd_ambiguity_ids.size();
    const std::size_t n = 3 + m;
    // A matrix that does not match the ids cannot be permuted, so the state goes back unchanged.
    if (state.information.size() != n * n) return state;
    // Row of the ordered state -> row of the state as carried.
    std::vector<std::size_t> from{0, 1, 2};
    std::vector<bool> taken(m, false);
    for (const std::size_t i : active_in_order()) {
        if (pieces_[i].slot < m && !taken[pieces_[i].slot]) {
            from.push_back(3 + pieces_[i].slot);
            taken[pieces_[i].slot] = true;
        }
    }
    // Pieces the update entered on its own, after the plan's.
    for (std::size_t k = 0; k < m; ++k) {
        if (!taken[k]) from.push_back(3 + k);
    }
    state::FilterState out = state;
    std::vector<double> information(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        // Rows and columns are permuted alike, which keeps the matrix symmetric. If the plan's
        // order is slot 1 and then slot 0, `from` is {0, 1, 2, 4, 3}.
        for (std::size_t j = 0; j < n; ++j) information[i * n + j] = state.information[from[i] * n + from[j]];
    }
    out.information = std::move(information);
    for (std::size_t k = 3; k < n; ++k) {
        out.sd_ambiguity_ids[k - 3] = state.sd_ambiguity_ids[from[k] - 3];
        out.sd_ambiguities_m[k - 3] = state.sd_ambiguities_m[from[k] - 3];
    }
    return out;
}

}  // namespace veldrian_core::rtk_filter::column_plan
