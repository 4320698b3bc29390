#include "rtk/wide_lane.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk/double_difference.hpp"

namespace veldrian_core::rtk {

namespace {

namespace cp = carrier_phase;

std::unexpected<WideLaneError> refuse(std::string_view field, std::string_view reason) {
    return std::unexpected(WideLaneError{wl_error::InvalidInput{field, reason}});
}

std::unexpected<WideLaneError> failed(const std::string& satellite, cp::CarrierPhaseError reason) {
    return std::unexpected(WideLaneError{wl_error::WideLaneFailed{satellite, reason}});
}

std::expected<double, WideLaneError> receiver_wide_lane_cycles(const std::string& satellite,
                                                               const DualReceiverObservation& o) {
    const auto mw = cp::melbourne_wubbena(o.phi1_cycles, o.phi2_cycles, o.p1_m, o.p2_m, o.f1_hz, o.f2_hz);
    if (!mw) return failed(satellite, mw.error());
    if (!std::isfinite(o.f1_hz) || !(o.f1_hz > 0.0) || !std::isfinite(o.f2_hz) || !(o.f2_hz > 0.0)) {
        return failed(satellite, cp::CarrierPhaseError::InvalidFrequency);
    }
    if (!(std::fabs(o.f1_hz - o.f2_hz) >= 1.0)) return failed(satellite, cp::CarrierPhaseError::EqualFrequencies);
    const double cycles = *mw / (cp::kSpeedOfLight_m_s / (o.f1_hz - o.f2_hz));
    if (!std::isfinite(cycles)) return failed(satellite, cp::CarrierPhaseError::InvalidObservation);
    return cycles;
}

std::expected<void, WideLaneError> check_receiver(const DualReceiverObservation& o) {
    if (!std::isfinite(o.p1_m)) return refuse("rtk wide lane p1_m", "not finite");
    if (!std::isfinite(o.p2_m)) return refuse("rtk wide lane p2_m", "not finite");
    if (!std::isfinite(o.phi1_cycles)) return refuse("rtk wide lane phi1_cycles", "not finite");
    if (!std::isfinite(o.phi2_cycles)) return refuse("rtk wide lane phi2_cycles", "not finite");
    if (!std::isfinite(o.f1_hz)) return refuse("rtk wide lane f1_hz", "not finite");
    if (!(o.f1_hz > 0.0)) return refuse("rtk wide lane f1_hz", "not positive");
    if (!std::isfinite(o.f2_hz)) return refuse("rtk wide lane f2_hz", "not finite");
    if (!(o.f2_hz > 0.0)) return refuse("rtk wide lane f2_hz", "not positive");
    return {};
}

// 2^63: the first double beyond the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// A mean within the tolerance of an integer is that integer only when it is
// known well enough: the combination's multipath persists for minutes, so a
// mean of a few epochs can sit near the wrong integer. The mean's standard
// deviation takes the larger of the ambiguity's own scatter and the arc's,
// over the independent epochs the lag-one correlation leaves; the mean must
// lie that many deviations inside the half cycle that rounds to it as the
// fix tests' confidence asks (a normal 0.999 quantile). A single epoch in an
// arc of single epochs leaves no scatter to go on at all: nothing is sure.
constexpr double kSureDeviations = 3.090232306167813;
bool rounding_is_sure(const std::vector<double>& list, double mean, double rounded,
                      std::optional<double> arc_variance) {
    const std::size_t n = list.size();
    double own = 0.0, lagged = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        own += (list[i] - mean) * (list[i] - mean);
        if (i > 0) lagged += (list[i] - mean) * (list[i - 1] - mean);
    }
    const double own_variance = n > 1 ? own / static_cast<double>(n - 1) : 0.0;
    if (n < 2 && !arc_variance) return false;
    const double variance = std::max(own_variance, arc_variance.value_or(0.0));
    if (!std::isfinite(variance)) return false;
    const double correlation = own > 0.0 ? std::clamp(lagged / own, 0.0, 0.99) : 0.0;
    const double independent = std::max(1.0, static_cast<double>(n) * (1.0 - correlation) / (1.0 + correlation));
    const double deviation = std::sqrt(variance / independent);
    return 0.5 - std::fabs(mean - rounded) >= kSureDeviations * deviation;
}

double mean_of(const std::vector<double>& list) {
    double sum = 0.0;
    for (const double v : list) sum += v;
    return sum / static_cast<double>(list.size());
}

// An ambiguity whose scatter lies this far above the arc's typical one (a
// factor of four in deviation) is not the combination's noise: a phase that
// jumped within it, or a satellite back on a new track under its old id.
constexpr double kWildVarianceRatio = 16.0;

// The scatter of the combination about each ambiguity's mean, pooled over
// the arc: a mean of a few epochs says little of its own. An ambiguity that
// jumped by whole cycles, or millions of them, would make every other mean
// of the arc unsure, so the pool leaves out each whose own scatter is wild
// beside the median ambiguity's; with two ambiguities neither can be told
// wild, and both count. None when no ambiguity has a scatter to give.
std::optional<double> arc_variance(const std::map<std::string, std::vector<double>>& values) {
    struct Scatter {
        double squares = 0.0;
        double degrees = 0.0;
    };
    std::vector<Scatter> scatters;
    for (const auto& [id, list] : values) {
        if (list.size() < 2) continue;
        const double mean = mean_of(list);
        Scatter s;
        for (const double v : list) s.squares += (v - mean) * (v - mean);
        s.degrees = static_cast<double>(list.size() - 1);
        scatters.push_back(s);
    }
    if (scatters.empty()) return std::nullopt;
    std::vector<double> variances;
    variances.reserve(scatters.size());
    for (const auto& s : scatters) variances.push_back(s.squares / s.degrees);
    std::sort(variances.begin(), variances.end());
    const std::size_t m = variances.size();
    const double median = m % 2 == 1 ? variances[m / 2] : 0.5 * (variances[m / 2 - 1] + variances[m / 2]);
    double squares = 0.0, degrees = 0.0;
    for (const auto& s : scatters) {
        if (!(s.squares / s.degrees <= kWildVarianceRatio * median)) continue;
        squares += s.squares;
        degrees += s.degrees;
    }
    return squares / degrees;
}

}  // namespace

std::string_view carrier_phase_error_debug_name(cp::CarrierPhaseError error) {
    switch (error) {
        case cp::CarrierPhaseError::EqualFrequencies: return "EqualFrequencies";
        case cp::CarrierPhaseError::InvalidFrequency: return "InvalidFrequency";
        case cp::CarrierPhaseError::InvalidObservation: return "InvalidObservation";
        case cp::CarrierPhaseError::InvalidThreshold: return "InvalidThreshold";
    }
    return "InvalidObservation";
}

std::string WideLaneError::debug() const {
    using error::debug_str;
    if (const auto* v = std::get_if<wl_error::InvalidInput>(&value)) {
        return fmt::format("InvalidInput {{ field: {}, reason: {} }}", debug_str(v->field), debug_str(v->reason));
    }
    if (const auto* v = std::get_if<wl_error::ReferenceSatelliteMissing>(&value)) {
        return fmt::format("ReferenceSatelliteMissing({})", debug_str(v->satellite_id));
    }
    if (const auto* v = std::get_if<wl_error::WideLaneFailed>(&value)) {
        return fmt::format("WideLaneFailed {{ satellite_id: {}, reason: {} }}", debug_str(v->satellite_id),
                           carrier_phase_error_debug_name(v->reason));
    }
    if (const auto* v = std::get_if<wl_error::TooFewWideLaneEpochs>(&value)) {
        return fmt::format("TooFewWideLaneEpochs {{ ambiguity_id: {}, count: {}, minimum: {} }}",
                           debug_str(v->ambiguity_id), v->count, v->minimum);
    }
    const auto& v = std::get<wl_error::WideLaneNotInteger>(value);
    return fmt::format("WideLaneNotInteger {{ ambiguity_id: {}, mean_cycles: {}, fixed_cycles: {} }}",
                       debug_str(v.ambiguity_id), error::debug_f64(v.mean_cycles), v.fixed_cycles);
}

std::expected<DualSingleDifference, WideLaneError> dual_single_difference(const DualSatelliteObservation& observation) {
    const auto rover = receiver_wide_lane_cycles(observation.satellite_id, observation.rover);
    if (!rover) return std::unexpected(rover.error());
    const auto base = receiver_wide_lane_cycles(observation.satellite_id, observation.base);
    if (!base) return std::unexpected(base.error());
    const double difference = *rover - *base;
    if (!std::isfinite(difference)) return refuse("rtk wide lane single difference cycles", "not finite");
    return DualSingleDifference{
        observation.satellite_id,
        sd_ambiguity_token(observation.satellite_id, observation.base.ambiguity_id, observation.rover.ambiguity_id),
        difference};
}

std::expected<WideLaneCycles, WideLaneError> estimate_wide_lane_ambiguities(
    const std::vector<DualEpoch>& epochs, std::string_view reference, const RtkWideLaneOptions& options,
    const std::set<std::string, std::less<>>& continuing, WideLaneCycles* unsure) {
    if (options.min_epochs == 0) return refuse("rtk wide lane min_epochs", "not positive");
    if (!std::isfinite(options.tolerance_cycles)) return refuse("rtk wide lane tolerance_cycles", "not finite");
    if (!(options.tolerance_cycles > 0.0)) return refuse("rtk wide lane tolerance_cycles", "not positive");
    for (const auto& epoch : epochs) {
        for (const auto& o : epoch) {
            if (auto ok = check_receiver(o.base); !ok) return std::unexpected(ok.error());
            if (auto ok = check_receiver(o.rover); !ok) return std::unexpected(ok.error());
        }
    }
    std::map<std::string, std::vector<double>> values;
    std::set<std::string, std::less<>> cut;  // double differences of a continuing track
    for (const auto& epoch : epochs) {
        interrupt::poll();
        const DualSatelliteObservation* ref = nullptr;
        for (const auto& o : epoch) {
            if (o.satellite_id == reference) {
                ref = &o;
                break;
            }
        }
        if (ref == nullptr) {
            return std::unexpected(WideLaneError{wl_error::ReferenceSatelliteMissing{std::string(reference)}});
        }
        const auto ref_sd = dual_single_difference(*ref);
        if (!ref_sd) return std::unexpected(ref_sd.error());
        for (const auto& o : epoch) {
            if (o.satellite_id == reference) continue;
            const auto sd = dual_single_difference(o);
            if (!sd) return std::unexpected(sd.error());
            const double dd = sd->wide_lane_cycles - ref_sd->wide_lane_cycles;
            if (!std::isfinite(dd)) return refuse("rtk wide lane double difference cycles", "not finite");
            auto id = dd_ambiguity_token(o.satellite_id, sd->ambiguity_id, ref_sd->ambiguity_id, reference);
            if (continuing.contains(sd->ambiguity_id)) cut.insert(id);
            values[std::move(id)].push_back(dd);
        }
    }
    const auto scatter = arc_variance(values);
    WideLaneCycles out;
    for (const auto& [id, list] : values) {
        const std::size_t n = list.size();
        if (n < options.min_epochs) {
            if (options.skip_short_fragments || cut.contains(id)) continue;
            return std::unexpected(WideLaneError{wl_error::TooFewWideLaneEpochs{id, n, options.min_epochs}});
        }
        const double mean = mean_of(list);
        // Rounding a mean outside the signed 64-bit range has no result.
        if (!(mean >= -kInt64Limit && mean < kInt64Limit)) {
            return refuse("rtk wide lane double difference cycles", "out of range");
        }
        const double rounded = std::round(mean);
        const auto fixed = static_cast<std::int64_t>(rounded);
        if (std::fabs(mean - rounded) > options.tolerance_cycles) {
            return std::unexpected(WideLaneError{wl_error::WideLaneNotInteger{id, mean, fixed}});
        }
        if (!rounding_is_sure(list, mean, rounded, scatter)) {
            if (unsure != nullptr) unsure->emplace(id, fixed);
            continue;
        }
        out.emplace(id, fixed);
    }
    return out;
}

}  // namespace veldrian_core::rtk
