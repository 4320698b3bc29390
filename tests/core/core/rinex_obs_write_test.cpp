// The observation writer's refusals, line builders and read-back proof on
// products built in place, the order search's edge cases and the texts of
// the write errors and downgrade changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rinex_obs/model.hpp"
#include "rinex_obs/write.hpp"

namespace {

using namespace veldrian_core::rinex_obs;
using namespace veldrian_core::rinex_obs::write;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

// Dereferences the result of `make` unchecked, so `n` must be a number that `make` accepts for the
// system.
GnssSatelliteId sat(GnssSystem s, unsigned n) { return *GnssSatelliteId::make(s, n); }

// A version 3 GPS product with two codes and `epochs` epochs of G01.
RinexObs small_v3(std::size_t epochs = 2) {
    RinexObs p;
    p.header.version = 3.04;
    p.header.obs_codes[GnssSystem::Gps] = {"C1C", "L1C"};
    // No event changes the lists here, so the union in `obs_codes` equals the header's own list.
    // Tests that add a code to `obs_codes` alone break this on purpose.
    p.header.declared_obs_codes = p.header.obs_codes;
    for (std::size_t i = 0; i < epochs; ++i) {
        ObsEpoch e;
        // The index becomes the minute, so epoch times rise one minute apart; more than 60 epochs
        // would leave the valid minute range.
        e.epoch = ObsEpochTime{2024, 1, 5, 0, static_cast<std::uint8_t>(i), 30.0};
        // Values are matched to codes by position: index 0 is C1C with an SSI of 7 and no LLI,
        // index 1 is L1C with an LLI of 1 and no SSI. Each indicator is thus seen once present and
        // once blank.
        e.sats[sat(GnssSystem::Gps, 1)] = {ObsValue{20000000.125, std::nullopt, 7},
                                           ObsValue{105000000.5, 1, std::nullopt}};
        p.epochs.push_back(std::move(e));
    }
    return p;
}

// Folds success and failure into one string, so a failed comparison prints the error kind instead
// of a bare false.
std::string kind(const std::expected<std::string, RinexObsWriteError>& r) {
    return r ? std::string("written") : std::string(r.error().kind());
}

TEST(RinexObsWrite, WritesAndReadsBackAProductBuiltInPlace) {
    const RinexObs p = small_v3();
    auto text = p.to_rinex_string();
    ASSERT_TRUE(text) << text.error().message();
    // 4 characters of version, 16 blanks, then 20 columns each for the type and the system add up
    // to 60, which puts the label in column 61.
    EXPECT_NE(text->find("3.04                OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"),
              std::string::npos);
    // Each value takes 14 columns, then one for LLI and one for SSI. So 20000000.125 is followed
    // by a blank and 7, while 105000000.500 runs straight into its LLI and reads 105000000.5001.
    EXPECT_NE(text->find("> 2024 01 05 00 00 30.0000000  0  1\nG01  20000000.125 7 105000000.5001"),
              std::string::npos);
    EXPECT_EQ(text->find('\r'), std::string::npos);
}

TEST(RinexObsWrite, RefusalsInTheirOrder) {
    {
        // Two refusals compete: epoch 0 lacks its time and epoch 5 has a two-digit flag. The flag
        // wins although it comes later, so the order of the checks decides, not the order of the
        // epochs.
        RinexObs p = small_v3(6);
        p.epochs[0].epoch.reset();
        p.epochs[5].flag = 12;
        auto r = p.to_rinex_string();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), RinexObsWriteError(EpochFlagTooWide{5, 12}));
    }
    {
        RinexObs p = small_v3(1);
        ObsEpoch untimed;
        untimed.flag = 6;
        p.epochs.push_back(untimed);
        // The error carries the epoch index and its flag. Flag 6 still needs a time, unlike the
        // event flag 3 set next.
        EXPECT_EQ(p.to_rinex_string().error(), RinexObsWriteError(EpochTimeMissing{1, 6}));
        p.epochs[1].flag = 3;  // an event may leave its time blank
        EXPECT_EQ(kind(p.to_rinex_string()), "written");
    }
    {
        RinexObs p = small_v3(3);
        // The same product is refused at 4.01 and written at 4.02, so only the version decides.
        // 123 picoseconds are written zero-padded to five digits.
        p.header.version = 4.01;
        p.epochs[2].epoch_picoseconds = 123;
        EXPECT_EQ(p.to_rinex_string().error(), RinexObsWriteError(EpochPicosecondsNotInVersion{2, 4.01}));
        p.header.version = 4.02;
        auto text = p.to_rinex_string();
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_NE(text->find(" 00123\n"), std::string::npos);
    }
    {
        RinexObs p = small_v3();
        // Only the union grows. Neither the header's own list nor an event declares D1C, so the
        // lists no longer add up to the union.
        p.header.obs_codes[GnssSystem::Gps].push_back("D1C");
        EXPECT_EQ(p.to_rinex_string().error(), RinexObsWriteError(CodeListsNotUnion{GnssSystem::Gps}));
    }
    {
        RinexObs p = small_v3();
        // Three counts stand against two GPS codes; the error gives the number of codes first,
        // then the number of counts.
        p.header.prn_obs_counts[sat(GnssSystem::Gps, 1)] = {1, 2, 3};
        EXPECT_EQ(p.to_rinex_string().error(), RinexObsWriteError(CountsWithoutCodes{sat(GnssSystem::Gps, 1), 2, 3}));
    }
    {
        RinexObs p = small_v3();
        p.epochs[1].sats[sat(GnssSystem::Gps, 1)].push_back(ObsValue{1.0, {}, {}});
        EXPECT_EQ(p.to_rinex_string().error(),
                  RinexObsWriteError(ValuesWithoutCodes{1, sat(GnssSystem::Gps, 1), 2, 3}));
    }
    {
        // An LLI under a code the list in force lacks is refused though its value is absent.
        RinexObs p = small_v3();
        // The union may hold D1C this time because the event below declares it.
        p.header.obs_codes[GnssSystem::Gps].push_back("D1C");
        ObsEpoch event;
        event.flag = 4;
        event.special_records = {header_line("G    3 C1C L1C D1C", "SYS / # / OBS TYPES")};
        p.epochs.push_back(event);
        // Epochs 0 and 1 now fall under the two-code list, 2 is the event and 3 falls under the
        // three-code list. The minute is set to 2 so that time still advances after minutes 0 and
        // 1.
        p.epochs.push_back(p.epochs[0]);
        p.epochs.back().epoch->minute = 2;
        // The reader aligns every epoch's values to the union list.
        for (auto& e : p.epochs) {
            for (auto& [s, values] : e.sats) values.resize(3);
        }
        auto written = p.to_rinex_string();
        EXPECT_TRUE(written) << written.error().message();
        // Slot 2 is D1C, which comes into force only with the event at epoch 2, so nothing may
        // stand there at epoch 0.
        p.epochs[0].sats[sat(GnssSystem::Gps, 1)][2].lli = 1;
        EXPECT_EQ(p.to_rinex_string().error(),
                  RinexObsWriteError(ValueOutsideDeclaredList{0, sat(GnssSystem::Gps, 1), "D1C"}));
    }
    {
        RinexObs p = small_v3();
        // Even a satellite without values needs a code list for its constellation. The error names
        // no code because the whole list is missing.
        p.epochs[0].sats[sat(GnssSystem::Galileo, 3)] = {};
        EXPECT_EQ(p.to_rinex_string().error(),
                  RinexObsWriteError(ValueOutsideDeclaredList{0, sat(GnssSystem::Galileo, 3), std::nullopt}));
    }
}

TEST(RinexObsWrite, ProofRefusesWhatTheColumnsRound) {
    RinexObs p = small_v3();
    // The column keeps three decimals, so 1234.5678 is written as 1234.568. The writer finds the
    // loss by reading its text back and refuses rather than rounding silently.
    p.epochs[0].sats[sat(GnssSystem::Gps, 1)][0].value = 1234.5678;
    auto r = p.to_rinex_string();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "ReadBackMismatch");
    EXPECT_EQ(r.error().message(),
              "RINEX OBS text would not read back as the product: epoch 0 satellites G01 value 0: ObsValue { value: "
              "Some(1234.5678), lli: None, ssi: Some(7) } reads back as ObsValue { value: Some(1234.568), lli: None, "
              "ssi: Some(7) }");
    RinexObs q = small_v3();
    q.header.interval_s = 30.0001;
    EXPECT_EQ(q.to_rinex_string().error().message(),
              "RINEX OBS text would not read back as the product: header interval_s: Some(30.0001) reads back as "
              "Some(30.0)");
    // Labels the model does not hold and stated record counts are not compared.
    RinexObs s = small_v3();
    s.header.unretained_header_labels = {"CENTER OF MASS: XYZ"};
    s.epochs[1].declared_record_count = 9;
    EXPECT_EQ(kind(s.to_rinex_string()), "written");
}

TEST(RinexObsWrite, ClippedDescriptions) {
    // Exactly 400 bytes is still within the limit and comes back unchanged.
    EXPECT_EQ(clipped(std::string(400, 'a')), std::string(400, 'a'));
    // The two-byte character occupies bytes 400 and 401, so a cut at 400 would split it. The clip
    // steps back to 399 bytes before it adds the dots.
    const std::string long_text = std::string(399, 'a') + "\xC3\xA9" + "bbb";
    EXPECT_EQ(clipped(long_text), std::string(399, 'a') + "...");
}

TEST(RinexObsWrite, HeaderLineBuilders) {
    EXPECT_EQ(header_line(std::string(70, 'x'), "COMMENT"), std::string(60, 'x') + "COMMENT");
    std::vector<std::string> ten = {"C1", "P1", "L1", "D1", "S1", "C2", "P2", "L2", "D2", "S2"};
    // Nine names fit on a line, so the tenth moves to a continuation line whose six count columns
    // stay blank.
    auto lines = obs_types_v2_lines(ten);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 6), "    10");
    EXPECT_EQ(lines[1].substr(0, 12), "          S2");
    ObsPhaseShift shift;
    shift.code = "L1C";
    // Ten satellites fit on a line, so G11 and G12 go to a second one.
    for (unsigned i = 1; i <= 12; ++i) shift.satellites.push_back(sat(GnssSystem::Gps, i));
    std::string out;
    write_phase_shift(out, shift);
    EXPECT_EQ(out.substr(0, 20), "G L1C           12 G");
    // The first line is 60 columns, a 17-character label and a newline, so offset 78 is the start
    // of the second line. It leaves the 18 columns before the satellites blank.
    EXPECT_EQ(out.substr(78, 26), std::string(18, ' ') + " G11 G12");
    std::string bis;
    // An empty input still yields the labelled line, with blank content.
    write_glonass_cod_phs_bis(bis, {});
    EXPECT_EQ(bis, std::string(60, ' ') + "GLONASS COD/PHS/BIS\n");
}

TEST(RinexObsWrite, LeapSecondTimeSystemsByVersion) {
    // Returns the error kind, which separates a name known only to other versions from one that is
    // not accepted at all.
    auto check = [](const char* ts, double version) {
        ObsLeapSeconds ls;
        ls.current = 18;
        ls.time_system = ts;
        auto r = validate_leap_seconds(ls, version);
        return r ? std::string("ok") : std::string(r.error().kind());
    };
    EXPECT_EQ(check("BDS", 3.03), "ok");
    EXPECT_EQ(check("BDS", 3.05), "LeapSecondsTimeSystemNotInVersion");
    EXPECT_EQ(check("BDS", 4.00), "LeapSecondsTimeSystemNotInVersion");
    EXPECT_EQ(check("BDT", 3.05), "ok");
    EXPECT_EQ(check("GLO", 3.05), "InvalidLeapSecondsTimeSystem");
    EXPECT_EQ(check("gps", 2.11), "InvalidLeapSecondsTimeSystem");
}

TEST(RinexObsWrite, ErrorAndChangeTexts) {
    EXPECT_EQ(RinexObsWriteError(NotVersionTwo{3.0}).message(), "RINEX OBS version 3 is not a version 2");
    EXPECT_EQ(RinexObsWriteError(NotVersionTwo{2.5}).message(), "RINEX OBS version 2.5 is not a version 2");
    // With no other constellation's code given, the message speaks of differing counts.
    EXPECT_EQ(RinexObsWriteError(CodeListsNotVersionTwo{GnssSystem::Galileo, 4, std::nullopt}).message(),
              "RINEX OBS version 2 names one list of codes for every constellation, and Galileo holds 4 codes where "
              "another constellation holds a different number");
    EXPECT_EQ(RinexObsWriteError(ValueOutsideDeclaredList{3, sat(GnssSystem::Gps, 5), std::nullopt}).message(),
              "RINEX OBS epoch 3 satellite G05 is of a constellation with no code list in effect at that epoch");
    // The wrapper answers for itself: it reports its own epoch index and no system, although the
    // nested change names GPS. The nested change is reached through `get()`.
    ObsDowngradeChange nested(InEventLists{10, NestedChange(CodeAdded{GnssSystem::Gps, "L5"})});
    EXPECT_EQ(nested.kind(), "InEventLists");
    EXPECT_EQ(nested.system(), std::nullopt);
    EXPECT_EQ(nested.epoch_index(), 10u);
    ObsDowngradeChange copy = nested;
    EXPECT_EQ(copy, nested);
    EXPECT_EQ(std::get<InEventLists>(copy.value).change.get().kind(), "CodeAdded");
}

TEST(RinexObsWrite, DowngradeRefusesVersionsAndLeavesTheSourceAlone) {
    const RinexObs p = small_v3();
    // 3.0 lies just above the accepted range and 1.99 below it. NaN compares false with any bound,
    // so a check that only asked for too small or too large would let it pass.
    for (double v : {3.0, 1.99, std::numeric_limits<double>::quiet_NaN()}) {
        auto r = p.downgrade_to_rinex2(v);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), "NotVersionTwo");
    }
    RinexObs q = small_v3();
    // Version 2 keeps nine decimals of the clock offset, so 0.1234567891 becomes 0.123456789 and
    // the tiny negative offset becomes zero.
    q.epochs[0].rcv_clock_offset_s = 0.1234567891;
    q.epochs[1].rcv_clock_offset_s = -0.0000000001;
    q.header.scale_factors = {ObsScaleFactor{GnssSystem::Gps, 10.0, {"L1C"}}, ObsScaleFactor{GnssSystem::Gps, 100.0, {"C1C"}}};
    const auto before = q.to_rinex_string();
    for (double v : {2.0, 2.99}) {
        auto r = q.downgrade_to_rinex2(v);
        ASSERT_TRUE(r) << r.error().message();
        const auto& changes = r->second;
        ASSERT_GE(changes.size(), 3u);
        EXPECT_EQ(changes[0], ObsDowngradeChange(ScaleFactorsRemoved{2}));
        EXPECT_EQ(changes[1], ObsDowngradeChange(ClockOffsetRounded{0, 0.1234567891, 0.123456789}));
        const auto& zero = std::get<ClockOffsetRounded>(changes[2].value);
        // Negative zero compares equal to zero, so only the sign bit shows that the rounded offset
        // lost its minus sign.
        EXPECT_FALSE(std::signbit(zero.to_offset_s));
        EXPECT_EQ(r->first.header.version, v);
        EXPECT_EQ(r->first.epochs[0].sats, q.epochs[0].sats);
    }
    // Compared after both downgrades, so a change that either made to the source would show in its
    // text.
    EXPECT_EQ(q.to_rinex_string(), before);
}

TEST(RinexObsWrite, RoundingAndEventStretches) {
    RinexObs p = small_v3(3);
    p.epochs[0].sats[sat(GnssSystem::Gps, 1)][0].value = 12.3456;
    p.header.obs_codes[GnssSystem::Gps] = {"C1C", "L1C", "C5Q"};
    ObsEpoch event;
    event.flag = 4;
    event.special_records = {header_line("G    3 C1C L1C C5Q", "SYS / # / OBS TYPES")};
    // The event takes index 2 and pushes the third observation epoch to index 3, the only one
    // under the list with C5Q.
    p.epochs.insert(p.epochs.begin() + 2, event);
    p.epochs[3].sats[sat(GnssSystem::Gps, 1)].push_back(ObsValue{21000000.5, {}, {}});
    auto r = p.downgrade_to_rinex2(2.11);
    ASSERT_TRUE(r) << r.error().message();
    const auto& changes = r->second;
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0], ObsDowngradeChange(ValueRounded{0, sat(GnssSystem::Gps, 1), "C1C", 12.3456, 12.346}));
    bool wrapped = false;
    for (const auto& c : changes) {
        if (const auto* in = std::get_if<InEventLists>(&c.value)) {
            wrapped = true;
            EXPECT_EQ(in->epoch_index, 2u);
            // The nested change must be one of the first four alternatives of its variant.
            EXPECT_LE(in->change.get().value.index(), 3u);
        }
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(changes.back().kind(), "EventRecordsRewritten");
    // Version 2 type names carry no tracking attribute, so the Q of C5Q cannot survive and the
    // code comes back as C5X.
    EXPECT_EQ(r->first.header.obs_codes.at(GnssSystem::Gps), (std::vector<std::string>{"C1C", "L1C", "C5X"}));
    EXPECT_TRUE(r->first.to_rinex_string());
}

// A RINEX 3 product whose lists change at every one of many events; each
// stretch alone, downgraded without events, is what the whole must carry.
TEST(RinexObsWrite, ManyListEventsMatchStretchByStretch) {
    // The third GPS list puts C2W between C1C and L1C, so a code's place in the list in force
    // differs from its place in the union. It also gives GPS four codes against Galileo's two.
    const std::vector<CodeLists> lists = {
        {{GnssSystem::Gps, {"C1C", "L1C"}}, {GnssSystem::Galileo, {"C1C", "L1C"}}},
        {{GnssSystem::Gps, {"C1C", "L1C", "C5Q"}}, {GnssSystem::Galileo, {"C1C", "L1C", "C5Q"}}},
        {{GnssSystem::Gps, {"C1C", "C2W", "L1C", "L2W"}}, {GnssSystem::Galileo, {"C1C", "L1C"}}},
    };
    // Codes stand in the order in which the lists first name them.
    const CodeLists unions = {{GnssSystem::Gps, {"C1C", "L1C", "C5Q", "C2W", "L2W"}},
                              {GnssSystem::Galileo, {"C1C", "L1C", "C5Q"}}};
    const std::vector<GnssSatelliteId> sats = {sat(GnssSystem::Gps, 1), sat(GnssSystem::Gps, 5),
                                               sat(GnssSystem::Galileo, 11)};
    RinexObs p;
    p.header.version = 3.04;
    p.header.obs_codes = unions;
    p.header.declared_obs_codes = lists[0];
    std::vector<RinexObs> alone;
    // Index in `p` of each stretch's first observation epoch. With one event and two epochs per
    // later stretch this runs 0, 3, 6 and so on.
    std::vector<std::size_t> first_epoch;
    std::uint8_t minute = 0;
    for (std::size_t k = 0; k < 24; ++k) {
        const CodeLists& in_force = lists[k % lists.size()];
        if (k > 0) {
            ObsEpoch event;
            event.flag = 4;
            for (const auto& [s, codes] : in_force) {
                std::string content = s == GnssSystem::Gps ? "G" : "E";
                // Four blanks right-align the count only while it has one digit.
                content += "    " + std::to_string(codes.size());
                for (const auto& c : codes) content += " " + c;
                event.special_records.push_back(header_line(content, "SYS / # / OBS TYPES"));
            }
            event.declared_record_count = event.special_records.size();
            p.epochs.push_back(std::move(event));
        }
        RinexObs stretch;
        stretch.header.version = 3.04;
        stretch.header.obs_codes = in_force;
        stretch.header.declared_obs_codes = in_force;
        first_epoch.push_back(p.epochs.size());
        // `minute` runs on across stretches: 24 times 2 epochs use minutes 0 to 47, so times keep
        // rising within the hour.
        for (std::size_t i = 0; i < 2; ++i, ++minute) {
            ObsEpoch e, own;
            e.epoch = own.epoch = ObsEpochTime{2024, 1, 5, 0, minute, 0.0};
            for (std::size_t n = 0; n < sats.size(); ++n) {
                const auto& u = unions.at(sats[n].system);
                const auto& codes = in_force.at(sats[n].system);
                std::vector<ObsValue> values(u.size()), own_values(codes.size());
                for (std::size_t q = 0; q < codes.size(); ++q) {
                    // Every fourth value has a fourth decimal for the downgrade to round.
                    const double v = 20000000.0 + 1000.0 * static_cast<double>(k) + 10.0 * static_cast<double>(q) +
                                     static_cast<double>(n) + ((k + q + i) % 4 == 0 ? 0.1234 : 0.125);
                    // The value encodes stretch, code position and satellite, so one that lands in
                    // a wrong slot is noticed.
                    own_values[q] = ObsValue{v, std::nullopt, 5};
                    // Moves the value to its code's union slot; in the third GPS list C2W has
                    // position 1 but union slot 3. Slots of codes not in force stay empty.
                    values[std::find(u.begin(), u.end(), codes[q]) - u.begin()] = own_values[q];
                }
                e.sats[sats[n]] = std::move(values);
                own.sats[sats[n]] = std::move(own_values);
            }
            p.epochs.push_back(std::move(e));
            stretch.epochs.push_back(std::move(own));
        }
        alone.push_back(std::move(stretch));
    }
    auto whole = p.downgrade_to_rinex2(2.11);
    ASSERT_TRUE(whole) << whole.error().message();
    const RinexObs& out = whole->first;
    auto text = out.to_rinex_string();
    ASSERT_TRUE(text) << text.error().message();
    std::vector<ValueRounded> rounded;
    // Only roundings are collected, since they can be compared one to one once the epoch index is
    // shifted.
    for (const auto& c : whole->second) {
        if (const auto* r = std::get_if<ValueRounded>(&c.value)) rounded.push_back(*r);
    }
    std::vector<ValueRounded> expected_rounded;
    for (std::size_t k = 0; k < alone.size(); ++k) {
        auto part = alone[k].downgrade_to_rinex2(2.11);
        ASSERT_TRUE(part) << part.error().message();
        for (const auto& c : part->second) {
            if (auto r = std::get_if<ValueRounded>(&c.value)) {
                ValueRounded moved = *r;
                // A stretch counts its epochs from 0: epoch 1 of stretch 2 is epoch 7 of the
                // whole.
                moved.epoch_index += first_epoch[k];
                expected_rounded.push_back(moved);
            }
        }
        const RinexObs& own = part->first;
        for (std::size_t i = 0; i < own.epochs.size(); ++i) {
            const std::size_t j = first_epoch[k] + i;
            for (const auto& [s, values] : own.epochs[i].sats) {
                const auto& codes = own.header.obs_codes.at(s.system);
                const auto& u = out.header.obs_codes.at(s.system);
                const auto& got = out.epochs[j].sats.at(s);
                ASSERT_EQ(got.size(), u.size());
                for (std::size_t q = 0; q < codes.size(); ++q) {
                    // Looked up by name because the whole's union may order the codes differently
                    // from the stretch.
                    const auto at = std::find(u.begin(), u.end(), codes[q]);
                    ASSERT_NE(at, u.end()) << codes[q];
                    EXPECT_EQ(got[at - u.begin()], values[q]) << "epoch " << j << " code " << codes[q];
                }
                // Nothing beyond the stretch's own values appears in the union.
                std::size_t present = 0, own_present = 0;
                for (const auto& v : got) present += v.value.has_value();
                for (const auto& v : values) own_present += v.value.has_value();
                // The stretch's own slots were matched above, so equal counts mean the other union
                // slots are empty.
                EXPECT_EQ(present, own_present) << "epoch " << j;
            }
        }
        // Stretch 0 has no event before it, and subtracting 1 from its first index 0 would wrap
        // around.
        if (k > 0) {
            // The event at the stretch start states the stretch's own names.
            const auto& records = out.epochs[first_epoch[k] - 1].special_records;
            for (const auto& line : obs_types_v2_lines(own.header.rinex2_types)) {
                EXPECT_NE(std::find(records.begin(), records.end(), line), records.end()) << line;
            }
        }
    }
    // Vector equality also checks the order, so roundings must be reported stretch by stretch as
    // in the separate downgrades.
    EXPECT_EQ(rounded, expected_rounded);
}

TEST(RinexObsWrite, OrderSearchWithoutColumns) {
    // With no codes, epochs or layout columns there is nothing to order, and the search must
    // return an empty result.
    RinexObs p;
    p.header.version = 2.11;
    EXPECT_TRUE(search_observation_order(p, Rinex2ObsLayout{}).empty());
}

}  // namespace
