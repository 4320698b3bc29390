/*
 * Works out, for pairs of satellite and epoch, the satellite's state and the troposphere and
 * ionosphere delays along its line of sight to one receiver. The checked entry point validates the
 * shared input, the next one forms the receiver's frame once, and the innermost one hands each
 * pair to push_row. Bad shared input fails the whole call, while trouble with a single pair is
 * recorded in the batch and the loop goes on. The delays come from observable_media_corrections,
 * which gives each model the epoch form it reads and translates the model's errors into
 * observables errors.
 */
#include "observables/emission.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "astro/time/model.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::observables {

namespace {

using astro::time::TimeScale;
using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using astro::time::model::Nanos;
using validate::FieldErrorKind;

// A quarter turn in radians, the largest elevation cutoff accepted.
constexpr double kHalfPi = 1.5707963267948966;

// The callers here pass string literals as field, so the name outlives any error that carries it.
ObservablesError invalid_error(const char* field, FieldErrorKind kind) {
    return ObservablesError{observables_error::InvalidInput{field, kind}};
}
std::unexpected<ObservablesError> invalid(const char* field, FieldErrorKind kind) {
    return std::unexpected(invalid_error(field, kind));
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The two epoch forms the models take, from J2000 seconds of GPS time.
std::expected<Instant, ObservablesError> split_date_epoch(double t) {
    // floor and not truncation, so the fraction does not turn negative before J2000: t = -21600
    // gives days = -1, whole = 2451544 and fraction = 0.75. For t = 129600 the result is 2451546
    // and 0.5.
    const double days = std::floor(t / 86400.0);
    const double whole = days + 2451545.0;
    const double fraction = (t - days * 86400.0) / 86400.0;
    // A fraction of exactly 1 is let through because rounding can produce it: for a tiny negative
    // t, days is -1 and t + 86400 rounds to 86400.
    if (!std::isfinite(whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) {
        return invalid("t_rx_j2000_s", FieldErrorKind::OutOfRange);
    }
    return Instant{JulianDateSplit{whole, fraction}, TimeScale::Gpst};
}

std::expected<Instant, ObservablesError> nanosecond_epoch(double t) {
    const double s = std::floor(t);
    // The range of a 64-bit signed integer, without which the cast below would be undefined. The
    // upper bound is excluded because it is itself one too large, and the negated form also turns
    // away NaN.
    if (!(s >= -9223372036854775808.0 && s < 9223372036854775808.0)) {
        return invalid("t_rx_j2000_s", FieldErrorKind::OutOfRange);
    }
    const __int128 whole = static_cast<std::int64_t>(s);
    // Whole seconds and the rest are scaled apart, so the large part stays exact: t = -1.25 gives
    // s = -2 and a rest of 0.75, hence -2000000000 + 750000000 = -1250000000. The product needs
    // 128 bits, as 64 would overflow past about 9.2e9 seconds.
    const __int128 count = whole * 1000000000 + round_half_away_i64((t - s) * 1e9);
    return Instant{Nanos{count}, TimeScale::Gpst};
}

// Must name each model that reads the split epoch. ionosphere_delay dereferences that optional
// without a test, so a model added there and left out here would read an empty one. The
// troposphere mapping takes this form as well, whatever the ionosphere model.
bool needs_split_date(const ObservableMedia& media) {
    if (media.troposphere) return true;
    if (!media.ionosphere) return false;
    const auto& m = media.ionosphere->model;
    return std::holds_alternative<ionex::BroadcastIonoModel::Klobuchar>(m) ||
           std::holds_alternative<ionex::BroadcastIonoModel::NequickG>(m);
}

// The same contract for the gridded models and the nanosecond epoch. Both forms can be needed at
// once, as with a troposphere model next to an Ionex grid.
bool needs_nanoseconds(const ObservableMedia& media) {
    if (!media.ionosphere) return false;
    const auto& m = media.ionosphere->model;
    return std::holds_alternative<IonosphereMedia::Ionex>(m) || std::holds_alternative<IonosphereMedia::IonexWithPolicy>(m);
}

// The dry and wet zenith delays are stretched to the slant path by a factor each and then added.
// With 2.3 m dry, 0.1 m wet and factors of 2.0 and 2.1, the slant delay is 4.6 + 0.21 = 4.81 m.
std::expected<double, error::Error> troposphere_delay(const TroposphereMedia& media, const frame::Wgs84Geodetic& receiver,
                                                      const Instant& epoch, double elevation_rad) {
    const auto zenith = tropo::tropo_zenith(tropo::ZenithWetModel{tropo::ZenithWetModel::Saastamoinen{}}, receiver,
                                            media.met);
    if (!zenith) return std::unexpected(zenith.error());
    const auto factors = tropo::tropo_mapping(media.mapping, receiver, epoch, elevation_rad);
    if (!factors) return std::unexpected(factors.error());
    return zenith->zenith_dry_m * factors->mapping_dry + zenith->zenith_wet_m * factors->mapping_wet;
}

// The caller fills split or ns to suit the model; each overload below dereferences just the one it
// reads.
std::expected<double, error::Error> ionosphere_delay(const IonosphereMedia& media, const frame::Wgs84Geodetic& receiver,
                                                     const std::optional<Instant>& split, const std::optional<Instant>& ns,
                                                     double elevation_rad, double azimuth_rad, double carrier_hz) {
    // Holds references to the arguments, so it must not outlive this call.
    struct Visitor {
        const frame::Wgs84Geodetic& receiver;
        const std::optional<Instant>& split;
        const std::optional<Instant>& ns;
        double el, az, f;
        std::expected<double, error::Error> operator()(const ionex::BroadcastIonoModel::Klobuchar& k) const {
            return ionex::ionosphere_delay(receiver, *split, ionex::BroadcastIonoModel{k}, el, az, f);
        }
        std::expected<double, error::Error> operator()(const ionex::BroadcastIonoModel::NequickG& n) const {
            return ionex::ionosphere_delay(receiver, *split, ionex::BroadcastIonoModel{n}, el, az, f);
        }
        std::expected<double, error::Error> operator()(const IonosphereMedia::Ionex& g) const {
            return ionex::ionex_slant_delay(*g.grid, receiver, *ns, el, az, f);
        }
        std::expected<double, error::Error> operator()(const IonosphereMedia::IonexWithPolicy& g) const {
            auto r = ionex::ionex_slant_delay_with_policy(*g.grid, receiver, *ns, g.policy, el, az, f);
            if (!r) return std::unexpected(std::move(r.error()));
            // Only the delay is passed on; the rest of the policy result is dropped.
            return r->delay_m;
        }
    };
    return std::visit(Visitor{receiver, split, ns, elevation_rad, azimuth_rad, carrier_hz}, media.model);
}

// The observables field of a model's own field name.
const char* media_field(std::string_view word) {
    struct Row {
        std::string_view word;
        const char* field;
    };
    static constexpr Row kRows[] = {
        {"pressure_hpa", "media.pressure_hpa"},
        {"temperature_k", "media.temperature_k"},
        {"relative_humidity", "media.relative_humidity"},
        {"elevation_rad", "media.elevation_rad"},
        {"azimuth_rad", "media.azimuth_rad"},
        {"receiver.lat_rad", "media.receiver.lat_rad"},
        {"receiver.lon_rad", "media.receiver.lon_rad"},
        {"receiver.height_m", "media.receiver.height_m"},
        {"frequency_hz", "media.carrier_hz"},
    };
    for (const Row& row : kRows) {
        if (row.word == word) return row.field;
    }
    return "media";
}

// What a row can still report about the satellite when a later step fails.
EmissionMediaBatch::Partial partial_of(const ObservableState& s) { return {s.position_ecef_m, s.clock_s}; }

// Each path makes exactly one push and ends, which keeps the rows in step with the pairs. The
// satellite's state comes first, so a failure in the receiver, the geometry or the media can still
// carry the position and clock found.
void push_row(const ObservableEphemerisSource& source, GnssSatelliteId satellite, double t,
              const std::expected<ReceiverFrame, ObservablesError>& frame, const EmissionMediaOptions& options,
              EmissionMediaBatch& batch) {
    auto state = source.observable_state_at_j2000_s(satellite, t);
    if (!state) {
        // A gap in the source is recorded apart from a real error. Neither has a state to report.
        if (is_gap(state.error())) {
            batch.push_gap(std::move(state.error()));
        } else {
            batch.push_error(std::nullopt, std::move(state.error()));
        }
        return;
    }
    const EmissionMediaBatch::Partial partial = partial_of(*state);
    if (!finite3(state->position_ecef_m)) {
        batch.push_error(partial, invalid_error("observable state position_ecef_m", FieldErrorKind::NonFinite));
        return;
    }
    // A missing clock is accepted; a clock that is present must be finite.
    if (state->clock_s && !std::isfinite(*state->clock_s)) {
        batch.push_error(partial, invalid_error("observable state clock_s", FieldErrorKind::NonFinite));
        return;
    }
    // The frame is tested here and not before the loop, so satellites keep their states even when
    // the receiver has no usable frame.
    if (!frame) {
        batch.push_error(partial, frame.error());
        return;
    }
    const Vec3& r = frame->position_ecef_m;
    const Vec3 d = {state->position_ecef_m[0] - r[0], state->position_ecef_m[1] - r[1],
                    state->position_ecef_m[2] - r[2]};
    const double rho2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double rho = std::sqrt(rho2);
    // Finite coordinates are not enough: a difference of 1e200 m overflows when squared and makes
    // rho infinite.
    if (!std::isfinite(rho)) {
        batch.push_error(partial, invalid_error("geometric_range_m", FieldErrorKind::NonFinite));
        return;
    }
    // A satellite at the receiver's own position has no direction, so no angles can be formed.
    if (!(rho2 > 0.0)) {
        batch.push_error(partial, invalid_error("geometric_range_m", FieldErrorKind::NotPositive));
        return;
    }
    auto angles = topocentric_with_receiver(*frame, d, rho);
    if (!angles) {
        batch.push_error(partial, std::move(angles.error()));
        return;
    }
    // An elevation equal to the cutoff is kept. The test comes before the media models, so a
    // satellite below it neither costs their work nor turns into a media error.
    if (options.min_elevation_rad && angles->elevation_rad < *options.min_elevation_rad) {
        batch.push_below_cutoff(partial);
        return;
    }
    const frame::Wgs84Geodetic receiver{frame->lat_rad, frame->lon_rad, frame->height_m};
    // Takes the same epoch t as the satellite state above.
    auto media = observable_media_corrections(receiver, options.media, angles->elevation_rad, angles->azimuth_rad, t,
                                              options.carrier_hz);
    if (!media) {
        batch.push_error(partial, std::move(media.error()));
        return;
    }
    batch.push_valid(partial, media->troposphere_m, media->ionosphere_m);
}

}  // namespace

// Coverage failures of the grid models keep the original error inside. For invalid input the
// wording is what counts: the first word selects the field and the ending the kind, so
// "pressure_hpa not finite" becomes media.pressure_hpa with NonFinite. Rewording a model's message
// can therefore change the error reported here.
ObservablesError map_media_error(const error::Error& error) {
    if (error.get_if<error::IonexOutOfCoverage>() != nullptr || error.get_if<error::IonexNodesNotAvailable>() != nullptr ||
        error.get_if<error::IonexSlantUnavailable>() != nullptr) {
        return ObservablesError{observables_error::Media{error}};
    }
    if (const auto* input = error.get_if<error::InvalidInput>()) {
        const std::string_view message = input->message;
        // Stands when none of the endings matches.
        FieldErrorKind kind = FieldErrorKind::OutOfRange;
        if (message.ends_with("not finite")) {
            kind = FieldErrorKind::NonFinite;
        } else if (message.ends_with("not positive")) {
            kind = FieldErrorKind::NotPositive;
        } else if (message.ends_with("negative")) {
            kind = FieldErrorKind::Negative;
        }
        const std::size_t space = message.find(' ');
        // A message of a single word names no field that could be told apart from its reason, so
        // it maps to "media".
        const char* field = space == std::string_view::npos ? "media" : media_field(message.substr(0, space));
        return invalid_error(field, kind);
    }
    return invalid_error("media", FieldErrorKind::OutOfRange);
}

std::expected<MediaCorrections, ObservablesError> observable_media_corrections(
    const frame::Wgs84Geodetic& receiver, const ObservableMedia& media, double elevation_rad, double azimuth_rad,
    double t, double carrier_hz) {
    // With no model set nothing is checked, so even a non-finite angle or epoch passes.
    if (!media.troposphere && !media.ionosphere) return MediaCorrections{};
    if (!std::isfinite(elevation_rad)) return invalid("elevation_rad", FieldErrorKind::NonFinite);
    if (!std::isfinite(azimuth_rad)) return invalid("azimuth_rad", FieldErrorKind::NonFinite);
    // The carrier matters to the ionosphere alone, so a troposphere-only call may leave it unset.
    if (media.ionosphere) {
        if (!std::isfinite(carrier_hz)) return invalid("carrier_hz", FieldErrorKind::NonFinite);
        if (!(carrier_hz > 0.0)) return invalid("carrier_hz", FieldErrorKind::NotPositive);
    }
    // Each model gets only the epoch form it reads.
    std::optional<Instant> split;
    std::optional<Instant> ns;
    const bool want_split = needs_split_date(media);
    const bool want_ns = needs_nanoseconds(media);
    if ((want_split || want_ns) && !std::isfinite(t)) return invalid("t_rx_j2000_s", FieldErrorKind::NonFinite);
    if (want_split) {
        auto e = split_date_epoch(t);
        if (!e) return std::unexpected(std::move(e.error()));
        split = *e;
    }
    if (want_ns) {
        auto e = nanosecond_epoch(t);
        if (!e) return std::unexpected(std::move(e.error()));
        ns = *e;
    }
    MediaCorrections out;
    if (media.troposphere) {
        // split is sure to be filled here, because needs_split_date is true whenever a troposphere
        // model is set.
        auto delay = troposphere_delay(*media.troposphere, receiver, *split, elevation_rad);
        if (!delay) return std::unexpected(map_media_error(delay.error()));
        if (!std::isfinite(*delay)) return invalid("media.troposphere_m", FieldErrorKind::NonFinite);
        out.troposphere_m = *delay;
    }
    if (media.ionosphere) {
        auto delay = ionosphere_delay(*media.ionosphere, receiver, split, ns, elevation_rad, azimuth_rad, carrier_hz);
        if (!delay) return std::unexpected(map_media_error(delay.error()));
        if (!std::isfinite(*delay)) return invalid("media.ionosphere_m", FieldErrorKind::NonFinite);
        out.ionosphere_m = *delay;
    }
    out.total_m = out.troposphere_m + out.ionosphere_m;
    // Two finite delays can still overflow when added, as 1e308 + 1e308 does.
    if (!std::isfinite(out.total_m)) return invalid("media.total_m", FieldErrorKind::NonFinite);
    return out;
}

// Adds to the batch without clearing it first. The caller answers for the options and the frame; a
// frame that holds an error becomes the error of each row that reaches it.
void emission_media_batch_at_j2000_s_with_receiver_unchecked(
    const ObservableEphemerisSource& source, std::span<const GnssSatelliteId> satellites,
    std::span<const double> epochs, const std::expected<ReceiverFrame, ObservablesError>& frame,
    const EmissionMediaOptions& options, EmissionMediaBatch& batch) {
    // Spans of unequal length are cut to the shorter one: five satellites with three epochs give
    // three rows.
    const std::size_t n = std::min(satellites.size(), epochs.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Polled before each pair, so a long batch does not run to its end between two polls.
        interrupt::poll();
        push_row(source, satellites[i], epochs[i], frame, options, batch);
    }
}

void emission_media_batch_at_j2000_s_unchecked(const ObservableEphemerisSource& source,
                                               std::span<const GnssSatelliteId> satellites,
                                               std::span<const double> epochs, const Vec3& receiver_ecef_m,
                                               const EmissionMediaOptions& options, EmissionMediaBatch& batch) {
    // Formed once; a receiver without a local horizon still yields its rows.
    auto frame = topocentric_receiver(receiver_ecef_m);
    // The frame's own error is replaced by one that names the input the caller passed.
    if (!frame) frame = std::unexpected(invalid_error("receiver_ecef_m", FieldErrorKind::OutOfRange));
    emission_media_batch_at_j2000_s_with_receiver_unchecked(source, satellites, epochs, frame, options, batch);
}

std::expected<EmissionMediaBatch, ObservablesError> emission_media_batch_at_j2000_s(
    const ObservableEphemerisSource& source, std::span<const GnssSatelliteId> satellites,
    std::span<const double> epochs, const Vec3& receiver_ecef_m, const EmissionMediaOptions& options) {
    // Refused here because the inner loop would silently leave out the surplus entries.
    if (satellites.size() != epochs.size()) return invalid("emission_epochs_j2000_s", FieldErrorKind::OutOfRange);
    // Checked once for the whole call; otherwise the same bad carrier would come back as an error
    // in row after row. Without an ionosphere model the carrier is not looked at.
    if (options.media.ionosphere) {
        if (!std::isfinite(options.carrier_hz)) return invalid("options.carrier_hz", FieldErrorKind::NonFinite);
        if (!(options.carrier_hz > 0.0)) return invalid("options.carrier_hz", FieldErrorKind::NotPositive);
    }
    if (options.min_elevation_rad) {
        const double cutoff = *options.min_elevation_rad;
        if (!std::isfinite(cutoff)) return invalid("options.min_elevation_rad", FieldErrorKind::NonFinite);
        // Both ends are allowed: 0 cuts at the horizon, and a quarter turn keeps nothing below the
        // zenith.
        if (cutoff < 0.0 || cutoff > kHalfPi) return invalid("options.min_elevation_rad", FieldErrorKind::OutOfRange);
    }
    if (!finite3(receiver_ecef_m)) return invalid("receiver_ecef_m", FieldErrorKind::NonFinite);
    EmissionMediaBatch batch = EmissionMediaBatch::with_capacity(satellites.size());
    emission_media_batch_at_j2000_s_unchecked(source, satellites, epochs, receiver_ecef_m, options, batch);
    return batch;
}

}  // namespace veldrian_core::observables
