/*
 * Builds tables of PPP corrections, one row per epoch or per epoch and satellite, for the models
 * the options ask for. Input is checked first, then the receiver frame, antenna index and wind-up
 * memory are set up once, and a loop over the epochs runs the tides, the code biases and last the
 * models that need a predicted satellite position. The wind-up memory passes from epoch to epoch,
 * so the epochs should come in time order. An error ends the call and discards the rows built so
 * far, while a correction that cannot be formed leaves a gap, with a warning in the code-bias
 * step.
 */
#include <array>
#include <cmath>
#include <variant>

#include "astro/bodies/sun_moon.hpp"
#include "astro/time/model.hpp"
#include "astro/time/scales.hpp"
#include "estimation/substrate/frames.hpp"
#include "frequencies/frequencies.hpp"
#include "interrupt/interrupt.hpp"
#include "observables/predict.hpp"
#include "ppp_corrections/ppp_corrections.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "tides/pole.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::ppp_corrections {

namespace {

using astro::time::DegradeReason;
using astro::time::TimeScale;
using astro::time::eop::CoverageError;
using astro::time::eop::TimeScaleInputErrorKind;
using astro::time::eop::ValidityMode;
using Error = PppCorrectionsError;
using V = PppCorrectionsError::Variant;
using format::WarningKind;

constexpr double kSpeedOfLight_m_s = 299792458.0;
constexpr double kJ2000Jd = 2451545.0;

// An antenna with its two labelled blocks found and their samples sorted
// once per call.
struct PreparedAntenna {
    // These pointers refer into the options' antenna list, which has to outlive the index and stay
    // unchanged.
    const SatelliteAntenna* antenna = nullptr;
    // Null when the label is not found. The sorted samples are filled only if both blocks exist,
    // but the antenna stays in the index either way and can still be selected.
    const SatelliteAntennaFrequency* block1 = nullptr;
    const SatelliteAntennaFrequency* block2 = nullptr;
    std::vector<NadirSample> sorted1;
    std::vector<NadirSample> sorted2;
};

// Per-satellite slots: systems are below 8 and numbers below 256.
constexpr std::size_t slot(GnssSatelliteId s) {
    // The mask keeps the result inside kSlots. System value 2 with number 5 gives 2 * 256 + 5 =
    // 517.
    return static_cast<std::size_t>(static_cast<std::uint8_t>(s.system) & 7u) * 256u + s.prn;
}
constexpr std::size_t kSlots = 8 * 256;

// Groups the antennas by satellite so that a lookup in the epoch loop walks only the few entries
// of one slot, with label matching and sorting already done in the constructor. Build it after
// check_antenna_options, which rejects the NaN angles that a sort by `<` cannot order.
struct AntennaIndex {
    std::vector<PreparedAntenna> prepared;
    // Indexes into `prepared` per satellite slot, in list order.
    std::vector<std::vector<std::size_t>> by_slot;

    AntennaIndex(const SatelliteAntennaOptions& o) : by_slot(kSlots) {
        prepared.reserve(o.antennas.size());
        for (const auto& a : o.antennas) {
            PreparedAntenna p;
            p.antenna = &a;
            p.block1 = a.block(o.freq1_label);
            p.block2 = a.block(o.freq2_label);
            if (p.block1 && p.block2) {
                p.sorted1 = sorted_samples(p.block1->noazi_pcv_m);
                p.sorted2 = sorted_samples(p.block2->noazi_pcv_m);
            }
            // The size before the push is the index the antenna is about to get, so this line has
            // to stay ahead of the push_back below, which also moves p away.
            by_slot[slot(a.sat)].push_back(prepared.size());
            prepared.push_back(std::move(p));
        }
    }

    // Makes the same choice as select_satellite_antenna: the first antenna in list order whose
    // window holds the epoch. The pointer refers into `prepared`.
    const PreparedAntenna* select(GnssSatelliteId s, const CivilInstant& epoch) const {
        for (const std::size_t k : by_slot[slot(s)]) {
            const PreparedAntenna& p = prepared[k];
            if (p.antenna->sat == s && antenna_valid_at(*p.antenna, epoch)) return &p;
        }
        return nullptr;
    }
};

// A new kind of correction has to be added here as well, or a call that asks for it alone returns
// empty tables before reaching the loop.
bool anything_asked(const PppCorrectionsOptions& o) {
    return o.solid_earth_tide || o.phase_windup || o.satellite_antenna || o.pole_tide || o.ocean_loading ||
           o.code_bias;
}

std::expected<void, Error> check_receiver(const Vec3& rx) {
    for (const double v : rx) {
        if (!std::isfinite(v)) return std::unexpected(Error::invalid_input("receiver_ecef_m", "not finite"));
    }
    const double s = rx[0] * rx[0] + rx[1] * rx[1] + rx[2] * rx[2];
    // Finite components can still overflow when squared: 1e200 in one of them makes the sum
    // infinite. The Earth's centre itself falls to the next test.
    if (!std::isfinite(std::sqrt(s))) return std::unexpected(Error::invalid_input("receiver radius_m", "not finite"));
    if (!(s > 0.0)) return std::unexpected(Error::invalid_input("receiver radius_m", "not positive"));
    return {};
}

// Finite and positive, under the caller's field names.
template <typename Make>
std::expected<void, Error> check_frequency(double f, const char* field, Make&& make) {
    // Infinity and NaN are reported here, so the sign test below sees only finite values. `make`
    // turns the field and reason into the error kind of the caller.
    if (!std::isfinite(f)) return std::unexpected(make(field, "not finite"));
    if (!(f > 0.0)) return std::unexpected(make(field, "not positive"));
    return {};
}

// Returns the ionosphere-free factor gamma once the options have passed. For 1575.42 MHz and
// 1227.60 MHz it is about 2.546, which weights the first block by 2.546 and the second by -1.546.
std::expected<double, Error> check_antenna_options(const SatelliteAntennaOptions& o) {
    const auto make = [](const char* field, const char* reason) {
        return Error::satellite_antenna_frequencies(field, reason);
    };
    if (auto ok = check_frequency(o.freq1_hz, "satellite antenna freq1_hz", make); !ok) return std::unexpected(ok.error());
    if (auto ok = check_frequency(o.freq2_hz, "satellite antenna freq2_hz", make); !ok) return std::unexpected(ok.error());
    // Equal frequencies would make the denominator of gamma zero, and nearly equal ones would make
    // gamma huge.
    if (!(std::fabs(o.freq1_hz - o.freq2_hz) >= 1.0)) {
        return std::unexpected(make("satellite antenna frequency pair", "must differ"));
    }
    // Covers the whole list, so a bad sample ends the call even if its satellite is not observed
    // or its block is not one of the two labelled ones.
    for (const auto& a : o.antennas) {
        for (const auto& f : a.frequencies) {
            for (const auto& [nadir, value] : f.noazi_pcv_m) {
                if (!std::isfinite(nadir) || !std::isfinite(value)) {
                    return std::unexpected(Error::invalid_input("satellite antenna noazi_pcv_m", "not finite"));
                }
            }
        }
    }
    const double f1 = o.freq1_hz * o.freq1_hz;
    return f1 / (f1 - o.freq2_hz * o.freq2_hz);
}

// The band of a code for the channel inference: its second character, '0'
// for a shorter code; a character beyond ASCII matches no band.
char band_of(std::string_view code) {
    if (code.empty()) return '0';
    const auto lead = static_cast<unsigned char>(code[0]);
    // Byte length of the first character, read from its UTF-8 lead byte, so that the band is taken
    // from the second character and not the second byte. "C1C" has width 1 and gives '1', while
    // "C" alone gives '0'.
    const std::size_t width = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    if (code.size() <= width) return '0';
    const auto c = static_cast<unsigned char>(code[width]);
    return c < 0x80 ? static_cast<char>(c) : '\x7f';
}

// What the code-bias step needs beyond the observation.
struct BiasContext {
    // Both references are borrowed: the options and the output tables have to outlive the context.
    const CodeBiasOptions& options;
    TimeScale product_scale;
    PppCorrections& out;
};

// Records why a satellite has no bias row at this epoch; the build goes on.
void warn(PppCorrections& out, std::size_t epoch_index, GnssSatelliteId sat, WarningKind kind) {
    format::RecordRef at;
    at.record_index = epoch_index;
    at.satellite = sat.token();
    out.diagnostics.push_warning(format::Warning{std::move(at), kind});
}

// Checks that the frequency stated for an observation is the carrier its code belongs to. For a
// code whose carrier the lookup does not know, only the finite and positive test applies.
std::expected<void, Error> check_used_code(GnssSystem system, std::string_view code, double f,
                                           std::optional<std::int8_t> channel, GnssSatelliteId sat, std::size_t i,
                                           const char* field) {
    const auto make = [&](const char* fld, const char* reason) {
        return Error::code_bias_observable(sat, i, fld, reason);
    };
    if (auto ok = check_frequency(f, field, make); !ok) return ok;
    const auto carrier = frequencies::rinex_observation_frequency_hz(system, code, 3.04, channel);
    if (carrier) {
        // The relative term governs above 1 GHz and the fixed 0.001 Hz below it: at 1575.42 MHz
        // the tolerance is about 0.0016 Hz.
        const double tolerance = std::max(1e-12 * std::max(std::fabs(*carrier), std::fabs(f)), 0.001);
        if (std::fabs(*carrier - f) > tolerance) return std::unexpected(make(field, "frequency mismatch"));
    }
    return {};
}

// Adds one bias row, or a warning, or returns an error that ends the build. The cheap outcomes
// come first, so the time scale and the epoch are looked at only when a bias really has to be read
// from the set.
std::expected<void, Error> code_bias_step(const BiasContext& ctx, const PppCorrectionEpoch& epoch, std::size_t i,
                                          const PppCorrectionObservation& o) {
    const CodeBiasOptions& cb = ctx.options;
    const GnssSatelliteId s = o.sat;
    const CodePair* used = nullptr;
    // A pair given for the satellite itself wins over the default of its system.
    if (const auto it = cb.used_observables_per_sat.find(s); it != cb.used_observables_per_sat.end()) {
        used = &it->second;
    } else if (const auto jt = cb.used_observables_default.find(s.system); jt != cb.used_observables_default.end()) {
        used = &jt->second;
    }
    if (!used) {
        warn(ctx.out, i, s, WarningKind::MissingMetadata);
        return {};
    }

    std::optional<std::int8_t> channel = o.glonass_channel;
    // GLONASS FDMA carriers depend on the channel: band 1 lies at 1602 MHz + k * 0.5625 MHz, so
    // 1602.5625 MHz means k = 1. A channel given with the observation is used as it stands;
    // otherwise both frequencies are used to infer one, and failing that is an error rather than a
    // warning.
    if (!channel && s.system == GnssSystem::Glonass) {
        const std::array<std::pair<char, double>, 2> entries{
            std::pair{band_of(used->first), o.freq1_hz}, std::pair{band_of(used->second), o.freq2_hz}};
        const auto inferred = frequencies::infer_glonass_fdma_channel(entries);
        if (inferred.kind != frequencies::GlonassChannelInference::Kind::Channel) {
            return std::unexpected(Error::code_bias_observable(s, i, "used observables", "frequency mismatch"));
        }
        channel = inferred.channel;
    }
    // Has to follow the channel step, since the expected GLONASS carrier is looked up with the
    // channel.
    if (auto ok = check_used_code(s.system, used->first, o.freq1_hz, channel, s, i, "used observable 1"); !ok) return ok;
    if (auto ok = check_used_code(s.system, used->second, o.freq2_hz, channel, s, i, "used observable 2"); !ok) return ok;

    // References in the options replace those of the bias set as a whole. A system missing from
    // them is not looked up in the set and ends in the error below.
    const auto& references = cb.clock_reference ? *cb.clock_reference : cb.bias_set.clock_reference;
    const auto ref = references.find(s.system);
    if (ref == references.end()) {
        return std::unexpected(Error::code_bias(bias::BiasError{bias::BiasError::MissingClockReference{}}));
    }
    // The clocks already refer to this pair, so its bias is zero by definition. The row is written
    // before the time scale is needed and so appears even when the bias set states none.
    if (used->first == ref->second.first && used->second == ref->second.second) {
        ctx.out.code_bias_m.push_back({s, i, 0.0});
        return {};
    }
    if (!cb.bias_set.time_scale) {
        warn(ctx.out, i, s, WarningKind::MissingMetadata);
        return {};
    }
    const TimeScale bias_scale = *cb.bias_set.time_scale;

    const double t = epoch.t_rx_j2000_s;
    if (!std::isfinite(t)) return std::unexpected(Error::code_bias(bias::BiasError::invalid_input("t_rx_j2000_s", "not finite")));
    double d = t / 86400.0;
    if (ctx.product_scale != bias_scale) {
        namespace sc = astro::time::scales;
        // t counts seconds from J2000 in the product's time scale, so this Julian date is in that
        // scale too.
        const double jd = kJ2000Jd + t / 86400.0;
        // The offsets are read at the UTC date, approached in two steps.
        const auto o1 = sc::timescale_offset_at_s(ctx.product_scale, TimeScale::Utc, jd);
        // The first offset was read at a date not yet in UTC. Reading again at the shifted date
        // matters close to a leap second: GPS time runs 18 s ahead of UTC since 2017, so an
        // unshifted date could fall on the wrong side of the step. A failed lookup is passed along
        // to the test of o3.
        const auto o2 = o1 ? sc::timescale_offset_at_s(ctx.product_scale, TimeScale::Utc, jd + *o1 / 86400.0) : o1;
        const auto o3 = o2 ? sc::timescale_offset_at_s(ctx.product_scale, bias_scale, jd + *o2 / 86400.0) : o2;
        if (!o3) {
            warn(ctx.out, i, s, WarningKind::Mismatch);
            return {};
        }
        d = (t + *o3) / 86400.0;
    }
    // Splitting off whole days keeps precision, since a double near 2451545 resolves only about 40
    // microseconds. t = 129600 s gives d = 1.5, whole 2451546 and fraction 0.5; t = -21600 s gives
    // d = -0.25, whole 2451544 and fraction 0.75, so floor keeps the fraction non-negative before
    // J2000 as well.
    const double whole = std::floor(d) + kJ2000Jd;
    const double fraction = d - std::floor(d);
    if (!std::isfinite(whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) {
        return std::unexpected(Error::code_bias(bias::BiasError::invalid_epoch()));
    }
    astro::time::model::Instant instant;
    instant.repr = astro::time::model::JulianDateSplit{whole, fraction};
    instant.scale = bias_scale;

    const bias::BiasLookup lookup = cb.bias_set.code_bias_model_m(
        s.system, s.prn, {used->first, used->second}, channel, {ref->second.first, ref->second.second}, instant,
        o.freq1_hz, o.freq2_hz);
    // Only an available bias makes a row. The other outcomes become warnings: Mismatch for an
    // ambiguous entry or a differing stated scale, MissingMetadata for the rest.
    if (const auto* a = std::get_if<bias::BiasLookup::Available>(&lookup.value)) {
        ctx.out.code_bias_m.push_back({s, i, a->value});
    } else if (const auto* u = std::get_if<bias::BiasLookup::UnsupportedScale>(&lookup.value)) {
        warn(ctx.out, i, s, u->product_time_scale ? WarningKind::Mismatch : WarningKind::MissingMetadata);
    } else if (std::holds_alternative<bias::BiasLookup::Ambiguous>(lookup.value)) {
        warn(ctx.out, i, s, WarningKind::Mismatch);
    } else {
        warn(ctx.out, i, s, WarningKind::MissingMetadata);
    }
    return {};
}

// The epoch's Sun and Moon after the civil check and the UT1 gate.
struct EpochBodies {
    astro::bodies::sun_moon::SunMoonVectors value;
};

// Gives the Sun and Moon for the epoch's UTC date, or an error tied to the epoch's index. The
// civil check comes first so that the scale conversion starts from a valid date.
std::expected<EpochBodies, Error> epoch_bodies(const PppCorrectionEpoch& e, std::size_t i, ValidityMode validity,
                                               std::optional<DegradeReason>& degradation) {
    const auto checked =
        validate::civil_datetime_with_second_policy(e.year, e.month, e.day, e.hour, e.minute, e.second, false);
    if (!checked) {
        const auto& fe = checked.error();
        // The cast carries the number of the kind across, so both enumerations have to give equal
        // kinds equal values.
        return std::unexpected(Error::invalid_epoch(
            i, CoverageError::invalid_input(fe.field, static_cast<TimeScaleInputErrorKind>(fe.kind))));
    }
    auto scales = astro::time::scales::TimeScales::from_utc(e.year, e.month, e.day, e.hour, e.minute, e.second);
    if (!scales) return std::unexpected(Error::invalid_epoch(i, scales.error()));
    if (!std::isfinite(scales->jd_tt)) {
        return std::unexpected(
            Error::invalid_epoch(i, CoverageError::invalid_input("jd_tt", TimeScaleInputErrorKind::NonFinite)));
    }
    if (scales->ut1_status) {
        if (validity == ValidityMode::Strict) {
            return std::unexpected(Error::invalid_epoch(i, CoverageError::outside_coverage(*scales->ut1_status)));
        }
        // Only the first degraded epoch sets the reason; later ones leave it as it is.
        if (!degradation) degradation = scales->ut1_status;
        // The Sun and Moon are wanted whatever the coverage.
        scales->ut1_status.reset();
    }
    auto bodies = astro::bodies::sun_moon::sun_moon_ecef_with_polar_motion(*scales, 0.0, 0.0);
    if (!bodies) {
        // A validated instant with zero polar motion cannot get here; should
        // it, the failure is reported through the tide error's Sun/Moon
        // cause rather than ending the process.
        return std::unexpected(Error::tide_failure(V::SolidEarthTide, i, tides::TideError::from_sun_moon(bodies.error())));
    }
    return EpochBodies{*bodies};
}

}  // namespace

std::expected<PppCorrectionsBuild, PppCorrectionsError> build_with_validity_and_tide_constants(
    const sp3::Sp3& sp3, std::span<const PppCorrectionEpoch> epochs, const Vec3& rx,
    const PppCorrectionsOptions& options, ValidityMode validity, tides::StationTideConstants tide_constants) {
    // Runs before the early return, so a bad receiver is an error even when no correction is asked
    // for.
    if (auto ok = check_receiver(rx); !ok) return std::unexpected(ok.error());
    PppCorrectionsBuild result;
    if (!anything_asked(options)) return result;

    double gamma_antenna = 0.0;
    if (options.satellite_antenna) {
        auto g = check_antenna_options(*options.satellite_antenna);
        if (!g) return std::unexpected(g.error());
        gamma_antenna = *g;
    }

    PppCorrections& out = result.corrections;
    // The UT1 gate in epoch_bodies applies only when this is true. Pole tide, ocean loading and
    // code biases alone therefore do not fail in strict mode for an epoch outside the UT1
    // coverage.
    const bool bodies_needed = options.solid_earth_tide || options.phase_windup || options.satellite_antenna.has_value();
    const bool predict_needed = options.phase_windup || options.satellite_antenna.has_value();

    // Built once per call: the ephemeris source over the product's own
    // series, the receiver's frame and geodetic position, the antennas.
    const sp3::interp::Sp3Source source(sp3);
    // The inner expected can hold an error. It is not tested here but handed to each prediction,
    // so a call without observations does not report it.
    std::optional<std::expected<observables::ReceiverFrame, observables::ObservablesError>> frame;
    estimation::substrate::frames::Geodetic geodetic;
    std::optional<AntennaIndex> antennas;
    if (predict_needed) {
        frame = observables::topocentric_receiver(rx);
        geodetic = estimation::substrate::frames::skyfield_au_geodetic(rx);
    }
    if (options.satellite_antenna) antennas.emplace(*options.satellite_antenna);
    // Last wind-up angle in cycles per satellite slot, empty until the satellite's first
    // successful evaluation.
    std::vector<std::optional<double>> windup_memory;
    if (options.phase_windup) windup_memory.assign(kSlots, std::nullopt);

    observables::ObservableOptions prediction;
    // One carrier serves all satellites; of each prediction only the position, velocity and line
    // of sight are read below.
    prediction.carrier_hz = 1575.42e6;
    prediction.light_time = true;
    prediction.sagnac = true;

    std::optional<BiasContext> bias_ctx;
    // `out` refers into `result`, so bias rows and warnings land directly in the tables returned
    // at the end.
    if (options.code_bias) bias_ctx.emplace(BiasContext{*options.code_bias, sp3.header().time_scale, out});

    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const PppCorrectionEpoch& e = epochs[i];
        // Hour of the day with its fraction: 12:30:36 gives 12 + 0.5 + 0.01 = 12.51.
        const double h = e.hour + e.minute / 60.0 + e.second / 3600.0;
        // Stays zero only when neither wind-up nor antenna is asked for, and then nothing below
        // reads it.
        Vec3 sun{};
        if (bodies_needed) {
            auto bodies = epoch_bodies(e, i, validity, result.degradation);
            if (!bodies) return std::unexpected(bodies.error());
            sun = bodies->value.sun;
            if (options.solid_earth_tide) {
                auto tide = tides::solid_earth_tide_with_constants(rx, e.year, e.month, e.day, h, sun,
                                                                   bodies->value.moon, tide_constants);
                if (!tide) return std::unexpected(Error::tide_failure(V::SolidEarthTide, i, tide.error()));
                out.tide.push_back({i, *tide});
            }
        }
        if (options.pole_tide) {
            auto pole = tides::pole::solid_earth_pole_tide(rx, e.year, e.month, e.day, h, options.pole_tide->xp_arcsec,
                                                           options.pole_tide->yp_arcsec);
            if (!pole) return std::unexpected(Error::tide_failure(V::PoleTide, i, pole.error()));
            out.pole_tide.push_back({i, *pole});
        }
        if (options.ocean_loading) {
            auto ocean = tides::ocean::ocean_tide_loading(rx, e.year, e.month, e.day, h, *options.ocean_loading);
            if (!ocean) return std::unexpected(Error::tide_failure(V::OceanLoading, i, ocean.error()));
            out.ocean_loading.push_back({i, *ocean});
        }
        // Runs ahead of the prediction, so a satellite the product cannot place still gets its
        // bias row.
        if (bias_ctx) {
            for (const auto& o : e.observations) {
                if (auto ok = code_bias_step(*bias_ctx, e, i, o); !ok) return std::unexpected(ok.error());
            }
        }
        if (!predict_needed) continue;

        const CivilInstant civil{e.year, e.month, e.day, e.hour, e.minute, e.second};
        for (const auto& o : e.observations) {
            auto predicted = observables::predict_core_with_frame(source, o.sat, *frame, rx, prediction, e.t_rx_j2000_s);
            if (!predicted) {
                // Invalid input and media errors concern the call as a whole and end it. Any other
                // error skips this one observation and leaves its wind-up memory untouched, so a
                // later epoch continues from the last good angle.
                const auto& v = predicted.error().value;
                if (const auto* bad = std::get_if<observables::observables_error::InvalidInput>(&v)) {
                    return std::unexpected(Error::invalid_input(bad->field, observables_input_reason(bad->kind)));
                }
                if (std::holds_alternative<observables::observables_error::Media>(v)) {
                    return std::unexpected(Error::invalid_input("media", "out of range"));
                }
                // The product cannot place the satellite now: no rows.
                continue;
            }
            const observables::PredictedObservables& p = predicted->first;

            if (options.phase_windup) {
                std::optional<double>& memory = windup_memory[slot(o.sat)];
                const WindupGeometry g{p.sat_pos_ecef_m, p.sat_velocity_m_s, sun, rx, geodetic.lat_rad,
                                       geodetic.lon_rad};
                if (const auto phi = nominal_yaw_windup_cycles(g, memory)) {
                    double f1 = o.freq1_hz;
                    double f2 = o.freq2_hz;
                    // With an antenna correction the wind-up takes the antenna's frequency pair,
                    // so both use the same ionosphere-free combination. The pair is checked only
                    // after an angle was found, so degenerate geometry gives no frequency error.
                    if (options.satellite_antenna) {
                        f1 = options.satellite_antenna->freq1_hz;
                        f2 = options.satellite_antenna->freq2_hz;
                    }
                    const auto make = [&](const char* field, const char* reason) {
                        return Error::windup_frequencies(o.sat, i, field, reason);
                    };
                    if (auto ok = check_frequency(f1, "phase wind-up freq1_hz", make); !ok) return std::unexpected(ok.error());
                    if (auto ok = check_frequency(f2, "phase wind-up freq2_hz", make); !ok) return std::unexpected(ok.error());
                    if (!(std::fabs(f1 - f2) >= 1.0)) {
                        return std::unexpected(make("phase wind-up frequency pair", "must differ"));
                    }
                    // Turns cycles into metres of the ionosphere-free combination, each wavelength
                    // with its weight. At 1575.42 MHz and 1227.60 MHz one cycle gives 0.1903 *
                    // 2.5457 - 0.2442 * 1.5457, about 0.107 m.
                    const double g12 = f1 * f1 / (f1 * f1 - f2 * f2);
                    const double metres =
                        *phi * ((kSpeedOfLight_m_s / f1) * g12 - (kSpeedOfLight_m_s / f2) * (g12 - 1.0));
                    out.windup_m.push_back({o.sat, i, metres});
                    // Keeps the angle in cycles, not the metres, because the next epoch's
                    // whole-cycle step works on cycles.
                    memory = *phi;
                }
            }

            if (antennas) {
                const PreparedAntenna* a = antennas->select(o.sat, civil);
                // An antenna whose window fits but that lacks a block gives no row, and no later
                // antenna is tried in its place. The `continue` skips the rest of the loop body,
                // so a step that does not depend on the antenna belongs above this block.
                if (!a || !a->block1 || !a->block2) continue;
                const auto c = combine_antenna_blocks(a->block1->pco_m, a->sorted1, a->block2->pco_m, a->sorted2,
                                                      p.sat_pos_ecef_m, sun, p.los_unit, gamma_antenna);
                if (!c) continue;
                // Offset and variation are pushed together, which keeps the two tables equal in
                // length and order.
                out.sat_pco_ecef.push_back({o.sat, i, c->pco_ecef_m});
                out.sat_pcv_m.push_back({o.sat, i, c->pcv_m});
            }
        }
    }
    return result;
}

std::expected<PppCorrections, PppCorrectionsError> build(const sp3::Sp3& sp3,
                                                         std::span<const PppCorrectionEpoch> epochs,
                                                         const Vec3& receiver_ecef_m,
                                                         const PppCorrectionsOptions& options) {
    // Strict mode turns a UT1 coverage gap into an error, so the degradation field stays empty
    // here and returning only the corrections loses nothing.
    auto r = build_with_validity_and_tide_constants(sp3, epochs, receiver_ecef_m, options, ValidityMode::Strict,
                                                    tides::StationTideConstants::Conventions);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->corrections);
}

}  // namespace veldrian_core::ppp_corrections
