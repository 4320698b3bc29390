// Force-model costs in the core: one NRLMSISE-00 evaluation (the first
// reference case, derived local time), one EGM96 36x36 body-fixed
// evaluation, and one fixed-activity drag acceleration at 400 km.
#include <cstdio>
#include <string>

#include "astro/atmosphere/nrlmsise00.hpp"
#include "astro/forces/drag.hpp"
#include "astro/forces/spherical_harmonics.hpp"
#include "bench_common.hpp"

namespace atm = veldrian_core::astro::atmosphere;
namespace forces = veldrian_core::astro::forces;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::stoi(argv[1]) : 7;
    double sink = 0.0;

    atm::NrlmsiseInput input;
    input.doy = 172;
    input.sec = 29000.0;
    input.alt = 400.0;
    input.g_lat = 60.0;
    input.g_long = -70.0;
    constexpr int kAtmosphere = 20000;
    const double atmosphere = bench::best_s(repeats, [&] {
        for (int i = 0; i < kAtmosphere; ++i) {
            // The altitude cycles through 400 to 463 so that consecutive calls differ and none can
            // be reused for the next.
            input.alt = 400.0 + (i & 63);
            const auto out = atm::nrlmsise00_with_lst(input, std::nullopt);
            // d[5] is the total mass density. A refused evaluation adds zero and still counts as a
            // timed call.
            sink += out ? out->d[5] : 0.0;
        }
    });

    const auto field = forces::SphericalHarmonicGravity::earth(*forces::SphericalHarmonicGravityConfig::earth(36, 36));
    if (!field) bench::fail(field.error().display());
    constexpr int kGravity = 20000;
    const double gravity = bench::best_s(repeats, [&] {
        for (int i = 0; i < kGravity; ++i) {
            // The point moves between about 7071 and 7107 km from the centre, outside the Earth
            // where the expansion applies.
            const auto a = field->body_fixed_acceleration_km_s2({4000.0 + (i & 63), -3000.0, 5000.0});
            sink += a ? (*a)[0] : 0.0;
        }
    });

    const auto drag = forces::DragForce::from_area_mass({}, 2.2, 1.0, 100.0, 100.0);
    if (!drag) bench::fail(drag.error().display());
    const forces::PropagationContext context;
    constexpr int kDrag = 20000;
    const double drag_s = bench::best_s(repeats, [&] {
        for (int i = 0; i < kDrag; ++i) {
            // The radius starts 400 km above the 6378.137 km equatorial radius, and the time
            // advances one second per call. Building the state is inside the loop, so drag_us
            // includes it.
            const auto state = forces::CartesianState::make({6778.137 + (i & 63), 0.0, 100.0}, {0.0, 7.67, 0.0},
                                                            757382400.0 + i);
            const auto a = drag->acceleration(state, context);
            sink += a ? (*a)[1] : 0.0;
        }
    });

    // Each best time covers a whole loop, so it is divided by that loop's count: 0.02 s over 20000
    // calls prints as 1.000.
    std::printf("nrlmsise00_us %.3f\n", atmosphere / kAtmosphere * 1e6);
    std::printf("egm96_36x36_us %.3f\n", gravity / kGravity * 1e6);
    std::printf("drag_us %.3f\n", drag_s / kDrag * 1e6);
    // The sink goes to stderr to keep the results on stdout clean, while still forcing the
    // compiler to keep the evaluations.
    std::fprintf(stderr, "sink %g\n", sink);
    return 0;
}
