/*
 * Solves for one receiver position shared by all epochs, with separate clock parameters for each
 * epoch. solve_static_core validates the input, then alternates prepare_static, which selects
 * satellites at the current state, with full solves or single linear steps until the selection
 * holds. An optional robust loop then reweights the rows and repeats solve and selection. The kept
 * selection, its weights and the parameters taken from the state must match row by row and column
 * by column, because the final Jacobian and finish_static read them together. Call points to the
 * caller's arguments and each prepared epoch points into Call::inputs, so these must outlive the
 * solve.
 */
#include "static_positioning/static.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <fmt/format.h>

#include "astro/math/robust.hpp"
#include "interrupt/interrupt.hpp"
#include "spp/solve.hpp"
#include "spp/ut1_tracked.hpp"
#include "static_positioning/detail.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::static_positioning {

namespace ls = astro::math::least_squares;
using namespace detail;

// Running out of evaluations, running out of outer rounds and oscillating between outer states do
// not count as converged, although a solution is still returned with them.
bool status_converged(StaticSolveStatus status) {
    return status == StaticSolveStatus::GradientTolerance || status == StaticSolveStatus::CostTolerance ||
           status == StaticSolveStatus::StepTolerance || status == StaticSolveStatus::SelectionSettled;
}

double StaticSolution::residual_rms_m() const {
    // Without rows the mean would be 0/0, so the result is defined as zero. The residuals enter
    // unweighted.
    if (residuals.empty()) return 0.0;
    double sum = 0.0;
    for (const auto& r : residuals) sum = sum + r.residual_m * r.residual_m;
    return std::sqrt(sum / static_cast<double>(residuals.size()));
}

std::string StaticSolveError::message() const {
    namespace e = static_error;
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, e::EmptyEpochs>) {
                return "no static epochs supplied";
            } else if constexpr (std::is_same_v<T, e::InvalidInput>) {
                return fmt::format("invalid static solve input {}: {}", c.field, spp::spp_input_error_kind_text(c.kind));
            } else if constexpr (std::is_same_v<T, e::EpochInput>) {
                return fmt::format("invalid static epoch {}: {}", c.epoch_index, c.cause.message());
            } else if constexpr (std::is_same_v<T, e::DuplicateObservation>) {
                return fmt::format("static epoch {} observes satellite {} more than once", c.epoch_index,
                                   c.satellite_id.token());
            } else if constexpr (std::is_same_v<T, e::TooFewMeasurements>) {
                return fmt::format("only {} usable static measurements; need at least {}", c.used, c.required);
            } else if constexpr (std::is_same_v<T, e::EphemerisLost>) {
                return fmt::format("static epoch {} satellite {} lost ephemeris during the solve", c.epoch_index,
                                   c.satellite_id.token());
            } else if constexpr (std::is_same_v<T, e::Singular>) {
                return fmt::format("static geometry is singular: {}", c.cause.message());
            } else if constexpr (std::is_same_v<T, e::SelectionUnsettled>) {
                return fmt::format("the static satellite selection did not settle in {} passes", c.passes);
            } else {
                // The last branch takes whichever alternative is not named above and reads its
                // `reason`. A new alternative without that member fails to compile here.
                return fmt::format("the ephemeris source refused a satellite state: {}",
                                   astro::time::degrade_reason_text(c.reason));
            }
        },
        value);
}

namespace detail {

// ---- prepared selection and iterate ----------------------------------------

bool PreparedStatic::same_sets(const PreparedStatic& other) const {
    if (epochs.size() != other.epochs.size()) return false;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // The lists are compared in order, so the same satellites in a different order count as a
        // change. Weights and rejected satellites play no part.
        if (epochs[i].used != other.epochs[i].used) return false;
    }
    return true;
}

std::vector<std::vector<GnssSatelliteId>> PreparedStatic::used_sets() const {
    std::vector<std::vector<GnssSatelliteId>> out;
    out.reserve(epochs.size());
    for (const auto& e : epochs) out.push_back(e.used);
    return out;
}

// Flattens the state into the layout prepare_static assigned. If epoch 0 has two clock systems and
// epoch 1 has one, x holds three coordinates, two clocks and one clock, with offsets 3 and 5.
std::vector<double> StaticState::parameters(const PreparedStatic& prepared) const {
    std::vector<double> x;
    if (epochs.empty()) {
        x = {0.0, 0.0, 0.0};
    } else {
        // Epoch 0 can speak for all of them because update() writes the same position into each
        // epoch.
        x = {epochs[0].position[0], epochs[0].position[1], epochs[0].position[2]};
    }
    const std::size_t n = std::min(epochs.size(), prepared.epochs.size());
    for (std::size_t i = 0; i < n; ++i) {
        for (GnssSystem s : prepared.epochs[i].clock_systems) x.push_back(epochs[i].clock_for(s));
    }
    return x;
}

void StaticState::update(const PreparedStatic& prepared, std::span<const double> x) {
    const std::size_t n = std::min(epochs.size(), prepared.epochs.size());
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = prepared.epochs[i];
        // An epoch with no used satellites has no clock columns. Its position still moves with the
        // others, and its clocks stay as they were.
        if (p.clock_systems.empty()) {
            epochs[i].position = {x[0], x[1], x[2]};
            continue;
        }
        // Each epoch's iterate is updated as in a solve of its own: three coordinates, then its
        // clocks in the order of clock_systems.
        v.assign(x.begin(), x.begin() + 3);
        for (std::size_t k = 0; k < p.clock_systems.size(); ++k) v.push_back(x[p.offset + k]);
        epochs[i].update(p.clock_systems, v);
    }
}

namespace {
std::optional<astro::time::exact::ExactEpochQuery> receive_query(const StaticEpoch& epoch) {
    // The exact receive time takes precedence; the floating-point seconds are used only when the
    // epoch has none.
    if (epoch.receive_epoch) return astro::time::exact::ExactEpochQuery(*epoch.receive_epoch);
    return astro::time::exact::ExactEpoch::from_binary_j2000_seconds(epoch.t_rx_j2000_s);
}
}  // namespace

EpochMemo::EpochMemo(const StaticEpoch& epoch, std::size_t observations)
    : placement(receive_query(epoch)), models(observations) {}

// ---- residual model ------------------------------------------------------------

ResidualModel::ResidualModel(Call& call, const PreparedStatic& prepared) : call_(&call), prepared_(&prepared) {
    residuals_.reserve(prepared.epochs.size());
    memos_.reserve(prepared.epochs.size());
    for (const auto& e : prepared.epochs) {
        const auto& inputs = *e.inputs;
        // The prepared residuals are given the address of this memo's models. Holding each memo by
        // unique_ptr keeps that address fixed even if the vector moves its elements.
        memos_.push_back(std::make_unique<EpochMemo>((*call.epochs)[e.epoch_index], inputs.observations.size()));
        residuals_.push_back(spp::prepare_residuals(e.used, e.clock_systems, inputs.observations, inputs,
                                                    call.recipe, &memos_.back()->models));
    }
    rows_ = prepared.rows.size();
}

std::optional<Lost> ResidualModel::evaluate_epoch(std::size_t k, std::span<const double> x, std::size_t column,
                                                  double value, std::span<double> out) {
    const auto& e = prepared_->epochs[k];
    // Without satellites there are no rows to fill, so such an epoch cannot lose one.
    if (e.used.empty()) return std::nullopt;
    state_.assign(x.begin(), x.begin() + 3);
    for (std::size_t c = 0; c < e.clock_systems.size(); ++c) state_.push_back(x[e.offset + c]);
    // Coordinates are shared by all epochs, so columns 0 to 2 apply everywhere. A clock column
    // applies only in the epoch that owns it; any other column leaves the state unchanged.
    if (column < 3) {
        state_[column] = value;
    } else if (column >= e.offset && column < e.offset + e.clock_systems.size()) {
        // Translates the global column into the short per-epoch vector: with offset 5, column 6 is
        // state_[4].
        state_[3 + column - e.offset] = value;
    }
    const auto failed = spp::residual_unweighted_prepared(*call_->source, residuals_[k], state_, *e.inputs,
                                                          call_->recipe, nullptr, nullptr,
                                                          &memos_[k]->placement, out, &memos_[k]->models);
    if (failed) return Lost{e.epoch_index, *failed};
    return std::nullopt;
}

std::optional<Lost> ResidualModel::evaluate(std::span<const double> x, std::span<double> out) {
    for (std::size_t k = 0; k < prepared_->epochs.size(); ++k) {
        const auto& e = prepared_->epochs[k];
        // The largest size_t matches no column, so nothing is replaced and the 0.0 goes unused.
        const auto lost = evaluate_epoch(k, x, std::numeric_limits<std::size_t>::max(), 0.0,
                                         out.subspan(e.first_row, e.used.size()));
        // Evaluation stops at the first failing epoch, so `out` is only partly written and must
        // not be used after a loss.
        if (lost) return lost;
    }
    return std::nullopt;
}

// ---- preparation ---------------------------------------------------------------

namespace {
std::size_t column_of(GnssSatelliteId satellite, const PreparedEpoch& epoch, spp::QzssClock qzss_clock) {
    const GnssSystem system = spp::clock_system_of(satellite, qzss_clock);
    const auto it = std::find(epoch.clock_systems.begin(), epoch.clock_systems.end(), system);
    // A system that is not in the epoch's list is given the epoch's first clock column.
    const std::size_t index =
        it == epoch.clock_systems.end() ? 0 : static_cast<std::size_t>(it - epoch.clock_systems.begin());
    return epoch.offset + index;
}
}  // namespace

// Selects satellites at the given state and lays out rows and columns for one solve. Rows run
// epoch by epoch, columns are the three coordinates and then each epoch's clocks. The state must
// hold at least one epoch, which the driver ensures by refusing an empty list.
std::expected<PreparedStatic, StaticSolveError> prepare_static(Call& call, const StaticState& state) {
    interrupt::poll();
    PreparedStatic out;
    const std::size_t n = std::min(call.inputs.size(), state.epochs.size());
    out.epochs.reserve(n);
    out.initial_parameters = {state.epochs[0].position[0], state.epochs[0].position[1], state.epochs[0].position[2]};
    std::size_t offset = 3;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& inputs = call.inputs[i];
        EpochMemo memo((*call.epochs)[i], inputs.observations.size());
        // The position comes from epoch 0 for every epoch, while the clocks come from epoch i. The
        // memo lives for this pass alone.
        spp::FinalSet set = spp::select_at_with_query_memo(
            *call.source, inputs, call.recipe, nullptr, state.epochs[0].position, spp::ClockLookup{&state.epochs[i]},
            nullptr, &memo.placement, &memo.models);
        PreparedEpoch e;
        // This points into call.inputs, so that vector must not be resized while a prepared
        // selection is in use.
        e.inputs = &inputs;
        e.epoch_index = i;
        e.offset = offset;
        e.first_row = out.rows.size();
        // The clock systems and the offset must be set before the row loop, because column_of
        // reads both.
        e.clock_systems = spp::clock_systems(set.used, call.options->qzss_clock);
        const auto& user = (*call.epochs)[i].weights;
        for (std::size_t k = 0; k < set.used.size(); ++k) {
            const GnssSatelliteId s = set.used[k];
            double user_weight = 1.0;
            if (user) {
                // The weight of the satellite's observation (a duplicate never reaches here).
                const auto& obs = inputs.observations;
                // Weights follow the order of the observations, but `k` counts the selected
                // satellites. The weight is therefore found by satellite and not by index.
                for (std::size_t j = 0; j < obs.size() && j < user->size(); ++j) {
                    if (obs[j].satellite_id == s) {
                        user_weight = (*user)[j];
                        break;
                    }
                }
            }
            // The user's weight scales the one from the selection: 2 and 0.25 give 0.5. This
            // product is the base weight that robust reweighting starts from.
            const double w = user_weight * set.weights[k];
            // The next five lists grow together, one entry per row, and are later read by a common
            // index.
            out.rows.push_back({i, w, s});
            out.weights.push_back(w);
            out.line_of_sight.push_back(set.line_of_sight[k]);
            out.residuals.push_back(set.residuals_m[k]);
            out.clock_columns.push_back(column_of(s, e, call.options->qzss_clock));
        }
        // Clocks are appended in the order of clock_systems, so their places agree with the
        // offsets used by column_of.
        for (GnssSystem s : e.clock_systems) out.initial_parameters.push_back(state.epochs[i].clock_for(s));
        offset += e.clock_systems.size();
        // The satellite list is moved only now because the row loop above still reads it.
        e.used = std::move(set.used);
        e.rejected = std::move(set.rejected);
        out.epochs.push_back(std::move(e));
    }
    out.parameter_count = offset;
    // The test covers the sum over all epochs, not each epoch alone. Two epochs with one clock
    // system each have 5 parameters and need at least 5 rows; exactly 5 pass, with no redundancy.
    if (out.rows.size() < out.parameter_count) {
        return std::unexpected(StaticSolveError(static_error::TooFewMeasurements{out.rows.size(), out.parameter_count}));
    }
    return out;
}

// Decides whether a lost satellite may simply be left to a new selection. It models the satellite
// again with a default ionosphere choice; if that works, the ephemeris still answers and the loss
// came from the ionosphere part.
bool static_coverage_lost(Call& call, const PreparedStatic& prepared, const Lost& lost, std::span<const double> x) {
    const PreparedEpoch* epoch = nullptr;
    for (const auto& e : prepared.epochs) {
        if (e.epoch_index == lost.epoch_index) epoch = &e;
    }
    if (!epoch) return false;
    const auto& inputs = *epoch->inputs;
    const spp::Observation* obs = nullptr;
    for (const auto& o : inputs.observations) {
        if (o.satellite_id == lost.satellite) obs = &o;
    }
    if (!obs) return false;
    const std::size_t column = column_of(lost.satellite, *epoch, call.options->qzss_clock);
    // The question arises only when the epoch has a grid and applies the ionosphere correction.
    // Otherwise the loss is reported as a lost ephemeris by the caller.
    if (!(inputs.sbas_iono_grid && inputs.corrections.ionosphere)) return false;
    const double clock = column < x.size() ? x[column] : 0.0;
    spp::RtklibPlacementQueryMemo placement(receive_query((*call.epochs)[epoch->epoch_index]));
    const spp::SatModelContext context{call.source, &inputs, nullptr, nullptr,
                                       spp::RecipeBytes::from_word(call.recipe), {}};
    const auto model = spp::sat_model_checked_with_memos(context, lost.satellite, {x[0], x[1], x[2]},
                                                         spp::IonosphereChoice{}, &placement, nullptr, clock,
                                                         obs->pseudorange_m);
    return std::holds_alternative<spp::SatModel>(model);
}

}  // namespace detail

// ---- validation -------------------------------------------------------------------

namespace {

StaticSolveError invalid(std::string_view field, spp::SppInputErrorKind kind) {
    return static_error::InvalidInput{field, kind};
}

StaticSolveError map_static_input_error(const validate::FieldError& error) {
    const spp::SppError mapped = spp::map_input_error(error);
    const auto* c = mapped.get_if<spp::spp_error::InvalidInput>();
    return invalid(c->field, c->kind);
}

StaticSolveError map_robust_error(const astro::math::robust::RobustInputError& error) {
    const spp::SppError mapped = spp::map_robust_error(error);
    const auto* c = mapped.get_if<spp::spp_error::InvalidInput>();
    return invalid(c->field, c->kind);
}

std::optional<StaticSolveError> validate_options(const StaticSolveOptions& options) {
    using K = spp::SppInputErrorKind;
    for (double v : options.initial_position_m) {
        // Only finiteness is required of the start position, so the centre of the Earth at (0, 0,
        // 0) is accepted.
        if (!std::isfinite(v)) return invalid("initial_position_m", K::NotFinite);
    }
    if (options.robust) {
        const auto& r = *options.robust;
        // At least 1 is required. A value of 1 still checks the residual scale in the driver but
        // runs no reweighting round.
        if (r.max_outer == 0) return invalid("robust.max_outer", K::NotPositive);
        const std::pair<std::string_view, double> checks[] = {{"robust.huber_k", r.huber_k},
                                                              {"robust.scale_floor_m", r.scale_floor_m}};
        for (const auto& [field, value] : checks) {
            // Finiteness is tested first so that infinity and NaN are reported as such. The
            // negated comparison on the next line then catches zero and negative values.
            if (!std::isfinite(value)) return invalid(field, K::NotFinite);
            if (!(value > 0.0)) return invalid(field, K::NotPositive);
        }
        // The shared field check: not finite, then not positive.
        if (!std::isfinite(r.outer_tol_m)) {
            return map_static_input_error(validate::FieldError::non_finite("robust.outer_tol_m"));
        }
        if (!(r.outer_tol_m > 0.0)) {
            return map_static_input_error(validate::FieldError::not_positive("robust.outer_tol_m"));
        }
    }
    return std::nullopt;
}

}  // namespace

StaticEpoch static_epoch_from_inputs(const spp::SolveInputs& in) {
    StaticEpoch e;
    e.observations = in.observations;
    e.t_rx_j2000_s = in.t_rx_j2000_s;
    e.t_rx_second_of_day_s = in.t_rx_second_of_day_s;
    e.day_of_year = in.day_of_year;
    // The fourth entry of the initial guess is the receiver clock in metres. The position part,
    // the QZSS clock choice and the troposphere model are not copied, because the static solve
    // takes them from its options.
    e.clock_initial_m = in.initial_guess[3];
    e.klobuchar = in.klobuchar;
    e.beidou_klobuchar = in.beidou_klobuchar;
    e.galileo_nequick = in.galileo_nequick;
    e.sbas_iono_grid = in.sbas_iono_grid;
    e.glonass_channels = in.glonass_channels;
    e.met = in.met;
    e.corrections = in.corrections;
    e.pseudorange_code = in.pseudorange_code;
    return e;
}

namespace {

spp::SolveInputs solve_inputs_for_epoch(const StaticEpoch& epoch, const StaticSolveOptions& options) {
    spp::SolveInputs in;
    in.observations = epoch.observations;
    in.t_rx_j2000_s = epoch.t_rx_j2000_s;
    in.t_rx_second_of_day_s = epoch.t_rx_second_of_day_s;
    in.day_of_year = epoch.day_of_year;
    // Every epoch starts from the common position in the options and adds its own clock guess.
    in.initial_guess = {options.initial_position_m[0], options.initial_position_m[1], options.initial_position_m[2],
                        epoch.clock_initial_m};
    in.corrections = epoch.corrections;
    in.klobuchar = epoch.klobuchar;
    in.beidou_klobuchar = epoch.beidou_klobuchar;
    in.galileo_nequick = epoch.galileo_nequick;
    in.sbas_iono_grid = epoch.sbas_iono_grid;
    in.glonass_channels = epoch.glonass_channels;
    in.met = epoch.met;
    in.pseudorange_code = epoch.pseudorange_code;
    in.qzss_clock = options.qzss_clock;
    in.troposphere_model = options.troposphere_model;
    return in;
}

std::optional<GnssSatelliteId> duplicate_satellite(const std::vector<spp::Observation>& observations) {
    std::vector<GnssSatelliteId> ids;
    ids.reserve(observations.size());
    for (const auto& o : observations) ids.push_back(o.satellite_id);
    return id::lowest_repeated(std::move(ids));
}

std::expected<std::vector<spp::SolveInputs>, StaticSolveError> validated_epoch_inputs(
    const std::vector<StaticEpoch>& epochs, const StaticSolveOptions& options) {
    using K = spp::SppInputErrorKind;
    std::vector<spp::SolveInputs> out;
    out.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const auto& e = epochs[i];
        if (e.weights) {
            if (e.weights->size() != e.observations.size()) {
                return std::unexpected(invalid("epoch.weights", K::OutOfRange));
            }
            for (double w : *e.weights) {
                if (!std::isfinite(w)) return std::unexpected(invalid("epoch.weights", K::NotFinite));
                // A zero weight is refused as well: the base weight is later a divisor in the
                // reported weight ratio.
                if (!(w > 0.0)) return std::unexpected(invalid("epoch.weights", K::NotPositive));
            }
        }
        // Later steps look up observations and weights by satellite, which works only if each
        // satellite occurs once per epoch.
        if (const auto dup = duplicate_satellite(e.observations)) {
            return std::unexpected(StaticSolveError(static_error::DuplicateObservation{i, *dup}));
        }
        auto inputs = solve_inputs_for_epoch(e, options);
        if (auto ok = spp::validate_solve_inputs(inputs); !ok) {
            return std::unexpected(StaticSolveError(static_error::EpochInput{ok.error(), i}));
        }
        // Order is kept, so entry i here always belongs to epochs[i]; prepare_static relies on the
        // shared index.
        out.push_back(std::move(inputs));
    }
    return out;
}

std::vector<double> huber_weights(const PreparedStatic& p, double scale, double k) {
    // Reweighting starts from the base weights each time, not from the last round's result, so
    // reductions do not build up over the rounds.
    return spp::huber_weights(p.weights, p.residuals, scale, k);
}

spp::OuterClocks static_cycle_clocks(const StaticState& state) {
    spp::OuterClocks out;
    for (std::size_t i = 0; i < state.epochs.size(); ++i) {
        const auto& e = state.epochs[i];
        // An epoch without clocks per system contributes its default clock under the epoch index
        // alone. Otherwise the key also holds the system, which keeps the same system in two
        // epochs apart.
        if (e.clocks.empty()) {
            out.emplace_back(spp::OuterClockKey{spp::OuterClockKey::Key64{i}}, e.default_clock);
            continue;
        }
        for (const auto& [system, clock] : e.clocks) {
            out.emplace_back(spp::OuterClockKey{spp::OuterClockKey::Key64Byte{i, static_cast<std::uint8_t>(system)}},
                             clock);
        }
    }
    return out;
}

std::vector<spp::ClockGroup> clock_groups(const PreparedStatic& p) {
    std::vector<spp::ClockGroup> out;
    out.reserve(p.epochs.size());
    for (const auto& e : p.epochs) out.push_back({e.offset, e.clock_systems});
    return out;
}

using UsedSets = std::vector<std::vector<GnssSatelliteId>>;

}  // namespace

// ---- the driver --------------------------------------------------------------------

std::expected<CoreStaticSolution, StaticSolveError> solve_static_core(const spp::source::EphemerisSource& source,
                                                                      const std::vector<StaticEpoch>& epochs,
                                                                      const StaticSolveOptions& options,
                                                                      std::uint32_t recipe, bool dense_jacobian) {
    // The order of these checks decides which error is reported when several apply: options first,
    // then the empty list, then the epochs one by one.
    if (auto bad = validate_options(options)) return std::unexpected(std::move(*bad));
    if (epochs.empty()) return std::unexpected(StaticSolveError(static_error::EmptyEpochs{}));
    auto inputs = validated_epoch_inputs(epochs, options);
    if (!inputs) return std::unexpected(std::move(inputs.error()));

    Call call;
    call.source = &source;
    call.options = &options;
    call.epochs = &epochs;
    call.recipe = recipe;
    call.dense_jacobian = dense_jacobian;
    // The inputs must be in their final place before the first prepare_static, which stores
    // pointers to them.
    call.inputs = std::move(*inputs);

    StaticState state;
    state.epochs.reserve(epochs.size());
    for (const auto& e : epochs) {
        state.epochs.push_back(spp::IterateState{{}, options.initial_position_m, e.clock_initial_m});
    }
    const bool multi_epoch = epochs.size() != 1;
    const Tolerances tolerances;
    std::uint64_t iterations = 0;

    // ---- selection passes
    std::uint64_t pass = 0;
    // `previous` is the selection last solved or stepped on; `kept` is the one the result will be
    // reported for.
    std::optional<PreparedStatic> previous;
    std::optional<PreparedStatic> kept;
    // A changed selection gets a full solve. An unchanged one gets a single linear step, and the
    // loop ends only if that step is small and the selection afterwards can be settled.
    while (true) {
        auto prepared = prepare_static(call, state);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        PreparedStatic& p = *prepared;
        if (!previous || !previous->same_sets(p)) {
            // The limit is tested before the solve, so passes 0 to 9 may do work and the eleventh
            // request fails.
            if (pass == kPassLimit) {
                return std::unexpected(StaticSolveError(static_error::SelectionUnsettled{kPassLimit}));
            }
            auto answer = solve_prepared(call, p, tolerances, multi_epoch, p.weights);
            if (!answer) return std::unexpected(std::move(answer.error()));
            // Only a full report carries an iteration count; a bare best iterate moves the state
            // without adding to the total.
            if (auto* report = std::get_if<TrustReport>(&*answer)) {
                state.update(p, report->x);
                iterations += report->iterations;
            } else {
                state.update(p, std::get<BestIterate>(*answer).x);
            }
            previous = std::move(p);
            ++pass;
            continue;
        }
        const auto dx = spp::rtklib_step(p.line_of_sight, p.clock_columns, p.parameter_count, p.weights, p.residuals);
        if (!dx) return std::unexpected(StaticSolveError::singular());
        if (pass == kPassLimit) {
            return std::unexpected(StaticSolveError(static_error::SelectionUnsettled{kPassLimit}));
        }
        std::vector<double> x = p.initial_parameters;
        // The step is relative to initial_parameters, which prepare_static read from the same
        // state, so the sum is the new absolute state.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] + (*dx)[i];
        state.update(p, x);
        ++iterations;
        const auto groups = clock_groups(p);
        // A step this large means the state has not settled, so the selection must be made and
        // compared again.
        if (spp::rtklib_step_norm(*dx, groups) >= kHeldStepThreshold) {
            previous = std::move(p);
            ++pass;
            continue;
        }
        // Even a small step can push a satellite across a selection limit, so the selection is
        // repeated at the moved state.
        auto again = prepare_static(call, state);
        if (!again) return std::unexpected(std::move(again.error()));
        if (again->same_sets(p)) {
            // The newer copy is kept because its weights belong to the final state.
            kept = std::move(*again);
            break;
        }
        // The small step changed the selection. If the old one can still be evaluated at the new
        // state it is kept, which stops the loop from swapping between two nearly equal sets.
        ResidualModel model(call, p);
        std::vector<double> r(model.rows());
        const auto lost = model.evaluate(state.parameters(p), r);
        if (!lost) {
            kept = std::move(p);
            break;
        }
        if (!static_coverage_lost(call, p, *lost, state.parameters(p))) {
            return std::unexpected(StaticSolveError(static_error::EphemerisLost{lost->epoch_index, lost->satellite}));
        }
        // Dropping `previous` forces a full solve on the next selection, since the comparison has
        // nothing to match.
        previous.reset();
        ++pass;
    }
    std::vector<double> final_weights = kept->weights;
    StaticSolveStatus status = StaticSolveStatus::SelectionSettled;
    std::uint64_t outer = 0;
    std::optional<double> final_scale;

    // ---- robust reweighting
    if (options.robust) {
        const spp::RobustConfig& robust = *options.robust;
        const double k = robust.huber_k;
        // The selection is made again because `kept` may be the one from before the last step,
        // with weights and residuals of an earlier state.
        auto first = prepare_static(call, state);
        if (!first) return std::unexpected(std::move(first.error()));
        PreparedStatic p = std::move(*first);
        auto s0 = astro::math::robust::mad_scale(p.residuals, robust.scale_floor_m);
        if (!s0) return std::unexpected(map_robust_error(s0.error()));
        // The detector starts with the state before any reweighting, so a return to the starting
        // point can also be recognised.
        spp::OuterCycleDetector<UsedSets> detector(
            {static_cycle_clocks(state), p.used_sets(), huber_weights(p, *s0, k), state.epochs[0].position, *s0});
        if (robust.max_outer > 1) {
            // The solve already done counts as the first round, so max_outer = 4 allows 3 more.
            const std::uint64_t limit = robust.max_outer - 1;
            std::uint64_t budget = 0;
            StaticSolveStatus so_far = StaticSolveStatus::SelectionSettled;
            StaticSolveStatus stop = StaticSolveStatus::OuterBudgetExhausted;
            bool step_next = false;
            while (true) {
                ++outer;
                auto s = astro::math::robust::mad_scale(p.residuals, robust.scale_floor_m);
                if (!s) return std::unexpected(map_robust_error(s.error()));
                const auto w = huber_weights(p, *s, k);
                // The reported scale is the one that produced `w`. It is cleared wherever the
                // final weights fall back to the base weights.
                final_scale = *s;
                // Clocks and position are saved before the update below so that the size of this
                // round's change can be measured.
                const spp::OuterClocks before_clocks = static_cycle_clocks(state);
                const Vec3 before_position = state.epochs[0].position;
                bool bare = false;
                // After a bare iterate with an unchanged selection, one linear step replaces
                // another full solve on the same rows.
                if (step_next) {
                    const auto dx = spp::rtklib_step(p.line_of_sight, p.clock_columns, p.parameter_count, w,
                                                     p.residuals);
                    if (!dx) return std::unexpected(StaticSolveError::singular());
                    std::vector<double> x = p.initial_parameters;
                    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] + (*dx)[i];
                    state.update(p, x);
                    ++iterations;
                    so_far = StaticSolveStatus::SelectionSettled;
                    // The final weights change only when the state was computed with them and the
                    // step or solve completed.
                    final_weights = w;
                } else {
                    auto answer = solve_prepared(call, p, tolerances, multi_epoch, w);
                    if (!answer) return std::unexpected(std::move(answer.error()));
                    if (auto* report = std::get_if<TrustReport>(&*answer)) {
                        state.update(p, report->x);
                        iterations += report->iterations;
                        so_far = report->status;
                        final_weights = w;
                    } else {
                        state.update(p, std::get<BestIterate>(*answer).x);
                        // No report came back, only an iterate. The robust weights are then not
                        // adopted.
                        bare = true;
                    }
                }
                step_next = false;
                if (bare) {
                    auto next = prepare_static(call, state);
                    if (!next) return std::unexpected(std::move(next.error()));
                    // This comparison must come before `p` is overwritten on the next line.
                    step_next = next->same_sets(p);
                    p = std::move(*next);
                    // `kept` is a copy because `p` goes on as the input of the next round. Its
                    // base weights go with it so that rows and weights agree.
                    kept = p;
                    final_weights = p.weights;
                    ++budget;
                    if (budget >= limit) {
                        stop = StaticSolveStatus::OuterBudgetExhausted;
                        // The weights are now the base ones, so no robust scale belongs to the
                        // result.
                        final_scale.reset();
                        break;
                    }
                    // A bare round skips the tolerance and cycle tests below, but it still counts
                    // in `outer` and in the budget.
                    continue;
                }
                const double d = spp::outer_state_step_m(before_clocks, before_position, state.epochs[0].position,
                                                         static_cycle_clocks(state));
                auto next = prepare_static(call, state);
                if (!next) return std::unexpected(std::move(next.error()));
                const bool held = next->same_sets(p);
                // Both are needed: a small move with a changed selection, or a stable selection
                // with a large move, calls for another round.
                if (held && d < robust.outer_tol_m) {
                    // `p` is kept and not `next`, because final_weights was computed from the rows
                    // of `p`.
                    kept = std::move(p);
                    stop = StaticSolveStatus::SelectionSettled;
                    break;
                }
                bool adopted = false;
                if (!held) {
                    // The final stage evaluates the kept selection at the final state. After a
                    // change of satellites this confirms that the old one still can be.
                    ResidualModel model(call, p);
                    std::vector<double> r(model.rows());
                    const auto x = state.parameters(p);
                    if (const auto lost = model.evaluate(x, r)) {
                        if (!static_coverage_lost(call, p, *lost, x)) {
                            return std::unexpected(
                                StaticSolveError(static_error::EphemerisLost{lost->epoch_index, lost->satellite}));
                        }
                        // The old selection can no longer be evaluated, so the new one takes its
                        // place with its base weights. It is copied because `next` is moved into
                        // `p` further down.
                        kept = *next;
                        final_weights = next->weights;
                        final_scale.reset();
                        adopted = true;
                    }
                }
                if (!adopted) kept = std::move(p);
                p = std::move(*next);
                auto s2 = astro::math::robust::mad_scale(p.residuals, robust.scale_floor_m);
                if (!s2) return std::unexpected(map_robust_error(s2.error()));
                // The scale and weights are computed afresh from the new selection, so the
                // detector compares complete states and not just positions.
                if (detector.closes_cycle({static_cycle_clocks(state), p.used_sets(), huber_weights(p, *s2, k),
                                           state.epochs[0].position, *s2},
                                          d, robust.outer_tol_m)) {
                    stop = StaticSolveStatus::OuterOscillation;
                    break;
                }
                ++budget;
                if (budget >= limit) {
                    stop = StaticSolveStatus::OuterBudgetExhausted;
                    break;
                }
            }
            // An inner solve that hit its evaluation limit is reported in preference to the reason
            // the outer loop stopped.
            status = so_far == StaticSolveStatus::MaxEvaluations ? so_far : stop;
        } else {
            outer = 0;
        }
    }
    if (outer == 0) final_scale.reset();

    // ---- final stage
    const auto x = state.parameters(*kept);
    // The parameters, the kept selection and the weights must agree here: one weight per row and
    // one x entry per column.
    auto jacobian = static_jacobian(call, *kept, multi_epoch, x, final_weights);
    if (!jacobian) return std::unexpected(std::move(jacobian.error()));
    FinishInput input;
    input.final_robust_scale_m = final_scale;
    // This points to a local object, which is valid because finish_static uses it only during the
    // call.
    input.kept = &*kept;
    input.x = x;
    input.jacobian = std::move(*jacobian);
    input.weights = std::move(final_weights);
    input.iterations = iterations;
    input.outer_iterations = outer;
    input.status = status;
    return finish_static(call, std::move(input));
}

namespace {

template <typename Run>
std::expected<StaticSolution, StaticSolveError> tracked_solve(const spp::source::EphemerisSource& source,
                                                              const std::vector<StaticEpoch>& epochs,
                                                              const StaticSolveOptions& options, Run&& influence) {
    const spp::source::Ut1Tracked tracked(source);
    auto core = solve_static_core(tracked, epochs, options, spp::kReferenceRecipe);
    // The refusal is tested before the solver's own result, so it is reported even if the solve
    // succeeded or failed with another error.
    if (tracked.refusal()) return std::unexpected(StaticSolveError(static_error::Ut1OutsideCoverage{*tracked.refusal()}));
    if (!core) return std::unexpected(std::move(core.error()));
    StaticSolution out;
    // Only the base part is assigned. The influence lists stay at their defaults until the
    // callback fills them, and the callback may already read position and residuals from `out`.
    static_cast<CoreStaticSolution&>(out) = std::move(*core);
    influence(tracked, out);
    // The influence solves ask the same tracked source, so they can bring a refusal of their own,
    // which discards the finished solution.
    if (tracked.refusal()) return std::unexpected(StaticSolveError(static_error::Ut1OutsideCoverage{*tracked.refusal()}));
    // Read last so that it also covers what the influence solves met.
    out.metadata.ut1_degraded = tracked.degradation();
    return out;
}

}  // namespace

std::expected<StaticSolution, StaticSolveError> solve_static(const spp::source::EphemerisSource& source,
                                                             const std::vector<StaticEpoch>& epochs,
                                                             const StaticSolveOptions& options) {
    return tracked_solve(source, epochs, options, [&](const spp::source::Ut1Tracked& tracked, StaticSolution& out) {
        // The same source, options and recipe are used as for the full solve, so the shifts
        // reflect the left-out data alone.
        auto lists = build_influence(tracked, epochs, options, spp::kReferenceRecipe, out);
        out.per_epoch_influence = std::move(lists.per_epoch);
        out.per_satellite_batch_influence = std::move(lists.per_satellite_batch);
        out.per_satellite_influence = std::move(lists.per_satellite);
    });
}

std::expected<StaticSolution, StaticSolveError> solve_static_without_influence(
    const spp::source::EphemerisSource& source, const std::vector<StaticEpoch>& epochs,
    const StaticSolveOptions& options) {
    // The empty callback skips the extra solves; refusal and degradation are handled as in
    // solve_static.
    return tracked_solve(source, epochs, options, [](const spp::source::Ut1Tracked&, StaticSolution&) {});
}

}  // namespace veldrian_core::static_positioning
