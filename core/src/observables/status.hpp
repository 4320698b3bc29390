// The gap rule shared by state batches, emission rows and batch prediction:
// a refusal that only says the source has nothing for that satellite and
// epoch, as opposed to a failure the caller must hear about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "observables/ephemeris_source.hpp"
#include "observables/error.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::observables {

enum class ObservableStateElementStatus : std::uint8_t { Valid = 0, Gap = 1, Error = 2 };

// NoEphemeris, or a source error of kind unknown satellite, epoch out of
// range or insufficient precise nodes.
bool is_gap(const ObservablesError& error);

ObservableStateElementStatus element_status(const ObservableStateBatch& batch, std::size_t i);

// The shared field-validation refusal as InvalidInput, keeping the field.
ObservablesError map_input_error(const validate::FieldError& error);

enum class EmissionMediaStatus : std::uint8_t { Valid = 0, Gap = 1, BelowElevationCutoff = 2, Error = 3 };

// One row per (satellite, emission epoch) request, in request order.
class EmissionMediaBatch {
public:
    using Position = std::array<double, 3>;
    struct Partial {
        Position position_ecef_m{};
        std::optional<double> clock_s;
    };

    static EmissionMediaBatch with_capacity(std::size_t n);
    // An ERROR row; the partial state, when given, is kept.
    void push_error(std::optional<Partial> partial, ObservablesError error);
    // A VALID row with both delays (0 m for an absent model).
    void push_valid(const Partial& state, double troposphere_m, double ionosphere_m);
    // A GAP row: nothing but the source's error.
    void push_gap(ObservablesError error);
    // A BELOW_ELEVATION_CUTOFF row: the state without delays.
    void push_below_cutoff(const Partial& state);

    std::size_t size() const noexcept { return statuses_.size(); }
    bool empty() const noexcept { return statuses_.empty(); }
    const std::vector<std::optional<Position>>& positions_ecef_m() const noexcept { return positions_; }
    const std::vector<std::optional<double>>& clocks_s() const noexcept { return clocks_; }
    const std::vector<std::optional<double>>& ionosphere_m() const noexcept { return ionosphere_; }
    const std::vector<std::optional<double>>& troposphere_m() const noexcept { return troposphere_; }
    const std::vector<EmissionMediaStatus>& statuses() const noexcept { return statuses_; }
    const std::vector<std::optional<ObservablesError>>& results() const noexcept { return results_; }

    friend bool operator==(const EmissionMediaBatch&, const EmissionMediaBatch&) = default;

private:
    std::vector<std::optional<Position>> positions_;
    std::vector<std::optional<double>> clocks_;
    std::vector<std::optional<double>> ionosphere_;
    std::vector<std::optional<double>> troposphere_;
    std::vector<EmissionMediaStatus> statuses_;
    std::vector<std::optional<ObservablesError>> results_;
};

}  // namespace veldrian_core::observables
