// Fuzz target: two observation texts cut from the input (split at its first
// NUL byte) read as base and rover files, then both RTK arc builders over
// them with a source that places every satellite at a fixed point; only
// typed errors may come back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "observables/ephemeris_source.hpp"
#include "rinex_obs/model.hpp"
#include "rtk_filter/rinex_arc/builder.hpp"

namespace {

namespace ob = veldrian_core::observables;
namespace ra = veldrian_core::rtk_filter::rinex_arc;

class FixedSource final : public ob::ObservableEphemerisSource {
public:
    ob::ObservableStateResult observable_state_at_j2000_s(ob::GnssSatelliteId satellite, double t) const override {
        if (satellite.prn % 7 == 3) return std::unexpected(ob::ObservablesError{ob::observables_error::NoEphemeris{}});
        return ob::ObservableState{{2.0e7 + satellite.prn * 1.0e5, 1.0e7 + t * 1e-3, 1.5e7}, 0.0};
    }
    bool clock_includes_relativity() const override { return true; }
    ob::ClockRelativity clock_relativity_s(ob::GnssSatelliteId, double) const override { return {}; }
};

int run(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\0');
    const std::string_view base_text = input.substr(0, cut);
    const std::string_view rover_text = cut == std::string_view::npos ? input : input.substr(cut + 1);
    auto base = veldrian_core::rinex_obs::RinexObs::parse(base_text);
    auto rover = veldrian_core::rinex_obs::RinexObs::parse(rover_text);
    if (!base || !rover) return 0;
    const FixedSource source;
    ra::RtkRinexArcOptions single;
    single.min_common_satellites = 1;
    single.epoch_tolerance_s = 0.5;
    (void)ra::build_rinex_rtk_arc(source, *base, *rover, single);
    (void)ra::build_rinex_rtk_arc(source, *base, *rover, ra::RtkRinexArcOptions{});
    ra::RtkRinexDualArcOptions dual;
    dual.min_common_satellites = 1;
    (void)ra::build_dual_frequency_rinex_rtk_arc(source, *base, *rover, dual);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run(data, size); }
