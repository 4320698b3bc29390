// Exact ionosphere-free PPP observations on a real GRGS orbit
// (grg21553.sp3) at the approximate position of SLAC: each code is the
// model's own prediction at the true state (found by fixed-point iteration,
// since the transmit epoch depends on the code), each phase the code plus a
// whole number of narrow-lane wavelengths.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "ppp/model.hpp"
#include "ppp/types.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace ppp_synthetic {

namespace ppp = veldrian_core::ppp;
using ppp::Vec3;

inline constexpr double kC = 299792458.0;
inline constexpr double kF1 = 1575.42e6;
inline constexpr double kF2 = 1227.60e6;
inline constexpr double kNarrowLane_m = kC / (kF1 + kF2);
// 2021-04-28 19:00:00 GPST.
inline constexpr double kStart_j2000_s = 672908400.0;
inline const Vec3 kSlac{-2703115.2660, -4291768.3440, 3854247.9550};
inline const std::vector<std::string> kSats = {"G06", "G13", "G14", "G17", "G19", "G24", "G28"};

inline std::shared_ptr<const veldrian_core::sp3::Sp3> grg_product() {
    static const std::shared_ptr<const veldrian_core::sp3::Sp3> product = [] {
        auto bytes = veldrian::read_maybe_gzip(veldrian_test::sp3_fixtures() / "grg21553.sp3");
        auto parsed = veldrian_core::sp3::Sp3::parse(std::span<const std::uint8_t>(*bytes));
        return std::make_shared<const veldrian_core::sp3::Sp3>(std::move(*parsed));
    }();
    return product;
}

inline const veldrian_core::sp3::interp::Sp3Source& grg_source() {
    static const veldrian_core::sp3::interp::Sp3Source source(grg_product());
    return source;
}

// The receive epoch `seconds` after 2021-04-28 19:00:00 GPST.
inline ppp::FloatEpoch epoch_at(double seconds) {
    ppp::FloatEpoch e;
    const double of_day = 19.0 * 3600.0 + seconds;
    const auto whole = static_cast<std::int64_t>(of_day);
    e.civil = {2021, 4, 28, static_cast<std::uint8_t>(whole / 3600), static_cast<std::uint8_t>(whole / 60 % 60),
               std::fmod(of_day, 60.0)};
    e.jd_whole = 2459332.5;
    e.jd_fraction = of_day / 86400.0;
    e.t_rx_j2000_s = kStart_j2000_s + seconds;
    return e;
}

inline ppp::AmbiguityId arc_of(const std::string& sat) { return ppp::AmbiguityId(sat); }

// The ambiguity of an arc: a whole number of narrow-lane wavelengths.
inline double ambiguity_m(const std::string& sat) {
    return kNarrowLane_m * static_cast<double>(40 + 7 * std::stoi(sat.substr(1)));
}

inline ppp::FloatSolveConfig base_config() {
    ppp::FloatSolveConfig config;
    config.weights = {1.0, 100.0, false};
    config.tropo.enabled = true;
    config.tropo.estimate_ztd = false;
    config.corrections.sat_clock_relativity = true;
    return config;
}

inline ppp::FloatState truth(std::size_t epochs) {
    ppp::FloatState s;
    s.position_m = kSlac;
    for (std::size_t k = 0; k < epochs; ++k) s.clocks_m.push_back(1.0 + 0.25 * static_cast<double>(k));
    for (const std::string& sat : kSats) s.ambiguities_m[arc_of(sat)] = ambiguity_m(sat);
    return s;
}

// `count` epochs every `step_s` from 19:00, every satellite of kSats, exact
// under `config` at the true state.
inline std::vector<ppp::FloatEpoch> exact_epochs(std::size_t count, double step_s,
                                                 const ppp::FloatSolveConfig& config,
                                                 const std::vector<std::string>& sats = kSats) {
    const ppp::FloatState state = truth(count);
    ppp::ModelContext context{&grg_source(), &config.tropo, &config.weights, &config.corrections, false, {}, nullptr};
    std::vector<ppp::FloatEpoch> epochs;
    for (std::size_t k = 0; k < count; ++k) {
        ppp::FloatEpoch e = epoch_at(step_s * static_cast<double>(k));
        for (const std::string& sat : sats) {
            ppp::FloatObservation o;
            o.satellite_id = sat;
            o.ambiguity_id = arc_of(sat);
            o.satellite = *veldrian_core::id::GnssSatelliteId::parse(sat);
            o.freq1_hz = kF1;
            o.freq2_hz = kF2;
            o.code_m = 2.2e7;
            for (int i = 0; i < 6; ++i) {
                auto r = ppp::undifferenced_model(context, e, k, o, state, 0.0);
                o.code_m -= r->code_prefit_m;
            }
            o.phase_m = o.code_m + ambiguity_m(sat);
            e.observations.push_back(o);
        }
        epochs.push_back(std::move(e));
    }
    return epochs;
}

// Twelve exact epochs every five minutes under the base configuration,
// built once for a whole test binary.
struct Arc {
    ppp::FloatSolveConfig config = base_config();
    std::vector<ppp::FloatEpoch> epochs = exact_epochs(12, 300.0, config);
};

inline const Arc& arc() {
    static const Arc a;
    return a;
}

// Five metres off, zero clocks, no ambiguity seeds.
inline ppp::FloatState start(std::size_t epochs) {
    ppp::FloatState s;
    s.position_m = {kSlac[0] + 3.0, kSlac[1] - 4.0, kSlac[2]};
    s.clocks_m.assign(epochs, 0.0);
    return s;
}

}  // namespace ppp_synthetic
