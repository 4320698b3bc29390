/*
 * Starts precise point positioning without a state from the caller. The float entry checks its
 * input, seeds one position, a clock per epoch and the ambiguities, and hands them to the float
 * solver. The position and clocks come from the caller's guess or from a single-point solve of
 * each epoch. The fixed entry runs the float one first and continues from its solution. The first
 * failure at any stage ends the run and is returned as a `PppAutoInitError`.
 */
#include "ppp/auto_init.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "interrupt/interrupt.hpp"
#include "ppp/checks.hpp"
#include "ppp/fixed.hpp"
#include "ppp/float.hpp"
#include "sp3/interp/precise_source.hpp"
#include "spp/policy_solve.hpp"

namespace veldrian_core::ppp {

std::string_view PppAutoInitError::kind_name() const {
    // Indexed by the variant's alternative number, so the names must stay in the order of the
    // alternatives in `PppAutoInitError`.
    static constexpr std::string_view kNames[] = {"empty_epochs", "code_seed_failed", "float", "fixed"};
    return kNames[value.index()];
}

std::string PppAutoInitError::message() const {
    using namespace auto_init_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, EmptyEpochs>) {
                return "PPP auto-init requires at least one epoch";
            } else if constexpr (std::is_same_v<T, CodeSeedFailed>) {
                return fmt::format("PPP code seed failed at epoch {}: {}", e.epoch_index, e.error.message());
            } else {
                // Takes both `Float` and `Fixed`, whose wrapped errors each offer `message()`.
                return e.error.message();
            }
        },
        value);
}

namespace {

// 2024 and 2000 are leap years, 1900 is not.
bool leap_year(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 1 for 1 January.
int day_of_year(const CivilTime& t) {
    // Days before each month in a common year. For 1 March 2024 the sum is 59 + 1 + 1 = 61, the
    // last 1 being the leap day, which counts only from March on.
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Keeps the table index within 0 to 11 whatever month is passed in.
    const int month = std::clamp<int>(t.month, 1, 12);
    return kBefore[month - 1] + t.day + (month > 2 && leap_year(t.year) ? 1 : 0);
}

}  // namespace

spp::SolveInputs spp_seed_inputs(const FloatEpoch& epoch, const AutoInitOptions& options) {
    spp::SolveInputs in;
    in.observations.reserve(epoch.observations.size());
    for (const FloatObservation& o : epoch.observations) {
        in.observations.push_back({o.satellite, o.code_m});
        // The channel map is keyed by the satellite's number alone, so only GLONASS observations
        // may write to it.
        if (o.satellite.system == id::GnssSystem::Glonass && o.glonass_channel) {
            in.glonass_channels[o.satellite.prn] = *o.glonass_channel;
        }
    }
    const CivilTime& c = epoch.civil;
    const double of_day = static_cast<double>(c.hour) * 3600.0 + static_cast<double>(c.minute) * 60.0 + c.second;
    // Taken from the epoch as given and not derived from `civil`, which supplies only the time of
    // day and day of year. The caller must keep the two in agreement.
    in.t_rx_j2000_s = epoch.t_rx_j2000_s;
    in.t_rx_second_of_day_s = of_day;
    // The fraction of the day is added to a count that starts at 1, so noon on 1 January is 1.5.
    in.day_of_year = static_cast<double>(day_of_year(c)) + of_day / 86400.0;
    in.initial_guess = options.spp_initial_guess;
    // The first flag is off because the codes are declared ionosphere-free below; the second
    // follows the options.
    in.corrections = {false, options.spp_troposphere};
    in.met = {options.pressure_hpa, options.temperature_k, options.relative_humidity};
    in.pseudorange_code = spp::PseudorangeCode::IonosphereFree;
    in.qzss_clock = spp::QzssClock::Gps;
    in.troposphere_model = spp::TroposphereModel::SaastamoinenNiell;
    return in;
}

std::map<AmbiguityId, double> initial_ambiguities(std::span<const FloatEpoch> epochs) {
    std::map<AmbiguityId, double> out;
    for (const FloatEpoch& e : epochs) {
        // `try_emplace` leaves an existing entry alone, so the first observation in epoch order
        // decides. A phase of 20000003.5 m and a code of 20000001.0 m seed 2.5 m.
        for (const FloatObservation& o : e.observations) out.try_emplace(o.ambiguity_id, o.phase_m - o.code_m);
    }
    return out;
}

std::expected<FloatSolution, PppAutoInitError> solve_ppp_auto_init_float(
    const sp3::interp::PreciseStateEphemerisSource& source, std::span<const FloatEpoch> epochs,
    const AutoInitOptions& options, FloatSolveConfig config) {
    using namespace auto_init_error;
    if (epochs.empty()) return std::unexpected(PppAutoInitError{EmptyEpochs{}});
    // Before the code seed, which would otherwise fail at the first epoch
    // for want of satellites.
    if (auto ok = validate_coverage(source, epochs); !ok) {
        return std::unexpected(PppAutoInitError{auto_init_error::Float{std::move(ok.error())}});
    }
    FloatState seed;
    if (options.initial_guess_position_m) {
        seed.position_m = *options.initial_guess_position_m;
        // With a given position no single-point solve is run, and every epoch starts from the same
        // clock.
        seed.clocks_m.assign(epochs.size(), options.initial_guess_clock_m);
    } else {
        std::vector<Vec3> positions;
        positions.reserve(epochs.size());
        seed.clocks_m.reserve(epochs.size());
        for (std::size_t k = 0; k < epochs.size(); ++k) {
            interrupt::poll();
            auto solved = spp::solve(source, spp_seed_inputs(epochs[k], options), false);
            // One failed epoch ends the whole run, and its zero-based index goes into the error.
            if (!solved) return std::unexpected(PppAutoInitError{CodeSeedFailed{k, std::move(solved.error())}});
            positions.push_back(solved->position_m);
            // The float state holds clocks in metres: 1 microsecond becomes about 299.8 m. One is
            // pushed per epoch, in epoch order.
            seed.clocks_m.push_back(solved->rx_clock_s * kSpeedOfLight_m_s);
        }
        for (std::size_t i = 0; i < 3; ++i) {
            double sum = 0.0;
            // Summed from the last epoch to the first. Floating-point addition depends on order,
            // so turning the loop round can change the last bits of the seed. The divisor below is
            // not zero, as empty input was refused at the start.
            for (std::size_t k = positions.size(); k-- > 0;) sum += positions[k][i];
            seed.position_m[i] = sum / static_cast<double>(positions.size());
        }
    }
    seed.ambiguities_m = initial_ambiguities(epochs);
    auto solved = solve_float_epochs(source, epochs, std::move(seed), std::move(config));
    if (!solved) return std::unexpected(PppAutoInitError{Float{std::move(solved.error())}});
    return std::move(*solved);
}

std::expected<FixedSolution, PppAutoInitError> solve_ppp_auto_init_fixed(
    const sp3::interp::PreciseStateEphemerisSource& source, std::span<const FloatEpoch> epochs,
    const AutoInitOptions& options, FloatSolveConfig float_config, FixedSolveConfig fixed_config) {
    auto float_solution = solve_ppp_auto_init_float(source, epochs, options, std::move(float_config));
    // The error type is the same, so a failed seed or float solve keeps its own kind and is not
    // reported as `fixed`.
    if (!float_solution) return std::unexpected(std::move(float_solution.error()));
    auto fixed = solve_fixed_from_float(source, epochs, std::move(*float_solution), std::move(fixed_config));
    if (!fixed) return std::unexpected(PppAutoInitError{auto_init_error::Fixed{std::move(fixed.error())}});
    return std::move(*fixed);
}

}  // namespace veldrian_core::ppp
