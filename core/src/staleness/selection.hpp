// Choosing, among products the caller already holds, the one that serves a
// requested epoch or range: a covering product unchanged, or else an older
// one within a staleness cap (an SP3 product as it is, an IONEX product
// re-dated by whole days). Every result says how far from exact it is, and
// every refusal says why. Pure: no files, no state, no copies but the
// re-dated IONEX product.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "astro/time/model.hpp"
#include "ionex/grid.hpp"
#include "ionex/refusals.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::staleness {

using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;
using id::GnssSatelliteId;
using sp3::interp::ClockRelativity;

inline constexpr double kSecondsPerDay = 86400.0;

struct StalenessPolicy {
    double max_staleness_s = 3.0 * kSecondsPerDay;

    static StalenessPolicy days(double days) { return {days * kSecondsPerDay}; }
    static StalenessPolicy seconds(double seconds) { return {seconds}; }
    friend bool operator==(const StalenessPolicy&, const StalenessPolicy&) = default;
};

enum class DegradationKind : std::uint8_t { Exact = 0, NearestPrior = 1, DiurnalShift = 2 };

// "exact", "nearest_prior", "diurnal_shift"
std::string_view degradation_label(DegradationKind kind);

struct StalenessMetadata {
    double requested_epoch_j2000_s = 0.0;  // the range's end
    double source_epoch_j2000_s = 0.0;
    double staleness_s = 0.0;
    double staleness_days = 0.0;
    DegradationKind kind = DegradationKind::Exact;
    friend bool operator==(const StalenessMetadata&, const StalenessMetadata&) = default;
};

namespace selection_error {
struct EmptyProductSet {
    bool operator==(const EmptyProductSet&) const = default;
};
struct InvalidRange {
    double start_epoch_j2000_s = 0.0;
    double end_epoch_j2000_s = 0.0;
    bool operator==(const InvalidRange&) const = default;
};
struct NoPriorProduct {
    double requested_epoch_j2000_s = 0.0;
    bool operator==(const NoPriorProduct&) const = default;
};
struct BeyondStalenessCap {
    double requested_epoch_j2000_s = 0.0;
    double source_epoch_j2000_s = 0.0;
    double staleness_s = 0.0;
    double max_staleness_s = 0.0;
    bool operator==(const BeyondStalenessCap&) const = default;
};
struct InvalidProduct {
    std::string message;
    bool operator==(const InvalidProduct&) const = default;
};
struct InvalidPolicy {
    double max_staleness_s = 0.0;
    bool operator==(const InvalidPolicy&) const = default;
};
struct Overflow {
    std::string context;
    bool operator==(const Overflow&) const = default;
};
struct IonexEpoch {
    ionex::IonexEpochError error;
    bool operator==(const IonexEpoch&) const = default;
};
}  // namespace selection_error

struct SelectionError {
    using Variant = std::variant<selection_error::EmptyProductSet, selection_error::InvalidRange,
                                 selection_error::NoPriorProduct, selection_error::BeyondStalenessCap,
                                 selection_error::InvalidProduct, selection_error::InvalidPolicy,
                                 selection_error::Overflow, selection_error::IonexEpoch>;
    Variant value;

    // "empty_product_set", "invalid_range", ..., "ionex_epoch"
    std::string_view kind_name() const;
    std::string display() const;
    friend bool operator==(const SelectionError&, const SelectionError&) = default;
};

// The chosen SP3 product, borrowed from the caller's set, and how stale it
// is. As an ephemeris source it answers exactly as the product does: the
// metadata never shifts an epoch or adds a term.
class Sp3Selection final : public spp::source::EphemerisSource {
public:
    Sp3Selection(const sp3::Sp3& product, StalenessMetadata metadata)
        : source_(product), metadata_(metadata) {}

    const sp3::Sp3& product() const noexcept { return source_.product(); }
    const StalenessMetadata& metadata() const noexcept { return metadata_; }
    // The product as the observable predictors read it.
    const sp3::interp::Sp3Source& source() const noexcept { return source_; }

    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                        double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                              const ExactEpoch& epoch,
                                                                              double select_j2000_s) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const override;
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override;
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override;
    ClockRelativity clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                 const std::array<double, 3>& position_ecef_m) const override;
    ClockRelativity clock_relativity_for_state_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch,
        const std::array<double, 3>& position_ecef_m) const override;
    std::optional<spp::source::PositionClockGroupDelay> position_clock_group_delay_at_j2000_s(
        GnssSatelliteId satellite, double t) const override;
    spp::source::PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                               double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(
        GnssSatelliteId satellite, double t, double select_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                 double select_j2000_s) const override;
    const spp::source::SsrCorrectionSource* ssr_correction_source() const override;
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override;
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                             const ExactEpochQuery& selection_epoch) const override;

private:
    sp3::interp::Sp3Source source_;
    StalenessMetadata metadata_;
};

// The usable IONEX product: one of the caller's for an exact result, or the
// re-dated copy that the selection owns.
class IonexSelection {
public:
    IonexSelection(const ionex::grid::Ionex& borrowed, StalenessMetadata metadata)
        : product_(&borrowed), metadata_(metadata) {}
    IonexSelection(std::shared_ptr<const ionex::grid::Ionex> owned, StalenessMetadata metadata)
        : owned_(std::move(owned)), product_(owned_.get()), metadata_(metadata) {}

    const ionex::grid::Ionex& product() const noexcept { return *product_; }
    // The owned copy of a re-dated result; null for a borrowed one.
    const std::shared_ptr<const ionex::grid::Ionex>& owned() const noexcept { return owned_; }
    const StalenessMetadata& metadata() const noexcept { return metadata_; }

private:
    std::shared_ptr<const ionex::grid::Ionex> owned_;
    const ionex::grid::Ionex* product_;
    StalenessMetadata metadata_;
};

// (first, last) of the product's epoch list, in list order.
std::expected<std::pair<double, double>, SelectionError> sp3_span(const sp3::Sp3& product);
std::expected<std::pair<std::int64_t, std::int64_t>, SelectionError> ionex_span(const ionex::grid::Ionex& product);

// `products` in caller order; a single epoch is the range [t, t]. Epochs are
// compared with the products' J2000 seconds as they are.
std::expected<Sp3Selection, SelectionError> select_sp3_over_range(std::span<const sp3::Sp3* const> products,
                                                                  double start_epoch_j2000_s,
                                                                  double end_epoch_j2000_s, double max_staleness_s);

// Both ends are converted to UTC whole seconds and fractions first.
std::expected<IonexSelection, SelectionError> select_ionex_over_range(
    std::span<const ionex::grid::Ionex* const> products, const astro::time::model::Instant& start,
    const astro::time::model::Instant& end, double max_staleness_s);

}  // namespace veldrian_core::staleness
