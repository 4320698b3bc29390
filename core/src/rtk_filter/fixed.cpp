#include "rtk_filter/float_agreement.hpp"
#include "rtk_filter/fixed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "estimation/strategies/estimate.hpp"
#include "estimation/substrate/normal.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk_filter/fix_decision.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/long_arc.hpp"
#include "rtk_filter/piece_scale.hpp"
#include "rtk_filter/prescreen.hpp"
#include "validate/covariance.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rtk_filter::fixed {

namespace {

namespace linear = astro::math::linear;
using namespace fixed_error;

FixedSolveError singular() { return FixedSolveError{SingularGeometry{}}; }

std::optional<FixedSolveError> positive_fault(double v, std::string_view field) {
    if (!std::isfinite(v)) return FixedSolveError{InvalidInput{field, RtkInputErrorKind::NotFinite}};
    if (!(v > 0.0)) return FixedSolveError{InvalidInput{field, RtkInputErrorKind::NotPositive}};
    return std::nullopt;
}

std::optional<FixedSolveError> nonzero_fault(std::uint64_t v, std::string_view field) {
    if (v == 0) return FixedSolveError{InvalidInput{field, RtkInputErrorKind::NotPositive}};
    return std::nullopt;
}

ValidatedFixedSolveError wrap(FixedSolveError e) { return ValidatedFixedSolveError{validated_error::Fixed{std::move(e)}}; }

FixedSolveError from_rows(rows::DdRowError error) {
    return std::visit(
        [](auto&& e) -> FixedSolveError {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, rows::dd_row_error::MissingSystemReference>) {
                return {Float{{float_baseline::float_error::MissingSystemReference{std::move(e.system)}}}};
            } else if constexpr (std::is_same_v<T, rows::dd_row_error::MissingAmbiguityColumn>) {
                return {MissingAmbiguity{std::move(e.ambiguity_id)}};
            } else if constexpr (std::is_same_v<T, rows::dd_row_error::ReceiverAntenna>) {
                return {ReceiverAntenna{e.error}};
            } else {
                return {InvalidInput{e.field, e.kind}};
            }
        },
        std::move(error.value));
}

// A float-solve refusal as the fixed solve reports it.
FixedSolveError from_float(float_baseline::FloatSolveError error) {
    namespace fe = float_baseline::float_error;
    if (auto* e = std::get_if<fe::InvalidInput>(&error.value)) return {InvalidInput{e->field, e->kind}};
    if (std::holds_alternative<fe::SingularGeometry>(error.value)) return singular();
    if (std::holds_alternative<fe::IncompleteResidualPair>(error.value)) return {IncompleteResidualPair{}};
    if (auto* e = std::get_if<fe::ReceiverAntenna>(&error.value)) return {ReceiverAntenna{e->error}};
    return {Float{std::move(error)}};
}

// Rows of every epoch in the fixed form, collected into the scratch.
std::expected<void, FixedSolveError> build_fixed_rows(const rows::RowContext& ctx, std::span<const Epoch> epochs,
                                                      std::span<const AmbiguityId> free_ids,
                                                      std::span<const double> state,
                                                      const std::map<AmbiguityId, double>& held,
                                                      float_baseline::FloatSolveScratch& s) {
    s.rows_used = 0;
    const Vec3 baseline{state[0], state[1], state[2]};
    const rows::AmbiguityColumns columns{rows::ColumnForm::Fixed, free_ids, state.subspan(3), &held};
    for (std::size_t e = 0; e < epochs.size(); ++e) {
        interrupt::poll();
        auto built = rows::dd_epoch_rows_into(ctx, epochs[e], e, baseline, columns, s.epoch_rows);
        if (!built) return std::unexpected(from_rows(std::move(built.error())));
        for (const auto& row : *built) {
            if (s.rows_used == s.rows.size()) s.rows.emplace_back();
            float_baseline::copy_row(s.rows[s.rows_used++], row);
        }
    }
    return {};
}

std::expected<void, FixedSolveError> fixed_normal(const rows::RowContext& ctx, std::span<const Epoch> epochs,
                                                  std::span<const AmbiguityId> free_ids, std::span<const double> state,
                                                  const std::map<AmbiguityId, double>& held,
                                                  float_baseline::FloatSolveScratch& s) {
    if (auto built = build_fixed_rows(ctx, epochs, free_ids, state, held, s); !built) return built;
    if (!float_baseline::float_normal_equations(state.size(), s)) return std::unexpected(singular());
    return {};
}

// The worst normalized float residual, code before phase within a record.
std::optional<ResidualValidationOutlier> screen(const FloatBaselineSolution& solution, double threshold) {
    if (solution.residuals.empty()) return std::nullopt;
    const FloatResidual* worst_record = &solution.residuals.front();
    ResidualKind kind = ResidualKind::Code;
    double worst = worst_record->code_normalized;
    for (const auto& r : solution.residuals) {
        for (auto [k, v] : {std::pair{ResidualKind::Code, r.code_normalized},
                            std::pair{ResidualKind::Phase, r.phase_normalized}}) {
            if (std::fabs(v) > std::fabs(worst)) {
                worst = v;
                worst_record = &r;
                kind = k;
            }
        }
    }
    if (!(std::fabs(worst) > threshold)) return std::nullopt;  // a NaN worst value passes
    const auto& r = *worst_record;
    ResidualValidationOutlier o;
    o.epoch_index = r.epoch_index;
    o.satellite_id = r.satellite_id;
    o.reference_satellite_id = r.reference_satellite_id;
    o.ambiguity_id = r.ambiguity_id.text;
    o.residual_kind = kind;
    o.residual_m = kind == ResidualKind::Code ? r.code_m : r.phase_m;
    o.sigma_m = kind == ResidualKind::Code ? r.code_sigma_m : r.phase_sigma_m;
    o.normalized_residual = worst;
    o.threshold_sigma = threshold;
    return o;
}

// The fixed and float solutions side by side, as the checks with the
// integers held read them.
fix_decision::HeldSolution held_solution_of(const FixedBaselineSolution& out, const FloatPrior& prior,
                                            const fix_validation::DdChiSquares& residuals) {
    fix_decision::HeldSolution held;
    held.float_covariance = prior.baseline_covariance;
    held.float_baseline_m = prior.baseline_m;
    held.fixed_baseline_m = out.baseline_m;
    held.fixed_covariance = out.baseline_covariance;
    held.fixed_ambiguities = out.fixed_cycles.size();
    held.free_ambiguities = out.float_ambiguities_m.size();
    held.residuals = residuals;
    return held;
}

// The float's own phase fit on the rows of a fixed solution, and the size of
// the atmosphere its residuals show (fix_validation::AtmosphereEvidence);
// nothing where a phase row has no float residual.
struct FloatPhaseFit {
    fix_validation::ChiSquare phase;
    double atmosphere_amplitude = 1.0;
    double phase_atmosphere_chi_square = 0.0;  // AtmosphereEvidence::kept_chi_square
    double phase_atmosphere_raised = 0.0;      // AtmosphereEvidence::raised_chi_square
};
std::optional<FloatPhaseFit> float_phase_fit(std::span<const rows::DdRowScratch> rows, const FloatPrior& prior,
                                             const std::map<AmbiguityId, double>& wavelengths_m,
                                             const fix_validation::UnmodelledAtmosphere& atmosphere) {
    namespace fv = fix_validation;
    if (prior.residuals.empty()) return std::nullopt;
    const auto key = [](std::string_view id, std::uint64_t epoch) { return fmt::format("{}\x1f{}", id, epoch); };
    std::unordered_map<std::string, double> phase_m;
    phase_m.reserve(prior.residuals.size());
    for (const auto& r : prior.residuals) phase_m.emplace(key(r.ambiguity_id.str(), r.epoch_index), r.phase_m);
    std::vector<rows::DdRowScratch> at_float(rows.begin(), rows.end());
    std::unordered_map<std::string_view, std::size_t> tracks;
    std::vector<fix_decision::LineOfSightEnds> ends;
    std::vector<double> wavelengths;
    std::vector<std::size_t> track_of(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (!row.phase) continue;
        const auto found = phase_m.find(key(row.ambiguity_id.str(), row.epoch_index));
        if (found == phase_m.end() || row.design.size() < 3) return std::nullopt;
        at_float[i].prefit_m = found->second;
        const auto [slot, inserted] = tracks.emplace(row.ambiguity_id.str(), ends.size());
        const std::array<double, 3> h{row.design[0], row.design[1], row.design[2]};
        if (inserted) {
            ends.push_back({h, h});
            const auto wavelength = wavelengths_m.find(row.ambiguity_id);
            wavelengths.push_back(wavelength == wavelengths_m.end() ? 0.0 : wavelength->second);
        }
        ends[slot->second][1] = h;
        track_of[i] = slot->second;
    }
    fv::ResidualScratch scratch;
    FloatPhaseFit out;
    out.phase = fv::dd_chi_squares(at_float, {}, {}, scratch).phase;
    fv::AtmosphereEvidence evidence(ends.size());
    for (std::size_t i = 0; i < at_float.size(); ++i) {
        if (!at_float[i].phase) continue;
        evidence.add(track_of[i], at_float[i], at_float[i].prefit_m, wavelengths[track_of[i]], atmosphere);
        evidence.add_fixed(track_of[i], rows[i], rows[i].prefit_m);
    }
    std::vector<double> turns;
    turns.reserve(ends.size());
    for (const auto& e : ends) turns.push_back(fix_decision::set_turn_rad({e}).value_or(0.0));
    out.atmosphere_amplitude = evidence.amplitude(turns);
    out.phase_atmosphere_chi_square = evidence.kept_chi_square(turns);
    out.phase_atmosphere_raised = evidence.raised_chi_square(turns);
    return out;
}

// A fix that passed the ratio test is reported only when the float solution
// could pin its integers and the fixed solution agrees with the float one
// and with the data; otherwise the status says NotFixed and why.
void validate_fix(FixedBaselineSolution& out, const FloatPrior& prior, std::span<const rows::DdRowScratch> rows,
                  const Vec3& base_m, bool troposphere_removed, const std::map<AmbiguityId, double>& wavelengths_m,
                  double ratio_threshold, bool position_gate, double float_height_sigma_m) {
    namespace fv = fix_validation;
    auto& search = out.search;
    if (search.status != search::IntegerStatus::Fixed) {
        if (search.candidates > 0 && search.ratio) search.rejection = fv::ratio_reason(*search.ratio, ratio_threshold);
        return;
    }
    const auto model = fix_model_test(prior, shortest_wavelength_m(out.fixed_cycles, wavelengths_m));
    const auto& searched = search.ambiguity_search;
    std::vector<fv::SearchedDifference> differences;
    differences.reserve(searched.ambiguity_ids.size());
    for (const auto& id : searched.ambiguity_ids) {
        const auto it = wavelengths_m.find(id);
        const double wavelength = it == wavelengths_m.end() ? 0.0 : it->second;
        differences.push_back(fv::searched_difference(rows, id.str(), true, wavelength));
    }
    const auto prior_atmosphere = fv::UnmodelledAtmosphere(base_m, prior.baseline_m, troposphere_removed)
                                      .with_float_height_sigma(float_height_sigma_m);
    const auto fit = float_phase_fit(rows, prior, wavelengths_m, prior_atmosphere);
    const fv::UnmodelledAtmosphere atmosphere =
        prior_atmosphere.with_amplitude(fit ? fit->atmosphere_amplitude : 1.0);
    auto reason = fix_decision::searched_integers_pinned(search, out.fixed_cycles, differences, atmosphere, model,
                                                         fix_decision::set_turn_rad(rows, searched.ambiguity_ids));
    if (!reason) {
        fv::ResidualScratch scratch;
        fix_decision::HeldSolution held = held_solution_of(out, prior, fv::dd_chi_squares(rows, {}, {}, scratch));
        held.position_allowance_m = atmosphere.fixed_position_allowance_m();
        held.position_gate = position_gate;
        if (position_gate) {
            held.code_information.emplace();
            fv::add_code_baseline_information(*held.code_information, rows);
        }
        // The rows are linearized at the fixed baseline; code rows see the
        // baseline alone, so moving it to the float's gives the float's code.
        held.float_code = fv::dd_chi_squares(rows, out.baseline_m, prior.baseline_m, scratch).code;
        if (fit) {
            held.float_phase = fit->phase;
            held.phase_atmosphere_chi_square = fit->phase_atmosphere_chi_square;
            held.phase_atmosphere_raised = fit->phase_atmosphere_raised;
        }
        held.float_atmosphere_m2 = atmosphere.float_position_covariance_m2();
        reason = fix_decision::held_solution(held, model);
    }
    if (!reason) return;
    search.status = search::IntegerStatus::NotFixed;
    search.rejection = std::move(*reason);
}

// The success rate's test (fix_decision::searched_integers_pinned) on a
// set the ratio test passed, the whole set or a subset, read from the
// float's rows: a set it refuses lets the search go on to the next subset,
// where the float pins fewer integers more surely. The first minute of the
// geodetic pair held still: the ratio's first subset, 12 of 14, passed at
// 3.85 and rated 0.834, and the batch stayed float, where a smaller one
// fixes within 5 mm.
class PinnedGate final : public search::SubsetGate {
public:
    // `rows` are borrowed: the scratch they live in must not be written
    // while the search runs.
    PinnedGate(std::span<const rows::DdRowScratch> rows, const FloatPrior& prior, const Vec3& base_m,
               bool troposphere_removed, const std::map<AmbiguityId, double>& wavelengths_m)
        : rows_(rows), prior_(prior), wavelengths_m_(wavelengths_m),
          atmosphere_(base_m, prior.baseline_m, troposphere_removed), spans_(rows) {
        if (const auto fit = float_phase_fit(rows_, prior_, wavelengths_m_, atmosphere_)) {
            atmosphere_ = atmosphere_.with_amplitude(fit->atmosphere_amplitude);
        }
    }
    bool admits(const search::FixedSearchResult& subset) const override {
        namespace fv = fix_validation;
        // The fixed position is never taken from fewer integers than this
        // (fix_decision::held_solution): a smaller set is refused whatever
        // the rate, so the search goes on to one that can fix.
        if (subset.fixed.size() < fv::kLeastFixedAmbiguities) return false;
        const std::vector<std::pair<AmbiguityId, std::int64_t>> cycles(subset.fixed.begin(), subset.fixed.end());
        const auto& searched = subset.meta.ambiguity_search;
        std::vector<fv::SearchedDifference> differences;
        differences.reserve(searched.ambiguity_ids.size());
        for (const auto& id : searched.ambiguity_ids) differences.push_back(difference(id));
        const auto model = fix_model_test(prior_, shortest_wavelength_m(cycles, wavelengths_m_));
        return !fix_decision::searched_integers_pinned(subset.meta, cycles, differences, atmosphere_, model,
                                                       spans_.turn_rad(searched.ambiguity_ids));
    }

private:
    // fv::searched_difference of the rows, once a difference.
    const fix_validation::SearchedDifference& difference(const AmbiguityId& id) const {
        const auto found = differences_.find(id);
        if (found != differences_.end()) return found->second;
        const auto it = wavelengths_m_.find(id);
        return differences_
            .emplace(id, fix_validation::searched_difference(rows_, id.str(), true,
                                                             it == wavelengths_m_.end() ? 0.0 : it->second))
            .first->second;
    }
    std::span<const rows::DdRowScratch> rows_;
    const FloatPrior& prior_;
    const std::map<AmbiguityId, double>& wavelengths_m_;
    fix_validation::UnmodelledAtmosphere atmosphere_;
    fix_decision::LineOfSightSpans spans_;
    mutable std::map<AmbiguityId, fix_validation::SearchedDifference> differences_;
};

}  // namespace

FloatPrior float_prior(const FloatBaselineSolution& solution) {
    FloatPrior out;
    out.ambiguities_m = solution.ambiguities_m;
    out.residuals = solution.residuals;
    out.ambiguity_covariance = solution.ambiguity_covariance;
    out.baseline_m = solution.baseline_m;
    out.baseline_covariance = solution.baseline_covariance;
    out.chi_square = solution.chi_square;
    out.redundancy = solution.redundancy;
    out.code_chi_square = solution.code_chi_square;
    out.code_rows = solution.code_rows;
    out.phase_rms_m = solution.phase_rms_m;
    out.serial_variance_factor = solution.serial_variance_factor;
    out.prior_serial_variance_factor = solution.prior_serial_variance_factor;
    return out;
}

double shortest_wavelength_m(std::span<const std::pair<AmbiguityId, std::int64_t>> fixed_cycles,
                             const std::map<AmbiguityId, double>& wavelengths_m) {
    double shortest = std::numeric_limits<double>::infinity();
    for (const auto& [id, cycles] : fixed_cycles) {
        const auto it = wavelengths_m.find(id);
        if (it != wavelengths_m.end()) shortest = std::min(shortest, std::fabs(it->second));
    }
    return shortest;
}

fix_validation::ModelTest fix_model_test(const FloatPrior& prior, double shortest_wavelength_m) {
    auto model = fix_validation::model_test(prior.chi_square, prior.redundancy, prior.phase_rms_m,
                                            shortest_wavelength_m);
    model.correlation = prior.serial_variance_factor;
    model.prior_correlation = prior.prior_serial_variance_factor;
    model.float_variance_factor = model.variance_factor;
    model.correlated_bound =
        fix_validation::correlated_variance_bound(prior.chi_square, prior.redundancy, prior.serial_variance_factor);
    // A one-shot float's residuals come from the window alone. Where its
    // epochs' errors persist, `correlation` of them weigh like one, and
    // residuals that put the stated sigmas several times too wide say so
    // only at the degrees of freedom of the independent epochs the window
    // holds: fifteen seconds of 1 Hz code hold two or three. Read at the
    // count of its rows, the variance factor shrank the float's covariance
    // by more than the correlation widened it, and the success rate passed
    // integers a metre or two off. The covariance is scaled by the largest
    // variance factor those few epochs leave instead (by the stated sigmas
    // where not even one is left), as the float region already is.
    if (model.correlation >= float_agreement::kPersistentCorrelation) {
        const double bound =
            std::isfinite(model.correlated_bound) ? model.correlated_bound : std::max(model.variance_factor, 1.0);
        model.float_variance_factor = std::max(model.float_variance_factor, bound);
    }
    return model;
}

std::optional<std::string> held_solution_gate(const FixedBaselineSolution& out, const FloatPrior& prior,
                                              const fix_validation::DdChiSquares& residuals,
                                              const fix_validation::ModelTest& model,
                                              const fix_validation::UnmodelledAtmosphere& atmosphere,
                                              std::optional<fix_validation::ChiSquare> float_phase,
                                              double phase_atmosphere_chi_square,
                                              double phase_atmosphere_raised, bool position_gate,
                                              std::optional<std::array<std::array<double, 3>, 3>> code_information) {
    auto held = held_solution_of(out, prior, residuals);
    held.position_allowance_m = atmosphere.fixed_position_allowance_m();
    held.position_gate = position_gate;
    held.code_information = code_information;
    held.float_phase = float_phase;
    held.float_atmosphere_m2 = atmosphere.float_position_covariance_m2();
    held.phase_atmosphere_chi_square = phase_atmosphere_chi_square;
    held.phase_atmosphere_raised = phase_atmosphere_raised;
    return fix_decision::held_solution(held, model);
}

namespace {
// The share of its sigma by which the ionosphere between the receivers
// walks along a track each time the satellite's line of sight turns
// kSatelliteTurnRad. The still float's atmosphere above holds each track's
// delay as one over the spans its ambiguity averages; a batch of minutes is
// placed also by how its phases move against the codes, and there the
// delay's drift goes into the position whole. GARR -> MATA's floats of five
// to ten minutes at the end of 04:48, at sunrise, lay 0.6-1.5 m off (0.5-1.0
// m north), outside their three sigmas at up to 1.29 times, in 23 of 808
// cuts of its four windows; at this share 2 of them, at 1.11.
constexpr double kIonosphereWalkShare = 0.3;

// A row as the batch weighs it: its nonzero design entries (the baseline's
// three and a phase's ambiguity) and, for each of its two satellites, where
// its track's walk stands: node columns and coefficients, metres per unit of
// the walk.
struct WalkRow {
    std::array<std::pair<std::size_t, double>, 4> design{};
    std::size_t design_size = 3;
    std::array<std::pair<std::size_t, double>, 4> walk{};
};

// The rows of one epoch in the blocks the float folds them in (one kind,
// one reference: they share the reference's noise), each block's weights
// as the float's.
struct WalkBlock {
    std::size_t first = 0;
    std::size_t size = 0;
    std::vector<double> weight;
};

// What the atmosphere leaves in the float the epochs placed: what any float
// of a baseline held still keeps, with what its satellites' young tracks
// have not averaged (float_agreement::still_float_atmosphere, on the last
// epoch's rows, each track from the line of sight it began along); and what
// the ionosphere's walk along each track moves it by, through the epochs'
// own weights: each satellite's delay, from
// where its unbroken track began, walks kIonosphereWalkShare of its sigma
// (at the elevation of each epoch, on the row's carrier) per
// kSatelliteTurnRad its line of sight turns, independent of every other
// satellite's; a code row carries it as a delay, a phase row as an advance.
std::optional<std::array<std::array<double, 3>, 3>> still_batch_atmosphere(
    const FloatEpochs& from, const Vec3& baseline_m, const fix_validation::UnmodelledAtmosphere& atmosphere) {
    namespace normal = estimation::substrate::normal;
    if (!from.context || from.epochs.empty()) return std::nullopt;
    const auto ionosphere = atmosphere.ionosphere_alone();
    const std::size_t v = 3 + from.ids.size();
    std::vector<double> values(from.ids.size(), 0.0);
    const rows::AmbiguityColumns columns{rows::ColumnForm::DoubleDifference, from.ids, values, nullptr};
    rows::EpochRowsScratch scratch;
    // Each satellite's track: the node its walk passed last (its column,
    // `kNoNode` at the track's start, where the walk is zero), the next
    // node's column, the line of sight at the last node and how far the
    // walk has gone towards the next.
    constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();
    struct Track {
        std::size_t track = 0;
        std::size_t node = kNoNode;
        std::size_t next = 0;
        Vec3 at_node{};
        std::size_t last_epoch = 0;
        double share = 0.0;
        Vec3 began{};
    };
    std::unordered_map<std::string, Track> tracks;
    std::vector<std::size_t> track_of;  // by node column
    std::size_t track_count = 0;
    const auto new_node = [&](std::size_t track) {
        track_of.push_back(track);
        return track_of.size() - 1;
    };
    const auto track_at = [&](const std::string& satellite, const Vec3& sight, std::size_t epoch) -> const Track& {
        auto [it, fresh] = tracks.try_emplace(satellite);
        Track& t = it->second;
        if (fresh || (t.last_epoch != epoch && t.last_epoch + 1 != epoch)) {
            t = Track{track_count++, kNoNode, 0, sight, epoch, 0.0, sight};
            t.next = new_node(t.track);
            return t;
        }
        if (t.last_epoch == epoch) return t;
        t.last_epoch = epoch;
        const double turn = fix_decision::set_turn_rad({{t.at_node, sight}}).value_or(0.0);
        if (turn > fix_validation::kSatelliteTurnRad) {
            t.node = t.next;
            t.next = new_node(t.track);
            t.at_node = sight;
            t.share = 0.0;
        } else {
            t.share = turn / fix_validation::kSatelliteTurnRad;
        }
        return t;
    };
    // Between two nodes the walk is their values weighed by the share of the
    // span turned, as a random walk's is.
    const auto walk_of = [&](const Track& t, double coefficient) {
        const double before = t.node == kNoNode ? 0.0 : coefficient * (1.0 - t.share);
        return std::array<std::pair<std::size_t, double>, 2>{
            {{t.node == kNoNode ? t.next : t.node, before}, {t.next, coefficient * t.share}}};
    };
    std::unordered_map<std::string, double> wavelength_of;
    const auto wavelength_m = [&](const rows::DdRowScratch& row) -> std::optional<double> {
        if (!from.wavelengths_m) return fix_validation::kL1WavelengthM;
        const std::string id(row.sd_ambiguity_id.str());
        if (const auto it = wavelength_of.find(id); it != wavelength_of.end()) return it->second;
        const double* found = piece_scale(*from.wavelengths_m, id, row.satellite_id);
        if (!found) return std::nullopt;
        wavelength_of.emplace(id, *found);
        return *found;
    };
    std::span<const rows::DdRowScratch> last_rows;
    // Whether every row could be weighed as the float weighed it: else the
    // walk is left out and the young tracks' share stands alone.
    bool walkable = true;
    std::vector<WalkRow> weighed;
    std::vector<WalkBlock> blocks;
    std::vector<double> normal_matrix(v * v, 0.0);
    normal::BlockFoldScratch fold;
    std::vector<std::size_t> order;
    std::vector<double> own, reference;
    for (std::size_t e = 0; e < from.epochs.size(); ++e) {
        interrupt::poll();
        const auto built = rows::dd_epoch_rows_into(*from.context, from.epochs[e], e, baseline_m, columns, scratch);
        if (!built) return std::nullopt;
        const auto& epoch_rows = *built;
        last_rows = epoch_rows;
        order.resize(epoch_rows.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const auto& ra = epoch_rows[a];
            const auto& rb = epoch_rows[b];
            if (ra.phase != rb.phase) return !ra.phase;
            return ra.reference_satellite_id < rb.reference_satellite_id;
        });
        for (std::size_t start = 0; start < order.size();) {
            const auto& lead = epoch_rows[order[start]];
            std::size_t end = start + 1;
            while (end < order.size() && epoch_rows[order[end]].phase == lead.phase &&
                   epoch_rows[order[end]].reference_satellite_id == lead.reference_satellite_id) {
                ++end;
            }
            WalkBlock block{weighed.size(), end - start, {}};
            own.clear();
            reference.clear();
            for (std::size_t m = start; m < end; ++m) {
                const auto& row = epoch_rows[order[m]];
                const Track& own_track = track_at(row.satellite_id, row.line_of_sight, e);
                const Track& reference_track = track_at(row.reference_satellite_id, row.reference_line_of_sight, e);
                if (row.design.size() != v) walkable = false;
                if (!walkable) continue;
                // A piece of no known carrier carries no delay, as in the
                // young tracks' share.
                const double wavelength = wavelength_m(row).value_or(0.0);
                own.push_back(row.variance_m2);
                reference.push_back(row.reference_variance_m2);
                WalkRow w;
                for (std::size_t k = 0; k < 3; ++k) w.design[k] = {k, row.design[k]};
                if (row.phase) {
                    const auto column = std::find_if(row.design.begin() + 3, row.design.end(),
                                                     [](double x) { return x != 0.0; });
                    if (column != row.design.end()) {
                        w.design[3] = {static_cast<std::size_t>(column - row.design.begin()), *column};
                        w.design_size = 4;
                    }
                }
                // The ionosphere delays a code as much as it advances the phase.
                const double sign = (row.phase ? -1.0 : 1.0) * kIonosphereWalkShare;
                const auto mine = walk_of(own_track, sign * ionosphere.sigma_m(row.elevation_sine, wavelength));
                const auto theirs =
                    walk_of(reference_track, -sign * ionosphere.sigma_m(row.reference_elevation_sine, wavelength));
                w.walk = {mine[0], mine[1], theirs[0], theirs[1]};
                weighed.push_back(w);
            }
            if (!walkable || !normal::CovarianceBlock::block_weight(own, reference, fold)) {
                walkable = false;
                start = end;
                continue;
            }
            block.weight = fold.weight;
            const std::size_t k = block.size;
            for (std::size_t a = 0; a < k; ++a) {
                const auto& ra = weighed[block.first + a];
                for (std::size_t b = 0; b < k; ++b) {
                    const auto& rb = weighed[block.first + b];
                    const double w = block.weight[a * k + b];
                    for (std::size_t i = 0; i < ra.design_size; ++i) {
                        const auto [ci, hi] = ra.design[i];
                        for (std::size_t j = 0; j < rb.design_size; ++j) {
                            const auto [cj, hj] = rb.design[j];
                            normal_matrix[ci * v + cj] += hi * w * hj;
                        }
                    }
                }
            }
            blocks.push_back(std::move(block));
            start = end;
        }
    }
    // The last epoch's rows are still the scratch's.
    std::map<std::string, Vec3> began;
    for (const auto& [satellite, t] : tracks) {
        if (t.last_epoch + 1 == from.epochs.size()) began.emplace(satellite, t.began);
    }
    // Ambiguities stated in metres (the float call's) are read as L1's, as
    // the long run's part of the atmosphere is.
    std::map<AmbiguityId, double> l1;
    if (!from.wavelengths_m) {
        for (const auto& row : last_rows) l1.emplace(row.sd_ambiguity_id, fix_validation::kL1WavelengthM);
    }
    auto out = float_agreement::still_float_atmosphere(last_rows, atmosphere,
                                                       from.wavelengths_m ? *from.wavelengths_m : l1, began);
    const std::size_t nodes = track_of.size();
    if (!walkable || nodes == 0) return out;
    for (const double x : normal_matrix) {
        if (!std::isfinite(x)) return out;
    }
    // The baseline's rows of the inverse normal matrix: how each row's
    // delay moves the float's baseline.
    std::vector<double> unit(3 * v, 0.0), position(3 * v);
    for (std::size_t i = 0; i < 3; ++i) unit[i * v + i] = 1.0;
    linear::FlatCholeskySolveScratch solve;
    if (!linear::solve_flat_normal_square_root_rows_into(normal_matrix, v, unit, position, solve)) return out;
    std::vector<Vec3> moves(nodes, Vec3{});
    for (const auto& block : blocks) {
        const std::size_t k = block.size;
        for (std::size_t a = 0; a < k; ++a) {
            const auto& ra = weighed[block.first + a];
            Vec3 pulled{};
            for (std::size_t i = 0; i < ra.design_size; ++i) {
                const auto [ci, hi] = ra.design[i];
                for (std::size_t c = 0; c < 3; ++c) pulled[c] += position[c * v + ci] * hi;
            }
            for (std::size_t b = 0; b < k; ++b) {
                const double w = block.weight[a * k + b];
                for (const auto& [node, coefficient] : weighed[block.first + b].walk) {
                    if (coefficient == 0.0) continue;
                    for (std::size_t c = 0; c < 3; ++c) moves[node][c] += pulled[c] * w * coefficient;
                }
            }
        }
    }
    // A walk's nodes are its steps summed: node a and node b share the
    // min(a, b) steps they both passed, so each step moves the baseline by
    // what the track's nodes from it on move it.
    std::array<std::array<double, 3>, 3> walk{};
    std::vector<Vec3> after(track_count, Vec3{});
    for (std::size_t node = nodes; node-- > 0;) {
        Vec3& sum = after[track_of[node]];
        for (std::size_t c = 0; c < 3; ++c) sum[c] += moves[node][c];
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) walk[i][j] += sum[i] * sum[j];
        }
    }
    for (const auto& row : walk) {
        for (const double x : row) {
            if (!std::isfinite(x)) return out;
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] += walk[i][j];
    }
    return out;
}
}  // namespace

void state_float_covariance(FloatBaselineSolution& solution, const Vec3& base_m, bool troposphere_removed,
                            double float_height_sigma_m, const FloatEpochs& solved_from) {
    const FloatPrior prior = float_prior(solution);
    const double widen = float_agreement::baseline_scale(fix_model_test(prior, std::numeric_limits<double>::infinity()),
                                                         fix_validation::ChiSquare{prior.code_chi_square, prior.code_rows});
    const auto atmosphere = fix_validation::UnmodelledAtmosphere(base_m, solution.baseline_m, troposphere_removed)
                                .with_float_height_sigma(float_height_sigma_m);
    const auto young = still_batch_atmosphere(solved_from, solution.baseline_m, atmosphere);
    float_agreement::state_baseline_covariance(solution.baseline_covariance, widen,
                                               young ? *young : atmosphere.float_position_covariance_m2());
}

bool troposphere_removed(std::span<const Epoch> epochs) {
    return !epochs.empty() && std::all_of(epochs.begin(), epochs.end(), [](const Epoch& e) { return e.troposphere_removed; });
}

FixedSolveError fixed_error_from_rows(rows::DdRowError error) { return from_rows(std::move(error)); }

search::FixedSearchInputs search_inputs(const FixedContext& context, const RtkFixedOptions& options, bool exhaustive) {
    search::FixedSearchInputs inputs;
    inputs.ambiguity_satellites = context.ambiguity_satellites;
    inputs.float_only_systems = context.float_only_systems;
    inputs.offsets_m = context.offsets_m;
    inputs.wavelengths_m = context.wavelengths_m;
    inputs.ratio_threshold = options.ratio_threshold;
    inputs.partial = {options.partial_ambiguity_resolution, options.partial_min_ambiguities, exhaustive};
    return inputs;
}

std::optional<FixedSolveError> check_fixed_options(const RtkFixedOptions& o) {
    if (auto e = positive_fault(o.position_tol_m, "rtk.fixed.position_tol_m")) return e;
    if (auto e = positive_fault(o.ambiguity_tol_m, "rtk.fixed.ambiguity_tol_m")) return e;
    if (auto e = nonzero_fault(o.max_iterations, "rtk.fixed.max_iterations")) return e;
    if (auto e = positive_fault(o.ratio_threshold, "rtk.fixed.ratio_threshold")) return e;
    if (o.partial_ambiguity_resolution) {
        if (auto e = nonzero_fault(o.partial_min_ambiguities, "rtk.fixed.partial_min_ambiguities")) return e;
    }
    return std::nullopt;
}

std::expected<std::vector<std::pair<AmbiguityId, double>>, FixedSolveError> fixed_ambiguities_m(
    const std::map<AmbiguityId, std::int64_t>& fixed, const FixedContext& context) {
    std::vector<std::pair<AmbiguityId, double>> out;
    out.reserve(fixed.size());
    for (const auto& [id, integer] : fixed) {
        const auto offset = context.offsets_m->find(id);
        if (offset == context.offsets_m->end()) return std::unexpected(FixedSolveError{MissingOffset{id}});
        const auto wavelength = context.wavelengths_m->find(id);
        if (wavelength == context.wavelengths_m->end()) return std::unexpected(FixedSolveError{MissingWavelength{id}});
        out.emplace_back(id, offset->second + wavelength->second * static_cast<double>(integer));
    }
    return out;
}

std::vector<AmbiguityId> free_ambiguity_ids(std::span<const AmbiguityId> ids,
                                            const std::map<AmbiguityId, std::int64_t>& fixed) {
    std::vector<AmbiguityId> out;
    for (const auto& id : ids) {
        if (!fixed.count(id)) out.push_back(id);
    }
    return out;
}

namespace {

// The dense fixed step; `float_only_ids` (sorted) are never searched and
// stay float beside the integers found for the rest.
std::expected<FixedBaselineSolution, FixedSolveError> solve_fixed_leaving_float(
    const rows::RowContext& ctx, std::span<const Epoch> epochs, const FixedContext& context, const FloatPrior& prior,
    const RtkFixedOptions& options, float_baseline::FloatSolveScratch* scratch,
    std::span<const AmbiguityId> float_only_ids) {
    if (auto fault = check_fixed_options(options)) return std::unexpected(std::move(*fault));
    const std::size_t n = context.ambiguity_ids.size();
    if (prior.ambiguity_covariance.size() != n * n) {
        return std::unexpected(FixedSolveError{InvalidCovarianceDimensions{}});
    }
    // The covariance is the float solve's own: one the rounding of an
    // ill-conditioned batch (a few epochs, codes stated metres wide) left
    // indefinite can pin no integers, and the solve stays float.
    const auto covariance_rows = search::matrix_rows_from_flat(prior.ambiguity_covariance, n);
    auto checked = validate::validate_covariance_psd_rows(covariance_rows, "rtk.fixed.float_covariance_m");
    auto inputs = search_inputs(context, options, true);
    inputs.ambiguity_ids = context.ambiguity_ids;
    inputs.float_m = prior.ambiguities_m;
    inputs.covariance_m = prior.ambiguity_covariance;
    std::vector<AmbiguityId> searched_ids;
    std::vector<double> searched_covariance_m;
    if (!float_only_ids.empty()) {
        for (const auto& id : context.ambiguity_ids) {
            if (!std::binary_search(float_only_ids.begin(), float_only_ids.end(), id)) searched_ids.push_back(id);
        }
        if (searched_ids.size() < n) {
            searched_covariance_m = search::covariance_submatrix(context.ambiguity_ids, prior.ambiguity_covariance,
                                                                 searched_ids);
            inputs.ambiguity_ids = searched_ids;
            inputs.covariance_m = searched_covariance_m;
        }
    }
    const bool troposphere_removed = fixed::troposphere_removed(epochs);
    float_baseline::FloatSolveScratch fresh;
    float_baseline::FloatSolveScratch& s = scratch ? *scratch : fresh;
    std::optional<PinnedGate> gate;
    {
        std::vector<double> at_float(3 + n, 0.0);
        std::copy(prior.baseline_m.begin(), prior.baseline_m.end(), at_float.begin());
        for (std::size_t i = 0; i < n; ++i) {
            for (const auto& [id, value] : prior.ambiguities_m) {
                if (id == context.ambiguity_ids[i]) {
                    at_float[3 + i] = value;
                    break;
                }
            }
        }
        if (build_fixed_rows(ctx, epochs, context.ambiguity_ids, at_float, {}, s)) {
            gate.emplace(s.collected(), prior, ctx.base, troposphere_removed, *context.wavelengths_m);
            inputs.gate = &*gate;
        }
    }
    std::expected<search::FixedSearchResult, FixedSolveError> searched;
    if (checked) {
        searched = search::search_fixed_ambiguities(inputs);
    } else {
        auto unfixed = search::empty_integer_search_meta(*context.offsets_m);
        unfixed.meta.rejection = fmt::format("numerical failure: the float's ambiguity covariance is {}",
                                             rtk_input_error_text(rtk_input_error_kind(checked.error().kind)));
        searched = std::move(unfixed);
    }
    // The gate reads the scratch's rows, which the fixed solve below rebuilds.
    inputs.gate = nullptr;
    gate.reset();
    if (!searched) {
        // A search that runs out of steps says nothing against the float
        // solution: every ambiguity stays free, and the status says why.
        const auto* failed = std::get_if<Ils>(&searched.error().value);
        if (failed == nullptr || failed->error.kind != ils::IlsErrorKind::SearchLimitExceeded) {
            return std::unexpected(std::move(searched.error()));
        }
        auto unfixed = search::empty_integer_search_meta(*context.offsets_m);
        unfixed.meta.rejection = failed->error.message();
        searched = std::move(unfixed);
    }
    auto fixed_m = fixed_ambiguities_m(searched->fixed, context);
    if (!fixed_m) return std::unexpected(std::move(fixed_m.error()));
    const std::map<AmbiguityId, double> held(fixed_m->begin(), fixed_m->end());
    const auto free_ids = free_ambiguity_ids(context.ambiguity_ids, searched->fixed);

    const std::size_t v = 3 + free_ids.size();
    std::vector<double> state(v, 0.0);
    std::copy(prior.baseline_m.begin(), prior.baseline_m.end(), state.begin());
    for (std::size_t i = 0; i < free_ids.size(); ++i) {
        for (const auto& [id, value] : prior.ambiguities_m) {
            if (id == free_ids[i]) {
                state[3 + i] = value;
                break;
            }
        }
    }
    std::uint64_t iterations = options.max_iterations;
    bool converged = false;
    for (std::uint64_t k = 1; k <= options.max_iterations; ++k) {
        if (auto built = fixed_normal(ctx, epochs, free_ids, state, held, s); !built) {
            return std::unexpected(built.error());
        }
        auto dx = linear::solve_flat_normal_first_tie_into(s.normal, s.rhs, s.solve);
        if (!dx) return std::unexpected(singular());
        for (std::size_t i = 0; i < v; ++i) state[i] = state[i] + (*dx)[i];
        const double step = std::sqrt((*dx)[0] * (*dx)[0] + (*dx)[1] * (*dx)[1] + (*dx)[2] * (*dx)[2]);
        double largest = 0.0;
        for (std::size_t i = 3; i < v; ++i) {
            const double a = std::fabs((*dx)[i]);
            if (a > largest) largest = a;
        }
        if (step <= options.position_tol_m && largest <= options.ambiguity_tol_m) {
            iterations = k;
            converged = true;
            break;
        }
    }

    // Finish at the final state.
    if (auto built = fixed_normal(ctx, epochs, free_ids, state, held, s); !built) return std::unexpected(built.error());
    std::vector<double> inverse;
    if (!linear::invert_flat_first_tie_into(s.normal, v, inverse, s.linear)) return std::unexpected(singular());
    auto baseline_cov = float_baseline::baseline_covariance_from_state_covariance(inverse, v);
    if (!baseline_cov) return std::unexpected(singular());
    const auto rows = s.collected();
    auto residuals = float_baseline::float_residuals(rows);
    if (!residuals) return std::unexpected(FixedSolveError{IncompleteResidualPair{}});

    FixedBaselineSolution out;
    out.search = std::move(searched->meta);
    for (std::size_t i = 0; i < free_ids.size(); ++i) out.float_ambiguities_m.emplace_back(free_ids[i], state[3 + i]);
    out.fixed_cycles.assign(searched->fixed.begin(), searched->fixed.end());
    out.fixed_ambiguities_m = std::move(*fixed_m);
    out.baseline_m = {state[0], state[1], state[2]};
    out.baseline_covariance = *baseline_cov;
    out.iterations = iterations;
    const auto rms = float_baseline::residual_rms(*residuals, rows);
    out.code_rms_m = rms.code_m;
    out.phase_rms_m = rms.phase_m;
    out.weighted_rms_m = rms.weighted_m;
    out.n_observations = rows.size();
    out.residuals = std::move(*residuals);
    out.converged = converged;
    out.iteration_limit_reached = !converged;
    validate_fix(out, prior, rows, ctx.base, troposphere_removed, *context.wavelengths_m, options.ratio_threshold,
                 options.fixed_position_gate, options.float_height_sigma_m);
    return out;
}

}  // namespace

std::expected<FixedBaselineSolution, FixedSolveError> solve_fixed_baseline_with_normal(
    const rows::RowContext& ctx, std::span<const Epoch> epochs, const FixedContext& context, const FloatPrior& prior,
    const RtkFixedOptions& options, const FixedPolicy& policy, float_baseline::FloatSolveScratch* scratch) {
    (void)policy;  // the RTK reference strategy always takes the first-tie solver
    return solve_fixed_leaving_float(ctx, epochs, context, prior, options, scratch, {});
}

std::expected<AmbiguityIndex, ValidatedFixedSolveError> baseline_ambiguity_index_core(std::span<const Epoch> epochs) {
    std::map<AmbiguityId, std::string> satellites;
    AmbiguityId id;
    for (const auto& epoch : epochs) {
        for (const auto& sat : epoch.nonref) {
            const std::string system = rows::constellation_text(sat.sat);
            const model::SatMeas* ref = nullptr;
            if (!system.empty()) {
                for (const auto& r : epoch.references) {
                    if (r.sat.starts_with(system)) {
                        ref = &r;
                        break;
                    }
                }
            }
            if (!ref) {
                return std::unexpected(wrap(FixedSolveError{
                    Float{{float_baseline::float_error::MissingSystemReference{system}}}}));
            }
            rows::assign_double_difference_ambiguity_id(id, sat.sat, sat.sd_ambiguity_id, ref->sat,
                                                         ref->sd_ambiguity_id);
            auto [it, inserted] = satellites.emplace(id, sat.sat);
            if (!inserted && it->second != sat.sat) {
                return std::unexpected(ValidatedFixedSolveError{
                    validated_error::DuplicateAmbiguityId{id, it->second, sat.sat}});
            }
        }
    }
    AmbiguityIndex index;
    for (const auto& [key, sat] : satellites) index.ids.push_back(key);
    veldrian_core::algorithm::stable_sort(index.ids.begin(), index.ids.end(), [&](const AmbiguityId& a, const AmbiguityId& b) {
        const auto& sa = satellites.at(a);
        const auto& sb = satellites.at(b);
        if (sa != sb) return sa < sb;
        return a < b;
    });
    index.satellites = std::move(satellites);
    return index;
}

std::optional<ResidualValidationMeta> residual_validation_meta_core(
    const RtkResidualValidationOptions& options, std::span<const ResidualValidationOutlier> outliers) {
    if (!options.threshold_sigma) return std::nullopt;
    ResidualValidationMeta meta;
    std::set<std::string> excluded;
    for (const auto& o : outliers) excluded.insert(o.satellite_id);
    meta.excluded_satellites.assign(excluded.begin(), excluded.end());
    meta.outliers.assign(outliers.begin(), outliers.end());
    meta.threshold_sigma = *options.threshold_sigma;
    meta.max_exclusions = options.max_exclusions;
    return meta;
}

void drop_baseline_satellite_core(std::vector<Epoch>& epochs, std::string_view satellite) {
    for (auto& epoch : epochs) {
        std::erase_if(epoch.nonref, [&](const model::SatMeas& m) { return m.sat == satellite; });
    }
}

namespace {

// The batch with one more satellite excluded, re-indexed, and its float.
struct Exclusion {
    std::vector<Epoch> epochs;
    AmbiguityIndex index;
    FloatBaselineSolution float_solution;
};

// The batch without `satellite`, solved again; nothing when the exclusion
// leaves nothing to solve: fewer double differences than unknowns, no epoch
// with the three double differences that place the baseline on their own
// (what is left places it only as far as the satellites turn over the arc:
// one satellite's codes over forty seconds put it hundreds of kilometres
// off), or a float the rest cannot solve. The screen is spent there, as at
// its exclusion limit, and the solution it has stands unfixed. Epochs whose
// ids cannot be indexed once the satellite is dropped are refused for that,
// and any other refusal of the float is the batch's own.
std::expected<std::optional<Exclusion>, ValidatedFixedSolveError> exclude(
    const rows::RowContext& context, const std::vector<Epoch>& epochs, std::string_view satellite,
    const ValidatedFixedRequest& request, float_baseline::FloatSolveScratch& scratch) {
    Exclusion out{epochs, {}, {}};
    drop_baseline_satellite_core(out.epochs, satellite);
    auto index = baseline_ambiguity_index_core(out.epochs);
    if (!index) return std::unexpected(std::move(index.error()));
    out.index = std::move(*index);
    std::uint64_t nonref = 0;
    std::size_t most = 0;
    for (const auto& epoch : out.epochs) {
        nonref += epoch.nonref.size();
        most = std::max(most, epoch.nonref.size());
    }
    if (2 * nonref < out.index.ids.size() + 3 || most < 3) return std::nullopt;
    auto solved = float_baseline::run_float(context, out.epochs, out.index.ids, request.initial_baseline_m,
                                            request.float_options, scratch);
    if (!solved) {
        if (std::holds_alternative<float_baseline::float_error::SingularGeometry>(solved.error().value)) {
            return std::nullopt;
        }
        return std::unexpected(wrap(from_float(std::move(solved.error()))));
    }
    out.float_solution = std::move(*solved);
    return out;
}

}  // namespace

namespace {

// The double differences whose non-reference piece is one of `pieces`
// (single-difference ids), sorted.
std::vector<AmbiguityId> fractional_differences(std::span<const Epoch> epochs, const std::set<std::string>& pieces) {
    std::set<AmbiguityId> out;
    if (pieces.empty()) return {};
    AmbiguityId id;
    for (const auto& epoch : epochs) {
        for (const auto& sat : epoch.nonref) {
            if (!pieces.contains(sat.sd_ambiguity_id.text)) continue;
            const std::string system = rows::constellation_text(sat.sat);
            for (const auto& r : epoch.references) {
                if (system.empty() || !r.sat.starts_with(system)) continue;
                rows::assign_double_difference_ambiguity_id(id, sat.sat, sat.sd_ambiguity_id, r.sat, r.sd_ambiguity_id);
                out.insert(id);
                break;
            }
        }
    }
    return {out.begin(), out.end()};
}

}  // namespace

std::expected<ValidatedFixedBaselineSolution, ValidatedFixedSolveError> run_validated_fixed(
    const estimation::strategies::StrategyRecipe& recipe, const estimation::strategies::CompactRecipe& compact,
    const ValidatedFixedRequest& request) {
    (void)compact;  // the float body reads nothing of it yet
    const auto& residual_options = request.residual_validation;
    // Options, in order.
    if (residual_options.threshold_sigma) {
        if (auto e = positive_fault(*residual_options.threshold_sigma, "rtk.residual_threshold_sigma")) {
            return std::unexpected(wrap(std::move(*e)));
        }
    }
    if (auto e = float_baseline::check_float_options(request.float_options)) {
        return std::unexpected(wrap(from_float(std::move(*e))));
    }
    if (auto e = check_fixed_options(request.fixed_options)) return std::unexpected(wrap(std::move(*e)));

    std::vector<Epoch> epochs(request.epochs.begin(), request.epochs.end());
    std::vector<ResidualValidationOutlier> exclusions;
    const rows::RowContext row_context{model::weighed_model(request.model), request.base, request.receiver_antenna};
    std::vector<AmbiguityId> ids(request.ambiguity_ids.begin(), request.ambiguity_ids.end());
    std::map<AmbiguityId, std::string> satellites = *request.ambiguity_satellites;
    std::map<AmbiguityId, double> wavelengths = *request.wavelengths_m;
    std::map<AmbiguityId, double> offsets = *request.offsets_m;
    // Input no receiver could have recorded is refused before the screen
    // can leave it out of the batch.
    if (auto fault = float_baseline::impossible_input_fault(request.base, epochs)) {
        return std::unexpected(wrap(from_float(std::move(*fault))));
    }
    if (auto found = impossible_carrier_scales(wavelengths, offsets, std::nullopt)) {
        return std::unexpected(wrap(FixedSolveError{std::move(*found)}));
    }
    // The tables name the differences the caller gives; the screen's pass
    // reads single differences, a reference's own among them, each on its
    // satellite's carrier.
    prescreen::carrier_scales(wavelengths, satellites, epochs, false);
    prescreen::carrier_scales(offsets, satellites, epochs, true);
    // One reference piece wherever the epochs observe it throughout a
    // reference's span (see `prescreen::one_reference_piece`); the
    // differences against a later reference are unknowns of their own:
    // the caller's order for the ids still observed, then theirs, on the
    // carriers of their satellites. Ids that do not index are refused
    // below as they would have been.
    const bool rereferenced = prescreen::one_reference_piece(epochs, &wavelengths, &offsets);
    auto spans = distinguish_reference_spans(epochs);
    if (spans.qualified || rereferenced) {
        auto before = baseline_ambiguity_index_core(request.epochs);
        auto after = baseline_ambiguity_index_core(epochs);
        if (before && after) {
            std::erase_if(ids, [&](const AmbiguityId& id) {
                return before->satellites.contains(id) && !after->satellites.contains(id);
            });
            for (const auto& id : after->ids) {
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            }
            satellites.merge(after->satellites);
            prescreen::extend_scales(wavelengths, ids, satellites, epochs, false);
            prescreen::extend_scales(offsets, ids, satellites, epochs, true);
        }
    }
    // A code or a phase the sequential screen rejects never reaches the
    // batch: the code weighs nothing, and a phase that jumped continues as a
    // new ambiguity from its epoch on.
    ScreenRecord screen_record;
    std::set<std::string> fractional_pieces;
    auto screened = prescreen::screen_epochs(epochs, request.base, request.model, request.initial_baseline_m,
                                             wavelengths, offsets, request.receiver_antenna);
    // A screen that would leave the batch too little to solve made no
    // exclusion: the batch answers its float unfixed.
    const bool screen_spent = screened && screened->spent;
    if (screened && screened->changed) {
        auto index = baseline_ambiguity_index_core(screened->epochs);
        if (index && screened->references_moved) {
            // A reference's own slip handed the datum of the epochs after it
            // to another satellite: one reference piece again where the
            // epochs allow, the spans apart where they do not.
            prescreen::extend_plain_scales(screened->epochs, screened->plain_scales, wavelengths, offsets);
            prescreen::one_reference_piece(screened->epochs, &wavelengths, &offsets);
            auto moved = distinguish_reference_spans(screened->epochs);
            index = baseline_ambiguity_index_core(screened->epochs);
            if (index) spans = std::move(moved);
        }
        if (index) {
            epochs = std::move(screened->epochs);
            fractional_pieces = std::move(screened->fractional_pieces);
            // The caller's order for the ids the screened epochs still
            // observe, then the pieces the screen split off.
            std::erase_if(ids, [&](const AmbiguityId& id) {
                return std::find(index->ids.begin(), index->ids.end(), id) == index->ids.end();
            });
            for (const auto& id : index->ids) {
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            }
            satellites.merge(index->satellites);
            prescreen::extend_scales(wavelengths, ids, satellites, epochs, false);
            prescreen::extend_scales(offsets, ids, satellites, epochs, true);
            for (std::size_t i = 0; i < screened->code_outliers.size(); ++i) {
                for (auto& sat : screened->code_outliers[i]) screen_record.code_outliers.emplace_back(i, std::move(sat));
                for (auto& sat : screened->phase_outliers[i]) {
                    screen_record.phase_outliers.emplace_back(i, std::move(sat));
                }
                for (auto& sat : screened->phase_slips[i]) screen_record.phase_slips.emplace_back(i, std::move(sat));
            }
        }
    }
    float_baseline::FloatSolveScratch float_scratch;  // shared by every float and fixed solve below
    {
        std::uint64_t nonref = 0;
        for (const auto& epoch : epochs) nonref += epoch.nonref.size();
        const std::uint64_t row_count = 2 * nonref;
        const std::uint64_t unknown_count = ids.size() + 3;
        if (row_count < unknown_count) {
            return std::unexpected(
                ValidatedFixedSolveError{validated_error::Underdetermined{row_count, unknown_count}});
        }
    }
    auto float_solution = float_baseline::run_float(row_context, epochs, ids, request.initial_baseline_m,
                                                     request.float_options, float_scratch);
    if (!float_solution) return std::unexpected(wrap(from_float(std::move(float_solution.error()))));
    // Residuals the screen still rejects once its exclusions are spent
    // leave the float solution as the answer, not a failure.
    std::optional<std::string> screen_failure;
    while (residual_options.threshold_sigma) {
        auto outlier = screen(*float_solution, *residual_options.threshold_sigma);
        if (!outlier) break;
        std::optional<Exclusion> excluded;
        if (exclusions.size() < residual_options.max_exclusions) {
            auto tried = exclude(row_context, epochs, outlier->satellite_id, request, float_scratch);
            if (!tried) return std::unexpected(std::move(tried.error()));
            excluded = std::move(*tried);
        }
        if (!excluded) {
            screen_failure =
                ValidatedFixedSolveError{validated_error::ResidualValidationFailed{std::move(*outlier), exclusions}}
                    .message();
            break;
        }
        epochs = std::move(excluded->epochs);
        ids = std::move(excluded->index.ids);
        satellites = std::move(excluded->index.satellites);
        float_solution = std::move(excluded->float_solution);
        exclusions.push_back(std::move(*outlier));
    }
    // A piece a slip put half a cycle (or any fraction) off the integers has
    // no integer ambiguity: the filter never fixes one, and a batch that
    // searched it among the rest rounded it to a whole number beside them.
    // Half a cycle on G17 of the GLW pair nine epochs before the end of a
    // 60-epoch static arc, with the troposphere taken off, let a set whose
    // clean float failed the success rate pass with that piece among it,
    // 0.85 m off. Its differences stay float.
    const auto float_only_ids = fractional_differences(epochs, fractional_pieces);
    const FixedContext context{ids, &satellites, &wavelengths, &offsets, request.float_only_systems};
    const FloatPrior prior = float_prior(*float_solution);
    (void)recipe;  // the RTK reference strategy always takes the first-tie solver
    auto fixed = long_arc::is_long(ids.size())
                     ? long_arc::solve_fixed(row_context, epochs, context, *float_solution, request.fixed_options,
                                             float_scratch, float_only_ids)
                     : solve_fixed_leaving_float(row_context, epochs, context, prior, request.fixed_options,
                                                 &float_scratch, float_only_ids);
    if (!fixed) return std::unexpected(wrap(std::move(fixed.error())));
    if (screen_failure) {
        fixed->search.status = search::IntegerStatus::NotFixed;
        fixed->search.rejection = std::move(*screen_failure);
    } else if (screen_spent) {
        fixed->search.status = search::IntegerStatus::NotFixed;
        fixed->search.rejection = std::string(prescreen::kSpentRejection);
    }
    state_float_covariance(*float_solution, row_context.base, troposphere_removed(epochs),
                           request.fixed_options.float_height_sigma_m, {&row_context, epochs, ids, &wavelengths});
    ValidatedFixedBaselineSolution out;
    out.fixed = std::move(*fixed);
    out.float_solution = std::move(*float_solution);
    out.ambiguity_ids = std::move(ids);
    out.ambiguity_satellites = std::move(satellites);
    out.residual_validation = residual_validation_meta_core(residual_options, exclusions);
    out.screen = std::move(screen_record);
    out.reference_changes = std::move(spans.changes);
    return out;
}

std::expected<ValidatedFixedBaselineSolution, ValidatedFixedSolveError> solve_fixed_baseline_validated(
    const ValidatedFixedRequest& request) {
    namespace st = estimation::strategies;
    auto out = st::estimate(st::EstimateRequest{st::estimate_request::RtkValidatedFixed{&request}}, st::kRtkReference);
    if (out) {
        if (auto* solution = std::get_if<st::estimate_output::RtkValidatedFixed>(&out->value)) {
            return std::move(*solution->solution);
        }
    } else if (auto* error = std::get_if<st::estimate_error::RtkValidatedFixed>(&out.error().value)) {
        return std::unexpected(std::move(error->error));
    }
    std::fputs("the RTK reference strategy yields an RTK validated-fixed solution or error\n", stderr);
    std::abort();
}

const Vec3& reported_baseline_m(const ValidatedFixedBaselineSolution& solution) {
    return solution.fixed.search.status == search::IntegerStatus::Fixed ? solution.fixed.baseline_m
                                                                        : solution.float_solution.baseline_m;
}

const std::array<std::array<double, 3>, 3>& reported_baseline_covariance(
    const ValidatedFixedBaselineSolution& solution) {
    return solution.fixed.search.status == search::IntegerStatus::Fixed ? solution.fixed.baseline_covariance
                                                                        : solution.float_solution.baseline_covariance;
}

}  // namespace veldrian_core::rtk_filter::fixed
