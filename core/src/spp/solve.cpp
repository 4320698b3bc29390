/*
 * Finds receiver position and clocks by alternating between selecting satellites at the current
 * state and fitting the state to the selected set. solve_tracked runs full fits until two
 * selections in a row agree, polishes with Gauss-Newton steps and, if configured, adds an outer
 * loop of Huber reweighting before calling finish_solution. solve_selected does one fit on a fixed
 * set, and evaluate_used refreshes the rows and residuals of a set that selection no longer
 * returns. All of them work through one iterate, one transmit-state memo and one model cache, so a
 * selection must follow each update before its residuals are used.
 */
#include "spp/solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "astro/math/robust.hpp"
#include "spp/transmit_state_memo.hpp"

namespace veldrian_core::spp {

namespace ls = astro::math::least_squares;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns the first match, as a pointer into the caller's span, or null. solve_tracked refuses
// repeated satellites up front, so there the first match is the only one.
const Observation* find_observation(std::span<const Observation> work, GnssSatelliteId satellite) {
    for (const auto& o : work) {
        if (o.satellite_id == satellite) return &o;
    }
    return nullptr;
}

// Unit vectors from receiver to satellite and observed-minus-modelled pseudoranges, both in the
// order of the satellites asked for.
struct Evaluated {
    std::vector<Vec3> rows;
    std::vector<double> residuals;
};
// Tells the caller that a satellite has a usable model but not with the SBAS grid, which calls for
// a new selection and is not an error.
struct Uncovered {};

SatModelContext context_for(const source::EphemerisSource& source, const SolveInputs& inputs, std::uint32_t recipe,
                            const PlacementMap* placement, const ExactEpoch* exact) {
    return SatModelContext{&source, &inputs, exact, placement, RecipeBytes::from_word(recipe), {}};
}

double norm3(const Vec3& a, const Vec3& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Evaluates exactly the given satellites at the given iterate, with no selection and no weights.
// The answer is complete, Uncovered, or an error; a partly filled result is never returned.
std::expected<std::variant<Evaluated, Uncovered>, SppError> evaluate_used(const source::EphemerisSource& source,
                                                                          const SolveInputs& inputs,
                                                                          std::uint32_t recipe,
                                                                          const PlacementMap* placement,
                                                                          std::span<const GnssSatelliteId> used,
                                                                          const IterateState& iterate) {
    const auto context = context_for(source, inputs, recipe, placement, nullptr);
    Evaluated out;
    out.rows.reserve(used.size());
    out.residuals.reserve(used.size());
    for (const auto& sat : used) {
        const Observation* obs = find_observation(inputs.observations, sat);
        if (!obs) return std::unexpected(SppError(spp_error::EphemerisLost{sat}));
        const double clock = iterate.clock_for(clock_system_of(sat, inputs.qzss_clock));
        const IonosphereChoice choice = choose_ionosphere(inputs, sat);
        auto model = sat_model_checked_with_memos(context, sat, iterate.position, choice, nullptr, nullptr, clock,
                                                  obs->pseudorange_m);
        const auto* m = std::get_if<SatModel>(&model);
        if (!m) {
            // Without the grid in play, a failed model can only be reported as a lost ephemeris.
            // With it, the model is tried again using the default ionosphere choice: success means
            // the grid was the obstacle, failure means the satellite itself is lost.
            if (choice.kind != IonosphereChoice::Kind::SbasGrid) {
                return std::unexpected(SppError(spp_error::EphemerisLost{sat}));
            }
            if (!sat_model(context, sat, iterate.position, IonosphereChoice{}, clock, obs->pseudorange_m)) {
                return std::unexpected(SppError(spp_error::EphemerisLost{sat}));
            }
            return std::variant<Evaluated, Uncovered>(Uncovered{});
        }
        const double range = norm3(m->satellite_position_m, iterate.position);
        out.rows.push_back({(m->satellite_position_m[0] - iterate.position[0]) / range,
                            (m->satellite_position_m[1] - iterate.position[1]) / range,
                            (m->satellite_position_m[2] - iterate.position[2]) / range});
        out.residuals.push_back(obs->pseudorange_m - m->modelled_pseudorange_m);
    }
    return std::variant<Evaluated, Uncovered>(std::move(out));
}

}  // namespace

// Leaves a weight alone while the scaled residual u is at most k and multiplies it by k / u beyond
// that. With k = 1.5 and scale 2, a residual of 2 gives u = 1 and no change, while 6 gives u = 3
// and halves the weight. The scale must not be zero, and residuals must be at least as long as
// weights.
std::vector<double> huber_weights(std::span<const double> weights, std::span<const double> residuals, double scale,
                                  double k) {
    std::vector<double> out;
    out.reserve(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double u = std::fabs(residuals[i] / scale);
        out.push_back(k >= u ? weights[i] : weights[i] * k / u);
    }
    return out;
}

// Translates the field names of the robust helper into those of the solver's input, so the error
// points at something the caller supplied. Unknown fields pass through unchanged, and unknown
// reasons become OutOfRange.
SppError map_robust_error(const astro::math::robust::RobustInputError& e) {
    std::string_view field = e.field;
    if (field == "values" || field == "residuals") field = "robust.residuals";
    else if (field == "scale_floor") field = "robust.scale_floor_m";
    SppInputErrorKind kind = SppInputErrorKind::OutOfRange;
    if (e.reason == "not finite") kind = SppInputErrorKind::NotFinite;
    else if (e.reason == "not positive") kind = SppInputErrorKind::NotPositive;
    else if (e.reason == "negative") kind = SppInputErrorKind::Negative;
    return SppError::invalid(field, kind);
}

namespace {

std::vector<double> huber_weights(const FinalSet& set, double sigma, double k) {
    // The spp:: qualifier is required: unqualified lookup would stop at this three-argument
    // function and not find the outer one.
    return spp::huber_weights(set.weights, set.residuals_m, sigma, k);
}

}  // namespace

// Fits position and clocks to a fixed satellite set. The weights follow the order of used, and
// initial holds x, y, z and then one clock per entry of systems. The answer is a full report, or a
// BareUpdate with parameters only when the SBAS grid stopped covering a satellite during the fit.
// The caller applies either one to its iterate.
std::expected<SolveSelectedAnswer, SppError> solve_selected(
    const source::EphemerisSource& source, const SolveInputs& inputs, std::uint32_t recipe,
    const PlacementMap* placement, bool c4, std::span<const Observation> work, std::span<const GnssSatelliteId> used,
    std::span<const GnssSystem> systems, std::span<const double> weights, std::span<const double> initial,
    const ExactEpoch* exact_receive_epoch, RtklibPlacementQueryMemo* placement_memo,
    std::uint64_t* evaluation_count, SatModelCache* model_cache) {
    // The first satellite that could not be modelled, with the parameters being tried at that
    // moment.
    std::optional<std::pair<GnssSatelliteId, std::vector<double>>> failure;
    // The parameters the solver last accepted, kept by the solver itself:
    // where it stood when an evaluation failed.
    std::vector<double> last_accepted;
    last_accepted.reserve(initial.size());
    auto prepared = prepare_residuals(used, systems, work, inputs, recipe, model_cache);
    // One evaluation of the set, into the solver's own storage: nothing is
    // allocated per evaluation.
    const auto evaluate = [&](std::span<const double> x, std::span<double> r) {
        if (evaluation_count) ++*evaluation_count;
        const auto failed = residual_unweighted_prepared(source, prepared, x, inputs, recipe, placement,
                                                         exact_receive_epoch, placement_memo, r, model_cache);
        if (failed) {
            // Only the first failure is kept, as it decides the outcome after the solver returns.
            if (!failure) failure.emplace(*failed, std::vector<double>(x.begin(), x.end()));
            // NaN keeps a failed evaluation from passing as a valid cost; stale or zero residuals
            // could look like a good fit.
            std::fill(r.begin(), r.end(), kNaN);
        }
    };
    using Evaluate = decltype(evaluate);
    auto problem = ls::LeastSquaresProblem::with_weights_and_fd_min_steps(
        ls::ResidualFn{}, std::vector<double>(initial.begin(), initial.end()), weights, std::nullopt);
    // The solver gets a plain context pointer and a captureless function that casts it back.
    // evaluate is a local, so the problem must not be used after this function returns.
    problem.residual_into = ls::ResidualInto{
        &evaluate,
        [](const void* context, std::span<const double> x, std::span<double> r) {
            (*static_cast<const Evaluate*>(context))(x, r);
        },
        used.size()};
    problem.accepted = &last_accepted;
    const ls::LeastSquaresOptions options{1e-14, 1e-15, 1e-14, 400};
    auto report = ls::solve_trf_with(problem, options, c4);

    // Checked before the report: one failed evaluation overrides whatever the solver concluded.
    if (failure) {
        const GnssSatelliteId sat = failure->first;
        const Observation* obs = find_observation(work, sat);
        if (!obs) return std::unexpected(SppError(spp_error::EphemerisLost{sat}));
        // Loss of grid coverage is possible only with a grid present and ionosphere corrections
        // switched on; otherwise the failure is final.
        if (inputs.sbas_iono_grid && inputs.corrections.ionosphere) {
            const auto& x = failure->second;
            const GnssSystem system = clock_system_of(sat, inputs.qzss_clock);
            const auto it = std::find(systems.begin(), systems.end(), system);
            const std::size_t place = it == systems.end() ? 0 : static_cast<std::size_t>(it - systems.begin());
            // Picks the satellite's own clock from the failing parameters. For the second of two
            // systems, place is 1 and x has five entries, so x[4] is used. A system not in the
            // list falls back to the first clock, and to zero if there are no clocks.
            const double clock = 3 + place < x.size() ? x[3 + place] : (x.size() > 3 ? x[3] : 0.0);
            const auto context = context_for(source, inputs, recipe, placement, exact_receive_epoch);
            // If the satellite can be modelled at the failing point without the grid, the fit
            // merely stepped out of coverage, and the last accepted parameters are a usable place
            // to select again. With no accepted point there is nothing to resume from.
            if (sat_model(context, sat, {x[0], x[1], x[2]}, IonosphereChoice{}, clock, obs->pseudorange_m) &&
                !last_accepted.empty()) {
                return SolveSelectedAnswer(BareUpdate{std::move(last_accepted)});
            }
        }
        return std::unexpected(SppError(spp_error::EphemerisLost{sat}));
    }
    if (!report) return std::unexpected(SppError(spp_error::DegenerateGeometry{report.error()}));
    return SolveSelectedAnswer(std::move(*report));
}

std::expected<ReceiverSolution, SppError> solve_tracked(const source::Ut1Tracked& tracked, const SolveInputs& inputs,
                                                        std::uint32_t with_geodetic, std::uint32_t recipe, bool c4,
                                                        const PlacementMap* placement,
                                                        std::shared_ptr<const ExactEpoch> exact_epoch,
                                                        SolveStats* stats) {
    // A repeated satellite is refused before any source query.
    {
        std::vector<GnssSatelliteId> ids;
        ids.reserve(inputs.observations.size());
        for (const auto& o : inputs.observations) ids.push_back(o.satellite_id);
        if (const auto repeated = id::lowest_repeated(std::move(ids))) {
            return std::unexpected(SppError(spp_error::DuplicateObservation{*repeated}));
        }
    }
    const RecipeBytes bytes = RecipeBytes::from_word(recipe);
    // Wraps the source for the whole solve. Selections, fits and evaluations all go through it, so
    // they share its stored transmit states.
    source::TransmitStateMemo memo(tracked, inputs.observations.size());
    std::optional<RtklibPlacementQueryMemo> placement_memo;
    const ExactEpoch* exact_for_calls = exact_epoch.get();
    // In this mode the receive epoch travels inside the placement memo and the separate pointer is
    // cleared, so the epoch reaches the model by one route only. An exact epoch is preferred; the
    // binary seconds are converted only when none was given.
    if (bytes.measurement_model == 0) {
        std::optional<ExactEpochQuery> receive;
        if (exact_epoch) receive = ExactEpochQuery(*exact_epoch);
        else receive = ExactEpoch::from_binary_j2000_seconds(inputs.t_rx_j2000_s);
        placement_memo.emplace(std::move(receive));
        exact_for_calls = nullptr;
    }
    RtklibPlacementQueryMemo* pmemo = placement_memo ? &*placement_memo : nullptr;
    SatModelCache model_cache(inputs.observations.size());
    std::span<const Observation> work = inputs.observations;
    IterateState iterate = IterateState::from_guess(inputs.initial_guess);

    // Captures the iterate by reference, so each call selects at the position and clocks of that
    // moment.
    const auto select_raw = [&] {
        if (stats) ++stats->selections;
        return select_at_with_query_memo(memo, inputs, recipe, placement, iterate.position, ClockLookup{&iterate},
                                         exact_for_calls, pmemo, &model_cache);
    };
    const auto select_at_state = [&]() -> std::expected<FinalSet, SppError> {
        FinalSet set = select_raw();
        const auto systems = clock_systems(set.used, inputs.qzss_clock);
        // Three position unknowns plus one per clock, with a floor of four: three systems need six
        // satellites, and an empty selection is refused because it still needs four.
        const std::size_t required = systems.size() <= 1 ? 4 : 3 + systems.size();
        if (set.used.size() < required) {
            return std::unexpected(SppError(spp_error::TooFewSatellites{set.used.size(), required}));
        }
        return set;
    };
    const auto run_selected = [&](const FinalSet& set, std::span<const double> weights) {
        const auto systems = clock_systems(set.used, inputs.qzss_clock);
        const auto initial = iterate.parameters(systems);
        auto answer = solve_selected(memo, inputs, recipe, placement, c4, work, set.used, systems, weights, initial,
                                     exact_for_calls, pmemo,
                                     stats ? &stats->residual_evaluations : nullptr, &model_cache);
        // The system list goes back with the answer because the clock parameters are in its order,
        // and IterateState::update needs the same order.
        return std::make_pair(std::move(answer), systems);
    };
    // One Gauss-Newton step on a set; the step, or none.
    const auto gauss_newton = [&](const FinalSet& set,
                                  std::span<const double> weights) -> std::optional<std::vector<double>> {
        // The set's residuals and rows must have been computed at the current iterate, so a
        // selection has to come between two steps. When the step cannot be solved, the iterate is
        // left untouched.
        const auto systems = clock_systems(set.used, inputs.qzss_clock);
        const auto columns = clock_columns(set.used, systems, inputs.qzss_clock);
        const std::size_t n = 3 + systems.size();
        auto dx = rtklib_step(set.line_of_sight, columns, n, weights, set.residuals_m);
        if (!dx) return std::nullopt;
        auto p = iterate.parameters(systems);
        for (std::size_t i = 0; i < n; ++i) p[i] = p[i] + (*dx)[i];
        iterate.update(systems, p);
        return dx;
    };

    std::uint64_t iterations = 0;
    // Counts fits and steps that needed another selection, with a shared limit of ten.
    std::uint64_t pass = 0;
    std::optional<std::vector<GnssSatelliteId>> previous;
    FinalSet final_set;
    while (true) {
        auto selected = select_at_state();
        if (!selected) return std::unexpected(selected.error());
        FinalSet& sel = *selected;
        // The comparison covers order as well as membership. Once two selections agree, a single
        // Gauss-Newton step replaces the full fit.
        if (previous && *previous == sel.used) {
            const auto systems = clock_systems(sel.used, inputs.qzss_clock);
            const auto columns = clock_columns(sel.used, systems, inputs.qzss_clock);
            const std::size_t n = 3 + systems.size();
            const auto dx = rtklib_step(sel.line_of_sight, columns, n, sel.weights, sel.residuals_m);
            // Tested ahead of the pass limit, so singular geometry is reported as degenerate even
            // when the passes have run out.
            if (!dx) return std::unexpected(SppError::degenerate());
            if (pass == 10) return std::unexpected(SppError(spp_error::SelectionUnsettled{10}));
            auto p = iterate.parameters(systems);
            for (std::size_t i = 0; i < n; ++i) p[i] = p[i] + (*dx)[i];
            iterate.update(systems, p);
            ++iterations;
            if (stats) ++stats->gauss_newton_steps;
            const ClockGroup group{3, systems};
            // A step this large means the iterate is still moving: select again and, if the set
            // holds, take another step. The clock group tells the norm that clocks begin at column
            // 3.
            if (rtklib_step_norm(*dx, std::span<const ClockGroup>(&group, 1)) >= 1e-4) {
                previous = sel.used;
                ++pass;
                continue;
            }
            // Refreshes residuals and rows at the final iterate. The unchecked selection is
            // deliberate: a set that has just shrunk below the minimum is handled as a changed set
            // below, not as an error.
            FinalSet again = select_raw();
            if (again.used == sel.used) {
                final_set = std::move(again);
                break;
            }
            // The last tiny step changed the selection. The set that was solved is kept, with rows
            // and residuals recomputed at the new iterate and its weights and variances carried
            // over, so a satellite on a threshold cannot keep the loop going.
            auto evaluated = evaluate_used(memo, inputs, recipe, placement, sel.used, iterate);
            if (!evaluated) return std::unexpected(evaluated.error());
            if (auto* ev = std::get_if<Evaluated>(&*evaluated)) {
                sel.line_of_sight = std::move(ev->rows);
                sel.residuals_m = std::move(ev->residuals);
                final_set = std::move(sel);
                break;
            }
            // Forgetting the previous set forces a full fit on the next selection, since the
            // solved set can no longer be evaluated.
            previous.reset();
            ++pass;
            continue;
        }
        if (pass == 10) return std::unexpected(SppError(spp_error::SelectionUnsettled{10}));
        auto [answer, systems] = run_selected(sel, sel.weights);
        if (!answer) return std::unexpected(answer.error());
        if (auto* report = std::get_if<ls::LeastSquaresReport>(&*answer)) {
            iterate.update(systems, report->solution);
            iterations += report->iterations;
        } else {
            // A bare update has no report, so it adds nothing to the iteration count, but it still
            // uses up a pass.
            iterate.update(systems, std::get<BareUpdate>(*answer).parameters);
        }
        previous = sel.used;
        ++pass;
    }

    FinishCounters counters;
    counters.status = TerminationStatus::SelectionSettled;
    if (inputs.robust) {
        const RobustConfig& robust = *inputs.robust;
        const double k = robust.huber_k;
        auto warm = select_at_state();
        if (!warm) return std::unexpected(warm.error());
        FinalSet current = std::move(*warm);
        auto sigma = astro::math::robust::mad_scale(current.residuals_m, robust.scale_floor_m);
        if (!sigma) return std::unexpected(map_robust_error(sigma.error()));
        // Seeded with the state before the first round, so later rounds are compared with the
        // starting point too.
        OuterCycleDetector<std::vector<GnssSatelliteId>> detector(
            {spp_cycle_clocks(iterate), current.used, huber_weights(current, *sigma, k), iterate.position, *sigma});
        // A limit of N allows N - 1 rounds, so 5 stops after the fourth. With 1 or less the
        // settled set is reported with its selection weights, though the selection and scale above
        // must still succeed.
        if (robust.max_outer > 1) {
            std::uint64_t outer = 0;
            TerminationStatus inner_status = TerminationStatus::SelectionSettled;
            TerminationStatus stop = TerminationStatus::OuterBudgetExhausted;
            bool step_next = false;
            std::optional<double> scale;
            while (true) {
                auto s = astro::math::robust::mad_scale(current.residuals_m, robust.scale_floor_m);
                if (!s) return std::unexpected(map_robust_error(s.error()));
                // Computed from the weights of the latest selection, not from the previous round's
                // Huber weights, so the reductions do not compound.
                const auto hub = huber_weights(current, *s, k);
                scale = *s;
                // Saved before the update, since the step length below compares the state on both
                // sides of it.
                const OuterClocks previous_clocks = spp_cycle_clocks(iterate);
                const Vec3 previous_position = iterate.position;
                ++outer;
                bool bare = false;
                if (step_next) {
                    if (!gauss_newton(current, hub)) return std::unexpected(SppError::degenerate());
                    ++iterations;
                    if (stats) ++stats->gauss_newton_steps;
                    // Clears a status left by an earlier full fit, so an old MaxEvaluations does
                    // not outlive this round.
                    inner_status = TerminationStatus::SelectionSettled;
                } else {
                    auto [answer, systems] = run_selected(current, hub);
                    if (!answer) return std::unexpected(answer.error());
                    if (auto* report = std::get_if<ls::LeastSquaresReport>(&*answer)) {
                        iterate.update(systems, report->solution);
                        inner_status = static_cast<TerminationStatus>(report->status);
                        iterations += report->iterations;
                    } else {
                        iterate.update(systems, std::get<BareUpdate>(*answer).parameters);
                        bare = true;
                    }
                }
                step_next = false;
                if (bare) {
                    auto next = select_at_state();
                    if (!next) return std::unexpected(next.error());
                    // If coverage loss cut the fit short and the selection did not change,
                    // repeating the same fit could stop at the same place, so the next round takes
                    // one Gauss-Newton step instead.
                    step_next = next->used == current.used;
                    current = std::move(*next);
                    if (outer >= robust.max_outer - 1) {
                        stop = TerminationStatus::OuterBudgetExhausted;
                        scale.reset();
                        break;
                    }
                    continue;
                }
                const double d =
                    outer_state_step_m(previous_clocks, previous_position, iterate.position, spp_cycle_clocks(iterate));
                auto next = select_at_state();
                if (!next) return std::unexpected(next.error());
                const bool same = next->used == current.used;
                if (same) {
                    // Keeps the Huber weights that produced this update together with rows and
                    // residuals at the updated state. Using next whole would bring back the
                    // unreduced weights.
                    final_set = FinalSet{current.used,        current.rejected,    hub,
                                         current.variances_m2, next->line_of_sight, next->residuals_m};
                } else {
                    // The selection moved on, but the result must describe the satellites that
                    // were fitted, so those are evaluated again at the new state.
                    auto evaluated = evaluate_used(memo, inputs, recipe, placement, current.used, iterate);
                    if (!evaluated) return std::unexpected(evaluated.error());
                    if (auto* ev = std::get_if<Evaluated>(&*evaluated)) {
                        final_set = FinalSet{current.used,         current.rejected, hub, current.variances_m2,
                                             std::move(ev->rows), std::move(ev->residuals)};
                    } else {
                        // The fitted set cannot be evaluated any more, so the new selection is
                        // reported with its own weights, and the Huber scale is dropped because it
                        // did not shape them.
                        final_set = *next;
                        scale.reset();
                    }
                }
                // Must follow the building of final_set, which still reads the old current.
                current = std::move(*next);
                // Settling takes both an unchanged set and a step below the tolerance; a small
                // step with a changed set goes round again.
                if (same && d < robust.outer_tol_m) {
                    stop = TerminationStatus::SelectionSettled;
                    break;
                }
                // The scale is taken again at the new state, so the detector sees position,
                // clocks, set, weights and scale that belong together.
                auto s2 = astro::math::robust::mad_scale(current.residuals_m, robust.scale_floor_m);
                if (!s2) return std::unexpected(map_robust_error(s2.error()));
                if (detector.closes_cycle({spp_cycle_clocks(iterate), current.used, huber_weights(current, *s2, k),
                                           iterate.position, *s2},
                                          d, robust.outer_tol_m)) {
                    stop = TerminationStatus::OuterOscillation;
                    break;
                }
                if (outer >= robust.max_outer - 1) {
                    stop = TerminationStatus::OuterBudgetExhausted;
                    break;
                }
            }
            // A last fit that ran out of evaluations takes precedence over the loop's own reason.
            // The solution then counts as not converged even if the set and the step had settled.
            counters.status = inner_status == TerminationStatus::MaxEvaluations ? inner_status : stop;
            counters.outer_iterations = outer;
            counters.robust_scale_m = scale;
        }
    }
    counters.iterations = iterations;
    // Only the lowest bit of with_geodetic is read; other bits have no effect here.
    return finish_solution(iterate, std::move(final_set), inputs, (with_geodetic & 1u) != 0, bytes.frame, counters);
}

}  // namespace veldrian_core::spp
