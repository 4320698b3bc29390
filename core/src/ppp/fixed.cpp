/*
 * Turns a float PPP solution into one whose ambiguities are held at integer cycles.
 * solve_fixed_from_float validates the input and sends it through the estimation dispatcher, while
 * run_fixed_from_float loops over fix_once. Each attempt prepares the arc again from the input
 * epochs, takes the ambiguity covariance from the normal equations, searches the integers and
 * iterates the remaining unknowns with the ambiguities held. If the prepared arc contains
 * ambiguities the float solution does not list, the attempt returns their ids instead, and the
 * float is solved again before the next attempt.
 */
#include "ppp/fixed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>

#include "estimation/strategies/estimate.hpp"
#include "estimation/substrate/ambiguity.hpp"
#include "interrupt/interrupt.hpp"
#include "ppp/checks.hpp"
#include "ppp/normal.hpp"

namespace veldrian_core::ppp {

namespace {

FixedSolveError prerequisite(FloatSolveError error) { return {fixed_error::Float{std::move(error)}}; }

// A row build that finds no value for an observation's ambiguity reports the
// missing fixed ambiguity; any other refusal is a float prerequisite.
FixedSolveError from_rows(FloatSolveError error) {
    if (auto* missing = std::get_if<float_error::MissingAmbiguity>(&error.value)) {
        return {fixed_error::MissingFixedAmbiguity{std::move(missing->ambiguity_id)}};
    }
    return prerequisite(std::move(error));
}

// Zero clocks for every input epoch, everything else zero or empty.
FloatState zero_base(std::size_t epochs) {
    FloatState base;
    base.clocks_m.assign(epochs, 0.0);
    return base;
}

// An empty range gives 0, which passes any non-negative tolerance, so a block without columns does
// not hold up convergence.
double largest_magnitude(std::span<const double> values) {
    double m = 0.0;
    for (double v : values) {
        if (!std::isnan(v)) m = std::max(m, std::fabs(v));
    }
    return m;
}

// The pointer refers into the map and is null when the id is absent, which lets each caller choose
// the error it reports.
template <typename Map>
const typename Map::mapped_type* find_value(const Map& map, const AmbiguityId& id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

struct IteratedFixed {
    FloatState state;
    std::uint64_t iterations = 0;
    bool converged = false;
};

// Position, clocks and atmosphere with every ambiguity held at its fixed
// value; the ambiguity tolerance plays no part in convergence.
std::expected<IteratedFixed, FixedSolveError> iterate_fixed(const FloatContext& context,
                                                            std::span<const FloatEpoch> epochs,
                                                            const std::map<AmbiguityId, double>& fixed_m,
                                                            FloatState state, const FloatSolveOptions& options) {
    const std::size_t n = epochs.size();
    ColumnLayout layout = layout_of(context, n, fixed_m.size());
    // The layout is first sized with the number of fixed ids because the ionosphere block has one
    // column per id. The ambiguity columns are then removed, since held values are not unknowns.
    layout.ambiguities = 0;
    // A limit of 0 still runs one iteration.
    const std::uint64_t cap = std::max<std::uint64_t>(1, options.max_iterations);
    const ModelContext model = context.model();
    // A null id list means that no ambiguity columns are wanted and the values are taken as
    // constants.
    const AmbiguityLayout held{nullptr, &fixed_m};
    for (std::uint64_t k = 1;; ++k) {
        auto rows = build_sparse_rows(model, epochs, n, held, state);
        if (!rows) return std::unexpected(from_rows(std::move(rows.error())));
        auto dx = solve_normal_equations(std::span<const SparseRow>(*rows), layout);
        if (!dx) return std::unexpected(prerequisite(std::move(dx.error())));
        const std::vector<double>& x = *dx;

        for (std::size_t i = 0; i < 3; ++i) state.position_m[i] += x[i];
        for (std::size_t i = 0; i < std::min(n, state.clocks_m.size()); ++i) state.clocks_m[i] += x[3 + i];
        // The columns run position, clocks, zenith delay, gradients, ionosphere. With 10 epochs
        // and all blocks present, the zenith delay is at 13, the gradients at 14 and 15, and the
        // ionosphere starts at 16.
        std::size_t at = 3 + n;
        double ztd_step = 0.0;
        if (layout.ztd) {
            ztd_step = x[at];
            state.ztd_m += ztd_step;
            at += 1;
        }
        // Taken before the gradients, so that the rest covers gradients and ionosphere together.
        // Both are held to the zenith delay tolerance.
        const std::size_t rest_at = at;
        if (layout.gradients) {
            state.tropo_gradient_north_m += x[at];
            state.tropo_gradient_east_m += x[at + 1];
            at += 2;
        }
        if (layout.ionosphere) {
            std::size_t j = 0;
            for (const auto& [id, value] : fixed_m) {
                (void)value;
                // Steps are matched to ids by the sorted order of the map, so the ionosphere
                // columns must follow that same order. An id without an entry starts from zero.
                state.residual_ionosphere_m[id] = state.residual_ionosphere_m[id] + x[at + j];
                ++j;
            }
        }
        const double p = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        const double c = largest_magnitude(std::span(x).subspan(3, n));
        const double rest = largest_magnitude(std::span(x).subspan(rest_at, x.size() - rest_at));
        const bool converged = p <= options.position_tolerance_m && c <= options.clock_tolerance_m &&
                               std::fabs(ztd_step) <= options.ztd_tolerance_m && rest <= options.ztd_tolerance_m;
        if (converged) return IteratedFixed{std::move(state), k, true};
        // Running out of iterations is not an error: the last state is returned, with its final
        // step applied, and marked as not converged.
        if (k >= cap) return IteratedFixed{std::move(state), cap, false};
    }
}

}  // namespace

std::vector<double> fixed_seed_clocks(const FloatSolution& solution, std::size_t count) {
    // The shorter of the two lists bounds the search, so best is a valid index into both.
    const std::size_t k = std::min(solution.solved_epoch_indices.size(), solution.epoch_clocks_m.size());
    std::vector<double> clocks(count, 0.0);
    if (k == 0) return clocks;
    for (std::size_t c = 0; c < count; ++c) {
        interrupt::poll();
        std::size_t best = 0;
        std::uint64_t best_distance = std::numeric_limits<std::uint64_t>::max();
        for (std::size_t i = 0; i < k; ++i) {
            const std::uint64_t s = solution.solved_epoch_indices[i];
            // The larger value comes first because the unsigned difference would otherwise wrap.
            // With solved epochs 0 and 4, epoch 3 takes the clock of 4, while epoch 2 is at
            // distance 2 from both and keeps that of 0, as the comparison below is strict.
            const std::uint64_t d = s > c ? s - c : c - s;
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        clocks[c] = solution.epoch_clocks_m[best];
    }
    return clocks;
}

std::expected<FixedSolution, FixedSolveError> solve_fixed_from_float(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    FloatSolution float_solution, FixedSolveConfig config) {
    if (auto ok = validate_fixed_solve_boundary(epochs, float_solution, config); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = validate_coverage(source, epochs); !ok) {
        return std::unexpected(FixedSolveError{fixed_error::Float{std::move(ok.error())}});
    }
    namespace st = estimation::strategies;
    // The request holds pointers to the by-value parameters, which live until the dispatcher has
    // returned.
    st::estimate_request::PppFixed request{&source, epochs, &float_solution, &config};
    auto out = st::estimate(st::EstimateRequest{request}, st::kPppReference);
    if (out) {
        if (auto* solution = std::get_if<st::estimate_output::PppFixed>(&out->value)) return std::move(*solution->solution);
    } else if (auto* error = std::get_if<st::estimate_error::PppFixed>(&out.error().value)) {
        return std::unexpected(std::move(error->error));
    }
    // Reached when the dispatcher answers with some other kind of output or error, which no caller
    // could interpret as a PPP fixed result.
    std::fputs("the PPP reference strategy yields a PPP fixed solution or a PPP fixed error\n", stderr);
    std::abort();
}

std::expected<FixedSolution, FixedSolveError> run_fixed_from_float(const estimation::strategies::CompactRecipe&,
                                                                   const observables::ObservableEphemerisSource& source,
                                                                   std::span<const FloatEpoch> epochs,
                                                                   const FloatSolution& float_solution,
                                                                   const FixedSolveConfig& config) {
    if (auto ok = validate_fixed_solve_boundary(epochs, float_solution, config); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // The context keeps a pointer to this cache, so the cache is declared first and outlives it.
    // All attempts and re-solves share it.
    ModelCache cache;
    const FloatContext context = FloatContext::of(source, config, &cache);
    FloatSolution current = float_solution;
    std::set<std::string> resolved;
    for (;;) {
        auto attempt = fix_once(context, epochs, current, config);
        if (!attempt) return std::unexpected(std::move(attempt.error()));
        if (auto* fixed = std::get_if<FixedSolution>(&*attempt)) return std::move(*fixed);
        const ResolveRequest& request = std::get<ResolveRequest>(*attempt);
        // Each id may cause one re-solve, so the loop ends.
        for (const std::string& id : request.ids) {
            // An id asked for a second time means that its re-solve did not bring it into the
            // float solution, and another round would not help.
            if (resolved.contains(id)) return std::unexpected(prerequisite(FloatSolveError::missing_ambiguity(AmbiguityId(id))));
        }
        resolved.insert(request.ids.begin(), request.ids.end());
        FloatState seed = state_from_solution(current, zero_base(epochs.size()));
        // The solution has one clock per solved epoch, but prepare_arc looks clocks up by input
        // epoch, so the list is spread over all input epochs first.
        seed.clocks_m = fixed_seed_clocks(current, epochs.size());
        // The options and the screen setting are those recorded in the float solution, not the
        // ones of the fixed configuration, so the re-solve runs like the solve it replaces.
        auto again = resolve_float(context, epochs, seed, current.solve_options, current.residual_screen);
        if (!again) return std::unexpected(prerequisite(std::move(again.error())));
        current = std::move(*again);
    }
}

// Returns a finished solution, a list of ids that need a float re-solve, or an error. The float
// solution is only read, and the caller decides whether to try again.
std::expected<FixAttempt, FixedSolveError> fix_once(const FloatContext& context, std::span<const FloatEpoch> epochs,
                                                    const FloatSolution& float_solution,
                                                    const FixedSolveConfig& config) {
    const FloatSolution& fl = float_solution;
    FloatState seed;
    seed.clocks_m = fixed_seed_clocks(fl, epochs.size());
    seed.position_m = fl.position_m;
    seed.ztd_m = fl.ztd_residual_m.value_or(0.0);
    seed.tropo_gradient_north_m = fl.tropo_gradient_north_m.value_or(0.0);
    seed.tropo_gradient_east_m = fl.tropo_gradient_east_m.value_or(0.0);
    seed.residual_ionosphere_m = fl.residual_ionosphere_m;

    // Observations that the float solve excluded or screened out stay out of the fixed arc too.
    // The last member is empty, so prepare_arc seeds the ambiguities from phase minus code. These
    // seeds do not matter later, as the iteration takes its ambiguities from the fixed values.
    ArcExclusions exclusions{fl.ssr_bias_exclusions, fl.residual_screen_removals, {}};
    auto arc = prepare_arc(context, epochs, exclusions, seed);
    if (!arc) return std::unexpected(prerequisite(std::move(arc.error())));
    std::vector<SsrBiasExclusion> all_exclusions = fl.ssr_bias_exclusions;
    for (SsrBiasExclusion& e : arc->ssr_bias_exclusions) all_exclusions.push_back(std::move(e));

    const std::vector<AmbiguityId> active = multi_ambiguity_ids(arc->epochs);
    const std::set<std::string> listed(fl.used_sats.begin(), fl.used_sats.end());
    ResolveRequest request;
    // An id without a float estimate has no real value to round, so the attempt stops before any
    // matrix is built.
    for (const AmbiguityId& id : active) {
        if (!listed.contains(id.text)) request.ids.push_back(id.text);
    }
    if (!request.ids.empty()) return request;

    std::vector<AmbiguityId> search;
    // With no mask and nothing left out, the float solution's own list is searched in its own
    // order. Otherwise the list shrinks to the ids still observed: if A, B, C and D were estimated
    // and C lost all its observations, A, B and D are searched. This order fixes the order of the
    // covariance, the vector and the results below.
    if (!config.elevation_cutoff_deg && all_exclusions.empty() && arc->unplaced_observations.empty() &&
        fl.residual_screen_removals.empty()) {
        for (const std::string& id : fl.used_sats) search.emplace_back(id);
    } else {
        search = active;
    }
    const std::size_t m = search.size();
    const std::size_t n = arc->epochs.size();
    const FloatContext here = context.with_map(arc->solved_epoch_indices);

    FloatState linear = state_from_solution(fl, zero_base(epochs.size()));
    // The rows are linearised at the float solution, but its clocks must line up with the epochs
    // of the prepared arc, so the arc's seed clocks replace them.
    linear.clocks_m = arc->seed.clocks_m;
    auto rows = build_sparse_rows(here.model(), arc->epochs, n, AmbiguityLayout{&search, &linear.ambiguities_m}, linear);
    if (!rows) return std::unexpected(from_rows(std::move(rows.error())));
    const ColumnLayout layout = layout_of(context, n, m);
    auto normal = reduced_normal_equations(std::span<const SparseRow>(*rows), layout);
    if (!normal) return std::unexpected(prerequisite(FloatSolveError::singular()));
    // The clocks are already eliminated from the reduced matrix, so n does not enter the offset.
    // With zenith delay and gradients but no ionosphere, the ambiguities start at 3 + 1 + 2 = 6.
    auto block = covariance_block_from_normal(normal->matrix, 3 + layout.ztd + layout.gradients + layout.ionosphere, m);
    if (!block) return std::unexpected(prerequisite(FloatSolveError::singular()));

    const FixedAmbiguityOptions& amb = config.ambiguity;
    std::vector<double> wavelengths(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double* w = find_value(amb.wavelengths_m, search[i]);
        if (!w) return std::unexpected(FixedSolveError{fixed_error::MissingWavelength{search[i]}});
        wavelengths[i] = *w;
    }
    estimation::substrate::ambiguity::Rows cycles_covariance(m, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i) {
        // Square metres become square cycles by dividing by both wavelengths: 0.01 with two
        // wavelengths of 0.2 m gives 0.25.
        for (std::size_t j = 0; j < m; ++j) cycles_covariance[i][j] = (*block)[i][j] / (wavelengths[i] * wavelengths[j]);
    }

    std::map<AmbiguityId, double> float_cycles;
    // Covers the whole float list, so a listed id without a wavelength or offset is refused even
    // if it is not in the search list.
    for (const std::string& text : fl.used_sats) {
        const AmbiguityId id(text);
        const double* w = find_value(amb.wavelengths_m, id);
        if (!w) return std::unexpected(FixedSolveError{fixed_error::MissingWavelength{id}});
        const double* o = find_value(amb.offsets_m, id);
        if (!o) return std::unexpected(FixedSolveError{fixed_error::MissingOffset{id}});
        const double* a = find_value(fl.ambiguities_m, id);
        if (!a) return std::unexpected(prerequisite(FloatSolveError::missing_ambiguity(id)));
        // For an ambiguity of 2.5 m, an offset of 0.5 m and a wavelength of 0.2 m this is 10
        // cycles.
        float_cycles[id] = (*a - *o) / *w;
    }
    std::vector<double> vector(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double* v = find_value(float_cycles, search[i]);
        if (!v) return std::unexpected(prerequisite(FloatSolveError::missing_ambiguity(search[i])));
        vector[i] = *v;
    }

    // A failed ratio test is not an error. The best candidate is still held in the steps below,
    // and integer_status tells the caller that it was not accepted.
    auto ils = estimation::substrate::ambiguity::resolve_integer_lattice(vector, cycles_covariance, amb.ratio_threshold);
    if (!ils) return std::unexpected(FixedSolveError{fixed_error::Integer{std::move(ils.error())}});

    FixedSolution out;
    for (std::size_t i = 0; i < std::min(m, ils->fixed.size()); ++i) out.fixed_ambiguities_cycles[search[i]] = ils->fixed[i];
    out.integer_status = ils->fixed_status ? rtk_filter::search::IntegerStatus::Fixed
                                           : rtk_filter::search::IntegerStatus::NotFixed;
    out.integer_ratio = ils->ratio;
    out.integer_candidates = ils->candidates_evaluated;
    for (const auto& [id, z] : out.fixed_ambiguities_cycles) {
        const double* w = find_value(amb.wavelengths_m, id);
        if (!w) return std::unexpected(FixedSolveError{fixed_error::MissingWavelength{id}});
        const double* o = find_value(amb.offsets_m, id);
        if (!o) return std::unexpected(FixedSolveError{fixed_error::MissingOffset{id}});
        // The inverse of the conversion above: 10 cycles give 0.5 + 0.2 * 10 = 2.5 m again.
        out.fixed_ambiguities_m[id] = *o + *w * static_cast<double>(z);
    }

    auto iterated = iterate_fixed(here, arc->epochs, out.fixed_ambiguities_m, arc->seed, config.options);
    if (!iterated) return std::unexpected(std::move(iterated.error()));
    // The null id list keeps the ambiguities out of the covariance as well, so the position
    // covariance treats them as known.
    auto s = assemble_multi(here, arc->epochs, AmbiguityLayout{nullptr, &out.fixed_ambiguities_m}, iterated->state);
    if (!s) return std::unexpected(from_rows(std::move(s.error())));

    // The shared fields from the re-solve; its own convergence, search list
    // and arc reports below.
    static_cast<SolutionFields&>(out) = std::move(static_cast<SolutionFields&>(*s));
    out.converged = iterated->converged;
    out.status = iterated->converged ? FloatStatus::StateTolerance : FloatStatus::MaxIterations;
    out.iterations = iterated->iterations;
    out.used_sats.reserve(m);
    for (const AmbiguityId& id : search) out.used_sats.push_back(id.text);
    out.ssr_bias_exclusions = std::move(all_exclusions);
    out.unplaced_observations = std::move(arc->unplaced_observations);
    // After a re-solve this is the new float solution that the integers were derived from, not the
    // one the caller passed in.
    out.float_solution = fl;
    return out;
}

}  // namespace veldrian_core::ppp
