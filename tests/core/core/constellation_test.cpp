/*
 * Turns satellite names from CelesTrak element sets into catalog records, then checks how records
 * are validated, compared, written as CSV and merged with NAVCEN status pages. Many tests are
 * tables of inputs with an expected text, and a success or a failure is flattened into one string
 * so that a single comparison covers both. Small builders make element sets, records and HTML rows
 * with plain defaults, and a test overrides the part it is about. No mutable state is shared
 * between tests, but steps inside a test may build on each other, as in the merge test, where one
 * merge result is the next one's input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constellation/constellation.hpp"

namespace c = veldrian_core::constellation;
using veldrian_core::astro::omm::Omm;
using veldrian_core::astro::omm::OmmEpoch;
using veldrian_core::id::GnssSystem;

namespace {

// Passing std::nullopt as name or norad makes the element set incomplete, which the failure tests
// need. The month, day, hour, minute and second have one digit each, so the epoch text shows
// whether they are zero-padded.
Omm element_set(std::optional<std::string> name, std::optional<std::uint32_t> norad = 100) {
    Omm m;
    m.object_name = std::move(name);
    m.object_id = "2024-001A";
    m.norad_cat_id = norad;
    m.epoch = OmmEpoch{2024, 3, 5, 4, 7, 9, 120000, 5};
    return m;
}

// Flattens a lookup into one string: the error text, or the SP3 id followed by " k=" with the FDMA
// channel and the block type where they are set. "R17 k=4" therefore means slot 17, channel 4 and
// no block type.
std::string resolve(GnssSystem system, const char* name) {
    const auto r = c::record_from_omm(system, element_set(name));
    if (!r) return r.error().display();
    std::string out = r->sp3_id;
    if (r->fdma_channel) out += " k=" + std::to_string(*r->fdma_channel);
    if (r->source.celestrak->block_type) out += " " + *r->source.celestrak->block_type;
    return out;
}

// Derives sp3_id from system and prn so the three agree, and leaves svn, the channel and the
// sources at their defaults. Tests that need those set them afterwards.
c::Record record(GnssSystem system, std::uint16_t prn, std::uint32_t norad, bool active = true, bool usable = true) {
    c::Record r;
    r.system = system;
    r.prn = prn;
    r.norad_id = norad;
    r.sp3_id = c::gnss_sp3_id(system, prn);
    r.active = active;
    r.usable = usable;
    return r;
}

}  // namespace

// The rules differ by system. GPS wants one to three digits right after "PRN" and directly before
// ")", while QZSS also takes a PRN without parentheses. Galileo and GLONASS go from the
// satellite's own number to a PRN or slot, and NavIC and SBAS names are refused even when they
// contain a PRN.
TEST(ConstellationNames, PerSystemRules) {
    struct Row {
        GnssSystem system;
        const char* name;
        const char* expected;
    };
    // Some rows show what the search skips. "(PRN X)" is passed over for "(PRN 05)", and 183 is
    // passed over for 199, which becomes J07 because 192 is subtracted. GLONASS does not search
    // on: "(K1)" fails although "(751)" follows. "XBIIF" yields no block type because the type
    // must start at a word boundary.
    const Row rows[] = {
        {GnssSystem::Gps, "GPS BIIR-2  (PRN 13)", "G13 IIR"},
        {GnssSystem::Gps, "GPS BIIRM-3 (prn 7)", "G07 IIR-M"},
        {GnssSystem::Gps, "GPS BIIR-M 1 (PRN 007)", "G07 IIR-M"},
        {GnssSystem::Gps, "GPS BIIF-1  (PRN 07)", "G07 IIF"},
        {GnssSystem::Gps, "GPS BIII-1  (PRN 04)", "G04 III"},
        {GnssSystem::Gps, "GPS XBIIF (PRN 04)", "G04"},
        {GnssSystem::Gps, "GPS (PRN X) (PRN 05)", "G05"},
        {GnssSystem::Gps, "GPS (PRN 0)", R"x(CelesTrak OBJECT_NAME has no PRN: "GPS (PRN 0)")x"},
        {GnssSystem::Gps, "GPS (PRN 1234)", R"x(CelesTrak OBJECT_NAME has no PRN: "GPS (PRN 1234)")x"},
        {GnssSystem::Gps, "GPS (PRN 13 )", R"x(CelesTrak OBJECT_NAME has no PRN: "GPS (PRN 13 )")x"},
        {GnssSystem::Gps, "GPS PRN 13", R"x(CelesTrak OBJECT_NAME has no PRN: "GPS PRN 13")x"},
        {GnssSystem::BeiDou, "BEIDOU-3 M1 (C19)", "C19 BDS-3"},
        {GnssSystem::BeiDou, "BEIDOU-3S I1S (C31)", "C31 BDS-3S"},
        {GnssSystem::BeiDou, "BEIDOU-2 G1 (C01)", "C01 BDS-2"},
        {GnssSystem::Qzss, "QZS-2 (QZSS/PRN 194)", "J02"},
        {GnssSystem::Qzss, "QZS (PRN 183)", R"x(CelesTrak OBJECT_NAME has no PRN: "QZS (PRN 183)")x"},
        {GnssSystem::Qzss, "QZS PRN 183 PRN 199", "J07"},
        {GnssSystem::Galileo, "GSAT0101 (GALILEO-PFM)", "E11 IOV"},
        {GnssSystem::Galileo, "GSAT0102 (GALILEO-FM2)", "E12 IOV"},
        {GnssSystem::Galileo, "GSAT0227 (GALILEO 32)", "E06 FOC"},
        {GnssSystem::Galileo, "GSAT0228", R"x(CelesTrak OBJECT_NAME has no PRN: "GSAT0228")x"},
        {GnssSystem::Glonass, "COSMOS 2514 (751)", "R17 k=4"},
        {GnssSystem::Glonass, "COSMOS 2456 (730)", "R01 k=1"},
        {GnssSystem::Glonass, "COSMOS 2433 (703)", R"x(CelesTrak OBJECT_NAME has no PRN: "COSMOS 2433 (703)")x"},
        {GnssSystem::Glonass, "COSMOS (ABC)", R"x(CelesTrak OBJECT_NAME has no PRN: "COSMOS (ABC)")x"},
        {GnssSystem::Glonass, "COSMOS (K1) (751)", R"x(CelesTrak OBJECT_NAME has no PRN: "COSMOS (K1) (751)")x"},
        {GnssSystem::Navic, "IRNSS-1I (PRN 09)", R"x(CelesTrak OBJECT_NAME has no PRN: "IRNSS-1I (PRN 09)")x"},
        {GnssSystem::Sbas, "SES-15 (PRN 133)", R"x(CelesTrak OBJECT_NAME has no PRN: "SES-15 (PRN 133)")x"},
    };
    // The name goes into the failure text because all rows share one assertion.
    for (const auto& row : rows) EXPECT_EQ(resolve(row.system, row.name), row.expected) << row.name;
}

// Covers what a record holds beyond its id, the order in which missing fields are reported, and
// the strict and lenient ways to read a whole feed.
TEST(ConstellationNames, RecordsAndFailures) {
    const auto r = c::record_from_omm(GnssSystem::Gps, element_set("GPS BIIF-1 (PRN 07)"));
    ASSERT_TRUE(r.has_value());
    // The last epoch field of the element set, 5, does not show up in this text, which stops at
    // six decimals.
    EXPECT_EQ(r->source.celestrak->epoch, "2024-03-05T04:07:09.120000");
    EXPECT_EQ(r->source.celestrak->group, "gps-ops");
    EXPECT_EQ(r->source.celestrak->object_id, "2024-001A");
    // CelesTrak data alone marks the satellite active and usable, and leaves the SVN unset.
    EXPECT_TRUE(r->active && r->usable && !r->svn && !r->fdma_channel);
    // A missing name gives the same error for every system, including those whose names are never
    // resolved, so it is tested before the system rules apply.
    for (const auto system : veldrian_core::id::kAllSystems) {
        EXPECT_EQ(c::record_from_omm(system, element_set(std::nullopt)).error().display(),
                  "CelesTrak record has no OBJECT_NAME");
    }
    // The name resolves here, so the missing catalog number is the first thing left to report.
    EXPECT_EQ(c::record_from_omm(GnssSystem::Gps, element_set("A (PRN 5)", std::nullopt)).error().display(),
              R"x(CelesTrak record Some("A (PRN 5)") has no NORAD_CAT_ID)x");
    // With both the PRN and the catalog number missing, the PRN error wins. Changing the order of
    // the checks would change this message.
    EXPECT_EQ(c::record_from_omm(GnssSystem::Gps, element_set("A", std::nullopt)).error().display(),
              R"x(CelesTrak OBJECT_NAME has no PRN: "A")x");

    // The PRNs arrive as 5, none, 3, 5, and the NORAD ids 1 to 4 tell the entries apart after
    // sorting. The second name follows the Galileo pattern, so it cannot resolve as GPS.
    const std::vector<Omm> feed = {element_set("B (PRN 05)", 1), element_set("GSAT0101", 2),
                                   element_set("A (PRN 03)", 3), element_set("C (PRN 5)", 4)};
    // One unresolved name fails the whole strict read, whereas the lenient read keeps the other
    // three and lists the bad one.
    const auto strict = c::from_celestrak_omm(GnssSystem::Gps, feed);
    ASSERT_FALSE(strict.has_value());
    const auto lenient = c::from_celestrak_omm_lenient(GnssSystem::Gps, feed);
    ASSERT_EQ(lenient.records.size(), 3u);
    EXPECT_EQ(lenient.records[0].norad_id, 3u);
    EXPECT_EQ(lenient.records[1].norad_id, 1u);  // equal PRNs keep input order
    EXPECT_EQ(lenient.records[2].norad_id, 4u);
    ASSERT_EQ(lenient.skipped.size(), 1u);
    // A skipped entry keeps its name and NORAD id, so it can still be identified.
    EXPECT_EQ(lenient.skipped[0], (c::SkippedOmm{"GSAT0101", 2u}));
    // An empty feed is a success with no records, not an error.
    EXPECT_TRUE(c::from_celestrak_omm(GnssSystem::Gps, {}).value().empty());
}

TEST(ConstellationNames, MatchingHelpers) {
    // The match ignores case and returns the first position: "bc" starts at index 1, ahead of the
    // "BC" at index 4.
    EXPECT_EQ(c::find_ci("abcABC", "Bc"), 1u);
    // An empty search text matches at the start.
    EXPECT_EQ(c::find_ci("abc", ""), 0u);
    EXPECT_FALSE(c::contains_word_ci("AB", "ABC"));
    EXPECT_TRUE(c::contains_word_ci("x(biir)", "BIIR"));
    // An underscore counts as part of a word, so "BIIR" does not end at a boundary here. The
    // parentheses in the check above do form boundaries.
    EXPECT_FALSE(c::contains_word_ci("BIIR_M", "BIIR"));
    // Leading spaces and zeros are accepted before the number, but zero itself is no PRN.
    EXPECT_EQ(c::prn_at("  007)"), 7);
    EXPECT_EQ(c::prn_at("0)"), std::nullopt);
    // Text after the digits is allowed, unlike in prn_at, where a closing parenthesis must follow.
    EXPECT_EQ(c::leading_uint(" 0101x"), 101);
    // One more than the largest 16-bit value is refused instead of wrapping to 0.
    EXPECT_EQ(c::leading_uint("65536"), std::nullopt);
    // Padding to two digits is a minimum, so a three-digit PRN keeps all its digits.
    EXPECT_EQ(c::gnss_sp3_id(GnssSystem::BeiDou, 101), "C101");
    EXPECT_EQ(c::galileo_prn_for_gsat(210), 1);
    EXPECT_EQ(c::glonass_slot_for_number(761), 16);
}

// Validation first looks at the catalog alone, then compares it with the ids in an SP3 product.
// The strict form turns any finding into an error whose text lists just the non-empty groups.
TEST(ConstellationCatalog, ValidationAndStrictMessage) {
    // PRN 5 appears twice in GPS and once in Galileo, NORAD id 100 three times and 200 twice. The
    // last record is active but not usable.
    const std::vector<c::Record> dup = {record(GnssSystem::Gps, 5, 100), record(GnssSystem::Gps, 5, 100),
                                        record(GnssSystem::Galileo, 5, 100), record(GnssSystem::Gps, 6, 200),
                                        record(GnssSystem::Gps, 7, 200, true, false)};
    const auto v = c::validate(dup);
    // Duplicates are counted per system and PRN, so Galileo 5 does not clash with GPS 5, and a
    // repeated pair is listed once.
    EXPECT_EQ(v.duplicate_prns, (std::vector<c::SystemPrn>{{GnssSystem::Gps, 5}}));
    // NORAD ids are compared across systems, since such an id names one object whatever its
    // constellation.
    EXPECT_EQ(v.duplicate_norad_ids, (std::vector<std::uint32_t>{100, 200}));
    // Being unusable is enough to be listed, even with active set.
    EXPECT_EQ(v.inactive_unusable_prns, (std::vector<c::SystemPrn>{{GnssSystem::Gps, 7}}));
    EXPECT_TRUE(v.missing_sp3_ids.empty() && v.extra_sp3_ids.empty());

    const std::vector<c::Record> cat = {record(GnssSystem::Gps, 2, 2), record(GnssSystem::Gps, 1, 1)};
    // "g01" matches G01, so case is ignored, but " G02" is not trimmed and leaves G02 missing.
    // "R05" and "E02" are not reported as extra because the catalog holds no satellite of those
    // systems.
    const std::vector<std::string> product = {"g01", "G03", "R05", "E02", "", " G02"};
    const auto p = c::validate_against_sp3_ids(cat, product);
    EXPECT_EQ(p.missing_sp3_ids, std::vector<std::string>{"G02"});
    EXPECT_EQ(p.extra_sp3_ids, std::vector<std::string>{"G03"});
    // An empty catalog covers no system, so none of the product's ids can be extra.
    EXPECT_FALSE(c::validate_against_sp3_ids({}, product).has_findings());
    const auto strict = c::validate_against_sp3_ids_strict(cat, product);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().display(),
              R"x(GNSS catalog failed SP3 validation: missing_sp3_ids: ["G02"]; extra_sp3_ids: ["G03"])x");
    // Against an empty product the usable satellites are missing, sorted and without repeats. G07
    // is absent from that list because it is unusable, and appears in the last group instead.
    const auto dup_strict = c::validate_against_sp3_ids_strict(dup, std::vector<std::string>{});
    EXPECT_EQ(dup_strict.error().display(),
              "GNSS catalog failed SP3 validation: missing_sp3_ids: [\"E05\", \"G05\", \"G06\"]; duplicate_prns: "
              "[(Gps, 5)]; duplicate_norad_ids: [100, 200]; inactive_unusable_prns: [(Gps, 7)]");
    // The ids come in the opposite order to the catalog, which makes no difference.
    const std::vector<std::string> agree = {"G01", "G02"};
    EXPECT_TRUE(c::validate_against_sp3_ids_strict(cat, agree).has_value());
}

// Records are matched by system and PRN. A changed field on a matched pair is reported as a
// change, and a PRN found on one side becomes an addition or a removal.
TEST(ConstellationCatalog, DiffAndCsv) {
    // PRN 7 moves from NORAD id 100 to 200, 8 is new and 9 disappears. PRN 7 sits at a different
    // index in each list, so matching by position would fail.
    const std::vector<c::Record> previous = {record(GnssSystem::Gps, 7, 100), record(GnssSystem::Gps, 9, 9)};
    std::vector<c::Record> current = {record(GnssSystem::Gps, 8, 8), record(GnssSystem::Gps, 7, 200)};
    const auto d = c::diff(previous, current);
    ASSERT_EQ(d.norad_reassigned.size(), 1u);
    EXPECT_EQ(d.norad_reassigned[0], (c::FieldChange<std::uint32_t>{GnssSystem::Gps, 7, 100, 200}));
    ASSERT_EQ(d.added.size(), 1u);
    EXPECT_EQ(d.added[0].prn, 8);
    ASSERT_EQ(d.removed.size(), 1u);
    EXPECT_EQ(d.removed[0].prn, 9);
    EXPECT_TRUE(d.sp3_id_changed.empty() && d.svn_changed.empty() && d.activity_changed.empty());
    // Giving PRN 7 its old NORAD id back removes the reassignment, which leaves the SVN and
    // usability changes to be seen on their own.
    current[1].norad_id = 100;
    current[1].svn = 48;
    current[1].usable = false;
    const auto d2 = c::diff(previous, current);
    EXPECT_TRUE(d2.norad_reassigned.empty());
    ASSERT_EQ(d2.svn_changed.size(), 1u);
    EXPECT_EQ(d2.svn_changed[0].to, std::optional<std::uint16_t>(48));
    EXPECT_EQ(d2.usability_changed.size(), 1u);
    EXPECT_FALSE(c::diff(previous, previous).has_findings());

    // The records are given as PRN 2, then 1, and the output is sorted. PRN 1 is active but
    // unusable and prints false, so the "active" column needs both flags. The second argument
    // switches to capitalised True and False.
    const std::vector<c::Record> csv = {record(GnssSystem::Gps, 2, 300), record(GnssSystem::Gps, 1, 400, true, false)};
    EXPECT_EQ(c::to_csv(csv, false), "prn,norad_cat_id,active,sp3_id\n1,400,false,G01\n2,300,true,G02\n");
    EXPECT_EQ(c::to_csv(csv, true), "prn,norad_cat_id,active,sp3_id\n1,400,False,G01\n2,300,True,G02\n");
    EXPECT_EQ(c::to_csv({}, false), "prn,norad_cat_id,active,sp3_id\n");
}

namespace {

// Builds a table cell whose class list ends in the marker for the field. The inner text is
// inserted as it stands, so it may hold markup.
std::string cell(const std::string& field, const std::string& inner) {
    return "<td class=\"views-field views-field-field-" + field + "\">" + inner + "</td>";
}

// Adds a PRN cell to every row; extra is raw HTML and may hold any number of further cells.
std::string page_row(const std::string& prn, const std::string& extra) {
    return "<tr class=\"odd\">" + cell("gps-prn", prn) + extra + "</tr>\n";
}

// The header cell carries the PRN marker too, so a page without data rows shows that a header is
// not taken for a satellite.
std::string page(const std::string& rows) {
    return "<html><table><tr><th class=\"views-field-field-gps-prn\">PRN</th></tr>" + rows + "</table></html>";
}

}  // namespace

// Cleaning removes tags, decodes entities and collapses white space. Tags have to go before
// entities are decoded, or the "<b>" made from "&lt;b&gt;" would be stripped as well.
TEST(Navcen, CellsAndEntities) {
    struct Row {
        const char* in;
        const char* out;
    };
    // The numeric entities 65, hex 42, hex 43 and +68 give "ABCD". Unknown names, the surrogate
    // D800, empty numbers and a missing ";" stay as written. In the last row the string literal is
    // split because a hex escape would otherwise swallow the following "a" as another digit.
    const Row rows[] = {
        {"<a href=\"x\">IIR-M</a>", "IIR-M"},
        {"A &amp; B", "A & B"},
        {"&#65;&#x42;&#X43;&#+68;", "ABCD"},
        {"&bogus; &#xD800; &#; &#x; &#65", "&bogus; &#xD800; &#; &#x; &#65"},
        {"&lt;b&gt;", "<b>"},
        {"  a \t\n b  &nbsp; ", "a b"},
        {"x > y", "x y"},
        {"\xC2\xA0" "a" "\xE2\x80\x83" "b", "a b"},
    };
    for (const auto& row : rows) EXPECT_EQ(c::clean_html(row.in), row.out) << row.in;
    // Runs of "&#" without a ";" stay linear and unchanged.
    const std::string run(200000, '&');
    // The single ";" comes at the very end. If each of the 100000 starts searched ahead to it, the
    // work would grow to about 10 billion steps.
    std::string amp_hash;
    for (int i = 0; i < 100000; ++i) amp_hash += "&#";
    EXPECT_EQ(c::clean_html(amp_hash + ";"), amp_hash + ";");
    EXPECT_EQ(c::clean_html(run), run);
}

TEST(Navcen, RowsAndIntegers) {
    struct Row {
        const char* prn_cell;
        const char* svn_cell;
        const char* expected;  // "prn/svn" or the error text
    };
    // Surrounding spaces, leading zeros and a plus sign are accepted; zero, negative numbers,
    // trailing letters and 65536 are not. A blank SVN means unset, but a blank PRN is an error,
    // and the message quotes the trimmed text.
    const Row rows[] = {
        {" 07 ", "", "7/-"},
        {"+5", " 48 ", "5/48"},
        {"0", "", "NAVCEN field gps-prn has invalid integer \"0\""},
        {"-3", "", "NAVCEN field gps-prn has invalid integer \"-3\""},
        {"5a", "", "NAVCEN field gps-prn has invalid integer \"5a\""},
        {"65536", "", "NAVCEN field gps-prn has invalid integer \"65536\""},
        {" ", "", "NAVCEN field gps-prn has invalid integer \"\""},
        {"5", "x", "NAVCEN field gps-svn has invalid integer \"x\""},
    };
    for (const auto& row : rows) {
        const auto statuses = c::parse_navcen(page(page_row(row.prn_cell, cell("gps-svn", row.svn_cell))));
        std::string got;
        if (statuses) {
            got = std::to_string(statuses->at(0).prn) + "/" +
                  (statuses->at(0).svn ? std::to_string(*statuses->at(0).svn) : std::string("-"));
        } else {
            got = statuses.error().display();
        }
        EXPECT_EQ(got, row.expected) << row.prn_cell;
    }
    EXPECT_EQ(c::parse_navcen(page("")).error().display(), "NAVCEN HTML has no GPS rows");
    // The byte FF cannot occur in UTF-8. It stands before the table, so the whole input is checked
    // and not just the cells.
    EXPECT_EQ(c::parse_navcen("\xFF" + page(page_row("1", ""))).error().display(), "NAVCEN bytes are not valid UTF-8");
    // Upper-case markup and marker; duplicates kept in page order.
    const std::string upper =
        "<TR><TD CLASS=\"VIEWS-FIELD-FIELD-GPS-PRN\">3</TD><TD CLASS=\"VIEWS-FIELD-FIELD-GPS-SVN\">1</TD></TR>";
    const auto two = c::parse_navcen(page(page_row("3", cell("gps-svn", "2")) + upper));
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(two->at(0).svn, 2);
    EXPECT_EQ(two->at(1).svn, 1);
}

// Usability depends on the notice type together with the active flag. DECOM with "0" or "yes"
// leaves the satellite usable, because a cell that cleans to "1" is what makes a notice active.
TEST(Navcen, RowUsabilityAndDebug) {
    struct Row {
        const char* type;
        const char* active;
        bool usable;
        bool active_nanu;
    };
    // Types are trimmed and compared without case, and markup around the "1" is removed first.
    // UNUSUFN leaves the satellite usable in this parse, which takes no instant; parse_navcen_at
    // marks it unusable.
    const Row rows[] = {
        {" unusable ", "1", false, true},  {"UNUSUFN", "1", true, true},  {"DECOM", "0", true, false},
        {"FCSTDV", "<b> 1 </b>", false, true}, {"DECOM", "yes", true, false},
    };
    for (const auto& row : rows) {
        // The marker for the active flag sits inside a longer class name here, so it is found as a
        // substring.
        const auto s = c::parse_navcen(page(page_row(
            "5", cell("nanu-type", row.type) + "<td class=\"x-nanu-active-check-y\">" + row.active + "</td>")));
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->at(0).usable, row.usable) << row.type;
        EXPECT_EQ(s->at(0).active_nanu, row.active_nanu) << row.type;
    }
    // Without a flag cell the notice is inactive. The quote in the type checks that the debug text
    // escapes it.
    const auto s = c::parse_navcen(page(page_row("5", cell("gps-svn", "48") + cell("nanu-type", "A\"B"))));
    EXPECT_EQ(c::navcen_status_debug(s->at(0)),
              "NavcenStatus { system: Gps, prn: 5, svn: Some(48), usable: true, active_nanu: false, nanu_type: "
              "Some(\"A\\\"B\"), nanu_subject: None, plane: None, slot: None, block_type: None, clock: None }");
}

namespace {

// The notice is always active. The outage argument is raw HTML, so a test can pass no start-date
// cell, one or two.
std::string forecast_row(const std::string& type, const std::string& outage, const std::string& subject) {
    return page_row("5", cell("nanu-type", type) + "<td class=\"nanu-active-check\">1</td>" +
                             cell("nanu-subject", subject) + outage);
}

// Gives microseconds since the Unix epoch. The result is dereferenced unchecked, so the arguments
// must form a valid date and time.
std::int64_t at(std::int32_t year, std::uint16_t doy, std::uint8_t h, std::uint8_t m) {
    return *c::utc_from_ordinal(year, doy, h, m);
}

}  // namespace

// A forecast takes its year from the outage start date and its days and times from the subject.
// The satellite is unusable from the start up to, but not including, the end.
TEST(Navcen, ForecastWindows) {
    struct Row {
        std::string type;
        std::string outage;
        std::string subject;
        const char* timing;
    };
    const std::string jan15 = cell("nanu-outage-start-date", "15 JAN 2024 1200");
    // The start date must agree with the first JDAY, and the subject must hold exactly two entries
    // of three-digit day and four-digit time. 31 APR is refused although day 122, 1 May 2024,
    // would be its overflow. Day 365 followed by 001 crosses into the next year, but 100 followed
    // by 020 does not, so a smaller end day alone is not enough.
    const Row rows[] = {
        {"FCSTMX", jan15, "SVN48 JDAY 015/1200 - JDAY 015/1800", "parsed"},
        {"FCSTMX", jan15, "svn48 jday 015/1200 - jday 015/1800", "parsed"},
        {"FCSTMX", jan15, "JDAY 016/1200 - JDAY 016/1800", "unparseable"},
        {"FCSTMX", jan15, "JDAY 015/1200 - JDAY 015/1800 JDAY 015/1900", "unparseable"},
        {"FCSTMX", jan15, "JDAY 15/1200 - JDAY 015/1800", "unparseable"},
        {"FCSTMX", jan15, "JDAY 015 /1200 - JDAY 015/1800", "unparseable"},
        {"FCSTMX", jan15, "JDAY 015/12000 - JDAY 015/1800", "unparseable"},
        {"FCSTMX", jan15 + jan15, "JDAY 015/1200 - JDAY 015/1800", "unparseable"},
        {"FCSTMX", cell("nanu-outage-start-date", "15 JAN 2024 16 JAN 2024"), "JDAY 015/1200 JDAY 015/1800",
         "unparseable"},
        {"FCSTMX", cell("nanu-outage-start-date", "15 JAN 1979"), "JDAY 015/1200 JDAY 015/1800", "unparseable"},
        {"FCSTMX", cell("nanu-outage-start-date", "31 APR 2024"), "JDAY 122/1200 JDAY 122/1800", "unparseable"},
        {"FCSTMX", cell("nanu-outage-start-date", "31 DEC 2023"), "JDAY 365/2200 JDAY 001/0200", "parsed"},
        {"FCSTMX", cell("nanu-outage-start-date", "9 APR 2024"), "JDAY 100/2200 JDAY 020/0200", "unparseable"},
        {"FCSTMX", "", "JDAY 015/1200 JDAY 015/1800", "unparseable"},
        {"UNUSUFN", jan15, "", "not_applicable"},
    };
    for (const auto& row : rows) {
        const auto a = c::parse_navcen_at(page(forecast_row(row.type, row.outage, row.subject)), 0);
        ASSERT_TRUE(a.has_value()) << row.subject;
        EXPECT_EQ(a->at(0).timing.name(), row.timing) << row.subject << " / " << row.outage;
    }
    const std::string parsed_page = page(forecast_row("FCSTMX", jan15, "JDAY 015/1200 - JDAY 015/1800"));
    const std::int64_t start = at(2024, 15, 12, 0);
    const std::int64_t end = at(2024, 15, 18, 0);
    // A literal value checks the date conversion itself; the other expectations use the same
    // helper and could not reveal a shared offset.
    EXPECT_EQ(start, 1705320000000000);
    // The four instants lie on either side of both ends. The parsed timing stays the same for
    // each; just the usability changes.
    for (const auto& [t, usable] : std::initializer_list<std::pair<std::int64_t, bool>>{
             {start - 1, true}, {start, false}, {end - 1, false}, {end, true}}) {
        const auto a = c::parse_navcen_at(parsed_page, t);
        EXPECT_EQ(a->at(0).status.usable, usable) << t;
        EXPECT_EQ(a->at(0).timing, (c::NavcenTiming{c::NavcenTiming::Kind::Parsed, start, end}));
        EXPECT_EQ(a->at(0).outage_start, "15 JAN 2024 1200");
    }
    const auto new_year = c::parse_navcen_at(
        page(forecast_row("FCSTMX", cell("nanu-outage-start-date", "31 DEC 2023"), "JDAY 365/2200 JDAY 001/0200")), 0);
    // Day 001 belongs to 2024 although the start date names 2023.
    EXPECT_EQ(new_year->at(0).timing.end_unix_us, at(2024, 1, 2, 0));
    // Outage types are unusable whatever the instant; two cells are joined.
    const auto unusufn = c::parse_navcen_at(page(forecast_row("UNUSUFN", jan15 + jan15, "")), 0);
    EXPECT_FALSE(unusufn->at(0).status.usable);
    EXPECT_EQ(unusufn->at(0).outage_start, "15 JAN 2024 1200 | 15 JAN 2024 1200");
    // 2023 has 365 days. The next two checks refuse hour 24 and a five-digit year.
    EXPECT_EQ(c::utc_from_ordinal(2023, 366, 0, 0), std::nullopt);
    EXPECT_EQ(c::utc_from_ordinal(2024, 1, 24, 0), std::nullopt);
    EXPECT_EQ(c::utc_from_ordinal(10000, 1, 0, 0), std::nullopt);
    std::size_t pos = 0;
    // A fourth digit makes the read fail; it is not cut down to 015.
    EXPECT_EQ(c::parse_ascii_digits("0151", pos, 3), std::nullopt);
}

// A NAVCEN row updates the record with its system and PRN unless the block types disagree. A
// disagreeing row is stored apart and leaves the record's other data alone.
TEST(Navcen, MergeKeepsConflictsApart) {
    c::Record gps5 = record(GnssSystem::Gps, 5, 500);
    gps5.source.celestrak = c::CelestrakSource{"gps-ops", "GPS BIIRM (PRN 05)", {}, {}, "IIR-M"};
    gps5.svn = 50;
    c::NavcenStatus iirm;
    iirm.prn = 5;
    iirm.svn = 48;
    iirm.usable = false;
    // Differs from the record's "IIR-M" in case and spaces, and must still count as the same block
    // type.
    iirm.block_type = " iir-m ";
    c::NavcenStatus iif = iirm;
    iif.block_type = "IIF";
    iif.svn = 70;

    // The NAVCEN SVN 48 replaces the record's 50, and the row's usability is taken over.
    const auto merged = c::merge_navcen(std::vector{gps5}, std::vector{iirm});
    EXPECT_EQ(merged[0].svn, 48);
    EXPECT_FALSE(merged[0].usable);
    EXPECT_EQ(merged[0].source.navcen, c::navcen_source(iirm));
    // IIF contradicts IIR-M, so SVN 70 is not taken and the earlier NAVCEN source stays in place.
    const auto conflict = c::merge_navcen(merged, std::vector{iif});
    EXPECT_EQ(conflict[0].svn, 48);
    EXPECT_EQ(conflict[0].source.navcen, c::navcen_source(iirm));
    EXPECT_EQ(conflict[0].source.navcen_conflict, c::navcen_source(iif));
    // A later compatible row keeps the earlier conflict; no SVN clears it.
    c::NavcenStatus bare;
    // Has no block type, so nothing in it can conflict with the record.
    bare.prn = 5;
    const auto again = c::merge_navcen(conflict, std::vector{iif, bare});
    EXPECT_EQ(again[0].svn, std::nullopt);
    EXPECT_EQ(again[0].source.navcen_conflict, c::navcen_source(iif));
    // The key holds the system; output sorted by (system, prn).
    c::NavcenStatus other = iirm;
    other.system = GnssSystem::Galileo;
    // The Galileo row for PRN 5 matches neither GPS 5 nor Galileo 1, so gps5 must come back
    // unchanged.
    const auto sorted = c::merge_navcen(std::vector{record(GnssSystem::Galileo, 1, 1), gps5, record(GnssSystem::Gps, 2, 2)},
                                        std::vector{other});
    EXPECT_EQ(sorted[0].prn, 2);
    EXPECT_EQ(sorted[1], gps5);
    EXPECT_EQ(sorted[2].system, GnssSystem::Galileo);
}
