// Element-set fitting: the SGP4 mean elements (and optionally B*) whose
// propagation reproduces a sampled TEME arc best in the weighted
// least-squares sense, returned as an element set, two TLE lines and an OMM.
//
// The unknowns are an equinoctial-type chart (n, k, h, p, q, lambda[, B*])
// that stays regular for circular and equatorial orbits. The seed comes
// from the sample nearest the fit epoch and is corrected through SGP4
// itself before the trust-region solve.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "astro/omm/omm.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/tle/tle.hpp"
#include "error/box.hpp"
#include "kestrum/model.hpp"
#include "kestrum/types.hpp"

namespace veldrian_core::astro::sgp4::fit {

using Vec3 = std::array<double, 3>;

struct FitSample {
    std::optional<Vec3> velocity_teme_km_s;
    JulianDate epoch;
    Vec3 position_teme_km{};
};

struct FitEpoch {
    enum class Kind : std::uint8_t { Midpoint, First, Last, Sample, Jd };
    Kind kind = Kind::Midpoint;
    std::size_t index = 0;  // Sample
    double whole = 0.0;     // Jd
    double fraction = 0.0;  // Jd

    static FitEpoch midpoint() { return {}; }
    static FitEpoch first() { return {Kind::First, 0, 0.0, 0.0}; }
    static FitEpoch last() { return {Kind::Last, 0, 0.0, 0.0}; }
    static FitEpoch sample(std::size_t i) { return {Kind::Sample, i, 0.0, 0.0}; }
    static FitEpoch jd(double whole, double fraction) { return {Kind::Jd, 0, whole, fraction}; }
};

struct TleMetadata {
    std::string classification = "U";
    std::string international_designator;
    std::string object_name;
    std::int64_t rev_at_epoch = 0;
    std::uint32_t catalog_number = 0;
    std::uint32_t element_set_number = 999;
};

struct FitConfig {
    std::optional<double> velocity_weight_s;
    std::optional<double> ftol;
    std::optional<double> xtol;
    std::optional<double> gtol;
    std::optional<std::size_t> max_nfev;
    FitEpoch epoch;
    TleMetadata metadata;
    std::optional<std::vector<double>> weights;
    std::optional<kestrum::trf::XScale> x_scale;
    double bstar_seed = 0.0;
    double f_scale = 1.0;
    bool fit_bstar = true;
    bool use_velocity = true;
    OpsMode opsmode = OpsMode::Improved;
    kestrum::trf::LossKind loss = kestrum::trf::LossKind::Linear;
};

struct FitStatistics {
    std::optional<double> rms_velocity_km_s;
    double rms_position_km = 0.0;
    double max_position_km = 0.0;
    Vec3 rms_position_axes_km{};
    double tle_rms_position_km = 0.0;
    std::size_t nfev = 0;
    std::size_t njev = 0;
    double cost = 0.0;
    double optimality = 0.0;
    std::size_t seed_refine_passes = 0;
    std::int32_t status = 0;
    bool bstar_observable = false;
};

struct TleFit {
    ElementSet elements;
    omm::Omm omm;
    FitStatistics stats;
    std::string line1;
    std::string line2;
};

struct TleFitError {
    enum class Kind : std::uint8_t {
        ArcTooShort,
        InvalidInput,
        EpochsNotIncreasing,
        EpochOutsideArc,
        MixedVelocityPresence,
        NotElliptical,
        InclinationNearRetrograde,
        SeedPropagation,
        Solver,
        SolutionInfeasible,
        DidNotConverge,
        FinalElements,
        TleEncode,
    };
    Kind kind = Kind::ArcTooShort;
    std::size_t samples = 0;          // ArcTooShort
    std::size_t needed = 0;           // ArcTooShort
    const char* field = "";           // InvalidInput (static)
    const char* reason = "";          // InvalidInput (static)
    std::size_t index = 0;            // EpochsNotIncreasing, SeedPropagation
    double inclination_deg = 0.0;     // InclinationNearRetrograde
    Error sgp4;                       // SeedPropagation, FinalElements
    kestrum::trf::TrfError trf;       // Solver
    tle::TleError tle;                // TleEncode
    std::optional<veldrian_core::error::Box<TleFit>> fit;  // DidNotConverge

    static TleFitError of(Kind kind);
    static TleFitError arc_too_short(std::size_t samples);
    static TleFitError invalid_input(const char* field, const char* reason);
    static TleFitError epochs_not_increasing(std::size_t index);
    static TleFitError near_retrograde(double inclination_deg);
    static TleFitError seed_propagation(std::size_t index, Error error);
    static TleFitError solver(kestrum::trf::TrfError error);
    static TleFitError did_not_converge(TleFit fit);
    static TleFitError final_elements(Error error);
    static TleFitError tle_encode(tle::TleError error);

    std::string display() const;
};

struct ResolvedEpoch {
    double whole = 0.0;
    double fraction = 0.0;
    std::size_t seed_index = 0;
};

std::expected<TleFit, TleFitError> fit_tle(std::span<const FitSample> samples, const FitConfig& config);

std::expected<ResolvedEpoch, TleFitError> resolve_epoch(std::span<const FitSample> samples, const FitEpoch& epoch);
std::size_t nearest_sample(std::span<const FitSample> samples, double whole, double fraction);
std::expected<std::array<double, 6>, TleFitError> chart_from_state(const Vec3& position_km, const Vec3& velocity_km_s);
std::optional<ElementSet> chart_to_elements(std::span<const double> x, bool fit_bstar, std::uint32_t catalog_number,
                                            double epoch_whole, double epoch_fraction, double bstar_seed);
omm::Omm omm_from_fit(const ElementSet& elements, const TleMetadata& metadata);
bool bstar_observable(const kestrum::trf::TrfResult& result, bool fit_bstar);

// The residual model: one SGP4 record per evaluation, one propagated copy
// per sample. A failed evaluation yields a penalty vector of the same
// length, so the solver's work arrays never change size.
class Sgp4FitProblem final : public kestrum::model::ResidualModel {
public:
    std::vector<double> weights;
    std::span<const FitSample> samples;
    double epoch_whole = 0.0;
    double epoch_fraction = 0.0;
    double bstar_seed = 0.0;
    double velocity_weight_s = 1.0;
    std::uint32_t catalog_number = 0;
    OpsMode opsmode = OpsMode::Improved;
    bool fit_bstar = true;
    bool use_velocity = false;
    mutable bool failed = false;

    void residual(std::span<const double> x, std::vector<double>& out) const override;
};

}  // namespace veldrian_core::astro::sgp4::fit
