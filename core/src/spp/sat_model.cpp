/*
 * Predicts the pseudorange of a satellite at a trial receiver position, and from it builds the
 * selected satellite set, its weights and its residuals. Each model has two halves: the satellite
 * side finds the transmit time, position and corrected clock, and the receiver side adds range,
 * look angles, ionosphere and troposphere. Selection and both residual functions feed observations
 * through these halves. Three layers avoid repeated work: a placement memo for satellite states, a
 * cache of whole models per receiver position, and prepared residuals that hold on to each
 * satellite's lookups. Reuse depends on bit-equal keys, so a memo hit stands for the very same
 * inputs.
 */
#include "spp/sat_model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "astro/math/elementary.hpp"
#include "frequencies/frequencies.hpp"
#include "ionex/klobuchar.hpp"
#include "ionex/nequick_g.hpp"
#include "tropo/saastamoinen.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::spp {

namespace {

namespace em = astro::math;
namespace fr = estimation::substrate::frames;
using source::ClockRelativity;

constexpr double kC = kSpeedOfLight;
constexpr double kOmega = kEarthRotationRate;
// The GPS L1 carrier in Hz, which serves as the reference for scaling ionospheric delay and as the
// fallback carrier.
constexpr double kF1 = 1.57542e9;
// The WGS 84 semi-major axis in metres, followed by the first eccentricity squared.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
constexpr double kPi = std::numbers::pi;

// Memo keys are compared by bits and not with ==, so 0.0 and -0.0 count as different and a NaN
// matches its own bit pattern.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

double deg(double rad) { return (rad * 180.0) / kPi; }

SatRefusal unavailable() { return SatRefusal{}; }

// One carrier is modelled for each listed system. GLONASS is absent because its carrier depends on
// the satellite's channel, and it goes through glonass_channel instead.
std::optional<double> band_frequency(GnssSystem system) {
    using frequencies::CarrierBand;
    switch (system) {
        case GnssSystem::Gps: return frequencies::frequency_hz(system, static_cast<CarrierBand>(0));
        case GnssSystem::Galileo: return frequencies::frequency_hz(system, static_cast<CarrierBand>(3));
        case GnssSystem::BeiDou: return frequencies::frequency_hz(system, static_cast<CarrierBand>(9));
        case GnssSystem::Qzss: return frequencies::frequency_hz(system, static_cast<CarrierBand>(0));
        case GnssSystem::Navic: return frequencies::frequency_hz(system, static_cast<CarrierBand>(2));
        default: return std::nullopt;
    }
}

// Only channels -7 to 6 are accepted. A missing or out-of-range entry gives no channel, which
// carrier_known later turns into a rejection when the ionosphere is corrected.
std::optional<std::int8_t> glonass_channel(const SolveInputs& inputs, GnssSatelliteId satellite) {
    const auto it = inputs.glonass_channels.find(satellite.prn);
    if (it == inputs.glonass_channels.end() || it->second < -7 || it->second > 6) return std::nullopt;
    return it->second;
}

double carrier_frequency(const SolveInputs& inputs, GnssSatelliteId satellite) {
    if (satellite.system == GnssSystem::Glonass) {
        // Channels are 562.5 kHz apart around 1602 MHz, so channel -7 gives 1598.0625 MHz and
        // channel 6 gives 1605.375 MHz.
        if (const auto k = glonass_channel(inputs, satellite)) return *k * 562500.0 + 1.602e9;
        return kF1;
    }
    return band_frequency(satellite.system).value_or(kF1);
}

// Tells a real carrier from the L1 fallback of carrier_frequency, which gives a number in either
// case. Systems that reach the default, SBAS among them, count as known at that fallback.
bool carrier_known(const SolveInputs& inputs, GnssSatelliteId satellite) {
    switch (satellite.system) {
        case GnssSystem::Glonass: return glonass_channel(inputs, satellite).has_value();
        case GnssSystem::Gps:
        case GnssSystem::Qzss:
        case GnssSystem::Galileo:
        case GnssSystem::BeiDou:
        case GnssSystem::Navic: return band_frequency(satellite.system).has_value();
        default: return true;
    }
}

// These factors multiply a variance, so 2.25 means 1.5 times the standard deviation and 9 means
// three times.
double code_variance_factor(GnssSystem system) {
    switch (system) {
        case GnssSystem::Glonass:
        case GnssSystem::Navic: return 2.25;
        case GnssSystem::Sbas: return 9.0;
        default: return 1.0;
    }
}

// An exact epoch takes precedence over the double in the inputs. The result is empty when that
// double cannot be converted to an epoch.
std::optional<ExactEpochQuery> receive_query_of(const SatModelContext& context) {
    if (context.exact_receive_epoch) return ExactEpochQuery(*context.exact_receive_epoch);
    return ExactEpoch::from_binary_j2000_seconds(context.inputs->t_rx_j2000_s);
}

// The state-request refusal: an oversized SSR correction when the source
// reports one, otherwise unavailable.
SatRefusal state_refusal_at_query(const SatModelContext& context, GnssSatelliteId satellite,
                                  const ExactEpochQuery& tx, const ExactEpochQuery& receive) {
    if (const auto* ssr = context.source->ssr_correction_source()) {
        if (const auto r = ssr->correction_size_refusal_at_epoch_query(satellite, tx, receive)) {
            return SatRefusal{SatRefusal::Kind::SsrRefusal, *r};
        }
    }
    return unavailable();
}

// The J2000 form has a single time at hand, so it serves as both the transmit and the receive
// argument.
SatRefusal state_refusal_at_j2000(const SatModelContext& context, GnssSatelliteId satellite, double t) {
    if (const auto* ssr = context.source->ssr_correction_source()) {
        if (const auto r = ssr->correction_size_refusal(satellite, t, t)) {
            return SatRefusal{SatRefusal::Kind::SsrRefusal, *r};
        }
    }
    return unavailable();
}

double distance(const Vec3& a, const Vec3& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// First-order range change caused by the Earth turning during the signal's flight, in metres. It
// is added to a range between unrotated positions, so a caller must not also turn the satellite.
double sagnac_m(const Vec3& rx, const Vec3& sat) { return (rx[1] * sat[0] - rx[0] * sat[1]) * kOmega / kC; }

// What a placement hands to satellite_side_of. The RTKLIB placement leaves tau_s at zero, and the
// light time is then worked out from the receiver position in model_at.
struct Placed {
    Vec3 position{};
    double clock_s = 0.0;
    std::optional<double> group_delay_s;
    double tau_s = 0.0;
    double ephemeris_variance_m2 = 0.0;
    ClockRelativity relativity;
};

// `slot`, when given, holds the satellite's memo entry once found, so later
// placements of the same solve skip the search.
std::optional<SatRefusal> place_rtklib(const SatModelContext& context, GnssSatelliteId satellite,
                                       RtklibPlacementQueryMemo* memo, double pseudorange_m,
                                       RtklibPlacementQueryMemo::Entry** slot, Placed& placed) {
    // The local optional only provides storage for the case without a memo. The pointer refers
    // either to it or to the memo, so both paths below read the same way.
    std::optional<ExactEpochQuery> own_receive;
    const ExactEpochQuery* receive = nullptr;
    if (memo) {
        if (!memo->receive()) return unavailable();
        receive = &*memo->receive();
    } else {
        own_receive = receive_query_of(context);
        if (!own_receive) return unavailable();
        receive = &*own_receive;
    }
    // A placement map replaces the pseudorange for finding the transmit time only. Residuals are
    // still formed with the observed value.
    double placement_pr = pseudorange_m;
    if (context.placement) {
        if (const auto it = context.placement->find(satellite); it != context.placement->end()) {
            placement_pr = it->second;
        }
    }
    // Written as a negated comparison after the finite test, so zero, negative, infinite and NaN
    // values are all refused before they reach the time arithmetic.
    if (!std::isfinite(placement_pr) || !(placement_pr > 0.0)) return unavailable();

    RtklibPlacementQueryMemo::Entry* entry = nullptr;
    std::optional<ExactEpochQuery> own_tx;
    const ExactEpochQuery* tx = nullptr;
    if (memo) {
        // A filled slot skips the key comparison in find_or_add, so the caller must keep the same
        // satellite, receive epoch and placement pseudorange for as long as it reuses the slot.
        if (slot && *slot) {
            entry = *slot;
        } else {
            entry = memo->find_or_add(satellite, *receive, placement_pr);
            if (slot) *slot = entry;
        }
        if (!entry) return unavailable();
        tx = &entry->transmit;
    } else {
        // Transmit time is receive time minus the pseudorange over the speed of light: 21,000,000
        // m takes off about 0.07005 s. The receiver position plays no part, which is why the
        // result can be kept for the whole solve.
        own_tx = receive->checked_sub_binary_seconds(placement_pr / kC);
        if (!own_tx) return unavailable();
        tx = &*own_tx;
    }
    if (entry && entry->placed) {
        // Every answer below was given before for this entry and is the same
        // within the solve.
        const auto& known = *entry->placed;
        placed.position = known.position_m;
        placed.clock_s = known.clock_s;
        placed.group_delay_s = known.group_delay_s;
        placed.ephemeris_variance_m2 = known.ephemeris_variance_m2;
        placed.relativity = known.relativity;
        return std::nullopt;
    }
    // The clock is read first, at the uncorrected transmit time, because its offset is needed to
    // find the epoch at which the position is requested.
    const auto clock = context.source->try_transmit_epoch_clock_at_epoch_query(satellite, *tx, *receive);
    if (!clock || !*clock) return unavailable();
    const double dt = (*clock)->clock_s;

    std::optional<ExactEpochQuery> own_corrected;
    const ExactEpochQuery* corrected = nullptr;
    // The corrected epoch depends only on the transmit epoch and this offset, so it is reused when
    // the offset has the same bits.
    if (entry && entry->clock_s && same_bits(*entry->clock_s, dt) && entry->corrected) {
        corrected = &*entry->corrected;
    } else {
        // The transmit time found so far is in the satellite's own clock. Taking off its offset
        // gives the system time that the state request needs.
        own_corrected = tx->checked_sub_binary_seconds(dt);
        if (!own_corrected) return unavailable();
        if (entry) {
            entry->clock_s = dt;
            entry->corrected = *own_corrected;
            corrected = &*entry->corrected;
        } else {
            corrected = &*own_corrected;
        }
    }
    const auto state =
        context.source->try_position_clock_group_delay_selected_at_epoch_query(satellite, *corrected, *receive);
    if (!state || !*state) return state_refusal_at_query(context, satellite, *corrected, *receive);
    placed.position = (*state)->position_ecef_m;
    placed.clock_s = (*state)->clock_s;
    placed.group_delay_s = (*state)->group_delay_s;
    placed.ephemeris_variance_m2 = context.source->ephemeris_variance_at_epoch_query(satellite, *corrected, *receive);
    placed.relativity = context.source->clock_relativity_for_state_at_epoch_query(satellite, *corrected,
                                                                                  placed.position);
    // Stored only after every query has succeeded, so a refusal is not remembered and a later call
    // asks the source again.
    if (entry) {
        entry->placed = RtklibPlacementQueryMemo::Placed{placed.position, placed.clock_s, placed.group_delay_s,
                                                         placed.ephemeris_variance_m2, placed.relativity};
    }
    return std::nullopt;
}

// Finds the transmit time from the geometric range, either with one correction or by iterating to
// convergence. On return, position, clock and tau_s all belong to the same final t.
std::optional<SatRefusal> place_geometric(const SatModelContext& context, GnssSatelliteId satellite,
                                          const Vec3& rx, double receiver_clock_m, double pseudorange_m,
                                          bool iterated, Placed& placed) {
    const auto receive = receive_query_of(context);
    if (!receive) return unavailable();
    const bool sagnac = context.recipe.sagnac == 1;
    const double t_rx = context.inputs->t_rx_j2000_s;
    // Light time has to include the Earth's rotation when the recipe uses the Sagnac term.
    // Otherwise the plain distance is used here and the turn is made in model_at.
    const auto range = [&](const Vec3& s) { return distance(s, rx) + (sagnac ? sagnac_m(rx, s) : 0.0); };

    // The pseudorange still contains both clock errors, so this is only a starting time for the
    // refinement below.
    double t = t_rx - pseudorange_m / kC;
    std::optional<source::PositionClockGroupDelay> state;
    double tau = 0.0;
    // The short form asks for the state twice: once at the starting time to get a range, then at
    // the time that range implies. It does not read the receiver clock, so its models can be
    // cached.
    if (!iterated) {
        state = context.source->position_clock_group_delay_at_j2000_s(satellite, t);
        if (!state) return state_refusal_at_j2000(context, satellite, t);
        const double rho0 = range(state->position_ecef_m);
        t = t_rx - rho0 / kC;
        state = context.source->position_clock_group_delay_at_j2000_s(satellite, t);
        if (!state) return state_refusal_at_j2000(context, satellite, t);
        tau = range(state->position_ecef_m) / kC;
    } else {
        // Starting from infinity means the first pass can never look converged.
        double tau_prev = std::numeric_limits<double>::infinity();
        for (int k = 1; k <= 10; ++k) {
            state = context.source->position_clock_group_delay_at_j2000_s(satellite, t);
            if (!state) return state_refusal_at_j2000(context, satellite, t);
            tau = range(state->position_ecef_m) / kC;
            // The break comes before t is moved, so t remains the time at which state was
            // evaluated. The tolerance of 1e-13 s is about 0.03 mm of range, and the tenth pass is
            // accepted even if it has not been met.
            if (std::fabs(tau - tau_prev) <= 1e-13 || k == 10) break;
            tau_prev = tau;
            // The receiver clock shifts the true receive time, so each trial clock gives a
            // slightly different satellite position. That dependence is what keeps this recipe out
            // of the model cache.
            t = (t_rx - receiver_clock_m / kC) - tau;
        }
    }
    const auto tq = ExactEpoch::from_binary_j2000_seconds(t);
    if (!tq) return unavailable();
    placed.position = state->position_ecef_m;
    placed.clock_s = state->clock_s;
    placed.group_delay_s = state->group_delay_s;
    placed.tau_s = tau;
    placed.relativity = context.source->clock_relativity_for_state_s(satellite, t, placed.position);
    placed.ephemeris_variance_m2 = context.source->ephemeris_variance_at_epoch_query(satellite, *tq, *receive);
    return std::nullopt;
}

// The height of a receiver within a metre of the centre, by the fixed-point
// latitude iteration.
double near_centre_height(const Vec3& rx) {
    const double r2 = rx[0] * rx[0] + rx[1] * rx[1];
    double z = rx[2];
    double n = kA;
    // Skipping the loop for a tiny z also avoids 0/0 at the exact centre. There n stays at the
    // semi-major axis and the height comes out as -6378137.
    if (std::fabs(rx[2]) >= 1e-4) {
        while (true) {
            const double s = z / std::sqrt(r2 + z * z);
            n = kA / std::sqrt(1.0 - kE2 * s * s);
            const double next = rx[2] + n * kE2 * s;
            const double change = std::fabs(next - z);
            z = next;
            // The negated test also ends the loop when the change is NaN, which would otherwise
            // compare false and could keep it running.
            if (!(change >= 1e-4)) break;
        }
    }
    return std::sqrt(r2 + z * z) - n;
}

}  // namespace

// The order of the tests is the priority: an SBAS grid serves every system, then come the Galileo
// and BeiDou models, then the general Klobuchar coefficients. The last two cases leave kind at its
// default and set only coefficients.
IonosphereChoice choose_ionosphere(const SolveInputs& inputs, GnssSatelliteId satellite) {
    IonosphereChoice choice;
    if (inputs.corrections.ionosphere && inputs.sbas_iono_grid) {
        choice.kind = IonosphereChoice::Kind::SbasGrid;
    } else if (satellite.system == GnssSystem::Galileo && inputs.galileo_nequick) {
        choice.kind = IonosphereChoice::Kind::NeQuick;
        choice.nequick = *inputs.galileo_nequick;
    } else if (satellite.system == GnssSystem::BeiDou && inputs.beidou_klobuchar) {
        choice.klobuchar = *inputs.beidou_klobuchar;
    } else {
        choice.klobuchar = inputs.klobuchar;
    }
    return choice;
}

// Returns null when the transmit time cannot be formed, and adds nothing in that case. A changed
// pseudorange or epoch makes a new entry and leaves the old one untouched.
RtklibPlacementQueryMemo::Entry* RtklibPlacementQueryMemo::find_or_add(GnssSatelliteId satellite,
                                                                       const ExactEpochQuery& receive,
                                                                       double pseudorange_m) {
    for (auto& e : entries_) {
        if (e.satellite == satellite && same_bits(e.pseudorange_m, pseudorange_m) && e.receive == receive) return &e;
    }
    auto tx = receive.checked_sub_binary_seconds(pseudorange_m / kC);
    if (!tx) return nullptr;
    // Callers keep the returned pointer in their slots across later additions, so entries_ has to
    // be a container that does not move its elements when it grows. The clock, corrected epoch and
    // placed state start empty and are filled by place_rtklib.
    entries_.push_back(
        Entry{receive, std::move(*tx), pseudorange_m, std::nullopt, std::nullopt, satellite, std::nullopt});
    return &entries_.back();
}

// Looks up a receiver position without marking it as used. The three coordinates are compared
// together by OR-ing their bit differences, which is zero only when all of them match.
std::optional<SatModelCache::Place> SatModelCache::find(const Vec3& rx) const {
    const auto b0 = std::bit_cast<std::uint64_t>(rx[0]);
    const auto b1 = std::bit_cast<std::uint64_t>(rx[1]);
    const auto b2 = std::bit_cast<std::uint64_t>(rx[2]);
    for (std::size_t k = 0; k < kPositions; ++k) {
        const Vec3& h = receivers_ecef_m_[k];
        const auto differ = (std::bit_cast<std::uint64_t>(h[0]) ^ b0) | (std::bit_cast<std::uint64_t>(h[1]) ^ b1) |
                            (std::bit_cast<std::uint64_t>(h[2]) ^ b2);
        // Stamp 0 marks a slot that was never filled, so its initial contents cannot pass for a
        // cached position.
        if (differ == 0 && stamps_[k] != 0) return Place{static_cast<std::uint8_t>(k), stamps_[k]};
    }
    return std::nullopt;
}

// Gives the slot for a position, taking over the least recently used one on a miss. Stamps and use
// marks come from one counter: a miss after stamp 4 gets stamp 5 and use 5, and a hit on it then
// raises the use to 6 but leaves the stamp at 5.
SatModelCache::Place SatModelCache::place(const Vec3& rx) {
    if (const auto held = find(rx)) {
        // Only the use mark moves on a hit. A new stamp would cut the position off from the models
        // already stored under it.
        used_[held->slot] = ++last_stamp_;
        return *held;
    }
    std::size_t slot = 0;
    for (std::size_t k = 1; k < kPositions; ++k) {
        if (used_[k] < used_[slot]) slot = k;
    }
    receivers_ecef_m_[slot] = rx;
    // The fresh stamp tells models of the new position from those stored while the slot held
    // another one, without visiting each satellite.
    stamps_[slot] = ++last_stamp_;
    used_[slot] = last_stamp_;
    return Place{static_cast<std::uint8_t>(slot), stamps_[slot]};
}

std::optional<SatModel> SatModelCache::Satellite::find(Place place, double receiver_clock_m) const {
    const auto pseudorange_m = find_pseudorange(place, receiver_clock_m);
    if (!pseudorange_m) return std::nullopt;
    SatModel model = models[place.slot];
    // Everything in the stored model holds for any receiver clock except the pseudorange, so the
    // value for the requested clock is put into the copy.
    model.modelled_pseudorange_m = *pseudorange_m;
    return model;
}

// Finds or creates the satellite's cache record. Prepared residuals keep the address of the
// result, so growing satellites_ must not move existing records.
SatModelCache::Satellite& SatModelCache::of(GnssSatelliteId satellite) {
    for (auto& s : satellites_) {
        if (s.satellite == satellite) return s;
    }
    satellites_.push_back(Satellite{satellite, {}, {}});
    return satellites_.back();
}

namespace {

// The model through the solve's cache when one is given; the ionosphere
// choice is made only when the model runs.
std::variant<SatModel, SatRefusal> cached_model(const SatModelContext& context, GnssSatelliteId satellite,
                                                const Vec3& rx, RtklibPlacementQueryMemo* placement_memo,
                                                fr::ReceiverFrameMemo* frame_memo, double receiver_clock_m,
                                                double pseudorange_m, SatModelCache* cache,
                                                SatModelCache::Place place) {
    // The iterated light time moves the transmit time with the receiver clock.
    SatModelCache::Satellite* held = nullptr;
    if (cache && context.recipe.measurement_model != 4) {
        held = &cache->of(satellite);
        if (auto hit = held->find(place, receiver_clock_m)) return *hit;
    }
    auto evaluated = sat_model_checked_with_memos(context, satellite, rx, choose_ionosphere(*context.inputs, satellite),
                                                  placement_memo, frame_memo, receiver_clock_m, pseudorange_m);
    // Only successful models are stored. A refused satellite is evaluated afresh each time it is
    // asked for.
    if (held) {
        if (const auto* model = std::get_if<SatModel>(&evaluated)) held->store(place, *model);
    }
    return evaluated;
}

}  // namespace

std::string_view rejection_reason_label(RejectionReason reason) {
    switch (reason) {
        case RejectionReason::NoEphemeris: return "NoEphemeris";
        case RejectionReason::SsrCorrectionExceedsLimit: return "SsrCorrectionExceedsLimit";
        case RejectionReason::LowElevation: return "LowElevation";
        case RejectionReason::SbasWithdrawn: return "SbasWithdrawn";
        case RejectionReason::SbasIonoUncovered: return "SbasIonoUncovered";
        case RejectionReason::IonosphereCarrierUnresolved: return "IonosphereCarrierUnresolved";
    }
    // Reached only by a value outside the enumeration, which gets the same label as a satellite
    // with no usable ephemeris.
    return "NoEphemeris";
}

namespace {

// The satellite's share of its model: placed, with its clock corrected for
// the relativistic term and the group delay; the refusal otherwise.
std::optional<SatRefusal> satellite_side_of(const SatModelContext& context, GnssSatelliteId satellite,
                                            const Vec3& rx, RtklibPlacementQueryMemo* placement_memo,
                                            double receiver_clock_m, double pseudorange_m,
                                            RtklibPlacementQueryMemo::Entry** entry_slot, SatelliteSide& side) {
    Placed placed;
    std::optional<SatRefusal> refused;
    // Recipe 0 places from the pseudorange, 1 applies one light-time correction and 4 iterates.
    // Only recipe 0 uses the placement memo and the entry slot.
    switch (context.recipe.measurement_model) {
        case 0: refused = place_rtklib(context, satellite, placement_memo, pseudorange_m, entry_slot, placed); break;
        case 1:
            refused = place_geometric(context, satellite, rx, receiver_clock_m, pseudorange_m, false, placed);
            break;
        case 4:
            refused = place_geometric(context, satellite, rx, receiver_clock_m, pseudorange_m, true, placed);
            break;
        default:
            std::fputs("the SPP measurement model runs only the RTKLIB placement or a geometric light-time recipe\n",
                       stderr);
            std::abort();
    }
    if (refused) return refused;

    double clock_s = placed.clock_s;
    // A missing relativity term refuses the satellite even though its position is known. A Term is
    // added here, and any remaining kind leaves the clock as the source gave it.
    if (placed.relativity.kind == ClockRelativity::Kind::Unavailable) return unavailable();
    if (placed.relativity.kind == ClockRelativity::Kind::Term) clock_s = clock_s + placed.relativity.term_s;
    const bool iono_free = context.inputs->pseudorange_code == PseudorangeCode::IonosphereFree;
    // The group delay applies to single-frequency code. It is skipped for the ionosphere-free
    // combination, to which broadcast clocks are normally referred.
    if (placed.group_delay_s && !iono_free) clock_s = clock_s - *placed.group_delay_s;
    side.position_m = placed.position;
    side.clock_s = clock_s;
    side.ephemeris_variance_m2 = placed.ephemeris_variance_m2;
    side.tau_s = placed.tau_s;
    // Set for recipe 0 only, where tau_s carries no value. It tells model_at to compute the light
    // time, and model_of that this satellite side can be kept.
    side.tau_from_receiver = context.recipe.measurement_model == 0;
    return std::nullopt;
}

// The model of a placed satellite seen from `rx`; false where the SBAS grid
// does not cover the pierce point.
bool model_at(const SatModelContext& context, const SatelliteSide& side, const Vec3& rx,
              const IonosphereChoice& ionosphere, fr::ReceiverFrameMemo* frame_memo, double receiver_clock_m,
              double f, SatModel& model) {
    const SolveInputs& inputs = *context.inputs;
    const bool iono_free = inputs.pseudorange_code == PseudorangeCode::IonosphereFree;
    const double clock_s = side.clock_s;
    const bool sagnac = context.recipe.sagnac == 1;
    const Vec3& placed = side.position_m;
    Vec3 sat = placed;
    // Turns the satellite into the Earth-fixed frame at reception. A flight time of 0.07 s turns
    // the Earth by about 5.1e-6 rad, which moves a satellite at 26,560 km from the centre by some
    // 136 m.
    if (!sagnac) {
        // Only the Earth-rotation turn needs the light time.
        const double tau_s = side.tau_from_receiver ? distance(placed, rx) / kC : side.tau_s;
        const double theta = tau_s * kOmega;
        const double c = em::cos(theta), s = em::sin(theta);
        sat = {c * placed[0] + s * placed[1], c * placed[1] - s * placed[0], placed[2]};
    }
    double rho = distance(sat, rx);
    // Rotation effects enter exactly once: through the Sagnac term here, or through the turned
    // position above.
    if (sagnac) rho = rho + sagnac_m(rx, sat);

    fr::LookAngles look = frame_memo ? frame_memo->az_el(context.recipe.frame, rx, sat)
                                     : fr::az_el_from_ecef(context.recipe.frame, rx, sat);
    // Within a metre of the Earth's centre the height is recomputed by its own iteration. A solve
    // starting from the origin lands here.
    if (rx[0] * rx[0] + rx[1] * rx[1] + rx[2] * rx[2] <= 1.0) {
        look.height_m = near_centre_height(rx);
        // At the exact centre there is no meaningful horizon, so the satellite is put at the
        // zenith. This keeps the elevation above the mask for a cold start from (0, 0, 0), where
        // the height is -6378137.
        if (std::isnan(look.height_m) || look.height_m <= -6378137.0) {
            look.azimuth_rad = 0.0;
            look.elevation_rad = kPi / 2.0;
        }
    }

    const double ratio = kF1 / f;
    double iono = 0.0;
    double iono_var = 0.0;
    if (inputs.corrections.ionosphere) {
        const bool grid = ionosphere.kind == IonosphereChoice::Kind::SbasGrid;
        const double min_height = grid ? -100.0 : -1000.0;
        // Below the horizon or under the height limit, both the delay and its variance stay at
        // zero. The satellite is still modelled, and the elevation mask is applied by the
        // selection.
        if (look.height_m >= min_height && look.elevation_rad > 0.0) {
            switch (ionosphere.kind) {
                case IonosphereChoice::Kind::SbasGrid: {
                    const sbas::IonoLookPosition where{look.lat_rad, look.lon_rad, look.height_m, look.azimuth_rad,
                                                       look.elevation_rad};
                    const auto d = inputs.sbas_iono_grid->slant_delay_m(where, look.elevation_rad,
                                                                        look.azimuth_rad, f);
                    // A pierce point off the grid fails the whole model instead of using a zero
                    // delay. The caller sees it as an ordinary unavailable satellite, and
                    // select_at_with_query_memo works out the cause.
                    if (!d) return false;
                    iono = *d;
                    // A grid that gives a delay but no variance contributes zero variance.
                    iono_var = inputs.sbas_iono_grid
                                   ->slant_variance_m2(where, look.elevation_rad, look.azimuth_rad, f,
                                                       inputs.t_rx_j2000_s)
                                   .value_or(0.0);
                    break;
                }
                case IonosphereChoice::Kind::NeQuick: {
                    const ionex::NequickGCoefficients coefficients{ionosphere.nequick[0], ionosphere.nequick[1],
                                                                   ionosphere.nequick[2]};
                    const ionex::NequickGNativeInput request{deg(look.lat_rad), deg(look.lon_rad),
                                                             deg(look.elevation_rad), inputs.t_rx_second_of_day_s,
                                                             inputs.day_of_year, f};
                    // The carrier is part of the request, so the delay is not scaled by ratio as
                    // the Klobuchar one is.
                    iono = ionex::galileo_nequick_g_native_unchecked(coefficients, request);
                    // The standard deviation is taken as half the delay, so a delay of 4 m gives a
                    // variance of 4 m2.
                    iono_var = (0.5 * iono) * (0.5 * iono);
                    break;
                }
                case IonosphereChoice::Kind::Klobuchar: {
                    const auto& k = ionosphere.klobuchar;
                    auto& u = context.receiver.klobuchar;
                    // The receiver's part of the model depends only on latitude and longitude, so
                    // it is computed for the first satellite and reused by the others at the same
                    // position. Both must match by bits or it is rebuilt.
                    if (!u || !same_bits(u->lat_rad, look.lat_rad) || !same_bits(u->lon_rad, look.lon_rad)) {
                        const auto share = ionex::klobuchar_receiver(deg(look.lat_rad), deg(look.lon_rad));
                        u = SatModelContext::Semicircles{look.lat_rad, look.lon_rad, share.phi_u, share.lambda_u};
                    }
                    const auto components = ionex::klobuchar_l1_components_at(
                        std::span<const double, 4>(k.data(), 4), std::span<const double, 4>(k.data() + 4, 4),
                        {u->phi_u, u->lambda_u},
                        deg(look.azimuth_rad), deg(look.elevation_rad), inputs.t_rx_second_of_day_s);
                    // Converts the L1 delay from seconds to metres and scales it by the inverse
                    // square of the carrier. For GLONASS channel 0, ratio is about 0.9834, so 5 m
                    // at L1 becomes about 4.84 m.
                    iono = components.l1_delay_s * kC * (ratio * ratio);
                    iono_var = (0.5 * iono) * (0.5 * iono);
                    break;
                }
            }
        }
    } else {
        // With no correction the delay stays in the residual, so it is covered by a 5 m standard
        // deviation at L1. Delay goes with ratio squared and its variance with the fourth power.
        // The ionosphere-free combination needs no such allowance.
        iono_var = iono_free ? 0.0 : 25.0 * (ratio * ratio * ratio * ratio);
    }

    double tropo = 0.0;
    if (inputs.corrections.troposphere) {
        if (inputs.troposphere_model == TroposphereModel::SaastamoinenNiell) {
            // Outside -100 m to 10 km, or at or below the horizon, the delay stays zero. Early
            // iterates can be far from the surface, where these formulas do not apply.
            if (look.height_m >= -100.0 && look.height_m <= 10000.0 && look.elevation_rad > 0.0) {
                const double ps = inputs.met.pressure_hpa;
                const double temp = inputs.met.temperature_k;
                const double hr = inputs.met.relative_humidity;
                // Partial pressure of water vapour in hPa, with the relative humidity as a
                // fraction. At 273.15 K and hr = 1 the result is about 6.12 hPa.
                const double e = 6.108 * hr * em::exp((17.15 * temp - 4684.0) / (temp - 38.45));
                // Zenith hydrostatic delay in metres, with the height converted to kilometres. At
                // 1013.25 hPa, latitude 45 degrees and height 0 it is about 2.307 m.
                const double zhd =
                    0.0022768 * ps / (1.0 - 0.00266 * em::cos(2.0 * look.lat_rad) - 0.00028 * (look.height_m / 1000.0));
                const double zwd = 0.002277 * (1255.0 / temp + 0.05) * e;
                const auto [mh, mw] =
                    tropo::saastamoinen::niell_mapping(look.elevation_rad, look.lat_rad, look.height_m, inputs.day_of_year);
                // Each zenith delay has its own mapping to the satellite's elevation, so the two
                // must be scaled separately before they are added.
                tropo = zhd * mh + zwd * mw;
            }
        } else {
            // What rtklib_tropmodel_m gives, with the receiver's share kept.
            auto& z = context.receiver.zenith;
            // The zenith terms belong to the receiver and are shared by all satellites at one
            // position. Height is part of the key here, unlike for the Klobuchar share, because
            // the terms are built from it too.
            if (!z || !same_bits(z->lat_rad, look.lat_rad) || !same_bits(z->lon_rad, look.lon_rad) ||
                !same_bits(z->height_m, look.height_m)) {
                const frame::Wgs84Geodetic where{look.lat_rad, look.lon_rad, look.height_m};
                z = SatModelContext::Zenith{look.lat_rad, look.lon_rad, look.height_m,
                                            tropo::saastamoinen::rtklib_zenith_terms(where, 0.7)};
            }
            // Only the elevation differs between satellites, so this is the only step repeated for
            // each of them. The weather values in inputs.met are not used on this branch.
            tropo = tropo::saastamoinen::rtklib_slant_m(z->terms, look.elevation_rad);
        }
    }

    // The output is written only from here on, after the last point that can return false. A
    // caller may therefore pass cache storage directly and find it unchanged on failure.
    model.satellite_position_m = sat;
    model.elevation_rad = look.elevation_rad;
    // A satellite clock running ahead shortens the pseudorange: 1e-4 s takes off about 29,979 m.
    // The grouping is part of the result, since adding in another order can change the last bits.
    model.modelled_pseudorange_m = ((receiver_clock_m + rho) + (-kC) * clock_s) + iono + tropo;
    model.satellite_clock_s = clock_s;
    model.geometric_range_m = rho;
    model.ionosphere_delay_m = iono;
    model.troposphere_delay_m = tropo;
    model.ionosphere_variance_m2 = iono_var;
    model.ephemeris_variance_m2 = side.ephemeris_variance_m2;
    return true;
}

// The model, with the satellite's carrier and placement entry when the
// caller already knows them, and its satellite share kept in `side` when
// given.
std::variant<SatModel, SatRefusal> model_of(const SatModelContext& context, GnssSatelliteId satellite,
                                            const Vec3& rx, const IonosphereChoice& ionosphere,
                                            RtklibPlacementQueryMemo* placement_memo,
                                            fr::ReceiverFrameMemo* frame_memo, double receiver_clock_m,
                                            double pseudorange_m, const double* known_carrier_hz,
                                            RtklibPlacementQueryMemo::Entry** entry_slot,
                                            std::optional<SatelliteSide>* side_slot = nullptr) {
    SatelliteSide side;
    if (auto refused = satellite_side_of(context, satellite, rx, placement_memo, receiver_clock_m, pseudorange_m,
                                         entry_slot, side)) {
        return *refused;
    }
    // Prepared residuals bring the carrier along, while the other callers have it looked up here.
    const double f = known_carrier_hz ? *known_carrier_hz : carrier_frequency(*context.inputs, satellite);
    SatModel model;
    if (!model_at(context, side, rx, ionosphere, frame_memo, receiver_clock_m, f, model)) return unavailable();
    // The RTKLIB placement reads neither the receiver position nor its
    // clock: its share holds for every later evaluation of the solve.
    if (side_slot && side.tau_from_receiver) *side_slot = side;
    return model;
}

}  // namespace

// Entry for callers that may hold memos but no prepared satellite data. Either memo may be null,
// in which case the work is done directly.
std::variant<SatModel, SatRefusal> sat_model_checked_with_memos(const SatModelContext& context,
                                                                GnssSatelliteId satellite, const Vec3& rx,
                                                                const IonosphereChoice& ionosphere,
                                                                RtklibPlacementQueryMemo* placement_memo,
                                                                fr::ReceiverFrameMemo* frame_memo,
                                                                double receiver_clock_m, double pseudorange_m) {
    return model_of(context, satellite, rx, ionosphere, placement_memo, frame_memo, receiver_clock_m, pseudorange_m,
                    nullptr, nullptr);
}

// Runs without any memo and drops the reason for a refusal. It suits a single evaluation where
// only success or failure matters.
std::optional<SatModel> sat_model(const SatModelContext& context, GnssSatelliteId satellite, const Vec3& rx,
                                  const IonosphereChoice& ionosphere, double receiver_clock_m, double pseudorange_m) {
    auto r = sat_model_checked_with_memos(context, satellite, rx, ionosphere, nullptr, nullptr, receiver_clock_m,
                                          pseudorange_m);
    if (auto* m = std::get_if<SatModel>(&r)) return *m;
    return std::nullopt;
}

// Models every observation at one receiver position and sorts it into used or rejected. The output
// follows satellite order and not input order, so a reordered observation list gives the same
// sequence when no satellite is repeated.
FinalSet select_at_with_query_memo(const source::EphemerisSource& source, const SolveInputs& inputs,
                                   std::uint32_t recipe, const PlacementMap* placement, const Vec3& rx,
                                   const ClockLookup& clock, const ExactEpoch* exact_receive_epoch,
                                   RtklibPlacementQueryMemo* placement_memo, SatModelCache* model_cache) {
    std::vector<const Observation*> ordered;
    ordered.reserve(inputs.observations.size());
    for (const auto& o : inputs.observations) ordered.push_back(&o);
    // Pointers are sorted so that the caller's observations stay where they are. Stability keeps
    // repeated observations of one satellite in their input order.
    veldrian_core::algorithm::stable_sort(ordered.begin(), ordered.end(),
                     [](const Observation* a, const Observation* b) { return a->satellite_id < b->satellite_id; });
    // The context only borrows its inputs. Its empty receiver share is filled by the first
    // satellite that needs it and serves the rest of this call.
    const SatModelContext context{&source, &inputs, exact_receive_epoch, placement, RecipeBytes::from_word(recipe), {}};
    fr::ReceiverFrameMemo frame_memo;
    const bool iono_free = inputs.pseudorange_code == PseudorangeCode::IonosphereFree;

    // The cache slot is claimed once because every satellite below is modelled at the same
    // position.
    const SatModelCache::Place place = model_cache ? model_cache->place(rx) : SatModelCache::Place{};
    FinalSet set;
    const std::size_t n = ordered.size();
    set.used.reserve(n);
    set.weights.reserve(n);
    set.variances_m2.reserve(n);
    set.line_of_sight.reserve(n);
    set.residuals_m.reserve(n);
    for (const Observation* obs : ordered) {
        const GnssSatelliteId sat = obs->satellite_id;
        const double rx_clock = clock(clock_system_of(sat, inputs.qzss_clock));
        auto evaluated =
            cached_model(context, sat, rx, placement_memo, &frame_memo, rx_clock, obs->pseudorange_m, model_cache, place);
        if (const auto* refusal = std::get_if<SatRefusal>(&evaluated)) {
            if (refusal->kind == SatRefusal::Kind::SsrRefusal) {
                // The sizes of the offending orbit and clock corrections go with the rejection, so
                // the caller can report them.
                set.rejected.push_back({RejectionReason::SsrCorrectionExceedsLimit,
                                        {refusal->ssr.orbit_m, refusal->ssr.clock_m},
                                        sat});
                continue;
            }
            RejectionReason reason = RejectionReason::NoEphemeris;
            // A refusal under the SBAS grid may mean either no ephemeris or no grid cover. The
            // model is run again without the grid: success shows that the satellite itself was
            // fine, so the cause is a low elevation or the grid. If it fails again, NoEphemeris
            // stands.
            if (choose_ionosphere(inputs, sat).kind == IonosphereChoice::Kind::SbasGrid) {
                const auto retry = sat_model(context, sat, rx, IonosphereChoice{}, rx_clock, obs->pseudorange_m);
                if (retry) {
                    reason = retry->elevation_rad < kElevationMaskRad ? RejectionReason::LowElevation
                                                                      : RejectionReason::SbasIonoUncovered;
                }
            }
            set.rejected.push_back({reason, {}, sat});
            continue;
        }
        const SatModel& model = std::get<SatModel>(evaluated);
        // The comparison is strict, so a satellite exactly on the mask is kept.
        if (model.elevation_rad < kElevationMaskRad) {
            set.rejected.push_back({RejectionReason::LowElevation, {}, sat});
            continue;
        }
        // An unknown carrier matters only when the ionosphere is corrected, because the delay
        // would then have been scaled for the L1 fallback.
        if (inputs.corrections.ionosphere && !carrier_known(inputs, sat)) {
            set.rejected.push_back({RejectionReason::IonosphereCarrierUnresolved, {}, sat});
            continue;
        }
        // Above the floor both terms take the sine of the same elevation:
        // it is taken once.
        const double sin_elevation = em::sin(model.elevation_rad);
        // The floor is 5 degrees. It stops the code variance from growing without bound as the
        // sine approaches zero.
        const double e_floor = std::max(model.elevation_rad, 0.08726646259971647);
        const double sin_floor = same_bits(e_floor, model.elevation_rad) ? sin_elevation : em::sin(e_floor);
        // Code variance in m2 before the system factor: 1.62 at the zenith and about 10.1 at the 5
        // degree floor.
        double code_var = 90000.0 * (9e-6 + 9e-6 / sin_floor);
        if (iono_free) code_var = code_var * 9.0;
        // Without a troposphere correction a fixed 3 m standard deviation stands in for the
        // missing delay.
        double tropo_var = 9.0;
        if (inputs.corrections.troposphere) {
            // The remaining error grows towards the horizon, from about 0.27 m at the zenith to
            // about 0.84 m at 15 degrees. The 0.1 keeps the divisor away from zero at low
            // elevations.
            const double q = 0.3 / (sin_elevation + 0.1);
            tropo_var = q * q;
        }
        const double bias_var = iono_free ? 0.0 : 0.09;
        // Independent variances add up. A GPS satellite at the zenith with 4 m2 each for
        // ionosphere and ephemeris has 4 + 4.09 + 0.074 + 1.62 = 9.78 m2, so its weight is about
        // 0.102.
        const double variance = (model.ionosphere_variance_m2 + (bias_var + model.ephemeris_variance_m2)) +
                                tropo_var + code_variance_factor(sat.system) * code_var;
        // The plain distance is used and not the model's range, which may contain the Sagnac term.
        // Dividing by anything else would leave the direction vectors short of unit length or
        // beyond it.
        const double range = distance(model.satellite_position_m, rx);
        // The five vectors are filled together and only for accepted satellites, so one index
        // refers to the same satellite in all of them.
        set.used.push_back(sat);
        set.variances_m2.push_back(variance);
        set.weights.push_back(1.0 / variance);
        set.line_of_sight.push_back({(model.satellite_position_m[0] - rx[0]) / range,
                                     (model.satellite_position_m[1] - rx[1]) / range,
                                     (model.satellite_position_m[2] - rx[2]) / range});
        set.residuals_m.push_back(obs->pseudorange_m - model.modelled_pseudorange_m);
    }
    return set;
}

// Writes observed minus modelled pseudorange for a fixed satellite set. An empty return means
// success. Otherwise it names the first satellite that could not be modelled, and entries of out
// before it are already overwritten. The state needs at least the three coordinates, and out needs
// one place per satellite.
std::optional<GnssSatelliteId> residual_unweighted_placed_with_query_memo(
    const source::EphemerisSource& source, std::span<const GnssSatelliteId> used,
    std::span<const GnssSystem> systems, std::span<const Observation> observations, std::span<const double> state,
    const SolveInputs& inputs, std::uint32_t recipe, const PlacementMap* placement,
    const ExactEpoch* exact_receive_epoch, RtklibPlacementQueryMemo* placement_memo, std::span<double> out,
    SatModelCache* model_cache) {
    const SatModelContext context{&source, &inputs, exact_receive_epoch, placement, RecipeBytes::from_word(recipe), {}};
    fr::ReceiverFrameMemo frame_memo;
    const Vec3 rx{state[0], state[1], state[2]};
    const SatModelCache::Place place = model_cache ? model_cache->place(rx) : SatModelCache::Place{};
    for (std::size_t i = 0; i < used.size(); ++i) {
        const GnssSatelliteId sat = used[i];
        const Observation* obs = nullptr;
        for (const auto& o : observations) {
            // The first observation of the satellite in input order is the one used.
            if (o.satellite_id == sat) {
                obs = &o;
                break;
            }
        }
        if (!obs) return sat;
        const GnssSystem system = clock_system_of(sat, inputs.qzss_clock);
        const auto it = std::find(systems.begin(), systems.end(), system);
        // Clock columns follow the three coordinates, so with systems GPS and Galileo a Galileo
        // satellite reads column 4. A system not in the list shares column 3.
        const std::size_t column = it == systems.end() ? 3 : 3 + static_cast<std::size_t>(it - systems.begin());
        const double rx_clock = column < state.size() ? state[column] : 0.0;
        auto evaluated =
            cached_model(context, sat, rx, placement_memo, &frame_memo, rx_clock, obs->pseudorange_m, model_cache, place);
        const auto* model = std::get_if<SatModel>(&evaluated);
        // No elevation or carrier check is made here. The set was chosen beforehand and must keep
        // its size while the solver varies the state.
        if (!model) return sat;
        out[i] = obs->pseudorange_m - model->modelled_pseudorange_m;
    }
    return std::nullopt;
}

// Gathers what stays the same across evaluations, so that residual_unweighted_prepared need not
// search for it again. The result points into the observations and the model cache, and both must
// outlive it without being moved.
std::vector<PreparedResidual> prepare_residuals(std::span<const GnssSatelliteId> used,
                                                std::span<const GnssSystem> systems,
                                                std::span<const Observation> observations, const SolveInputs& inputs,
                                                std::uint32_t recipe, SatModelCache* model_cache) {
    // The iterated recipe gets no cache records, by the same rule as in cached_model.
    const bool cached = model_cache && RecipeBytes::from_word(recipe).measurement_model != 4;
    std::vector<PreparedResidual> out;
    out.reserve(used.size());
    for (const GnssSatelliteId sat : used) {
        PreparedResidual p;
        p.satellite = sat;
        for (const auto& o : observations) {
            if (o.satellite_id == sat) {
                p.observation = &o;
                break;
            }
        }
        const GnssSystem system = clock_system_of(sat, inputs.qzss_clock);
        const auto it = std::find(systems.begin(), systems.end(), system);
        p.column = it == systems.end() ? 3 : 3 + static_cast<std::size_t>(it - systems.begin());
        p.ionosphere = choose_ionosphere(inputs, sat);
        p.carrier_hz = carrier_frequency(inputs, sat);
        // Either all prepared satellites get a cache record or none does, and the evaluation
        // relies on this when it looks only at the first one.
        if (cached) p.held = &model_cache->of(sat);
        out.push_back(p);
    }
    return out;
}

// Gives residuals like residual_unweighted_placed_with_query_memo, taking the cheapest of three
// routes per satellite: a cached pseudorange, a new receiver side on a kept satellite side, or the
// full model. Prepared entries are updated along the way, so they belong to one solve with
// unchanged inputs and the same placement memo.
std::optional<GnssSatelliteId> residual_unweighted_prepared(
    const source::EphemerisSource& source, std::span<PreparedResidual> prepared, std::span<const double> state,
    const SolveInputs& inputs, std::uint32_t recipe, const PlacementMap* placement,
    const ExactEpoch* exact_receive_epoch, RtklibPlacementQueryMemo* placement_memo, std::span<double> out,
    SatModelCache* model_cache) {
    const SatModelContext context{&source, &inputs, exact_receive_epoch, placement, RecipeBytes::from_word(recipe), {}};
    fr::ReceiverFrameMemo frame_memo;
    const Vec3 rx{state[0], state[1], state[2]};
    // Looked up once: every satellite of the set is modelled at `rx`.
    const bool cached = model_cache && !prepared.empty() && prepared.front().held;
    const SatModelCache::Place place = cached ? model_cache->place(rx) : SatModelCache::Place{};
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        PreparedResidual& p = prepared[i];
        // A satellite without an observation is only noticed here, since preparation leaves its
        // pointer empty and goes on.
        if (!p.observation) return p.satellite;
        const double pseudorange_m = p.observation->pseudorange_m;
        const double rx_clock = p.column < state.size() ? state[p.column] : 0.0;
        if (p.held) {
            // A hit needs only the pseudorange for this receiver clock, so the rest of the model
            // is not copied.
            if (const auto hit = p.held->find_pseudorange(place, rx_clock)) {
                out[i] = pseudorange_m - *hit;
                continue;
            }
        }
        // Once a satellite's side is known, moving the receiver no longer requires any query to
        // the ephemeris source.
        if (p.side) {
            // Modelled straight into the cache's storage: a model is neither
            // cleared nor copied once per satellite and evaluation.
            if (p.held && place.stamp != 0) {
                SatModel& model = p.held->slot_of(place);
                if (!model_at(context, *p.side, rx, p.ionosphere, &frame_memo, rx_clock, p.carrier_hz, model)) {
                    return p.satellite;
                }
                // Marking comes after the model is complete, so the slot is not declared valid for
                // this position when model_at fails.
                p.held->mark(place);
                out[i] = pseudorange_m - model.modelled_pseudorange_m;
                continue;
            }
            SatModel model;
            if (!model_at(context, *p.side, rx, p.ionosphere, &frame_memo, rx_clock, p.carrier_hz, model)) {
                return p.satellite;
            }
            if (p.held) p.held->store(place, model);
            out[i] = pseudorange_m - model.modelled_pseudorange_m;
            continue;
        }
        // Taken on a satellite's first evaluation, and every time for recipes whose placement
        // depends on the receiver. Under recipe 0 a success fills p.side, and with a memo p.entry
        // as well, so the next evaluation takes the shorter route.
        auto evaluated = model_of(context, p.satellite, rx, p.ionosphere, placement_memo, &frame_memo, rx_clock,
                                  pseudorange_m, &p.carrier_hz, &p.entry, &p.side);
        const auto* model = std::get_if<SatModel>(&evaluated);
        if (!model) return p.satellite;
        if (p.held) p.held->store(place, *model);
        out[i] = pseudorange_m - model->modelled_pseudorange_m;
    }
    return std::nullopt;
}

}  // namespace veldrian_core::spp
