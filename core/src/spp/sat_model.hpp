// The single-point measurement model: a satellite placed at its transmit
// time through the ephemeris source, with clock, group-delay, relativistic,
// Earth-rotation, ionospheric and tropospheric terms and the error
// variances; the selection of an epoch's usable satellites; and the plain
// residuals of a fixed set.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "estimation/substrate/frames.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/numerics.hpp"
#include "tropo/saastamoinen.hpp"

namespace veldrian_core::spp {

using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;
using PlacementMap = std::map<GnssSatelliteId, double>;

// The strategy bytes of the recipe word.
struct RecipeBytes {
    std::uint8_t sagnac = 0;
    std::uint8_t frame = 0;
    std::uint8_t measurement_model = 0;
    static RecipeBytes from_word(std::uint32_t word) {
        return {static_cast<std::uint8_t>(word & 0xffu), static_cast<std::uint8_t>((word >> 8) & 0xffu),
                static_cast<std::uint8_t>((word >> 16) & 0xffu)};
    }
};
inline constexpr std::uint32_t recipe_word(std::uint8_t sagnac, std::uint8_t frame, std::uint8_t measurement_model) {
    return std::uint32_t{sagnac} | (std::uint32_t{frame} << 8) | (std::uint32_t{measurement_model} << 16);
}

struct SatModelContext {
    const source::EphemerisSource* source = nullptr;
    const SolveInputs* inputs = nullptr;
    const ExactEpoch* exact_receive_epoch = nullptr;
    const PlacementMap* placement = nullptr;
    RecipeBytes recipe;
    // The receiver's shares of the troposphere and of the broadcast
    // ionosphere at the last receiver position seen: a context serves one
    // selection or evaluation, so every satellite after the first reuses
    // them.
    struct Zenith {
        double lat_rad = 0.0;
        double lon_rad = 0.0;
        double height_m = 0.0;
        tropo::saastamoinen::RtklibZenithTerms terms;
    };
    struct Semicircles {
        double lat_rad = 0.0;
        double lon_rad = 0.0;
        double phi_u = 0.0;
        double lambda_u = 0.0;
    };
    struct ReceiverShares {
        std::optional<Zenith> zenith;
        std::optional<Semicircles> klobuchar;
    };
    mutable ReceiverShares receiver;
};

struct IonosphereChoice {
    enum class Kind : std::uint8_t { Klobuchar = 0, NeQuick = 1, SbasGrid = 2 };
    Kind kind = Kind::Klobuchar;
    std::array<double, 8> klobuchar{};
    std::array<double, 3> nequick{};
};
IonosphereChoice choose_ionosphere(const SolveInputs& inputs, GnssSatelliteId satellite);

struct SatModel {
    Vec3 satellite_position_m{};
    double elevation_rad = 0.0;
    double modelled_pseudorange_m = 0.0;
    double satellite_clock_s = 0.0;
    double geometric_range_m = 0.0;
    double ionosphere_delay_m = 0.0;
    double troposphere_delay_m = 0.0;
    double ionosphere_variance_m2 = 0.0;
    double ephemeris_variance_m2 = 0.0;

    // The modelled pseudorange for another receiver clock, summed as the
    // model sums it.
    double modelled_pseudorange_at(double receiver_clock_m) const noexcept {
        return ((receiver_clock_m + geometric_range_m) + (-kSpeedOfLight) * satellite_clock_s) +
               ionosphere_delay_m + troposphere_delay_m;
    }
};

struct SatRefusal {
    enum class Kind : std::uint8_t { Unavailable = 0, SsrRefusal = 1 };
    Kind kind = Kind::Unavailable;
    source::SsrSizeRefusal ssr;
};

// Transmit queries of the exact-epoch placement, kept for one solve.
class RtklibPlacementQueryMemo {
public:
    explicit RtklibPlacementQueryMemo(std::optional<ExactEpochQuery> receive) : receive_(std::move(receive)) {}
    const std::optional<ExactEpochQuery>& receive() const noexcept { return receive_; }

    // What the source answered at the clock-corrected transmit query: the
    // same for every evaluation of the solve, so it is asked once.
    struct Placed {
        Vec3 position_m{};
        double clock_s = 0.0;
        std::optional<double> group_delay_s;
        double ephemeris_variance_m2 = 0.0;
        source::ClockRelativity relativity;
    };
    struct Entry {
        ExactEpochQuery receive;
        ExactEpochQuery transmit;
        double pseudorange_m = 0.0;
        std::optional<double> clock_s;
        std::optional<ExactEpochQuery> corrected;
        GnssSatelliteId satellite;
        std::optional<Placed> placed;
    };
    // The entry of (satellite, receive, pseudorange bits), created on demand;
    // none when the transmit query cannot be formed.
    Entry* find_or_add(GnssSatelliteId satellite, const ExactEpochQuery& receive, double pseudorange_m);
    std::size_t size() const noexcept { return entries_.size(); }

private:
    std::optional<ExactEpochQuery> receive_;
    // A deque: an entry stays where it is while later ones are added, so a
    // solve may keep pointers to its satellites' entries.
    std::deque<Entry> entries_;
};

// The models of one solve's satellites at the receiver positions evaluated
// last. A satellite model depends on the receiver clock only through the
// final sum of the modelled pseudorange (in the placements that do not
// iterate the light time with the receiver clock), so an evaluation that
// moves only receiver clocks, as the clock columns of a finite-difference
// Jacobian and a selection at the solved state do, re-sums the stored terms
// instead of modelling again. The terms and their order of summation are
// those of the model, so the answer is the same to the bit.
class SatModelCache {
public:
    explicit SatModelCache(std::size_t) {}

    // The base point of a Jacobian and its three moved positions.
    static constexpr std::size_t kPositions = 4;
    // Every satellite of an evaluation is modelled at the same receiver
    // position, so the positions are held once for all satellites: a slot,
    // and the stamp the slot took with its position (never 0).
    struct Place {
        std::uint8_t slot = 0;
        std::uint32_t stamp = 0;
    };
    // The slot holding exactly `receiver_ecef_m`; none when no slot does.
    std::optional<Place> find(const Vec3& receiver_ecef_m) const;
    // The slot of `receiver_ecef_m`, the one used least recently taken over
    // when none holds it. A least-squares trial that moves only the clocks
    // returns to the centre of the last Jacobian after its three moved
    // positions: the centre, used again by the Jacobian's clock column, is
    // kept over them.
    Place place(const Vec3& receiver_ecef_m);

    struct Satellite {
        GnssSatelliteId satellite;
        std::array<SatModel, kPositions> models{};
        std::array<std::uint32_t, kPositions> stamps{};  // 0: nothing held

        // The model held at `place` with its modelled pseudorange summed for
        // `receiver_clock_m`; none when not held.
        std::optional<SatModel> find(Place place, double receiver_clock_m) const;
        // The modelled pseudorange alone of `find`.
        std::optional<double> find_pseudorange(Place place, double receiver_clock_m) const {
            if (place.stamp == 0 || stamps[place.slot] != place.stamp) return std::nullopt;
            return models[place.slot].modelled_pseudorange_at(receiver_clock_m);
        }
        void store(Place place, const SatModel& model) {
            if (place.stamp == 0) return;
            models[place.slot] = model;
            stamps[place.slot] = place.stamp;
        }
        // The storage of `place`'s model, to be filled in place and then
        // marked held with `mark`: what it held before belongs to no
        // position a current place names.
        SatModel& slot_of(Place place) noexcept { return models[place.slot]; }
        void mark(Place place) noexcept { stamps[place.slot] = place.stamp; }
    };
    // The satellite's record, made on first use; it stays at its address for
    // the cache's lifetime.
    Satellite& of(GnssSatelliteId satellite);

private:
    std::array<Vec3, kPositions> receivers_ecef_m_{};
    std::array<std::uint32_t, kPositions> stamps_{};  // 0: empty
    std::array<std::uint32_t, kPositions> used_{};    // the last use, by the stamp counter
    std::uint32_t last_stamp_ = 0;
    std::deque<Satellite> satellites_;
};

std::variant<SatModel, SatRefusal> sat_model_checked_with_memos(
    const SatModelContext& context, GnssSatelliteId satellite, const Vec3& receiver_ecef_m,
    const IonosphereChoice& ionosphere, RtklibPlacementQueryMemo* placement_memo,
    estimation::substrate::frames::ReceiverFrameMemo* frame_memo, double receiver_clock_m, double pseudorange_m);

std::optional<SatModel> sat_model(const SatModelContext& context, GnssSatelliteId satellite,
                                  const Vec3& receiver_ecef_m, const IonosphereChoice& ionosphere,
                                  double receiver_clock_m, double pseudorange_m);

enum class RejectionReason : std::uint8_t {
    NoEphemeris = 0,
    SsrCorrectionExceedsLimit = 1,
    LowElevation = 2,
    SbasWithdrawn = 3,
    SbasIonoUncovered = 4,
    IonosphereCarrierUnresolved = 5,
};
std::string_view rejection_reason_label(RejectionReason reason);

struct RejectedSat {
    RejectionReason reason = RejectionReason::NoEphemeris;
    std::array<double, 2> detail{};  // SsrCorrectionExceedsLimit only
    GnssSatelliteId satellite;
    friend bool operator==(const RejectedSat&, const RejectedSat&) = default;
};

struct FinalSet {
    std::vector<GnssSatelliteId> used;
    std::vector<RejectedSat> rejected;
    std::vector<double> weights;
    std::vector<double> variances_m2;
    std::vector<Vec3> line_of_sight;
    std::vector<double> residuals_m;
};

inline constexpr double kElevationMaskRad = 0.17453292519943295;

// The receiver clock (m) of a clock system.
struct ClockLookup {
    const IterateState* iterate = nullptr;
    double operator()(GnssSystem system) const { return iterate->clock_for(system); }
};

// `model_cache`, when given, belongs to the solve that owns `placement_memo`
// and answers for the same source, inputs, recipe and placement.
FinalSet select_at_with_query_memo(const source::EphemerisSource& source, const SolveInputs& inputs,
                                   std::uint32_t recipe, const PlacementMap* placement, const Vec3& receiver_ecef_m,
                                   const ClockLookup& clock, const ExactEpoch* exact_receive_epoch,
                                   RtklibPlacementQueryMemo* placement_memo, SatModelCache* model_cache = nullptr);

// Plain residuals of a fixed set, written into `out`; the failing satellite
// otherwise. `state` is x, y, z and one clock per clock system of `used`.
std::optional<GnssSatelliteId> residual_unweighted_placed_with_query_memo(
    const source::EphemerisSource& source, std::span<const GnssSatelliteId> used,
    std::span<const GnssSystem> systems, std::span<const Observation> observations, std::span<const double> state,
    const SolveInputs& inputs, std::uint32_t recipe, const PlacementMap* placement,
    const ExactEpoch* exact_receive_epoch, RtklibPlacementQueryMemo* placement_memo, std::span<double> out,
    SatModelCache* model_cache = nullptr);

// A placed satellite's share of its model that no receiver position moves:
// its position before the Earth-rotation turn, its clock with the
// relativistic term and group delay applied, its ephemeris variance, and the
// light time of a placement that does not take it from the receiver.
struct SatelliteSide {
    Vec3 position_m{};
    double clock_s = 0.0;
    double ephemeris_variance_m2 = 0.0;
    double tau_s = 0.0;
    bool tau_from_receiver = false;
};

// One satellite of a fixed set whose residuals a least-squares solve asks
// for many times: what does not change between its evaluations (its
// observation, clock column, ionosphere choice, carrier, cache record,
// placement entry and, for the RTKLIB placement, its satellite share) is
// looked up once.
struct PreparedResidual {
    GnssSatelliteId satellite;
    const Observation* observation = nullptr;  // none: every evaluation fails on it
    std::size_t column = 3;
    IonosphereChoice ionosphere;
    double carrier_hz = 0.0;
    SatModelCache::Satellite* held = nullptr;
    RtklibPlacementQueryMemo::Entry* entry = nullptr;  // found at the first placement
    std::optional<SatelliteSide> side;                  // kept at the first placement
};

std::vector<PreparedResidual> prepare_residuals(std::span<const GnssSatelliteId> used,
                                                std::span<const GnssSystem> systems,
                                                std::span<const Observation> observations, const SolveInputs& inputs,
                                                std::uint32_t recipe, SatModelCache* model_cache);

// The residuals of `residual_unweighted_placed_with_query_memo` over a
// prepared set, the same to the bit.
// `model_cache` is the one the set was prepared with.
std::optional<GnssSatelliteId> residual_unweighted_prepared(
    const source::EphemerisSource& source, std::span<PreparedResidual> prepared, std::span<const double> state,
    const SolveInputs& inputs, std::uint32_t recipe, const PlacementMap* placement,
    const ExactEpoch* exact_receive_epoch, RtklibPlacementQueryMemo* placement_memo, std::span<double> out,
    SatModelCache* model_cache);

}  // namespace veldrian_core::spp
