// Look-angle arcs of every satellite of an element-set file from one
// station over a day at one-minute steps: the parallel batch (each epoch's
// time scales and rotations resolved once and shared) and the serial one.
// Then what one elevation sample of a single satellite (the pass search's
// unit of work) spends on each step of its chain, over the same instants:
// the whole sample, its SGP4 state, its time scales, the rotations of the
// instant and, inside them, the nutation series and the complementary terms
// of the equation of the equinoxes, and the topocentric angles.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "astro/frames/nutation.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/passes/batch.hpp"
#include "astro/sgp4/file.hpp"
#include "bench_common.hpp"

namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;
namespace nut = veldrian_core::astro::frames::nutation;
namespace tf = veldrian_core::astro::frames::transforms;

namespace {

// Microseconds per instant of each step of one satellite's elevation sample.
void print_sample_profile(const sgp4::Satellite& satellite, const ps::GroundStation& station,
                          const std::vector<ps::UtcInstant>& instants, int repeats) {
    const double count = static_cast<double>(instants.size());
    std::vector<veldrian_core::astro::time::scales::TimeScales> scales;
    std::vector<sgp4::Prediction> states;
    std::vector<tf::TemeTopocentricRotations> rotations;
    for (const auto t : instants) {
        auto ts = ps::time_scales_from_instant(t);
        auto state = ps::sgp4_state_at(satellite, t);
        if (!ts || !state) bench::fail("profile instant not evaluable");
        ts->ut1_status.reset();
        scales.push_back(*ts);
        states.push_back(*state);
        rotations.push_back(tf::teme_topocentric_rotations_unchecked(*ts));
    }
    volatile double sink = 0.0;
    auto per_instant = [&](auto&& step) {
        return bench::best_s(repeats, [&] {
                   for (std::size_t k = 0; k < instants.size(); ++k) sink = sink + step(k);
               }) / count * 1e6;
    };
    const double sample = per_instant([&](std::size_t k) {
        ps::ValidityGate gate;
        return ps::elevation_at(satellite, instants[k], station, gate);
    });
    const double state = per_instant([&](std::size_t k) { return ps::sgp4_state_at(satellite, instants[k])->position_km[0]; });
    const double time_scales = per_instant([&](std::size_t k) { return ps::time_scales_from_instant(instants[k])->jd_tt; });
    const double frames = per_instant([&](std::size_t k) {
        return tf::teme_topocentric_rotations_unchecked(scales[k]).teme_to_gcrs[0][0];
    });
    // Consecutive instants differ, so the series' one-date memory never answers.
    const double series = per_instant([&](std::size_t k) { return nut::skyfield_iau2000a_radians_unchecked(scales[k].jd_tt).dpsi_rad; });
    const double equinoxes = per_instant([&](std::size_t k) {
        return nut::skyfield_equation_of_the_equinoxes_complimentary_terms_unchecked(scales[k].jd_tt);
    });
    const double topocentric = per_instant([&](std::size_t k) {
        return ps::look_angle_with_rotations(scales[k], rotations[k], states[k], station)->elevation_deg;
    });
    std::printf("sample_us=%.3f sgp4_us=%.3f scales_us=%.3f rotations_us=%.3f nutation_series_us=%.3f "
                "equinox_terms_us=%.3f topocentric_us=%.3f\n",
                sample, state, time_scales, frames, series, equinoxes, topocentric);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) bench::fail("usage: veldrian_bench_passes <tle_nav.txt> <repeats>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const int repeats = std::stoi(argv[2]);
    const auto file = sgp4::parse_tle_file_with_policy(buffer.str(), sgp4::OpsMode::Afspc,
                                                       veldrian_core::astro::tle::TlePolicy::Strict)
                          .value();
    if (file.satellites.empty()) bench::fail("no satellites read");
    std::vector<sgp4::Satellite> satellites;
    for (const auto& named : file.satellites) satellites.push_back(named.satellite);
    std::vector<ps::UtcInstant> instants;
    for (int m = 0; m < 1440; ++m) instants.push_back({1'351'641'600'000'000 + m * 60'000'000LL});
    const ps::GroundStation station{37.4269, -122.1733, 30.0};

    std::size_t failures = 0;
    const double parallel = bench::best_s(repeats, [&] {
        for (const auto& arc : ps::look_angle_batch_parallel(satellites, station, instants)) failures += !arc;
    });
    const double serial = bench::best_s(1, [&] {
        for (const auto& arc : ps::look_angle_batch_serial(satellites, station, instants)) failures += !arc;
    });
    std::printf("satellites=%zu epochs=%zu parallel_ms=%.1f serial_ms=%.1f failures=%zu\n", satellites.size(),
                instants.size(), parallel * 1e3, serial * 1e3, failures);
    print_sample_profile(satellites.front(), station, instants, repeats);
    return 0;
}
