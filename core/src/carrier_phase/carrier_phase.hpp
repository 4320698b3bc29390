// The scalar tools of a dual-frequency carrier-phase channel, the
// cycle-slip classification of a single-satellite arc, and the Hatch
// filters that smooth code with carrier phase over such an arc. Every
// refusal is a typed error; no operation returns a non-finite number.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "astro/time/exact_epoch.hpp"

namespace veldrian_core::carrier_phase {

using astro::time::exact::ExactEpoch;

inline constexpr double kSpeedOfLight_m_s = 299792458.0;
inline constexpr std::uint64_t kHatchDefaultWindowCap = 100;

enum class CarrierPhaseError : std::uint8_t {
    EqualFrequencies = 0,
    InvalidFrequency = 1,
    InvalidObservation = 2,
    InvalidThreshold = 3,
};
// "equal_frequencies", ...
std::string_view carrier_phase_error_kind(CarrierPhaseError error);
// "equal carrier frequencies", ...
std::string_view carrier_phase_error_message(CarrierPhaseError error);

template <typename T>
using Result = std::expected<T, CarrierPhaseError>;

Result<double> phase_meters(double phi_cycles, double f_hz);
Result<double> geometry_free(double l1_m, double l2_m);
Result<double> narrow_lane_code(double p1_m, double p2_m, double f1_hz, double f2_hz);
Result<double> wide_lane_wavelength(double f1_hz, double f2_hz);
// Wide-lane phase minus narrow-lane code, metres.
Result<double> melbourne_wubbena(double phi1_cycles, double phi2_cycles, double p1_m, double p2_m, double f1_hz,
                                 double f2_hz);
// The same in wide-lane cycles.
Result<double> wide_lane_cycles(double phi1_cycles, double phi2_cycles, double p1_m, double p2_m, double f1_hz,
                                double f2_hz);
Result<double> code_minus_carrier(double p_m, double phi_cycles, double f_hz);

struct ArcEpoch {
    std::optional<double> phi1_cycles;
    std::optional<double> phi2_cycles;
    std::optional<double> p1_m;
    std::optional<double> p2_m;
    std::optional<std::int64_t> lli1;  // bit 0: loss of lock
    std::optional<std::int64_t> lli2;
    std::optional<double> f1_hz;
    std::optional<double> f2_hz;
    std::optional<double> gap_time_s;
    std::optional<ExactEpoch> gap_epoch;  // preferred over gap_time_s by the gap test
};

struct CycleSlipOptions {
    double gf_threshold_m = 0.05;
    double mw_threshold_cycles = 4.0;
    double min_arc_gap_s = 300.0;
};

enum class SlipReason : std::uint8_t { Lli = 0, DataGap = 1, GeometryFree = 2, MelbourneWubbena = 3 };

struct SlipResult {
    std::optional<double> gf_m;
    std::optional<double> mw_m;
    std::uint8_t reasons = 0;  // bit i set: SlipReason i, listed in value order
    bool skipped = false;
    bool slip() const noexcept { return reasons != 0; }
    bool has(SlipReason r) const noexcept { return (reasons >> static_cast<unsigned>(r)) & 1U; }
};

// What later epochs of an arc are compared with: the last epoch that
// formed a geometry-free value.
struct ReferenceEpoch {
    std::optional<double> gf_m;
    std::optional<double> mw_m;
    std::optional<double> gap_time_s;
    std::optional<ExactEpoch> gap_epoch;
};

// The option rules, checked before any epoch.
Result<void> check_options(const CycleSlipOptions& options);
// Present phases, codes and gap time finite, present frequencies valid.
Result<void> check_epoch(const ArcEpoch& epoch);
// Whether the time between two epochs exceeds the options' gap (exact
// instants first, then the comparable seconds).
bool data_gap(const ArcEpoch& epoch, const std::optional<double>& ref_time_s,
              const std::optional<ExactEpoch>& ref_epoch, double min_arc_gap_s);

Result<SlipResult> classify_epoch(const ArcEpoch& epoch, const std::optional<ReferenceEpoch>& reference,
                                  const CycleSlipOptions& options);
Result<std::vector<SlipResult>> detect_cycle_slips(std::span<const ArcEpoch> arc, const CycleSlipOptions& options);

struct SmoothCodeResult {
    std::optional<double> p_smooth_m;
    std::uint64_t window = 0;
    bool reset = false;
};

struct IonoFreeSmoothResult {
    std::optional<double> p_smooth_m;
    std::optional<double> p_if_m;
    std::optional<double> l_if_m;
    std::uint64_t window = 0;
    bool reset = false;
};

Result<std::vector<SmoothCodeResult>> smooth_code(std::span<const ArcEpoch> arc, const CycleSlipOptions& options,
                                                  std::uint64_t window_cap);
Result<std::vector<IonoFreeSmoothResult>> smooth_iono_free_code(std::span<const ArcEpoch> arc,
                                                                const CycleSlipOptions& options,
                                                                std::uint64_t window_cap);

}  // namespace veldrian_core::carrier_phase
