/*
 * Generates synthetic pseudorange, carrier phase and Doppler rows for a validated scenario,
 * together with the truth terms each observable is summed from. The public entry points validate,
 * choose or wrap the ephemeris source and hand over to Engine, which walks epochs, then
 * satellites, then signals. Clocks and the thermal noise stream carry state from one step to the
 * next, so that walking order is part of the result. Failures end the run with an error and no
 * partial set. For an external source, the run goes through a transcript whose label is compared
 * with the declared digest once the run is over.
 */
#include "scenario/simulate.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "estimation/substrate/frames.hpp"
#include "interrupt/interrupt.hpp"
#include "ionex/slant.hpp"
#include "observables/predict.hpp"
#include "scenario/kepler_source.hpp"
#include "scenario/noise.hpp"
#include "scenario/transcript.hpp"
#include "spp/sat_model.hpp"
#include "spp/ut1_tracked.hpp"

namespace veldrian_core::scenario {

namespace {

namespace se = scenario_error;
using spp::source::ExactEpoch;

constexpr double kC = kSpeedOfLight_m_s;
constexpr double kDegToRad = 0.017453292519943295;
// The passes are a fixed number with no convergence test, so the work and the queries per row do
// not depend on how fast the pseudorange settles.
constexpr int kModelPasses = 8;

// Sagnac term on, the default receiver frame, the exact-epoch placement:
// the reference single-point model.
constexpr std::uint32_t kModelRecipe = spp::recipe_word(1, 0, 0);

// Room reserved ahead of a run is bounded; the columns grow with the run.
constexpr std::uint64_t kReserveCap = 1u << 16;

// The minimum is taken in 64 bits before narrowing, so a huge count cannot wrap. It limits only
// the reservation, not the number of epochs.
std::size_t bounded(std::uint64_t n) { return static_cast<std::size_t>(std::min(n, kReserveCap)); }

double epoch_time(const ScenarioEpochRange& epochs, std::uint64_t i) {
    // Multiplying by the index, rather than adding the cadence repeatedly, keeps rounding errors
    // from piling up over a long run.
    return epochs.start_j2000_s + epochs.cadence_s * static_cast<double>(i);
}

// The IONEX epoch of a receive time: integer GPST nanoseconds.
std::expected<astro::time::model::Instant, ScenarioError> ionex_epoch(double t) {
    if (!std::isfinite(t)) return std::unexpected(ScenarioError::invalid("t_rx_j2000_s", "not finite"));
    const double s = std::floor(t);
    // The upper bound is exclusive because 2^63 is a valid double but does not fit in int64, and
    // converting it would be undefined.
    if (!(s >= -9223372036854775808.0 && s < 9223372036854775808.0)) {
        return std::unexpected(ScenarioError::invalid("t_rx_j2000_s", "must lie within the i64 seconds"));
    }
    // The fraction counts up from the floor, so t = -0.25 gives s = -1 and 750000000 ns, in total
    // -250000000 ns. A fraction that rounds up to 1000000000 simply carries into the next second
    // in the sum below.
    const double fraction_ns = std::round((t - s) * 1e9);  // halves away from zero
    // The product needs 128 bits: seconds near the int64 limit times 10^9 would overflow 64.
    const __int128 ns = static_cast<__int128>(static_cast<std::int64_t>(s)) * 1000000000 +
                        static_cast<__int128>(static_cast<std::int64_t>(fraction_ns));
    return astro::time::model::Instant{astro::time::model::Nanos{ns}, astro::time::TimeScale::Gpst};
}

// One run over one scenario. It holds references to the scenario and the media, so both must
// outlive it. `memoised` selects between reusing results within an epoch or row and asking the
// source again each time.
class Engine {
public:
    // `supplied_ionex_` points into `budget_`, which must therefore stay declared before it. It is
    // null unless the scenario names a supplied IONEX grid.
    Engine(const Scenario& scenario, ExternalSource source, bool memoised, const ScenarioMedia& media)
        : scenario_(scenario),
          budget_(scenario.error_budget),
          source_(source),
          memoised_(memoised),
          media_(media),
          supplied_ionex_(std::get_if<ionosphere::SuppliedIonex>(&budget_.ionosphere)) {}

    std::expected<SyntheticObservationSet, ScenarioError> run() {
        const auto satellites = scenario_.satellites();
        const auto signals = signal_map(scenario_.signals);
        const std::uint64_t count = scenario_.epochs.count;

        ClockSynth receiver_clock(budget_.receiver_clock, receiver_clock_stream_state(scenario_.seed));
        std::map<GnssSatelliteId, ClockSynth> satellite_clocks;
        for (const auto& s : satellites) {
            // A satellite listed twice shares one clock, seeded from the scenario seed and its
            // identifier, so its stream does not depend on its place in the list.
            if (!satellite_clocks.contains(s)) {
                satellite_clocks.emplace(s, ClockSynth(budget_.satellite_clock,
                                                       satellite_clock_stream_state(scenario_.seed, s)));
            }
        }
        // One thermal stream serves the whole run, so changing the order of epochs, satellites or
        // signals changes which noise lands on which row.
        thermal_ = NoiseStream::seeded(thermal_stream_state(scenario_.seed));

        SyntheticObservationSet out;
        out.schema_version = scenario_.schema_version;
        out.seed = scenario_.seed;
        out.receiver_truth.reserve(bounded(count));
        out.observations = SyntheticObservableArrays::make(count);
        // `row` appends through this pointer, so it must be set before the loop starts.
        set_ = &out;

        for (std::uint64_t i = 0; i < count; ++i) {
            interrupt::poll();
            const double t = epoch_time(scenario_.epochs, i);
            const double elapsed = t - scenario_.epochs.start_j2000_s;
            auto truth = receiver_state(scenario_, receiver_clock, t);
            if (!truth) return std::unexpected(std::move(truth.error()));
            out.receiver_truth.push_back(*truth);
            // The row count is stored before the epoch's rows are added, and once more after the
            // last epoch. Epoch i thus owns rows from entry i up to, but not including, entry i +
            // 1. Epochs with 3, 0 and 2 rows give 0, 3, 3, 5.
            out.observations.epoch_offsets.push_back(out.observations.size());
            const EpochContext context = EpochContext::make(scenario_, t);
            // Must come before the epoch's first row, which reads the inputs and memos set here.
            start_epoch(context, t);
            for (const auto& s : satellites) {
                const auto group = signals.find(s.system);
                // A system without signals yields no rows, and its satellite clocks are never
                // sampled.
                if (group == signals.end()) continue;
                // Sampled once per satellite and epoch, before any mask test. Its signals thus
                // share one clock error, and the samples taken do not depend on elevation.
                const auto [offset_s, rate] = satellite_clocks.find(s)->second.sample(elapsed);
                for (const auto& signal : group->second) {
                    // The offset becomes metres with its sign turned, since a satellite clock
                    // running ahead shortens the pseudorange: 1 microsecond gives about -299.8 m.
                    // The rate stays in seconds per second.
                    if (auto ok = row(static_cast<std::size_t>(i), t, *truth, s, offset_s * (-kC), rate, signal); !ok) {
                        return std::unexpected(std::move(ok.error()));
                    }
                }
            }
        }
        out.observations.epoch_offsets.push_back(out.observations.size());
        return out;
    }

private:
    const Scenario& scenario_;
    const ScenarioErrorBudget& budget_;
    ExternalSource source_;
    bool memoised_;
    const ScenarioMedia& media_;
    const ionosphere::SuppliedIonex* supplied_ionex_;
    // The seed here only fills the member; `run` replaces the stream before the first draw.
    NoiseStream thermal_ = NoiseStream::seeded(0);
    SyntheticObservationSet* set_ = nullptr;

    // Per epoch.
    spp::SolveInputs inputs_;
    // Holds a value only for memoised runs, where `start_epoch` renews it for each receive time.
    std::optional<spp::RtklibPlacementQueryMemo> placement_memo_;
    estimation::substrate::frames::ReceiverFrameMemo frame_memo_;
    // The supplied grid's identity and content check, made once per run.
    std::optional<std::expected<void, ScenarioError>> ionex_checked_;

    void start_epoch(const EpochContext& context, double t) {
        inputs_.t_rx_j2000_s = t;
        inputs_.t_rx_second_of_day_s = context.second_of_day_s;
        inputs_.day_of_year = context.day_of_year;
        inputs_.corrections.ionosphere = context.klobuchar_enabled;
        inputs_.corrections.troposphere = context.troposphere_enabled;
        for (std::size_t k = 0; k < 4; ++k) {
            inputs_.klobuchar[k] = context.klobuchar_alpha[k];
            // The eight coefficients share one array: alpha in slots 0 to 3, beta in 4 to 7.
            inputs_.klobuchar[k + 4] = context.klobuchar_beta[k];
        }
        inputs_.met = spp::SurfaceMet{context.pressure_hpa, context.temperature_k, context.relative_humidity};
        inputs_.troposphere_model = spp::TroposphereModel::SaastamoinenNiell;
        // The receiver may have moved since the last epoch, so frame results must not carry over.
        frame_memo_ = {};
        if (memoised_) placement_memo_.emplace(ExactEpoch::from_binary_j2000_seconds(t));
    }

    std::expected<observables::PredictedObservables, ScenarioError> predict(GnssSatelliteId s, double t,
                                                                            const std::array<double, 3>& r,
                                                                            double carrier_hz) const {
        const observables::ObservableOptions options{carrier_hz, true, true};
        auto p = observables::predict(source_.observable, s, r, options, t);
        // No state where the signal left (a record's window opening between
        // departure and arrival) is the run's missing state like any other,
        // and names its satellite.
        if (!p && std::holds_alternative<observables::observables_error::NoEphemeris>(p.error().value)) {
            return std::unexpected(ScenarioError{se::NoEphemerisState{s}});
        }
        if (!p) return std::unexpected(ScenarioError{se::ObservablePrediction{std::move(p.error())}});
        return std::move(*p);
    }

    // The first call does the work and stores its outcome, success or error; later calls return
    // that. The grid and its identity must both be set, as they are dereferenced here. The
    // declared identity is compared before the fingerprint is computed, so an identity mismatch is
    // reported first.
    std::expected<void, ScenarioError> check_ionex() {
        if (!ionex_checked_) {
            ionex_checked_ = [&]() -> std::expected<void, ScenarioError> {
                const auto& declared = supplied_ionex_->source;
                if (auto ok = validate_identity("error_budget.ionosphere.source", declared, *media_.ionex_identity);
                    !ok) {
                    return ok;
                }
                auto fingerprint = ionex_content_fingerprint(*media_.ionex);
                if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
                if (*fingerprint != declared.content_digest) {
                    return std::unexpected(ScenarioError{se::IdentityMismatch{
                        "error_budget.ionosphere.source.content_digest", declared.content_digest, *fingerprint}});
                }
                return {};
            }();
        }
        return *ionex_checked_;
    }

    std::expected<double, ScenarioError> supplied_ionex_delay(GnssSatelliteId s, double t,
                                                              const std::array<double, 3>& r, double carrier_hz) {
        // A missing grid is noticed only when a row above the mask asks for a delay. A run whose
        // rows all fall below the mask finishes without one.
        if (media_.ionex == nullptr) return std::unexpected(ScenarioError{se::IonexRequired{}});
        if (auto ok = check_ionex(); !ok) return std::unexpected(ok.error());
        // Only the look angles are used from this prediction. They come in degrees and the slant
        // delay takes radians.
        auto look = predict(s, t, r, carrier_hz);
        if (!look) return std::unexpected(std::move(look.error()));
        auto where = receiver_geodetic(r);
        if (!where) return std::unexpected(std::move(where.error()));
        auto epoch = ionex_epoch(t);
        if (!epoch) return std::unexpected(std::move(epoch.error()));
        auto delay = ionex::ionex_slant_delay(*media_.ionex, *where, *epoch, look->elevation_deg * kDegToRad,
                                              look->azimuth_deg * kDegToRad, carrier_hz);
        if (!delay) return std::unexpected(ScenarioError{se::IonosphereEvaluation{delay.error().display()}});
        return *delay;
    }

    std::expected<double, ScenarioError> clock_at(GnssSatelliteId s, double t) const {
        const auto state = source_.positioning.position_clock_at_j2000_s(s, t);
        if (!state) return std::unexpected(ScenarioError{se::NoEphemerisState{s}});
        return state->clock_s;
    }

    // One row attempt; a row below the mask leaves no trace but its draws.
    std::expected<void, ScenarioError> row(std::size_t epoch, double t, const SyntheticReceiverTruth& truth,
                                           GnssSatelliteId s, double clock_error_m, double clock_rate,
                                           const ScenarioSignal& signal) {
        const double f = signal.carrier_hz;
        const double lambda = kC / f;
        const auto& r = truth.position_ecef_m;
        const double R = truth.clock_m;
        // All three draws happen before the mask test, in this fixed order. Raising the mask
        // therefore removes rows without shifting the noise of those that remain.
        const double Nc = thermal_noise_m(budget_.thermal_noise, thermal_);
        const double Np = thermal_phase_noise_m(budget_.thermal_noise, thermal_);
        const double Nd = thermal_doppler_noise_hz(budget_.thermal_noise, thermal_);

        const auto initial = source_.positioning.position_clock_at_j2000_s(s, t);
        if (!initial) return std::unexpected(ScenarioError{se::NoEphemerisState{s}});
        // The starting pseudorange is the straight-line distance at receive time less the
        // satellite clock term. The passes below then replace it, each feeding its full sum to the
        // next.
        double P = 0.0;
        {
            const double dx = initial->position_ecef_m[0] - r[0];
            const double dy = initial->position_ecef_m[1] - r[1];
            const double dz = initial->position_ecef_m[2] - r[2];
            P = std::sqrt(dx * dx + dy * dy + dz * dz) - kC * initial->clock_s;
        }

        const double mask_rad = budget_.elevation_mask_deg * kDegToRad;
        const spp::Vec3 rx{r[0], r[1], r[2]};
        double rho = 0.0, S = 0.0, I = 0.0, T = 0.0, M = 0.0;
        std::optional<double> row_ionex;  // memoised sources only
        for (int pass = 0; pass < kModelPasses; ++pass) {
            // Built afresh for each pass, so a refusal found below belongs to this evaluation and
            // can be told apart from a plain lack of state.
            const spp::source::Ut1Tracked tracked(source_.positioning);
            const spp::SatModelContext context{&tracked, &inputs_, nullptr, nullptr,
                                               spp::RecipeBytes::from_word(kModelRecipe), {}};
            const auto choice = spp::choose_ionosphere(inputs_, s);
            const auto evaluated = spp::sat_model_checked_with_memos(
                context, s, rx, choice, memoised_ ? &*placement_memo_ : nullptr, &frame_memo_, R, P);
            const auto* model = std::get_if<spp::SatModel>(&evaluated);
            if (model == nullptr) {
                if (tracked.refusal()) return std::unexpected(ScenarioError{se::EphemerisRefused{s, *tracked.refusal()}});
                return std::unexpected(ScenarioError{se::NoEphemerisState{s}});
            }
            // Tested in every pass, so a row that dips below the mask on any of them is dropped.
            // Nothing has been appended yet, which keeps the columns aligned, and the result
            // counts as success.
            if (model->elevation_rad < mask_rad) return {};
            rho = model->geometric_range_m;
            T = model->troposphere_delay_m;
            if (supplied_ionex_ != nullptr) {
                // The delay's arguments do not change between passes, so reuse gives the same
                // number. When not memoised, the lookup repeats on each pass and its queries reach
                // the source each time.
                if (row_ionex) {
                    I = *row_ionex;
                } else {
                    auto delay = supplied_ionex_delay(s, t, r, f);
                    if (!delay) return std::unexpected(std::move(delay.error()));
                    I = *delay;
                    if (memoised_) row_ionex = I;
                }
            } else {
                I = model->ionosphere_delay_m;
            }
            // Depends on the elevation, so it is worked out again with each pass.
            M = multipath_m(budget_.multipath, model->elevation_rad, f);
            S = -kC * model->satellite_clock_s;
            // The additions follow the order of `pseudorange_sum_m`, because floating-point sums
            // change in the last bits when regrouped. Keep the two in step.
            P = ((((((R + rho) + S) + clock_error_m) + I) + T) + Nc) + M;
        }

        const auto prediction = predict(s, t, r, f);
        if (!prediction) return std::unexpected(prediction.error());
        // Two clock readings one second apart give the drift directly, with no division. A drift
        // of 1e-11 s/s on 1575.42 MHz adds about 0.016 Hz. The source must have a state half a
        // second either side of the receive time, or the run fails.
        const auto later = clock_at(s, t + 0.5);
        if (!later) return std::unexpected(later.error());
        const auto earlier = clock_at(s, t - 0.5);
        if (!earlier) return std::unexpected(earlier.error());

        const auto& v = truth.velocity_ecef_m_s;
        const auto& u = prediction->los_unit;
        const double d_sat = prediction->doppler_hz;
        // The receiver velocity is projected on the line of sight: 30 m/s along it at 1575.42 MHz
        // gives about +157.7 Hz.
        const double d_rx = (f * ((v[0] * u[0] + v[1] * u[1]) + v[2] * u[2])) / kC;
        const double d_clk = f * (*later - *earlier);
        // The minus sign makes a receiver clock that gains time lower the Doppler, whereas a
        // gaining satellite clock raises it in `d_se`.
        const double d_rc = (f * (-truth.clock_rate_m_s)) / kC;
        const double d_se = f * clock_rate;
        const double bias = signal.carrier_phase_bias_cycles;

        // Slots 0 to 8 are metres for the pseudorange, 9 to 17 cycles for the phase and 18 to 24
        // hertz for the Doppler. The last slot of each group is zero. The ionosphere enters the
        // phase with the opposite sign to the code. The sum methods below address these slots by
        // number, so any move must be made there too.
        const std::array<double, kTermCount> terms{
            rho,          S,           R,           clock_error_m, I,           T,           Nc,
            M,            0.0,         rho / lambda, R / lambda,   S / lambda,  clock_error_m / lambda,
            (-I) / lambda, T / lambda, Np / lambda, bias,          0.0,         d_sat,       d_rx,
            d_clk,        d_rc,        d_se,        Nd,            0.0};
        const double phase = (((((((terms[9] + terms[10]) + terms[11]) + terms[12]) + terms[13]) + terms[14]) +
                               terms[15]) +
                              bias);
        const double doppler = ((((d_sat + d_rx) + d_clk) + d_rc) + d_se) + Nd;

        // Every column, including the truth terms, grows by one entry here, so one index finds the
        // same row in all of them. No failure return lies between the pushes.
        auto& obs = set_->observations;
        obs.epoch_index.push_back(epoch);
        obs.satellite_id.push_back(s);
        obs.code_observable.push_back(signal.code_observable);
        obs.phase_observable.push_back(signal.phase_observable);
        obs.doppler_observable.push_back(signal.doppler_observable);
        obs.carrier_hz.push_back(f);
        obs.pseudorange_m.push_back(P);
        obs.carrier_phase_cycles.push_back(phase);
        obs.doppler_hz.push_back(doppler);
        set_->truth_terms.push(terms);
        return {};
    }
};

}  // namespace

SyntheticObservableArrays SyntheticObservableArrays::make(std::uint64_t epoch_count) {
    SyntheticObservableArrays out;
    // count + 1 cannot wrap: the cap applies first.
    out.epoch_offsets.reserve(bounded(epoch_count) + 1);
    return out;
}

void SyntheticTermArrays::push(const std::array<double, kTermCount>& terms) {
    for (std::size_t k = 0; k < kTermCount; ++k) columns[k].push_back(terms[k]);
}

namespace {

std::optional<double> sum_columns(const SyntheticTermArrays& terms, std::initializer_list<std::size_t> order,
                                  std::size_t row) {
    // All columns are checked before any is read, so a row missing from one of them gives no value
    // rather than a partial sum.
    for (const std::size_t k : order) {
        if (row >= terms.columns[k].size()) return std::nullopt;
    }
    bool first = true;
    double sum = 0.0;
    for (const std::size_t k : order) {
        // Starting from the first term instead of adding it to 0.0 keeps a negative zero intact,
        // as the sums in `row` do.
        sum = first ? terms.columns[k][row] : sum + terms.columns[k][row];
        first = false;
    }
    return sum;
}

}  // namespace

std::optional<double> SyntheticTermArrays::pseudorange_sum_m(std::size_t row) const {
    // Column 2 comes before column 1 to match `row`, which adds the receiver clock to the range
    // before the satellite clock term.
    return sum_columns(*this, {0, 2, 1, 3, 4, 5, 6, 7, 8}, row);
}
std::optional<double> SyntheticTermArrays::carrier_phase_sum_cycles(std::size_t row) const {
    return sum_columns(*this, {9, 10, 11, 12, 13, 14, 15, 16, 17}, row);
}
std::optional<double> SyntheticTermArrays::doppler_sum_hz(std::size_t row) const {
    return sum_columns(*this, {18, 19, 20, 21, 22, 23, 24}, row);
}

std::map<GnssSystem, std::vector<ScenarioSignal>> signal_map(const std::vector<ScenarioSignal>& signals) {
    std::map<GnssSystem, std::vector<ScenarioSignal>> out;
    // Signals keep their listed order within a system. That order decides the row order and which
    // noise draws each signal gets.
    for (const auto& signal : signals) out[signal.system].push_back(signal);
    return out;
}

void push_unique_code(std::vector<std::string>& codes, const std::string& code) {
    // The first occurrence fixes a code's place; later duplicates are dropped.
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

namespace {

// The external declaration of a validated scenario; a synthetic
// constellation is refused with `reason`.
std::expected<const constellation::ExternalProducts*, ScenarioError> declared_external(const Scenario& scenario,
                                                                                       const char* reason) {
    // Validation runs before the constellation is looked at, so an invalid scenario reports its
    // own error first. The pointer returned refers into `scenario` and lives only as long as it
    // does.
    if (auto ok = scenario.validate(); !ok) return std::unexpected(std::move(ok.error()));
    const auto* external = std::get_if<constellation::ExternalProducts>(&scenario.constellation);
    if (external == nullptr) return std::unexpected(ScenarioError::invalid("constellation.kind", reason));
    return external;
}

}  // namespace

std::expected<SyntheticObservationSet, ScenarioError> simulate_resolved_scenario(const Scenario& scenario,
                                                                                 ExternalSource source, bool memoised,
                                                                                 const ScenarioMedia& media) {
    // Does not validate: the scenario must already have passed, since the engine relies on its
    // rules.
    return Engine(scenario, source, memoised, media).run();
}

std::expected<SyntheticObservationSet, ScenarioError> simulate_scenario(const Scenario& scenario) {
    return simulate_scenario_with_media(scenario, ScenarioMedia::none());
}

std::expected<SyntheticObservationSet, ScenarioError> simulate_scenario_with_media(const Scenario& scenario,
                                                                                   const ScenarioMedia& media) {
    if (auto ok = scenario.validate(); !ok) return std::unexpected(std::move(ok.error()));
    const auto* synthetic = std::get_if<constellation::SyntheticKeplerian>(&scenario.constellation);
    if (synthetic == nullptr) return std::unexpected(ScenarioError{se::ExternalSourceRequired{}});
    auto source = SyntheticKeplerSource::make(synthetic->satellites);
    if (!source) return std::unexpected(std::move(source.error()));
    // The Kepler source is a local that the engine borrows, which holds because the run finishes
    // before this function returns. Results may be reused here, as no transcript depends on the
    // queries.
    return simulate_resolved_scenario(scenario, ExternalSource::of(*source), true, media);
}

std::expected<SyntheticObservationSet, ScenarioError> simulate_scenario_with_source_and_media(
    const Scenario& scenario, ExternalSource source, const ScenarioExternalProduct& source_identity,
    const ScenarioMedia& media) {
    const auto declared = declared_external(scenario, "external source supplied for synthetic constellation");
    if (!declared) return std::unexpected(declared.error());
    const auto* external = *declared;
    if (auto ok = validate_identity("constellation.source", external->source, source_identity); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const SourceTranscript transcript(source.positioning, source.observable);
    // Memoisation is off so that repeated lookups pass through the transcript. The fingerprint
    // function below must run with the same setting to obtain a matching label.
    auto set = simulate_resolved_scenario(scenario, ExternalSource::of(transcript), false, media);
    if (!set) return set;
    std::string label = transcript.label();
    // The label can be compared only after the whole run, because the run's queries go through the
    // transcript. On a mismatch the finished set is discarded, and a simulation error takes
    // precedence over it.
    if (label != external->source.content_digest) {
        return std::unexpected(ScenarioError{se::IdentityMismatch{"constellation.source.content_digest",
                                                                  external->source.content_digest, std::move(label)}});
    }
    return set;
}

std::expected<std::string, ScenarioError> scenario_source_transcript_fingerprint(
    const Scenario& scenario, ExternalSource source, const ScenarioExternalProduct& source_identity,
    const ScenarioMedia& media) {
    const auto declared = declared_external(scenario, "external source fingerprint requires external products");
    if (!declared) return std::unexpected(declared.error());
    const auto* external = *declared;
    // Only kind and product are compared. The digest is left out because it is what this function
    // produces, ready to be declared as `content_digest`.
    if (source_identity.kind != external->source.kind || source_identity.product_id != external->source.product_id) {
        return std::unexpected(ScenarioError{
            se::IdentityMismatch{"constellation.source", external->source.label(), source_identity.label()}});
    }
    const SourceTranscript transcript(source.positioning, source.observable);
    auto set = simulate_resolved_scenario(scenario, ExternalSource::of(transcript), false, media);
    if (!set) return std::unexpected(std::move(set.error()));
    return transcript.label();
}

}  // namespace veldrian_core::scenario
