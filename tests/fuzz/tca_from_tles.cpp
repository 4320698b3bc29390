// Closest approaches between element sets read from raw text: up to three
// line pairs (a line starting "1" followed by one starting "2"), the first
// searched against the second and screened against the others over one
// hour from its epoch at 60 s. Every outcome is a candidate list or a typed
// error; a kept miss distance is never NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "astro/tca/tca.hpp"

namespace tca = veldrian_core::astro::tca;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        lines.push_back(rest.substr(0, lf));
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    std::vector<tca::TcaTle> pairs;
    for (std::size_t i = 0; i + 1 < lines.size() && pairs.size() < 3; ++i) {
        if (lines[i].starts_with('1') && lines[i + 1].starts_with('2')) {
            pairs.push_back({lines[i], lines[i + 1]});
            ++i;
        }
    }
    if (pairs.size() < 2) return 0;

    tca::JulianDate start{2451545.0, 0.0};
    if (const auto primary = tca::tca_satellite(pairs[0].line1, pairs[0].line2, tca::TcaObject::Primary)) {
        start = {primary->record().jdsatepoch, primary->record().jdsatepoch_fraction};
    }
    const tca::JulianDate end{start.whole, start.fraction + 1.0 / 24.0};

    const auto check = [](const tca::TcaCandidate& c) {
        if (std::isnan(c.miss_distance_km) || c.miss_distance_km < 0.0) std::abort();
    };
    const auto found = tca::find_tca_candidates_from_tles(pairs[0].line1, pairs[0].line2, pairs[1].line1,
                                                          pairs[1].line2, start, end, 60.0, 1e-3);
    if (found) {
        tca::TcaPcOptions options;
        options.hard_body_radius_km = 0.01;
        options.primary_covariance_km2 = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
        options.secondary_covariance_km2 = options.primary_covariance_km2;
        for (const auto& c : *found) {
            check(c);
            const auto pc = tca::tca_collision_probability(c, options);
            if (!pc) static_cast<void>(pc.error().display());
        }
    } else if (found.error().display().empty()) {
        std::abort();
    }
    const std::vector<tca::TcaTle> catalogue(pairs.begin() + 1, pairs.end());
    const auto hits =
        tca::screen_tca_candidates_from_tle_catalog_serial(pairs[0], catalogue, start, end, 1e6, 60.0, 1e-3);
    if (hits) {
        for (const auto& h : *hits) {
            if (h.secondary_index >= catalogue.size()) std::abort();
            check(h.candidate);
        }
    } else if (hits.error().display().empty()) {
        std::abort();
    }
    return 0;
}
