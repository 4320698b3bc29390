/*
 * Fits precise orbits for one or many satellites and decides whether UT1 reads outside the table
 * fail the result or merely mark it. The functions ending in _with_validity go through
 * run_with_validity, which checks the provider modes, runs a _gated function and settles the
 * outcome. The _gated functions check the selection and hand fit_each a callback that fits one
 * arc. Two records are kept during a run: the Ut1Gate passed down to the arcs, and the departure
 * record of the propagation context. The plainly named functions run in Strict mode and return the
 * report alone.
 */
#include <functional>

#include "orbit_determination/orbit_fit.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::orbit_determination {

namespace {

using ArcRunner = std::function<std::expected<ArcFit, OrbitFitError>(GnssSatelliteId)>;

// Fits every satellite in list order and pools the residual rows.
std::expected<OrbitFitReport, OrbitFitError> fit_each(std::span<const GnssSatelliteId> satellites,
                                                      const OrbitFitOptions& options, const ArcRunner& run_arc) {
    // Residual rows from all satellites gather here, because the ledger is built once over the
    // whole selection and not per arc.
    std::vector<RtnResidual> rows;
    std::optional<TimeScale> scale;
    OrbitFitReport report;
    for (const GnssSatelliteId satellite : satellites) {
        auto fit = run_arc(satellite);
        // The first arc that fails ends the whole batch, and fits already made are discarded with
        // the local report.
        if (!fit) return std::unexpected(std::move(fit.error()));
        for (const RtnResidual& row : fit->second) {
            // The first row seen sets the scale for the batch; a later row with another scale,
            // from the same satellite or a different one, fails the run, since one ledger takes a
            // single time scale.
            if (!scale) scale = row.time_scale;
            if (row.time_scale != *scale) {
                OrbitFitError e;
                e.kind = OrbitFitError::Kind::MixedTimeScales;
                return std::unexpected(e);
            }
            rows.push_back(row);
        }
        // The map is keyed by satellite, so one listed twice is fitted twice and keeps the later
        // fit.
        report.fits.insert_or_assign(satellite, std::move(fit->first));
    }
    // Must come before *scale below: scale is set only when a row is seen, so an empty row list
    // would mean reading an empty optional. Arcs that succeed without yielding residuals also end
    // here.
    if (rows.empty()) return std::unexpected(OrbitFitError::no_satellites());
    auto ledger = build_ledger(rows, *scale, options.min_ledger_samples);
    if (!ledger) return std::unexpected(std::move(ledger.error()));
    report.ledger = std::move(*ledger);
    return report;
}

std::expected<void, OrbitFitError> check_selection(std::span<const GnssSatelliteId> satellites,
                                                   const OrbitFitOptions& options) {
    // Options are checked before the selection, so a zero sample minimum with an empty list
    // reports the option.
    if (options.min_ledger_samples == 0)
        return std::unexpected(OrbitFitError::invalid_option("min_ledger_samples", "not positive"));
    if (satellites.empty()) return std::unexpected(OrbitFitError::no_satellites());
    return {};
}

using GatedRun = std::function<std::expected<OrbitFitReport, OrbitFitError>(const OrbitFitOptions&, Ut1Gate&)>;

// orientation may be null, for fits that take no Earth orientation provider of their own; then
// only the provider inside the propagation context, if there is one, is held to the requested
// mode.
std::expected<ValidatedReport, OrbitFitError> run_with_validity(const EarthOrientationProvider* orientation,
                                                                const OrbitFitOptions& options, ValidityMode mode,
                                                                const GatedRun& run) {
    // A mode mismatch is refused before any fitting, as the run would otherwise follow one rule
    // while its result was judged by the other. If both providers differ, the orientation one is
    // reported.
    if (orientation != nullptr && orientation->ut1_validity() != mode)
        return std::unexpected(
            OrbitFitError::mode_mismatch(mode, Ut1ProviderRole::Orientation, orientation->ut1_validity()));
    if (const auto* p = options.propagation_context.orientation_provider(); p != nullptr && p->ut1_validity() != mode)
        return std::unexpected(OrbitFitError::mode_mismatch(mode, Ut1ProviderRole::Propagation, p->ut1_validity()));
    OrbitFitOptions working = options;
    // The run gets its own departure record, so what departure() returns below belongs to this run
    // and not to earlier use of the caller's context.
    working.propagation_context = options.propagation_context.with_fresh_departure_record();
    Ut1Gate gate{mode, std::nullopt, std::nullopt};
    auto report = run(working, gate);
    const std::optional<DegradeReason> departure = working.propagation_context.departure();
    // Passed on to the caller's context before the error check, so a departure is noted there even
    // when the fit itself failed.
    if (departure) options.propagation_context.record_departure(*departure);
    // A fitting error takes precedence over a UT1 departure, whose reason then shows only in the
    // caller's context.
    if (!report) return std::unexpected(std::move(report.error()));
    if (!departure) return finish_fit(std::move(*report), gate.degradation, gate.refusal);
    if (mode == ValidityMode::Permissive)
        return finish_fit(std::move(*report), gate.degradation ? gate.degradation : departure, gate.refusal);
    // In Strict mode a departure during propagation discards a fit that otherwise completed.
    return std::unexpected(OrbitFitError::ut1_outside(*departure));
}

// Keeps the report and drops the reason beside it. Its callers here all ask for Strict, where a
// departure in propagation is already an error.
std::expected<OrbitFitReport, OrbitFitError> drop_degradation(std::expected<ValidatedReport, OrbitFitError> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->first);
}

}  // namespace

std::expected<OrbitFitReport, OrbitFitError> fit_precise_ephemeris_sample_orbits_gated(
    std::span<const PreciseEphemerisSample> samples, std::span<const GnssSatelliteId> satellites,
    const OrbitFitOptions& options, Ut1Gate& gate) {
    if (auto ok = check_selection(satellites, options); !ok) return std::unexpected(std::move(ok.error()));
    // The lambda captures by reference, which holds because fit_each calls it and finishes before
    // this function returns. All arcs share the one gate.
    return fit_each(satellites, options, [&](GnssSatelliteId satellite) {
        return fit_one_sample_arc(samples, satellite, options, std::nullopt, gate);
    });
}

std::expected<OrbitFitReport, OrbitFitError> fit_sp3_ecef_precise_orbits_gated(
    const sp3::Sp3& product, std::span<const GnssSatelliteId> satellites, const EarthOrientationProvider& provider,
    const OrbitFitOptions& options, Ut1Gate& gate) {
    if (auto ok = check_selection(satellites, options); !ok) return std::unexpected(std::move(ok.error()));
    // Extracted once and shared by all satellites; build_ecef_arc is given the full lists plus the
    // satellite it is to work on.
    const auto samples = product.precise_ephemeris_samples();
    const auto states = product.precise_ephemeris_state_samples();
    // The return type is spelled out because the branches return std::unexpected and an expected
    // value, which deduction would reject as different types.
    return fit_each(satellites, options, [&](GnssSatelliteId satellite) -> std::expected<ArcFit, OrbitFitError> {
        auto arc = build_ecef_arc(samples, states, satellite, provider, gate);
        if (!arc) return std::unexpected(std::move(arc.error()));
        auto valid = validate_observations(satellite, std::move(*arc));
        if (!valid) return std::unexpected(std::move(valid.error()));
        // The gate went to build_ecef_arc and is not needed here; UT1 departures while propagating
        // are read from the context in options.
        return fit_one_observation_arc(satellite, *valid, options, std::nullopt);
    });
}

// A refusal outranks the finished report and becomes an error. Otherwise degradation travels with
// the report, and an empty one means no reason was noted.
std::expected<ValidatedReport, OrbitFitError> finish_fit(OrbitFitReport report,
                                                         std::optional<DegradeReason> degradation,
                                                         std::optional<DegradeReason> refusal) {
    if (refusal) return std::unexpected(OrbitFitError::ut1_outside(*refusal));
    return ValidatedReport{std::move(report), degradation};
}

std::expected<ValidatedReport, OrbitFitError> fit_precise_ephemeris_sample_orbit_with_validity(
    std::span<const PreciseEphemerisSample> samples, GnssSatelliteId satellite, const OrbitFitOptions& options,
    ValidityMode mode) {
    // Null because this path has no orientation provider to check.
    return run_with_validity(nullptr, options, mode, [&](const OrbitFitOptions& working, Ut1Gate& gate) {
        // The span views the by-value parameter, which lives until this call is done. Pass
        // working, not the outer options: departures are read back from the working context, so a
        // run on options would go unnoticed.
        return fit_precise_ephemeris_sample_orbits_gated(samples, std::span(&satellite, 1), working, gate);
    });
}

std::expected<ValidatedReport, OrbitFitError> fit_sp3_precise_orbit_with_validity(const sp3::Sp3& product,
                                                                                  GnssSatelliteId satellite,
                                                                                  const OrbitFitOptions& options,
                                                                                  ValidityMode mode) {
    const auto samples = product.precise_ephemeris_samples();
    return fit_precise_ephemeris_sample_orbit_with_validity(samples, satellite, options, mode);
}

std::expected<ValidatedReport, OrbitFitError> fit_sp3_ecef_precise_orbits_with_validity(
    const sp3::Sp3& product, std::span<const GnssSatelliteId> satellites, const EarthOrientationProvider& provider,
    const OrbitFitOptions& options, ValidityMode mode) {
    // The provider is given both for the mode check and, inside the lambda, for building the arcs.
    return run_with_validity(&provider, options, mode, [&](const OrbitFitOptions& working, Ut1Gate& gate) {
        return fit_sp3_ecef_precise_orbits_gated(product, satellites, provider, working, gate);
    });
}

std::expected<ValidatedReport, OrbitFitError> fit_sp3_ecef_precise_orbit_with_validity(
    const sp3::Sp3& product, GnssSatelliteId satellite, const EarthOrientationProvider& provider,
    const OrbitFitOptions& options, ValidityMode mode) {
    return fit_sp3_ecef_precise_orbits_with_validity(product, std::span(&satellite, 1), provider, options, mode);
}

std::expected<ValidatedReport, OrbitFitError> fit_all_sp3_ecef_precise_orbits_with_validity(
    const sp3::Sp3& product, const EarthOrientationProvider& provider, const OrbitFitOptions& options,
    ValidityMode mode) {
    // Fits follow the order of the header's satellite list. An empty list ends as a no-satellites
    // error, but only after the provider modes have been checked.
    return fit_sp3_ecef_precise_orbits_with_validity(product, product.header().satellites, provider, options, mode);
}

std::expected<OrbitFitReport, OrbitFitError> fit_sp3_precise_orbit(const sp3::Sp3& product, GnssSatelliteId satellite,
                                                                   const OrbitFitOptions& options) {
    return drop_degradation(fit_sp3_precise_orbit_with_validity(product, satellite, options, ValidityMode::Strict));
}

std::expected<OrbitFitReport, OrbitFitError> fit_precise_ephemeris_sample_orbit(
    std::span<const PreciseEphemerisSample> samples, GnssSatelliteId satellite, const OrbitFitOptions& options) {
    return drop_degradation(
        fit_precise_ephemeris_sample_orbit_with_validity(samples, satellite, options, ValidityMode::Strict));
}

std::expected<OrbitFitReport, OrbitFitError> fit_sp3_ecef_precise_orbit(const sp3::Sp3& product,
                                                                        GnssSatelliteId satellite,
                                                                        const EarthOrientationProvider& provider,
                                                                        const OrbitFitOptions& options) {
    return drop_degradation(
        fit_sp3_ecef_precise_orbit_with_validity(product, satellite, provider, options, ValidityMode::Strict));
}

std::expected<OrbitFitReport, OrbitFitError> fit_sp3_ecef_precise_orbits(const sp3::Sp3& product,
                                                                         std::span<const GnssSatelliteId> satellites,
                                                                         const EarthOrientationProvider& provider,
                                                                         const OrbitFitOptions& options) {
    return drop_degradation(
        fit_sp3_ecef_precise_orbits_with_validity(product, satellites, provider, options, ValidityMode::Strict));
}

std::expected<OrbitFitReport, OrbitFitError> fit_all_sp3_ecef_precise_orbits(const sp3::Sp3& product,
                                                                             const EarthOrientationProvider& provider,
                                                                             const OrbitFitOptions& options) {
    return drop_degradation(fit_all_sp3_ecef_precise_orbits_with_validity(product, provider, options, ValidityMode::Strict));
}

}  // namespace veldrian_core::orbit_determination
