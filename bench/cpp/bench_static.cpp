// Speed of the multi-epoch static solve on the SLAC 2021-04-28 observations
// (GPS C1, 10 degree mask, Klobuchar and the standard troposphere) over the
// GRG final orbit product.
//
//   veldrian_bench_static <grg21553.sp3> <slac1180.21o> [repeats [whole-file-only]]
//
// Prints, each as the best of `repeats` runs:
// - the solve without influence over all epochs (the reference: the
//   established single-point program takes 87.6 ms for the 241 epochs of the
//   file, one fix per epoch; the goal is at most 80 ms for the one static fix);
// - the same solve with the dense Jacobian the structured one must match;
// - a 20-epoch solve with and without its leave-one-out influence, and the
//   acceptance case (three epochs five minutes apart, seven satellites, 31
//   leave-one-out solves): the mean cost of one leave-one-out solve against
//   the full solve.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "bench_common.hpp"
#include "compression.hpp"
#include "error.hpp"
#include "positioning/rinex_spp.hpp"
#include "rinex_obs/model.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/solve.hpp"
#include "spp/ut1_tracked.hpp"
#include "static_positioning/static.hpp"

using namespace veldrian_core;
namespace sp = static_positioning;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: veldrian_bench_static <grg21553.sp3> <slac1180.21o> [repeats]\n");
        return 2;
    }
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const auto sp3_bytes = veldrian::read_maybe_gzip(argv[1]);
    const auto obs_bytes = veldrian::read_maybe_gzip(argv[2]);
    if (!sp3_bytes || !obs_bytes) bench::fail("cannot read the inputs");
    auto product = sp3::Sp3::parse(std::span<const std::uint8_t>(*sp3_bytes));
    auto obs = rinex_obs::RinexObs::parse(
        std::string_view(reinterpret_cast<const char*>(obs_bytes->data()), obs_bytes->size()));
    if (!product || !obs) bench::fail("cannot parse the inputs");
    const positioning::RinexSppSource assembly(*product, nullptr);
    auto options = positioning::default_options_for(*obs);
    if (!options) bench::fail("no default options");
    std::set<id::GnssSatelliteId> gps;
    for (std::uint8_t prn = 1; prn <= 32; ++prn) gps.insert(id::GnssSatelliteId{id::GnssSystem::Gps, prn});
    auto inputs = positioning::spp_inputs_from_rinex_obs(*obs, assembly, positioning::with_satellites(*options, gps));
    if (!inputs) bench::fail("cannot assemble the epochs");
    std::vector<sp::StaticEpoch> all;
    for (const auto& e : *inputs) all.push_back(sp::static_epoch_from_inputs(e.inputs));
    const sp3::interp::Sp3Source source(*product);
    sp::StaticSolveOptions opts;
    opts.initial_position_m = {(*inputs)[0].inputs.initial_guess[0], (*inputs)[0].inputs.initial_guess[1],
                               (*inputs)[0].inputs.initial_guess[2]};

    const auto run = [&](const std::vector<sp::StaticEpoch>& epochs, bool influence) {
        auto s = influence ? sp::solve_static(source, epochs, opts) : sp::solve_static_without_influence(source, epochs, opts);
        if (!s) bench::fail(s.error().message());
        return s;
    };
    const auto whole = run(all, false);  // the product's series are built on first use
    const double whole_s = bench::best_s(repeats, [&] { run(all, false); });
    const double dense_s = bench::best_s(repeats, [&] {
        const spp::source::Ut1Tracked tracked(source);
        if (!sp::solve_static_core(tracked, all, opts, spp::kReferenceRecipe, true)) bench::fail("dense solve");
    });
    const double d = std::hypot(whole->position[0] - opts.initial_position_m[0],
                                whole->position[1] - opts.initial_position_m[1],
                                whole->position[2] - opts.initial_position_m[2]);
    std::printf("bench=static_without_influence epochs=%zu rows=%llu parameters=%llu iterations=%llu best_ms=%.1f "
                "goal_ms=80 reference_ms=87.6 dense_best_ms=%.1f distance_from_approx_m=%.2f\n",
                all.size(), static_cast<unsigned long long>(whole->metadata.used_measurements),
                static_cast<unsigned long long>(whole->metadata.n_parameters),
                static_cast<unsigned long long>(whole->metadata.iterations), whole_s * 1e3, dense_s * 1e3, d);
    if (argc > 4) return 0;  // the whole-file solve only, for profiling

    const auto influence_case = [&](const char* name, const std::vector<sp::StaticEpoch>& epochs) {
        const auto full = run(epochs, true);
        const std::size_t extra = full->per_epoch_influence.size() + full->per_satellite_batch_influence.size() +
                                  full->per_satellite_influence.size();
        const double plain_s = bench::best_s(repeats, [&] { run(epochs, false); });
        const double with_s = bench::best_s(repeats, [&] { run(epochs, true); });
        std::printf("bench=%s epochs=%zu extra_solves=%zu full_solve_ms=%.2f with_influence_ms=%.1f "
                    "mean_leave_one_out_ms=%.2f\n",
                    name, epochs.size(), extra, plain_s * 1e3, with_s * 1e3,
                    (with_s - plain_s) / static_cast<double>(extra) * 1e3);
    };
    influence_case("static_influence_20", std::vector<sp::StaticEpoch>(all.begin(), all.begin() + 20));
    // Three epochs five minutes apart with seven satellites (G02 is below the mask at 19:00).
    const std::set<std::string> seven = {"G02", "G06", "G13", "G14", "G17", "G19", "G24", "G28"};
    std::vector<sp::StaticEpoch> acceptance;
    for (std::size_t i : {std::size_t{0}, std::size_t{10}, std::size_t{20}}) {
        sp::StaticEpoch e = all[i];
        std::erase_if(e.observations, [&](const spp::Observation& o) { return !seven.contains(o.satellite_id.token()); });
        acceptance.push_back(std::move(e));
    }
    influence_case("static_influence_acceptance", acceptance);
    return 0;
}
