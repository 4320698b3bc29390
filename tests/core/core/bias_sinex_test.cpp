/*
 * Runs the Bias-SINEX reader and writer on published example files and on small files built with
 * Row and sinex_file, then checks the facade's error wrapping. Text is parsed under a Strict or
 * Lenient policy: strict_error hands back the error, lenient the set, whose notices, diagnostics
 * and source_lines are inspected. For the writer, a set that was read must be restated byte for
 * byte, and one made from records is generated, read back and compared. Many cases damage a good
 * file by text replacement, so their expected line numbers depend on the layout that sinex_file
 * produces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <variant>

#include "bias.hpp"
#include "bias/sinex_reader.hpp"
#include "bias/sinex_writer.hpp"
#include "bias_sinex_text.hpp"
#include "fixtures.hpp"
#include "validate/numbers.hpp"

namespace {

using namespace veldrian_core::bias;
using veldrian_core::format::WarningKind;
using veldrian_test::as_bytes;
using veldrian_test::Row;
using veldrian_test::sinex_file;

std::string fixture(const char* name) {
    // Binary mode keeps the line endings of the file, which the restated text is later compared
    // with. A file that cannot be opened reads as empty and fails the check by name.
    std::ifstream in(veldrian_test::fixtures_dir() / "bias-sinex" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

// The published examples (50 bias rows and three "..." elision lines in
// BIAS/SOLUTION) put the BIAS field one column early; move it into
// columns 2 to 5 (the column after it is a blank in both layouts).
std::string with_bias_field_in_place(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.starts_with("OSB ") || line.starts_with("DSB ") || line.starts_with("ISB ")) {
            // Puts a blank in front and drops the one at index 3, so OSB moves from columns 1-3 to
            // 2-4 while the rest of the row, and its length, stay as they were.
            line = " " + line.substr(0, 3) + line.substr(4);
        }
        out += line;
        start = end;
    }
    return out;
}

BiasSet lenient(const std::string& text) {
    auto parsed = parse_bias_sinex_input(as_bytes(text), BiasReadPolicy::Lenient);
    // EXPECT, since ASSERT returns without a value and does not compile in a function that returns
    // one. After a failure the caller gets an empty set.
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
    return parsed ? std::move(parsed->first) : BiasSet{};
}

BiasError strict_error(const std::string& text) {
    auto parsed = parse_bias_sinex_input(as_bytes(text), BiasReadPolicy::Strict);
    EXPECT_FALSE(parsed.has_value());
    return parsed ? BiasError::invalid_epoch() : parsed.error();
}

std::vector<BiasDeparture> departures(const BiasSet& set) {
    std::vector<BiasDeparture> out;
    for (const auto& n : set.notices) {
        if (const auto* d = std::get_if<BiasNotice::Departure>(&n.value)) out.push_back(d->departure);
    }
    return out;
}

TEST(BiasSinexReader, PublishedExamplesSkipEveryMisplacedRow) {
    for (const char* name : {"example-1a.bia", "example-1b.bia"}) {
        const std::string text = fixture(name);
        const BiasSet set = lenient(text);
        EXPECT_EQ(set.records.size(), 0u) << name;
        // The 53 are the 50 rows with the field one column early plus the three elision lines.
        // Skipped rows still count as found estimates, so the strict error sets 194 against 53.
        EXPECT_EQ(set.skipped_records, 53u) << name;
        EXPECT_EQ(set.time_scale, TimeScale::Gpst);
        EXPECT_EQ(set.clock_reference.size(), 2u);
        EXPECT_EQ(set.clock_reference.at(GnssSystem::Glonass), (std::pair<std::string, std::string>{"C1P", "C2P"}));
        // The header declares 194 estimates for 50 rows.
        EXPECT_EQ(strict_error(text), (BiasError{BiasError::Departure{{BiasDeparture::EstimateCountMismatch{194, 53, 1}}}}));
        // source_lines keeps the skipped rows too, so the whole input can be restated although no
        // record was read.
        EXPECT_EQ(restate_source_text(set.source_lines).value(), text);
    }
}

TEST(BiasSinexReader, PublishedExamplesReadWhenTheFieldIsInPlace) {
    const BiasSet absolute = lenient(with_bias_field_in_place(fixture("example-1a.bia")));
    const BiasSet relative = lenient(with_bias_field_in_place(fixture("example-1b.bia")));
    ASSERT_EQ(absolute.records.size(), 50u);
    ASSERT_EQ(relative.records.size(), 50u);
    EXPECT_EQ(absolute.mode, BiasMode::Absolute);
    EXPECT_EQ(relative.mode, BiasMode::Relative);
    EXPECT_EQ(absolute.skipped_records, 3u);
    const BiasRecord& first = absolute.records.front();
    EXPECT_EQ(first.line, 44u);
    EXPECT_EQ(first.value, 10.2472 * 1e-9);
    EXPECT_EQ(first.obs1, "C1C");
    for (const BiasRecord& r : absolute.records) EXPECT_EQ(r.kind, BiasKind::Osb);
    std::size_t dsb = 0;
    for (const BiasRecord& r : relative.records) dsb += r.kind == BiasKind::Dsb;
    EXPECT_GT(dsb, 0u);
    // The two forms of one solution: the C1W-C1C DSB of G01 is the OSB difference.
    const auto osb = [&](const char* obs) {
        for (const BiasRecord& r : absolute.records) {
            if (r.obs1 == obs && r.target.satellite()->token() == "G01") return r.value;
        }
        // A missing observable yields NaN, and since comparisons with NaN are false, the
        // EXPECT_NEAR below fails instead of passing on some default number.
        return std::numeric_limits<double>::quiet_NaN();
    };
    bool found = false;
    for (const BiasRecord& r : relative.records) {
        if (r.kind == BiasKind::Dsb && r.obs1 == "C1W" && r.obs2 == "C1C" && r.target.satellite()->token() == "G01") {
            // The tolerance of 1e-13 s is 0.0001 ns, one unit in the fourth decimal of values such
            // as 10.2472, which leaves room for the rounding of the three published numbers.
            EXPECT_NEAR(r.value, osb("C1W") - osb("C1C"), 1e-13);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(BiasSinexReader, FatalInputs) {
    EXPECT_EQ(strict_error(""), BiasError::invalid_input("input", "empty"));
    EXPECT_EQ(strict_error("\n"), BiasError::invalid_input("line 1", "missing %=BIA marker"));
    EXPECT_EQ(strict_error("%=BIA\n"), BiasError::invalid_input("line 1", "missing version"));
    auto lenient_empty = parse_bias_sinex_input({}, BiasReadPolicy::Lenient);
    EXPECT_EQ(lenient_empty.error(), BiasError::invalid_input("input", "empty"));
}

TEST(BiasSinexReader, WellFormedFileHasNoNotices) {
    Row a;
    Row b;
    b.obs1 = "C1W";
    const std::string text = sinex_file({a.line(), b.line()});
    auto parsed = parse_bias_sinex_input(as_bytes(text), BiasReadPolicy::Strict).value();
    const BiasSet& set = parsed.first;
    EXPECT_EQ(set.records.size(), 2u);
    EXPECT_TRUE(set.notices.empty());
    EXPECT_TRUE(set.diagnostics.is_empty());
    EXPECT_EQ(parsed.second, set.diagnostics);
    EXPECT_EQ(set.source_format, BiasSourceFormat::BiasSinex);
    EXPECT_EQ(set.header.reference.at(0).keyword, "DESCRIPTION");
    EXPECT_EQ(set.header.reference.at(0).value, "test");
    EXPECT_EQ(set.header.sinex->estimate_count, "00000002");
    EXPECT_EQ(set.source_lines[0].role.tag, SourceLineRole::Tag::Header);
    EXPECT_EQ(set.source_lines.back().role.tag, SourceLineRole::Tag::Footer);
    EXPECT_EQ(set.records[1].line, 11u);
    EXPECT_EQ(set.source_lines[10].role, (SourceLineRole{SourceLineRole::Tag::Record, 1}));
}

// Replaces the first match. A pattern that is not found fails the test, since the unchanged text
// would otherwise be read as if it had been damaged.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct DepartureCase {
    const char* name;
    std::string text;
    BiasDeparture first;
};

TEST(BiasSinexReader, StrictRefusesTheFirstDeparture) {
    // This one-row file has 12 lines: the header on 1, BIAS_MODE on 6, TIME_SYSTEM on 7, the start
    // of BIAS/SOLUTION on 9, the row on 10 and the footer on 12. Expected line numbers refer to
    // the text after the edit, so deleting a line moves what follows up by one.
    const std::string good = sinex_file({Row().line()});
    const std::vector<DepartureCase> cases = {
        {"version", replace(good, "%=BIA 1.00", "%=BIA 1.01"), {BiasDeparture::OtherVersion{"1.01", 1}}},
        {"leading blank", " " + good.substr(0, good.find('\n') - 1) + good.substr(good.find('\n')),
         {BiasDeparture::HeaderLayout{"header fields are not in their columns", 1}}},
        {"tabs", replace(good, "%=BIA 1.00 COD", "%=BIA\t1.00\tCOD"),
         {BiasDeparture::HeaderLayout{"header fields are not in their columns", 1}}},
        {"short header", replace(good, " A 00000001", " A 1"),
         {BiasDeparture::HeaderLayout{"header line is not 74 columns", 1}}},
        {"mode letter", replace(good, " A 00000001", " X 00000001"),
         {BiasDeparture::HeaderLayout{"bias mode is not A or R", 1}}},
        {"unclosed", replace(good, "-BIAS/SOLUTION\n", ""), {BiasDeparture::UnclosedBlock{"BIAS/SOLUTION", 9}}},
        {"footer text", replace(good, "%=ENDBIA", "%=ENDBIA x"), {BiasDeparture::UnexpectedControlLine{12}}},
        {"after footer", good + "\n", {BiasDeparture::ContentAfterFooter{13}}},
        {"count suffix", replace(good, "+BIAS/SOLUTION", "+BIAS/SOLUTION 12"), {BiasDeparture::BlockStartSuffix{9}}},
        {"mismatched end", replace(good, "-FILE/REFERENCE", "-FILE/COMMENT"),
         {BiasDeparture::MismatchedBlockEnd{"FILE/REFERENCE", "FILE/COMMENT", 4}}},
        {"unknown block", replace(good, "+FILE/REFERENCE\n", "+FILE/OTHER\n-FILE/OTHER\n+FILE/REFERENCE\n"),
         {BiasDeparture::UnknownBlock{"FILE/OTHER", 2}}},
        {"missing footer", replace(good, "%=ENDBIA\n", ""), {BiasDeparture::MissingFooter{11}}},
        {"time system", replace(good, "TIME_SYSTEM                              G", "TIME_SYSTEM GPS"),
         {BiasDeparture::NonStandardTimeSystem{7, "GPS"}}},
        {"no mode", replace(good, " BIAS_MODE                                ABSOLUTE\n", ""),
         {BiasDeparture::MissingDeclaration{"BIAS_MODE", 7}}},
        {"mode mismatch", replace(good, "ABSOLUTE", "RELATIVE"),
         {BiasDeparture::HeaderModeMismatch{"A", BiasMode::Relative, 6}}},
    };
    for (const DepartureCase& c : cases) {
        const BiasError error = strict_error(c.text);
        // Strict refuses another version with its own error type, while Lenient reports it as the
        // OtherVersion departure, so this case needs a separate comparison.
        if (const auto* v = std::get_if<BiasDeparture::OtherVersion>(&c.first.value)) {
            EXPECT_EQ(error, (BiasError{BiasError::UnsupportedVersion{v->version, 1}})) << c.name;
        } else {
            EXPECT_EQ(error, (BiasError{BiasError::Departure{c.first}})) << c.name << ": " << error.message();
        }
        // LENIENT reads the same text and reports that departure first.
        const BiasSet set = lenient(c.text);
        ASSERT_FALSE(departures(set).empty()) << c.name;
        EXPECT_EQ(departures(set).front(), c.first) << c.name;
    }
}

TEST(BiasSinexReader, LenientWarningsAndDeclaredCount) {
    std::string text = sinex_file({Row().line()});
    text = replace(text, "+BIAS/SOLUTION", "+BIAS/SOLUTION 12");
    text = replace(text, "-BIAS/SOLUTION\n", "");
    const BiasSet set = lenient(text);
    const auto& w = set.diagnostics.warnings;
    // BlockStartSuffix, UnclosedBlock, then the declared-count warning.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].kind, WarningKind::Mismatch);
    EXPECT_EQ(w[0].at.line, 9u);
    EXPECT_EQ(w[1].at.line, 9u);
    EXPECT_EQ(w[2].at.line, 9u);
    EXPECT_EQ(set.notices.at(1).text(), "Departure(UnclosedBlock { name: \"BIAS/SOLUTION\", line: 9 })");

    const BiasSet missing = lenient(replace(sinex_file({Row().line()}), "%=ENDBIA\n", ""));
    EXPECT_EQ(missing.diagnostics.warnings.at(0).kind, WarningKind::MissingMetadata);
    // Named at the last line, where the footer was looked for.
    EXPECT_EQ(missing.diagnostics.warnings.at(0).at.line, 11u);
}

TEST(BiasSinexReader, DeclarationsAndModeWarnings) {
    Row dsb;
    dsb.kind = "DSB";
    dsb.obs2 = "C1W";
    const std::string text = sinex_file(
        {Row().line(), dsb.line()},
        {" BIAS_MODE ABSOLUTE", " BIAS_MODE ABSOLUTE", " TIME_SYSTEM G", " TIME_SYSTEM E",
         " SATELLITE_CLOCK_REFERENCE_OBSERVABLES G C1W C2W", " SATELLITE_CLOCK_REFERENCE_OBSERVABLES E C1C C5Q",
         " SATELLITE_CLOCK_REFERENCE_OBSERVABLES E C1X C5X", " SATELLITE_CLOCK_REFERENCE_OBSERVABLES E C1C C5Q",
         " SATELLITE_CLOCK_REFERENCE_OBSERVABLES x C1C C5Q"});
    const BiasSet set = lenient(text);
    EXPECT_EQ(set.mode, BiasMode::Absolute);
    // G followed by E is a conflict, which drops the value altogether; neither the first nor the
    // last wins. The repeated ABSOLUTE agrees with the first, so the mode stays and the repeat is
    // just noticed.
    EXPECT_EQ(set.time_scale, std::nullopt);
    EXPECT_EQ(set.clock_reference.size(), 1u);
    EXPECT_TRUE(set.clock_reference.contains(GnssSystem::Gps));
    ASSERT_GE(set.notices.size(), 4u);
    EXPECT_EQ(set.notices[0], (BiasNotice{BiasNotice::RepeatedDeclaration{7, "BIAS_MODE"}}));
    EXPECT_EQ(set.notices[1], (BiasNotice{BiasNotice::ConflictingDeclaration{9, "TIME_SYSTEM"}}));
    EXPECT_EQ(set.notices[2],
              (BiasNotice{BiasNotice::ConflictingDeclaration{12, "SATELLITE_CLOCK_REFERENCE_OBSERVABLES"}}));
    EXPECT_EQ(set.notices[3],
              (BiasNotice{BiasNotice::ConflictingDeclaration{13, "SATELLITE_CLOCK_REFERENCE_OBSERVABLES"}}));
    ASSERT_EQ(set.diagnostics.skips.size(), 1u);
    EXPECT_EQ(set.diagnostics.skips[0].at.line, 14u);
    // The DSB in an absolute product is a mode warning on its line.
    ASSERT_EQ(set.diagnostics.warnings.size(), 1u);
    EXPECT_EQ(set.diagnostics.warnings[0].at.line, 18u);

    const BiasSet gps = lenient(sinex_file({Row().line()}, {" BIAS_MODE ABSOLUTE", " TIME_SYSTEM gps"}));
    EXPECT_EQ(gps.time_scale, std::nullopt);
    EXPECT_EQ(gps.skipped_records, 1u);
}

TEST(BiasSinexReader, InvalidUtf8LineIsKeptAndNoticed) {
    const std::string text =
        replace(sinex_file({Row().line()}), "+FILE/REFERENCE", "+FILE/COMMENT\nbad \xff byte\n-FILE/COMMENT\n+FILE/REFERENCE");
    auto parsed = parse_bias_sinex_input(as_bytes(text), BiasReadPolicy::Strict).value();
    const BiasSet& set = parsed.first;
    EXPECT_EQ(set.notices.at(0), (BiasNotice{BiasNotice::InvalidUtf8{3}}));
    // The text form refuses the line, whose decoded text no longer holds the byte; the byte form
    // below writes it back unchanged.
    EXPECT_EQ(restate_source_text(set.source_lines).error(), (BiasError{BiasError::InvalidUtf8Line{3}}));
    const auto bytes = write_bias_sinex_bytes(set).value();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(BiasSinexWriter, RestatesCrlfAndMissingFinalLineFeed) {
    std::string text = sinex_file({Row().line() + "   "});
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Cuts the final CR LF, so the last line has no ending. This, the CR LF pairs and the blanks
    // added to the row must survive, so the writer has to restate the source lines and not
    // generate new ones.
    crlf.resize(crlf.size() - 2);
    const BiasSet set = lenient(crlf);
    EXPECT_EQ(set.records.size(), 1u);
    EXPECT_EQ(write_bias_sinex(set).value(), crlf);
}

// A two-record set with no source text behind it, so the writer has to generate the file. Record 0
// has bounds and a sigma in ns; record 1 is open on both sides, in cycles, with value zero and no
// sigma.
BiasSet generated_set() {
    std::vector<BiasRecord> records;
    Row row;
    row.value = "-0.734";
    row.sigma = "0.012";
    records.push_back(parse_solution_line(row.line()).value());
    Row open;
    open.start = "";
    open.end = "";
    open.obs1 = "L1C";
    open.unit = "cyc";
    open.value = "0";
    open.sigma = "";
    records.push_back(parse_solution_line(open.line()).value());
    // With the texts cleared, the writer has to spell the open bounds from the empty epochs, which
    // gives 0000:000:00000.
    records.back().start_text.clear();
    records.back().end_text.clear();
    BiasSetHeader header;
    header.sinex = BiasSinexHeader{"1.00", "COD", "2016:327:30548", "IGS", "2016:296:00000", "2016:333:00000", "A",
                                   "00000002"};
    header.reference.push_back({"DESCRIPTION", "test", 0});
    header.description.push_back({"OBSERVATION_SAMPLING", "300", 0});
    return BiasSet::make(std::move(records), BiasMode::Absolute, TimeScale::Gpst, {}, header, {});
}

TEST(BiasSinexWriter, GeneratesAFileThatReadsBack) {
    const BiasSet set = generated_set();
    const std::string text = write_bias_sinex(set).value();
    Row first;
    first.value = "-.734";
    first.sigma = ".012";
    Row second;
    second.obs1 = "L1C";
    second.start = "0000:000:00000";
    second.end = "0000:000:00000";
    second.unit = "cyc";
    second.value = "0.";
    second.sigma = "";
    EXPECT_NE(text.find("\n" + first.line() + "\n" + second.line() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" " + veldrian_test::pad_left("OBSERVATION_SAMPLING", 39) + " 300\n"), std::string::npos);
    EXPECT_NE(text.find("+FILE/REFERENCE\n " + veldrian_test::pad_left("DESCRIPTION", 18) + " test\n-FILE/REFERENCE\n"),
              std::string::npos);
    // This row and TIME_SYSTEM are not in the header passed to make; the writer derives them from
    // mode and time_scale.
    EXPECT_NE(text.find(" " + veldrian_test::pad_left("BIAS_MODE", 39) + " ABSOLUTE\n"), std::string::npos);
    EXPECT_NE(text.find(" " + veldrian_test::pad_left("TIME_SYSTEM", 39) + " G\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with(veldrian_test::header_line(2) + "\n"));
    EXPECT_TRUE(text.ends_with("-BIAS/SOLUTION\n%=ENDBIA\n"));
    auto reread = parse_bias_sinex_input(as_bytes(text), BiasReadPolicy::Strict);
    ASSERT_TRUE(reread.has_value()) << reread.error().message();
    ASSERT_EQ(reread->first.records.size(), 2u);
    // Exact equality: the spelled -.734 times 1e-9 must give the same double, so the round trip
    // loses nothing.
    EXPECT_EQ(reread->first.records[0].value, set.records[0].value);
    EXPECT_EQ(reread->first.records[0].sigma, set.records[0].sigma);
    const auto bytes = write_bias_sinex_bytes(set).value();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(BiasSinexWriter, GeneratorRefusals) {
    struct Case {
        const char* name;
        void (*edit)(BiasSet&);
        BiasError expected;
    };
    // Each edit spoils a set that could otherwise be written. COD fits the agency field and ABCD
    // does not; G063 fits the SVN field and G0631 does not. The reader's version error names a
    // line, but a set being generated has none, hence nullopt.
    const Case cases[] = {
        {"no header", [](BiasSet& s) { s.header.sinex.reset(); }, {BiasError::MissingWriterMetadata{"sinex header"}}},
        {"no mode", [](BiasSet& s) { s.mode.reset(); }, {BiasError::MissingWriterMetadata{"mode"}}},
        {"no scale", [](BiasSet& s) { s.time_scale.reset(); }, {BiasError::MissingWriterMetadata{"time system"}}},
        {"tt", [](BiasSet& s) { s.time_scale = TimeScale::Tt; }, {BiasError::UnsupportedTimeSystem{TimeScale::Tt}}},
        {"version", [](BiasSet& s) { s.header.sinex->version = "1.01"; }, {BiasError::UnsupportedVersion{"1.01", std::nullopt}}},
        {"agency", [](BiasSet& s) { s.header.sinex->file_agency.reset(); },
         {BiasError::MissingWriterMetadata{"file agency"}}},
        {"long agency", [](BiasSet& s) { s.header.sinex->data_agency = "ABCD"; },
         BiasError::invalid_input("data agency", "cannot fit format")},
        {"time", [](BiasSet& s) { s.header.sinex->solution_end = "2016:333"; },
         BiasError::invalid_input("solution end", "cannot fit format")},
        {"star keyword", [](BiasSet& s) { s.header.reference[0].keyword = "*X"; },
         BiasError::invalid_input("header row", "keyword reads as a control line")},
        {"inner space", [](BiasSet& s) { s.header.description[0].keyword = "A B"; },
         BiasError::invalid_input("header row", "keyword is not one token")},
        {"tab value", [](BiasSet& s) { s.header.description[0].value = "a\tb"; },
         BiasError::invalid_input("header row", "contains control character")},
        {"svn", [](BiasSet& s) { s.records[0].svn = "G0631"; }, BiasError::invalid_input("svn", "cannot fit format")},
        {"station", [](BiasSet& s) {
             s.records[0].target = BiasTarget{BiasTarget::SystemStation{GnssSystem::Gps, " ABC"}};
         }, BiasError::invalid_input("station", "shifts fixed columns")},
        {"value", [](BiasSet& s) { s.records[0].value = INFINITY; }, BiasError::invalid_input("bias value", "not finite")},
    };
    for (const Case& c : cases) {
        BiasSet set = generated_set();
        c.edit(set);
        EXPECT_EQ(write_bias_sinex(set).error(), c.expected) << c.name;
    }
    // The count field has eight digits, as in 00000002, so 99999999 is the largest count and
    // 100000000 has one digit too many.
    EXPECT_EQ(format_sinex_header_line(*generated_set().header.sinex, 'A', 100000000).error(),
              BiasError::invalid_input("estimate count", "cannot fit format"));
}

TEST(BiasSinexWriter, NumberSpelling) {
    // The second argument picks the column: 0 is the value, 1 its sigma and 3 the slope sigma, as
    // the error texts show. Seconds are turned back to ns before they are spelled.
    EXPECT_EQ(spell_sinex_numeric(BiasUnit::Ns, 1, 0.012 * 1e-9).value(), ".012");
    EXPECT_EQ(spell_sinex_numeric(BiasUnit::Ns, 0, -0.734 * 1e-9).value(), "-.734");
    EXPECT_EQ(spell_sinex_numeric(BiasUnit::Ns, 0, 0.0).value(), "0.");
    EXPECT_EQ(spell_sinex_numeric(BiasUnit::Cyc, 0, 1e300).value(), "1.E300");
    // 0.1 + 0.2 needs 17 digits, 18 characters with the point. That fits the value column but not
    // the sigma column, and the writer refuses there rather than round.
    EXPECT_EQ(spell_sinex_numeric(BiasUnit::Cyc, 0, 0.1 + 0.2).value(), ".30000000000000004");
    EXPECT_EQ(spell_sinex_numeric(BiasUnit::Cyc, 1, 0.1 + 0.2).error(),
              BiasError::invalid_input("bias sigma", "cannot fit format"));
    EXPECT_EQ(spell_sinex_numeric(BiasUnit::Cyc, 3, NAN).error(), BiasError::invalid_input("bias slope sigma", "not finite"));
    // Seconds that no nanosecond text multiplies back to: some doubles near
    // 1 ns lie between the products of neighbouring nanosecond doubles.
    double x = 1e-9;
    std::optional<BiasError> refusal;
    for (int i = 0; i < 1000 && !refusal; ++i) {
        // nextafter steps through neighbouring doubles. Each one either gets a text that
        // multiplies back to exactly x or ends the loop with the refusal; a text that is merely
        // close fails the test.
        x = std::nextafter(x, 1.0);
        auto spelled = spell_sinex_numeric(BiasUnit::Ns, 0, x);
        if (spelled) {
            ASSERT_EQ(veldrian_core::validate::strict_f64(*spelled, "x").value() * 1e-9, x) << *spelled;
        } else {
            refusal = spelled.error();
        }
    }
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, BiasError::invalid_input("bias value", "excessive precision"));
    // The point goes before the exponent or at the end, and a text that already has one is left
    // alone.
    EXPECT_EQ(with_decimal_point("5E0"), "5.E0");
    EXPECT_EQ(with_decimal_point("5"), "5.");
    EXPECT_EQ(with_decimal_point("-.5"), "-.5");
}

TEST(BiasFacade, WrapsTheReaderError) {
    auto set = veldrian::parse_bias_sinex_with_policy({}, BiasReadPolicy::Strict);
    ASSERT_FALSE(set.has_value());
    // The word input stands twice because the message prefix ends with it and the refused field is
    // also named input.
    EXPECT_EQ(set.error().display(), "bias product parse failed: invalid bias input input: empty");
    const std::string text = sinex_file({Row().line()});
    auto lossy = veldrian::parse_bias_sinex_lossy_with_policy(as_bytes(text), BiasReadPolicy::Lenient).value();
    EXPECT_EQ(lossy.first, veldrian::parse_bias_sinex_with_policy(as_bytes(text), BiasReadPolicy::Lenient).value());
}

}  // namespace
