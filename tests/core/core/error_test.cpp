/*
 * Pins the texts of the library's errors and the conversions between its error types. A table with
 * a case per alternative of the core error fixes two texts each: the display form for users and
 * the debug form that names type and fields. Further tests cover how decoder and encoder errors
 * turn into core errors, that copies own their nested errors, and how the facade puts a stage
 * prefix before an inner message. The remaining tables check number formatting and the nested
 * error types on their own. Since texts are compared exactly, a change of wording has to be made
 * here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "error.hpp"
#include "error/error.hpp"
#include "error/text_forms.hpp"
#include "observables/error.hpp"
#include "rtcm/decode_error.hpp"

using namespace veldrian_core;
using error::Box;
using error::Error;

namespace {

id::GnssSatelliteId g07() { return id::GnssSatelliteId{id::GnssSystem::Gps, 7}; }

// Expected and found sums differ by one, so the texts below show whether the two are printed in
// the right order.
terrain::DtedTileError checksum_error() {
    return {terrain::dted_tile_error::Checksum{5, 1200, 1201}};
}

// The flags run over the cell corners: this latitude at both longitudes, then the next latitude at
// both. With latitude 10 and longitude 71 the second and third corners are [10][0] and [11][71].
// The next longitude is 0 because the cell wraps around the end of the row. The earlier map has no
// gap, so its half stays empty.
ionex::IonexNodeGap later_only_gap() {
    ionex::IonexMissingNodes later{3, 10, 71, 0, {false, true, true, false}};
    return {std::nullopt, later};
}

// The value is 128 bits wide so that a test can hold a number just beyond an unsigned 64-bit
// field. Message number and field name are fixed; the tests vary width, encoding and value.
rtcm::RtcmEncodeError field_out_of_range(std::uint8_t width, rtcm::RtcmFieldEncoding encoding, __int128 value) {
    return {rtcm::encode_error::FieldOutOfRange{1005, "DF025", value, width, encoding}};
}

// One error with its two texts. The name is used to label failures and is not compared.
struct Case {
    const char* name;
    Error error;
    const char* display;
    const char* debug;
};

// Needs at least one row for each alternative of the core error; the test below fails for an
// alternative that has none.
std::vector<Case> cases() {
    using namespace error;
    // The two forms differ on purpose. Display writes 5e-9 as 0.000000005 and a preamble as 0x5A,
    // while debug writes 5e-9 and the decimal 90. Strings are quoted and escaped in debug, and
    // keep their trailing blank, as in "ED50 ". Field values are mostly distinct so that swapped
    // arguments change the text, for example posting lon=800 lat=12 against tile (46,7).
    return {
        {"parse", Parse{"bad header"}, "parse error: bad header", "Parse(\"bad header\")"},
        {"unknown satellite", UnknownSatellite{g07()}, "unknown satellite: G07",
         "UnknownSatellite(GnssSatelliteId { system: Gps, prn: 7 })"},
        {"missing glonass channel", MissingGlonassChannel{}, "missing GLONASS FDMA channel", "MissingGlonassChannel"},
        {"missing tile, negative indices", MissingTerrainTile{-34, -71}, "missing terrain tile (-34,-71)",
         "MissingTerrainTile { lat_index: -34, lon_index: -71 }"},
        // Postings print longitude first, the tile latitude first.
        {"unknown elevation", UnknownTerrainElevation{46, 7, 12, 800},
         "unknown terrain elevation at posting lon=800 lat=12 of tile (46,7)",
         "UnknownTerrainElevation { lat_index: 46, lon_index: 7, latitude_posting: 12, longitude_posting: 800 }"},
        {"non-wgs84 tile", NonWgs84TerrainTile{46, 7, {terrain::DtedHorizontalDatum::Kind::Other, "ED50 "}},
         "terrain tile (46,7) states horizontal datum \"ED50 \", not WGS84",
         "NonWgs84TerrainTile { lat_index: 46, lon_index: 7, datum: Other(\"ED50 \") }"},
        {"terrain tile", TerrainTile{46, 7, Box<terrain::DtedTileError>(checksum_error())},
         "terrain tile (46,7): DTED checksum failed for block 5: expected 1200, found 1201",
         "TerrainTile { lat_index: 46, lon_index: 7, error: Checksum { longitude_index: 5, expected: 1200, sum: 1201 } "
         "}"},
        {"tile origin", TerrainTileOrigin{"/data/n46_e007.dt1", 46, 7, 45, 7},
         "/data/n46_e007.dt1: DTED origin (45,7) does not match tile (46,7) named by the file",
         "TerrainTileOrigin { path: \"/data/n46_e007.dt1\", lat_index: 46, lon_index: 7, origin_latitude: 45, "
         "origin_longitude: 7 }"},
        {"ionex coverage", IonexOutOfCoverage{ionex::IonexCoverageError::EpochAfterLastMap},
         "IONEX out of coverage: epoch follows last map", "IonexOutOfCoverage(EpochAfterLastMap)"},
        {"ionex node gap", IonexNodesNotAvailable{Box<ionex::IonexNodeGap>(later_only_gap())},
         "IONEX nodes not available: map 3 cell [10][71] missing [10][0] [11][71]",
         "IonexNodesNotAvailable(IonexNodeGap { earlier: None, later: Some(IonexMissingNodes { map_number: 3, "
         "lat_index: 10, lon_index: 71, lon_index_next: 0, missing: [false, true, true, false] }) })"},
        {"ionex slant, no mapping declared", IonexSlantUnavailable{ionex::IonexSlantRefusal::mapping_function(std::nullopt)},
         "IONEX slant delay unavailable: the product gives no MAPPING FUNCTION; IonexMappingPolicy::SingleLayer, the "
         "default, applies 1/cos(z')",
         "IonexSlantUnavailable(MappingFunction(Absent))"},
        {"ionex slant, heights", IonexSlantUnavailable{ionex::IonexSlantRefusal::height_not_available(2, 3, 4)},
         "IONEX slant delay unavailable: height map 2 gives the height of node [3][4] as non-available",
         "IonexSlantUnavailable(HeightNotAvailable { map_number: 2, lat_index: 3, lon_index: 4 })"},
        {"ionex epoch", IonexEpoch{ionex::IonexEpochError::with_scale(ionex::IonexEpochError::Kind::NoExactUtcOffset,
                                                                      astro::time::TimeScale::Tdb)},
         "invalid input: IONEX map epoch in TDB has no exact offset to UTC",
         "IonexEpoch(NoExactUtcOffset { scale: Tdb })"},
        {"epoch out of range", EpochOutOfRange{}, "epoch out of range", "EpochOutOfRange"},
        {"insufficient nodes", InsufficientPreciseNodes{g07(), 3, 8},
         "G07: 3 precise orbit nodes serve the query, 8 are needed",
         "InsufficientPreciseNodes { sat: GnssSatelliteId { system: Gps, prn: 7 }, nodes: 3, required: 8 }"},
        {"invalid input", InvalidInput{"lat must be finite"}, "invalid input: lat must be finite",
         "InvalidInput(\"lat must be finite\")"},
        {"sp3 epoch interval",
         Sp3EpochInterval{{"target_epoch_interval_s", -30.0, sp3::Sp3EpochIntervalRejection::NotPositive}},
         "invalid input: target_epoch_interval_s -30 s is not an SP3 epoch interval: it is not positive",
         "Sp3EpochInterval(Sp3EpochIntervalError { field: \"target_epoch_interval_s\", value: -30.0, reason: "
         "NotPositive })"},
        {"merge tolerance", Sp3MergeTolerance{{sp3::merge::MergeToleranceField::Clock, 5e-9}},
         "invalid input: SP3 merge clock tolerance (s) 0.000000005 must be finite and nonnegative",
         "Sp3MergeTolerance(MergeToleranceError { field: Clock, value: 5e-9 })"},
        {"continuity options",
         ContinuityOptions{{"residual_tolerance_m", -1.0, sp3::merge::ContinuityOptionRejection::Negative}},
         "invalid input: continuity residual_tolerance_m -1 is refused: it is negative",
         "ContinuityOptions(ContinuityOptionsError { field: \"residual_tolerance_m\", value: -1.0, reason: Negative "
         "})"},
        {"sbas encode",
         Error::from(sbas::SbasEncodeError{sbas::sbas_encode_error::UnrecognizedPreamble{0x5a}}),
         "SBAS encode error: SBAS preamble 0x5A is not 0x53, 0x9A or 0xC6",
         "SbasEncode(UnrecognizedPreamble { preamble: 90 })"},
        {"rtcm encode", Error::from(field_out_of_range(12, rtcm::RtcmFieldEncoding::Unsigned, 4096)),
         "invalid input: RTCM 1005 DF025 4096 does not fit its 12-bit unsigned field (0..=4095)",
         "RtcmEncode(FieldOutOfRange { message_number: 1005, field: \"DF025\", value: 4096, width: 12, encoding: "
         "Unsigned })"},
        {"rtcm conversion",
         Error::from(rtcm::RtcmConversionError{rtcm::conversion_error::WeekMismatch{1044, 2300, 252}}),
         "invalid input: QZSS full week 2300 disagrees with 10-bit RTCM week 252",
         "RtcmConversion(WeekMismatch { message_number: 1044, full_week: 2300, week: 252 })"},
        {"ut1 after table", Ut1OutsideCoverage{astro::time::DegradeReason::AfterCoverage},
         "UT1 outside the table: instant follows the UT1 table coverage", "Ut1OutsideCoverage(AfterCoverage)"},
    };
}

}  // namespace

TEST(CoreError, DisplayAndDebugOfEveryVariant) {
    // Sized from the variant itself, so a newly added alternative gets its own slot without an
    // edit here.
    std::vector<bool> seen(std::variant_size_v<Error::Variant>, false);
    for (const Case& c : cases()) {
        // Adds the row name to the failure output; without it, failures in the loop would all
        // point at the same lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
        // Marks the alternative as covered whether or not the text checks passed, so a wrong text
        // is not also reported as a missing case.
        seen[c.error.index()] = true;
    }
    // An alternative without a row is reported by its index in the variant, which is its position
    // in the declaration.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i]) << "variant " << i << " has no case";
    }
}

TEST(CoreError, InvalidInputPrefixSharedOnlyKindsDiffer) {
    const Error invalid = error::InvalidInput{"x"};
    // A 4-bit unsigned field ends at 15, so 16 is the first value that does not fit.
    const Error encode = Error::from(field_out_of_range(4, rtcm::RtcmFieldEncoding::Unsigned, 16));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // starts-with test.
    EXPECT_EQ(invalid.display().rfind("invalid input: ", 0), 0u);
    EXPECT_EQ(encode.display().rfind("invalid input: ", 0), 0u);
    // With the prefix shared, a caller must tell the two apart by kind and not by the beginning of
    // the message.
    EXPECT_EQ(invalid.kind_name(), "invalid_input");
    EXPECT_EQ(encode.kind_name(), "rtcm_encode");
}

TEST(CoreError, ConversionsFromDecoderErrors) {
    struct Row {
        const char* name;
        Error converted;
        Error expected;
    };
    const Error inner = error::InvalidInput{"message number 1004 does not match reader 1005"};
    // Three rules are covered. Truncated input and strict-policy refusals become parse errors that
    // carry the original text. A core error inside a decode error comes out unchanged and is not
    // wrapped a second time. An encode error keeps its structured form in its own alternative, so
    // its fields remain readable.
    const Row rows[] = {
        {"out of input", Error::from(rtcm::OutOfInput{12, 3}),
         error::Parse{"RTCM body truncated: need 12 more bits, 3 remain"}},
        {"decode truncated", Error::from(rtcm::DecodeError{rtcm::OutOfInput{1, 0}}),
         error::Parse{"RTCM body truncated: need 1 more bits, 0 remain"}},
        {"decode carries core error", Error::from(rtcm::DecodeError{inner}), inner},
        {"decode strict refusal",
         Error::from(rtcm::DecodeError{rtcm::RtcmDeparture{rtcm::departure::TrailingBits{1005, {true, false, true}}}}),
         error::Parse{"RTCM 1005 carries 3 bits after its last field, not all zero (refused under the strict policy)"}},
        {"encode", Error::from(field_out_of_range(8, rtcm::RtcmFieldEncoding::SignMagnitude, -200)),
         error::RtcmEncode{Box<rtcm::RtcmEncodeError>(field_out_of_range(8, rtcm::RtcmFieldEncoding::SignMagnitude, -200))}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Compares the error values and not just their texts, so a conversion to the wrong
        // alternative fails even if it reads the same.
        EXPECT_EQ(r.converted, r.expected);
    }
    // Both decoder failures reach users as parse errors.
    EXPECT_EQ(rows[3].converted.display(),
              "parse error: RTCM 1005 carries 3 bits after its last field, not all zero (refused under the strict "
              "policy)");
}

TEST(CoreError, CopiesOwnTheirNestedErrors) {
    // Held on the heap so that the original can be destroyed while its copy is still in scope.
    auto original = std::make_unique<Error>(error::TerrainTile{46, 7, Box<terrain::DtedTileError>(checksum_error())});
    const Error copy = *original;
    const auto* original_tile = original->get_if<error::TerrainTile>()->error.get();
    const auto* copied_tile = copy.get_if<error::TerrainTile>()->error.get();
    // Different addresses show that copying duplicates the nested error instead of sharing the
    // pointer.
    EXPECT_NE(original_tile, copied_tile);
    // The text is taken while the original still exists and compared after it is gone. A copy that
    // merely pointed at the original's nested error would then read freed memory.
    const std::string before = copy.display();
    original.reset();
    EXPECT_EQ(copy.display(), before);

    Error gap = error::IonexNodesNotAvailable{Box<ionex::IonexNodeGap>(later_only_gap())};
    // Starts as another alternative, so the assignment has to replace the alternative and not just
    // its contents.
    Error assigned = error::EpochOutOfRange{};
    assigned = gap;
    EXPECT_EQ(assigned, gap);
    // Overwriting the source must leave the assigned error intact, as destroying the original did
    // for the copy above.
    gap = error::EpochOutOfRange{};
    EXPECT_EQ(assigned.display(), "IONEX nodes not available: map 3 cell [10][71] missing [10][0] [11][71]");
}

TEST(RtcmEncodeError, FieldRangeTexts) {
    struct Row {
        std::uint8_t width;
        rtcm::RtcmFieldEncoding encoding;
        __int128 value;
        const char* tail;
    };
    // The limits follow from width and encoding. Unsigned 12 bits end at 2^12 - 1 = 4095. Two's
    // complement with 8 bits runs from -128 to 127. Sign-magnitude spends one bit on the sign,
    // which leaves 7 for the size, so it stops at -127. The last row is 2^64, one past the 64-bit
    // maximum; its operand is widened before the shift, because shifting a 64-bit value by 64 is
    // undefined.
    const Row rows[] = {
        {12, rtcm::RtcmFieldEncoding::Unsigned, 4096, "4096 does not fit its 12-bit unsigned field (0..=4095)"},
        {8, rtcm::RtcmFieldEncoding::TwosComplement, 128, "128 does not fit its 8-bit two's-complement field (-128..=127)"},
        {8, rtcm::RtcmFieldEncoding::SignMagnitude, -200, "-200 does not fit its 8-bit sign-magnitude field (-127..=127)"},
        {64, rtcm::RtcmFieldEncoding::Unsigned, static_cast<__int128>(1) << 64,
         "18446744073709551616 does not fit its 64-bit unsigned field (0..=18446744073709551615)"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(field_out_of_range(r.width, r.encoding, r.value).display(), std::string("RTCM 1005 DF025 ") + r.tail);
    }
    // A field flagged as negative zero must hold the value zero, so a 5 beside the flag is a
    // contradiction and gets a message of its own.
    const rtcm::RtcmEncodeError nz{rtcm::encode_error::NegativeZeroWithValue{1020, "xn", 5}};
    EXPECT_EQ(nz.display(), "RTCM 1020 xn is marked negative zero but holds 5");
}

TEST(FacadeError, StagePrefixes) {
    const Error parse = error::Parse{"bad"};
    struct Row {
        veldrian::Error error;
        const char* display;
    };
    // The facade writes the stage, a colon and then the inner display text unchanged. A core parse
    // error therefore keeps its own prefix, as in "SP3 parse failed: parse error: bad", while
    // errors of other types bring the wording of their own type.
    const Row rows[] = {
        {{veldrian::error_case::Sp3Parse{parse}}, "SP3 parse failed: parse error: bad"},
        {{veldrian::error_case::RinexNavParse{veldrian_core::rinex_nav::NavParseError::truncated("G01")}},
         "RINEX NAV parse failed: truncated navigation record for G01"},
        {{veldrian::error_case::RinexObsParse{parse}}, "RINEX OBS parse failed: parse error: bad"},
        {{veldrian::error_case::RinexClockParse{
             veldrian_core::rinex_clock::RinexClockError::bad_field(37, "record_type", "-0.1E-03")}},
         "RINEX clock parse failed: bad RINEX clock field at line 37: record_type=-0.1E-03"},
        {{veldrian::error_case::SsrIngest{parse}}, "SSR ingest failed: parse error: bad"},
        {{veldrian::error_case::CrinexDecode{parse}}, "CRINEX decode failed: parse error: bad"},
        {{veldrian::error_case::FileRead{veldrian::IoError::invalid_data("input exceeds limit")}},
         "product file read failed: input exceeds limit"},
        {{veldrian::error_case::VelocitySolve{{veldrian_core::velocity::velocity_error::TooFewSatellites{3, 4}}}},
         "velocity solve failed: too few satellites: 3, required 4"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.error.display(), r.display);
    }
}

TEST(ErrorTextForms, Doubles) {
    struct Row {
        double value;
        const char* display;
        const char* debug;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Display never uses an exponent and drops a zero fraction, so -1.0 reads -1 and 1e16 is
    // written out in full. Debug keeps the ".0" and switches to an exponent for very large or
    // small values: 5e-9 and 1e16 get one, 1.5e-4 does not. Negative zero keeps its sign in both
    // forms.
    const Row rows[] = {
        {-1.0, "-1", "-1.0"},           {0.5, "0.5", "0.5"},          {5e-9, "0.000000005", "5e-9"},
        {-0.0, "-0", "-0.0"},           {nan, "NaN", "NaN"},          {-inf, "-inf", "-inf"},
        {1e16, "10000000000000000", "1e16"}, {123.25, "123.25", "123.25"}, {1.5e-4, "0.00015", "0.00015"},
    };
    for (const Row& r : rows) {
        // Comparing texts also lets the NaN row be checked, since NaN is not equal to itself as a
        // number.
        EXPECT_EQ(error::display_f64(r.value), r.display);
        EXPECT_EQ(error::debug_f64(r.value), r.debug);
    }
}

TEST(ObservablesError, Texts) {
    using namespace observables::observables_error;
    const observables::ObservablesError input{InvalidInput{"elevation_rad", validate::FieldErrorKind::NonFinite}};
    EXPECT_EQ(input.display(), "invalid observable input elevation_rad: not finite");
    const observables::ObservablesError ephemeris{Ephemeris{error::EpochOutOfRange{}}};
    // An ephemeris failure shows the core error's text with no prefix, so display does not reveal
    // which layer reported it; the debug form does.
    EXPECT_EQ(ephemeris.display(), "epoch out of range");
    EXPECT_EQ(ephemeris.debug(), "Ephemeris(EpochOutOfRange)");
}

TEST(NestedErrorTexts, DisplayForms) {
    using namespace sbas::sbas_encode_error;
    using namespace rtcm::departure;
    namespace dted = terrain::dted_tile_error;
    struct Row {
        // Holds an owned string because each row stores the result of a call; a pointer into that
        // temporary would dangle once the table is built. The last rows put debug text in this
        // member.
        std::string display;
        const char* expected;
    };
    // Several rows sit right at a limit. The value 4 needs three bits, one more than its 2-bit
    // field has. A 212-bit data field takes 27 bytes, or 216 bits, so 26 bytes are too few and 27
    // bytes can still set one of the 4 bits beyond the field. Reserved widths are built with the
    // layout first but printed with the actual widths first. Eight zero trailing bits are reported
    // without the "not all zero" remark.
    const Row rows[] = {
        {sbas::SbasEncodeError{FieldOutOfRange{25, "iodp", std::nullopt, 4, 2, false}}.display(),
         "SBAS message type 25 iodp value 4 does not fit 2 unsigned bits"},
        {sbas::SbasEncodeError{UnrecognizedPreamble{0x0a}}.display(), "SBAS preamble 0x0A is not 0x53, 0x9A or 0xC6"},
        {sbas::SbasEncodeError{RawPayload{63, 26, false}}.display(),
         "SBAS message type 63 raw payload holds 26 bytes, not the 27 bytes of a 212-bit data field"},
        {sbas::SbasEncodeError{RawPayload{63, 27, true}}.display(),
         "SBAS message type 63 raw payload sets bits past the 212-bit data field"},
        {sbas::SbasEncodeError{ReservedLayout{7, "tail", {4}, {}}}.display(),
         "SBAS message type 7 tail reserved segment widths [] differ from the layout [4]"},
        {sbas::SbasEncodeError{ReservedLayout{7, "tail", {4, 2}, {3, 1}}}.display(),
         "SBAS message type 7 tail reserved segment widths [3, 1] differ from the layout [4, 2]"},
        {sbas::SbasEncodeError{LongTermRecordCount{25, 1, 1, 1, 2}}.display(),
         "SBAS message type 25 long-term half 1 with velocity code 1 holds 2 records, not 1"},
        {rtcm::RtcmDeparture{FrameReservedBits{5}}.display(), "RTCM frame reserved bits are 0x05, not zero"},
        {rtcm::RtcmDeparture{TrailingBits{1077, std::vector<bool>(8, false)}}.display(),
         "RTCM 1077 carries 8 bits after its last field"},
        {rtcm::RtcmDeparture{OrderExceedsDegree{1264, 0, 3, 4}}.display(), "RTCM 1264 VTEC layer 0 order 4 exceeds degree 3"},
        {rtcm::RtcmDeparture{SsrRecordsShort{1060, 5, 4}}.display(),
         "RTCM SSR 1060 header counts 5 satellites, and the body holds 4 complete records"},
        {terrain::DtedTileError{dted::Outside{-80.0, 45.5, -81.0, 45.0}}.display(),
         "point (-80,45.5) is outside DTED tile (-81,45)"},
        {terrain::DtedTileError{dted::CoordinateOutOfRange{"longitude", "1810000E"}}.display(),
         "DTED longitude \"1810000E\" is out of range"},
        {terrain::DtedTileError{dted::Outside{-80.0, 45.5, -81.0, 45.0}}.debug(),
         "Outside { longitude: -80.0, latitude: 45.5, origin_longitude: -81.0, origin_latitude: 45.0 }"},
        {terrain::DtedTileError{dted::InvalidHemisphere{U'Q'}}.debug(), "InvalidHemisphere { hemisphere: 'Q' }"},
        {terrain::DtedTileError{dted::EmptyCoordinate{}}.debug(), "EmptyCoordinate"},
        {terrain::DtedTileError{dted::InvalidField{"bad\tfield"}}.debug(), "InvalidField(\"bad\\tfield\")"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.display, r.expected);
    }
}
