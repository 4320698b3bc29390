// Fingerprints of what an external product answered: a transcript wraps a
// loaded ephemeris source, passes every question through unchanged and
// folds each question and answer, as 64-bit words, into one FNV-1a value.
// Two runs that asked the same questions and got bit-identical answers get
// the same fingerprint, whatever file the answers came from. Beside it, the
// identity check of a declared product against a supplied one and the
// content fingerprint of an IONEX grid.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ionex/grid.hpp"
#include "observables/ephemeris_source.hpp"
#include "scenario/model.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::scenario {

// "veldrian-fnv64:" and the value in 16 lowercase hexadecimal digits.
std::string fingerprint_label(std::uint64_t value);

// Nothing when kind, identifier and digest are byte-equal; else
// IdentityMismatch naming `field` with the two products' labels.
std::expected<void, ScenarioError> validate_identity(const char* field, const ScenarioExternalProduct& declared,
                                                     const ScenarioExternalProduct& supplied);

// FNV-1a over the length word and then the bytes of the grid's IONEX text;
// IonosphereEvaluation when the grid cannot be written.
std::expected<std::string, ScenarioError> ionex_content_fingerprint(const ionex::grid::Ionex& ionex);

// The code a failed velocity answer folds (plus one, after a 0): fixed
// for good, since changing one changes every fingerprint that holds it.
std::uint64_t velocity_failure_code(const observables::ObservablesError& error);

// One loaded source seen through both interfaces (every supported product
// answers both). Belongs to one run on one thread: each query changes it.
class SourceTranscript final : public spp::source::EphemerisSource,
                               public observables::ObservableEphemerisSource {
public:
    SourceTranscript(const spp::source::EphemerisSource& positioning,
                     const observables::ObservableEphemerisSource& observable)
        : positioning_(positioning), observable_(observable) {}
    template <class S>
    explicit SourceTranscript(const S& source) : SourceTranscript(source, source) {}

    std::uint64_t value() const noexcept { return value_; }
    std::string label() const { return fingerprint_label(value_); }

    // ---- the positioning interface
    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                        double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const spp::source::ExactEpoch& epoch, double select_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                              const spp::source::ExactEpoch& epoch,
                                                                              double select_j2000_s) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
        const spp::source::ExactEpochQuery& selection_epoch) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
        const spp::source::ExactEpochQuery& selection_epoch) const override;
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override;
    sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override;
    sp3::interp::ClockRelativity clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                              const std::array<double, 3>& position) const override;
    sp3::interp::ClockRelativity clock_relativity_for_state_at_epoch_query(
        GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
        const std::array<double, 3>& position) const override;
    std::optional<spp::source::PositionClockGroupDelay> position_clock_group_delay_at_j2000_s(
        GnssSatelliteId satellite, double t) const override;
    spp::source::PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                    double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId satellite,
                                                                                         double t,
                                                                                         double select) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                 double select) const override;
    const spp::source::SsrCorrectionSource* ssr_correction_source() const override {
        return positioning_.ssr_correction_source();
    }
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override;
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
                                             const spp::source::ExactEpochQuery& selection) const override;

    // ---- the observable interface
    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    std::expected<observables::ObservableStateRemark, observables::ObservablesError> try_observable_state_at_j2000_s(
        GnssSatelliteId satellite, double t) const override;
    const observables::SsrCorrections* ssr_corrections() const override { return observable_.ssr_corrections(); }
    bool clock_includes_relativity() const override { return observable_.clock_includes_relativity(); }
    std::expected<observables::ObservableStateGroupDelay, observables::ObservablesError>
    observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                         double selection_j2000_s) const override;
    observables::VelocityResult velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                             double selection_j2000_s) const override;
    std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
    try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t, double selection_j2000_s) const override;
    observables::VelocityResult velocity_at_j2000_s(GnssSatelliteId satellite, double t) const override;

private:
    const spp::source::EphemerisSource& positioning_;
    const observables::ObservableEphemerisSource& observable_;
    mutable std::uint64_t value_ = 0xcbf29ce484222325ULL;

    void fold(std::uint64_t word) const noexcept;
    void fold_f(double value) const noexcept;
    void fold_query(const spp::source::ExactEpochQuery& query) const;
    void head(std::uint64_t tag, GnssSatelliteId satellite) const;

    // An epoch of a two-epoch record: plain seconds or a query.
    struct Epoch {
        double seconds = 0.0;
        const spp::source::ExactEpochQuery* query = nullptr;
    };
    void two_epochs(std::uint64_t tag, GnssSatelliteId satellite, Epoch first, Epoch second) const;
    // The answer of a two-epoch record: 0 when absent, else 1, the values,
    // then the extra value (0, or 1 and its bits).
    void answer(std::initializer_list<double> values, std::optional<double> extra) const;
    void ephemeris_record(GnssSatelliteId satellite, double t, const std::optional<std::array<double, 4>>& state) const;
    void group_delay_record(GnssSatelliteId satellite, double t, const std::optional<double>& delay) const;
    void relativity_answer(const sp3::interp::ClockRelativity& relativity) const;
    void observer_record(GnssSatelliteId satellite, double t, const observables::ObservableState* state) const;
    void selected_state(GnssSatelliteId satellite, Epoch first, Epoch second,
                        const spp::source::PositionClockOutcome& outcome) const;
    void transmit_clock(GnssSatelliteId satellite, Epoch first, Epoch second,
                        const spp::source::TransmitClockOutcome& outcome) const;
};

}  // namespace veldrian_core::scenario
