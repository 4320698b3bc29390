// Detail dictionaries of the RTK filter and integer-search refusals that no
// Python call reaches yet (the filter update, the antenna model, the search
// failures), and a filter run over the GSI hour, in the embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "rtk_filter/moving_baseline.hpp"
#include "rtk_filter/update.hpp"
#include "dict_items.hpp"
#include "errors/solver_detail.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace rtk = veldrian_core::rtk_filter;
using veldrian_core::ils::IlsError;

namespace {

// Each test starts with a fresh import call, so the module's init has run before any bind::
// function is called directly from C++. Python caches modules, so later tests get the same module
// object back. An interpreter has to be running already when SetUp is entered.
class RtkErrorDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

// Accepts any Python sequence, because building a py::tuple from a non-tuple converts it. The
// first three elements are read and any further ones ignored; a shorter sequence raises when the
// absent index is read.
rtk::Vec3 vec3(const py::object& values) {
    const py::tuple t = values;
    return {t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>()};
}

// The auto parameter makes this a template, so one helper wraps whichever alternative struct a
// test passes. The value is taken by copy and then moved into the error.
rtk::update::UpdateError update_error(auto variant) { return rtk::update::UpdateError{std::move(variant)}; }

}  // namespace

TEST_F(RtkErrorDetail, UpdateFamilyEveryVariant) {
    namespace ue = rtk::update::update_error;
    using rtk::state::FilterStateErrorKind;
    // Length is the kind that reports numbers: 16 and 9 show up in the message and again as
    // 'expected' and 'actual' inside 'cause'. This 'cause' is a bare kind without 'family' or
    // 'message', unlike the nested IlsError further down.
    expect_items(bind::update_detail(update_error(ue::InvalidState{"state.information", FilterStateErrorKind::Length, 16, 9})),
                 "{'family': 'UpdateError', 'message': 'invalid RTK filter state state.information: length is 9, "
                 "expected 16', 'kind': 'invalid_state', 'field': 'state.information', 'cause': {'kind': 'length', "
                 "'expected': 16, 'actual': 9}}");
    // The remaining state kinds have no sizes to report, so their 'cause' is expected to hold the
    // kind text alone.
    const std::pair<FilterStateErrorKind, const char*> kinds[] = {
        {FilterStateErrorKind::DimensionOverflow, "dimension_overflow"},
        {FilterStateErrorKind::NonFinite, "non_finite"},
        {FilterStateErrorKind::NotPositive, "not_positive"},
        {FilterStateErrorKind::NotSymmetric, "not_symmetric"},
        {FilterStateErrorKind::NotPositiveSemidefinite, "not_positive_semidefinite"},
    };
    for (const auto& [kind, text] : kinds) {
        // The two zeros fill the size slots of the struct. They must not surface in 'cause', which
        // for NonFinite is expected to be exactly {'kind': 'non_finite'}.
        const py::dict d = bind::update_detail(update_error(ue::InvalidState{"state.baseline_m", kind, 0, 0}));
        expect_items(d["cause"], std::string("{'kind': '") + text + "'}");
    }
    // Here 'expected' and 'actual' are satellite ids given as strings, while the same key names
    // hold integers in the length case above.
    expect_items(bind::update_detail(update_error(ue::ReferenceChanged{"G", "G20", "G07"})),
                 "{'family': 'UpdateError', 'message': 'RTK reference changed for constellation G: expected G20, got "
                 "G07', 'kind': 'reference_changed', 'system': 'G', 'expected': 'G20', 'actual': 'G07'}");
    expect_items(bind::update_detail(update_error(ue::UnknownReferenceSystem{"X"})),
                 "{'family': 'UpdateError', 'message': 'unknown RTK reference constellation X', 'kind': "
                 "'unknown_reference_system', 'system': 'X'}");
    expect_items(bind::update_detail(update_error(ue::MissingOffset{"G07#1"})),
                 "{'family': 'UpdateError', 'message': 'missing RTK offset for ambiguity G07#1', 'kind': "
                 "'missing_offset', 'ambiguity_id': 'G07#1'}");
    // One enum value is rendered in two ways: as words in the message ('invalid civil time') and
    // as a snake-case token under 'reason' for callers to match on.
    expect_items(bind::update_detail(update_error(ue::InvalidInput{"rtk.update.hold_sigma_m", rtk::RtkInputErrorKind::InvalidCivilTime})),
                 "{'family': 'UpdateError', 'message': 'invalid RTK update input rtk.update.hold_sigma_m: invalid "
                 "civil time', 'kind': 'invalid_input', 'field': 'rtk.update.hold_sigma_m', 'reason': "
                 "'invalid_civil_time'}");
    // A variant without data gives just family, message and kind, with no empty placeholder keys.
    expect_items(bind::update_detail(update_error(ue::SingularGeometry{})),
                 "{'family': 'UpdateError', 'message': 'RTK update geometry is singular', 'kind': 'singular_geometry'}");
    // The search failure is nested as a complete IlsError dictionary with its own family and
    // message. The outer message is a prefix followed by that same inner message, so rewording the
    // inner text changes both strings.
    expect_items(bind::update_detail(update_error(ue::Ils{IlsError::too_many_candidates(9, 8)})),
                 "{'family': 'UpdateError', 'message': 'RTK integer ambiguity search failed: integer least-squares "
                 "search evaluated 9 candidates, exceeding limit 8', 'kind': 'ils', 'cause': {'family': 'IlsError', "
                 "'message': 'integer least-squares search evaluated 9 candidates, exceeding limit 8', 'kind': "
                 "'too_many_candidates', 'evaluated': 9, 'limit': 8}}");
}

// Covers the search errors other than too_many_candidates, which the update test checks in its
// nested form.
TEST_F(RtkErrorDetail, IntegerSearchFamily) {
    const std::pair<IlsError, const char*> cases[] = {
        {IlsError::singular(), "'kind': 'singular'"},
        {IlsError::no_candidates(5), "'kind': 'no_candidates', 'evaluated': 5"},
        {IlsError::invalid_dimensions(3, 2), "'kind': 'invalid_dimensions', 'n': 3, 'rows': 2"},
        {IlsError::non_finite(), "'kind': 'non_finite'"},
        {IlsError::invalid_input("radius", "must be positive"), "'kind': 'invalid_input', 'field': 'radius', "
                                                                "'reason': 'must be positive'"},
        {IlsError::search_limit_exceeded(), "'kind': 'search_limit_exceeded'"},
    };
    // The message comes from the error itself, so this loop pins the keys and values but not the
    // wording. It is pasted between single quotes, so a message containing an apostrophe would
    // break the literal. For no_candidates(5) the text ends in 'kind': 'no_candidates',
    // 'evaluated': 5.
    for (const auto& [error, fields] : cases) {
        expect_items(bind::ils_detail(error),
                     "{'family': 'IlsError', 'message': '" + error.message() + "', " + fields + "}");
    }
}

TEST_F(RtkErrorDetail, AntennaRefusalNestsThroughEveryStage) {
    namespace fe = rtk::float_baseline::float_error;
    // The error is built from the inside out: antenna refusal, float solve, fixed solve, validated
    // solve. The dictionary reads the other way round, with the validated stage outermost.
    const rtk::float_baseline::FloatSolveError inner{fe::ReceiverAntenna{rtk::antenna::ReceiverAntennaError::MissingPcv}};
    const rtk::fixed::ValidatedFixedSolveError error{
        rtk::fixed::validated_error::Fixed{rtk::fixed::FixedSolveError{rtk::fixed::fixed_error::Float{inner}}}};
    const py::dict d = bind::validated_fixed_detail(error);
    std::vector<std::string> families;
    // dict.get returns None when the key is absent, so the walk stops by itself at the innermost
    // level, after four passes here.
    for (py::object level = d; !level.is_none(); level = py::dict(level).attr("get")("cause")) {
        const py::dict at(level);
        families.push_back(at["family"].cast<std::string>());
        const py::list keys(at.attr("keys")());
        // Python dictionaries keep insertion order, so the last key is the one added last. The
        // innermost level has no 'cause' and skips the check.
        if (at.contains("cause")) {
            EXPECT_EQ(keys[py::len(keys) - 1].cast<std::string>(), "cause");
        }
    }
    EXPECT_EQ(families, (std::vector<std::string>{"ValidatedFixedSolveError", "RtkFixedSolveError",
                                                  "RtkFloatSolveError", "ReceiverAntennaError"}));
    // Three steps down from the outermost dictionary reach the fourth level, the antenna refusal
    // itself.
    const py::dict antenna = d["cause"]["cause"]["cause"];
    expect_items(antenna, "{'family': 'ReceiverAntennaError', 'message': 'RTK receiver antenna PCV calibration is "
                          "missing', 'kind': 'missing_pcv'}");
    expect_items(bind::receiver_antenna_detail(rtk::antenna::ReceiverAntennaError::InvalidGeometry),
                 "{'family': 'ReceiverAntennaError', 'message': 'RTK receiver antenna geometry is invalid', 'kind': "
                 "'invalid_geometry'}");
}

TEST_F(RtkErrorDetail, ValidatedFamilyAndFloatBits) {
    namespace ve = rtk::fixed::validated_error;
    expect_items(bind::validated_fixed_detail({ve::DuplicateAmbiguityId{rtk::AmbiguityId("G07"), "G07", "G08"}}),
                 "{'family': 'ValidatedFixedSolveError', 'message': 'duplicate RTK ambiguity id G07 for satellites "
                 "G07 and G08', 'kind': 'duplicate_ambiguity_id', 'ambiguity_id': 'G07', 'first_satellite_id': "
                 "'G07', 'second_satellite_id': 'G08'}");
    expect_items(bind::validated_fixed_detail({ve::Underdetermined{4, 10}}),
                 "{'family': 'ValidatedFixedSolveError', 'message': 'fixed RTK system is underdetermined: 4 rows for "
                 "10 unknowns', 'kind': 'underdetermined', 'row_count': 4, 'unknown_count': 10}");
    // Only the members this test reads back are assigned; the others keep what default
    // construction gives them.
    rtk::fixed::ResidualValidationOutlier outlier;
    outlier.satellite_id = "G08";
    outlier.residual_kind = rtk::fixed::ResidualKind::Phase;
    // Negative zero compares equal to 0.0, so only the bit string can show that the sign survived:
    // the top bit alone is set, giving 8000000000000000. For 1.0 the biased exponent 1023 is 0x3ff
    // and the fraction is zero.
    outlier.residual_m = -0.0;
    outlier.sigma_m = 1.0;
    outlier.normalized_residual = std::numeric_limits<double>::quiet_NaN();
    // The same outlier is passed twice as an exclusion, so a length of 2 also shows that equal
    // entries are not merged.
    const py::dict d = bind::validated_fixed_detail({ve::ResidualValidationFailed{outlier, {outlier, outlier}}});
    const py::dict o = d["outlier"];
    EXPECT_EQ(o["residual_kind"].cast<std::string>(), "phase");
    EXPECT_EQ(o["residual_m_bits"].cast<std::string>(), "8000000000000000");
    EXPECT_EQ(o["sigma_m_bits"].cast<std::string>(), "3ff0000000000000");
    EXPECT_EQ(o["normalized_residual_bits"].cast<std::string>(), "7ff8000000000000");
    // NaN is unequal to itself, so an equality check on the value could not pass.
    EXPECT_TRUE(std::isnan(o["normalized_residual"].cast<double>()));
    EXPECT_EQ(py::len(d["exclusions"]), 2u);
    // Pins the total number of keys, so a key added to or dropped from the outlier dictionary
    // fails here even though most are not checked by name.
    EXPECT_EQ(py::len(o), 15u);
}

TEST_F(RtkErrorDetail, MovingBaselineFixedFailure) {
    namespace mb = rtk::moving_baseline;
    const mb::MovingBaselineSequenceError error{
        mb::MovingBaselineError{mb::moving_error::Fixed{rtk::fixed::FixedSolveError{
            rtk::fixed::fixed_error::Ils{IlsError::singular()}}}},
        4};
    // instance() hands over the exception object without raising it, so its type and its detail
    // attribute can be inspected directly.
    const py::object e = bind::moving_sequence_error(error).instance();
    EXPECT_TRUE(py::isinstance(e, module_.attr("SolveError")));
    const py::dict d = e.attr("detail");
    EXPECT_EQ(d["epoch_index"].cast<int>(), 4);
    const py::dict inner = d["cause"];
    EXPECT_EQ(inner["kind"].cast<std::string>(), "fixed");
    // The first 'cause' step leaves the moving-baseline error for the fixed solve, and the second
    // reaches the integer search.
    EXPECT_EQ(inner["cause"]["cause"]["family"].cast<std::string>(), "IlsError");
}

// The sequential filter over the GSI hour: static, no process noise, the
// integers held once fixed; the last epoch must be held on the peer's
// baseline.
TEST_F(RtkErrorDetail, FilterOverTheGsiHourEndsHeld) {
    // Has to come before the imports of gsi_rtk_hour and helpers, which are looked up through
    // sys.path. Index 0 puts the test directory ahead of the existing entries.
    py::module_::import("sys").attr("path").attr("insert")(0, VELDRIAN_PYTHON_TESTS_DIR);
    const py::module_ gsi = py::module_::import("gsi_rtk_hour");
    const py::tuple hour = gsi.attr("build")(module_, py::module_::import("helpers").attr("FIXTURES"));
    const py::list epochs = hour[0];
    const std::string reference = hour[1].cast<std::string>();
    const rtk::Vec3 base = vec3(gsi.attr("BASE_APPROX_M"));
    const rtk::Vec3 peer = vec3(gsi.attr("PEER_BASELINE_M"));
    const double wavelength = gsi.attr("L1_WAVELENGTH_M").cast<double>();

    std::map<rtk::AmbiguityId, double> wavelengths, offsets;
    // The filter starts from a zero vector; the peer's baseline is used only in the final
    // comparison, so the result has to come from the epochs.
    auto state = *rtk::state::FilterState::create({{"G", reference}}, {0.0, 0.0, 0.0}, 100.0, 30.0);
    const rtk::model::RtkMeasurementModel model{0.3, 0.003, rtk::model::StochasticModel::Rtklib, true};
    rtk::update::UpdateOpts options;
    rtk::update::RtkFilterScratch scratch;
    rtk::update::EpochUpdate last;
    std::size_t fixed_epochs = 0;
    for (const py::handle e : epochs) {
        // The Python object must stay alive for the whole iteration, because core_epoch is a
        // reference to the C++ epoch it holds.
        const py::object epoch = gsi.attr("rtk_epoch")(module_, e, reference, 30.0);
        const auto& core_epoch = epoch.cast<const rtk::model::Epoch&>();
        // Ambiguity ids are collected from the reference rows as well as the others before the
        // update runs. An id without an offset is what the MissingOffset refusal reports. The maps
        // live outside the loop, so ids from earlier epochs stay in them.
        for (const auto* rows : {&core_epoch.references, &core_epoch.nonref}) {
            for (const auto& row : *rows) {
                wavelengths[row.sd_ambiguity_id] = wavelength;
                offsets[row.sd_ambiguity_id] = 0.0;
            }
        }
        auto update = rtk::update::update_epoch_with_scratch(std::move(state), core_epoch, base, model, wavelengths,
                                                             offsets, options, scratch);
        // ASSERT leaves the test at once. Carrying on would dereference an update that is absent
        // and reuse a state that was already moved away.
        ASSERT_TRUE(update.has_value()) << update.error().message();
        // The state is copied out before the whole update is moved into last; in the other order
        // it would be read from a moved-from object. The assignment also refills the variable that
        // the call above emptied.
        state = update->state;
        fixed_epochs += update->integer_fixed ? 1 : 0;
        last = std::move(*update);
    }
    // Confirms that the loop saw the full set of epochs. With an empty list it would never run and
    // last would still be default-constructed.
    EXPECT_EQ(py::len(epochs), 120u);
    EXPECT_TRUE(last.integer_fixed);
    EXPECT_FALSE(last.fixed_ids.empty());
    // Straight-line distance between the two baselines, required to be under one centimetre. The
    // count of fixed epochs is printed only if that check fails.
    const double error = std::hypot(last.reported_baseline_m[0] - peer[0], last.reported_baseline_m[1] - peer[1],
                                    last.reported_baseline_m[2] - peer[2]);
    EXPECT_LT(error, 0.01) << "fixed epochs " << fixed_epochs;
}
