/*
 * Turns a satellite source and a time window into Earth-fixed samples, then fits an orbit to them
 * or measures an orbit's drift against them. The window is checked and laid out as a grid in the
 * source's own time scale, and each grid epoch is sampled through SP3 or SGP4. Epochs without a
 * state are left out, while the requested count still covers the whole grid. One UT1 gate is
 * passed from sampling to the fit or drift and is consulted again before a result is returned.
 */
#include "reduced_orbit/source.hpp"

#include <cmath>

#include "astro/time/model.hpp"
#include "astro/time/scales.hpp"
#include "interrupt/interrupt.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::reduced_orbit {

namespace {

using Kind = ReducedOrbitSourceError::Kind;

std::unexpected<ReducedOrbitSourceError> fail(Kind kind) { return std::unexpected(ReducedOrbitSourceError::of(kind)); }
std::unexpected<ReducedOrbitSourceError> fail(const ReducedOrbitError& e) {
    return std::unexpected(ReducedOrbitSourceError::wrap(e));
}

std::optional<EcefSample> sample_sp3_epoch(const Sp3Source& source, const CalendarEpoch& epoch) {
    namespace tm = astro::time::model;
    const double whole =
        static_cast<double>(astro::time::scales::julian_day_number(epoch.year, epoch.month, epoch.day)) - 0.5;
    const double fraction = (epoch.hour * 3600.0 + epoch.minute * 60.0 + epoch.second) / 86400.0;
    const tm::Instant instant{tm::JulianDateSplit{whole, fraction}, source.product->header().time_scale};
    const auto state = source.product->position(source.satellite, instant);
    // A failed lookup is dropped whatever its cause, so a gap in the product thins the samples
    // instead of ending the run.
    if (!state) return std::nullopt;
    return EcefSample{epoch, state->position_m[0], state->position_m[1], state->position_m[2]};
}

}  // namespace

std::string ReducedOrbitSourceError::display() const {
    switch (kind) {
        case Kind::InvalidWindow: return "invalid reduced-orbit source window";
        case Kind::InvalidCadence: return "invalid reduced-orbit source cadence";
        case Kind::TooFewSamples:
            return "only " + std::to_string(got) + " source samples; need at least " + std::to_string(required);
        case Kind::Reduced: return reduced.display();
    }
    // Reached only when kind holds a value outside the enumerators.
    return {};
}

TimeScale source_scale(const ReducedOrbitSource& source) {
    if (const auto* sp3 = std::get_if<Sp3Source>(&source)) return sp3->product->header().time_scale;
    return TimeScale::Utc;
}

std::expected<std::vector<CalendarEpoch>, ReducedOrbitSourceError> source_steps(const SourceWindow& window,
                                                                                TimeScale scale) {
    // Both labels are validated first, because the seconds arithmetic below checks nothing itself.
    if (!is_valid_epoch(window.start, scale)) return fail(ReducedOrbitError::invalid("window.start", kInvalidCalendarEpoch));
    if (!is_valid_epoch(window.end, scale)) return fail(ReducedOrbitError::invalid("window.end", kInvalidCalendarEpoch));
    if (!(std::isfinite(window.cadence_s) && window.cadence_s > 0.0)) return fail(Kind::InvalidCadence);
    const double start_s = calendar_seconds(window.start);
    const double span = calendar_seconds(window.end) - start_s;
    if (!(std::isfinite(span) && span > 0.0)) return fail(Kind::InvalidWindow);
    // Truncation keeps the last unrounded offset within the span: 100 s at a 30 s cadence gives 3
    // steps and so 4 epochs, at 0, 30, 60 and 90 s. The window's end is on such a grid only when
    // the cadence divides the span.
    const double steps = std::trunc(span / window.cadence_s);
    // Refused before anything is allocated: a grid this large cannot be meant.
    if (!std::isfinite(steps) || steps + 1.0 > static_cast<double>(kMaxGridEpochs)) return fail(Kind::InvalidWindow);
    const auto count = static_cast<std::uint64_t>(steps) + 1;
    std::vector<CalendarEpoch> grid;
    grid.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        // Each offset is computed from k, so rounding does not build up from epoch to epoch, and
        // is then rounded to a whole second: a 2.5 s cadence gives offsets 0, 3, 5 and 8.
        grid.push_back(calendar_epoch_from_seconds(start_s + std::round(window.cadence_s * static_cast<double>(k))));
    }
    return grid;
}

std::expected<SourceSamples, ReducedOrbitSourceError> sample_reduced_orbit_source(const ReducedOrbitSource& source,
                                                                                  const SourceWindow& window,
                                                                                  Ut1Gate& gate) {
    SourceSamples out;
    out.scale = source_scale(source);
    auto grid = source_steps(window, out.scale);
    if (!grid) return std::unexpected(grid.error());
    out.requested_samples = grid->size();
    out.samples.reserve(grid->size());
    for (const auto& epoch : *grid) {
        interrupt::poll();
        if (const auto* sp3 = std::get_if<Sp3Source>(&source)) {
            if (auto s = sample_sp3_epoch(*sp3, epoch)) out.samples.push_back(*s);
        } else {
            auto s = sample_sgp4_epoch(*std::get<Sgp4Source>(source).satellite, epoch, gate);
            // Only an error ends the run here; an empty optional just leaves this epoch out.
            if (!s) return fail(s.error());
            if (*s) out.samples.push_back(**s);
        }
    }
    return out;
}

std::expected<ReducedOrbitSourceFit, ReducedOrbitSourceError> fit_reduced_orbit_source(
    const ReducedOrbitSource& source, const SourceWindow& window, Model model) {
    Ut1Gate gate;
    auto sampled = sample_reduced_orbit_source(source, window, gate);
    if (!sampled) return std::unexpected(sampled.error());
    auto orbit = fit_with_model_gated(sampled->samples, sampled->scale, model, gate);
    if (!orbit) return fail(orbit.error());
    // A successful fit is not returned until the gate, which sampling and fitting have both used,
    // reports no refusal.
    if (auto refusal = gate_refusal(gate)) return fail(*refusal);
    return ReducedOrbitSourceFit{*orbit, sampled->requested_samples, sampled->scale};
}

std::expected<ReducedOrbitSourceDrift, ReducedOrbitSourceError> drift_reduced_orbit_source(
    const ReducedOrbitElements& elements, const ReducedOrbitSource& source, const SourceWindow& window,
    double threshold_m) {
    Ut1Gate gate;
    auto sampled = sample_reduced_orbit_source(source, window, gate);
    if (!sampled) return std::unexpected(sampled.error());
    if (sampled->samples.empty()) {
        // This check refuses only an empty set, and display() then reports 0 samples with at least
        // 1 needed.
        ReducedOrbitSourceError e = ReducedOrbitSourceError::of(Kind::TooFewSamples);
        e.got = 0;
        e.required = 1;
        return std::unexpected(e);
    }
    auto report = drift_gated(elements, sampled->samples, sampled->scale, gate, threshold_m);
    if (!report) return fail(report.error());
    if (auto refusal = gate_refusal(gate)) return fail(*refusal);
    return ReducedOrbitSourceDrift{std::move(*report), sampled->requested_samples};
}

}  // namespace veldrian_core::reduced_orbit
