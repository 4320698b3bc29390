#include "rtk_filter/moving_baseline.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <fmt/format.h>
#include <string>
#include <variant>

#include "astro/math/vec3.hpp"
#include "estimation/strategies/recipe.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/prescreen.hpp"

namespace veldrian_core::rtk_filter::moving_baseline {

namespace {

fixed::FixedPolicy reference_policy() {
    static constexpr auto recipe = estimation::strategies::recipe_of(estimation::strategies::kRtkReference);
    static_assert(recipe.has_value());
    return fixed::FixedPolicy{recipe->h2, recipe->c4};
}

// The epoch less what the screen set aside of it. One epoch's phases are
// absorbed by their ambiguities, every one of them free: a phase the screen
// restarted starts anew here anyway, and only its codes can fail. What it
// says of them stands whatever it made of the phases: a code far enough off
// takes its satellite's phase out with it, and the screen may then restart
// every other phase, which must not cost the epoch the code's exclusion. A
// satellite whose code or phase is out has nothing left to give one epoch:
// it leaves it (a reference stays, its datum is the other rows').
model::Epoch without_set_aside(const model::Epoch& given, const prescreen::ScreenedEpochs& screened) {
    model::Epoch out = given;
    const auto named = [](const std::vector<std::string>& list, const std::string& satellite) {
        return std::find(list.begin(), list.end(), satellite) != list.end();
    };
    for (auto* list : {&out.references, &out.nonref}) {
        for (auto& m : *list) {
            m.code_excluded = m.code_excluded || named(screened.code_outliers.front(), m.sat);
            m.phase_excluded = m.phase_excluded || named(screened.phase_outliers.front(), m.sat);
        }
    }
    std::erase_if(out.nonref, [](const model::SatMeas& m) { return m.code_excluded || m.phase_excluded; });
    return out;
}

// How many codes the epoch holds beyond the three the baseline takes: each
// constellation's codes give one double difference fewer than it has
// satellites with a code (a reference whose code is out leaves the others
// to difference among themselves).
std::ptrdiff_t spare_codes(const model::Epoch& epoch) {
    std::map<std::string, std::ptrdiff_t> codes;
    for (const auto* list : {&epoch.references, &epoch.nonref}) {
        for (const auto& m : *list) {
            if (!m.code_excluded) ++codes[rows::constellation_text(m.sat)];
        }
    }
    std::ptrdiff_t differences = 0;
    for (const auto& [system, count] : codes) differences += count - 1;
    return differences - 3;
}

// One epoch's phases are fitted exactly by their free ambiguities: the
// float's chi-square is its codes' alone. It is judged against the stated
// sigmas, the only yardstick one spare code leaves; a variance the epoch
// estimated for itself takes up a false code whole. Without a spare code
// there is nothing to judge by.
bool codes_agree(const model::Epoch& epoch, const FloatBaselineSolution& solution) {
    const std::ptrdiff_t spare = spare_codes(epoch);
    return spare > 0 && solution.chi_square <= fix_validation::chi_square_gate(static_cast<std::size_t>(spare));
}

// The epoch and the ambiguities it still observes, solved.
struct Fit {
    model::Epoch epoch;
    std::vector<AmbiguityId> ids;
    FloatBaselineSolution solution;
};

// The ambiguities of `ids` that the epoch still observes.
std::vector<AmbiguityId> observed(const model::Epoch& epoch, std::span<const AmbiguityId> ids) {
    std::vector<AmbiguityId> out(ids.begin(), ids.end());
    if (const auto index = fixed::baseline_ambiguity_index_core(std::span<const model::Epoch>(&epoch, 1))) {
        std::erase_if(out, [&](const AmbiguityId& id) {
            return std::find(index->ids.begin(), index->ids.end(), id) == index->ids.end();
        });
    }
    return out;
}

// The epoch without one satellite's code: a non-reference satellite leaves
// it, as one the screen names does; a reference stays for its phase.
model::Epoch without_code(const model::Epoch& given, const std::string& satellite) {
    model::Epoch out = given;
    for (auto& m : out.references) m.code_excluded = m.code_excluded || m.sat == satellite;
    std::erase_if(out.nonref, [&](const model::SatMeas& m) { return m.sat == satellite; });
    return out;
}

struct CodeCheck {
    bool passed = false;
    std::vector<std::string> named;
    std::optional<Fit> answer;  // what the epoch is solved on, where not what the screen left
};

// The screen judges each code against a variance the epoch's own residuals
// estimate, and a false code swells that variance with its error: with one
// spare code the error sets the yardstick whole, and a code the geometry
// leans on (a high satellite, weighed most) shows too little of its error
// to stand out against it: the float then lies tens of metres off with
// nothing named. The codes as given are therefore judged against their
// stated sigmas; where they fail, a code is named only when its absence
// alone among all of them leaves the rest in agreement. The screen's names
// stand where what it left agrees; nothing the data cannot confirm is
// named, and the epoch then answers its codes as given.
// `screened` is what the screen left of the epoch (the epoch itself unless
// `set_aside`), `screened_solution` its float.
template <typename Solve>
CodeCheck check_codes(const model::Epoch& given, std::span<const AmbiguityId> given_ids,
                      const model::Epoch& screened, const FloatBaselineSolution& screened_solution, bool set_aside,
                      const std::vector<std::string>& screen_named, Solve&& solve) {
    CodeCheck out;
    out.named = screen_named;
    std::optional<FloatBaselineSolution> as_given;
    if (!set_aside) {
        as_given = screened_solution;
    } else if (auto solved = solve(given, given_ids)) {
        as_given = std::move(*solved);
    }
    if (as_given && codes_agree(given, *as_given)) {
        out.passed = true;
    } else if (as_given && spare_codes(given) > 1) {
        std::vector<std::pair<std::string, Fit>> explaining;
        for (const auto* list : {&given.references, &given.nonref}) {
            for (const auto& m : *list) {
                if (m.code_excluded) continue;
                model::Epoch without = without_code(given, m.sat);
                std::vector<AmbiguityId> ids = observed(without, given_ids);
                auto solved = solve(without, ids);
                if (solved && codes_agree(without, *solved)) {
                    explaining.emplace_back(m.sat, Fit{std::move(without), std::move(ids), std::move(*solved)});
                }
            }
        }
        if (explaining.size() == 1) {
            out.passed = true;
            out.named = {explaining.front().first};
            out.answer = std::move(explaining.front().second);
            return out;
        }
    }
    if (set_aside && as_given && !codes_agree(screened, screened_solution)) {
        out.named.clear();
        out.answer = Fit{given, {given_ids.begin(), given_ids.end()}, std::move(*as_given)};
    }
    return out;
}

// A single epoch's float rests on its codes, and codes of a receiver noisier
// than the stated sigma (a low-cost one's, 4-7 m off where 0.3 m is stated)
// leave the float outside the three sigmas its covariance claims. The fit
// of the residuals measures that: where it is worse than the sigmas say, the
// stated covariance grows by the same factor; never below what the sigmas
// give, since a fit better than them on a few spare rows is chance, not
// precision. `measured` is the factor a longer run of the same receivers
// measured (1 where there is none).
std::array<std::array<double, 3>, 3> stated_float_covariance(const FloatBaselineSolution& solution,
                                                              double measured = 1.0) {
    double factor = std::max(1.0, measured);
    if (solution.redundancy > 0.0 && std::isfinite(solution.chi_square)) {
        factor = std::max(factor, solution.chi_square / solution.redundancy);
    }
    auto out = solution.baseline_covariance;
    for (auto& row : out) {
        for (auto& v : row) v *= factor;
    }
    return out;
}

}  // namespace

std::string MovingBaselineError::message() const {
    if (const auto* f = std::get_if<moving_error::Float>(&value)) {
        return fmt::format("moving-baseline float solve failed: {}", f->error.message());
    }
    return fmt::format("moving-baseline fixed solve failed: {}", std::get<moving_error::Fixed>(value).error.message());
}

std::string MovingBaselineSequenceError::message() const {
    return fmt::format("moving-baseline solve failed at epoch {}: {}", epoch_index, error.message());
}

std::expected<MovingBaselineEpochSolution, MovingBaselineError> solve_moving_baseline_epoch(
    const MovingBaselineEpoch& epoch, const Vec3& initial_baseline_m, const model::RtkMeasurementModel& model,
    const RtkFloatOptions& float_options, const RtkFixedOptions& fixed_options,
    const ReceiverAntennaPair* receiver_antenna, float_baseline::FloatSolveScratch* scratch) {
    // One epoch has no phase to judge against an earlier one; its codes are
    // screened against each other.
    const auto screened = prescreen::screen_epochs(std::span<const model::Epoch>(&epoch.epoch, 1),
                                                   epoch.base_position_m, model, initial_baseline_m,
                                                   epoch.wavelengths_m, epoch.offsets_m, receiver_antenna);
    bool excluded = screened && (!screened->code_outliers.front().empty() || !screened->phase_outliers.front().empty());
    const model::Epoch kept = excluded ? without_set_aside(epoch.epoch, *screened) : model::Epoch{};
    // A screen that would leave the epoch nothing to place the baseline with
    // is spent: the epoch keeps its observations and answers its float.
    bool spent = screened && screened->spent;
    std::span<const model::Epoch> epochs(excluded ? &kept : &epoch.epoch, 1);
    // A satellite whose code is out has nothing left to give one epoch: it
    // left the screened epoch, and its ambiguity leaves the solve.
    std::vector<AmbiguityId> ids = excluded ? observed(kept, epoch.ambiguity_ids)
                                            : std::vector<AmbiguityId>(epoch.ambiguity_ids.begin(),
                                                                       epoch.ambiguity_ids.end());
    const model::RtkMeasurementModel weighed = model::weighed_model(model);
    auto float_solution = float_baseline::solve_float_baseline(epochs, epoch.base_position_m, ids, initial_baseline_m,
                                                               weighed, float_options, receiver_antenna, scratch);
    // What the counts let pass, the geometry may not: the screen is spent
    // there too.
    if (excluded && !float_solution &&
        std::holds_alternative<float_baseline::float_error::SingularGeometry>(float_solution.error().value)) {
        excluded = false;
        spent = true;
        epochs = std::span<const model::Epoch>(&epoch.epoch, 1);
        ids.assign(epoch.ambiguity_ids.begin(), epoch.ambiguity_ids.end());
        float_solution = float_baseline::solve_float_baseline(epochs, epoch.base_position_m, ids, initial_baseline_m,
                                                              weighed, float_options, receiver_antenna, scratch);
    }
    // An epoch with no spare code gives the screen nothing to set a false
    // one aside by, and its float takes the whole error: a kilometre puts
    // the baseline where the geometry folds. The screen is spent from the
    // start, and the epoch answers, unfixed, the float the screen's pass
    // reached from the baseline before it. An epoch short of three code
    // double differences is refused as before.
    const std::span<const model::Epoch> given(&epoch.epoch, 1);
    const bool no_spare_code = screened && prescreen::leaves_enough(given) && !prescreen::has_spare_code(given);
    const auto unfixed = [&](const Vec3& baseline_m) {
        MovingBaselineEpochSolution out;
        out.fixed.search.status = search::IntegerStatus::NotFixed;
        out.fixed.search.rejection = std::string(prescreen::kSpentRejection);
        out.baseline_m = out.fixed.baseline_m = baseline_m;
        out.baseline_length_m = astro::math::vec3::norm(out.baseline_m);
        out.base_position_m = epoch.base_position_m;
        return out;
    };
    if (!float_solution &&
        std::holds_alternative<float_baseline::float_error::SingularGeometry>(float_solution.error().value) &&
        no_spare_code && !screened->baselines_m.empty()) {
        auto out = unfixed(screened->baselines_m.front());
        out.float_solution.baseline_m = out.baseline_m;
        return out;
    }
    if (!float_solution) {
        return std::unexpected(MovingBaselineError{moving_error::Float{std::move(float_solution.error())}});
    }
    const auto solve = [&](const model::Epoch& e, std::span<const AmbiguityId> with) {
        return float_baseline::solve_float_baseline(std::span<const model::Epoch>(&e, 1), epoch.base_position_m, with,
                                                    initial_baseline_m, weighed, float_options, receiver_antenna,
                                                    scratch);
    };
    CodeCheck check = check_codes(epoch.epoch, epoch.ambiguity_ids, epochs.front(), *float_solution, excluded,
                                  excluded ? screened->code_outliers.front() : std::vector<std::string>{}, solve);
    if (check.answer) {
        epochs = std::span<const model::Epoch>(&check.answer->epoch, 1);
        ids = check.answer->ids;
        *float_solution = std::move(check.answer->solution);
    }
    const rows::RowContext row_context{weighed, epoch.base_position_m, receiver_antenna};
    const fixed::FixedContext context{ids, &epoch.ambiguity_satellites, &epoch.wavelengths_m, &epoch.offsets_m,
                                      epoch.float_only_systems};
    const fixed::FloatPrior prior = fixed::float_prior(*float_solution);
    auto fixed_solution = fixed::solve_fixed_baseline_with_normal(row_context, epochs, context, prior, fixed_options,
                                                                  reference_policy(), scratch);
    // ... and where its float, bent by the error, leaves the integer search
    // no geometry, it answers that float unfixed.
    if (!fixed_solution && std::holds_alternative<fixed::fixed_error::SingularGeometry>(fixed_solution.error().value) &&
        no_spare_code) {
        auto out = unfixed(float_solution->baseline_m);
        out.baseline_covariance_m2 = stated_float_covariance(*float_solution);
        out.float_solution = std::move(*float_solution);
        return out;
    }
    if (!fixed_solution) {
        return std::unexpected(MovingBaselineError{moving_error::Fixed{std::move(fixed_solution.error())}});
    }
    if (spent) {
        fixed_solution->search.status = search::IntegerStatus::NotFixed;
        fixed_solution->search.rejection = std::string(prescreen::kSpentRejection);
    }
    MovingBaselineEpochSolution out;
    out.integer_status = fixed_solution->search.status;
    out.baseline_m = out.integer_status == search::IntegerStatus::Fixed ? fixed_solution->baseline_m
                                                                        : float_solution->baseline_m;
    out.baseline_covariance_m2 = out.integer_status == search::IntegerStatus::Fixed
                                     ? fixed_solution->baseline_covariance
                                     : stated_float_covariance(*float_solution);
    out.baseline_length_m = astro::math::vec3::norm(out.baseline_m);
    out.base_position_m = epoch.base_position_m;
    out.fixed = std::move(*fixed_solution);
    out.float_solution = std::move(*float_solution);
    out.code_outliers = std::move(check.named);
    out.code_check_passed = check.passed;
    return out;
}

namespace {

template <typename At>
std::expected<std::vector<MovingBaselineEpochSolution>, MovingBaselineSequenceError> solve_sequence(
    std::size_t count, At&& at, const MovingBaselineConfig& configuration,
    const ReceiverAntennaPair* receiver_antenna) {
    std::vector<MovingBaselineEpochSolution> out;
    out.reserve(count);
    Vec3 start = configuration.initial_baseline_m;
    float_baseline::FloatSolveScratch scratch;  // one set of buffers for every epoch's float and fixed solves
    double run_chi_square = 0.0, run_redundancy = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        // Checked here, not only by the epoch's own float solve, so that the
        // refusal names the epoch of the sequence rather than epoch 0 of a
        // one-epoch batch.
        if (auto found = impossible_epoch_input(at(i).epoch, i)) {
            return std::unexpected(MovingBaselineSequenceError{{moving_error::Float{FloatSolveError{std::move(*found)}}}, i});
        }
        if (auto found = impossible_carrier_scales(at(i).wavelengths_m, at(i).offsets_m, i)) {
            return std::unexpected(MovingBaselineSequenceError{{moving_error::Fixed{FixedSolveError{std::move(*found)}}}, i});
        }
        auto solution = solve_moving_baseline_epoch(at(i), start, configuration.model, configuration.float_options,
                                                    configuration.fixed_options, receiver_antenna, &scratch);
        if (!solution) return std::unexpected(MovingBaselineSequenceError{std::move(solution.error()), i});
        // A baseline its codes do not vouch for may be kilometres off: the
        // next epoch starts from the last one they did.
        if (configuration.warm_start && solution->code_check_passed) start = solution->baseline_m;
        // One epoch's few spare codes measure their noise poorly (one to four
        // degrees of freedom); the same receivers' codes over the run so far
        // measure it well, and a float is stated with whichever is worse.
        // An epoch adds at most what noise of the run's size reaches at the
        // tests' confidence: a false code no check could name, kilometres
        // off, would otherwise widen every later epoch's covariance, while
        // leaving out the epochs whose codes disagree would leave a noisy
        // receiver's noise measured by its quietest epochs.
        const auto& fl = solution->float_solution;
        if (fl.redundancy > 0.0 && std::isfinite(fl.chi_square)) {
            const double run = run_redundancy > 0.0 ? std::max(1.0, run_chi_square / run_redundancy) : 1.0;
            const auto dof = static_cast<std::size_t>(std::lround(fl.redundancy));
            run_chi_square += std::min(fl.chi_square, run * fix_validation::chi_square_gate(std::max<std::size_t>(dof, 1)));
            run_redundancy += fl.redundancy;
        }
        if (solution->baseline_covariance_m2 && solution->integer_status != search::IntegerStatus::Fixed &&
            run_redundancy > 0.0) {
            solution->baseline_covariance_m2 = stated_float_covariance(fl, run_chi_square / run_redundancy);
        }
        out.push_back(std::move(*solution));
    }
    return out;
}

}  // namespace

std::expected<std::vector<MovingBaselineEpochSolution>, MovingBaselineSequenceError> solve_moving_baseline(
    std::span<const MovingBaselineEpoch> epochs, const MovingBaselineConfig& configuration,
    const ReceiverAntennaPair* receiver_antenna) {
    return solve_sequence(
        epochs.size(), [&](std::size_t i) -> const MovingBaselineEpoch& { return epochs[i]; }, configuration,
        receiver_antenna);
}

std::expected<std::vector<MovingBaselineEpochSolution>, MovingBaselineSequenceError> solve_moving_baseline_borrowed(
    std::span<const MovingBaselineEpoch* const> epochs, const MovingBaselineConfig& configuration,
    const ReceiverAntennaPair* receiver_antenna) {
    return solve_sequence(
        epochs.size(), [&](std::size_t i) -> const MovingBaselineEpoch& { return *epochs[i]; }, configuration,
        receiver_antenna);
}

}  // namespace veldrian_core::rtk_filter::moving_baseline
