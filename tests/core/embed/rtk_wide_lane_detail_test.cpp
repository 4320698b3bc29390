// Detail dictionaries of the dual-frequency arc refusals, every variant of
// the wide-lane and ionosphere-free baseline errors, including the failing
// combinations no Python call reaches, in the embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "dict_items.hpp"
#include "rtk_filter/arc/wide_lane_fixed.hpp"
#include "rtk_filter/rinex_arc/records.hpp"
#include "rtk/error_detail_wl.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace core_rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
namespace cb = veldrian_core::combinations;
using veldrian_core::carrier_phase::CarrierPhaseError;

namespace {

// The import in SetUp makes the module's exception types available. The tests compare raised
// errors against the SolveError attribute of the module held here.
class RtkWideLaneDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

// A Python literal of the text.
std::string quoted(const std::string& text) { return py::repr(py::str(text)).cast<std::string>(); }

}  // namespace

// Each inner error is wrapped in the arc-level error before conversion, so one loop checks both
// levels of the dictionary.
TEST_F(RtkWideLaneDetail, WideLaneEveryVariant) {
    namespace e = core_rtk::wl_error;
    namespace we = arc::wide_lane_arc_error;
    // The text beside each error is the tail of the nested dictionary, after its 'family' entry.
    // The -2.5 case shows the bit string: -2.5 is -1.25 times 2, so the sign bit and the biased
    // exponent 1024 give c00 and the quarter gives the next digit 4. The fixed value -3 is
    // supplied by the test, not rounded here.
    const std::pair<core_rtk::WideLaneError, const char*> cases[] = {
        {{e::InvalidInput{"rtk wide lane p1_m", "not finite"}},
         "'kind': 'invalid_input', 'field': 'rtk wide lane p1_m', 'reason': 'not finite'"},
        {{e::ReferenceSatelliteMissing{"G01"}}, "'kind': 'reference_satellite_missing', 'satellite_id': 'G01'"},
        {{e::WideLaneFailed{"G02", CarrierPhaseError::InvalidFrequency}},
         "'kind': 'wide_lane_failed', 'satellite_id': 'G02', 'cause': {'family': 'CarrierPhaseError', 'message': "
         "'carrier frequency must be positive', 'kind': 'invalid_frequency'}"},
        {{e::TooFewWideLaneEpochs{"G03", 3, 5}},
         "'kind': 'too_few_wide_lane_epochs', 'ambiguity_id': 'G03', 'count': 3, 'minimum': 5"},
        {{e::WideLaneNotInteger{"G04", -2.5, -3}},
         "'kind': 'wide_lane_not_integer', 'ambiguity_id': 'G04', 'mean_cycles': -2.5, 'mean_cycles_bits': "
         "'c004000000000000', 'fixed_cycles': -3"},
    };
    for (const auto& [error, body] : cases) {
        const arc::RtkWideLaneArcError wrapped{we::WideLane{error}};
        // The message goes through quoted() because the debug text in it can contain double
        // quotes, and repr picks and escapes the delimiters. The WideLaneError level has no
        // 'message' key of its own; 'family' is followed directly by the body.
        expect_items(bind::wide_lane_arc_detail(wrapped),
                     "{'family': 'RtkWideLaneArcError', 'message': " + quoted(wrapped.message()) +
                         ", 'kind': 'wide_lane', 'cause': {'family': 'WideLaneError', " + body + "}}");
    }
    // The loop takes its message from the error, so this case fixes the actual wording: a prefix
    // and then the inner error in debug form, with field names and quoted strings.
    const arc::RtkWideLaneArcError failed{we::WideLane{{e::WideLaneFailed{"G02", CarrierPhaseError::InvalidFrequency}}}};
    EXPECT_EQ(failed.message(),
              "RTK wide-lane fixing failed: WideLaneFailed { satellite_id: \"G02\", reason: InvalidFrequency }");
    expect_items(bind::wide_lane_arc_detail({we::EmptyEpochs{}}),
                 "{'family': 'RtkWideLaneArcError', 'message': 'RTK wide-lane arc requires at least one epoch', "
                 "'kind': 'empty_epochs'}");
}

TEST_F(RtkWideLaneDetail, IonosphereFreeEveryVariant) {
    namespace e = core_rtk::if_error;
    namespace ie = arc::iono_free_arc_error;
    // Shared by the table and by the debug-text check after the loop.
    const cb::IonosphereFreeError unknown_band{cb::iono_free_error::UnknownBand{"G", "l9"}};
    const std::pair<core_rtk::IonosphereFreeBaselineError, const char*> cases[] = {
        {{e::InvalidInput{"rtk if code_m", "not finite"}},
         "'kind': 'invalid_input', 'field': 'rtk if code_m', 'reason': 'not finite'"},
        {{e::NoEpochs{}}, "'kind': 'no_epochs'"},
        {{e::InconsistentFrequencies{"G05"}}, "'kind': 'inconsistent_frequencies', 'ambiguity_id': 'G05'"},
        {{e::NarrowLaneFailed{{cb::iono_free_error::EqualFrequencies{}}}},
         "'kind': 'narrow_lane_failed', 'cause': {'family': 'IonosphereFreeError', 'message': 'equal carrier "
         "frequencies', 'kind': 'equal_frequencies'}"},
        {{e::IonosphereFreeFailed{"G06", unknown_band}},
         "'kind': 'ionosphere_free_failed', 'satellite_id': 'G06', 'cause': {'family': 'IonosphereFreeError', "
         "'message': 'unknown carrier band l9 for constellation G', 'kind': 'unknown_band', 'system': 'G', 'band': "
         "'l9'}"},
    };
    // Same scheme as the wide-lane loop: the wrapper adds family, message and kind, and the table
    // supplies what follows the inner family. A nested IonosphereFreeError does have its own
    // message.
    for (const auto& [error, body] : cases) {
        const arc::RtkIonosphereFreeArcError wrapped{ie::IonosphereFree{error}};
        expect_items(bind::ionosphere_free_arc_detail(wrapped),
                     "{'family': 'RtkIonosphereFreeArcError', 'message': " + quoted(wrapped.message()) +
                         ", 'kind': 'ionosphere_free', 'cause': {'family': 'IonosphereFreeBaselineError', " + body +
                         "}}");
    }
    // In debug text a string such as the band is in double quotes and the one-character system in
    // single quotes. The band is printed before the system, although the error is built with the
    // system first.
    const core_rtk::IonosphereFreeBaselineError combination{e::IonosphereFreeFailed{"G06", unknown_band}};
    EXPECT_EQ(combination.debug(),
              "IonosphereFreeFailed { satellite_id: \"G06\", reason: UnknownBand { band: \"l9\", system: 'G' } }");
    // An error whose payload has no field name prints in parentheses instead of braces, and so
    // does the UnknownSystem inside it.
    const core_rtk::IonosphereFreeBaselineError narrow{e::NarrowLaneFailed{{cb::iono_free_error::UnknownSystem{"X"}}}};
    EXPECT_EQ(narrow.debug(),
              "NarrowLaneFailed(UnknownSystem('X'))");

    // The entry raises SolveError whose message is the display text.
    const arc::RtkIonosphereFreeArcError none{ie::IonosphereFree{{e::NoEpochs{}}}};
    const auto pending = bind::rtk_ionosphere_free_arc_error(none);
    // The order matters: set_error puts the exception into the interpreter's error indicator, and
    // the default constructor of error_already_set on the next line fetches it from there and
    // clears it.
    pending.set_error();
    py::error_already_set raised;
    EXPECT_TRUE(raised.matches(module_.attr("SolveError")));
    EXPECT_EQ(py::str(raised.value()).cast<std::string>(), "RTK ionosphere-free setup failed: NoEpochs");
}

TEST_F(RtkWideLaneDetail, WideLaneFixedNestsTheFailingStage) {
    namespace fe = arc::wide_lane_fixed_error;
    // TooFewSatellites{3, 4} sits inside the arc error, then the static arc error, then the fixed
    // arc error. These stages pass the message on unchanged, so the same sentence is expected at
    // all three levels of the dictionary.
    const arc::RtkWideLaneFixedArcError failed{
        fe::Static{{arc::static_arc_error::Arc{{arc::arc_error::TooFewSatellites{3, 4}}}}}};
    const auto pending = bind::rtk_wide_lane_fixed_arc_error(failed);
    pending.set_error();
    py::error_already_set raised;
    EXPECT_TRUE(raised.matches(module_.attr("SolveError")));
    EXPECT_EQ(py::str(raised.value()).cast<std::string>(), "RTK arc has 3 common satellites; need at least 4");
    expect_items(raised.value().attr("detail"),
                 "{'family': 'RtkWideLaneFixedArcError', 'message': 'RTK arc has 3 common satellites; need at least 4', "
                 "'kind': 'static', 'cause': {'family': 'RtkStaticArcError', 'message': 'RTK arc has 3 common "
                 "satellites; need at least 4', 'kind': 'arc', 'cause': {'family': 'RtkArcError', 'message': 'RTK arc "
                 "has 3 common satellites; need at least 4', 'kind': 'too_few_satellites', 'count': 3, 'minimum': 4}}}");

    // A refusal made by the outer stage itself has no 'cause'. The first exception was already
    // fetched, so the error indicator is free for this second one.
    const arc::RtkWideLaneFixedArcError multi{fe::UnsupportedMultiGnss{}};
    const auto other = bind::rtk_wide_lane_fixed_arc_error(multi);
    other.set_error();
    py::error_already_set again;
    expect_items(again.value().attr("detail"),
                 "{'family': 'RtkWideLaneFixedArcError', 'message': 'wide-lane fixed RTK arc supports one "
                 "constellation', 'kind': 'unsupported_multi_gnss'}");
}

TEST_F(RtkWideLaneDetail, RinexArcKinds) {
    namespace re = veldrian_core::rtk_filter::rinex_arc::rinex_arc_error;
    using veldrian_core::rtk_filter::rinex_arc::RtkRinexArcError;
    // Sends each error through a real raise and checks the exception type and text on the way, so
    // the cases below need to state only the dictionary. The returned py::dict owns its reference
    // and outlives the local exception.
    const auto detail_of = [&](const RtkRinexArcError& error) {
        const auto pending = bind::rtk_rinex_arc_error(error);
        pending.set_error();
        py::error_already_set raised;
        EXPECT_TRUE(raised.matches(module_.attr("SolveError")));
        EXPECT_EQ(py::str(raised.value()).cast<std::string>(), error.message());
        return py::dict(raised.value().attr("detail"));
    };
    // The message prints the epoch as 86400 while the dictionary keeps it as a float. Its bits
    // follow from 86400 = 1.318359375 * 2^16: the biased exponent 1039 is 0x40f and the fraction
    // starts with 518.
    expect_items(detail_of({re::Ephemeris{"G05", 86400.0, "no ephemeris"}}),
                 "{'family': 'RtkRinexArcError', 'message': 'RTK arc ephemeris lookup failed for G05 at 86400 s: no "
                 "ephemeris', 'kind': 'ephemeris', 'satellite_id': 'G05', 'epoch_j2000_s': 86400.0, "
                 "'epoch_j2000_s_bits': '40f5180000000000', 'reason': 'no ephemeris'}");
    // The coverage reason appears as a phrase in the message and as a snake-case token under
    // 'reason'.
    expect_items(detail_of({re::Ut1OutsideCoverage{veldrian_core::astro::time::DegradeReason::BeforeCoverage}}),
                 "{'family': 'RtkRinexArcError', 'message': 'the ephemeris source refused an RTK arc satellite "
                 "position: instant precedes the UT1 table coverage', 'kind': 'ut1_outside_coverage', 'reason': "
                 "'before_coverage'}");
    // Only the kind and the family of the cause are checked, so the wording and the other keys of
    // the core error may change without failing this test.
    const py::dict observation =
        detail_of({re::Observation{veldrian_core::error::Error::invalid_input("RINEX OBS version must be finite")}});
    EXPECT_EQ(observation["kind"].cast<std::string>(), "observation");
    EXPECT_EQ(observation["cause"]["family"].cast<std::string>(), "CoreError");
}
