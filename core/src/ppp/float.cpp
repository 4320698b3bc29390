/*
 * Solves static PPP with real-valued ambiguities by iterated least squares over all epochs. The
 * public entry goes through the estimation dispatcher to run_float_epochs and then resolve_float,
 * which first filters the observations and builds a seed in prepare_arc and then iterates. If
 * asked, a residual screen drops the worst observation and solves again, several times over, and
 * its result replaces the first one when the fit improves enough. Filtering and screening remove
 * epochs, so a context carrying a map from solved position to input index has to accompany each
 * reduced epoch list. The fixed solver reuses prepare_arc, assemble_multi and resolve_float.
 */
#include "ppp/float.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "estimation/strategies/estimate.hpp"
#include "ppp/checks.hpp"
#include "ppp/normal.hpp"
#include "ppp/temporal.hpp"

namespace veldrian_core::ppp {

namespace {

// Score a candidate must exceed, and the screen's limits.
constexpr double kScreenThreshold = 4.0;
// The screen starts at depth 1 and stops on reaching 9, so it can remove at most eight
// observations.
constexpr std::uint32_t kScreenDepthLimit = 9;

template <typename Key>
bool named(const std::set<std::pair<std::uint64_t, AmbiguityId>>& keys, std::uint64_t epoch, const Key& id) {
    return keys.contains({epoch, id});
}

// Copies of the epochs without the observations whose (epoch position,
// ambiguity id) is named.
std::vector<FloatEpoch> without_keys(std::vector<FloatEpoch> epochs,
                                     const std::set<std::pair<std::uint64_t, AmbiguityId>>& keys) {
    // The epoch number in a key is compared with the position in the list. Epochs that lose all
    // their observations are kept, so positions do not shift between successive calls.
    if (keys.empty()) return epochs;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        std::erase_if(epochs[i].observations,
                      [&](const FloatObservation& o) { return named<AmbiguityId>(keys, i, o.ambiguity_id); });
    }
    return epochs;
}

// The largest |value| of a range, passing over NaN entries.
double largest_magnitude(std::span<const double> values) {
    double m = 0.0;
    for (double v : values) {
        if (!std::isnan(v)) m = std::max(m, std::fabs(v));
    }
    return m;
}

Mat3 scaled(const Mat3& m, double f) {
    Mat3 out = m;
    for (auto& row : out) {
        for (double& x : row) x *= f;
    }
    return out;
}

// Translates positions in the solved list into the caller's epoch numbers through the map held by
// the context.
std::vector<std::uint64_t> input_indices(const FloatContext& context, std::size_t count) {
    std::vector<std::uint64_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = context.input_epoch_index(i);
    return out;
}

}  // namespace

// Both troposphere blocks also need the model enabled. The ionosphere has one column per ambiguity
// id, so with five ids, zenith delay and gradients on and ionosphere off, the widths are 1, 2, 0
// and 5.
ColumnLayout layout_of(const FloatContext& context, std::size_t epochs, std::size_t ids) {
    const TroposphereOptions& t = *context.tropo;
    return ColumnLayout{epochs, t.enabled && t.estimate_ztd ? 1u : 0u, t.enabled && t.estimate_tropo_gradients ? 2u : 0u,
                        context.estimate_residual_ionosphere ? ids : 0u, ids};
}

std::vector<AmbiguityId> multi_ambiguity_ids(std::span<const FloatEpoch> epochs) {
    // The set removes repeats and sorts, which gives the ambiguity columns a fixed order whatever
    // the order of the observations.
    std::set<AmbiguityId> ids;
    for (const FloatEpoch& e : epochs) {
        for (const FloatObservation& o : e.observations) ids.insert(o.ambiguity_id);
    }
    return {ids.begin(), ids.end()};
}

std::expected<FloatSolution, FloatSolveError> solve_float_epochs(const observables::ObservableEphemerisSource& source,
                                                                 std::span<const FloatEpoch> epochs,
                                                                 FloatState initial_state, FloatSolveConfig config) {
    if (auto ok = validate_float_solve_boundary(epochs, initial_state, config); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = validate_coverage(source, epochs); !ok) return std::unexpected(std::move(ok.error()));
    namespace st = estimation::strategies;
    // The request points at the by-value parameters, so they must stay alive and unmoved until the
    // dispatcher returns.
    st::estimate_request::PppFloat request{&source, epochs, &initial_state, &config};
    auto out = st::estimate(st::EstimateRequest{request}, st::kPppReference);
    if (out) {
        if (auto* solution = std::get_if<st::estimate_output::PppFloat>(&out->value)) return std::move(*solution->solution);
    } else if (auto* error = std::get_if<st::estimate_error::PppFloat>(&out.error().value)) {
        return std::unexpected(std::move(error->error));
    }
    // Neither a float solution nor a float error came back, so there is no value to return and the
    // process stops.
    std::fputs("the PPP reference strategy yields a PPP float solution or a PPP float error\n", stderr);
    std::abort();
}

// The reference strategy selects the clock-reduced normal equations with the
// pivoting solve, the only method the PPP body has.
std::expected<FloatSolution, FloatSolveError> run_float_epochs(const estimation::strategies::CompactRecipe&,
                                                               const observables::ObservableEphemerisSource& source,
                                                               std::span<const FloatEpoch> epochs,
                                                               const FloatState& initial_state,
                                                               const FloatSolveConfig& config) {
    if (auto ok = validate_float_solve_boundary(epochs, initial_state, config); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // Declared before the context, which keeps a pointer to it.
    ModelCache cache;
    const FloatContext context = FloatContext::of(source, config, &cache);
    return resolve_float(context, epochs, initial_state, config.options, config.residual_screen);
}

// Shared by the first float solve and by the fixed solver's re-solves. The seed needs one clock
// per input epoch, because the filtering that decides which epochs remain happens inside.
std::expected<FloatSolution, FloatSolveError> resolve_float(const FloatContext& context,
                                                            std::span<const FloatEpoch> epochs, const FloatState& seed,
                                                            const FloatSolveOptions& options, bool residual_screen) {
    ArcExclusions exclusions;
    // No earlier exclusions or removals are passed on, so a re-solve starts again from all input
    // observations and screens them afresh.
    exclusions.ambiguity_seeds_m = seed.ambiguities_m;
    auto arc = prepare_arc(context, epochs, exclusions, seed);
    if (!arc) return std::unexpected(std::move(arc.error()));
    auto solution = screened_float_solution(context.with_map(arc->solved_epoch_indices), arc->epochs, arc->seed,
                                            options, residual_screen);
    if (!solution) return solution;
    solution->ssr_bias_exclusions = std::move(arc->ssr_bias_exclusions);
    solution->unplaced_observations = std::move(arc->unplaced_observations);
    // The settings travel with the solution so that the fixed solver can repeat the float solve in
    // the same way.
    solution->solve_options = options;
    solution->residual_screen = residual_screen;
    return solution;
}

// The order of the filters matters. Those that name an observation by epoch position come first,
// while the list still matches the input, and empty epochs are dropped at the end. The elevation
// mask thus sees just the observations that survived the exclusions.
std::expected<PreparedArc, FloatSolveError> prepare_arc(const FloatContext& context, std::span<const FloatEpoch> epochs,
                                                        const ArcExclusions& exclusions, const FloatState& state) {
    const observables::ObservableEphemerisSource& source = *context.source;
    const SatelliteClockCorrections* clock_table =
        context.corrections->satellite_clock ? &*context.corrections->satellite_clock : nullptr;
    PreparedArc arc;

    auto unplaced = leave_out_unplaced_observations(epochs, 0);
    arc.unplaced_observations = std::move(unplaced.left_out);
    auto sized = leave_out_ssr_size_refusals(source, unplaced.epochs, 0, clock_table);
    if (!sized) return std::unexpected(std::move(sized.error()));
    for (auto& u : sized->left_out) arc.unplaced_observations.push_back(std::move(u));

    std::set<std::pair<std::uint64_t, AmbiguityId>> given;
    for (const SsrBiasExclusion& e : exclusions.ssr_bias_exclusions) given.insert({e.epoch_index, e.ambiguity_id});
    // No epoch has been dropped so far, so the input index stored in an exclusion is also the
    // position in this list.
    std::vector<FloatEpoch> current = without_keys(std::move(sized->epochs), given);
    std::set<std::pair<std::uint64_t, AmbiguityId>> removed;
    for (const ScreenRemoval& r : exclusions.removals) removed.insert({r.epoch_index, r.ambiguity_id});
    current = without_keys(std::move(current), removed);

    auto excluded = exclude_unresolved_ssr_bias_observations_with_clock(source, current, 0, context.corrections->ppp,
                                                                        clock_table, context.cache);
    if (!excluded) return std::unexpected(std::move(excluded.error()));
    std::set<std::pair<std::uint64_t, AmbiguityId>> fresh;
    for (const SsrBiasExclusion& e : excluded->left_out) fresh.insert({e.epoch_index, e.ambiguity_id});
    current = without_keys(std::move(excluded->epochs), fresh);
    // Holds the newly found exclusions alone. Those passed in are not repeated, and fix_once joins
    // the two lists itself.
    arc.ssr_bias_exclusions = std::move(excluded->left_out);

    // Old and new exclusions are counted together, and the shortfall is tested when there is at
    // least one, so that the error can name the exclusions as its cause.
    const std::size_t exclusion_count = exclusions.ssr_bias_exclusions.size() + arc.ssr_bias_exclusions.size();
    if (exclusion_count > 0) {
        if (auto shortfall = observation_shortfall(current, *context.tropo, context.estimate_residual_ionosphere)) {
            return std::unexpected(FloatSolveError{float_error::InsufficientObservationsAfterSsrBiasExclusion{
                exclusion_count, shortfall->first, shortfall->second}});
        }
    }

    if (context.elevation_cutoff_deg) {
        // The mask works from the state passed in, so a different starting state can keep a
        // different set of observations.
        auto masked = apply_elevation_cutoff(source, current, state, *context.tropo, context.estimate_residual_ionosphere,
                                             clock_table, *context.elevation_cutoff_deg);
        if (!masked) return std::unexpected(std::move(masked.error()));
        current = std::move(*masked);
    }

    // From here on positions and input indices may differ, and solved_epoch_indices is the link
    // between them.
    KeptEpochs kept = drop_empty_epochs(current);
    if (kept.epochs.empty()) {
        return std::unexpected(FloatSolveError::invalid_input("ppp epochs", "no epoch has an observation"));
    }
    arc.epochs = std::move(kept.epochs);
    arc.solved_epoch_indices = std::move(kept.input_indices);

    arc.seed.position_m = state.position_m;
    arc.seed.ztd_m = state.ztd_m;
    arc.seed.tropo_gradient_north_m = state.tropo_gradient_north_m;
    arc.seed.tropo_gradient_east_m = state.tropo_gradient_east_m;
    arc.seed.residual_ionosphere_m = state.residual_ionosphere_m;
    arc.seed.clocks_m.reserve(arc.epochs.size());
    // Clocks are picked by input index: if epochs 0 and 2 remain, clocks 0 and 2 of the state
    // become clocks 0 and 1 of the seed. The state therefore needs a clock for each input epoch.
    for (std::uint64_t i : arc.solved_epoch_indices) arc.seed.clocks_m.push_back(state.clocks_m[i]);
    arc.seed.ambiguities_m = state.ambiguities_m;
    for (const FloatEpoch& e : arc.epochs) {
        for (const FloatObservation& o : e.observations) {
            // A value in the state wins, then one from the exclusions, then phase minus code of
            // the first observation with that id. That difference is a usable start in metres
            // because the geometric range is common to both and cancels.
            if (arc.seed.ambiguities_m.contains(o.ambiguity_id)) continue;
            const auto seed = exclusions.ambiguity_seeds_m.find(o.ambiguity_id);
            arc.seed.ambiguities_m[o.ambiguity_id] =
                seed != exclusions.ambiguity_seeds_m.end() ? seed->second : o.phase_m - o.code_m;
        }
    }
    return arc;
}

// Each pass linearises at the current state, solves for a step and adds it, until all steps are
// within their tolerances or the limit is reached. The seed must hold a value for each id in ids,
// or the solve is refused.
std::expected<FloatSolution, FloatSolveError> iterate_multi_steps(const FloatContext& context,
                                                                  std::span<const FloatEpoch> epochs,
                                                                  const std::vector<AmbiguityId>& ids, FloatState state,
                                                                  const FloatSolveOptions& options) {
    const std::size_t n = epochs.size();
    const std::size_t m = ids.size();
    const ColumnLayout layout = layout_of(context, n, m);
    // At least one pass is made, even with a limit of 0.
    const std::uint64_t cap = std::max<std::uint64_t>(1, options.max_iterations);
    const ModelContext model = context.model();
    for (std::uint64_t k = 1;; ++k) {
        // The rows point at the ambiguities of the current state, so they are rebuilt each time
        // that state is replaced.
        auto rows = build_sparse_rows(model, epochs, n, AmbiguityLayout{&ids, &state.ambiguities_m}, state);
        if (!rows) return std::unexpected(std::move(rows.error()));
        auto dx = solve_normal_equations(std::span<const SparseRow>(*rows), layout);
        if (!dx) return std::unexpected(std::move(dx.error()));
        const std::vector<double>& x = *dx;

        FloatState next;
        for (std::size_t i = 0; i < 3; ++i) next.position_m[i] = state.position_m[i] + x[i];
        next.clocks_m = state.clocks_m;
        for (std::size_t i = 0; i < std::min(n, next.clocks_m.size()); ++i) next.clocks_m[i] += x[3 + i];
        // Walks through the optional blocks in column order. With 4 epochs, 6 ids, zenith delay
        // and gradients but no ionosphere, the zenith delay is at 7, the gradients at 8 and 9, and
        // the ambiguities at 10 to 15.
        std::size_t at = 3 + n;
        double ztd_step = 0.0;
        next.ztd_m = state.ztd_m;
        if (layout.ztd) {
            ztd_step = x[at];
            next.ztd_m += ztd_step;
            at += 1;
        }
        double gradient_step = 0.0;
        next.tropo_gradient_north_m = state.tropo_gradient_north_m;
        next.tropo_gradient_east_m = state.tropo_gradient_east_m;
        if (layout.gradients) {
            next.tropo_gradient_north_m += x[at];
            next.tropo_gradient_east_m += x[at + 1];
            // The gradient step is measured separately here because it is held to the zenith delay
            // tolerance, not to that of the ambiguities.
            gradient_step = largest_magnitude(std::span(x).subspan(at, 2));
            at += 2;
        }
        // Marks the start of the ionosphere and ambiguity columns, whose largest step is compared
        // with the ambiguity tolerance.
        const std::size_t iono_at = at;
        if (layout.ionosphere) {
            for (std::size_t j = 0; j < m; ++j) {
                const auto it = state.residual_ionosphere_m.find(ids[j]);
                // An id with no ionosphere value yet starts from zero, unlike a missing ambiguity,
                // which is refused below.
                const double current = it == state.residual_ionosphere_m.end() ? 0.0 : it->second;
                next.residual_ionosphere_m[ids[j]] = current + x[at + j];
            }
            at += m;
        }
        for (std::size_t j = 0; j < m; ++j) {
            const auto it = state.ambiguities_m.find(ids[j]);
            if (it == state.ambiguities_m.end()) return std::unexpected(FloatSolveError::missing_ambiguity(ids[j]));
            next.ambiguities_m[ids[j]] = it->second + x[at + j];
        }

        const double p = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        const double c = largest_magnitude(std::span(x).subspan(3, n));
        const double a = largest_magnitude(std::span(x).subspan(iono_at, x.size() - iono_at));
        const double z = std::fabs(ztd_step);
        const bool converged = p <= options.position_tolerance_m && c <= options.clock_tolerance_m &&
                               gradient_step <= options.ztd_tolerance_m && z <= options.ztd_tolerance_m &&
                               a <= options.ambiguity_tolerance_m;
        // The state handed on already contains the final small step, so residuals and covariance
        // are evaluated at the updated point.
        if (converged) return finalize_multi(context, epochs, ids, next, k, true, FloatStatus::StateTolerance);
        // Reaching the limit still produces a solution, which carries converged = false and the
        // status MaxIterations for the caller to check.
        if (k >= cap) return finalize_multi(context, epochs, ids, next, cap, false, FloatStatus::MaxIterations);
        state = std::move(next);
    }
}

std::expected<FloatSolution, FloatSolveError> finalize_multi(const FloatContext& context,
                                                             std::span<const FloatEpoch> epochs,
                                                             const std::vector<AmbiguityId>& ids,
                                                             const FloatState& state, std::uint64_t iterations,
                                                             bool converged, FloatStatus status) {
    auto s = assemble_multi(context, epochs, AmbiguityLayout{&ids, &state.ambiguities_m}, state);
    if (!s) return s;
    s->ambiguities_m = state.ambiguities_m;
    s->converged = converged;
    s->status = status;
    s->iterations = iterations;
    s->used_sats.reserve(ids.size());
    for (const AmbiguityId& id : ids) s->used_sats.push_back(id.text);
    // The output check comes last because it needs the completed solution, and a failure replaces
    // the solution with an error.
    if (auto ok = validate_float_solution_output(*s, epochs.size()); !ok) return std::unexpected(std::move(ok.error()));
    return s;
}

// Builds the part of a solution that float and fixed solves have in common: residuals, their
// statistics and the covariances, all evaluated at the given state. With an id list the
// ambiguities count as unknowns, and with a null list they are constants. Convergence, status and
// the satellite list are left to the caller.
std::expected<FloatSolution, FloatSolveError> assemble_multi(const FloatContext& context,
                                                             std::span<const FloatEpoch> epochs,
                                                             const AmbiguityLayout& ambiguities,
                                                             const FloatState& state) {
    const std::size_t n = epochs.size();
    const ModelContext model = context.model();
    auto residuals = residual_rows(model, epochs, n, ambiguities.values, state);
    if (!residuals) return std::unexpected(std::move(residuals.error()));
    auto rows = build_sparse_rows(model, epochs, n, ambiguities, state);
    if (!rows) return std::unexpected(std::move(rows.error()));
    // Without an id list the values supply the count, since the ionosphere still needs one column
    // per id. The ambiguity columns are then set to none.
    const std::size_t id_count = ambiguities.ids ? ambiguities.ids->size() : ambiguities.values->size();
    ColumnLayout layout = layout_of(context, n, id_count);
    if (!ambiguities.ids) layout.ambiguities = 0;
    auto covariance = ppp_position_covariance(std::span<const SparseRow>(*rows), layout, state.position_m);
    if (!covariance) return std::unexpected(std::move(covariance.error()));

    FloatSolution s;
    double code_sum = 0.0;
    double phase_sum = 0.0;
    for (const FloatResidual& r : *residuals) {
        code_sum += r.code_m * r.code_m;
        phase_sum += r.phase_m * r.phase_m;
    }
    // Guards the division. With residuals of 3 and 4 the RMS is sqrt(25 / 2), about 3.54, and the
    // weights play no part in it.
    if (!residuals->empty()) {
        s.code_rms_m = std::sqrt(code_sum / static_cast<double>(residuals->size()));
        s.phase_rms_m = std::sqrt(phase_sum / static_cast<double>(residuals->size()));
    }
    s.weighted_rms_m = weighted_rms(*residuals);
    // Filled before the correlation estimate, which takes these indices as an argument.
    s.solved_epoch_indices = input_indices(context, n);
    s.temporal_correlation = estimate_temporal_correlation(*residuals, epochs, s.solved_epoch_indices);

    s.position_m = state.position_m;
    s.epoch_clocks_m = state.clocks_m;
    // Left unset when the zenith delay was not estimated, which is why fix_once reads it with a
    // fallback of 0.
    if (layout.ztd) s.ztd_residual_m = state.ztd_m;
    if (layout.gradients) {
        s.tropo_gradient_north_m = state.tropo_gradient_north_m;
        s.tropo_gradient_east_m = state.tropo_gradient_east_m;
        s.tropo_gradient_covariance_m2 = covariance->gradient_m2;
        s.formal_tropo_gradient_covariance_m2 = covariance->formal_gradient_m2;
    }
    s.residual_ionosphere_m = state.residual_ionosphere_m;
    s.position_covariance_ecef_m2 = covariance->ecef_m2;
    s.position_covariance_enu_m2 = covariance->enu_m2;
    s.formal_position_covariance_ecef_m2 = covariance->formal_ecef_m2;
    s.formal_position_covariance_enu_m2 = covariance->formal_enu_m2;
    s.posterior_variance_factor = covariance->posterior_variance_factor;
    s.position_covariance_scale_factor = covariance->scale_factor;
    // Each factor is raised to at least 1, so the result cannot shrink the covariance: 0.8 and 3
    // give 3, while 2 and 3 give 6.
    s.temporal_position_covariance_scale_factor =
        std::max(1.0, s.posterior_variance_factor) * std::max(1.0, s.temporal_correlation.variance_inflation_factor);
    // The scaling starts from the formal matrix because the factor already contains the posterior
    // variance, which would otherwise count twice.
    s.temporal_position_covariance_ecef_m2 =
        scaled(s.formal_position_covariance_ecef_m2, s.temporal_position_covariance_scale_factor);
    s.temporal_position_covariance_enu_m2 =
        scaled(s.formal_position_covariance_enu_m2, s.temporal_position_covariance_scale_factor);
    // Moved at the very end, as the statistics above still read the residuals.
    s.residuals_m = std::move(*residuals);
    return s;
}

// ---- residual screen -------------------------------------------------------

void exclude_observation(FloatEpoch& epoch, const AmbiguityId& id) {
    std::erase_if(epoch.observations, [&](const FloatObservation& o) { return o.ambiguity_id == id; });
}

// Scores the code and the phase of each observation separately as |residual| times weight and
// names the observation with the highest score. Removing it drops both measurements, whichever of
// them was the outlier.
std::expected<std::optional<ScreenRemoval>, FloatSolveError> worst_multi_residual(const FloatContext& context,
                                                                                   std::span<const FloatEpoch> epochs,
                                                                                   const FloatState& state) {
    auto rows = residual_rows(context.model(), epochs, epochs.size(), &state.ambiguities_m, state);
    if (!rows) return std::unexpected(std::move(rows.error()));
    const FloatResidual* worst = nullptr;
    double best = 0.0;
    for (const FloatResidual& r : *rows) {
        for (double score : {std::fabs(r.code_m) * r.code_weight, std::fabs(r.phase_m) * r.phase_weight}) {
            // Total order, the later of equal scores winning.
            if (worst == nullptr || std::strong_order(score, best) >= 0) {
                worst = &r;
                best = score;
            }
        }
    }
    // A score of exactly 4 is tolerated. The negated comparison also yields no candidate when the
    // best score is NaN.
    if (worst == nullptr || !(best > kScreenThreshold)) return std::optional<ScreenRemoval>{};
    return std::optional<ScreenRemoval>{ScreenRemoval{worst->epoch_index, worst->ambiguity_id}};
}

double solution_weighted_rms(const FloatContext& context, std::span<const FloatEpoch> epochs,
                             const FloatSolution& solution, const FloatState& base) {
    const FloatState state = state_from_solution(solution, base);
    auto rows = residual_rows(context.model(), epochs, epochs.size(), &state.ambiguities_m, state);
    // A failed evaluation becomes infinity, which the finiteness test in screened_float_solution
    // turns into keeping the unscreened solution.
    if (!rows) return std::numeric_limits<double>::infinity();
    return weighted_rms(*rows);
}

// Removes one observation, solves again and calls itself with the result. Wherever it cannot go on
// it hands back the last screen together with the solution that belongs to it, so the two must be
// replaced as a pair. An error in a re-solve is passed up and ends the whole solve.
std::expected<ScreenStep, FloatSolveError> run_residual_screen(const FloatContext& context, ScreenEpochs screen,
                                                               const FloatState& seed,
                                                               const FloatSolveOptions& options,
                                                               FloatSolution current, std::uint32_t depth) {
    if (depth >= kScreenDepthLimit) return std::pair{std::move(screen), std::move(current)};
    // The map has to be that of the current screen, because the removal found next names its epoch
    // by input index.
    const FloatContext here = context.with_map(screen.input_indices);
    auto candidate = worst_multi_residual(here, screen.epochs, state_from_solution(current, seed));
    if (!candidate) return std::unexpected(std::move(candidate.error()));
    if (!*candidate) {
        // At depth 1 nothing has been removed yet, so the caller can keep its first solution
        // without comparing. Deeper down, a lack of candidates means that the earlier removals
        // were enough.
        if (depth == 1) return ScreenUnchanged{};
        return std::pair{std::move(screen), std::move(current)};
    }
    const ScreenRemoval& removal = **candidate;

    ScreenEpochs next;
    for (std::size_t i = 0; i < screen.epochs.size(); ++i) {
        // Works on a copy, since the unreduced screen is still needed if one of the checks below
        // gives up.
        FloatEpoch epoch = screen.epochs[i];
        if (screen.input_indices[i] == removal.epoch_index) exclude_observation(epoch, removal.ambiguity_id);
        if (epoch.observations.empty()) continue;
        next.epochs.push_back(std::move(epoch));
        // Epochs and indices are appended together, so both lists stay aligned when an emptied
        // epoch is skipped.
        next.input_indices.push_back(screen.input_indices[i]);
    }
    next.removals = screen.removals;
    next.removals.push_back(removal);
    // At least two epochs must remain; otherwise the removal is not carried out.
    if (next.epochs.size() < 2) return std::pair{std::move(screen), std::move(current)};

    const std::vector<AmbiguityId> ids = multi_ambiguity_ids(next.epochs);
    std::size_t observations = 0;
    for (const FloatEpoch& e : next.epochs) observations += e.observations.size();
    const ColumnLayout layout = layout_of(context, next.epochs.size(), ids.size());
    const std::size_t parameters = next.epochs.size() + layout.ztd + layout.gradients + ids.size() + layout.ionosphere + 3;
    // Each observation supplies two equations, code and phase. With 10 epochs, 5 ids and a zenith
    // delay there are 10 + 1 + 5 + 3 = 19 parameters, so 9 observations are too few and 10
    // suffice. At least four ids must also remain.
    if (!(ids.size() > 3) || parameters > 2 * observations) return std::pair{std::move(screen), std::move(current)};

    FloatState reseed;
    // The new solve starts from the original seed and not from the current solution, so nothing
    // estimated with the removed observation carries over. All epochs share the first seed clock,
    // which avoids matching clocks to the reduced list.
    reseed.clocks_m.assign(next.epochs.size(), seed.clocks_m.empty() ? 0.0 : seed.clocks_m.front());
    reseed.position_m = seed.position_m;
    reseed.ztd_m = seed.ztd_m;
    reseed.tropo_gradient_north_m = seed.tropo_gradient_north_m;
    reseed.tropo_gradient_east_m = seed.tropo_gradient_east_m;
    for (const FloatEpoch& e : next.epochs) {
        // Only the first observation of an id sets its start value, because try_emplace leaves an
        // existing entry alone.
        for (const FloatObservation& o : e.observations) reseed.ambiguities_m.try_emplace(o.ambiguity_id, o.phase_m - o.code_m);
    }
    auto solved = iterate_multi_steps(context.with_map(next.input_indices), next.epochs, ids, std::move(reseed), options);
    if (!solved) return std::unexpected(std::move(solved.error()));
    return run_residual_screen(context, std::move(next), seed, options, std::move(*solved), depth + 1);
}

std::expected<FloatSolution, FloatSolveError> screened_float_solution(const FloatContext& context,
                                                                      std::span<const FloatEpoch> epochs,
                                                                      const FloatState& seed,
                                                                      const FloatSolveOptions& options,
                                                                      bool residual_screen) {
    auto solution = iterate_multi_steps(context, epochs, multi_ambiguity_ids(epochs), seed, options);
    if (!solution || !residual_screen) return solution;
    // Measured over all epochs before any removal, as the reference for the comparison at the end.
    const double w0 = solution_weighted_rms(context, epochs, *solution, seed);
    ScreenEpochs screen;
    screen.epochs.assign(epochs.begin(), epochs.end());
    screen.input_indices = input_indices(context, epochs.size());
    // The solution is copied into the screen so that the original remains available as the
    // fallback.
    auto step = run_residual_screen(context, std::move(screen), seed, options, *solution, 1);
    if (!step) return std::unexpected(std::move(step.error()));
    auto* screened = std::get_if<std::pair<ScreenEpochs, FloatSolution>>(&*step);
    if (screened == nullptr) return solution;
    auto& [screen_epochs, screened_solution] = *screened;
    FloatState base;
    // The base needs one clock for each epoch of the reduced list, which can be shorter than the
    // original.
    base.clocks_m.assign(screen_epochs.epochs.size(), 0.0);
    const double w1 =
        solution_weighted_rms(context.with_map(screen_epochs.input_indices), screen_epochs.epochs, screened_solution, base);
    // The screened result must more than halve the weighted RMS: from 3.0, a value of 1.4 is
    // accepted and 1.5 is not. If nothing was removed the two values agree and the first solution
    // stays.
    if (std::isfinite(w0) && std::isfinite(w1) && 2.0 * w1 < w0) {
        // Recorded so that the fixed solver leaves out the same observations when it prepares its
        // arc.
        screened_solution.residual_screen_removals = std::move(screen_epochs.removals);
        return std::move(screened_solution);
    }
    return solution;
}

}  // namespace veldrian_core::ppp
