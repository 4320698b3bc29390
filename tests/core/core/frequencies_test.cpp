/*
 * Checks the carrier-frequency lookups by system and band, by RINEX band digit and by whole
 * observation code, along with the GLONASS channel helpers. The tests are mostly tables whose rows
 * pair an input with an expected value, an empty optional meaning that no frequency is defined.
 * Each wavelength function is run beside its frequency function and must be empty in the same
 * cases, otherwise the speed of light divided by that frequency. GLONASS differs from the rest
 * because its first two bands depend on a channel number, which the last test infers back from
 * frequencies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "frequencies/frequencies.hpp"

using namespace veldrian_core::frequencies;
using veldrian_core::id::GnssSystem;

namespace {

// Expected values are products such as 1575.42 * 1e6 compared exactly, so the library's constants
// must round to the same double.
constexpr double MHz = 1e6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(CarrierBand, NamesAndIonoFreeNames) {
    const char* names[] = {"l1", "l2", "l5", "e1", "e5a", "e5b", "e5", "e6",
                           "b1c", "b1i", "b2a", "b2b", "b2", "b3i", "g1", "g2"};
    for (std::size_t i = 0; i < std::size(kAllCarrierBands); ++i) {
        // Each enumerator's value must equal its position in kAllCarrierBands. The names array
        // follows the same order, so adding a band means adding a name here too.
        EXPECT_EQ(static_cast<std::size_t>(kAllCarrierBands[i]), i);
        EXPECT_EQ(carrier_band_name(kAllCarrierBands[i]), names[i]);
    }
    struct Row {
        const char* name;
        std::optional<CarrierBand> band;
    };
    // Matching is exact: upper case, a leading space and the empty string are refused. So are
    // "l5", "g1" and "b1c", which are valid band names but not accepted by this lookup.
    const Row rows[] = {
        {"l1", CarrierBand::L1},   {"l2", CarrierBand::L2},   {"e1", CarrierBand::E1},
        {"e5a", CarrierBand::E5A}, {"b1i", CarrierBand::B1I}, {"b3i", CarrierBand::B3I},
        {"E5A", std::nullopt},     {"l5", std::nullopt},      {"g1", std::nullopt},
        {"b1c", std::nullopt},     {"", std::nullopt},        {" l1", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(from_iono_free_name(r.name), r.band) << r.name;
}

TEST(FrequencyHz, CanonicalTable) {
    using B = CarrierBand;
    using S = GnssSystem;
    struct Row {
        S system;
        B band;
        std::optional<double> mhz;
    };
    // A band belongs to its system, so Galileo has E1 but not L1 although both are 1575.42 MHz.
    // GLONASS G1 is empty because its frequency depends on the channel. NavIC and SBAS L1 are
    // empty here, while the RINEX lookup below does give them a frequency for band '1'.
    const Row rows[] = {
        {S::Gps, B::L1, 1575.42},       {S::Gps, B::L2, 1227.60},     {S::Gps, B::L5, 1176.45},
        {S::Qzss, B::L2, 1227.60},      {S::Gps, B::E1, std::nullopt}, {S::Gps, B::G1, std::nullopt},
        {S::Galileo, B::E1, 1575.42},   {S::Galileo, B::E5A, 1176.45}, {S::Galileo, B::E5B, 1207.14},
        {S::Galileo, B::E5, 1191.795},  {S::Galileo, B::E6, 1278.75},  {S::Galileo, B::L1, std::nullopt},
        {S::BeiDou, B::B1C, 1575.42},   {S::BeiDou, B::B1I, 1561.098}, {S::BeiDou, B::B2A, 1176.45},
        {S::BeiDou, B::B2B, 1207.14},   {S::BeiDou, B::B2, 1191.795},  {S::BeiDou, B::B3I, 1268.52},
        {S::BeiDou, B::E6, std::nullopt}, {S::Navic, B::L5, 1176.45},  {S::Navic, B::L1, std::nullopt},
        {S::Navic, B::L2, std::nullopt}, {S::Glonass, B::G1, std::nullopt}, {S::Glonass, B::L1, std::nullopt},
        {S::Sbas, B::L1, std::nullopt},
    };
    for (const auto& r : rows) {
        auto f = frequency_hz(r.system, r.band);
        auto w = wavelength_m(r.system, r.band);
        if (r.mhz) {
            ASSERT_TRUE(f.has_value()) << int(r.system) << "/" << carrier_band_name(r.band);
            EXPECT_EQ(*f, *r.mhz * MHz);
            ASSERT_TRUE(w.has_value());
            EXPECT_EQ(*w, 299792458.0 / (*r.mhz * MHz));
        } else {
            EXPECT_EQ(f, std::nullopt) << int(r.system) << "/" << carrier_band_name(r.band);
            EXPECT_EQ(w, std::nullopt);
        }
    }
    EXPECT_NEAR(*wavelength_m(GnssSystem::Gps, CarrierBand::L1), 0.1903, 1e-4);
}

TEST(RinexBandFrequency, Table) {
    using S = GnssSystem;
    struct Row {
        S system;
        char band;
        std::optional<std::int8_t> channel;
        std::optional<double> hz;
    };
    // GLONASS band '1' is 1602 MHz plus 0.5625 per channel, so channel -7 gives 1598.0625; band
    // '2' is 1246 MHz plus 0.4375 per channel. Channels run from -7 to 6, and a missing or outside
    // channel gives no frequency. Bands '3', '4' and '6' are fixed, so even channel 99 is ignored.
    // The same digit can mean different carriers: '2' is 1561.098 MHz for BeiDou and undefined for
    // Galileo.
    const Row rows[] = {
        {S::Gps, '1', {}, 1575.42 * MHz},   {S::Gps, '2', {}, 1227.60 * MHz},   {S::Gps, '5', {}, 1176.45 * MHz},
        {S::Gps, '6', {}, std::nullopt},    {S::Gps, 'X', {}, std::nullopt},
        {S::Glonass, '1', -7, 1598.0625 * MHz}, {S::Glonass, '1', 6, 1605.375 * MHz},
        {S::Glonass, '1', 7, std::nullopt}, {S::Glonass, '1', -8, std::nullopt}, {S::Glonass, '1', {}, std::nullopt},
        {S::Glonass, '2', 0, 1246.0 * MHz}, {S::Glonass, '2', -7, 1246e6 - 7 * 437500.0},
        {S::Glonass, '2', {}, std::nullopt},
        {S::Glonass, '3', {}, 1202.025 * MHz}, {S::Glonass, '4', 99, 1600.995 * MHz}, {S::Glonass, '6', {}, 1248.06 * MHz},
        {S::Glonass, '5', 0, std::nullopt},
        {S::Galileo, '1', {}, 1575.42 * MHz}, {S::Galileo, '5', {}, 1176.45 * MHz}, {S::Galileo, '6', {}, 1278.75 * MHz},
        {S::Galileo, '7', {}, 1207.14 * MHz}, {S::Galileo, '8', {}, 1191.795 * MHz}, {S::Galileo, '2', {}, std::nullopt},
        {S::BeiDou, '1', {}, 1575.42 * MHz}, {S::BeiDou, '2', {}, 1561.098 * MHz}, {S::BeiDou, '5', {}, 1176.45 * MHz},
        {S::BeiDou, '6', {}, 1268.52 * MHz}, {S::BeiDou, '7', {}, 1207.14 * MHz}, {S::BeiDou, '8', {}, 1191.795 * MHz},
        {S::Qzss, '6', {}, 1278.75 * MHz},  {S::Qzss, '7', {}, std::nullopt},
        {S::Navic, '9', {}, 2492.028 * MHz}, {S::Navic, '1', {}, 1575.42 * MHz}, {S::Navic, '2', {}, std::nullopt},
        {S::Sbas, '1', {}, 1575.42 * MHz},  {S::Sbas, '5', {}, 1176.45 * MHz},  {S::Sbas, '2', {}, std::nullopt},
    };
    for (const auto& r : rows) {
        auto f = rinex_band_frequency_hz(r.system, r.band, r.channel);
        EXPECT_EQ(f, r.hz) << int(r.system) << " " << r.band;
        auto w = rinex_band_wavelength_m(r.system, r.band, r.channel);
        if (r.hz) {
            EXPECT_EQ(w, 299792458.0 / *r.hz);
        } else {
            EXPECT_EQ(w, std::nullopt);
        }
    }
}

TEST(RinexSignalFrequency, BeiDouBandOneRule) {
    struct Row {
        std::optional<char> attribute;
        std::optional<double> version;
        double mhz;
    };
    // Band '1' means 1561.098 MHz in two situations: version 3.02, with or without an attribute,
    // and version 2.x without one. A small tolerance applies to 3.02, so 3.0209 matches and 3.022
    // does not. Everything else, including an absent or NaN version, falls back to 1575.42 MHz.
    const Row rows[] = {
        {{}, {}, 1575.42},        {'I', {}, 1575.42},      {'I', 3.02, 1561.098},  {'X', 3.0209, 1561.098},
        {'I', 3.022, 1575.42},    {{}, 3.02, 1561.098},    {'I', 3.04, 1575.42},   {{}, 2.11, 1561.098},
        {{}, 2.0, 1561.098},      {{}, 3.0, 1575.42},      {{}, 1.99, 1575.42},    {'I', 2.11, 1575.42},
        {{}, kNaN, 1575.42},      {'I', kNaN, 1575.42},
    };
    for (const auto& r : rows) {
        // In the failure message '-' and -1 stand for an absent attribute and version.
        EXPECT_EQ(rinex_signal_frequency_hz(GnssSystem::BeiDou, '1', r.attribute, r.version, std::nullopt),
                  r.mhz * MHz)
            << (r.attribute ? *r.attribute : '-') << " " << (r.version ? *r.version : -1.0);
    }
}

TEST(RinexObservationFrequency, Codes) {
    using S = GnssSystem;
    struct Row {
        S system;
        const char* code;
        double version;
        std::optional<std::int8_t> channel;
        std::optional<double> hz;
    };
    // The second character is the band and the third the attribute; later ones are ignored, so
    // "C1IX" acts like "C1I", and a code of one character or none has no band. The split literal
    // in the two-byte row is needed because a hex escape takes as many hex digits as follow, and
    // "1C" would be swallowed.
    const Row rows[] = {
        {S::BeiDou, "C1I", 3.02, {}, 1561.098 * MHz},
        {S::BeiDou, "C1I", 3.04, {}, 1575.42 * MHz},
        {S::BeiDou, "L1", 2.11, {}, 1561.098 * MHz},  // no attribute
        {S::BeiDou, "L1", 3.04, {}, 1575.42 * MHz},
        {S::BeiDou, "C2I", 3.04, {}, 1561.098 * MHz},
        {S::BeiDou, "C2I", 2.11, {}, 1561.098 * MHz},
        {S::BeiDou, "C1IX", 3.02, {}, 1561.098 * MHz},
        {S::Gps, "C1CX", 3.04, {}, 1575.42 * MHz},
        {S::Gps, "L", 3.04, {}, std::nullopt},
        {S::Gps, "", 3.04, {}, std::nullopt},
        {S::Gps, "L2W", 3.04, {}, 1227.60 * MHz},
        {S::Glonass, "L1C", 3.04, 1, 1602.5625 * MHz},
        {S::Glonass, "L1C", 3.04, {}, std::nullopt},
        // Characters, not bytes: a two-byte type character still leaves '1'
        // as the band.
        {S::Gps, "\xc3\x89" "1C", 3.04, {}, 1575.42 * MHz},
        {S::Gps, "C\xc3\x89", 3.04, {}, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(rinex_observation_frequency_hz(r.system, r.code, r.version, r.channel), r.hz) << r.code;
        auto w = rinex_observation_wavelength_m(r.system, r.code, r.version, r.channel);
        EXPECT_EQ(w, r.hz ? std::optional<double>(299792458.0 / *r.hz) : std::nullopt) << r.code;
    }
}

TEST(GlonassSlotChannel, Table) {
    // Within each group of eight slots the channels repeat after four, so slots 1 and 5 share
    // channel 1. Slots count from 1, hence the index slot - 1.
    const int channels[24] = {1, -4, 5, 6, 1, -4, 5, 6, -2, -7, 0, -1, -2, -7, 0, -1, 4, -3, 3, 2, 4, -3, 3, 2};
    for (int slot = 1; slot <= 24; ++slot) {
        EXPECT_EQ(glonass_slot_channel(slot), static_cast<std::int8_t>(channels[slot - 1])) << slot;
    }
    // These two are written out by hand so that an indexing mistake in the loop above cannot hide
    // an equal one in the library.
    EXPECT_EQ(glonass_slot_channel(10), std::int8_t{-7});
    EXPECT_EQ(glonass_slot_channel(4), std::int8_t{6});
    // 0 and 25 lie just outside the valid slots, and the very large value must be refused, not
    // wrapped onto a real slot.
    for (std::int64_t slot : {std::int64_t{0}, std::int64_t{25}, std::int64_t{-1}, std::int64_t{1} << 40}) {
        EXPECT_EQ(glonass_slot_channel(slot), std::nullopt) << slot;
    }
}

TEST(InferGlonassChannel, Outcomes) {
    using K = GlonassChannelInference::Kind;
    using Entries = std::vector<std::pair<char, double>>;
    struct Row {
        Entries entries;
        GlonassChannelInference expected;
    };
    // Each usable frequency is turned back into a channel: 1602.5625 MHz in band '1' is 0.5625
    // above the base, channel 1, while 1246.0 MHz in band '2' is channel 0, so together they
    // conflict. A conflict lists the two channels in entry order. Zero, NaN and infinite values
    // and other bands are skipped, and if nothing matches the default result remains.
    const Row rows[] = {
        {{{'1', 1602.0 * MHz}}, {K::Channel, 0, 0}},
        {{{'1', 1605.375 * MHz}, {'2', 1248.625 * MHz}}, {K::Channel, 6, 0}},
        {{{'1', 1602.5625 * MHz}, {'2', 1246.0 * MHz}}, {K::Conflict, 1, 0}},
        {{{'5', 1202.025 * MHz}}, {}},
        {{}, {}},
        {{{'1', 1602.0 * MHz + 1.0}}, {}},                    // 1 Hz off every channel
        {{{'1', 1602.0 * MHz + 0.0009}}, {K::Channel, 0, 0}},  // inside the millihertz floor
        {{{'1', 1598.0625 * MHz}}, {K::Channel, -7, 0}},
        {{{'1', 1598.0625 * MHz - 562500.0}}, {}},            // would be channel -8
        {{{'1', 0.0}, {'1', kNaN}, {'2', std::numeric_limits<double>::infinity()}, {'2', 1246.4375 * MHz}},
         {K::Channel, 1, 0}},
        {{{'2', 1246.4375 * MHz}, {'1', 1602.5625 * MHz}, {'5', 1.0}}, {K::Channel, 1, 0}},
        // Stops at the first disagreement, whatever follows.
        {{{'1', 1602.0 * MHz}, {'2', 1246.4375 * MHz}, {'1', 1603.6875 * MHz}}, {K::Conflict, 0, 1}},
        // A G1 frequency reported under band 2 matches no G2 channel.
        {{{'2', 1602.0 * MHz}}, {}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(infer_glonass_fdma_channel(rows[i].entries), rows[i].expected) << "row " << i;
    }
}
