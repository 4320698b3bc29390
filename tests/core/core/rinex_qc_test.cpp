// RINEX lint in the core: the catalogue of finding kinds, detail texts, report
// counting, and the rules on products and records built directly (some of
// which the reader never lets through from text).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "rinex_qc/finding.hpp"
#include "rinex_qc/nav_lint.hpp"
#include "rinex_qc/obs_lint.hpp"
#include "rinex_qc/repair.hpp"

namespace {

using namespace veldrian_core::rinex_qc;
using veldrian_core::rinex_nav::BroadcastRecord;
using veldrian_core::rinex_obs::ObsEpoch;
using veldrian_core::rinex_obs::ObsValue;
using veldrian_core::rinex_obs::RinexObs;

// Keeps report order and repeats, so a comparison against its result checks the sequence and
// number of findings as well as which codes occur.
std::vector<std::string> codes_of(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.emplace_back(f.code());
    return out;
}

// Builds its sample from the variant itself, so a newly added alternative is covered by the loop
// automatically. Every alternative must therefore be default constructible.
TEST(RinexQcCatalogue, CodesAreDistinctAndRepairableKindsAreTheTwelve) {
    // One finding of every kind, built from a default value of each alternative.
    std::vector<Finding> all;
    // The comma fold runs left to right, so element i of the vector holds alternative i. The
    // kind_index check and the fixed positions further down depend on that order.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (all.emplace_back(std::variant_alternative_t<I, FindingValue>{}), ...);
    }(std::make_index_sequence<kFindingKindCount>{});
    std::set<std::string> codes;
    std::set<std::string> repairable;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].kind_index(), i);
        EXPECT_EQ(all[i].code().size(), 7u);
        codes.emplace(all[i].code());
        if (all[i].is_repairable()) repairable.emplace(all[i].kind());
    }
    // A set drops repeats, so two kinds sharing a code would make it smaller than the kind count.
    EXPECT_EQ(codes.size(), kFindingKindCount);
    // NavDuplicateRecord is missing here although it can be repairable: that depends on
    // same_payload, and a default value does not qualify.
    EXPECT_EQ(repairable, (std::set<std::string>{"ObsTimeOfFirstMismatch", "ObsTimeOfLastMismatch",
                                                 "ObsIntervalMismatch", "ObsSatelliteCountMismatch",
                                                 "ObsPrnObsCountMismatch", "ObsEpochOrder", "ObsDuplicateEpoch",
                                                 "ObsEpochSatCountMismatch", "ObsEmptySatelliteRecord",
                                                 "NavUnsortedRecords", "ObsIntervalUnavailable",
                                                 "ObsInvalidInterval"}));
    // Position in the variant does not follow code order: 20 is OBS-B04 and 21 is OBS-B03.
    // Reordering the alternatives shifts these indices and fails the checks.
    EXPECT_EQ(all[20].code(), "OBS-B04");
    EXPECT_EQ(all[21].code(), "OBS-B03");
    EXPECT_EQ(all[22].code(), "OBS-H90");
    EXPECT_EQ(all[39].spec_ref(), "RINEX 2.11 Table A2; RINEX 3.05/4.02 Table A2, INTERVAL");
}

// Severity and repairability are worked out from the value held, not fixed per kind. An identical
// copy is a repairable warning, while a copy with other contents is an error that is not
// repairable.
TEST(RinexQcCatalogue, DuplicateSeverityFollowsThePayload) {
    const Finding same = NavDuplicateRecord{FindingRef{3, std::nullopt, std::nullopt}, {GnssSystem::Gps, 7}, true};
    const Finding other = NavDuplicateRecord{FindingRef{4, std::nullopt, std::nullopt}, {GnssSystem::Gps, 7}, false};
    EXPECT_EQ(same.severity(), Severity::Warning);
    EXPECT_TRUE(same.is_repairable());
    EXPECT_EQ(other.severity(), Severity::Error);
    EXPECT_FALSE(other.is_repairable());
    EXPECT_EQ(same.detail(),
              "NavDuplicateRecord { at: FindingRef { epoch_index: Some(3), satellite: None, field: None }, "
              "satellite: GnssSatelliteId { system: Gps, prn: 7 }, same_payload: true }");

    // Warnings do not make a report unclean. The leap second finding is not counted as a warning,
    // so the warning count is 1 of two findings, and only the error pushed below turns is_clean
    // false.
    LintReport report{{same, NavLeapSecondsAbsent{}}, false};
    EXPECT_TRUE(report.is_clean());
    EXPECT_EQ(report.count(Severity::Warning), 1u);
    report.findings.push_back(other);
    EXPECT_FALSE(report.is_clean());
    EXPECT_EQ(report.count(Severity::Warning), 1u);
    EXPECT_EQ(report.count(Severity::Error), 1u);
    EXPECT_TRUE(LintReport{}.is_clean());
}

TEST(RinexQcDetail, FieldsRenderStructurally) {
    const struct {
        Finding finding;
        const char* text;
    } cases[] = {
        {ObsMissingObsTypes{FindingRef{std::nullopt, std::nullopt, "SYS / # / OBS TYPES"}},
         "ObsMissingObsTypes { at: FindingRef { epoch_index: None, satellite: None, field: Some(\"SYS / # / OBS "
         "TYPES\") } }"},
        {ObsEpochGap{FindingRef{5, std::nullopt, std::nullopt}, 30.0, 1e-7},
         "ObsEpochGap { at: FindingRef { epoch_index: Some(5), satellite: None, field: None }, gap_s: 30.0, "
         "interval_s: 1e-7 }"},
        {ObsIdentityFieldIssue{FindingRef{std::nullopt, "R05", "OBSERVER"}, "OBSERVER", "a\"b\\c\n\x01"},
         "ObsIdentityFieldIssue { at: FindingRef { epoch_index: None, satellite: Some(\"R05\"), field: "
         "Some(\"OBSERVER\") }, label: \"OBSERVER\", value: \"a\\\"b\\\\c\\n\\u{1}\" }"},
        {ObsTimeOfLastMismatch{FindingRef{}, {2020, 1, 2, 3, 4, 5.5}, TimeScale::Gpst, {2020, 1, 2, 3, 4, 5.5},
                               TimeScale::Utc},
         "ObsTimeOfLastMismatch { at: FindingRef { epoch_index: None, satellite: None, field: None }, declared: "
         "ObsEpochTime { year: 2020, month: 1, day: 2, hour: 3, minute: 4, second: 5.5 }, declared_scale: Gpst, "
         "observed: ObsEpochTime { year: 2020, month: 1, day: 2, hour: 3, minute: 4, second: 5.5 }, "
         "observed_scale: Utc }"},
        {ObsPrnObsCountMismatch{FindingRef{}, {GnssSystem::Galileo, 11}, "", std::nullopt, 2},
         "ObsPrnObsCountMismatch { at: FindingRef { epoch_index: None, satellite: None, field: None }, satellite: "
         "GnssSatelliteId { system: Galileo, prn: 11 }, code: \"\", declared: None, observed: 2 }"},
        {NavImplausibleRecord{FindingRef{}, {GnssSystem::BeiDou, 1}, "sqrt_a", std::nan("")},
         "NavImplausibleRecord { at: FindingRef { epoch_index: None, satellite: None, field: None }, satellite: "
         "GnssSatelliteId { system: BeiDou, prn: 1 }, field: \"sqrt_a\", value: NaN }"},
        {NavOutOfScopeRecords{FindingRef{}, "v4 STO frame", 3},
         "NavOutOfScopeRecords { at: FindingRef { epoch_index: None, satellite: None, field: None }, class: \"v4 "
         "STO frame\", count: 3 }"},
        {ObsScaleFactorIssue{FindingRef{}, GnssSystem::Navic, std::nullopt},
         "ObsScaleFactorIssue { at: FindingRef { epoch_index: None, satellite: None, field: None }, system: Navic, "
         "code: None }"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.finding.detail(), c.text);
}

// Baseline that yields no findings at all. Tests edit a copy, so whatever they then see comes from
// their own edits; a new header rule that fires on this product would disturb several of them.
RinexObs small_product() {
    RinexObs obs;
    auto& h = obs.header;
    h.version = 3.05;
    h.obs_codes[GnssSystem::Gps] = {"C1C", "L1C"};
    h.marker_name = "SITE";
    h.program_run_by_date = veldrian_core::rinex_obs::PgmRunByDate{"p", "r", "d"};
    h.observer = "O";
    h.agency = "A";
    h.receiver = veldrian_core::rinex_obs::ReceiverInfo{"1", "R", "1"};
    h.antenna = veldrian_core::rinex_obs::AntennaInfo{"2", "A"};
    h.antenna_delta_hen_m = std::array<double, 3>{0, 0, 0};
    h.approx_position_m = std::array<double, 3>{0, 0, 0};
    // k is the minute, giving epochs at 00:00, 00:01 and 00:02: strictly increasing and evenly
    // spaced, so neither order nor gap rules have anything to report.
    for (int k = 0; k < 3; ++k) {
        ObsEpoch e;
        e.epoch = ObsEpochTime{2020, 1, 1, 0, static_cast<std::uint8_t>(k), 0.0};
        // Values are matched to the header's obs_codes by position. The first is C1C, and the
        // empty second one stands for a blank L1C.
        e.sats[{GnssSystem::Gps, 1}] = {ObsValue{2.1e7, std::nullopt, std::nullopt}, ObsValue{}};
        // Has to equal the number of satellites in the epoch, otherwise the lint reports OBS-B03.
        e.declared_record_count = 1;
        obs.epochs.push_back(e);
    }
    // Must follow the loop, because it reads the first epoch. Taking the time from there keeps the
    // header in agreement with the body.
    h.time_of_first_obs = std::pair{*obs.epochs[0].epoch, TimeScale::Gpst};
    return obs;
}

TEST(RinexQcObs, BuiltProductIsCleanAndCountsValues) {
    const RinexObs obs = small_product();
    EXPECT_TRUE(obs_findings(obs).empty());
    const auto counts = body_obs_counts(obs);
    ASSERT_EQ(counts.size(), 1u);
    // Counts follow header code order and include only values present: C1C has one in each of
    // three epochs, L1C has none but still keeps its slot.
    EXPECT_EQ(counts.begin()->second, (std::vector<std::size_t>{3, 0}));
}

TEST(RinexQcObs, RulesTheReaderNeverLetsThrough) {
    RinexObs obs = small_product();
    // Only four characters long, so it is the control character and not the length that is
    // reported.
    obs.header.observer = std::string("OBS\x01");
    // One character more than the 40 columns RINEX gives the agency.
    obs.header.agency = std::string(41, 'A');
    obs.header.scale_factors.push_back({GnssSystem::Gps, 10.5, {}});
    // Only this entry is reported, so OBS-H14 appears once. The finding's code stays empty
    // although L1C is listed, because the fault lies in the factor and not in a code.
    obs.header.scale_factors.push_back({GnssSystem::Gps, 7.0, {"L1C"}});
    obs.header.interval_s = std::numeric_limits<double>::infinity();
    // The epoch still holds one satellite, so declared 4 against 1 gives the first OBS-B03.
    obs.epochs[1].declared_record_count = 4;
    ObsEpoch slips;
    // Flag 6 marks cycle slip records. The satellite map stays empty while two records are
    // declared, which gives the second OBS-B03, with retained at 0.
    slips.flag = 6;
    slips.epoch = obs.epochs[1].epoch;
    slips.declared_record_count = 2;
    // Placed third, directly after the epoch whose time it shares. Findings index into the whole
    // epoch vector, special epochs included, hence the epoch_index of 2 checked below.
    obs.epochs.insert(obs.epochs.begin() + 2, slips);
    ObsEpoch event;
    event.flag = 4;
    // Replacing five characters with five keeps the content 60 wide, so INTERVAL starts at column
    // 61, where RINEX puts header labels. The content, abc, is not a number.
    event.special_records = {std::string(60, ' ').replace(0, 5, "  abc") + "INTERVAL"};
    obs.epochs.push_back(event);
    const auto findings = obs_findings(obs);
    // The comparison is order sensitive: header findings come first, then those on the body.
    EXPECT_EQ(codes_of(findings), (std::vector<std::string>{"OBS-H20", "OBS-H16", "OBS-H16", "OBS-H14", "OBS-B10",
                                                            "OBS-B03", "OBS-B03", "OBS-B07"}));
    EXPECT_EQ(std::get<ObsIdentityFieldIssue>(findings[1].value()).label, "OBSERVER");
    EXPECT_EQ(std::get<ObsIdentityFieldIssue>(findings[2].value()).label, "AGENCY");
    // 10.5 truncates to 10; 7 is no factor.
    EXPECT_EQ(std::get<ObsScaleFactorIssue>(findings[3].value()).code, std::nullopt);
    const auto& slip_count = std::get<ObsEpochSatCountMismatch>(findings[6].value());
    EXPECT_EQ(slip_count.at.epoch_index, 2u);
    EXPECT_EQ(slip_count.retained, 0u);
}

TEST(RinexQcObs, DecodeIfCrinexLooksOnlyAtTheLabelArea) {
    // The CRINEX words here start at column 42, before the label area at column 61, so the text
    // counts as plain and comes back unchanged with the flag false.
    const std::string label_short = "1.0                 COMPACT RINEX FORMAT CRINEX VERS\n";
    auto plain = decode_if_crinex(label_short);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->second);
    EXPECT_EQ(plain->first, label_short);
    // Now the label sits at column 61, so the text is taken as CRINEX, but the next line cannot be
    // decoded. The lint turns that failure into a single OBS-H01 and still sets
    // decoded_from_crinex.
    const std::string marked = std::string(60, ' ') + "CRINEX VERS   / TYPE\nnot compact\n";
    EXPECT_FALSE(decode_if_crinex(marked).has_value());
    const LintReport report = lint_obs_text(marked);
    EXPECT_TRUE(report.decoded_from_crinex);
    EXPECT_EQ(codes_of(report.findings), (std::vector<std::string>{"OBS-H01"}));
}

// Two calls with the same arguments give identical payloads, which the duplicate tests rely on.
// The orbit values are plausible for GPS, so by itself a record raises no NAV-B04.
BroadcastRecord record(std::uint8_t prn, double toc) {
    BroadcastRecord r;
    r.satellite = {GnssSystem::Gps, prn};
    r.toc.tow_s = toc;
    r.toc.week = 2000;
    r.elements.sqrt_a = 5153.6;
    r.elements.e = 0.01;
    return r;
}

TEST(RinexQcNav, RecordRules) {
    std::vector<BroadcastRecord> records{record(2, 0.0), record(1, 0.0), record(1, 0.0), record(1, 0.0)};
    // The one difference between record 3 and its two siblings. Health and sqrt_a are changed
    // alike on records 1 to 3, so 1 and 2 remain exact copies and only the second duplicate
    // finding has same_payload false.
    records[3].clock.af0 = 1e-9;
    records[1].sv_health = 1.0;
    records[2].sv_health = 1.0;
    records[3].sv_health = 1.0;
    records[0].elements.e = 0.1;
    records[0].elements.sqrt_a = std::nan("");
    for (std::size_t i = 1; i < 4; ++i) records[i].elements.sqrt_a = 4000.0;
    const auto findings = nav_findings(records);
    // PRN 2 stands before PRN 1 at the same time, which gives NAV-B03. The three unhealthy records
    // are folded into one NAV-B05 with a count of 3.
    EXPECT_EQ(codes_of(findings), (std::vector<std::string>{"NAV-B02", "NAV-B02", "NAV-B03", "NAV-B04", "NAV-B05"}));
    EXPECT_TRUE(std::get<NavDuplicateRecord>(findings[0].value()).same_payload);
    EXPECT_FALSE(std::get<NavDuplicateRecord>(findings[1].value()).same_payload);
    EXPECT_EQ(std::get<NavImplausibleRecord>(findings[3].value()).field, "sqrt_a");
    EXPECT_EQ(std::get<NavUnhealthyRecords>(findings[4].value()).count, 3u);
    EXPECT_TRUE(nav_findings({}).empty());
}

TEST(RinexQcNav, ScopeTallies) {
    const std::string v3 =
        "     3.04           N: GNSS NAV DATA    M (MIXED)           RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        "G01 2020\nR01 2020\nr02 2020\nE11 2020\nS20 2020\n    .1D+00\nJ1 2020\n";
    // G and E records are in scope and leave no entry. The letter is used as written, so r and R
    // are tallied apart, and the indented continuation line is not taken for a record.
    EXPECT_EQ(nav_scope_tallies(v3), (std::map<std::string, std::size_t>{{"unsupported constellation R", 1},
                                                                         {"unsupported constellation S", 1},
                                                                         {"unsupported constellation r", 1}}));
    const std::string v4 =
        "     4.01           N: GNSS NAV DATA    M                   RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        "> EPH G01 LNAV\n> EPH G02 CNAV\n> EPH R03 FDMA\n> STO G01 CNVX\n> ION\n> EPH J01 LNAV\n";
    // An unsupported constellation is decided before the message type: R03 FDMA counts once, under
    // R. CNAV is reported as a message because its satellite is GPS, and the ION line without a
    // satellite adds nothing.
    EXPECT_EQ(nav_scope_tallies(v4), (std::map<std::string, std::size_t>{{"unsupported constellation J", 1},
                                                                         {"unsupported constellation R", 1},
                                                                         {"unsupported message CNAV", 1},
                                                                         {"v4 STO frame", 1}}));
    const std::string v2_glonass =
        "     2.11           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        " 1 20 12 31\n   0.1D+00\n12 20 12 31\n   0.2D+00\n";
    // Version 2 records begin with a bare satellite number, so the R comes from the file type in
    // the header. The two numbered lines count, the two indented ones do not.
    EXPECT_EQ(nav_scope_tallies(v2_glonass),
              (std::map<std::string, std::size_t>{{"unsupported constellation R", 2}}));
    EXPECT_TRUE(nav_scope_tallies("").empty());
}

}  // namespace

namespace {

TEST(RinexQcRepair, MergeKeepsTheFirstRowAndLeavesTheInputAlone) {
    // The copy of the first epoch is appended last, so the product has both a repeated time and a
    // wrong order. One A3 action covers the two repairs.
    RinexObs obs = small_product();
    ObsEpoch late = obs.epochs[0];
    // Differs from the 2.1e7 in the first epoch, so the merged value shows which row survived.
    late.sats[{GnssSystem::Gps, 1}][0].value = 2.2e7;
    late.sats[{GnssSystem::Gps, 9}] = {ObsValue{2.3e7, std::nullopt, std::nullopt}, ObsValue{}};
    late.declared_record_count = 2;
    obs.epochs.push_back(late);
    const RinexObs before = obs;
    const ObsRepair repair = repair_obs(obs, RepairOptions{});
    EXPECT_EQ(obs.epochs, before.epochs);
    ASSERT_EQ(repair.actions.size(), 1u);
    // The message names G01 only, because its second row was dropped. G09 had no earlier row to
    // clash with and is simply added.
    EXPECT_EQ(repair.actions[0].id, "A3");
    EXPECT_EQ(repair.actions[0].message,
              "sorted epochs and merged duplicate epochs, discarded duplicate satellite rows [G01]");
    ASSERT_EQ(repair.repaired.epochs.size(), 3u);
    const ObsEpoch& merged = repair.repaired.epochs[0];
    // Two satellites after the merge, so the count has to be 2 or the lint of the repaired product
    // would report it again.
    EXPECT_EQ(merged.declared_record_count, 2u);
    EXPECT_EQ(merged.sats.at({GnssSystem::Gps, 1})[0].value, 2.1e7);
    EXPECT_TRUE(merged.sats.contains({GnssSystem::Gps, 9}));
    EXPECT_TRUE(repair.remaining.findings.empty());
}

TEST(RinexQcRepair, ProgramRecordAndCounts) {
    RepairOptions options;
    options.pgm_run_by_date = veldrian_core::rinex_obs::PgmRunByDate{"veldrian", "me", "today"};
    options.set_obs_counts = true;
    // Both actions are opt-in: the merge test above uses default options and gets neither. Counts
    // are set before the program record, which fixes the order of the actions.
    const ObsRepair repair = repair_obs(small_product(), options);
    ASSERT_EQ(repair.actions.size(), 2u);
    EXPECT_EQ(repair.actions[0].id, "A5");
    EXPECT_EQ(repair.actions[1].message, "set PGM / RUN BY / DATE");
    const auto& counts = repair.repaired.header.prn_obs_counts;
    ASSERT_EQ(counts.size(), 1u);
    // L1C is declared as an explicit 0 and not left blank, since the code was listed but never
    // observed.
    EXPECT_EQ(counts.begin()->second, (std::vector<std::optional<std::size_t>>{3, 0}));
    EXPECT_EQ(repair.repaired.header.n_satellites, 1u);
}

TEST(RinexQcRepair, NavigationCopiesAndOrder) {
    std::vector<BroadcastRecord> records{record(2, 0.0), record(1, 0.0), record(2, 0.0), record(1, 0.0)};
    // Makes this a differing copy of record 1, so it must survive, whereas record 2 repeats record
    // 0 exactly and is dropped.
    records[3].sv_health = 1.0;
    const NavRepair repair = repair_nav(records, RepairOptions{});
    ASSERT_EQ(repair.actions.size(), 2u);
    EXPECT_EQ(repair.actions[0].message, "dropped 1 identical duplicate NAV records");
    EXPECT_EQ(repair.actions[1].id, "A12");
    ASSERT_EQ(repair.records.size(), 3u);
    // Sorting turns 2, 1, 1 into 1, 1, 2. It has to be stable, or the two PRN 1 records could swap
    // and the health check on the next line would fail.
    EXPECT_EQ(repair.records[0].satellite.prn, 1);
    EXPECT_EQ(repair.records[1].sv_health, 1.0);  // a differing copy is kept, in input order
    // The kept copy still counts as a duplicate and as unhealthy, so repair does not promise an
    // empty report.
    EXPECT_EQ(codes_of(repair.remaining.findings), (std::vector<std::string>{"NAV-B02", "NAV-B05"}));
    RepairOptions unsorted;
    unsorted.sort_records = false;
    // Dropping identical copies does not depend on sorting. Without the sort the order stays 2, 1,
    // 1 and NAV-B03 remains.
    EXPECT_EQ(codes_of(repair_nav(records, unsorted).remaining.findings),
              (std::vector<std::string>{"NAV-B02", "NAV-B03", "NAV-B05"}));
}

}  // namespace
