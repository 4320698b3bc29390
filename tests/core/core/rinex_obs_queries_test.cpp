// Observation queries, header merge rules, the timeline, intervals and the
// model's text forms; and every real observation file read or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "rinex_common/intervals.hpp"
#include "rinex_obs/events.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_obs/queries.hpp"

namespace {

using namespace veldrian_core::rinex_obs;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
namespace common = veldrian_core::rinex_common;

// Dereferences what make returns without checking it, so a caller may pass only a number that make
// accepts for the system.
GnssSatelliteId sat(GnssSystem s, unsigned n) { return *GnssSatelliteId::make(s, n); }

// Builds a GPS entry from as little as a test needs. A null code leaves p.code unset, which stands
// for a record that names just its system; an empty satellite list stands for the system's
// satellites that have no entry of their own.
ObsPhaseShift shift(const char* code, std::optional<double> cycles, std::vector<GnssSatelliteId> sats = {}) {
    ObsPhaseShift p;
    p.system = GnssSystem::Gps;
    if (code) p.code = code;
    p.correction_cycles = cycles;
    p.satellites = std::move(sats);
    return p;
}

// Pins the printed forms character by character and separates two kinds of equality: the plain
// field comparison of the structs, and the comparison by meaning that SingleValue makes.
TEST(RinexObsModel, TextFormsAndEquality) {
    ObsEpochTime t{2024, 1, 5, 0, 0, 30.0};
    EXPECT_EQ(debug(t), "ObsEpochTime { year: 2024, month: 1, day: 5, hour: 0, minute: 0, second: 30.0 }");
    EXPECT_EQ(epoch_time_json(t), "{\"year\":2024,\"month\":1,\"day\":5,\"hour\":0,\"minute\":0,\"second\":30.0}");
    ObsEpochTime nan = t;
    // The seconds compare as floating-point numbers, so an epoch time holding NaN is unequal even
    // to itself.
    nan.second = std::nan("");
    EXPECT_FALSE(nan == nan);
    ObsLeapSeconds blank{18, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    ObsLeapSeconds gps = blank;
    gps.time_system = "GPS";
    EXPECT_FALSE(blank == gps);
    // The structs differ, one time system being unset and the other "GPS", yet as single header
    // values they agree because a blank label means GPS. The merge of repeated LEAP SECONDS
    // records relies on this.
    EXPECT_EQ(SingleValue{SingleValue::LeapSeconds{blank}}, SingleValue{SingleValue::LeapSeconds{gps}});
    ObsLeapSeconds bds = blank, bdt = blank;
    bds.time_system = "BDS";
    bdt.time_system = "BDT";
    // BDS and BDT are two spellings of one time system, so they agree with each other and differ
    // from GPS.
    EXPECT_EQ(SingleValue{SingleValue::LeapSeconds{bds}}, SingleValue{SingleValue::LeapSeconds{bdt}});
    EXPECT_NE(SingleValue{SingleValue::LeapSeconds{bds}}, SingleValue{SingleValue::LeapSeconds{gps}});
    EXPECT_EQ(debug(SingleValue{SingleValue::Version{3.05, std::nullopt}}), "Version(Some(3.05), None)");
}

// Positions map a segment's own code list into the wider union list, matching repeated codes
// occurrence by occurrence.
TEST(RinexObsQueries, UnionAlignment) {
    // The first L1C takes the first L1C of the union, index 1, and the second takes the next one,
    // index 3. Matching by name alone would send both values to index 1.
    EXPECT_EQ(union_positions({"L1C", "L1C"}, {"C1C", "L1C", "D1C", "L1C"}),
              (std::vector<std::optional<std::size_t>>{1, 3}));
    // With one L1C in the union, the second occurrence has no place left and gets nullopt rather
    // than sharing index 1.
    EXPECT_EQ(union_positions({"L1C", "L1C"}, {"C1C", "L1C"}), (std::vector<std::optional<std::size_t>>{1, std::nullopt}));
    // Three values against two positions cannot be paired, so the call gives no result instead of
    // dropping the third value.
    EXPECT_FALSE(values_in_union(std::vector<ObsValue>(3), {0, 1}, 4));
    // One value with position 2 in a union of three lands in slot 2; the slots that nothing maps
    // to stay blank.
    auto moved = values_in_union({ObsValue{1.0, {}, {}}}, {2}, 3);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*(*moved)[2].value, 1.0);
    EXPECT_FALSE((*moved)[0].value);
}

// The table holds positions by segment and system. Both headers share the union C1C, L1C, and
// differ in the codes each declares and in their order.
TEST(RinexObsQueries, UnionPositionsPerSegmentComputedOnce) {
    ObsHeader file;
    file.version = 3.04;
    file.obs_codes[GnssSystem::Gps] = {"C1C", "L1C"};
    file.declared_obs_codes[GnssSystem::Gps] = {"C1C"};
    ObsHeader later = file;
    later.declared_obs_codes[GnssSystem::Gps] = {"L1C", "C1C"};
    ObsHeaderTimeline timeline(file, {{3, later}});
    UnionPositionTable table(timeline);
    EXPECT_EQ(*table.positions(0, GnssSystem::Gps), (std::vector<std::optional<std::size_t>>{0}));
    // The later segment declares L1C before C1C, so its first value goes to union index 1 and its
    // second to index 0. Using segment 0's positions here would swap phase and range.
    EXPECT_EQ(*table.positions(1, GnssSystem::Gps), (std::vector<std::optional<std::size_t>>{1, 0}));
    // Null answers both a system without codes and a segment past the last; the two segments have
    // indexes 0 and 1.
    EXPECT_EQ(table.positions(1, GnssSystem::Glonass), nullptr);
    EXPECT_EQ(table.positions(2, GnssSystem::Gps), nullptr);
}

// Follows one epoch through labelling, filtering and the choice of a pseudorange, with value lists
// both shorter and longer than the seven GPS codes.
TEST(RinexObsQueries, LabelledValuesAndPseudoranges) {
    ObsHeader h;
    h.version = 3.04;
    h.obs_codes[GnssSystem::Gps] = {"C1C", "C1W", "L1C", "D1C", "S1C", "C2W", "L2W"};
    h.obs_codes[GnssSystem::Galileo] = {"C1X"};
    ObsEpoch e;
    e.sats[sat(GnssSystem::Gps, 1)] = std::vector<ObsValue>(5);
    // G01's one value sits at index 1, which is C1W; its C1C at index 0 stays blank. The
    // pseudorange checks below depend on this.
    e.sats[sat(GnssSystem::Gps, 1)][1].value = 2.0e7;
    e.sats[sat(GnssSystem::Gps, 2)] = std::vector<ObsValue>(8);
    e.sats[sat(GnssSystem::Galileo, 3)] = {ObsValue{2.1e7, {}, {}}};
    auto all = labelled_values(h, e, {});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3u);
    // The rows stop at the shorter of the two lists: five values against seven codes give five
    // rows, and G02's eight values against the same codes give seven.
    EXPECT_EQ((*all)[0].second.size(), 5u);
    EXPECT_EQ((*all)[1].second.size(), 7u);
    EXPECT_EQ((*all)[0].second[2].kind, ObservationKind::CarrierPhase);
    ObservationFilter gps_only;
    // An entry with no codes admits the system as a whole, while a system without an entry is left
    // out once the filter has entries. The empty filter above let all three satellites through.
    gps_only.entries[GnssSystem::Gps] = {};
    EXPECT_EQ(labelled_values(h, e, gps_only)->size(), 2u);
    auto policy = *SignalPolicy::default_for(3.04);
    // A satellite appears when one of its policy codes holds a value. G01 has a value in C1W
    // alone, which the default policy does not take, and G02 is blank throughout, so Galileo's E03
    // is what remains.
    auto ranges = pseudoranges(h, e, policy);
    ASSERT_TRUE(ranges);
    ASSERT_EQ(ranges->size(), 1u);
    EXPECT_EQ((*ranges)[0].first, sat(GnssSystem::Galileo, 3));
    // With C1W listed after C1C, G01 falls through its blank C1C to C1W and joins E03. The policy
    // is moved from here, so later checks ask for a new one.
    auto wide = pseudoranges(h, e, std::move(policy).with_override(GnssSystem::Gps, {"C1C", "C1W"}));
    EXPECT_EQ(wide->size(), 2u);
    // Version 3.02 has a BeiDou code of its own, and the match allows for rounding: 3.0205 and
    // 3.0195, each 0.0005 away, still count as 3.02, while 3.021 and 3.019, each 0.001 away, do
    // not.
    EXPECT_EQ(SignalPolicy::default_for(3.02)->entries.at(GnssSystem::BeiDou)[0], "C1I");
    EXPECT_EQ(SignalPolicy::default_for(3.0205)->entries.at(GnssSystem::BeiDou)[0], "C1I");
    EXPECT_EQ(SignalPolicy::default_for(3.0195)->entries.at(GnssSystem::BeiDou)[0], "C1I");
    EXPECT_EQ(SignalPolicy::default_for(3.021)->entries.at(GnssSystem::BeiDou)[0], "C2I");
    EXPECT_EQ(SignalPolicy::default_for(3.019)->entries.at(GnssSystem::BeiDou)[0], "C2I");
    EXPECT_EQ(SignalPolicy::default_for(3.03)->entries.at(GnssSystem::BeiDou)[0], "C2I");
    // NaN compares false with every number and would slip through the version comparisons, so it
    // is refused by itself.
    EXPECT_EQ(SignalPolicy::default_for(std::nan("")).error().display(), "invalid input: RINEX OBS version must be finite");
    // One infinite value fails the whole query; the row is not just left out.
    e.sats[sat(GnssSystem::Galileo, 3)][0].value = std::numeric_limits<double>::infinity();
    EXPECT_EQ(labelled_values(h, e, {}).error().display(), "invalid input: RINEX OBS observation.value must be finite");
}

// Checks which phase-shift entry answers for a satellite and code, then how carrier rows treat a
// GLONASS satellite whose channel is unknown.
TEST(RinexObsQueries, PhaseShiftsAndCarrierRows) {
    ObsHeader h;
    h.version = 3.04;
    h.phase_shifts = {shift("L1C", 0.25, {sat(GnssSystem::Gps, 1)}), shift("L1C", 0.5)};
    // std::get throws when the result holds another alternative, so each use also checks that a
    // shift is available.
    auto available = [](const PhaseShiftResult& r) { return std::get<PhaseShiftAvailable>(r).cycles; };
    // An entry naming the satellite wins over one without a list: G01 gets 0.25, and G02, named
    // nowhere, gets the general 0.5.
    EXPECT_EQ(available(phase_shift_cycles(h, GnssSystem::Gps, "L1C", sat(GnssSystem::Gps, 1))), 0.25);
    EXPECT_EQ(available(phase_shift_cycles(h, GnssSystem::Gps, "L1C", sat(GnssSystem::Gps, 2))), 0.5);
    // An entry with no code says the system's shifts are not known, so L2W, which has no entry,
    // turns unknown. From version 4.0 on the header's entry no longer decides, and the same
    // question gives 0.0.
    h.phase_shifts.push_back(shift(nullptr, std::nullopt));
    EXPECT_EQ(phase_shift_status(phase_shift_cycles(h, GnssSystem::Gps, "L2W", sat(GnssSystem::Gps, 2))), "unknown");
    h.version = 4.0;
    EXPECT_EQ(available(phase_shift_cycles(h, GnssSystem::Gps, "L2W", sat(GnssSystem::Gps, 2))), 0.0);
    h.version = 3.04;
    // A blank correction and 0.0 mean the same shift, so two entries for one satellite and code
    // still give one answer.
    h.phase_shifts = {shift("L1C", std::nullopt, {sat(GnssSystem::Gps, 1)}), shift("L1C", 0.0, {sat(GnssSystem::Gps, 1)})};
    EXPECT_EQ(available(phase_shift_cycles(h, GnssSystem::Gps, "L1C", sat(GnssSystem::Gps, 1))), 0.0);
    // A third entry with 0.5 leaves two different shifts for the same key, and the query reports
    // that instead of choosing one.
    h.phase_shifts.push_back(shift("L1C", 0.5, {sat(GnssSystem::Gps, 1)}));
    EXPECT_EQ(phase_shift_status(phase_shift_cycles(h, GnssSystem::Gps, "L1C", sat(GnssSystem::Gps, 1))), "ambiguous");
    // A GLONASS carrier row without a slot keeps its value and has no frequency.
    h.obs_codes[GnssSystem::Glonass] = {"L1C"};
    ObsEpoch e;
    e.sats[sat(GnssSystem::Glonass, 4)] = {ObsValue{1.0e8, {}, {}}};
    auto rows = carrier_phase_rows(h, e, {});
    ASSERT_TRUE(rows);
    ASSERT_EQ((*rows)[0].second.size(), 1u);
    EXPECT_FALSE((*rows)[0].second[0].frequency_hz);
    // Metres need the wavelength, which for GLONASS depends on the satellite's channel. Once slot
    // 4 has channel 6 the same phase value can be converted.
    h.glonass_slots[4] = 6;
    auto with_slot = carrier_phase_rows(h, e, {});
    EXPECT_TRUE((*with_slot)[0].second[0].value_m);
}

// An absent table, an empty one and a filled one are three different states, and each has its own
// status.
TEST(RinexObsQueries, GlonassCodePhaseBias) {
    ObsHeader h;
    h.version = 3.04;
    EXPECT_EQ(glonass_bias_status(glonass_code_phase_bias(h, "C1C")), "none");
    // The argument-free emplace makes the table present but empty, which says the biases are
    // unknown; an unset table says nothing was declared.
    h.glonass_cod_phs_bis.emplace();
    EXPECT_EQ(glonass_bias_status(glonass_code_phase_bias(h, "C1C")), "unknown");
    // Repeating an entry with the same value is no conflict, so one bias of -10.0 comes back. The
    // code is matched by case, and "c1c" finds none.
    h.glonass_cod_phs_bis = std::vector<GlonassBiasEntry>{{"C1C", -10.0}, {"C1C", -10.0}};
    EXPECT_EQ(std::get<GlonassBiasAvailable>(glonass_code_phase_bias(h, "C1C")).value, -10.0);
    EXPECT_EQ(glonass_bias_status(glonass_code_phase_bias(h, "c1c")), "none");
    // Here a blank value and 0.0 do conflict, unlike in phase shifts, and both entries are handed
    // back.
    h.glonass_cod_phs_bis = std::vector<GlonassBiasEntry>{{"C1C", std::nullopt}, {"C1C", 0.0}};
    EXPECT_EQ(std::get<GlonassBiasAmbiguous>(glonass_code_phase_bias(h, "C1C")).corrections.size(), 2u);
    // At version 4.01 the table is not consulted, so its conflicting entries no longer matter.
    h.version = 4.01;
    EXPECT_EQ(glonass_bias_status(glonass_code_phase_bias(h, "C1C")), "none");
}

// Later records are laid over earlier ones: what they cover is taken out of the old entries, and
// the new entries go at the end.
TEST(RinexObsEvents, MergeRules) {
    std::vector<ObsPhaseShift> header = {shift("L1C", 0.25, {sat(GnssSystem::Gps, 1), sat(GnssSystem::Gps, 2)}),
                                         shift("L2W", 0.5)};
    // G01 leaves the old L1C entry, which keeps G02, and the new entry is appended, making three.
    // Removing the whole old entry would lose G02's shift of 0.25.
    lay_phase_shifts_over(header, {shift("L1C", 0.0, {sat(GnssSystem::Gps, 1)})});
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[0].satellites, std::vector<GnssSatelliteId>{sat(GnssSystem::Gps, 2)});
    EXPECT_EQ(*header[1].code, "L2W");
    // A record with no code covers the whole system, so it displaces all three GPS entries and
    // stands alone.
    lay_phase_shifts_over(header, {shift(nullptr, std::nullopt)});
    EXPECT_EQ(header.size(), 1u);
    std::vector<ObsScaleFactor> scales = {{GnssSystem::Gps, 10, {"C1C", "L1C"}}, {GnssSystem::Gps, 100, {}}};
    // L1C leaves the factor-10 entry, which keeps C1C. The factor-100 entry has no list and so
    // nothing to remove; it stays, and the new entry becomes the third.
    lay_scale_factors_over(scales, {{GnssSystem::Gps, 1000, {"L1C"}}});
    ASSERT_EQ(scales.size(), 3u);
    EXPECT_EQ(scales[0].codes, std::vector<std::string>{"C1C"});
    EXPECT_EQ(scales[2].factor, 1000);
    std::optional<std::vector<GlonassBiasEntry>> table;
    // Laying an empty list over an unset table makes it present and empty, the state that the bias
    // query reads as unknown.
    lay_glonass_biases_over(table, {});
    EXPECT_TRUE(table && table->empty());
    // The 60 spaces put the label in column 61. Whether a record acts depends on the version too:
    // each version ignores the other's code-list label, and a label in the wrong case is not
    // recognised.
    EXPECT_TRUE(event_record_takes_effect(std::string(60, ' ') + "MARKER NAME", 2.11));
    EXPECT_FALSE(event_record_takes_effect(std::string(60, ' ') + "SYS / # / OBS TYPES", 2.11));
    EXPECT_FALSE(event_record_takes_effect(std::string(60, ' ') + "# / TYPES OF OBSERV", 3.04));
    EXPECT_FALSE(event_record_takes_effect(std::string(60, ' ') + "marker name", 3.04));
}

// Applies an event's records to a header in place, starting from a version 2 header where one list
// of names serves each system.
TEST(RinexObsEvents, ApplicationOfOneEvent) {
    ObsHeader h;
    h.version = 2.11;
    h.rinex2_types = {"C1"};
    h.obs_codes[GnssSystem::Gps] = {"C1C"};
    h.obs_codes[GnssSystem::Galileo] = {"C1X"};
    // Count and names fill three fields of six columns, 18 in all; 42 blanks bring the label to
    // column 61.
    std::vector<std::string> records = {std::string("     2    L1    P1") + std::string(42, ' ') + "# / TYPES OF OBSERV"};
    auto skips = apply_event_records(h, records);
    ASSERT_TRUE(skips) << skips.error().display();
    EXPECT_EQ(h.rinex2_types, (std::vector<std::string>{"L1", "P1"}));
    // The new names are translated for each system: for Galileo L1 becomes L1X, while P1 has no
    // Galileo counterpart and keeps its name.
    EXPECT_EQ(h.declared_obs_codes.at(GnssSystem::Galileo), (std::vector<std::string>{"L1X", "P1"}));
    ObsHeader comments = h;
    EXPECT_TRUE(apply_event_records(comments, {std::string(60, ' ') + "COMMENT"})->empty());
    ObsHeader block = h;
    // Both records belong to one event and give GPS L1C the factors 10 and 100. Neither is later
    // than the other, so the event is refused, not merged.
    auto contradict = apply_event_records(block, {"G   10  1 L1C" + std::string(47, ' ') + "SYS / SCALE FACTOR",
                                                  "G  100  1 L1C" + std::string(47, ' ') + "SYS / SCALE FACTOR"});
    EXPECT_FALSE(contradict);
}

// Covers the time labels that are understood, the difference of two civil times, and the choice of
// an interval for a whole product.
TEST(RinexCommon, TimeScaleLabelsAndIntervals) {
    using veldrian_core::astro::time::TimeScale;
    // Surrounding blanks are trimmed, but the case must match. GLO maps to UTC, since GLONASS time
    // follows it.
    EXPECT_EQ(common::time_scale_label(" GPS "), TimeScale::Gpst);
    EXPECT_EQ(common::time_scale_label("GLO"), TimeScale::Utc);
    for (const char* none : {"gps", "IRN", "GPST", ""}) EXPECT_FALSE(common::time_scale_label(none)) << none;
    // The later epoch is the first argument.
    EXPECT_EQ(common::obs_epoch_interval_s({2020, 12, 31, 23, 59, 59.0}, {2020, 12, 31, 23, 59, 58.0}), 1.0);
    EXPECT_EQ(common::obs_epoch_interval_s({2021, 1, 1, 0, 0, 0.0}, {2020, 12, 31, 23, 59, 59.0}), 1.0);
    // A day past the end of its month runs on into the next: 31 April counts as 1 May, so the
    // difference is zero.
    EXPECT_EQ(common::obs_epoch_interval_s({2021, 5, 1, 0, 0, 0.0}, {2021, 4, 31, 0, 0, 0.0}), 0.0);
    // Turns seconds into epochs within one hour: 90 becomes minute 1, second 30.
    auto at = [](std::vector<double> seconds) {
        std::vector<ObsEpochTime> out;
        for (double s : seconds) {
            ObsEpochTime t{2020, 1, 1, 0, 0, 0.0};
            t.minute = static_cast<std::uint8_t>(s / 60);
            t.second = s - 60.0 * t.minute;
            out.push_back(t);
        }
        return out;
    };
    // The gaps are 30, 30, 30, 60 and 30, so one missing epoch does not change the result.
    EXPECT_EQ(common::dominant_obs_interval_s(at({0, 30, 60, 90, 150, 180})), 30.0);
    // Gaps of 10, 10, 5 and 5 tie at two each, and the smaller one wins.
    EXPECT_EQ(common::dominant_obs_interval_s(at({0, 10, 20, 25, 30})), 5.0);
    // Gaps are rounded before they are counted: 1.0004 counts as 1.0, while 0.0004 rounds to zero
    // and yields no interval.
    EXPECT_EQ(common::dominant_obs_interval_s(at({0, 1.0004, 2.0008})), 1.0);
    EXPECT_FALSE(common::dominant_obs_interval_s(at({0, 0.0004, 0.0008})));
    // A single epoch has no gap to measure.
    EXPECT_FALSE(common::dominant_obs_interval_s(at({5})));
}

// Reads in binary mode so line ends reach the parser as they stand in the file. A file that cannot
// be opened yields an empty string, which the parser refuses for lacking END OF HEADER.
std::string read_fixture(const std::string& relative) {
    const auto path = veldrian_test::fixtures_dir() / relative;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every real observation file: its epoch and skip counts, or its refusal.
TEST(RinexObsFixtures, EveryFileReadsOrIsRefused) {
    // With a refusal set, the two counts are not looked at.
    struct Case {
        const char* file;
        std::size_t epochs;
        std::size_t skipped;
        const char* refusal;  // a part of the message, or nullptr
    };
    // Zero counts with a null refusal mean a successful read of a file with no epochs, as for the
    // header-only file; zero counts beside a message are just fillers.
    const Case cases[] = {
        {"rinex-obs/07590920.05o", 123, 0, nullptr},
        {"rinex-obs/30400920.05o", 121, 0, nullptr},
        {"rinex-obs/AJAC3550.21O", 2, 0, nullptr},
        {"rinex-obs/DUTH0630.22O", 3, 0, nullptr},
        {"rinex-obs/INSA11DEU_R_MO.rnx", 0, 0, "RINEX OBS epoch truncated: missing satellite line"},
        {"rinex-obs/INS_1581.19O", 0, 0, "RINEX OBS epoch truncated: missing satellite line"},
        {"rinex-obs/KOSG0010.95O", 3, 0, nullptr},
        {"rinex-obs/TWTF00TWN_R_20232490000_01D_30S_MO.rnx", 5, 0, nullptr},
        {"rinex-obs/UCAL00CAN_S_20161700100_15M_01S_MO", 5, 0, nullptr},
        {"rinex-obs/VLNS0010.22O", 3, 0, nullptr},
        {"rinex-obs/aopr0010.17o", 3, 0, nullptr},
        {"rinex-obs/barq071q.19o", 1, 0, nullptr},
        {"rinex-obs/ccj22100.21o", 120, 0, nullptr},
        {"rinex-obs/demo.10o", 2, 0, nullptr},
        {"rinex-obs/demo3.10o", 0, 0,
         "RINEX OBS invalid glonass_slot.channel: glonass_slot.channel is not a valid integer: \"-5R19\""},
        {"rinex-obs/mixed211.05o", 15, 0, nullptr},
        {"rinex-obs/pixel6.23o", 48, 1, nullptr},
        {"rinex-obs/rinex_obs_mixed_types.20o", 5, 2, nullptr},
        {"rinex-obs/slac1180.21o", 241, 0, nullptr},
        {"rinex-obs/test_input_rinex2_obs_BadEpochLine.06o", 0, 0,
         "RINEX OBS invalid epoch.satellite_count: epoch.satellite_count is not a valid integer: \"9G\""},
        {"rinex-obs/test_input_rinex2_obs_RinexContData.06o", 0, 0, "RINEX OBS v2 epoch line has too few fields"},
        {"rinex-obs/test_input_rinex3_obs_BadEpochFlag.15o", 37, 0, nullptr},
        {"rinex-obs/test_input_rinex_obs_RinexObsFile_header_only.06o", 0, 0, nullptr},
        {"rinex-obs/wsra0010.21o", 17, 0, nullptr},
        {"rinex-obs/z_tracking.rnx", 2, 0, nullptr},
        {"rinex-obs/zegv0010.21o", 19, 0, nullptr},
        {"crinex/sample.rnx", 0, 0, "RINEX OBS TIME OF FIRST OBS unknown time scale \"GP\""},
    };
    // A failed ASSERT ends the whole test at that file, while a failed EXPECT lets the remaining
    // files run.
    for (const auto& c : cases) {
        auto r = RinexObs::parse(read_fixture(c.file));
        if (c.refusal) {
            ASSERT_FALSE(r.has_value()) << c.file;
            // Looks for a part of the message, since the full text may add a prefix or quote the
            // line.
            EXPECT_NE(r.error().display().find(c.refusal), std::string::npos) << c.file << ": " << r.error().display();
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.file << ": " << r.error().display();
        EXPECT_EQ(r->epochs.size(), c.epochs) << c.file;
        EXPECT_EQ(r->skipped_records, c.skipped) << c.file;
        // Reading alone does not prove that the events' header records can be applied one after
        // another, so the timeline is built for each file too.
        auto timeline = r->header_timeline();
        EXPECT_TRUE(timeline.has_value()) << c.file;
    }
}

}  // namespace
