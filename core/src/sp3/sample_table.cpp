#include "sp3/sample_table.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "error/error.hpp"
#include "interrupt/interrupt.hpp"
#include "observables/status.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::ephemeris::sample {

namespace {

using observables::observables_error::Ephemeris;
using observables::observables_error::InvalidInput;
using observables::observables_error::NoEphemeris;
using validate::FieldErrorKind;

ObservablesError input_error(const char* field, FieldErrorKind kind) {
    return ObservablesError{InvalidInput{field, kind}};
}

std::optional<ObservablesError> check_inputs(double start, double stop, double step) {
    if (!std::isfinite(start)) return input_error("start_j2000_s", FieldErrorKind::NonFinite);
    if (!std::isfinite(stop)) return input_error("stop_j2000_s", FieldErrorKind::NonFinite);
    if (!std::isfinite(step)) return input_error("step_s", FieldErrorKind::NonFinite);
    if (step <= 0.0) return input_error("step_s", FieldErrorKind::NotPositive);
    return std::nullopt;
}

// An interpolation takes about a microsecond: polls a few hundred rows
// apart cost nothing beside them and see Ctrl-C at once.
constexpr std::size_t kRowsPerPoll = 256;

// Grid epoch k, from the multiple rather than by repeated addition, so
// rounding does not accumulate along the grid.
double grid_epoch(double start, double step, double k) { return start + step * k; }

// The number of grid epochs for start <= stop without building the grid:
// the multiples start + step * k not past stop, plus stop itself when the
// last multiple falls short of it. The quotient (stop - start) / step is
// off by at most a unit or two from the last multiple, so a few steps
// either way settle it; nullopt when the quotient is beyond exact integers
// or does not settle (a step too small to advance the grid there).
std::optional<std::uint64_t> grid_epoch_count(double start, double stop, double step) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    constexpr int kSettleSteps = 8;
    const double quotient = (stop - start) / step;
    if (!(quotient < kExactIntegers)) return std::nullopt;
    double k = std::floor(quotient);
    int steps = 0;
    while (k + 1.0 < kExactIntegers && grid_epoch(start, step, k + 1.0) <= stop) {
        if (++steps > kSettleSteps) return std::nullopt;
        k += 1.0;
    }
    steps = 0;
    while (k > 0.0 && grid_epoch(start, step, k) > stop) {
        if (++steps > kSettleSteps) return std::nullopt;
        k -= 1.0;
    }
    std::uint64_t count = static_cast<std::uint64_t>(k) + 1;
    if (grid_epoch(start, step, k) < stop) ++count;
    return count;
}

// The grid of checked inputs with start <= stop.
std::expected<std::vector<double>, ObservablesError> build_grid(double start, double stop, double step,
                                                                std::size_t expected_epochs) {
    std::vector<double> grid;
    grid.reserve(expected_epochs);
    grid.push_back(start + 0.0);  // a negative zero start becomes +0.0
    for (double k = 1.0;; k += 1.0) {
        const double t = grid_epoch(start, step, k);
        if (!(t <= stop)) break;
        if (!(t > grid.back())) return std::unexpected(input_error("step_s", FieldErrorKind::OutOfRange));
        grid.push_back(t);
    }
    if (grid.back() < stop) grid.push_back(stop);
    return grid;
}

SampleTableError too_large(std::uint64_t satellites, std::optional<std::uint64_t> epochs) {
    std::optional<std::uint64_t> rows;
    std::uint64_t product = 0;
    if (epochs && !__builtin_mul_overflow(satellites, *epochs, &product)) rows = product;
    return SampleTableError{SampleTableTooLarge{satellites, epochs, rows, kMaxSampleRows}};
}

}  // namespace

const char* ephemeris_sample_status_label(EphemerisSampleStatus status) {
    return status == EphemerisSampleStatus::Valid ? "valid" : "gap";
}

std::string SampleTableTooLarge::display() const {
    if (!epochs) {
        return fmt::format("ephemeris sample table exceeds the limit of {} rows: {} satellites over a grid too long to "
                           "count",
                           limit, satellites);
    }
    const std::string count =
        rows ? fmt::format("{}", *rows) : fmt::format("more than {}", std::numeric_limits<std::uint64_t>::max());
    return fmt::format("ephemeris sample table of {} rows exceeds the limit of {} rows", count, limit);
}

std::string SampleTableError::display() const {
    return std::visit([](const auto& e) { return e.display(); }, value);
}

std::expected<std::vector<EphemerisSampleRow>, SampleTableError> sample(const ObservableEphemerisSource& source,
                                                                         std::span<const GnssSatelliteId> satellites,
                                                                         double start_j2000_s, double stop_j2000_s,
                                                                         double step_s) {
    if (auto refused = check_inputs(start_j2000_s, stop_j2000_s, step_s)) {
        return std::unexpected(SampleTableError{std::move(*refused)});
    }
    if (start_j2000_s > stop_j2000_s) return std::vector<EphemerisSampleRow>{};
    // A step lost in the start's rounding is the grid's own refusal, and is
    // reported as such even when the request is also too large.
    const double first_step = grid_epoch(start_j2000_s, step_s, 1.0);
    if (first_step <= stop_j2000_s && !(first_step > start_j2000_s)) {
        return std::unexpected(SampleTableError{input_error("step_s", FieldErrorKind::OutOfRange)});
    }

    // The size is settled before anything is allocated: the grid and the
    // rows both grow with the request, and neither may outgrow memory.
    const std::uint64_t n_sats = satellites.size();
    const std::optional<std::uint64_t> epochs = grid_epoch_count(start_j2000_s, stop_j2000_s, step_s);
    const double quotient = (stop_j2000_s - start_j2000_s) / step_s;
    const bool grid_fits = epochs ? *epochs <= kMaxSampleRows : quotient < static_cast<double>(kMaxSampleRows);
    if (!grid_fits) {
        // Nothing to tabulate and a grid too long to walk: the empty table.
        if (n_sats == 0) return std::vector<EphemerisSampleRow>{};
        return std::unexpected(too_large(n_sats, epochs));
    }
    if (epochs && n_sats != 0) {
        std::uint64_t rows = 0;
        if (__builtin_mul_overflow(n_sats, *epochs, &rows) || rows > kMaxSampleRows) {
            return std::unexpected(too_large(n_sats, epochs));
        }
    }

    auto grid = build_grid(start_j2000_s, stop_j2000_s, step_s, static_cast<std::size_t>(epochs.value_or(0)));
    if (!grid) return std::unexpected(SampleTableError{std::move(grid.error())});
    if (!epochs && n_sats != 0) {
        std::uint64_t rows = 0;
        if (__builtin_mul_overflow(n_sats, std::uint64_t{grid->size()}, &rows) || rows > kMaxSampleRows) {
            return std::unexpected(too_large(n_sats, grid->size()));
        }
    }

    std::vector<EphemerisSampleRow> rows;
    rows.reserve(satellites.size() * grid->size());
    for (const GnssSatelliteId& sat : satellites) {
        for (const double t : *grid) {
            if (rows.size() % kRowsPerPoll == 0) interrupt::poll();
            auto state = source.observable_state_at_j2000_s(sat, t);
            if (!state) {
                if (!observables::is_gap(state.error())) return std::unexpected(SampleTableError{std::move(state.error())});
                rows.push_back(EphemerisSampleRow{std::nullopt, std::nullopt, t, sat, EphemerisSampleStatus::Gap});
                continue;
            }
            const auto& p = state->position_ecef_m;
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                return std::unexpected(SampleTableError{
                    input_error("observable state position_ecef_m", FieldErrorKind::NonFinite)});
            }
            if (state->clock_s && !std::isfinite(*state->clock_s)) {
                return std::unexpected(
                    SampleTableError{input_error("observable state clock_s", FieldErrorKind::NonFinite)});
            }
            rows.push_back(EphemerisSampleRow{p, state->clock_s, t, sat, EphemerisSampleStatus::Valid});
        }
    }
    return rows;
}

}  // namespace veldrian_core::ephemeris::sample
