#include "rtk_filter/moving_baseline.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>
#include <variant>

#include "astro/math/vec3.hpp"
#include "estimation/strategies/recipe.hpp"
#include "interrupt/interrupt.hpp"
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
    std::vector<AmbiguityId> ids(epoch.ambiguity_ids.begin(), epoch.ambiguity_ids.end());
    if (excluded) {
        if (const auto index = fixed::baseline_ambiguity_index_core(epochs)) {
            std::erase_if(ids, [&](const AmbiguityId& id) {
                return std::find(index->ids.begin(), index->ids.end(), id) == index->ids.end();
            });
        }
    }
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
    out.baseline_length_m = astro::math::vec3::norm(out.baseline_m);
    out.base_position_m = epoch.base_position_m;
    out.fixed = std::move(*fixed_solution);
    out.float_solution = std::move(*float_solution);
    if (excluded) out.code_outliers = screened->code_outliers.front();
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
        if (configuration.warm_start) start = solution->baseline_m;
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
