// The texts of the arc errors that wrap reference selection, cycle-slip
// preparation, code smoothing, wide-lane fixing and the ionosphere-free
// setup: a fixed prefix, then the wrapped error's structural debug form,
// for every variant of every wrapped error. The static arc error and the
// wide-lane-fixed chain error give the wrapped message unchanged; an
// impossible input keeps words that name the epoch, satellite and field.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rtk_filter/arc/arc.hpp"
#include "rtk_filter/arc/dual.hpp"
#include "rtk_filter/arc/iono_free_arc.hpp"
#include "rtk_filter/arc/static_arc.hpp"
#include "rtk_filter/arc/wide_lane_fixed.hpp"

namespace rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
namespace cb = veldrian_core::combinations;
using veldrian_core::carrier_phase::CarrierPhaseError;
using veldrian_core::rtk_filter::ImpossibleInput;

namespace {

// Each wrapped error with its debug form.
std::vector<std::pair<rtk::DoubleDifferenceError, std::string>> reference_errors() {
    namespace e = rtk::dd_error;
    // The braces nest as vector, pair, error: the innermost pair turns one alternative into a
    // DoubleDifferenceError, and its expected text follows. Three shapes occur: named fields print
    // as Name { field: value }, a lone value as Name("G05"), and an alternative without data as
    // its bare name.
    return {{{e::InvalidInput{"rtk base position_m", "out of range"}},
             R"(InvalidInput { field: "rtk base position_m", reason: "out of range" })"},
            {{e::DuplicateObservation{"G05"}}, R"(DuplicateObservation("G05"))"},
            {{e::TooFewCommonSatellites{2, 4}}, "TooFewCommonSatellites { count: 2, minimum: 4 }"},
            {{e::NoCommonReferenceSatellite{"E"}}, R"(NoCommonReferenceSatellite("E"))"},
            {{e::MissingSatellitePosition{"G05"}}, R"(MissingSatellitePosition("G05"))"},
            {{e::ReferenceSatelliteMissing{"G05"}}, R"(ReferenceSatelliteMissing("G05"))"},
            {{e::ReferenceSatelliteSingleSystem{"G05"}}, R"(ReferenceSatelliteSingleSystem("G05"))"},
            {{e::ReferenceSatelliteMissingSystem{"R"}}, R"(ReferenceSatelliteMissingSystem("R"))"},
            {{e::InvalidReferenceOption{}}, "InvalidReferenceOption"},
            // Text in double quotes, with backslash escapes.
            {{e::ReferenceSatelliteMissing{"G\"0\\5"}}, R"(ReferenceSatelliteMissing("G\"0\\5"))"}};
}

// Covers both receivers, and a reasons list with four entries as well as one with a single entry,
// so that separators and brackets are both exercised. The reasons are expected in the order they
// are given, not sorted by name.
std::vector<std::pair<rtk::CycleSlipPrepError, std::string>> slip_errors() {
    namespace e = rtk::slip_error;
    // The text of the Base row is two adjacent literals joined at compile time. The space at the
    // end of the raw half belongs to the expected text and has to stay when the line is rewrapped.
    return {{{e::InvalidInput{"rtk cycle slip code_m", "not finite"}},
             R"(InvalidInput { field: "rtk cycle slip code_m", reason: "not finite" })"},
            {{e::CycleSlipDetected{rtk::CycleSlipReceiver::Base, "G05", 3,
                                   {rtk::SlipReason::Lli, rtk::SlipReason::DataGap, rtk::SlipReason::GeometryFree,
                                    rtk::SlipReason::MelbourneWubbena}}},
             R"(CycleSlipDetected { receiver: Base, satellite_id: "G05", epoch_index: 3, )"
             "reasons: [Lli, DataGap, GeometryFree, MelbourneWubbena] }"},
            {{e::CycleSlipDetected{rtk::CycleSlipReceiver::Rover, "G14", 5, {rtk::SlipReason::Lli}}},
             R"(CycleSlipDetected { receiver: Rover, satellite_id: "G14", epoch_index: 5, reasons: [Lli] })"}};
}

// WideLaneFailed has two rows because its reason is an enum of the carrier-phase code; it is
// expected as the bare enumerator name, without quotes.
std::vector<std::pair<rtk::WideLaneError, std::string>> wide_lane_errors() {
    namespace e = rtk::wl_error;
    // Values map to the printed names in the order they are given: {"G02", 3, 5} reads as count:
    // 3, minimum: 5. The two numbers of a row differ on purpose of the check, since equal ones
    // could not reveal swapped fields.
    return {{{e::InvalidInput{"rtk wide lane min_epochs", "not positive"}},
             R"(InvalidInput { field: "rtk wide lane min_epochs", reason: "not positive" })"},
            {{e::ReferenceSatelliteMissing{"G01"}}, R"(ReferenceSatelliteMissing("G01"))"},
            {{e::WideLaneFailed{"G02", CarrierPhaseError::EqualFrequencies}},
             R"(WideLaneFailed { satellite_id: "G02", reason: EqualFrequencies })"},
            {{e::WideLaneFailed{"G02", CarrierPhaseError::InvalidFrequency}},
             R"(WideLaneFailed { satellite_id: "G02", reason: InvalidFrequency })"},
            {{e::TooFewWideLaneEpochs{"G02", 3, 5}},
             R"(TooFewWideLaneEpochs { ambiguity_id: "G02", count: 3, minimum: 5 })"},
            {{e::WideLaneNotInteger{"G02", 2.5, 3}},
             R"(WideLaneNotInteger { ambiguity_id: "G02", mean_cycles: 2.5, fixed_cycles: 3 })"},
            // A whole float keeps ".0" in the debug form; a negative integer its sign.
            {{e::WideLaneNotInteger{"G02", -4.0, -3}},
             R"(WideLaneNotInteger { ambiguity_id: "G02", mean_cycles: -4.0, fixed_cycles: -3 })"}};
}

// Two rows hold a second error, one of the ionosphere-free combination, so the debug form has to
// recurse: NarrowLaneFailed shows it in parentheses, IonosphereFreeFailed as its reason field.
std::vector<std::pair<rtk::IonosphereFreeBaselineError, std::string>> ionosphere_free_errors() {
    namespace e = rtk::if_error;
    namespace c = cb::iono_free_error;
    // UnknownBand is built with the system first but prints the band first: {"G", "l9"} becomes
    // band: "l9", system: 'G'. The system letter is a string in the code and still prints in
    // single quotes, like a character, while the band keeps double quotes.
    return {{{e::InvalidInput{"rtk if setup jd_fraction", "out of range"}},
             R"(InvalidInput { field: "rtk if setup jd_fraction", reason: "out of range" })"},
            {{e::NoEpochs{}}, "NoEpochs"},
            {{e::InconsistentFrequencies{"G02"}}, R"(InconsistentFrequencies("G02"))"},
            {{e::NarrowLaneFailed{{c::UnknownSystem{"X"}}}}, "NarrowLaneFailed(UnknownSystem('X'))"},
            {{e::IonosphereFreeFailed{"G06", {c::UnknownBand{"G", "l9"}}}},
             R"(IonosphereFreeFailed { satellite_id: "G06", reason: UnknownBand { band: "l9", system: 'G' } })"}};
}

// The third member is left empty and leaves no trace in the expected text, which is built from the
// epoch, the satellite, the field and the reason.
const ImpossibleInput kImpossible{3, "G07", std::nullopt, "rover.code_m", "not positive"};
// Shared by the three arc error tests: each arc error type has to give this same text, with no
// prefix of its own.
constexpr const char* kImpossibleText = "impossible RTK input at epoch 3, satellite G07, rover.code_m: not positive";

}  // namespace

// The debug form is compared by itself before the prefixed message, so a failure tells whether the
// inner text or the prefix changed. These are EXPECT checks, so the loops run on and report each
// variant that differs.
TEST(RtkArcErrorTexts, SequentialArcPrefixesTheDebugForm) {
    namespace e = arc::arc_error;
    // Reference and ElevationMask wrap the same error type, so the prefix is the one thing that
    // tells a failed selection from a failed mask.
    for (const auto& [inner, text] : reference_errors()) {
        EXPECT_EQ(inner.debug(), text);
        EXPECT_EQ(arc::RtkArcError{e::Reference{inner}}.message(), "RTK reference selection failed: " + text);
        EXPECT_EQ(arc::RtkArcError{e::ElevationMask{inner}}.message(),
                  "RTK arc elevation-mask preprocessing failed: " + text);
    }
    for (const auto& [inner, text] : slip_errors()) {
        EXPECT_EQ(inner.debug(), text);
        EXPECT_EQ(arc::RtkArcError{e::CycleSlipPrep{inner}}.message(),
                  "RTK arc cycle-slip preprocessing failed: " + text);
    }
    // CodeSmoothingError needs no table: it is default-constructed and has the single text
    // InvalidWindowCap here.
    EXPECT_EQ(arc::RtkArcError{e::CodeSmoothing{rtk::CodeSmoothingError{}}}.message(),
              "RTK arc code-smoothing preprocessing failed: InvalidWindowCap");
    EXPECT_EQ(arc::RtkArcError{kImpossible}.message(), kImpossibleText);
}

// The reference and slip tables had their debug forms compared in the sequential test, so just the
// prefixes are checked for them. The wide-lane table is first used here and gets both checks.
TEST(RtkArcErrorTexts, WideLaneArcPrefixesTheDebugForm) {
    namespace e = arc::wide_lane_arc_error;
    for (const auto& [inner, text] : reference_errors()) {
        EXPECT_EQ(arc::RtkWideLaneArcError{e::Reference{inner}}.message(), "RTK wide-lane reference failed: " + text);
    }
    for (const auto& [inner, text] : slip_errors()) {
        EXPECT_EQ(arc::RtkWideLaneArcError{e::CycleSlipPrep{inner}}.message(),
                  "RTK wide-lane cycle-slip prep failed: " + text);
    }
    for (const auto& [inner, text] : wide_lane_errors()) {
        EXPECT_EQ(inner.debug(), text);
        EXPECT_EQ(arc::RtkWideLaneArcError{e::WideLane{inner}}.message(), "RTK wide-lane fixing failed: " + text);
    }
    // EmptyEpochs wraps no other error, so its message is a fixed sentence with nothing appended.
    EXPECT_EQ(arc::RtkWideLaneArcError{e::EmptyEpochs{}}.message(), "RTK wide-lane arc requires at least one epoch");
    EXPECT_EQ(arc::RtkWideLaneArcError{kImpossible}.message(), kImpossibleText);
}

TEST(RtkArcErrorTexts, IonosphereFreeArcPrefixesTheDebugForm) {
    namespace e = arc::iono_free_arc_error;
    for (const auto& [inner, text] : reference_errors()) {
        EXPECT_EQ(arc::RtkIonosphereFreeArcError{e::Reference{inner}}.message(),
                  "RTK ionosphere-free reference failed: " + text);
    }
    // As with the wide-lane table, this is the one test that compares the debug forms of these
    // errors, including the two nested ones.
    for (const auto& [inner, text] : ionosphere_free_errors()) {
        EXPECT_EQ(inner.debug(), text);
        EXPECT_EQ(arc::RtkIonosphereFreeArcError{e::IonosphereFree{inner}}.message(),
                  "RTK ionosphere-free setup failed: " + text);
    }
    EXPECT_EQ(arc::RtkIonosphereFreeArcError{e::EmptyEpochs{}}.message(),
              "RTK ionosphere-free arc requires at least one epoch");
    EXPECT_EQ(arc::RtkIonosphereFreeArcError{kImpossible}.message(), kImpossibleText);
}

// Builds the nesting from the inside out: a reference error goes into a sequential arc error, that
// into a static one, and that into the chain error. The text has to come through each level
// without a second prefix.
TEST(RtkArcErrorTexts, StaticArcAndChainGiveTheWrappedMessageUnchanged) {
    const arc::RtkArcError reference{arc::arc_error::Reference{{rtk::dd_error::ReferenceSatelliteMissing{"E11"}}}};
    const std::string text = R"(RTK reference selection failed: ReferenceSatelliteMissing("E11"))";
    // An ASSERT, because the comparisons below reuse this text; if the innermost message were
    // different, they would say nothing about the wrapping.
    ASSERT_EQ(reference.message(), text);
    const arc::RtkStaticArcError in_static{arc::static_arc_error::Arc{reference}};
    EXPECT_EQ(in_static.message(), text);
    namespace f = arc::wide_lane_fixed_error;
    // The same sequential error reaches the chain by two routes, through the static arc and
    // directly, and both have to read alike.
    EXPECT_EQ(arc::RtkWideLaneFixedArcError{f::Static{in_static}}.message(), text);
    EXPECT_EQ(arc::RtkWideLaneFixedArcError{f::Sequential{reference}}.message(), text);

    // The prefix in the chain's message is the one that the wide-lane arc error sets; the chain
    // adds none.
    const arc::RtkWideLaneArcError wide_lane{
        arc::wide_lane_arc_error::WideLane{{rtk::wl_error::InvalidInput{"rtk wide lane min_epochs", "not positive"}}}};
    EXPECT_EQ(arc::RtkWideLaneFixedArcError{f::WideLane{wide_lane}}.message(),
              R"(RTK wide-lane fixing failed: InvalidInput { field: "rtk wide lane min_epochs", reason: "not positive" })");
    // NoEpochs comes from the wrapped setup error and so appears as a variant name behind the
    // prefix, unlike the arc's own EmptyEpochs, which has a sentence.
    const arc::RtkIonosphereFreeArcError setup{arc::iono_free_arc_error::IonosphereFree{{rtk::if_error::NoEpochs{}}}};
    EXPECT_EQ(arc::RtkWideLaneFixedArcError{f::IonosphereFree{setup}}.message(),
              "RTK ionosphere-free setup failed: NoEpochs");
    // This alternative belongs to the chain itself and wraps nothing, so the chain supplies the
    // words.
    EXPECT_EQ(arc::RtkWideLaneFixedArcError{f::UnsupportedMultiGnss{}}.message(),
              "wide-lane fixed RTK arc supports one constellation");
}
