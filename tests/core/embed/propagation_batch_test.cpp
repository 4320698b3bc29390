// The fleet bodies of the propagation module, run in the embedded
// interpreter: satellite-ordered results, the first failure's message, the
// detailed arcs' dictionaries and the empty ground track of a failing
// satellite, and a core satellite wrapped as an `OmmSatellite`.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <vector>

#include "astro/passes/look_angles.hpp"
#include "astro/passes/teme_arc.hpp"
#include "astro/propagation/propagation.hpp"
#include "astro/propagation/batch.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace prop = veldrian::bind::propagation;
namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;

namespace {

// Each call parses the same two lines again, so separate calls give the same orbit. The OMM test
// depends on this: it wraps one result and computes its expected states from another.
sgp4::Satellite gps() {
    return *sgp4::Satellite::from_tle_with_opsmode(
        "1 19802U 89013A   12304.51466476 -.00000053  00000-0  10000-3 0  4516",
        "2 19802 054.8641 263.3650 0041798 123.7305 236.6381 01.85321459166915", sgp4::OpsMode::Afspc);
}

sgp4::Satellite gps2() {
    return *sgp4::Satellite::from_tle_with_opsmode(
        "1 20061U 89044A   12305.21438131 -.00000056  00000-0  10000-3 0  1424",
        "2 20061 054.8306 057.2212 0023318 108.3192 251.9232 01.88857040167815", sgp4::OpsMode::Afspc);
}

// Decayed long before 2012: SGP4 error code 6 there.
sgp4::Satellite decayed() {
    return *sgp4::Satellite::from_tle_with_opsmode(
        "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
        "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774", sgp4::OpsMode::Afspc);
}

// Neighbouring entries differ by 3'600'000'000, an hour in microseconds. Entry 1 is therefore
// 1'351'645'200'000'000, the second epoch the OMM test writes out by hand, so a new start or step
// means changing that test too.
std::vector<ps::UtcInstant> instants() {
    std::vector<ps::UtcInstant> out;
    for (int k = 0; k < 24; ++k) out.push_back({1'351'641'600'000'000 + k * 3'600'000'000LL});
    return out;
}

const ps::GroundStation kStation{37.4269, -122.1733, 30.0};

// The message of the exception the body raises through a bound function.
template <typename F>
std::string raised_message(F body) {
    // pybind11 translates C++ exceptions at the edge of a bound function, so the body runs inside
    // one and the Python error comes back. The body's result is dropped, which spares it a
    // conversion to Python.
    py::cpp_function call([body]() { body(); });
    try {
        call();
    } catch (py::error_already_set& e) {
        EXPECT_TRUE(e.matches(py::module_::import("_veldrian").attr("SolveError")));
        return py::str(e.value());
    }
    // Reached only when the call returned normally. The failure is recorded without stopping the
    // test, and the empty text then fails the caller's comparison as well.
    ADD_FAILURE() << "nothing was raised";
    return {};
}

}  // namespace

// Satellites 2 and 4 both fail, so the expected index 2 shows that the choice follows input order.
// With threads, satellite 4 could fail first in time.
TEST(PropagationBatch, FirstFailingSatelliteInOrderRaises) {
    std::vector<sgp4::Satellite> sats;
    sats.push_back(gps());
    sats.push_back(gps2());
    sats.push_back(decayed());
    sats.push_back(gps());
    sats.push_back(decayed());
    const auto at = instants();
    for (const bool parallel : {true, false}) {
        EXPECT_EQ(raised_message([&] { prop::propagate_batch_body("propagate_batch", sats, at, parallel); }),
                  "satellite 2: SGP4 error code 6");
        // Same satellite, longer text: the look-angle path puts its own "SGP4 propagation failed"
        // before the code, while propagate_batch gives the code alone.
        EXPECT_EQ(raised_message(
                      [&] { prop::look_angles_batch_body("look_angles_batch", sats, kStation, at, parallel); }),
                  "satellite 2: SGP4 propagation failed: SGP4 error code 6");
    }
    sats.erase(sats.begin() + 2, sats.end());
    const auto serial = prop::look_angles_batch_body("look_angles_batch", sats, kStation, at, false);
    const auto parallel = prop::look_angles_batch_body("look_angles_batch", sats, kStation, at, true);
    ASSERT_EQ(serial.satellite_count, 2u);
    EXPECT_EQ(serial.epoch_count, at.size());
    // The doubles must be exactly equal: running in parallel may not change a row's value or its
    // place.
    EXPECT_EQ(serial.rows, parallel.rows);
    // Satellite 1's arc follows satellite 0's in the block.
    EXPECT_EQ(serial.rows[at.size()], ps::look_angle_arc(sats[1], kStation, at)->front());
    const auto teme = prop::propagate_batch_body("propagate_batch", sats, at, true);
    // Rows run satellite by satellite: epoch k of satellite s sits at s * 24 + k, so index 24 is
    // satellite 1 at the first instant. The size is asserted before that index is read.
    ASSERT_EQ(teme.rows.size(), 2 * at.size());
    EXPECT_EQ(teme.rows[at.size()].position_km[0], (*ps::propagate_teme_arc(sats[1], at))[0].position_km[0]);
}

TEST(PropagationBatch, DetailedArcsAndGroundTracksKeepEverySatellite) {
    std::vector<sgp4::Satellite> sats;
    sats.push_back(gps());
    sats.push_back(decayed());
    const auto at = instants();
    // No exception is expected here although satellite 1 fails; each satellite gets its own
    // dictionary, in which either value or error is None.
    const py::list arcs = prop::look_angle_arcs_detailed_body("look_angle_arcs_detailed", sats, kStation, at);
    ASSERT_EQ(py::len(arcs), 2u);
    const py::dict ok = arcs[0];
    // Comparing the printed key list pins the key order, which comparing dictionaries would
    // ignore.
    EXPECT_EQ(py::str(py::list(ok.attr("keys")())).cast<std::string>(), "['satellite_index', 'value', 'error']");
    EXPECT_TRUE(ok["error"].is_none());
    EXPECT_EQ(py::len(ok["value"]["elevation_deg"]), at.size());
    const py::dict failed = arcs[1];
    EXPECT_EQ(failed["satellite_index"].cast<int>(), 1);
    EXPECT_TRUE(failed["value"].is_none());
    EXPECT_EQ(py::str(failed["error"]).cast<std::string>(),
              "{'kind': 'propagate', 'fields': {'cause': {'kind': 'sgp4', 'fields': {'code': 6}}}}");

    const auto tracks = prop::ground_tracks_body("ground_tracks", sats, at);
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_TRUE(tracks[0].has_value());
    ASSERT_EQ(tracks[0]->size(), at.size());
    // The elements' 1.85 revolutions a day put this orbit roughly 21,600 km up, well clear of the
    // bound.
    EXPECT_GT(prop::track_kilometres((*tracks[0])[0].height_m), 19000.0);
    ASSERT_FALSE(tracks[1].has_value());
    EXPECT_EQ(tracks[1].error().display(), "SGP4 propagation failed: SGP4 error code 6");
    EXPECT_FALSE(prop::is_shared_look_angle_failure(tracks[1].error()));
}

TEST(PropagationBatch, OmmSatelliteWrapsACoreSatellite) {
    // The import registers the bound classes; without it pybind11 has no Python type to wrap the
    // satellite in.
    py::module_::import("_veldrian");
    py::object omm = prop::make_omm_satellite(gps());
    EXPECT_EQ(py::repr(omm).cast<std::string>(), "OmmSatellite()");
    py::object numpy = py::module_::import("numpy");
    py::object epochs = numpy.attr("array")(py::make_tuple(1'351'641'600'000'000LL, 1'351'645'200'000'000LL),
                                            "dtype"_a = "int64");
    py::object states = omm.attr("propagate")(epochs);
    EXPECT_EQ(states.attr("epoch_count").cast<int>(), 2);
    const auto arc = ps::propagate_teme_arc(gps(), instants());
    ASSERT_TRUE(arc.has_value());
    // Indexing is [epoch, component]. The two epochs passed in equal the first two of instants(),
    // so row 1 matches entry 1 of the 24-entry arc.
    EXPECT_EQ(states.attr("position_km")[py::make_tuple(1, 2)].cast<double>(), (*arc)[1].position_km[2]);
    EXPECT_EQ(states.attr("velocity_km_s")[py::make_tuple(0, 0)].cast<double>(), (*arc)[0].velocity_km_s[0]);
    // An empty epoch array is valid input, and the result keeps its second dimension of 3.
    py::object empty = omm.attr("propagate")(numpy.attr("zeros")(0, "dtype"_a = "int64"));
    EXPECT_EQ(py::str(empty.attr("position_km").attr("shape")).cast<std::string>(), "(0, 3)");
}
