/*
 * Turns one observation and the current solve state into prefit residuals, weights and partials,
 * and returns an error naming the first term that is unusable. Control runs through
 * undifferenced_model: it settles the transmit epoch, places the satellite against the receiver,
 * then gathers the receiver clock, troposphere, satellite clock and range corrections before
 * forming the residuals. The lookup helpers share one convention: a disabled correction
 * contributes zero, while an enabled one with no table entry is an error. ModelCache carries
 * transmit and receiver results between calls, so geometry is still rebuilt for each state but the
 * ephemeris work is not repeated. The order of checks decides which error a caller sees, and the
 * grouping of sums fixes the floating-point result.
 */
#include "ppp/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <map>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"
#include "astro/time/model.hpp"
#include "ppp/checks.hpp"
#include "ssr/correction_source.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::ppp {

namespace {

namespace em = astro::math;
using observables::PseudorangeTransmitGeometry;

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;
constexpr std::string_view kNotFinite = "not finite";

// The returned unexpected converts to whatever expected type the caller returns, which lets
// functions with different value types share this helper. The field text tells the caller which
// quantity was refused.
std::unexpected<FloatSolveError> refuse(std::string_view field, std::string_view reason = kNotFinite) {
    return std::unexpected(FloatSolveError::invalid_input(field, reason));
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

double dot(const Vec3& a, const Vec3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

std::unexpected<FloatSolveError> missing(const FloatObservation& o, MissingCorrection correction) {
    return std::unexpected(FloatSolveError{float_error::MissingCorrection{o.satellite_id, std::move(correction)}});
}

// Returns a pointer into the map, or null when the key is absent. The pointer is good as long as
// that entry stays in the map, so callers read through it at once and do not keep it.
template <typename Map, typename Key>
const typename Map::mapped_type* find(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// The ambiguity id is part of this key, unlike SatEpochKey. Two ambiguities of one satellite at
// the same epoch therefore have separate bias entries.
SatEpochAmbiguityKey ssr_key(const FloatObservation& o, std::uint64_t epoch_index) {
    return {o.satellite, epoch_index, o.ambiguity_id};
}

}  // namespace

// Folds the same three fields that Key's equality compares, so equal keys hash alike. A field
// added to Key should be mixed in here too, or keys that differ in it will share buckets.
std::size_t ModelCache::KeyHash::operator()(const Key& k) const noexcept {
    std::uint64_t h = k.t_rx_bits * 0x9E3779B97F4A7C15ull;
    h ^= k.code_bits + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    // The shift binds tighter than the bitwise or, so the system sits above the low eight bits:
    // system value 2 with prn 5 gives 517.
    h ^= (static_cast<std::uint64_t>(k.satellite.system) << 8 | k.satellite.prn) + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

// Times and code values are keyed by their bit patterns, so the match is exact and a NaN still
// finds its own entry. When fresh comes back true the entry holds just its defaults, including a
// transmit epoch of 0.0, and the caller must fill it before use. The reference survives later
// insertions because unordered_map does not move its elements.
ModelCache::Transmit& ModelCache::transmit(const FloatObservation& o, double t_rx, bool& fresh) {
    Key key{std::bit_cast<std::uint64_t>(t_rx), std::bit_cast<std::uint64_t>(o.code_m), o.satellite};
    auto [it, inserted] = transmits_.try_emplace(key);
    fresh = inserted;
    return it->second;
}

// Holds a single receiver position at a time. A call with another position overwrites the slot, so
// a reference from an earlier call then shows the new receiver's data.
const ModelCache::Receiver& ModelCache::receiver(const Vec3& position_m) {
    // Comparing bits rather than doubles means a position containing NaN matches itself and is not
    // rebuilt on each call, while 0.0 and -0.0 count as different positions.
    if (!receiver_ || std::bit_cast<std::array<std::uint64_t, 3>>(receiver_->position_m) !=
                          std::bit_cast<std::array<std::uint64_t, 3>>(position_m)) {
        receiver_ = Receiver{position_m, observables::topocentric_receiver(position_m), tropo_geodetic(position_m)};
    }
    return *receiver_;
}

std::optional<frame::Wgs84Geodetic> tropo_geodetic(const Vec3& r) {
    // The transform works in kilometres and degrees, whereas the position comes in metres and the
    // result is wanted in radians and metres, hence the conversions on both sides.
    auto geo = astro::frames::transforms::itrs_to_geodetic_compute(r[0] / 1000.0, r[1] / 1000.0, r[2] / 1000.0);
    if (!geo) return std::nullopt;
    double lon = geo->longitude_deg * kDegToRad;
    // Keeps longitude in the half-open range that excludes -pi: a result of -180 degrees becomes
    // +pi, the same meridian.
    if (lon <= -kPi) lon = kPi;
    auto g = frame::Wgs84Geodetic::try_from(geo->latitude_deg * kDegToRad, lon, geo->altitude_km * 1000.0);
    if (!g) return std::nullopt;
    return *g;
}

// Evaluates the slant delay and, for the parameters being estimated, the mappings that serve as
// their partials. A null geodetic makes it derive one from the receiver position; a caller that
// already has one passes it to save the conversion.
std::expected<TroposphereTerms, FloatSolveError> model_troposphere(const PseudorangeTransmitGeometry& geometry,
                                                                   const Vec3& receiver_position_m,
                                                                   const FloatEpoch& epoch,
                                                                   const TroposphereOptions& tropo,
                                                                   const frame::Wgs84Geodetic* geodetic) {
    // The default terms are all zero, so a disabled troposphere adds no delay and leaves the
    // zenith and gradient partials at zero.
    if (!tropo.enabled) return TroposphereTerms{};
    std::optional<frame::Wgs84Geodetic> own;
    if (geodetic == nullptr) {
        own = tropo_geodetic(receiver_position_m);
        // A finite receiver position always has a geodetic form.
        if (!own) return refuse("ppp state position_m");
        // Points into the local optional declared above the branch, which keeps the value alive
        // until the function returns.
        geodetic = &*own;
    }
    if (!std::isfinite(epoch.jd_whole)) return refuse("ppp epoch jd_whole", "must be finite");
    if (!std::isfinite(epoch.jd_fraction)) return refuse("ppp epoch jd_fraction", "must be finite");
    // Both halves are known to be finite here, so this comparison cannot be slipped past by a NaN.
    // A fraction of exactly 1.0 or -1.0 is accepted.
    if (std::fabs(epoch.jd_fraction) > 1.0) {
        return refuse("ppp epoch Julian date split", "must be within one residual day");
    }
    using astro::time::model::Instant;
    using astro::time::model::JulianDateSplit;
    const Instant instant{JulianDateSplit{epoch.jd_whole, epoch.jd_fraction}, astro::time::TimeScale::Gpst};
    tropo::TropoMapping mapping{tropo::TropoMapping::Niell{}};
    // Niell is the default mapping, and supplying VMF1 samples replaces it. An epoch outside the
    // sample series is refused instead of falling back to Niell, so one solve does not mix the two
    // mappings.
    if (tropo.vmf1_samples) {
        // Converts the split Julian date to a modified Julian date: 2460000.5 with fraction 0.25
        // gives 60000.25.
        const double mjd = (epoch.jd_whole + epoch.jd_fraction) + (-2400000.5);
        auto coefficients = tropo.vmf1_samples->interpolate_checked(mjd);
        if (!coefficients) {
            return refuse("ppp tropo vmf epoch", "epoch is outside the VMF site-coefficient series span");
        }
        mapping.choice = tropo::TropoMapping::Vmf1{coefficients->first, coefficients->second};
    }
    // The boundary check admitted exactly the meteorology `Met` accepts.
    auto met = tropo::Met::make(tropo.pressure_hpa, tropo.temperature_k, tropo.relative_humidity);
    if (!met) return refuse("ppp tropo pressure_hpa", "out of range");
    const double e = geometry.elevation_deg * kDegToRad;
    TroposphereTerms out;
    out.slant_m = tropo::tropo_slant_with_mapping_unchecked(mapping, *geodetic, *met, instant, e);
    // Left at zero when the zenith delay is not estimated. The product with state.ztd_m in
    // range_corrections_m then vanishes as well, whatever that state value is.
    if (tropo.estimate_ztd) out.wet_mapping = tropo::tropo_mapping_unchecked(mapping, *geodetic, instant, e).mapping_wet;
    if (tropo.estimate_tropo_gradients) {
        // The added constant bounds the gradient mapping near the horizon, where sine and tangent
        // both go to zero. At 30 degrees the result is about 3.43, and at 0 degrees it is 312.5
        // instead of a division by zero.
        const double g = 1.0 / (em::sin(e) * em::tan(e) + 0.0032);
        const double a = geometry.azimuth_deg * kDegToRad;
        out.gradient_north_mapping = em::cos(a) * g;
        out.gradient_east_mapping = em::sin(a) * g;
    }
    return out;
}

// Prefers the clock that came with the geometry and uses the table when there is none.
// range_corrections_m relies on this preference when it swaps one clock for the other, so the two
// must change together.
std::expected<double, FloatSolveError> satellite_clock_m(const PseudorangeTransmitGeometry& geometry,
                                                         const FloatObservation& o,
                                                         const SatelliteClockCorrections* satellite_clock) {
    // Converts seconds to metres of range: one microsecond is about 299.8 m.
    if (geometry.sat_clock_s) return *geometry.sat_clock_s * kSpeedOfLight_m_s;
    if (satellite_clock) {
        if (const auto* samples = find(satellite_clock->series, o.satellite)) {
            if (auto t = interpolate_clock(*samples, kGpsSecondsAtJ2000, geometry.transmit_time_j2000_s)) {
                return *t * kSpeedOfLight_m_s;
            }
        }
    }
    return std::unexpected(FloatSolveError::missing_clock(o.satellite_id));
}

// Takes the pairs by value because it sorts them. Empty input or a NaN x gives nothing, and an x
// outside the samples returns the nearest end value without extrapolating. For (0, 1) and (10, 3),
// x = 5 gives 2 and x = 12 gives 3.
std::optional<double> interpolate_samples(std::vector<std::pair<double, double>> pairs, double x) {
    if (pairs.empty() || std::isnan(x)) return std::nullopt;
    // strong_order is a total order even over NaN and signed zeros, which a sort needs and a plain
    // less-than does not provide. Stability keeps samples with equal x in their input order, so
    // the choice between duplicates is repeatable.
    veldrian_core::algorithm::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
    if (x <= pairs.front().first) return pairs.front().second;
    if (x >= pairs.back().first) return pairs.back().second;
    // After this loop lo is the last sample at or below x, and the next loop finds the first at or
    // above it. The clamps above have already dealt with both ends, so x lies strictly inside the
    // samples.
    std::size_t lo = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].first <= x) lo = i;
    }
    std::size_t hi = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].first >= x) {
            hi = i;
            break;
        }
    }
    const auto [x_lo, y_lo] = pairs[lo];
    const auto [x_hi, y_hi] = pairs[hi];
    // When x falls on a sample, both bounds share its abscissa and the division below would be
    // 0/0. Among interior duplicates this returns the value that came last in the input.
    if (x_lo == x_hi) return y_lo;
    return y_lo + ((x - x_lo) / (x_hi - x_lo)) * (y_hi - y_lo);
}

// Interpolates each of the two azimuth rows around the direction in zenith angle first, then
// between the two results in azimuth, treating the rows as a circle. Samples without an azimuth
// are skipped, and nothing is returned when no row remains.
std::optional<double> interpolate_azimuth(std::span<const PcvSample> samples, double zenith_deg, double azimuth_deg) {
    std::map<std::int64_t, std::vector<std::pair<double, double>>> rows;
    for (const PcvSample& s : samples) {
        if (!s.azimuth_deg) continue;
        // Rows are keyed by azimuth in integer billionths of a degree, so azimuths that differ by
        // rounding noise land in one row, and the map keeps the rows in ascending order.
        rows[std::llround(*s.azimuth_deg * 1e9)].emplace_back(s.zenith_deg, s.value_m);
    }
    if (rows.empty()) return std::nullopt;
    // fmod keeps the sign of its argument, so -30 stays -30 here and the next line lifts it to
    // 330.
    double a = std::fmod(azimuth_deg, 360.0);
    if (a < 0.0) a += 360.0;
    const auto row_azimuth = [](const auto& it) { return static_cast<double>(it->first) / 1e9; };
    auto lower = rows.end();
    auto upper = rows.end();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (row_azimuth(it) <= a) lower = it;
        if (upper == rows.end() && row_azimuth(it) >= a) upper = it;
    }
    // The direction lies below the first row, so the bracket wraps backwards to the last row. The
    // opposite case, beyond the last row, wraps forwards to the first row below.
    if (lower == rows.end()) {
        lower = std::prev(rows.end());
        upper = rows.begin();
    }
    if (upper == rows.end()) upper = rows.begin();
    const auto v_lo = interpolate_samples(lower->second, zenith_deg);
    const auto v_hi = interpolate_samples(upper->second, zenith_deg);
    if (!v_lo || !v_hi) return std::nullopt;
    const double lo = row_azimuth(lower);
    double up = row_azimuth(upper);
    // Unwraps the upper row across north. With rows at 270 and 0 and an azimuth of 300, the upper
    // row counts as 360 and the weight is 30/90.
    if (up < lo) up += 360.0;
    // Both bounds are the same row when the direction hits a row exactly or when there is just one
    // row. Returning here avoids dividing by zero.
    if (up == lo) return *v_lo;
    // The direction needs the same unwrapping when it lies past north. With rows at 10 and 350 and
    // an azimuth of 5, lo is 350, up is 370 and the azimuth becomes 365, for a weight of 15/20.
    const double a_wrapped = a < lo ? a + 360.0 : a;
    return *v_lo + ((a_wrapped - lo) / (up - lo)) * (*v_hi - *v_lo);
}

// A single sample with an azimuth switches the whole set to row interpolation, and the zenith-only
// samples are then ignored. An empty set yields nothing, which the receiver antenna code reports
// as a missing variation.
std::optional<double> pcv(std::span<const PcvSample> samples, double zenith_deg, double azimuth_deg) {
    const bool any_azimuth = std::ranges::any_of(samples, [](const PcvSample& s) { return s.azimuth_deg.has_value(); });
    if (any_azimuth) return interpolate_azimuth(samples, zenith_deg, azimuth_deg);
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(samples.size());
    for (const PcvSample& s : samples) pairs.emplace_back(s.zenith_deg, s.value_m);
    return interpolate_samples(std::move(pairs), zenith_deg);
}

// Projects the offset of the frequency with the given label onto the direction to the satellite,
// then removes the phase-centre variation there. If a label occurs twice, the first entry is used.
std::expected<double, MissingCorrection> single_freq_receiver_antenna_m(const PseudorangeTransmitGeometry& geometry,
                                                                        const Vec3& receiver,
                                                                        std::span<const ReceiverAntennaFrequency> freqs,
                                                                        std::string_view label) {
    const auto it = std::ranges::find_if(freqs, [&](const ReceiverAntennaFrequency& f) { return f.label == label; });
    if (it == freqs.end()) {
        return std::unexpected(MissingCorrection{MissingCorrection::Kind::ReceiverAntennaFrequency, std::string(label)});
    }
    const Vec3& s = geometry.position_ecef_m;
    const Vec3 d{s[0] - receiver[0], s[1] - receiver[1], s[2] - receiver[2]};
    // Written as a negated comparison so that a NaN distance is refused along with a zero one.
    if (!(dot(d, d) > 0.0)) return std::unexpected(MissingCorrection{MissingCorrection::Kind::ReceiverAntennaGeometry, {}});
    const double el = geometry.elevation_deg * kDegToRad;
    const double az = geometry.azimuth_deg * kDegToRad;
    const double north = it->pco_m[0];
    const double east = it->pco_m[1];
    const double up = it->pco_m[2];
    // The offset is stored as north, east, up. For a satellite overhead the cosine terms vanish
    // and the up component alone remains; at the horizon the horizontal components carry the
    // projection.
    const double projection =
        up * em::sin(el) + (east * em::sin(az) * em::cos(el) + north * em::cos(az) * em::cos(el));
    // Variations are tabulated by zenith angle, so an elevation of 30 degrees is looked up at 60.
    const auto variation = pcv(it->pcv_samples, 90.0 - geometry.elevation_deg, geometry.azimuth_deg);
    if (!variation) {
        return std::unexpected(MissingCorrection{MissingCorrection::Kind::ReceiverAntennaPcv, std::string(label)});
    }
    // An ANTEX variation lengthens the range to the mean phase centre while
    // the offset shortens it; the caller subtracts what this returns.
    return projection - *variation;
}

// Looked up by satellite and epoch without the ambiguity id, so observations that differ just in
// ambiguity share one wind-up value.
std::expected<double, MissingCorrection> phase_windup_m(const FloatObservation& o, std::uint64_t epoch_index,
                                                        const PppCorrectionLookup& lookup) {
    if (!lookup.windup_enabled) return 0.0;
    if (const double* v = find(lookup.windup_m, SatEpochKey{o.satellite, epoch_index})) return *v;
    return std::unexpected(MissingCorrection{MissingCorrection::Kind::PhaseWindup, {}});
}

std::expected<double, MissingCorrection> ssr_code_bias_m(const FloatObservation& o, std::uint64_t epoch_index,
                                                         const PppCorrectionLookup& lookup) {
    if (!lookup.ssr_code_bias_enabled) return 0.0;
    if (const double* v = find(lookup.ssr_code_bias_m, ssr_key(o, epoch_index))) return *v;
    return std::unexpected(MissingCorrection{MissingCorrection::Kind::SsrCodeBias, {}});
}

std::expected<double, MissingCorrection> phase_bias_m(const FloatObservation& o, std::uint64_t epoch_index,
                                                      const PppCorrectionLookup& lookup) {
    if (!lookup.phase_bias_enabled) return 0.0;
    if (const double* v = find(lookup.phase_bias_m, ssr_key(o, epoch_index))) return *v;
    return std::unexpected(MissingCorrection{MissingCorrection::Kind::PhaseBias, {}});
}

// Returns the sum to add to the geometric range, so each term is signed to be positive when it
// lengthens the modelled range. The observation and geometry pointers in terms must be set. A
// missing enabled entry ends the work at once, so the order of the blocks decides which one is
// reported.
std::expected<double, FloatSolveError> range_corrections_m(const RangeTerms& terms, const TroposphereTerms& tropo,
                                                           const FloatState& state, const RangeCorrections& c) {
    const FloatObservation& o = *terms.observation;
    const PseudorangeTransmitGeometry& g = *terms.geometry;
    const Vec3& u = g.los_unit;
    const PppCorrectionLookup& p = c.ppp;
    double receiver_antenna = 0.0;
    if (c.receiver_antenna) {
        const ReceiverAntennaOptions& a = *c.receiver_antenna;
        auto a1 = single_freq_receiver_antenna_m(g, terms.receiver_position_m, a.frequencies, a.freq1_label);
        if (!a1) return missing(o, std::move(a1.error()));
        auto a2 = single_freq_receiver_antenna_m(g, terms.receiver_position_m, a.frequencies, a.freq2_label);
        if (!a2) return missing(o, std::move(a2.error()));
        const double f1 = a.freq1_hz * a.freq1_hz;
        const double f2 = a.freq2_hz * a.freq2_hz;
        // Combines the two frequencies with the ionosphere-free weights, which sum to one. For
        // 1575.42 and 1227.60 MHz alpha is about 2.546, so the second frequency enters with about
        // -1.546. The leading minus is there because an offset towards the satellite shortens the
        // range.
        const double alpha = f1 / (f1 - f2);
        receiver_antenna = -(alpha * *a1 - (alpha - 1.0) * *a2);
    }
    // The caller subtracts the geometry's own clock when there is one, so this term replaces it
    // with the table's. With a geometry clock of 100 microseconds and a table clock of 101, the
    // caller subtracts 29979.2 m and the swap adds -299.8 m, which together amount to the table
    // clock. Without a geometry clock, satellite_clock_m has already used the table and the swap
    // stays zero.
    double clock_swap = 0.0;
    if (c.satellite_clock) {
        std::optional<double> table;
        if (const auto* samples = find(c.satellite_clock->series, o.satellite)) {
            table = interpolate_clock(*samples, kGpsSecondsAtJ2000, g.transmit_time_j2000_s);
        }
        // Once a table is supplied it must cover the satellite, even if the geometry brought a
        // clock of its own.
        if (!table) return std::unexpected(FloatSolveError::missing_clock(o.satellite_id));
        if (g.sat_clock_s) clock_swap = (*g.sat_clock_s - *table) * kSpeedOfLight_m_s;
    }
    const auto displacement = [&](bool enabled, const std::map<std::uint64_t, Vec3>& table,
                                  MissingCorrection::Kind kind) -> std::expected<double, FloatSolveError> {
        if (!enabled) return 0.0;
        const Vec3* d = find(table, terms.epoch_index);
        if (!d) return missing(o, {kind, {}});
        // Moving the receiver towards the satellite shortens the range, hence the minus: a
        // displacement of 0.1 m along the line of sight gives -0.1 m. These tables are keyed by
        // epoch alone, because the site moves the same way for every satellite.
        return -dot(*d, u);
    };
    auto solid = displacement(p.tide_enabled, p.tide, MissingCorrection::Kind::SolidEarthTide);
    if (!solid) return solid;
    auto pole = displacement(p.pole_tide_enabled, p.pole_tide, MissingCorrection::Kind::PoleTide);
    if (!pole) return pole;
    auto ocean = displacement(p.ocean_loading_enabled, p.ocean_loading, MissingCorrection::Kind::OceanLoading);
    if (!ocean) return ocean;
    double sat_antenna = 0.0;
    // Offset and variation are both required; having one without the other is reported as missing
    // rather than applied by halves.
    if (p.satellite_antenna_enabled) {
        const SatEpochKey key{o.satellite, terms.epoch_index};
        const Vec3* pco = find(p.sat_pco_ecef, key);
        if (!pco) return missing(o, {MissingCorrection::Kind::SatelliteAntennaPco, {}});
        const double* variation = find(p.sat_pcv_m, key);
        if (!variation) return missing(o, {MissingCorrection::Kind::SatelliteAntennaPcv, {}});
        sat_antenna = *variation + dot(*pco, u);
    }
    double code_bias = 0.0;
    if (p.code_bias_enabled) {
        const double* b = find(p.code_bias_m, SatEpochKey{o.satellite, terms.epoch_index});
        if (!b) return missing(o, {MissingCorrection::Kind::CodeBias, {}});
        code_bias = *b;
    }
    const double tropo_term = ((tropo.slant_m + state.ztd_m * tropo.wet_mapping) +
                               state.tropo_gradient_north_m * tropo.gradient_north_mapping) +
                              state.tropo_gradient_east_m * tropo.gradient_east_mapping;
    double relativity = 0.0;
    if (terms.satellite_velocity_m_s) {
        // Twice the product of satellite position and velocity over the speed of light, already in
        // metres: a product of 1.5e9 m²/s gives about 10 m. It is zero when the velocity was left
        // unset.
        relativity = 2.0 * dot(*terms.satellite_velocity_m_s, g.position_ecef_m) / kSpeedOfLight_m_s;
    }
    // The nesting fixes the order of summation. Regrouping the terms can change the last bits of
    // the result.
    return code_bias +
           (sat_antenna + (*ocean + (*pole + (*solid + (clock_swap + ((receiver_antenna + tropo_term) + relativity))))));
}

// Has three outcomes: an error when UT1 coverage is the cause, a failure value when a record no
// longer applies, and an empty optional when there is nothing to object to. Callers must check
// both layers.
std::expected<std::optional<SsrTransmitTimeFailure>, FloatSolveError> ssr_bias_records_hold(
    const observables::ObservableEphemerisSource& source, const FloatObservation& o, std::uint64_t epoch_index,
    const PppCorrectionLookup& lookup, bool transmit_time_usable, double t_tx) {
    // UT1 failures recorded in the application report are raised first, before looking at which
    // biases are enabled or have records.
    if (const SsrObsApplicationReport* row = lookup.application_row(epoch_index, o.satellite, o.ambiguity_id)) {
        if (row->code_status.is_ut1()) {
            return std::unexpected(FloatSolveError{float_error::Ut1OutsideCoverage{row->code_status.ut1_reason}});
        }
        if (row->phase_status.is_ut1()) {
            return std::unexpected(FloatSolveError{float_error::Ut1OutsideCoverage{row->phase_status.ut1_reason}});
        }
    }
    const auto key = ssr_key(o, epoch_index);
    const bool code = lookup.ssr_code_bias_enabled && lookup.ssr_code_bias_records.contains(key);
    const bool phase = lookup.phase_bias_enabled && lookup.ssr_phase_bias_records.contains(key);
    // Biases without stored SSR records have nothing to compare against, so the source is not
    // consulted for them.
    if (!code && !phase) return std::nullopt;
    const ssr::SsrCorrectionSource* corrections = source.ssr_corrections();
    if (corrections == nullptr) return SsrTransmitTimeFailure{transmit_failure::SourceWithoutSsrCorrections{}};
    if (!transmit_time_usable || !std::isfinite(t_tx)) {
        return SsrTransmitTimeFailure{transmit_failure::TransmitTimeUnavailable{}};
    }
    // The solution is evaluated at the transmit epoch being modelled, so that it can be compared
    // with the one each bias record was tied to.
    auto applied = corrections->try_applied_orbit_clock_solution(o.satellite, t_tx);
    if (!applied) {
        if (const auto* ut1 = applied.error().get_if<error::Ut1OutsideCoverage>()) {
            return std::unexpected(FloatSolveError{float_error::Ut1OutsideCoverage{ut1->reason}});
        }
        return SsrTransmitTimeFailure{transmit_failure::Source{t_tx, std::move(applied.error())}};
    }
    const auto* code_records = code ? &lookup.ssr_code_bias_records.at(key) : nullptr;
    const auto* phase_records = phase ? &lookup.ssr_phase_bias_records.at(key) : nullptr;
    // An absent solution matches no record, so a source that answers without one leads to the
    // solution failure below.
    const auto same_solution = [&](const SsrBiasRecord& r) { return *applied && r.solution == **applied; };
    const bool solutions_agree =
        (!code_records || (same_solution(code_records->first) && same_solution(code_records->second))) &&
        (!phase_records || (same_solution(phase_records->first) && same_solution(phase_records->second)));
    if (!solutions_agree) return SsrTransmitTimeFailure{transmit_failure::OrbitClockSolution{t_tx, *applied}};
    // A record holds while the store still answers with that very record.
    const auto holds = [](const SsrBiasRecord& r, const auto& query) {
        // The bias value itself is not compared. A record that was replaced by one with another
        // issue or reference epoch is rejected even if the number stayed the same.
        return query.status == ssr::SsrBiasStatus::Available && query.solution == r.solution &&
               query.iod_ssr == r.iod_ssr && query.ref_epoch_j2000_s == r.ref_epoch_j2000_s;
    };
    const ssr::SsrCorrectionStore& store = corrections->ssr_store();
    if (code_records) {
        // Both signals of the pair are checked, and the first that fails is the one named in the
        // failure.
        for (const SsrBiasRecord* r : {&code_records->first, &code_records->second}) {
            auto query = ssr::query_code_bias(store, o.satellite, ssr::SsrSignalKey::physical(r->signal), t_tx);
            if (!holds(*r, query)) {
                return SsrTransmitTimeFailure{transmit_failure::BiasRecord{t_tx, r->signal, query.status}};
            }
        }
    }
    if (phase_records) {
        for (const SsrBiasRecord* r : {&phase_records->first, &phase_records->second}) {
            auto query =
                ssr::query_phase_bias(store, o.satellite, ssr::SsrSignalKey::physical(r->signal), std::nullopt, t_tx);
            if (!holds(*r, query)) {
                return SsrTransmitTimeFailure{transmit_failure::BiasRecord{t_tx, r->signal, query.status}};
            }
        }
    }
    return std::nullopt;
}

// Chooses which bias to blame. With code records present, a failure that names no signal, or names
// one of the code signals, is reported as a code bias; so a signal used by both code and phase is
// reported as code. Everything else is reported as a phase bias.
MissingCorrection failed_ssr_bias(const SsrTransmitTimeFailure& failure, const FloatObservation& o,
                                  std::uint64_t epoch_index, const PppCorrectionLookup& lookup) {
    if (lookup.ssr_code_bias_enabled) {
        if (const auto* records = find(lookup.ssr_code_bias_records, ssr_key(o, epoch_index))) {
            const auto* bias = std::get_if<transmit_failure::BiasRecord>(&failure.value);
            if (bias == nullptr || bias->signal == records->first.signal || bias->signal == records->second.signal) {
                return {MissingCorrection::Kind::SsrCodeBias, {}};
            }
        }
    }
    return {MissingCorrection::Kind::PhaseBias, {}};
}

// Last gate before a record leaves the model. Finiteness is tested before the sign because
// positive infinity would pass the comparison with zero, and so that zero or negative weights get
// their own reason.
std::expected<void, FloatSolveError> validate_undifferenced_model(const ModelRecord& r) {
    if (!std::isfinite(r.code_prefit_m)) return refuse("ppp row code_prefit_m");
    if (!std::isfinite(r.phase_prefit_m)) return refuse("ppp row phase_prefit_m");
    if (!std::isfinite(r.code_weight)) return refuse("ppp row code_weight");
    if (!(r.code_weight > 0.0)) return refuse("ppp row code_weight", "not positive");
    if (!std::isfinite(r.phase_weight)) return refuse("ppp row phase_weight");
    if (!(r.phase_weight > 0.0)) return refuse("ppp row phase_weight", "not positive");
    if (!finite3(r.los_base)) return refuse("ppp row los_base");
    if (!std::isfinite(r.ztd_mapping)) return refuse("ppp row ztd_mapping");
    if (!std::isfinite(r.gradient_north_mapping) || !std::isfinite(r.gradient_east_mapping)) {
        return refuse("ppp row tropo_gradient_mapping");
    }
    if (!std::isfinite(r.residual_ionosphere_m)) return refuse("ppp row residual_ionosphere_m");
    return {};
}

// The source, troposphere options, weights and corrections in the context must be set; the cache
// may be null. epoch_position counts solved epochs and selects the receiver clock, while the
// correction tables use the input epoch index derived from it. The ambiguity is in metres, like
// the phase it is compared with.
std::expected<ModelRecord, FloatSolveError> undifferenced_model(const ModelContext& context, const FloatEpoch& epoch,
                                                                std::size_t epoch_position, const FloatObservation& o,
                                                                const FloatState& state, double ambiguity_m) {
    const observables::ObservableEphemerisSource& source = *context.source;
    const RangeCorrections& corrections = *context.corrections;
    const SatelliteClockCorrections* clock_table =
        corrections.satellite_clock ? &*corrections.satellite_clock : nullptr;
    const double t_rx = epoch.t_rx_j2000_s;

    // 1-2. Transmit epoch and geometry; the satellite's state there is
    // fetched once per solve.
    ModelCache::Transmit own;
    ModelCache::Transmit* transmit = &own;
    bool fresh = true;
    // With a cache the work goes into the shared entry and fresh tells whether it still has to be
    // done. Without one, fresh stays true and the local entry is filled for this call.
    if (context.cache) transmit = &context.cache->transmit(o, t_rx, fresh);
    if (fresh) transmit->t_tx = observation_transmit_epoch_j2000_s(source, o, clock_table, t_rx);
    // A failed transmit epoch is stored too, so later calls for the same observation return the
    // same error without computing it again.
    if (!transmit->t_tx) return std::unexpected(transmit->t_tx.error());
    const double t_tx = *transmit->t_tx;
    if (!transmit->state) {
        if (std::isfinite(t_rx) && std::isfinite(t_tx)) {
            transmit->state = source.try_observable_state_group_delay_selected_at_j2000_s(o.satellite, t_tx, t_rx);
        } else {
            // Never read: the placement refuses the epochs first.
            transmit->state = std::unexpected(observables::ObservablesError{observables::observables_error::NoEphemeris{}});
        }
    }
    std::optional<ModelCache::Receiver> own_receiver;
    const ModelCache::Receiver* receiver = nullptr;
    if (context.cache) {
        receiver = &context.cache->receiver(state.position_m);
    } else {
        own_receiver = ModelCache::Receiver{state.position_m, observables::topocentric_receiver(state.position_m),
                                            tropo_geodetic(state.position_m)};
        receiver = &*own_receiver;
    }
    // Not cached, because it depends on the receiver position, which changes as the solve
    // iterates.
    auto geometry = observables::pseudorange_transmit_geometry_with_state(*transmit->state, receiver->frame,
                                                                          state.position_m, true, t_rx, t_tx);
    if (!geometry) return std::unexpected(no_ephemeris(o.satellite_id, geometry.error()));
    const PseudorangeTransmitGeometry& g = *geometry;

    // 3. The geometry must be usable.
    if (!std::isfinite(g.range_m)) return refuse("ppp predicted geometric_range_m");
    if (g.sat_clock_s && !std::isfinite(*g.sat_clock_s)) return refuse("ppp predicted sat_clock_s");
    if (!std::isfinite(g.elevation_deg)) return refuse("ppp predicted elevation_deg");
    if (!std::isfinite(g.azimuth_deg)) return refuse("ppp predicted azimuth_deg");
    if (!std::isfinite(g.transmit_time_j2000_s)) return refuse("ppp predicted transmit_time_j2000_s");
    if (!finite3(g.los_unit)) return refuse("ppp predicted los_unit");
    if (!finite3(g.position_ecef_m)) return refuse("ppp predicted sat_pos_ecef_m");

    // 4. Relativity, with the satellite velocity at the transmit epoch.
    RangeTerms terms;
    // Applied when the option is on and the clock in use lacks the effect. A source whose clock
    // already includes it gets no second helping, unless a clock table takes that clock's place.
    const bool relativity =
        corrections.sat_clock_relativity && (clock_table != nullptr || !source.clock_includes_relativity());
    if (relativity) {
        if (!std::isfinite(t_rx)) {
            return std::unexpected(no_ephemeris(
                o.satellite_id, observables::ObservablesError{observables::observables_error::InvalidInput{
                                    "t_rx_j2000_s", validate::FieldErrorKind::NonFinite}}));
        }
        // Fetched on first need and kept with the cached entry, failures included, so solves
        // without the relativity term do not ask for velocities.
        if (!transmit->velocity) transmit->velocity = observables::satellite_velocity_selected(source, o.satellite, t_tx, t_rx);
        if (!*transmit->velocity) return std::unexpected(no_ephemeris(o.satellite_id, transmit->velocity->error()));
        if (!finite3(**transmit->velocity)) return refuse("ppp predicted sat_velocity_m_s");
        terms.satellite_velocity_m_s = **transmit->velocity;
    }

    // 5. Receiver clock.
    if (epoch_position >= state.clocks_m.size()) {
        // Reports the count needed beside the count given: position 3 with three clocks yields 4
        // and 3.
        return std::unexpected(FloatSolveError::clock_count(epoch_position + 1, state.clocks_m.size()));
    }
    const double clock = state.clocks_m[epoch_position];
    if (!std::isfinite(clock)) return refuse("ppp row receiver clock_m");

    // 6. Troposphere.
    const frame::Wgs84Geodetic* geodetic = receiver->geodetic ? &*receiver->geodetic : nullptr;
    auto tropo = model_troposphere(g, state.position_m, epoch, *context.tropo, geodetic);
    if (!tropo) return std::unexpected(std::move(tropo.error()));
    if (!std::isfinite(tropo->wet_mapping)) return refuse("ppp row ztd_mapping");

    // 7. Satellite clock.
    auto sat_clock = satellite_clock_m(g, o, clock_table);
    if (!sat_clock) return std::unexpected(std::move(sat_clock.error()));
    if (!std::isfinite(*sat_clock)) return refuse("ppp row satellite clock_m");

    // 8-9. Range corrections, keyed by the input epoch index.
    const std::uint64_t epoch_index = context.input_epoch_index(epoch_position);
    terms.geometry = &g;
    terms.observation = &o;
    terms.receiver_position_m = state.position_m;
    terms.epoch_index = epoch_index;
    auto c = range_corrections_m(terms, *tropo, state, corrections);
    if (!c) return std::unexpected(std::move(c.error()));
    if (!std::isfinite(*c)) return refuse("ppp row corrections_m");

    // 10-12. Table biases and wind-up.
    const PppCorrectionLookup& lookup = corrections.ppp;
    auto code_bias = ssr_code_bias_m(o, epoch_index, lookup);
    if (!code_bias) return missing(o, std::move(code_bias.error()));
    if (!std::isfinite(*code_bias)) return refuse("ppp row ssr_code_bias_m");
    auto windup = phase_windup_m(o, epoch_index, lookup);
    if (!windup) return missing(o, std::move(windup.error()));
    if (!std::isfinite(*windup)) return refuse("ppp row phase_windup_m");
    auto phase_bias = phase_bias_m(o, epoch_index, lookup);
    if (!phase_bias) return missing(o, std::move(phase_bias.error()));
    if (!std::isfinite(*phase_bias)) return refuse("ppp row phase_bias_m");

    // 13. The SSR bias records must still hold at the transmit epoch.
    auto hold = ssr_bias_records_hold(source, o, epoch_index, lookup, true, t_tx);
    if (!hold) return std::unexpected(std::move(hold.error()));
    if (*hold) return missing(o, failed_ssr_bias(**hold, o, epoch_index, lookup));

    // 14. Residual ionosphere.
    double iono = 0.0;
    if (context.estimate_residual_ionosphere) {
        // An ambiguity without an entry in the state keeps a zero ionosphere instead of failing,
        // unlike the correction tables.
        if (const double* v = find(state.residual_ionosphere_m, o.ambiguity_id)) iono = *v;
    }
    if (!std::isfinite(iono)) return refuse("ppp row residual_ionosphere_m");

    // 15-16. Modelled range and code, prefits.
    const double range = ((g.range_m + clock) - *sat_clock) + *c;
    const double model_code = (range + *code_bias) + iono;
    if (!std::isfinite(model_code)) return refuse("ppp row model_code_m");
    if (!std::isfinite(range)) return refuse("ppp row model_range_m");
    ModelRecord record;
    record.code_prefit_m = o.code_m - model_code;
    // With a range of 22000000 m, ambiguity 5, ionosphere 0.3, no bias or wind-up and a measured
    // phase of 22000004.8, the model is 22000004.7 and the prefit is 0.1 m.
    record.phase_prefit_m = ((*phase_bias + o.phase_m) - *windup) - ((ambiguity_m + range) - iono);

    // 17. Weights.
    record.code_weight = context.weights->code;
    record.phase_weight = context.weights->phase;
    if (context.weights->elevation_weighting) {
        // Scales both weights by the sine of the elevation, so a satellite at 30 degrees counts
        // half. The floor keeps the factor positive at or below the horizon, where the sine would
        // otherwise give a zero or negative weight that the validation refuses.
        double s = em::sin(g.elevation_deg * kDegToRad);
        if (!std::isfinite(s) || s < 0.001) s = 0.001;
        record.code_weight *= s;
        record.phase_weight *= s;
    }

    // 18. Assembly.
    record.gradient_north_mapping = tropo->gradient_north_mapping;
    record.gradient_east_mapping = tropo->gradient_east_mapping;
    // The range shrinks as the receiver moves towards the satellite, so the position partials are
    // the negated line of sight.
    record.los_base = {-g.los_unit[0], -g.los_unit[1], -g.los_unit[2]};
    record.ztd_mapping = tropo->wet_mapping;
    record.residual_ionosphere_m = iono;
    if (auto ok = validate_undifferenced_model(record); !ok) return std::unexpected(std::move(ok.error()));
    return record;
}

}  // namespace veldrian_core::ppp
