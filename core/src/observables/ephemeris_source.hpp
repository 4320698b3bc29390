// The ephemeris-source interface of observable prediction: a satellite's
// Earth-fixed state (and clock when the source has one) at an epoch, the
// group-delay and transmit-clock forms, velocities when the source has
// them, and batches of states. Implementations are immutable and may be
// queried from several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "astro/time/degrade_reason.hpp"
#include "id/id.hpp"
#include "interrupt/interrupt.hpp"
#include "observables/error.hpp"
#include "sp3/interp/clock_relativity.hpp"
#include "spp/coverage_span.hpp"

namespace veldrian_core::ssr {
class SsrCorrectionSource;
}  // namespace veldrian_core::ssr

namespace veldrian_core::observables {

using astro::time::DegradeReason;
using id::GnssSatelliteId;
using sp3::interp::ClockRelativity;

// The state-space corrections a source applies; defined with the SSR store.
using SsrCorrections = ssr::SsrCorrectionSource;

struct ObservableState {
    std::array<double, 3> position_ecef_m{};
    std::optional<double> clock_s;
    friend bool operator==(const ObservableState&, const ObservableState&) = default;
};

// A state with its optional UT1-coverage remark.
struct ObservableStateRemark {
    ObservableState state;
    std::optional<DegradeReason> ut1_degraded;
    friend bool operator==(const ObservableStateRemark&, const ObservableStateRemark&) = default;
};

struct ObservableStateGroupDelay {
    ObservableState state;
    std::optional<double> group_delay_s;
    friend bool operator==(const ObservableStateGroupDelay&, const ObservableStateGroupDelay&) = default;
};

struct ObservableStateGroupDelayRemark {
    ObservableState state;
    std::optional<double> group_delay_s;
    std::optional<DegradeReason> ut1_degraded;
    friend bool operator==(const ObservableStateGroupDelayRemark&, const ObservableStateGroupDelayRemark&) = default;
};

struct ObservableTransmitClock {
    std::optional<double> clock_s;
    std::optional<DegradeReason> ut1_degraded;
    friend bool operator==(const ObservableTransmitClock&, const ObservableTransmitClock&) = default;
};

using ObservableStateResult = std::expected<ObservableState, ObservablesError>;
// A velocity (m/s), none when the source has no velocity (the caller then
// differences states), or an error.
using VelocityResult = std::expected<std::optional<std::array<double, 3>>, ObservablesError>;

// One outcome per element, in input order: a failed element has a NaN
// position, no clock and its error. Errors are kept apart from the columns
// (a slot per element, the errors themselves only for failures), so a large
// batch of successes costs a few words per element.
class ObservableStateBatch {
public:
    static ObservableStateBatch with_capacity(std::size_t n) {
        ObservableStateBatch b;
        b.positions_.reserve(n);
        b.clocks_.reserve(n);
        b.error_slots_.reserve(n);
        return b;
    }
    void push_state_result(ObservableStateResult result) {
        if (result) {
            positions_.push_back(result->position_ecef_m);
            clocks_.push_back(result->clock_s);
            error_slots_.push_back(kNoError);
        } else {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            positions_.push_back({nan, nan, nan});
            clocks_.emplace_back();
            error_slots_.push_back(errors_.size());
            errors_.push_back(std::move(result.error()));
        }
    }
    std::size_t size() const noexcept { return positions_.size(); }
    const std::vector<std::array<double, 3>>& positions_ecef_m() const noexcept { return positions_; }
    const std::vector<std::optional<double>>& clocks_s() const noexcept { return clocks_; }
    bool ok(std::size_t i) const { return error_slots_[i] == kNoError; }
    // The element's error; nullptr for a success.
    const ObservablesError* error(std::size_t i) const {
        return error_slots_[i] == kNoError ? nullptr : &errors_[error_slots_[i]];
    }

    friend bool operator==(const ObservableStateBatch&, const ObservableStateBatch&) = default;

private:
    static constexpr std::size_t kNoError = static_cast<std::size_t>(-1);
    std::vector<std::array<double, 3>> positions_;
    std::vector<std::optional<double>> clocks_;
    std::vector<std::size_t> error_slots_;
    std::vector<ObservablesError> errors_;
};

// The refusal of parallel batch inputs of different lengths.
inline ObservablesError batch_length_mismatch() {
    return ObservablesError{observables_error::InvalidInput{"epochs_j2000_s", validate::FieldErrorKind::OutOfRange}};
}

class ObservableEphemerisSource {
public:
    virtual ~ObservableEphemerisSource() = default;

    // The span the source answers over; none where it cannot tell. A
    // source that is also a positioning source overrides both at once.
    virtual std::optional<spp::source::CoverageSpan> coverage_j2000_s() const { return std::nullopt; }

    // 1.
    virtual ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite, double t) const = 0;
    // 2. Operation 1 with no UT1 remark by default.
    virtual std::expected<ObservableStateRemark, ObservablesError> try_observable_state_at_j2000_s(
        GnssSatelliteId satellite, double t) const {
        auto s = observable_state_at_j2000_s(satellite, t);
        if (!s) return std::unexpected(std::move(s.error()));
        return ObservableStateRemark{*s, std::nullopt};
    }
    // 3.
    virtual const SsrCorrections* ssr_corrections() const { return nullptr; }
    // 4. Whether the clock already contains the relativistic term.
    virtual bool clock_includes_relativity() const = 0;
    // 5.
    virtual std::optional<double> single_frequency_group_delay_s(GnssSatelliteId, double) const {
        return std::nullopt;
    }
    // 6.
    virtual ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const = 0;
    // 7-9. Operation 1 with no group delay (and no UT1 remark) by default.
    virtual std::expected<ObservableStateGroupDelay, ObservablesError> observable_state_group_delay_at_j2000_s(
        GnssSatelliteId satellite, double t) const {
        auto s = observable_state_at_j2000_s(satellite, t);
        if (!s) return std::unexpected(std::move(s.error()));
        return ObservableStateGroupDelay{*s, std::nullopt};
    }
    virtual std::expected<ObservableStateGroupDelayRemark, ObservablesError>
    try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const {
        auto s = observable_state_at_j2000_s(satellite, t);
        if (!s) return std::unexpected(std::move(s.error()));
        return ObservableStateGroupDelayRemark{*s, std::nullopt, std::nullopt};
    }
    virtual std::expected<ObservableStateGroupDelayRemark, ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                         double /*selection_j2000_s*/) const {
        return try_observable_state_group_delay_at_j2000_s(satellite, t);
    }
    // 10. No velocity by default.
    virtual VelocityResult velocity_selected_at_j2000_s(GnssSatelliteId, double, double) const {
        return std::optional<std::array<double, 3>>();
    }
    // 11. Operation 1's clock with no UT1 remark by default; a source with
    // several records picks the one valid at the selection epoch.
    virtual std::expected<ObservableTransmitClock, ObservablesError> try_observable_transmit_epoch_clock_s(
        GnssSatelliteId satellite, double t, double /*selection_j2000_s*/) const {
        auto s = observable_state_at_j2000_s(satellite, t);
        if (!s) return std::unexpected(std::move(s.error()));
        return ObservableTransmitClock{s->clock_s, std::nullopt};
    }
    // 12. No velocity by default.
    virtual VelocityResult velocity_at_j2000_s(GnssSatelliteId, double) const {
        return std::optional<std::array<double, 3>>();
    }
    // 13. Parallel lists; refused when their lengths differ.
    virtual std::expected<ObservableStateBatch, ObservablesError> observable_states_at_j2000_s(
        std::span<const GnssSatelliteId> satellites, std::span<const double> epochs_j2000_s) const {
        if (satellites.size() != epochs_j2000_s.size()) return std::unexpected(batch_length_mismatch());
        auto batch = ObservableStateBatch::with_capacity(satellites.size());
        for (std::size_t i = 0; i < satellites.size(); ++i) {
            interrupt::poll();
            batch.push_state_result(observable_state_at_j2000_s(satellites[i], epochs_j2000_s[i]));
        }
        return batch;
    }
    // 14. Every satellite at one epoch.
    virtual ObservableStateBatch observable_states_at_shared_j2000_s(std::span<const GnssSatelliteId> satellites,
                                                                     double t) const {
        auto batch = ObservableStateBatch::with_capacity(satellites.size());
        for (const GnssSatelliteId& s : satellites) batch.push_state_result(observable_state_at_j2000_s(s, t));
        return batch;
    }
};

inline std::expected<ObservableStateBatch, ObservablesError> observable_states_at_j2000_s(
    const ObservableEphemerisSource& source, std::span<const GnssSatelliteId> satellites,
    std::span<const double> epochs_j2000_s) {
    return source.observable_states_at_j2000_s(satellites, epochs_j2000_s);
}

inline ObservableStateBatch observable_states_at_shared_j2000_s(const ObservableEphemerisSource& source,
                                                                std::span<const GnssSatelliteId> satellites,
                                                                double t) {
    return source.observable_states_at_shared_j2000_s(satellites, t);
}

}  // namespace veldrian_core::observables
