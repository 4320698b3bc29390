/*
 * Checks that CODE DCB text survives the trip into a BiasSet and back, and that whatever cannot
 * survive is reported. Most tests build a small table in memory, parse it with or without
 * CodeDcbOptions, and compare records, notices, skips or the exact error. The year, month and
 * observable pair must come from the title or from the options, so many cases turn on which of the
 * two is present. Writer tests start from a parsed set: an unchanged one is restated from its
 * source lines, while one marked with another source format is generated anew from its records.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "bias/code_dcb.hpp"
#include "fixtures.hpp"

namespace {

using namespace veldrian_core::bias;
using veldrian_core::format::SkipReasonKind;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> fixture(const char* name) {
    // Binary mode keeps line endings untouched, which the byte-for-byte comparison depends on. A
    // file that cannot be opened yields an empty vector, so the caller checks for that first.
    std::ifstream in(veldrian_test::fixtures_dir() / "dcb" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds options that are always in GPS time. The month is cast because braces do not allow
// narrowing from int; receiver names the system for station rows that carry no system letter.
CodeDcbOptions options(std::string obs1, std::string obs2, int year, int month,
                       std::optional<GnssSystem> receiver = std::nullopt) {
    return {std::move(obs1), std::move(obs2), year, static_cast<std::uint8_t>(month), TimeScale::Gpst, receiver};
}

const char* kHeading = " PRN / STATION NAME        VALUE (ns)  RMS (ns)\n***   ****************    *****.***   *****.***\n";

TEST(CodeDcbReader, FixtureRestatesByteForByteAndMapsLegacyLabels) {
    for (const char* name : {"P1C1_ALL.DCB", "P1P2_ALL.DCB"}) {
        const auto input = fixture(name);
        ASSERT_FALSE(input.empty()) << name;
        // The fixtures' own titles do not settle the metadata, so without options even a
        // well-formed file is refused.
        EXPECT_EQ(parse_code_dcb_input(input, std::nullopt, BiasReadPolicy::Strict).error(),
                  BiasError{BiasError::MissingDcbMetadata{}});
        const bool p2 = std::string(name).starts_with("P1P2");
        const auto parsed = parse_code_dcb_input(input, options("P1", p2 ? "P2" : "C1", 2010, 7, GnssSystem::Gps),
                                                 BiasReadPolicy::Strict);
        ASSERT_TRUE(parsed.has_value()) << name;
        const BiasSet& set = parsed->first;
        ASSERT_FALSE(set.records.empty());
        // An unchanged set must reproduce its input exactly, through the byte writer and the
        // string writer alike.
        EXPECT_EQ(write_code_dcb_bytes(set).value(), input);
        EXPECT_EQ(write_code_dcb(set).value(), std::string(input.begin(), input.end()));
        const BiasRecord& first = set.records.front();
        // Legacy labels become observation codes: for GPS, P1 is C1W, P2 is C2W and C1 is C1C.
        EXPECT_EQ(first.obs1, "C1W");
        EXPECT_EQ(first.obs2, std::optional<std::string>(p2 ? "C2W" : "C1C"));
        // The month becomes a half-open interval in day-of-year form. July 2010 starts on day 182,
        // and 182 + 31 = 213 is 1 August.
        EXPECT_EQ(first.start_text, "2010:182:00000");
        EXPECT_EQ(first.end_text, "2010:213:00000");
        EXPECT_EQ(set.source_format, BiasSourceFormat::CodeDcb);
        EXPECT_EQ(set.mode, BiasMode::Relative);
    }
    const auto parsed = parse_code_dcb_input(fixture("P1P2_ALL.DCB"), options("P1", "P2", 2010, 7),
                                             BiasReadPolicy::Strict).value();
    const auto& g01 = parsed.first.records.front();
    // The expected value is written as a product because the comparison is exact, and 2.042 * 1e-9
    // may round differently from the literal 2.042e-9.
    EXPECT_EQ(g01.value, 2.042 * 1e-9);
    EXPECT_EQ(g01.sigma, std::optional<double>(0.013 * 1e-9));
    // Records that a loop filters out check nothing, so the flag makes the test fail if the
    // station is missing. Its name keeps the inner space, and its system is found here without a
    // receiver option.
    bool abmf = false;
    for (const auto& r : parsed.first.records) {
        if (const auto* s = std::get_if<BiasTarget::SystemStation>(&r.target.value); s && s->station == "ABMF 97103M001" && s->system == GnssSystem::Gps) {
            abmf = true;
            EXPECT_EQ(r.value, -12.572 * 1e-9);
        }
    }
    EXPECT_TRUE(abmf);
}

TEST(CodeDcbReader, TitleResolvesMetadataAndTimeSystem) {
    struct Case { const char* label; std::optional<TimeScale> scale; bool alias; };
    // "R" and "G" are the plain labels and raise no notice. Other known spellings are accepted
    // with an alias notice, and an absent label is taken as GPS time with a notice of its own.
    const Case cases[] = {
        {"R", TimeScale::Utc, false}, {"GLO", TimeScale::Utc, true}, {"GPST", TimeScale::Gpst, true},
        {"G", TimeScale::Gpst, false}, {"", TimeScale::Gpst, false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("# DCB P1-C1 2024-02 ") + c.label + "\n" + kHeading +
                                 "G07                           1.500       0.010\n";
        const auto parsed = parse_code_dcb_input(bytes_of(text), std::nullopt, BiasReadPolicy::Strict);
        ASSERT_TRUE(parsed.has_value()) << c.label;
        const BiasSet& set = parsed->first;
        EXPECT_EQ(set.time_scale, c.scale) << c.label;
        ASSERT_TRUE(set.header.dcb_meta.has_value());
        EXPECT_EQ(set.header.dcb_meta->month, 2);
        EXPECT_EQ(set.records.size(), 1u);
        // The end is the first day after the month: 31 + 29 + 1 = 61.
        EXPECT_EQ(set.records[0].end_text, "2024:061:00000");  // 2024 is a leap year
        std::vector<BiasNotice> expected;
        if (c.alias) expected.push_back({BiasNotice::DcbTimeSystemAlias{1, c.label}});
        if (std::string(c.label).empty()) expected.push_back({BiasNotice::DcbTimeSystemAssumed{}});
        // The whole list is compared, so an unexpected extra notice fails as well.
        EXPECT_EQ(set.notices, expected) << c.label;
    }
    // Labels are case-sensitive: "gpst" is unknown although "GPST" is an alias. The row also
    // leaves out the RMS column, for the sigma check below.
    const std::string unknown = std::string("# DCB P1-C1 2024-02 gpst\n") + "G07                           1.500\n";
    EXPECT_EQ(parse_code_dcb_input(bytes_of(unknown), std::nullopt, BiasReadPolicy::Strict).error(),
              (BiasError{BiasError::Departure{BiasDeparture{BiasDeparture::UnknownDcbTimeSystem{1, "gpst"}}}}));
    const auto lenient = parse_code_dcb_input(bytes_of(unknown), std::nullopt, BiasReadPolicy::Lenient).value();
    // The lenient reader gives up the time scale and the title metadata but keeps the record. A
    // missing RMS stays empty and does not turn into zero.
    EXPECT_EQ(lenient.first.time_scale, std::nullopt);
    EXPECT_EQ(lenient.first.header.dcb_meta, std::nullopt);
    EXPECT_EQ(lenient.first.records.size(), 1u);
    EXPECT_FALSE(lenient.first.records[0].sigma.has_value());
    // With options an unknown label is only a notice, even under STRICT.
    const auto with_options =
        parse_code_dcb_input(bytes_of(unknown), options("P1", "C1", 2024, 2), BiasReadPolicy::Strict).value();
    ASSERT_EQ(with_options.first.notices.size(), 1u);
    // Options that disagree with the title fail under either policy.
    for (auto policy : {BiasReadPolicy::Strict, BiasReadPolicy::Lenient}) {
        EXPECT_EQ(parse_code_dcb_input(bytes_of(unknown), options("P1", "P2", 2024, 2), policy).error(),
                  BiasError::invalid_input("CodeDcbOptions", "does not match title metadata"));
    }
    // A month outside the calendar is invalid input, not a departure from the format like the
    // unknown label above.
    EXPECT_EQ(parse_code_dcb_input(bytes_of("# DCB P1-C1 2024-13 G\n"), std::nullopt, BiasReadPolicy::Strict).error(),
              BiasError::invalid_input("month", "out of range"));
    EXPECT_EQ(parse_code_dcb_input({}, std::nullopt, BiasReadPolicy::Strict).error(),
              BiasError{BiasError::MissingDcbMetadata{}});
    // Empty input is fine once options supply the metadata, and gives a set without records. The
    // options are still validated, as the next two checks show.
    EXPECT_TRUE(parse_code_dcb_input({}, options("P1", "C1", 2024, 2), BiasReadPolicy::Strict)->first.records.empty());
    EXPECT_EQ(parse_code_dcb_input({}, options("X1", "C1", 2024, 2), BiasReadPolicy::Strict).error(),
              BiasError::invalid_input("pair", "unknown legacy DCB label"));
    EXPECT_EQ(parse_code_dcb_input({}, options("P1", "C1", 10000, 2), BiasReadPolicy::Strict).error(),
              BiasError::invalid_input("year", "out of range"));
}

TEST(CodeDcbReader, FreeTextTitles) {
    // The pair, year and month are picked out of running text, with "01" read as month 1.
    const auto title = parse_dcb_title_metadata("CODE'S MONTHLY GPS P1-C1 DCB SOLUTION, YEAR 2016, MONTH 01");
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->year, 2016);
    EXPECT_EQ(title->month, 1);
    EXPECT_EQ(title->obs2, "C1");
    // The second MONTH has no number after it, and that spoils the title even though the first one
    // was complete.
    EXPECT_FALSE(parse_dcb_title_metadata("P1-C1 YEAR 2016 MONTH 01 MONTH").has_value());
    // A title on line 13 is too late to count.
    std::string late(12, '\n');
    late += "# DCB P1-C1 2024-02 G\n";
    EXPECT_EQ(parse_code_dcb_input(bytes_of(late), std::nullopt, BiasReadPolicy::Strict).error(),
              BiasError{BiasError::MissingDcbMetadata{}});
}

TEST(CodeDcbReader, RowsSkippedOrLeftAsText) {
    const std::string text = std::string(kHeading) +
                             "G00                           1.000\n"            // 3 unrepresentable
                             "J01                           1.000\n"            // 4 no QZSS codes
                             "G02                           abc\n"              // 5 malformed value
                             "G03\n"                                            // 6 missing value
                             "G                             1.000\n"            // 7 receiver without name
                             "G     ALGO 40104M002         -0.734\n"            // 8 receiver row
                             "      NRC1                    2.000\n"            // 9 needs receiver system
                             "R05                           0.5         0.100\n"  // 10 GLONASS
                             "****-----\n";
    // No receiver system is given, so only two rows become records: ALGO, which carries its own G,
    // and the GLONASS satellite R05.
    const auto without = parse_code_dcb_input(bytes_of(text), options("P1", "C1", 2024, 12), BiasReadPolicy::Lenient).value();
    const BiasSet& set = without.first;
    ASSERT_EQ(set.records.size(), 2u);
    EXPECT_EQ(set.records[0].value, -0.734 * 1e-9);
    EXPECT_EQ(set.records[0].target, (BiasTarget{BiasTarget::SystemStation{GnssSystem::Gps, "ALGO 40104M002"}}));
    // The code depends on the system as well as the label: P1 is C1P for GLONASS but C1W for GPS.
    EXPECT_EQ(set.records[1].obs1, "C1P");
    // December rolls over into day 1 of the next year.
    EXPECT_EQ(set.records[1].end_text, "2025:001:00000");
    std::vector<std::pair<std::uint64_t, SkipReasonKind>> skips;
    // Only the line and the kind of reason are kept, in file order. Every skip in this input must
    // carry a line number, because the optional is dereferenced unchecked.
    for (const auto& s : without.second.skips) skips.emplace_back(*s.at.line, s.reason.kind());
    const std::vector<std::pair<std::uint64_t, SkipReasonKind>> expected = {
        {3, SkipReasonKind::UnrepresentableSatellite}, {4, SkipReasonKind::UnsupportedRecordType},
        {5, SkipReasonKind::MalformedField},           {6, SkipReasonKind::MalformedField},
        {7, SkipReasonKind::InconsistentRecord},
    };
    EXPECT_EQ(skips, expected);
    EXPECT_EQ(set.source_lines[8].role.tag, SourceLineRole::Tag::DcbTextLine);
    EXPECT_EQ(set.source_lines[10].role.tag, SourceLineRole::Tag::DcbTextLine);
    EXPECT_EQ(set.source_lines[0].role.tag, SourceLineRole::Tag::DcbTextLine);
    // The same text passes under Strict, so the bad rows are not departures that fail the parse.
    // The Galileo option turns NRC1 into a record between ALGO and R05.
    const auto with = parse_code_dcb_input(bytes_of(text), options("P1", "C1", 2024, 12, GnssSystem::Galileo),
                                           BiasReadPolicy::Strict).value();
    ASSERT_EQ(with.first.records.size(), 3u);
    EXPECT_EQ(with.first.records[1].target, (BiasTarget{BiasTarget::SystemStation{GnssSystem::Galileo, "NRC1"}}));
    EXPECT_EQ(with.first.records[1].obs2, std::optional<std::string>("C1C"));
}

TEST(CodeDcbWriter, GeneratedFileReadsBackAndRefusesWhatItCannotWrite) {
    const std::string text = "G07                           1.500       0.010\n"
                             "G     ALGO 40104M002         -0.734\n";
    auto set = parse_code_dcb_input(bytes_of(text), options("P1", "C1", 2024, 2), BiasReadPolicy::Strict)->first;
    // Without this change the writer would restate the two source rows. The title and heading
    // expected below, absent from the input, show that the text was generated.
    set.source_format = BiasSourceFormat::BiasSinex;  // force generation
    const std::string written = write_code_dcb(set).value();
    EXPECT_EQ(written, std::string("# DCB P1-C1 2024-02 G\n") + kHeading +
                           "G07                           1.500       0.010\n"
                           "G     ALGO 40104M002         -0.734\n");
    // No options are needed now, because the generated title carries the metadata. Its plain "G"
    // label also raises no notice.
    const auto back = parse_code_dcb_input(bytes_of(written), std::nullopt, BiasReadPolicy::Strict).value();
    EXPECT_TRUE(back.first.notices.empty());
    EXPECT_EQ(back.first.time_scale, TimeScale::Gpst);
    ASSERT_EQ(back.first.records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.first.records[i].value, set.records[i].value);
        EXPECT_EQ(back.first.records[i].sigma, set.records[i].sigma);
        EXPECT_EQ(back.first.records[i].target, set.records[i].target);
    }

    // Applies one edit to a fresh copy, so the cases cannot affect one another. The edit must make
    // the write fail, since the error is read without a check.
    const auto error_of = [&](auto edit) {
        BiasSet copy = set;
        edit(copy);
        return write_code_dcb(copy).error();
    };
    EXPECT_EQ(error_of([](BiasSet& s) { s.header.dcb_meta.reset(); }),
              BiasError{BiasError::MissingWriterMetadata{"dcb_meta"}});
    // Both scales change together, so the refusal concerns GLONASS time itself and not a
    // disagreement between header and set.
    EXPECT_EQ(error_of([](BiasSet& s) { s.header.dcb_meta->time_scale = TimeScale::Glonasst; s.time_scale = TimeScale::Glonasst; }),
              BiasError{BiasError::UnsupportedTimeSystem{TimeScale::Glonasst}});
    // UTC is a scale that a title can carry, but here the header still says GPS time. The error
    // names the scale of the set.
    EXPECT_EQ(error_of([](BiasSet& s) { s.time_scale = TimeScale::Utc; }),
              BiasError{BiasError::UnsupportedTimeSystem{TimeScale::Utc}});
    // Record mismatches name the record by its zero-based index, so 1 is the ALGO row.
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[1].valid_until.reset(); }),
              (BiasError{BiasError::DcbRecordMismatch{1, "validity interval"}}));
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[0].obs2 = "C2W"; }),
              (BiasError{BiasError::DcbRecordMismatch{0, "observables"}}));
    // Having a slope at all is refused, even a zero one, because the table has columns only for
    // value and RMS.
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[0].slope = 0.0; }), (BiasError{BiasError::DcbRecordMismatch{0, "slope"}}));
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[0].kind = BiasKind::Osb; }),
              BiasError::invalid_input("bias set", "CODE DCB writer requires code DSB records"));
    // Seventeen characters, one more than the station column holds.
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[1].target.value = BiasTarget::SystemStation{GnssSystem::Gps, "ABCDEFGHIJKLMNOPQ"}; }),
              BiasError::invalid_input("station", "cannot fit format"));
    // A trailing blank could not be told from the padding of the column when read back.
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[1].target.value = BiasTarget::SystemStation{GnssSystem::Gps, "ALGO "}; }),
              BiasError::invalid_input("station", "shifts fixed columns"));
    // A line break inside the name would split the row in two.
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[1].target.value = BiasTarget::SystemStation{GnssSystem::Gps, "A\nB"}; }),
              BiasError::invalid_input("station", "line injection"));
    EXPECT_EQ(error_of([](BiasSet& s) { s.records[0].sigma = std::numeric_limits<double>::infinity(); }),
              BiasError::invalid_input("sigma", "not finite"));
}

TEST(CodeDcbWriter, NumericFieldIsExactOrRefused) {
    // Seconds go in and nanoseconds come out, with three decimals, right-aligned to nine
    // characters.
    EXPECT_EQ(validate_dcb_numeric("value", -0.734 * 1e-9).value(), "   -0.734");
    // 0.0001 ns needs a fourth decimal. Rounding would silently write 0.000, so the value is
    // refused.
    EXPECT_EQ(validate_dcb_numeric("value", 0.0001 * 1e-9).error(), BiasError::invalid_input("value", "excessive precision"));
    // 100000.000 takes ten characters, one more than the field has.
    EXPECT_EQ(validate_dcb_numeric("value", 100000.0 * 1e-9).error(), BiasError::invalid_input("value", "cannot fit format"));
    EXPECT_EQ(validate_dcb_numeric("value", std::numeric_limits<double>::quiet_NaN()).error(), BiasError::invalid_input("value", "not finite"));
    // In nanoseconds this would be 1e309, beyond the range of a double. The input itself is
    // finite, so the error is about the fit and not about finiteness.
    EXPECT_EQ(validate_dcb_numeric("value", 1e300).error(), BiasError::invalid_input("value", "cannot fit format"));
}

TEST(CodeDcbWriter, RawLinesRestateOnlyAsBytes) {
    std::string text = "G01                           1.000\n";
    // The byte 0xFF cannot occur in valid UTF-8. The blank after it also ends the hex escape,
    // which would otherwise take in a following hex digit such as c.
    text += "\xff comment\n";
    const auto set = parse_code_dcb_input(bytes_of(text), options("P1", "C1", 2024, 2), BiasReadPolicy::Strict)->first;
    EXPECT_EQ(set.notices.front(), (BiasNotice{BiasNotice::InvalidUtf8{2}}));
    EXPECT_EQ(write_code_dcb(set).error(), BiasError{BiasError::InvalidUtf8Line{2}});
    EXPECT_EQ(write_code_dcb_bytes(set).value(), bytes_of(text));
}

}  // namespace
