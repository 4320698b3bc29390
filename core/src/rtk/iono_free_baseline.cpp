/*
 * Base and rover dual-frequency epochs become single-combination epochs for a baseline with fixed
 * wide lanes, either ionosphere-free code and phase or narrow-lane phase with wide-lane phase in
 * the code's place. Preparation checks the input, sets up both receivers for the troposphere, puts
 * a slant delay beside each observation and hands over to the build. The build makes two passes:
 * one derives parameters per ambiguity, the next makes the rows. Double-difference ids join the
 * stages as keys of the wide-lane integers, the parameters and the output maps, so both passes
 * must form them alike.
 */
#include "rtk/iono_free_baseline.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "ambiguity/ambiguity.hpp"
#include "astro/frames/frame.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/time/model.hpp"
#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk/double_difference.hpp"

namespace veldrian_core::rtk {

namespace {

namespace cb = combinations;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegToRad = 0.017453292519943295;
// Near 1.5 GHz neighbouring doubles lie about 2.4e-7 Hz apart, so this forgives a few steps of
// rounding and no real difference of carrier.
constexpr double kFrequencyTolerance_hz = 1e-6;

using Check = std::expected<void, IonosphereFreeBaselineError>;

std::unexpected<IonosphereFreeBaselineError> refuse(std::string_view field, std::string_view reason) {
    return std::unexpected(IonosphereFreeBaselineError{if_error::InvalidInput{field, reason}});
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
double norm3(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Finite components are not enough: 1e200 squared overflows, so the norm is tested as well. A zero
// norm is the Earth's centre, which has no vertical to measure elevation from.
Check check_position(const Vec3& p, std::string_view field) {
    if (!finite3(p)) return refuse(field, "not finite");
    const double n = norm3(p);
    if (!std::isfinite(n)) return refuse(field, "out of range");
    if (n == 0.0) return refuse(field, "degenerate geometry");
    return {};
}

// Names under which one shared check reports its failures, so that the error tells whether the
// setup stage or the build stage refused the value.
struct SetupFields {
    std::string_view p1, p2, phi1, phi2, f1, f2;
};
constexpr SetupFields kSetupFields{"rtk if setup p1_m",        "rtk if setup p2_m",  "rtk if setup phi1_cycles",
                                   "rtk if setup phi2_cycles", "rtk if setup f1_hz", "rtk if setup f2_hz"};
constexpr SetupFields kBuildFields{"rtk if p1_m", "rtk if p2_m", "rtk if phi1_cycles", "rtk if phi2_cycles",
                                   "rtk if f1_hz", "rtk if f2_hz"};

Check check_receiver(const DualReceiverObservation& o, const SetupFields& f) {
    if (!std::isfinite(o.p1_m)) return refuse(f.p1, "not finite");
    if (!std::isfinite(o.p2_m)) return refuse(f.p2, "not finite");
    if (!std::isfinite(o.phi1_cycles)) return refuse(f.phi1, "not finite");
    if (!std::isfinite(o.phi2_cycles)) return refuse(f.phi2, "not finite");
    if (!std::isfinite(o.f1_hz)) return refuse(f.f1, "not finite");
    if (!(o.f1_hz > 0.0)) return refuse(f.f1, "not positive");
    if (!std::isfinite(o.f2_hz)) return refuse(f.f2, "not finite");
    if (!(o.f2_hz > 0.0)) return refuse(f.f2, "not positive");
    return {};
}

// The satellite entry and the line of sight from one receiver.
Check check_line_of_sight(const Vec3& receiver_m, const Vec3& satellite_m, std::string_view satellite_field) {
    if (!finite3(satellite_m)) return refuse(satellite_field, "not finite");
    // Two finite positions can still differ by more than a double holds, such as 1e308 and -1e308,
    // so the difference gets its own test.
    const Vec3 los{satellite_m[0] - receiver_m[0], satellite_m[1] - receiver_m[1], satellite_m[2] - receiver_m[2]};
    if (!finite3(los)) return refuse("rtk tropo line of sight_m", "not finite");
    const double range = norm3(los);
    if (!std::isfinite(range)) return refuse("rtk tropo line of sight range_m", "out of range");
    if (range == 0.0) return refuse("rtk tropo line of sight_m", "degenerate geometry");
    return {};
}

// `field` names the receiver being converted, since the conversion itself returns no reason.
std::expected<TropoReceiver, IonosphereFreeBaselineError> tropo_receiver(const Vec3& position_m,
                                                                         std::string_view field) {
    auto out = tropo_receiver_at(position_m);
    if (!out) return refuse(field, "invalid geodetic");
    return std::move(*out);
}

bool near(double a, double b) { return std::fabs(a - b) <= kFrequencyTolerance_hz; }

// When a satellite is listed twice, its first entry wins. The pointer borrows from `epoch`, and
// null means the satellite is not in it.
const DualIonosphereFreeSatelliteObservation* first_of(const DualIonosphereFreeEpoch& epoch,
                                                      std::string_view satellite) {
    for (const auto& o : epoch) {
        if (o.satellite_id == satellite) return &o;
    }
    return nullptr;
}

// The epoch's satellites, ascending and unique.
std::vector<std::string_view> ascending_satellites(const DualIonosphereFreeEpoch& epoch) {
    // The views borrow the tokens of `epoch`, so the result must not outlive it.
    std::vector<std::string_view> out;
    out.reserve(epoch.size());
    for (const auto& o : epoch) out.emplace_back(o.satellite_id);
    std::sort(out.begin(), out.end());
    // std::unique drops equal neighbours and nothing else, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::string ionosphere_free_error_debug(const cb::IonosphereFreeError& error) {
    namespace e = cb::iono_free_error;
    // One byte of the text is shown, so "GPS" prints as G, and an empty text prints as the zero
    // character. The step through unsigned char keeps a byte above 127 from turning into a huge
    // code point by sign extension.
    const auto letter = [](const std::string& s) {
        return error::debug_char(s.empty() ? U'\0' : static_cast<char32_t>(static_cast<unsigned char>(s[0])));
    };
    if (const auto* v = std::get_if<e::UnknownSystem>(&error.value)) return "UnknownSystem(" + letter(v->system) + ")";
    if (const auto* v = std::get_if<e::UnknownBand>(&error.value)) {
        return fmt::format("UnknownBand {{ band: {}, system: {} }}", error::debug_str(v->band), letter(v->system));
    }
    if (std::holds_alternative<e::EqualFrequencies>(error.value)) return "EqualFrequencies";
    if (std::holds_alternative<e::InvalidFrequency>(error.value)) return "InvalidFrequency";
    // Reached by whatever alternative the tests above do not name, so a new one needs its own line
    // or it prints under this name.
    return "InvalidObservation";
}

std::string IonosphereFreeBaselineError::debug() const {
    using error::debug_str;
    if (const auto* v = std::get_if<if_error::InvalidInput>(&value)) {
        return fmt::format("InvalidInput {{ field: {}, reason: {} }}", debug_str(v->field), debug_str(v->reason));
    }
    if (std::holds_alternative<if_error::NoEpochs>(value)) return "NoEpochs";
    if (const auto* v = std::get_if<if_error::InconsistentFrequencies>(&value)) {
        return fmt::format("InconsistentFrequencies({})", debug_str(v->ambiguity_id));
    }
    if (const auto* v = std::get_if<if_error::NarrowLaneFailed>(&value)) {
        return "NarrowLaneFailed(" + ionosphere_free_error_debug(v->error) + ")";
    }
    // One alternative is left here. std::get throws if the variant holds another, so a new error
    // kind needs a branch above.
    const auto& v = std::get<if_error::IonosphereFreeFailed>(value);
    return fmt::format("IonosphereFreeFailed {{ satellite_id: {}, reason: {} }}", debug_str(v.satellite_id),
                       ionosphere_free_error_debug(v.reason));
}

// Matching is by the exact message text: a message reworded where it is raised no longer finds its
// row and falls to the general "invalid input" at the end.
IonosphereFreeBaselineError map_ionosphere_free_setup_tropo_error(const error::Error& error) {
    struct Row {
        std::string_view message, field, reason;
    };
    static constexpr Row kRows[] = {
        {"height_m not finite", "rtk tropo receiver height_m", "not finite"},
        {"pressure_hpa not finite", "rtk tropo pressure_hpa", "not finite"},
        {"pressure_hpa not positive", "rtk tropo pressure_hpa", "not positive"},
        {"temperature_k not finite", "rtk tropo temperature_k", "not finite"},
        {"temperature_k not positive", "rtk tropo temperature_k", "not positive"},
        {"elevation_rad not finite", "rtk tropo elevation_rad", "not finite"},
        {"elevation_rad out of range", "rtk tropo elevation_rad", "out of range"},
        {"epoch.jd_whole not finite", "rtk if setup jd_whole", "not finite"},
        {"epoch.fraction not finite", "rtk if setup jd_fraction", "not finite"},
        {"epoch.fraction out of range", "rtk if setup jd_fraction", "out of range"},
        {"receiver.lat_rad not finite", "rtk tropo receiver.lat_rad", "not finite"},
        {"receiver.lat_rad out of range", "rtk tropo receiver.lat_rad", "out of range"},
        {"receiver.lon_rad not finite", "rtk tropo receiver.lon_rad", "not finite"},
        {"receiver.lon_rad out of range", "rtk tropo receiver.lon_rad", "out of range"},
        {"receiver.height_m not finite", "rtk tropo receiver.height_m", "not finite"},
        {"receiver.height_m out of range", "rtk tropo receiver.height_m", "out of range"},
        {"relative_humidity not finite", "rtk tropo relative_humidity", "not finite"},
        {"relative_humidity out of range", "rtk tropo relative_humidity", "out of range"},
    };
    if (const auto* v = error.get_if<error::InvalidInput>()) {
        for (const auto& row : kRows) {
            if (row.message == v->message) return {if_error::InvalidInput{row.field, row.reason}};
        }
    }
    return {if_error::InvalidInput{"rtk if setup tropo", "invalid input"}};
}

// Gives the delay in metres along the line from one receiver to the satellite, working out the
// elevation itself from the two positions.
std::expected<double, IonosphereFreeBaselineError> dual_slant_tropo_m(const std::optional<TropoContext>& context,
                                                                      CycleSlipReceiver receiver,
                                                                      const Vec3* satellite_m, double jd_whole,
                                                                      double jd_fraction) {
    // No context means the troposphere is switched off, and a null position means none was
    // supplied; both give no delay instead of an error.
    if (!context || satellite_m == nullptr) return 0.0;
    const TropoReceiver& r = receiver == CycleSlipReceiver::Base ? context->base : context->rover;
    const Vec3 los{(*satellite_m)[0] - r.position_m[0], (*satellite_m)[1] - r.position_m[1],
                   (*satellite_m)[2] - r.position_m[2]};
    const double squared = los[0] * los[0] + los[1] * los[1] + los[2] * los[2];
    double elevation = 0.0;
    // A satellite at the receiver's own position has no direction. Elevation then stays 0, and the
    // division by a zero range is avoided.
    if (squared != 0.0) {
        const double cl = std::cos(r.lat_rad);
        // Unit normal of the ellipsoid at the receiver, in Earth-fixed axes. At latitude 0 and
        // longitude 0 it is (1, 0, 0), so a satellite straight out along x gives s = 1 and an
        // elevation of 90 degrees.
        const Vec3 up{cl * std::cos(r.lon_rad), cl * std::sin(r.lon_rad), std::sin(r.lat_rad)};
        const double s = (los[0] * up[0] + los[1] * up[1] + los[2] * up[2]) / std::sqrt(squared);
        // Rounding can leave s a hair above 1, where asin would return NaN.
        elevation = std::asin(std::clamp(s, -1.0, 1.0));
    }
    // The receiver may carry a failed atmosphere from its setup; the failure comes to light here,
    // when a delay is first needed.
    if (!r.met) return std::unexpected(map_ionosphere_free_setup_tropo_error(r.met.error()));
    namespace tm = astro::time::model;
    const tm::Instant epoch{tm::JulianDateSplit{jd_whole, jd_fraction}, astro::time::TimeScale::Gpst};
    const auto slant = tropo::tropo_slant(frame::Wgs84Geodetic{r.lat_rad, r.lon_rad, r.height_m}, *r.met, epoch,
                                          elevation);
    if (!slant) return std::unexpected(map_ionosphere_free_setup_tropo_error(slant.error()));
    return *slant;
}

// Observations are copied unchanged with the delay stored beside them, since the subtraction
// belongs to the later step that forms the combination.
std::expected<DualIonosphereFreeEpoch, IonosphereFreeBaselineError> dual_setup_ionosphere_free_epoch(
    const std::optional<TropoContext>& context, const DualIonosphereFreeSetupEpoch& epoch) {
    DualIonosphereFreeEpoch out;
    out.reserve(epoch.observations.size());
    for (const auto& o : epoch.observations) {
        // A satellite absent from the position map leaves its pointer null and so gets zero delay.
        // Preparation has already refused that case when the troposphere is on, so it concerns
        // direct callers.
        const Vec3* base_sat = nullptr;
        const Vec3* rover_sat = nullptr;
        if (context) {
            if (const auto it = epoch.base_satellite_positions_m.find(o.satellite_id);
                it != epoch.base_satellite_positions_m.end()) {
                base_sat = &it->second;
            }
            if (const auto it = epoch.rover_satellite_positions_m.find(o.satellite_id);
                it != epoch.rover_satellite_positions_m.end()) {
                rover_sat = &it->second;
            }
        }
        const auto base_tropo =
            dual_slant_tropo_m(context, CycleSlipReceiver::Base, base_sat, epoch.jd_whole, epoch.jd_fraction);
        if (!base_tropo) return std::unexpected(base_tropo.error());
        const auto rover_tropo =
            dual_slant_tropo_m(context, CycleSlipReceiver::Rover, rover_sat, epoch.jd_whole, epoch.jd_fraction);
        if (!rover_tropo) return std::unexpected(rover_tropo.error());
        out.push_back({o.satellite_id, {o.base, *base_tropo}, {o.rover, *rover_tropo}});
    }
    return out;
}

std::string single_difference_if_ambiguity_id(std::string_view satellite, std::string_view base_id,
                                              std::string_view rover_id) {
    return sd_ambiguity_token(satellite, base_id, rover_id);
}

// The pair is satellite first, single-difference id second. dual_if_wide_lane_ambiguity_id reads
// it by those positions, and swapping them would give ids that match nothing.
std::optional<std::pair<std::string, std::string>> dual_if_single_difference_ambiguity(
    const DualIonosphereFreeEpoch& epoch, std::string_view satellite) {
    const auto* o = first_of(epoch, satellite);
    if (o == nullptr) return std::nullopt;
    return std::pair{o->satellite_id, single_difference_if_ambiguity_id(o->satellite_id, o->base.observation.ambiguity_id,
                                                                         o->rover.observation.ambiguity_id)};
}

// The reference itself is not screened out here; both passes of the build skip it before they ask
// for an id.
std::optional<std::string> dual_if_wide_lane_ambiguity_id(
    const DualIonosphereFreeEpoch& epoch, std::string_view satellite,
    const std::pair<std::string, std::string>& reference_single_difference) {
    const auto* o = first_of(epoch, satellite);
    if (o == nullptr) return std::nullopt;
    const auto sd = single_difference_if_ambiguity_id(o->satellite_id, o->base.observation.ambiguity_id,
                                                      o->rover.observation.ambiguity_id);
    // This text is the key looked up in the wide-lane integers. It holds the ambiguity ids of both
    // receivers and of the reference, so a renamed arc on any of the four needs an integer of its
    // own.
    return dd_ambiguity_token(o->satellite_id, sd, reference_single_difference.second,
                              reference_single_difference.first);
}

// Rows follow the order of `epoch`, not that of `keep`: an epoch of G05, G02 with G02, G05 kept
// gives G05 first. The base and rover calls walk the same epoch, so their rows line up. The first
// satellite that cannot be combined fails the whole call.
std::expected<std::vector<IonosphereFreeObservation>, IonosphereFreeBaselineError> dual_ionosphere_free_observations(
    const DualIonosphereFreeEpoch& epoch, const std::vector<std::string>& keep, CycleSlipReceiver receiver) {
    std::vector<IonosphereFreeObservation> out;
    out.reserve(keep.size());
    for (const auto& satellite : epoch) {
        if (std::find(keep.begin(), keep.end(), satellite.satellite_id) == keep.end()) continue;
        const auto& side = receiver == CycleSlipReceiver::Base ? satellite.base : satellite.rover;
        const auto& o = side.observation;
        const auto code = cb::ionosphere_free(o.p1_m, o.p2_m, o.f1_hz, o.f2_hz);
        if (!code) {
            return std::unexpected(
                IonosphereFreeBaselineError{if_error::IonosphereFreeFailed{satellite.satellite_id, code.error()}});
        }
        const auto phase = cb::ionosphere_free_phase_cycles(o.phi1_cycles, o.phi2_cycles, o.f1_hz, o.f2_hz);
        if (!phase) {
            return std::unexpected(
                IonosphereFreeBaselineError{if_error::IonosphereFreeFailed{satellite.satellite_id, phase.error()}});
        }
        // The delay is the same on both carriers and the combination's weights sum to one, so it
        // passes through whole and can be taken off once, after combining.
        const double code_m = *code - side.tropo_m;
        if (!std::isfinite(code_m)) return refuse("rtk if code_m", "not finite");
        const double phase_m = *phase - side.tropo_m;
        if (!std::isfinite(phase_m)) return refuse("rtk if phase_m", "not finite");
        out.push_back({satellite.satellite_id, o.ambiguity_id, code_m, phase_m});
    }
    return out;
}

namespace {

// For 1575.42 and 1227.60 MHz this is about 0.862 m. It is negative when f2 is the higher, and so
// is the phase difference it multiplies, so the product remains a positive range.
double wide_lane_m(const DualReceiverObservation& o) { return cb::kSpeedOfLight_m_s / (o.f1_hz - o.f2_hz); }

// The narrow-lane phase and, as the code row, the wide-lane phase of one
// epoch's kept satellites at both receivers, metres, the troposphere off
// both. A receiver's wide-lane phase holds an ambiguity of its own, which
// would put its rows anywhere but near a range: each undifferenced piece is
// moved by a whole number of wide-lane cycles, fixed where it is first seen,
// that brings it to its code, and each rover row but the reference's by the
// pieces' share of its fixed double-difference integer (`wide_lane`, by
// satellite), so that the double difference of the code rows is the range.
class NarrowLaneRows {
public:
    std::expected<std::pair<std::vector<IonosphereFreeObservation>, std::vector<IonosphereFreeObservation>>,
                  IonosphereFreeBaselineError>
    rows(const DualIonosphereFreeEpoch& epoch, const std::vector<std::string>& keep, std::string_view reference,
         const std::map<std::string, std::int64_t, std::less<>>& wide_lane) {
        std::pair<std::vector<IonosphereFreeObservation>, std::vector<IonosphereFreeObservation>> out;
        const auto* ref = first_of(epoch, reference);
        // Without the reference nothing can be differenced, so the lists come back empty and no
        // level is recorded.
        if (ref == nullptr) return out;
        const auto level_of = [](Levels& levels, const DualIonosphereFreeReceiverObservation& side,
                                 std::string_view satellite) {
            const auto& o = side.observation;
            const double wide_m = wide_lane_m(o);
            const double phase_m = wide_m * (o.phi1_cycles - o.phi2_cycles);
            // The separator keeps pairs apart that would join to the same text, such as "G1" with
            // "2a" and "G12" with "a". A new ambiguity id makes a new key, so a split arc gets a
            // fresh level.
            auto key = std::string(satellite) + '\x1f' + o.ambiguity_id;
            // An existing level is returned as it is. Rounding anew at each epoch would let code
            // noise move it by whole cycles and put jumps into a continuous phase.
            const auto [it, first] = levels.try_emplace(std::move(key), 0);
            if (first) {
                // If the code exceeds the wide-lane phase by 8.7 m at a wavelength of 0.862 m, the
                // quotient is 10.09 and the level becomes 10.
                const double cycles = std::round((o.p1_m - phase_m) / wide_m);
                // Converting an infinite or NaN double to an integer is undefined, so 0 is stored
                // in its place.
                it->second = std::isfinite(cycles) ? static_cast<std::int64_t>(cycles) : 0;
            }
            return it->second;
        };
        const auto row = [](const DualIonosphereFreeSatelliteObservation& satellite,
                            const DualIonosphereFreeReceiverObservation& side, double cycles)
            -> std::expected<IonosphereFreeObservation, IonosphereFreeBaselineError> {
            const auto& o = side.observation;
            // `cycles` is added before scaling to metres, so a level of 10 moves this row by ten
            // wide-lane wavelengths and leaves the phase row below as it was.
            const double code_m = wide_lane_m(o) * (o.phi1_cycles - o.phi2_cycles + cycles) - side.tropo_m;
            if (!std::isfinite(code_m)) return refuse("rtk nl code_m", "not finite");
            // Each cycle of the summed phases counts c / (f1 + f2), about 0.107 m for 1575.42 and
            // 1227.60 MHz.
            const double phase_m =
                cb::kSpeedOfLight_m_s * (o.phi1_cycles + o.phi2_cycles) / (o.f1_hz + o.f2_hz) - side.tropo_m;
            if (!std::isfinite(phase_m)) return refuse("rtk nl phase_m", "not finite");
            return IonosphereFreeObservation{satellite.satellite_id, o.ambiguity_id, code_m, phase_m};
        };
        // Both reference levels are needed before the loop, because the rover row of each other
        // satellite is built from them wherever the reference stands in the epoch.
        const std::int64_t base_ref = level_of(base_, ref->base, reference);
        const std::int64_t rover_ref = level_of(rover_, ref->rover, reference);
        for (const auto& satellite : epoch) {
            if (std::find(keep.begin(), keep.end(), satellite.satellite_id) == keep.end()) continue;
            const std::int64_t base_level = level_of(base_, satellite.base, satellite.satellite_id);
            auto base_row = row(satellite, satellite.base, static_cast<double>(base_level));
            if (!base_row) return std::unexpected(base_row.error());
            // The reference's own rover row keeps its own level; the others replace this value
            // below.
            double rover_cycles = static_cast<double>(rover_ref);
            if (satellite.satellite_id != reference) {
                const auto wl = wide_lane.find(satellite.satellite_id);
                // A satellite without an integer is left out of both lists, as its base row has
                // not been stored yet.
                if (wl == wide_lane.end()) continue;
                // With base level 7, base reference 3, rover reference 10 and integer 2, the rover
                // gets 7 + 10 - 3 - 2 = 12. The double difference of the added cycles is (12 - 10)
                // - (7 - 3) = -2, which cancels the integer 2 held in the phases.
                rover_cycles = static_cast<double>(base_level + rover_ref - base_ref - wl->second);
            }
            auto rover_row = row(satellite, satellite.rover, rover_cycles);
            if (!rover_row) return std::unexpected(rover_row.error());
            // Both rows are stored together once both have succeeded, which keeps the two lists
            // equal in length and order.
            out.first.push_back(std::move(*base_row));
            out.second.push_back(std::move(*rover_row));
        }
        return out;
    }

private:
    using Levels = std::map<std::string, std::int64_t, std::less<>>;
    // Levels last as long as the object, so one object must serve all epochs of an arc, in order.
    // Base and rover are kept apart because the same satellite and id text may occur at both.
    Levels base_, rover_;
};

}  // namespace

std::expected<IonosphereFreeBaselineSetup, IonosphereFreeBaselineError> build_ionosphere_free_baseline_epochs(
    const std::vector<DualIonosphereFreeEpoch>& epochs, std::string_view reference,
    const WideLaneCycles& wide_lane_cycles, DualCombination combination) {
    const bool narrow_lane = combination == DualCombination::NarrowLane;
    // All observations are checked before any row is made. Epochs from preparation have passed the
    // receiver check under the setup names, but their delays are new here, and callers may also
    // come straight to this function.
    for (const auto& epoch : epochs) {
        for (const auto& o : epoch) {
            for (const auto* side : {&o.base, &o.rover}) {
                if (auto ok = check_receiver(side->observation, kBuildFields); !ok) return std::unexpected(ok.error());
                if (!std::isfinite(side->tropo_m)) return refuse("rtk if tropo_m", "not finite");
            }
        }
    }
    std::map<std::string, ambiguity::NarrowLaneParams> params;
    for (const auto& epoch : epochs) {
        interrupt::poll();
        // Formed anew for each epoch, since the reference's ambiguity id may change along the arc
        // and alter the ids built on it.
        const auto ref_sd = dual_if_single_difference_ambiguity(epoch, reference);
        if (!ref_sd) continue;
        const auto* ref = first_of(epoch, reference);
        for (const std::string_view satellite : ascending_satellites(epoch)) {
            if (satellite == reference) continue;
            auto id = dual_if_wide_lane_ambiguity_id(epoch, satellite, *ref_sd);
            if (!id) continue;
            const auto wl = wide_lane_cycles.find(*id);
            // An ambiguity without a fixed wide-lane integer is passed over, here and in the
            // second pass alike, so that rows and parameters cover the same ids.
            if (wl == wide_lane_cycles.end()) continue;
            const auto* o = first_of(epoch, satellite);
            const double f1 = o->base.observation.f1_hz;
            const double f2 = o->base.observation.f2_hz;
            const auto agrees = [&](const DualReceiverObservation& r) { return near(r.f1_hz, f1) && near(r.f2_hz, f2); };
            // The satellite's base carriers are the standard that its rover side and both sides of
            // the reference must meet. A satellite on another channel than the reference, as with
            // FDMA signals, ends the build with an error.
            if (!agrees(o->rover.observation) || !agrees(ref->base.observation) || !agrees(ref->rover.observation)) {
                return std::unexpected(IonosphereFreeBaselineError{if_error::InconsistentFrequencies{*id}});
            }
            const auto nl = ambiguity::narrow_lane_params(f1, f2, static_cast<double>(wl->second));
            if (!nl) return std::unexpected(IonosphereFreeBaselineError{if_error::NarrowLaneFailed{nl.error()}});
            const auto known = params.find(*id);
            // The id is moved from just when it is inserted, so the error in the other branch can
            // still read it. A later epoch with the same id is compared with the first one's
            // frequencies, and the first parameters stay.
            if (known == params.end()) {
                params.emplace(std::move(*id), *nl);
            } else if (!near(known->second.f1_hz, nl->f1_hz) || !near(known->second.f2_hz, nl->f2_hz)) {
                return std::unexpected(IonosphereFreeBaselineError{if_error::InconsistentFrequencies{*id}});
            }
        }
    }
    IonosphereFreeBaselineSetup out;
    // Lives outside the loop so that levels fixed in one epoch hold in the next.
    NarrowLaneRows narrow_rows;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const auto& epoch = epochs[i];
        const auto ref_sd = dual_if_single_difference_ambiguity(epoch, reference);
        if (!ref_sd) continue;
        // The reference leads the list and the others follow in ascending order.
        std::vector<std::string> satellites{std::string(reference)};
        std::map<std::string, std::int64_t, std::less<>> wide_lane;
        for (const std::string_view satellite : ascending_satellites(epoch)) {
            if (satellite == reference) continue;
            const auto id = dual_if_wide_lane_ambiguity_id(epoch, satellite, *ref_sd);
            if (!id) continue;
            const auto wl = wide_lane_cycles.find(*id);
            if (wl == wide_lane_cycles.end()) continue;
            satellites.emplace_back(satellite);
            if (narrow_lane) wide_lane.emplace(satellite, wl->second);
        }
        // A reference alone forms no double difference, so the epoch is dropped. The index stored
        // with each kept epoch therefore can have gaps: with epoch 1 dropped out of three, the
        // output holds 0 and 2.
        if (satellites.size() < 2) continue;
        if (narrow_lane) {
            auto made = narrow_rows.rows(epoch, satellites, reference, wide_lane);
            if (!made) return std::unexpected(made.error());
            out.epochs.push_back({std::move(satellites), std::move(made->first), std::move(made->second), i});
            continue;
        }
        auto base = dual_ionosphere_free_observations(epoch, satellites, CycleSlipReceiver::Base);
        if (!base) return std::unexpected(base.error());
        auto rover = dual_ionosphere_free_observations(epoch, satellites, CycleSlipReceiver::Rover);
        if (!rover) return std::unexpected(rover.error());
        out.epochs.push_back({std::move(satellites), std::move(*base), std::move(*rover), i});
    }
    // Covers an empty input as well as one where no epoch has the reference together with a
    // satellite whose wide lane is fixed.
    if (out.epochs.empty()) return std::unexpected(IonosphereFreeBaselineError{if_error::NoEpochs{}});
    // Starting from 0 lets the maxima below come from the arc's own ambiguities, as the
    // narrow-lane factor is less than 1. The second assignment also gives the optional its value,
    // which the loop dereferences.
    if (narrow_lane) {
        out.noise_factor = 0.0;
        out.code_noise_over_phase = 0.0;
    }
    for (const auto& [id, p] : params) {
        const double s1 = p.f1_hz * p.f1_hz;
        const double s2 = p.f2_hz * p.f2_hz;
        if (!narrow_lane) {
            out.wavelengths_m.emplace(id, p.wavelength_m);
            out.offsets_m.emplace(id, p.offset_m);
            // Growth of equal noise on the two carriers through the combination, about 2.98 for
            // 1575.42 and 1227.60 MHz. The worst ambiguity sets the one factor used for the whole
            // arc.
            out.noise_factor = std::max(out.noise_factor, std::sqrt(s1 * s1 + s2 * s2) / std::abs(s1 - s2));
            continue;
        }
        // The narrow-lane phase's ambiguity is N1 + N2 = 2 N1 - Nw narrow-lane
        // cycles: the integer N1 at twice the wavelength, less Nw's share.
        const double narrow_m = cb::kSpeedOfLight_m_s / (p.f1_hz + p.f2_hz);
        // With N1 = 10 and N2 = 7, Nw is 3 and the phase holds 17 narrow-lane cycles, which is 2 *
        // 10 - 3. The wavelength carries the 20 and the offset carries the -3.
        out.wavelengths_m.emplace(id, 2.0 * narrow_m);
        // at() finds its key, because an id enters `params` just after it was found in this same
        // map.
        out.offsets_m.emplace(id, -narrow_m * static_cast<double>(wide_lane_cycles.at(id)));
        // For 1575.42 and 1227.60 MHz the phase factor is about 0.71 and the wide-lane row's is
        // about 5.74. The wide-lane row stands in for the code but carries phase noise, hence a
        // separate factor.
        const double both = std::sqrt(s1 + s2);
        out.noise_factor = std::max(out.noise_factor, both / (p.f1_hz + p.f2_hz));
        out.code_noise_over_phase = std::max(*out.code_noise_over_phase, both / std::abs(p.f1_hz - p.f2_hz));
    }
    return out;
}

// Checks run from the receivers' positions through epoch times and observations to, with the
// troposphere on, satellite positions. Delays are computed after all of these, so a bad last epoch
// is refused before any of that work.
std::expected<IonosphereFreeBaselineSetup, IonosphereFreeBaselineError> prepare_ionosphere_free_baseline_epochs(
    const Vec3& base_m, const Vec3& initial_baseline_m, const std::vector<DualIonosphereFreeSetupEpoch>& epochs,
    std::string_view reference, const WideLaneCycles& wide_lane_cycles, bool apply_troposphere,
    DualCombination combination) {
    if (auto ok = check_position(base_m, "rtk tropo base position_m"); !ok) return std::unexpected(ok.error());
    if (!finite3(initial_baseline_m)) return refuse("rtk tropo initial_baseline_m", "not finite");
    // Delays are computed from this starting position of the rover, which is not refined here.
    const Vec3 rover_m{base_m[0] + initial_baseline_m[0], base_m[1] + initial_baseline_m[1],
                       base_m[2] + initial_baseline_m[2]};
    if (auto ok = check_position(rover_m, "rtk tropo rover position_m"); !ok) return std::unexpected(ok.error());
    for (const auto& epoch : epochs) {
        if (!std::isfinite(epoch.jd_whole)) return refuse("rtk if setup jd_whole", "not finite");
        if (!std::isfinite(epoch.jd_fraction)) return refuse("rtk if setup jd_fraction", "not finite");
        // Both ends are allowed, so fractions of exactly -1 and 1 pass.
        if (std::fabs(epoch.jd_fraction) > 1.0) return refuse("rtk if setup jd_fraction", "out of range");
        for (const auto& o : epoch.observations) {
            if (auto ok = check_receiver(o.base, kSetupFields); !ok) return std::unexpected(ok.error());
            if (auto ok = check_receiver(o.rover, kSetupFields); !ok) return std::unexpected(ok.error());
        }
    }
    std::optional<TropoContext> context;
    // Satellite positions are examined just when delays are wanted; with the troposphere off, a
    // missing or non-finite one does no harm, and the unset context gives zero delays.
    if (apply_troposphere) {
        for (const auto& epoch : epochs) {
            for (const auto& o : epoch.observations) {
                const auto base_sat = epoch.base_satellite_positions_m.find(o.satellite_id);
                if (base_sat == epoch.base_satellite_positions_m.end()) {
                    return refuse("rtk tropo base satellite position_m", "missing");
                }
                const auto rover_sat = epoch.rover_satellite_positions_m.find(o.satellite_id);
                if (rover_sat == epoch.rover_satellite_positions_m.end()) {
                    return refuse("rtk tropo rover satellite position_m", "missing");
                }
                if (auto ok = check_line_of_sight(base_m, base_sat->second, "rtk tropo base satellite position_m"); !ok) {
                    return std::unexpected(ok.error());
                }
                if (auto ok = check_line_of_sight(rover_m, rover_sat->second, "rtk tropo rover satellite position_m");
                    !ok) {
                    return std::unexpected(ok.error());
                }
            }
        }
        auto base = tropo_receiver(base_m, "rtk tropo base position_m");
        if (!base) return std::unexpected(base.error());
        auto rover = tropo_receiver(rover_m, "rtk tropo rover position_m");
        if (!rover) return std::unexpected(rover.error());
        // One context serves all epochs, so both receivers are treated as standing still over the
        // arc.
        context = TropoContext{std::move(*base), std::move(*rover)};
    }
    std::vector<DualIonosphereFreeEpoch> converted;
    converted.reserve(epochs.size());
    for (const auto& epoch : epochs) {
        interrupt::poll();
        auto one = dual_setup_ionosphere_free_epoch(context, epoch);
        if (!one) return std::unexpected(one.error());
        converted.push_back(std::move(*one));
    }
    return build_ionosphere_free_baseline_epochs(converted, reference, wide_lane_cycles, combination);
}

std::optional<TropoReceiver> tropo_receiver_at(const Vec3& position_m) {
    namespace tf = astro::frames::transforms;
    // The transform works in kilometres, in and out, hence the factors of 1000 here and on the
    // height.
    const auto geodetic = tf::itrs_to_geodetic_compute(position_m[0] / 1000.0, position_m[1] / 1000.0,
                                                       position_m[2] / 1000.0);
    if (!geodetic) return std::nullopt;
    TropoReceiver out;
    out.position_m = position_m;
    out.lat_rad = geodetic->latitude_deg * kDegToRad;
    out.lon_rad = geodetic->longitude_deg * kDegToRad;
    // Folds -180 degrees, and anything rounding puts beyond it, onto +180, so one meridian has one
    // longitude.
    if (out.lon_rad <= -kPi) out.lon_rad = kPi;
    // A height below the ellipsoid, such as -30 m, is raised to 0. The argument order matters for
    // NaN: max returns its first argument when the comparison is false, so a NaN stays and is
    // refused below.
    out.height_m = std::max(geodetic->altitude_km * 1000.0, 0.0);
    if (!std::isfinite(out.lat_rad) || std::fabs(out.lat_rad) > kHalfPi || !std::isfinite(out.lon_rad) ||
        std::fabs(out.lon_rad) > kPi || !std::isfinite(out.height_m)) {
        return std::nullopt;
    }
    // A failed atmosphere does not make the receiver absent: the result is stored with its error,
    // and dual_slant_tropo_m reports it.
    out.met = tropo::Met::standard(out.height_m, 0.0);
    return out;
}

}  // namespace veldrian_core::rtk
