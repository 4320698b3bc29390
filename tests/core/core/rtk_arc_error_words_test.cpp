// The arc errors that wrap reference selection, cycle-slip preparation,
// code smoothing, wide-lane fixing and the ionosphere-free setup say what
// failed in words: every variant of every wrapped error, and none in the
// notation of its variant (`InvalidInput { field: ... }`, `NoEpochs`).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtk_filter/arc/arc.hpp"
#include "rtk_filter/arc/dual.hpp"
#include "rtk_filter/arc/iono_free_arc.hpp"

namespace rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
namespace cb = veldrian_core::combinations;
using veldrian_core::carrier_phase::CarrierPhaseError;

namespace {

// One value for each alternative, without an expected text: the checks derive what to look for
// from the error's own debug() and message().
std::vector<rtk::DoubleDifferenceError> reference_errors() {
    namespace e = rtk::dd_error;
    return {{e::InvalidInput{"rtk base position_m", "out of range"}},
            {e::DuplicateObservation{"G05"}},
            {e::TooFewCommonSatellites{2, 4}},
            {e::NoCommonReferenceSatellite{"E"}},
            {e::MissingSatellitePosition{"G05"}},
            {e::ReferenceSatelliteMissing{"G05"}},
            {e::ReferenceSatelliteSingleSystem{"G05"}},
            {e::ReferenceSatelliteMissingSystem{"R"}},
            {e::InvalidReferenceOption{}}};
}

// NamesWhatFailedAndWhere reads entry 1 by its index, so new rows belong at the end.
std::vector<rtk::CycleSlipPrepError> slip_errors() {
    namespace e = rtk::slip_error;
    return {{e::InvalidInput{"rtk cycle slip code_m", "not finite"}},
            {e::CycleSlipDetected{rtk::CycleSlipReceiver::Base, "G05", 3,
                                  {rtk::SlipReason::Lli, rtk::SlipReason::DataGap, rtk::SlipReason::GeometryFree,
                                   rtk::SlipReason::MelbourneWubbena}}}};
}

// Entry 4, the WideLaneNotInteger row, is read by index further down; inserting a row before it
// would compare the wrong message.
std::vector<rtk::WideLaneError> wide_lane_errors() {
    namespace e = rtk::wl_error;
    return {{e::InvalidInput{"rtk wide lane p2_m", "not finite"}},
            {e::ReferenceSatelliteMissing{"G01"}},
            {e::WideLaneFailed{"G02", CarrierPhaseError::EqualFrequencies}},
            {e::TooFewWideLaneEpochs{"G02", 3, 5}},
            {e::WideLaneNotInteger{"G02", 2.5, 3}}};
}

// The last two rows carry a nested combination error, whose words have to reach the outer message
// as well. Entry 4 is also read by index.
std::vector<rtk::IonosphereFreeBaselineError> ionosphere_free_errors() {
    namespace e = rtk::if_error;
    namespace c = cb::iono_free_error;
    return {{e::InvalidInput{"rtk if setup jd_fraction", "out of range"}},
            {e::NoEpochs{}},
            {e::InconsistentFrequencies{"G02"}},
            {e::NarrowLaneFailed{{c::UnknownSystem{"X"}}}},
            {e::IonosphereFreeFailed{"G06", {c::UnknownBand{"G", "l9"}}}}};
}

// The message of an arc error around `inner`: the inner error's words, not
// its notation.
template <typename Inner>
void expect_words(const std::string& message, const Inner& inner) {
    // This search is what catches variants without data: a bare name such as NoEpochs has no brace
    // or quote for the loop below to find.
    EXPECT_EQ(message.find(inner.debug()), std::string::npos) << message;
    // Requires the inner words as one unbroken piece, so the arc error may add text around them
    // but not rephrase them.
    EXPECT_NE(message.find(inner.message()), std::string::npos) << message;
    // Catches notation that is not the exact debug form, for instance that of an error nested one
    // level deeper. As a result, the messages may not put ids in double quotes either.
    for (const char* notation : {"{", "}", "(\"", "\""}) {
        EXPECT_EQ(message.find(notation), std::string::npos) << message;
    }
}

}  // namespace

// Each table runs through every arc error alternative that wraps its type here; the reference
// errors go through four, as the sequential arc holds them both for the selection and for the
// elevation mask.
TEST(RtkArcErrorWords, EveryWrappedVariant) {
    for (const auto& inner : reference_errors()) {
        expect_words(arc::RtkArcError{arc::arc_error::Reference{inner}}.message(), inner);
        expect_words(arc::RtkArcError{arc::arc_error::ElevationMask{inner}}.message(), inner);
        expect_words(arc::RtkWideLaneArcError{arc::wide_lane_arc_error::Reference{inner}}.message(), inner);
        expect_words(arc::RtkIonosphereFreeArcError{arc::iono_free_arc_error::Reference{inner}}.message(), inner);
    }
    for (const auto& inner : slip_errors()) {
        expect_words(arc::RtkArcError{arc::arc_error::CycleSlipPrep{inner}}.message(), inner);
        expect_words(arc::RtkWideLaneArcError{arc::wide_lane_arc_error::CycleSlipPrep{inner}}.message(), inner);
    }
    // Default-constructed, since there is one smoothing error to check.
    const rtk::CodeSmoothingError cap;
    expect_words(arc::RtkArcError{arc::arc_error::CodeSmoothing{cap}}.message(), cap);
    for (const auto& inner : wide_lane_errors()) {
        expect_words(arc::RtkWideLaneArcError{arc::wide_lane_arc_error::WideLane{inner}}.message(), inner);
    }
    for (const auto& inner : ionosphere_free_errors()) {
        expect_words(arc::RtkIonosphereFreeArcError{arc::iono_free_arc_error::IonosphereFree{inner}}.message(), inner);
    }
}

// The containment checks above accept any wording, so three messages with the most detail are
// pinned in full.
TEST(RtkArcErrorWords, NamesWhatFailedAndWhere) {
    // Shows that the enumerators are translated: Lli becomes loss of lock, and Base becomes "on
    // the base". The reasons keep the order in which the error lists them.
    EXPECT_EQ(slip_errors()[1].message(),
              "cycle slip of G05 on the base at epoch 3 (loss of lock, data gap, geometry-free jump, "
              "Melbourne-Wubbena jump)");
    // The mean is printed with three decimals, 2.5 as 2.500, whereas the debug form gives the
    // plain 2.5.
    EXPECT_EQ(wide_lane_errors()[4].message(),
              "wide lane of ambiguity G02 is no integer: 2.500 cycles on average, nearest 3");
    // Two levels in one sentence: the satellite comes from the outer error, the band and
    // constellation from the nested one after the colon.
    EXPECT_EQ(ionosphere_free_errors()[4].message(),
              "ionosphere-free combination of G06 failed: unknown carrier band l9 for constellation G");
}
