// Error conversion into exceptions and the detail dictionaries, run in the
// embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "errors/core_detail.hpp"
#include "dgnss/dgnss.hpp"
#include "error.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "errors/solver_detail.hpp"
#include "errors/time_model.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace ce = veldrian_core::error;
using namespace veldrian_core;

namespace {

// Builds C++ error values by hand, passes them through the bind functions and compares what Python
// sees with literals. The work follows two paths. Detail functions return a dictionary directly,
// which is checked against a literal evaluated by ev. Conversions return a pending error, which
// raised throws across a pybind11 call so that the class, text and attributes of the real
// exception object can be inspected. The fixture imports _veldrian before each test body, so an
// interpreter must already be running. No file, network or receiver data is involved.
class ErrorDetail : public ::testing::Test {
protected:
    // Python caches the module in sys.modules, so imports after the first return the same object.
    // Changes made to its classes therefore carry over from one test to the next in the same
    // process.
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

// Evaluates one expression in a fresh scope that holds the Python builtins and math, so names from
// _veldrian are not reachable here. A lambda returned from it keeps its globals alive by
// reference, which is why callers may call it after scope is gone.
py::object ev(const std::string& expr) {
    py::dict scope;
    scope["math"] = py::module_::import("math");
    return py::eval(expr, scope);
}

// Raises the pending error through a pybind11-bound function, exactly as a
// binding function that throws it, and returns the caught exception.
py::object raised(const bind::PendingError& pending) {
    // The throw has to happen inside a bound function: pybind11 then catches the C++ exception at
    // the call boundary and turns it into a Python error, and the call below reports that as
    // error_already_set. The lambda holds its own copy of the pending error.
    py::cpp_function thrower([pending]() { throw pending; });
    try {
        thrower();
    } catch (py::error_already_set& e) {
        // The returned py::object takes its own reference to the exception, so it stays valid
        // after e is destroyed at the end of the handler.
        return e.value();
    }
    // Reached when the call returns normally. A fatal assertion cannot be used in a function that
    // returns a value, so the failure is recorded and None goes back to the caller, whose own
    // checks then run against None.
    ADD_FAILURE() << "nothing was raised";
    return py::none();
}

// Equal as dictionaries and in key order.
void expect_same_items(const py::dict& actual, const py::object& expected) {
    // Plain dict equality ignores key order, so the item lists are compared instead. This fixes
    // the order of the outer keys only: a nested 'cause' is a value inside a pair and compares as
    // a dict, in any order. Values compare with ==, so -0.0 matches 0.0 and True matches 1, while
    // a NaN would not match a separately created NaN.
    EXPECT_TRUE(ev("lambda a, b: list(a.items()) == list(b.items())")(actual, expected).cast<bool>())
        << py::repr(actual).cast<std::string>() << "\n  expected\n"
        << py::repr(expected).cast<std::string>();
}

// The detail dictionaries and messages show this satellite as 'G07': the system letter, then the
// number padded to two digits.
id::GnssSatelliteId g07() { return {id::GnssSystem::Gps, 7}; }

// Both strings come back twice in the expected dictionary: separately as 'path' and 'io_message',
// and joined by a colon and a space in 'message'. The operating system text is supplied here, so
// the result does not depend on a real failed open.
terrain::DtedTileError io_error() {
    return {terrain::dted_tile_error::Io{"/t/n46.dt1", "No such file or directory (os error 2)"}};
}

}  // namespace

// Pins the whole dictionary, not selected keys, so adding, renaming or reordering an outer key in
// core_error_detail shows up here. A second rule is completeness: each alternative of the error
// variant needs at least one row, and a newly added alternative fails the test until it gets one.
TEST_F(ErrorDetail, CoreDictionaryOfEveryVariant) {
    struct Row {
        ce::Error error;
        const char* expected;  // Python literal of the whole dictionary
    };
    // Arguments differ within a row so that swapped fields are noticed.
    // UnknownTerrainElevation{46, 7, 12, 800} must give latitude_posting 12 and longitude_posting
    // 800, although its message prints lon first. The RTCM row uses 1 << 70, beyond 64 bits, to
    // show that the Python integer arrives whole; its message states the signed 38-bit limits,
    // -2**37 to 2**37 - 1. An alternative whose payload has several shapes, such as TerrainTile or
    // IonexEpoch, gets a row for more than one of them.
    const Row rows[] = {
        {ce::Parse{"bad"}, "{'family': 'CoreError', 'kind': 'parse', 'message': 'parse error: bad', 'parse_message': 'bad'}"},
        {ce::UnknownSatellite{g07()},
         "{'family': 'CoreError', 'kind': 'unknown_satellite', 'message': 'unknown satellite: G07', 'satellite_id': 'G07'}"},
        {ce::MissingGlonassChannel{},
         "{'family': 'CoreError', 'kind': 'missing_glonass_channel', 'message': 'missing GLONASS FDMA channel'}"},
        {ce::MissingTerrainTile{-34, -71},
         "{'family': 'CoreError', 'kind': 'missing_terrain_tile', 'message': 'missing terrain tile (-34,-71)', "
         "'lat_index': -34, 'lon_index': -71}"},
        {ce::UnknownTerrainElevation{46, 7, 12, 800},
         "{'family': 'CoreError', 'kind': 'unknown_terrain_elevation', 'message': 'unknown terrain elevation at "
         "posting lon=800 lat=12 of tile (46,7)', 'lat_index': 46, 'lon_index': 7, 'latitude_posting': 12, "
         "'longitude_posting': 800}"},
        {ce::NonWgs84TerrainTile{1, 2, {terrain::DtedHorizontalDatum::Kind::Wgs72, ""}},
         "{'family': 'CoreError', 'kind': 'non_wgs84_terrain_tile', 'message': 'terrain tile (1,2) states horizontal "
         "datum WGS72, not WGS84', 'lat_index': 1, 'lon_index': 2, 'datum': 'WGS72'}"},
        {ce::TerrainTile{46, 7, ce::Box<terrain::DtedTileError>(io_error())},
         "{'family': 'CoreError', 'kind': 'terrain_tile', 'message': 'terrain tile (46,7): /t/n46.dt1: No such file "
         "or directory (os error 2)', 'lat_index': 46, 'lon_index': 7, 'cause': {'family': 'DtedTileError', 'kind': "
         "'io', 'path': '/t/n46.dt1', 'message': '/t/n46.dt1: No such file or directory (os error 2)', 'io_message': "
         "'No such file or directory (os error 2)'}}"},
        {ce::TerrainTile{0, 0, ce::Box<terrain::DtedTileError>({terrain::dted_tile_error::WrongHemisphere{"latitude", U'S', "N"}})},
         "{'family': 'CoreError', 'kind': 'terrain_tile', 'message': 'terrain tile (0,0): DTED latitude has "
         "hemisphere S, expected N', 'lat_index': 0, 'lon_index': 0, 'cause': {'family': 'DtedTileError', 'kind': "
         "'wrong_hemisphere', 'field': 'latitude', 'hemisphere': 'S', 'expected': 'N', 'message': 'DTED latitude has "
         "hemisphere S, expected N'}}"},
        {ce::TerrainTileOrigin{"/t/n46_e007.dt1", 46, 7, 45, 7},
         "{'family': 'CoreError', 'kind': 'terrain_tile_origin', 'message': '/t/n46_e007.dt1: DTED origin (45,7) does "
         "not match tile (46,7) named by the file', 'path': '/t/n46_e007.dt1', 'lat_index': 46, 'lon_index': 7, "
         "'origin_latitude': 45, 'origin_longitude': 7}"},
        {ce::IonexOutOfCoverage{ionex::IonexCoverageError::LatitudeOutOfRange},
         "{'family': 'CoreError', 'kind': 'ionex_out_of_coverage', 'message': 'IONEX out of coverage: latitude outside "
         "grid', 'cause': {'family': 'IonexCoverageError', 'kind': 'latitude_out_of_range', 'message': 'latitude "
         "outside grid'}}"},
        {ce::IonexNodesNotAvailable{ce::Box<ionex::IonexNodeGap>({std::nullopt, ionex::IonexMissingNodes{1, 2, 3, 4, {true, false, false, false}}})},
         "{'family': 'CoreError', 'kind': 'ionex_nodes_not_available', 'message': 'IONEX nodes not available: map 1 "
         "cell [2][3] missing [2][3]', 'cause': {'family': 'IonexNodeGap', 'kind': 'missing_nodes', 'message': 'map 1 "
         "cell [2][3] missing [2][3]', 'earlier': None, 'later': {'map_number': 1, 'lat_index': 2, 'lon_index': 3, "
         "'lon_index_next': 4, 'missing': [True, False, False, False]}}}"},
        {ce::IonexSlantUnavailable{ionex::IonexSlantRefusal::varying_heights(1, 0, 5)},
         "{'family': 'CoreError', 'kind': 'ionex_slant_unavailable', 'message': 'IONEX slant delay unavailable: height "
         "map 1 gives node [0][5] another single-layer height than the first node; the slant delay uses one shell "
         "height', 'cause': {'family': 'IonexSlantRefusal', 'message': 'height map 1 gives node [0][5] another "
         "single-layer height than the first node; the slant delay uses one shell height', 'kind': 'varying_heights', "
         "'map_number': 1, 'lat_index': 0, 'lon_index': 5}}"},
        {ce::IonexEpoch{ionex::IonexEpochError::with_scale(ionex::IonexEpochError::Kind::InsertedLeapSecond,
                                                            astro::time::TimeScale::Tai)},
         "{'family': 'CoreError', 'kind': 'ionex_epoch', 'message': 'invalid input: IONEX map epoch in TAI falls "
         "inside an inserted UTC leap second', 'cause': {'family': 'IonexEpochError', 'message': 'IONEX map epoch in "
         "TAI falls inside an inserted UTC leap second', 'scale': 'TAI', 'kind': 'inserted_leap_second'}}"},
        {ce::IonexEpoch{ionex::IonexEpochError::year_out_of_field(-400000000000)},
         "{'family': 'CoreError', 'kind': 'ionex_epoch', 'message': 'invalid input: IONEX epoch -400000000000 s from "
         "J2000 has a civil year that does not fit I6', 'cause': {'family': 'IonexEpochError', 'message': 'IONEX "
         "epoch -400000000000 s from J2000 has a civil year that does not fit I6', 'kind': 'year_out_of_field', "
         "'utc_j2000_s': -400000000000}}"},
        {ce::EpochOutOfRange{}, "{'family': 'CoreError', 'kind': 'epoch_out_of_range', 'message': 'epoch out of range'}"},
        {ce::InsufficientPreciseNodes{g07(), 3, 8},
         "{'family': 'CoreError', 'kind': 'insufficient_precise_nodes', 'message': 'G07: 3 precise orbit nodes serve "
         "the query, 8 are needed', 'satellite_id': 'G07', 'nodes': 3, 'required': 8}"},
        {ce::InvalidInput{"x"}, "{'family': 'CoreError', 'kind': 'invalid_input', 'message': 'invalid input: x', 'input_message': 'x'}"},
        {ce::Sp3EpochInterval{{"merged_epoch_interval_s", 100000.0, sp3::Sp3EpochIntervalRejection::OutsideSpecificationRange}},
         "{'family': 'CoreError', 'kind': 'sp3_epoch_interval', 'message': 'invalid input: merged_epoch_interval_s "
         "100000 s is not an SP3 epoch interval: it is outside the SP3 requirement that intervals be below 100000 s', "
         "'field': 'merged_epoch_interval_s', 'value': 100000.0, 'value_bits': '40f86a0000000000', 'reason': "
         "'outside_specification_range'}"},
        {ce::Sp3MergeTolerance{{sp3::combine::MergeToleranceField::OutlierPosition, 1.0}},
         "{'family': 'CoreError', 'kind': 'sp3_merge_tolerance', 'message': 'invalid input: SP3 merge outlier "
         "position tolerance (m) 1 must be finite and nonnegative', 'field': 'outlier_position', 'value': 1.0, "
         "'value_bits': '3ff0000000000000'}"},
        {ce::ContinuityOptions{{"speed_bound", -0.0, sp3::continuity::ContinuityOptionRejection::Negative}},
         "{'family': 'CoreError', 'kind': 'continuity_options', 'message': 'invalid input: continuity speed_bound -0 "
         "is refused: it is negative', 'field': 'speed_bound', 'value': -0.0, 'value_bits': '8000000000000000', "
         "'reason': 'negative'}"},
        {ce::Error::from(sbas::SbasEncodeError{sbas::sbas_encode_error::FieldOutOfRange{2, "prc", 5, -5000, 12, true}}),
         "{'family': 'CoreError', 'kind': 'sbas_encode', 'message': 'SBAS encode error: SBAS message type 2 prc[5] "
         "value -5000 does not fit 12 signed bits', 'cause': {'family': 'SbasEncodeError', 'kind': "
         "'sbas_field_out_of_range', 'message': 'SBAS encode error: SBAS message type 2 prc[5] value -5000 does not "
         "fit 12 signed bits', 'message_type': 2, 'field': 'prc', 'index': 5, 'value': -5000, 'width': 12, "
         "'signed': True}}"},
        {ce::Error::from(rtcm::RtcmEncodeError{rtcm::encode_error::FieldOutOfRange{1005, "DF025", static_cast<__int128>(1) << 70, 38, rtcm::RtcmFieldEncoding::TwosComplement}}),
         "{'family': 'CoreError', 'kind': 'rtcm_encode', 'message': 'invalid input: RTCM 1005 DF025 "
         "1180591620717411303424 does not fit its 38-bit two\\'s-complement field (-137438953472..=137438953471)', "
         "'cause': {'family': 'RtcmEncodeError', 'kind': 'field_out_of_range', 'message': 'invalid input: RTCM 1005 "
         "DF025 1180591620717411303424 does not fit its 38-bit two\\'s-complement field "
         "(-137438953472..=137438953471)', 'message_number': 1005, 'field': 'DF025', 'value': 2**70, 'width': 38, "
         "'encoding': 'twos_complement'}}"},
        {ce::Error::from(rtcm::RtcmConversionError{rtcm::conversion_error::UraOutOfRange{id::GnssSystem::Qzss, 17}}),
         "{'family': 'CoreError', 'kind': 'rtcm_conversion', 'message': 'invalid input: RTCM QZSS ephemeris URA index "
         "17 exceeds 4-bit range', 'cause': {'family': 'RtcmConversionError', 'kind': 'ura_out_of_range', 'message': "
         "'invalid input: RTCM QZSS ephemeris URA index 17 exceeds 4-bit range', 'system': 'J', 'index': 17}}"},
        {ce::Ut1OutsideCoverage{astro::time::DegradeReason::AfterCoverage},
         "{'family': 'CoreError', 'kind': 'ut1_outside_coverage', 'message': 'UT1 outside the table: instant follows "
         "the UT1 table coverage', 'reason': 'after_coverage'}"},
    };
    // The length comes from the variant type itself, so it grows with the variant and needs no
    // count kept by hand.
    std::vector<bool> seen(std::variant_size_v<ce::Error::Variant>, false);
    for (const Row& r : rows) {
        // All rows fail at the same assertion inside expect_same_items, so the trace is what tells
        // which error was being converted.
        SCOPED_TRACE(r.error.debug());
        expect_same_items(bind::core_error_detail(r.error), ev(r.expected));
        // index() is the zero-based position of the held alternative. Two rows with the same
        // alternative set the same flag, and the flag is set even if the comparison above failed,
        // so one wrong dictionary is not also reported as a lacking row.
        seen[r.error.index()] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i]) << "variant " << i << " has no row";
    }
}

// Checks that a double reaches Python both as a float and as 16 hexadecimal digits of its bit
// pattern, sign bit first. The digits carry what a float comparison loses: -0.0 equals 0.0, yet
// its pattern is 8000000000000000 because only the top bit is set, and the smallest subnormal,
// 5e-324, sets only the last bit.
TEST_F(ErrorDetail, FloatWriterKeepsNanAndSignBits) {
    struct Row {
        double value;
        const char* bits;
    };
    const Row rows[] = {
        {std::numeric_limits<double>::quiet_NaN(), "7ff8000000000000"},
        {1.0, "3ff0000000000000"},
        {-0.0, "8000000000000000"},
        {-std::numeric_limits<double>::infinity(), "fff0000000000000"},
        {5e-324, "0000000000000001"},
    };
    for (const Row& r : rows) {
        // This error serves as the carrier because its detail writes the same double under both
        // 'value' and 'value_bits'. The value itself need not be a plausible tolerance, since the
        // error is built directly.
        py::dict d = bind::core_error_detail(ce::Sp3MergeTolerance{{sp3::combine::MergeToleranceField::Position, r.value}});
        EXPECT_EQ(d["value_bits"].cast<std::string>(), r.bits);
        const double stored = d["value"].cast<double>();
        // NaN is unequal to itself, so EXPECT_EQ would fail on a correct result. Its exact pattern
        // is already covered by the value_bits check above.
        if (std::isnan(r.value)) {
            EXPECT_TRUE(std::isnan(stored));
        } else {
            EXPECT_EQ(stored, r.value);
            // Equality alone would accept 0.0 where -0.0 was stored, so the sign is compared
            // separately.
            EXPECT_EQ(std::signbit(stored), std::signbit(r.value));
        }
    }
}

// Covers the three forms a mapping function declaration can take in the detail: an absent one
// becomes None, a known kind becomes its code 'COSZ', and Kind::Other hands through the text
// stored with it, here 'MYFN'.
TEST_F(ErrorDetail, SlantDeclarationTexts) {
    using header = ionex::header::IonexMappingFunction;
    struct Row {
        ionex::header::IonexMappingDeclaration declaration;
        const char* expected;  // Python literal
    };
    const Row rows[] = {
        {std::nullopt, "None"},
        {header{header::Kind::CosZ, ""}, "'COSZ'"},
        {header{header::Kind::Other, "MYFN"}, "'MYFN'"},
    };
    for (const Row& r : rows) {
        py::dict d = bind::core_error_detail(ce::IonexSlantUnavailable{ionex::IonexSlantRefusal::mapping_function(r.declaration)});
        py::dict cause = d["cause"];
        EXPECT_EQ(cause["kind"].cast<std::string>(), "mapping_function");
        // Python equality lets one check serve both None and strings. The py::object wrapper turns
        // the dictionary accessor into an object before the comparison.
        EXPECT_TRUE(py::object(cause["declaration"]).equal(ev(r.expected)));
    }
}

// Checks how observables errors are wrapped, including the two kinds that carry a complete core
// error. Ephemeris and Media take over the message of the nested error without a prefix, so in
// these rows only 'kind' tells the two apart.
TEST_F(ErrorDetail, ObservablesDictionaries) {
    using namespace observables::observables_error;
    const ce::Error nested = ce::IonexOutOfCoverage{ionex::IonexCoverageError::EpochBeforeFirstMap};
    struct Row {
        observables::ObservablesError error;
        std::string expected;
    };
    // The repr of a dictionary made of strings and nested dictionaries is itself a valid Python
    // literal, so it can be spliced into the expected text and evaluated again. Because it comes
    // from core_error_detail, these rows test the embedding, not the nested content; the find
    // check after the loop makes sure the nested part is not cut short. The splice is also why Row
    // holds a std::string here.
    const std::string nested_dict = py::repr(bind::core_error_detail(nested)).cast<std::string>();
    const Row rows[] = {
        {{InvalidInput{"epochs_j2000_s", validate::FieldErrorKind::Missing}},
         "{'family': 'ObservablesError', 'message': 'invalid observable input epochs_j2000_s: missing', 'kind': "
         "'invalid_input', 'field': 'epochs_j2000_s', 'reason': 'missing'}"},
        {{InvalidInput{"x", validate::FieldErrorKind::NonFinite}},
         "{'family': 'ObservablesError', 'message': 'invalid observable input x: not finite', 'kind': "
         "'invalid_input', 'field': 'x', 'reason': 'non_finite'}"},
        {{NoEphemeris{}}, "{'family': 'ObservablesError', 'message': 'no ephemeris', 'kind': 'no_ephemeris'}"},
        {{Ephemeris{nested}},
         "{'family': 'ObservablesError', 'message': 'IONEX out of coverage: epoch precedes first map', 'kind': "
         "'ephemeris', 'cause': " + nested_dict + "}"},
        {{Media{nested}},
         "{'family': 'ObservablesError', 'message': 'IONEX out of coverage: epoch precedes first map', 'kind': "
         "'media', 'cause': " + nested_dict + "}"},
    };
    for (const Row& r : rows) {
        expect_same_items(bind::observables_error_detail(r.error), ev(r.expected));
    }
    // The nested core dictionary is complete, its own cause included.
    EXPECT_NE(nested_dict.find("'cause': {'family': 'IonexCoverageError'"), std::string::npos);
}

// Runs the usual two-step sequence: to_solve_err picks the class and text, then the attach
// function adds the dictionary. Both steps receive the same error, and that is what makes str(exc)
// agree with detail['message'].
TEST_F(ErrorDetail, AttachSetsDetailMatchingTheMessage) {
    const ce::Error error = ce::Ut1OutsideCoverage{astro::time::DegradeReason::BeforeCoverage};
    py::object exc = raised(bind::attach_core_error_detail(bind::to_solve_err(error), error));
    EXPECT_TRUE(py::isinstance(exc, bind::solve_error_type()));
    EXPECT_EQ(py::str(exc).cast<std::string>(), exc.attr("detail")["message"].cast<std::string>());
    EXPECT_EQ(exc.attr("detail")["reason"].cast<std::string>(), "before_coverage");

    // The observables error goes through its own overload of to_solve_err and its own attach
    // function, so the agreement is checked again for that pair.
    const observables::ObservablesError obs{observables::observables_error::NoEphemeris{}};
    py::object with_obs = raised(bind::attach_observables_error_detail(bind::to_solve_err(obs), obs));
    EXPECT_EQ(with_obs.attr("detail")["kind"].cast<std::string>(), "no_ephemeris");
    EXPECT_EQ(py::str(with_obs).cast<std::string>(), "no ephemeris");
}

// When setting detail fails, the attach function must hand back that failure in place of the
// original error. Here the class Frozen would have been raised, but the caller sees a
// RuntimeError.
TEST_F(ErrorDetail, AttachReturnsTheFailureOfSettingDetail) {
    // An exception object that refuses new attributes stands in for a failed assignment.
    auto refusing = []() -> py::object {
        // A lambda cannot contain a raise statement, so it throws into an empty generator, which
        // raises the given exception at once. The text is built from the attribute name: assigning
        // detail gives 'no ' + 'detail', the message checked below.
        return ev("type('Frozen', (Exception,), {'__setattr__': lambda self, k, v: (_ for _ in ()).throw(RuntimeError('no ' + k))})");
    };
    // The unary plus turns the captureless lambda into a plain function pointer, the same form as
    // the class accessors in this namespace.
    bind::PendingError pending(+refusing, "x");
    py::object exc = raised(bind::attach_core_error_detail(pending, ce::EpochOutOfRange{}));
    // PyExc_RuntimeError is a borrowed global, so it is wrapped with reinterpret_borrow, which
    // takes an extra reference. Stealing it would drop a count that this code does not own.
    EXPECT_TRUE(py::isinstance(exc, py::reinterpret_borrow<py::object>(PyExc_RuntimeError)));
    EXPECT_EQ(py::str(exc).cast<std::string>(), "no detail");
}

// Conversions on their own leave detail as None, both for plain text and for a core error; a
// dictionary needs the separate attach call. The args tuple is compared as a whole to show that
// the message is its single element.
TEST_F(ErrorDetail, PlainConversions) {
    py::object solve = raised(bind::to_solve_err(std::string("no satellites")));
    EXPECT_TRUE(py::isinstance(solve, bind::solve_error_type()));
    EXPECT_TRUE(py::object(solve.attr("args")).equal(py::make_tuple("no satellites")));
    EXPECT_TRUE(solve.attr("detail").is_none());

    py::object core = raised(bind::to_solve_err(ce::Error(ce::EpochOutOfRange{})));
    EXPECT_TRUE(py::object(core.attr("args")).equal(py::make_tuple("epoch out of range")));
    EXPECT_TRUE(core.attr("detail").is_none());

    // The text is built in layers: the outer case adds 'SP3 parse failed: ' and the core error
    // adds 'parse error: ' before the stored 'bad'.
    py::object sp3 = raised(bind::to_sp3_err(veldrian::Error{veldrian::error_case::Sp3Parse{ce::Parse{"bad"}}}));
    EXPECT_TRUE(py::isinstance(sp3, bind::sp3_parse_error_type()));
    EXPECT_EQ(py::str(sp3).cast<std::string>(), "SP3 parse failed: parse error: bad");
}

// With a context, the message starts with that context, a colon and a space; an empty context must
// not leave a stray separator in front. The reason is also exposed as a label directly on the
// exception, so callers need not parse the text.
TEST_F(ErrorDetail, Ut1OutsideCoverage) {
    struct Row {
        const char* context;
        astro::time::DegradeReason reason;
        const char* message;
        const char* label;
    };
    const Row rows[] = {
        {"", astro::time::DegradeReason::BeforeCoverage,
         "UT1 outside coverage: instant precedes the UT1 table coverage", "before_coverage"},
        {"gcrs_to_itrs", astro::time::DegradeReason::AfterCoverage,
         "gcrs_to_itrs: UT1 outside coverage: instant follows the UT1 table coverage", "after_coverage"},
    };
    for (const Row& r : rows) {
        py::object exc = raised(bind::ut1_outside_coverage_err(r.context, r.reason));
        EXPECT_TRUE(py::isinstance(exc, bind::ut1_outside_coverage_error_type()));
        EXPECT_TRUE(py::isinstance(exc, bind::veldrian_error_type()));
        // The class has both VeldrianError and ValueError among its bases, so handlers written for
        // either one catch it.
        EXPECT_TRUE(py::isinstance(exc, py::reinterpret_borrow<py::object>(PyExc_ValueError)));
        EXPECT_EQ(py::str(exc).cast<std::string>(), r.message);
        EXPECT_EQ(exc.attr("reason").cast<std::string>(), r.label);
    }
}

// The two arrays run parallel to quality::kAllQualityErrors and are matched by position. A new
// entry there needs its kind and message at the same position in both arrays, because the loop
// bound comes from kAllQualityErrors and the same i indexes all three.
TEST_F(ErrorDetail, QualityErrorKinds) {
    const char* kinds[] = {
        "invalid_elevation", "missing_cn0",       "invalid_parameter", "invalid_probability",
        "invalid_system_count", "invalid_dof",    "invalid_weight",    "invalid_reliability_parameter",
        "invalid_residuals", "invalid_design",    "singular_geometry", "missing_variances",
        "invalid_variance",
    };
    const char* messages[] = {
        "invalid elevation",          "missing C/N0",
        "invalid quality parameter",  "invalid probability",
        "invalid RAIM system count",  "invalid degrees of freedom",
        "invalid RAIM weight",        "invalid reliability parameter",
        "invalid RAIM residuals",     "invalid linearized measurement design",
        "singular or rank-deficient geometry", "residual variances are required",
        "invalid residual variance",
    };
    for (std::size_t i = 0; i < std::size(quality::kAllQualityErrors); ++i) {
        py::object exc = raised(bind::quality_err(quality::kAllQualityErrors[i]));
        EXPECT_TRUE(py::isinstance(exc, bind::quality_error_type()));
        EXPECT_EQ(exc.attr("kind").cast<std::string>(), kinds[i]);
        EXPECT_EQ(py::str(exc).cast<std::string>(), messages[i]);
    }
}

// Accepts Python integers from 0 up to and including 2**64 - 1. True passes because bool is a
// subclass of int and counts as 1. A float is refused even when it is whole, as 1.0 is, and so is
// a string of digits.
TEST_F(ErrorDetail, ClaimedChecksum64) {
    for (const char* accepted : {"0", "2**64 - 1", "True"}) {
        auto parsed = bind::parse_claimed_checksum64(ev(accepted));
        ASSERT_TRUE(parsed.has_value()) << accepted;
        EXPECT_TRUE(py::int_(*parsed).equal(ev(accepted)));
    }
    for (const char* refused : {"-1", "2**64", "1.0", "'123'", "None"}) {
        auto parsed = bind::parse_claimed_checksum64(ev(refused));
        // Fatal on purpose: the error() call below is only meaningful when no value is held.
        ASSERT_FALSE(parsed.has_value()) << refused;
        // The refusal travels as a return value, so the Python error indicator must be clear by
        // now. One left set by an inner integer conversion would surface later in an unrelated
        // call.
        EXPECT_FALSE(PyErr_Occurred());
        py::object exc = raised(parsed.error());
        // Compares the exact type, since isinstance would also accept the library's own exception
        // classes that derive from ValueError.
        EXPECT_TRUE(ev("lambda e: type(e) is ValueError")(exc).cast<bool>());
        EXPECT_EQ(py::str(exc).cast<std::string>(),
                  "claimed_checksum64 must be an integer in range 0 <= value < 2**64");
    }
}

// The exception text is the string given by the caller, while detail['message'] is written from
// the error itself. The two differ here by design of the call: 'GnssWeekTow: tow_s must be finite'
// against 'invalid time model tow_s: must be finite'.
TEST_F(ErrorDetail, TimeModelValueError) {
    const astro::time::TimeModelError error{"tow_s", "must be finite"};
    py::object exc = raised(bind::time_model_error::py_error(error, "GnssWeekTow: tow_s must be finite"));
    EXPECT_TRUE(ev("lambda e: type(e) is ValueError")(exc).cast<bool>());
    EXPECT_TRUE(py::object(exc.attr("args")).equal(py::make_tuple("GnssWeekTow: tow_s must be finite")));
    expect_same_items(exc.attr("detail"),
                      ev("{'family': 'TimeModelError', 'kind': 'invalid_input', 'message': 'invalid time model "
                         "tow_s: must be finite', 'field': 'tow_s', 'reason': 'must be finite'}"));
}

// core_error_nested_fields is called straight from C++, with no Python call in between, so its
// refusal arrives as the C++ type py::type_error and not as error_already_set.
TEST_F(ErrorDetail, NestedFieldsRefuseOtherErrors) {
    try {
        bind::core_error_nested_fields(ce::EpochOutOfRange{});
        ADD_FAILURE() << "no error";
    } catch (const py::type_error& e) {
        EXPECT_STREQ(e.what(), "nested RTCM details require an RTCM or SBAS core error");
    }
}

// The DGNSS refusals by kind: the class, the message, and the detail that
// replaces whatever the inner mapper attached. The UT1 and unsettled kinds
// need sources no Python call can hand over.
TEST_F(ErrorDetail, DgnssExceptionByKind) {
    namespace dg = veldrian_core::dgnss;
    // The expected class is stored as its accessor function and looked up only while a row is
    // checked.
    struct Row {
        dg::DgnssError error;
        py::object (*cls)();
        const char* message;
        const char* detail;
    };
    // In the first two rows the exception text equals the detail message. In the UT1 row they
    // differ: the exception uses the common UT1 wording behind the context 'DGNSS base satellite
    // state', whereas the detail carries the DGNSS error's own sentence. The middle row also shows
    // a solver error kept whole under 'cause'.
    const Row rows[] = {
        {dg::DgnssError::invalid("base_position_m[0]", "not finite"), &bind::value_error_class,
         "invalid DGNSS input base_position_m[0]: not finite",
         "{'family': 'DgnssError', 'message': 'invalid DGNSS input base_position_m[0]: not finite', "
         "'kind': 'invalid_input', 'field': 'base_position_m[0]', 'reason': 'not finite'}"},
        {dg::dgnss_error::Spp{spp::spp_error::SelectionUnsettled{7}}, &bind::selection_unsettled_error_type,
         "the satellite selection did not settle in 7 passes",
         "{'family': 'DgnssError', 'message': 'the satellite selection did not settle in 7 passes', 'kind': 'spp', "
         "'cause': {'family': 'SppError', 'message': 'the satellite selection did not settle in 7 passes', "
         "'kind': 'selection_unsettled', 'passes': 7}}"},
        {dg::dgnss_error::Ut1OutsideCoverage{astro::time::DegradeReason::AfterCoverage},
         &bind::ut1_outside_coverage_error_type,
         "DGNSS base satellite state: UT1 outside coverage: instant follows the UT1 table coverage",
         "{'family': 'DgnssError', 'message': 'the ephemeris source refused a base satellite state: instant "
         "follows the UT1 table coverage', 'kind': 'ut1_outside_coverage', 'reason': 'after_coverage'}"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        const py::object exc = raised(bind::dgnss_error(r.error));
        EXPECT_TRUE(py::isinstance(exc, r.cls()));
        EXPECT_EQ(py::str(exc).cast<std::string>(), r.message);
        expect_same_items(exc.attr("detail"), ev(r.detail));
    }
    // The pass count must be readable on the exception itself as well as inside the nested cause.
    // The index 1 refers to the SelectionUnsettled row, so reordering the table means changing it
    // here.
    EXPECT_EQ(raised(bind::dgnss_error(rows[1].error)).attr("passes").cast<int>(), 7);
}
