// Detail dictionaries of the RTK arc refusals, every variant, including the
// ones no Python call reaches (duplicate observations, reference options, a
// filter-state length, a missing position), in the embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "rtk/cycle_slip.hpp"
#include "rtk/double_difference.hpp"
#include "rtk_filter/arc/static_arc.hpp"
#include "dict_items.hpp"
#include "rtk/error_detail_arc.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace core_rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
namespace state = veldrian_core::rtk_filter::state;

namespace {

// Holds the imported module for each test, so that its types and exceptions exist before a detail
// function runs.
class RtkArcDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

// Wraps a single refusal in the family's error type. The auto parameter makes this a template, so
// one helper serves the different alternatives.
core_rtk::DoubleDifferenceError dd(auto variant) { return core_rtk::DoubleDifferenceError{std::move(variant)}; }
arc::RtkArcError arc_error(auto variant) { return arc::RtkArcError{std::move(variant)}; }

}  // namespace

TEST_F(RtkArcDetail, DoubleDifferenceEveryVariant) {
    namespace e = core_rtk::dd_error;
    // Each text leaves out the braces and the family entry, which the loop adds. For
    // TooFewCommonSatellites{3, 4} the whole becomes {'family': 'DoubleDifferenceError', 'kind':
    // 'too_few_common_satellites', 'count': 3, 'minimum': 4}. A refusal without values ends after
    // its kind.
    const std::pair<core_rtk::DoubleDifferenceError, const char*> cases[] = {
        {dd(e::InvalidInput{"rtk base position_m", "not finite"}),
         "'kind': 'invalid_input', 'field': 'rtk base position_m', 'reason': 'not finite'"},
        {dd(e::DuplicateObservation{"G05"}), "'kind': 'duplicate_observation', 'satellite_id': 'G05'"},
        {dd(e::TooFewCommonSatellites{3, 4}), "'kind': 'too_few_common_satellites', 'count': 3, 'minimum': 4"},
        {dd(e::NoCommonReferenceSatellite{"E"}), "'kind': 'no_common_reference_satellite', 'system': 'E'"},
        {dd(e::MissingSatellitePosition{"G07"}), "'kind': 'missing_satellite_position', 'satellite_id': 'G07'"},
        {dd(e::ReferenceSatelliteMissing{"G08"}), "'kind': 'reference_satellite_missing', 'satellite_id': 'G08'"},
        {dd(e::ReferenceSatelliteSingleSystem{"G09"}),
         "'kind': 'reference_satellite_single_system', 'satellite_id': 'G09'"},
        {dd(e::ReferenceSatelliteMissingSystem{"R"}), "'kind': 'reference_satellite_missing_system', 'system': 'R'"},
        {dd(e::InvalidReferenceOption{}), "'kind': 'invalid_reference_option'"},
    };
    for (const auto& [error, body] : cases) {
        expect_items(bind::double_difference_detail(error),
                     std::string("{'family': 'DoubleDifferenceError', ") + body + "}");
    }
    // debug() is a second text form beside the dictionary: the variant's name with its fields in
    // braces, or the bare name when it has none.
    EXPECT_EQ(dd(e::TooFewCommonSatellites{3, 4}).debug(), "TooFewCommonSatellites { count: 3, minimum: 4 }");
    EXPECT_EQ(dd(e::InvalidReferenceOption{}).debug(), "InvalidReferenceOption");
}

TEST_F(RtkArcDetail, CycleSlipPrepKeepsTheReasonsInOrder) {
    using veldrian_core::carrier_phase::SlipReason;
    // Lli appears both first and last, so a list that was sorted or had its duplicates removed
    // would not match.
    const core_rtk::CycleSlipPrepError detected{core_rtk::slip_error::CycleSlipDetected{
        core_rtk::CycleSlipReceiver::Base, "G05", 3, {SlipReason::Lli, SlipReason::DataGap, SlipReason::Lli}}};
    expect_items(bind::cycle_slip_prep_detail(detected),
                 "{'family': 'CycleSlipPrepError', 'kind': 'cycle_slip_detected', 'receiver': 'base', "
                 "'satellite_id': 'G05', 'epoch_index': 3, 'reasons': ['lli', 'data_gap', 'lli']}");
    // The debug text keeps the C++ spelling of the names, DataGap rather than data_gap, and quotes
    // the satellite id.
    EXPECT_EQ(detected.debug(),
              "CycleSlipDetected { receiver: Base, satellite_id: \"G05\", epoch_index: 3, reasons: [Lli, DataGap, Lli] }");
    // Takes the other receiver and two more reasons, with epoch 0 as a valid index. Only the
    // reasons are compared.
    const core_rtk::CycleSlipPrepError mw{core_rtk::slip_error::CycleSlipDetected{
        core_rtk::CycleSlipReceiver::Rover, "E11", 0, {SlipReason::GeometryFree, SlipReason::MelbourneWubbena}}};
    EXPECT_EQ(py::repr(bind::cycle_slip_prep_detail(mw)["reasons"]).cast<std::string>(),
              "['geometry_free', 'melbourne_wubbena']");
}

TEST_F(RtkArcDetail, ArcFamilyEveryKind) {
    namespace e = arc::arc_error;
    // Builds the opening that the dictionaries share and leaves the brace open for each case to
    // close. repr() quotes and escapes the message as Python source needs. Message and kind come
    // from the error itself, so this table checks that they are passed on, not how they are
    // worded.
    const auto prefix = [](const arc::RtkArcError& error) {
        return "{'family': 'RtkArcError', 'message': " + py::repr(py::str(error.message())).cast<std::string>() +
               ", 'kind': '" + std::string(error.kind_name()) + "'";
    };
    // Each text is what follows the kind, so EmptyEpochs needs just the closing brace. Where
    // another refusal lies beneath, 'cause' holds that family's own dictionary. Keys depend on the
    // kind: a length failure adds 'expected' 16 and 'actual' 9, while a dimension overflow has no
    // such numbers and leaves both keys out instead of setting them to None.
    const std::pair<arc::RtkArcError, const char*> cases[] = {
        {arc_error(e::EmptyEpochs{}), "}"},
        {arc_error(e::TooFewSatellites{2, 4}), ", 'count': 2, 'minimum': 4}"},
        {arc_error(e::Reference{dd(core_rtk::dd_error::NoCommonReferenceSatellite{"G"})}),
         ", 'cause': {'family': 'DoubleDifferenceError', 'kind': 'no_common_reference_satellite', 'system': 'G'}}"},
        {arc_error(e::FilterState{state::FilterStateValidationError{"state.information", state::FilterStateErrorKind::Length, 16, 9}}),
         ", 'cause': {'family': 'FilterStateValidationError', 'message': 'invalid filter state state.information: "
         "length is 9, expected 16', 'field': 'state.information', 'kind': 'length', 'expected': 16, 'actual': 9}}"},
        {arc_error(e::FilterState{state::FilterStateValidationError{"state.baseline_m", state::FilterStateErrorKind::DimensionOverflow}}),
         ", 'cause': {'family': 'FilterStateValidationError', 'message': 'invalid filter state state.baseline_m: "
         "dimension overflow', 'field': 'state.baseline_m', 'kind': 'dimension_overflow'}}"},
        {arc_error(e::Update{7, {veldrian_core::rtk_filter::update::update_error::SingularGeometry{}}}),
         ", 'epoch_index': 7, 'cause': {'family': 'UpdateError', 'message': 'RTK update geometry is singular', "
         "'kind': 'singular_geometry'}}"},
        {arc_error(e::InvalidEpochTime{1}), ", 'epoch_index': 1}"},
        {arc_error(e::MissingPosition{4, "G05"}), ", 'epoch_index': 4, 'satellite_id': 'G05'}"},
        {arc_error(e::CycleSlipPrep{{core_rtk::slip_error::InvalidInput{"rtk cycle slip phase_m", "not finite"}}}),
         ", 'cause': {'family': 'CycleSlipPrepError', 'kind': 'invalid_input', 'field': 'rtk cycle slip phase_m', "
         "'reason': 'not finite'}}"},
        {arc_error(e::CodeSmoothing{}), ", 'cause': {'family': 'CodeSmoothingError', 'kind': 'invalid_window_cap'}}"},
        {arc_error(e::ElevationMask{dd(core_rtk::dd_error::InvalidInput{"rtk elevation mask_deg", "not finite"})}),
         ", 'cause': {'family': 'DoubleDifferenceError', 'kind': 'invalid_input', 'field': 'rtk elevation mask_deg', "
         "'reason': 'not finite'}}"},
    };
    for (const auto& [error, rest] : cases) expect_items(bind::rtk_arc_detail(error), prefix(error) + rest);
    // The wording is pinned here, since prefix() took it from the error. An update failure names
    // its epoch and then appends the text of its cause.
    EXPECT_EQ(arc_error(e::MissingPosition{4, "G05"}).message(), "RTK arc epoch 4 is missing a position for G05");
    EXPECT_EQ(arc_error(e::Update{7, {veldrian_core::rtk_filter::update::update_error::SingularGeometry{}}}).message(),
              "RTK arc update failed at epoch 7: RTK update geometry is singular");
}

TEST_F(RtkArcDetail, StaticFamilyAndTheEntry) {
    namespace se = arc::static_arc_error;
    // An arc refusal inside a static one passes its message up unchanged, so the same text appears
    // at both levels of the dictionary, and family and kind tell the levels apart.
    const arc::RtkStaticArcError wrapped{se::Arc{arc_error(arc::arc_error::MissingPosition{2, "G07"})}};
    EXPECT_EQ(wrapped.message(), "RTK arc epoch 2 is missing a position for G07");
    expect_items(bind::rtk_static_arc_detail(wrapped),
                 "{'family': 'RtkStaticArcError', 'message': 'RTK arc epoch 2 is missing a position for G07', 'kind': "
                 "'arc', 'cause': {'family': 'RtkArcError', 'message': 'RTK arc epoch 2 is missing a position for G07', "
                 "'kind': 'missing_position', 'epoch_index': 2, 'satellite_id': 'G07'}}");
    // The float failure follows the same pattern with another cause family: the outer kind names
    // the stage, the inner kind the reason.
    const arc::RtkStaticArcError floating{se::Float{{veldrian_core::rtk_filter::float_baseline::float_error::SingularGeometry{}}}};
    expect_items(bind::rtk_static_arc_detail(floating),
                 "{'family': 'RtkStaticArcError', 'message': 'RTK float geometry is singular', 'kind': 'float', "
                 "'cause': {'family': 'RtkFloatSolveError', 'message': 'RTK float geometry is singular', 'kind': "
                 "'singular_geometry'}}");
    const arc::RtkStaticArcError fixed{se::Fixed{{veldrian_core::rtk_filter::fixed::validated_error::Underdetermined{3, 9}}}};
    const py::dict d = bind::rtk_static_arc_detail(fixed);
    EXPECT_EQ(d["kind"].cast<std::string>(), "fixed");
    EXPECT_EQ(d["cause"]["family"].cast<std::string>(), "ValidatedFixedSolveError");

    // The entry raises SolveError whose message is the display text.
    const auto pending = bind::rtk_static_arc_error(wrapped);
    // set_error() leaves the exception in Python's error indicator. The error_already_set built
    // next takes it from there and clears it, so the two lines must stay together and in this
    // order: pybind11 expects a pending error when that object is constructed.
    pending.set_error();
    py::error_already_set raised;
    EXPECT_TRUE(raised.matches(module_.attr("SolveError")));
    EXPECT_EQ(py::str(raised.value()).cast<std::string>(), "RTK arc epoch 2 is missing a position for G07");
    // The detail dictionary travels on the exception as its detail attribute, so Python code can
    // branch on the kind without parsing the message.
    EXPECT_EQ(raised.value().attr("detail")["kind"].cast<std::string>(), "arc");
}
