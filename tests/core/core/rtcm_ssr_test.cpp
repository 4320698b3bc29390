// SSR and VTEC messages and the chunked stream assembler where Python cannot
// reach: every encoder refusal, the evaluation problems in their order, and
// the assembler's end of stream and diagnostics against the whole-buffer
// stream decoder.
#include "rtcm/assembler.hpp"
#include "rtcm/framing.hpp"
#include "rtcm/mod.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

using namespace veldrian_core::rtcm;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSystem;
using Bytes = std::vector<std::uint8_t>;
using ssr::SsrMessage;
using vtec::SsrVtecLayer;
using vtec::SsrVtecMessage;

// Folds the outcome into one string so that a table can expect success as well as a refusal. A
// core error of another kind keeps its text behind a prefix, so it cannot match a catalogue text
// by accident.
std::string encode_refusal(const std::expected<EncodedBody, Error>& encoded) {
    if (encoded) return "encoded";
    const auto* e = encoded.error().get_if<veldrian_core::error::RtcmEncode>();
    return e ? e->error->display() : "not an encode refusal: " + encoded.error().display();
}

// The valid baseline for the refusal table: its number, system and kind agree, and the header
// count equals the one record. The record names satellite 5 with c0 100, c1 -20 and c2 3; the
// nonzero c1 and c2 are what the high-rate case needs.
SsrMessage gps_clock() {
    SsrMessage m;
    m.message_number = 1058;
    m.system = GnssSystem::Gps;
    m.kind = SsrKind::Clock;
    m.header.satellite_count = 1;
    m.clock = {{5, 100, -20, 3}};
    return m;
}

// The datum is set to false because orbit messages carry it, and a given false differs from an
// absent value. The record leaves the IOD CRC empty, which suits the layouts without one.
SsrMessage with_orbit(std::uint16_t number, GnssSystem system, std::uint8_t id) {
    SsrMessage m;
    m.message_number = number;
    m.system = system;
    m.kind = SsrKind::Orbit;
    m.header.satellite_reference_datum = false;
    m.header.satellite_count = 1;
    m.orbit = {{id, 7, std::nullopt, 1, 2, 3, 4, 5, 6}};
    return m;
}

TEST(RtcmSsrEncode, EveryRefusalInItsOrder) {
    struct Case {
        const char* text;
        std::function<void(SsrMessage&)> edit;
        // Strict unless a case says otherwise; the one lenient case shows a refusal that the
        // policy does not relax.
        RtcmPolicy policy = RtcmPolicy::Strict;
    };
    // An edit that touches several fields does so to get past the earlier checks, so that the
    // named one answers. Adding a case means starting from the valid clock message and leaving
    // every check ahead of the target satisfied.
    const std::vector<Case> cases = {
        {"RTCM SSR 1058 carries no IGS SSR version, and one is given", [](SsrMessage& m) { m.igs_ssr_version = 1; }},
        {"RTCM message number 1058 is not the Gps Orbit SSR message this record holds",
         [](SsrMessage& m) { m.kind = SsrKind::Orbit; }},
        {"RTCM message number 4076 is not the Navic Clock SSR message this record holds",
         [](SsrMessage& m) {
             m.message_number = 4076;
             m.system = GnssSystem::Navic;
             // With the version given, the presence check passes and the NavIC identity is what
             // gets refused.
             m.igs_ssr_version = 1;
         }},
        {"RTCM SSR 4076 carries the IGS SSR version, and none is given", [](SsrMessage& m) { m.message_number = 4076; }},
        {"RTCM SSR 1058 (Clock) writes no orbit records, and 1 are given",
         [](SsrMessage& m) { m.orbit.push_back({}); }},
        {"RTCM SSR 1058 (Clock) writes no URA records, and 2 are given",
         [](SsrMessage& m) { m.ura = {{1, 1}, {2, 2}}; }},
        {"RTCM SSR 1060 combined orbit/clock message carries 0 orbit records and 1 clock records; each satellite "
         "needs one of each",
         [](SsrMessage& m) {
             m.message_number = 1060;
             m.kind = SsrKind::CombinedOrbitClock;
         }},
        {"RTCM SSR 1060 combined orbit/clock record 0 names satellite id 4 for its orbit and 5 for its clock",
         [](SsrMessage& m) {
             m.message_number = 1060;
             m.kind = SsrKind::CombinedOrbitClock;
             // One orbit record matches the one clock record, so the count check passes and the
             // differing satellite ids, 4 and 5, are reached.
             m.orbit.resize(1);
             m.orbit[0].satellite_id = 4;
         }},
        {"RTCM SSR 1062 high-rate clock record for satellite 5 holds c1 -20 and c2 3; the message carries only c0",
         [](SsrMessage& m) {
             m.message_number = 1062;
             m.kind = SsrKind::HighRateClock;
         }},
        {"RTCM SSR 1058 header satellite count 2 differs from the 1 records the message writes",
         [](SsrMessage& m) { m.header.satellite_count = 2; }},
        {"RTCM SSR 1058 header satellite count 0 differs from the 1 records the message writes",
         [](SsrMessage& m) { m.header.satellite_count = 0; }, RtcmPolicy::Lenient},
        {"RTCM SSR 1058 carries no satellite reference datum, and one is given",
         [](SsrMessage& m) { m.header.satellite_reference_datum = true; }},
        {"RTCM SSR 1058 carries no dispersive bias consistency indicator, and one is given",
         [](SsrMessage& m) { m.header.dispersive_bias_consistency = true; }},
        {"RTCM SSR 1058 carries no MW consistency indicator, and one is given",
         [](SsrMessage& m) { m.header.mw_consistency = true; }},
        {"RTCM SSR 1058 satellite id 64 does not fit the 6-bit satellite field (0..=63)",
         [](SsrMessage& m) { m.clock[0].satellite_id = 64; }},
        {"RTCM 1058 epoch time 1048576 does not fit its 20-bit unsigned field (0..=1048575)",
         [](SsrMessage& m) { m.header.epoch_time = 1u << 20; }},
        {"RTCM 1058 satellite 5 clock C2 67108864 does not fit its 27-bit two's-complement field "
         "(-67108864..=67108863)",
         [](SsrMessage& m) { m.clock[0].c2 = 1 << 26; }},
        {"RTCM 1058 carries 9 bits after its last field (refused under the strict policy)",
         [](SsrMessage& m) { m.padding_bits.assign(8, false); }},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so no edit carries over into the next.
        SsrMessage m = gps_clock();
        c.edit(m);
        EXPECT_EQ(encode_refusal(m.encode_with_policy(c.policy)), c.text);
    }
}

TEST(RtcmSsrEncode, LayoutSpecificRecordFields) {
    struct Case {
        SsrMessage message;
        const char* text;
    };
    SsrMessage sbas = with_orbit(1252, GnssSystem::Sbas, 3);
    SsrMessage gps = with_orbit(1057, GnssSystem::Gps, 3);
    gps.orbit[0].iod_crc = 9;
    // The same satellite id, 16, is tried in two layouts: the QZSS message 1246 has a 4-bit field
    // and refuses it, while the 4076 layout has room and encodes it.
    SsrMessage qzss = with_orbit(1246, GnssSystem::Qzss, 16);
    SsrMessage igs_qzss = with_orbit(4076, GnssSystem::Qzss, 16);
    igs_qzss.igs_ssr_version = 1;
    SsrMessage glonass_epoch = with_orbit(1063, GnssSystem::Glonass, 3);
    // GLONASS messages have a 17-bit epoch field instead of 20 bits, so 2^17 = 131072 is the first
    // value that no longer fits.
    glonass_epoch.header.epoch_time = 1u << 17;
    SsrMessage biases;
    // The system is left at its default here and in the phase-bias message. The identity check
    // comes before the field widths, so the expected texts depend on that default matching numbers
    // 1059 and 1265.
    biases.message_number = 1059;
    biases.kind = SsrKind::CodeBias;
    biases.header.satellite_count = 1;
    biases.code_bias = {{2, std::vector<ssr::SsrCodeBias>(32)}};
    SsrMessage phase;
    phase.message_number = 1265;
    phase.kind = SsrKind::PhaseBias;
    phase.header.satellite_count = 1;
    // The phase-bias layout carries both indicators, so each is given a value, false included.
    // Left empty, they would be refused before the signal field was reached.
    phase.header.dispersive_bias_consistency = true;
    phase.header.mw_consistency = false;
    phase.phase_bias = {{2, 0, 0, {{7, 2, 0, 0, 0}}}};
    const std::vector<Case> cases = {
        {sbas, "RTCM SSR 1252 Sbas Orbit satellite 3 IOD CRC is not given, and the layout carries it"},
        {gps, "RTCM SSR 1057 Gps Orbit satellite 3 IOD CRC is given, and the layout does not carry it"},
        {qzss, "RTCM SSR 1246 satellite id 16 does not fit the 4-bit satellite field (0..=15)"},
        {igs_qzss, "encoded"},
        {glonass_epoch, "RTCM 1063 epoch time 131072 does not fit its 17-bit unsigned field (0..=131071)"},
        {biases, "RTCM 1059 satellite 2 code-bias count 32 does not fit its 5-bit unsigned field (0..=31)"},
        {phase, "RTCM 1265 satellite 2 signal 7 integer indicator 2 does not fit its 1-bit unsigned field (0..=1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_refusal(c.message.encode_with_policy(RtcmPolicy::Strict)), c.text);
}

TEST(RtcmSsrEncode, AShortCountIsKeptOnlyUnderLenient) {
    SsrMessage m = gps_clock();
    // The header promises three satellites and one is written. The message then has 143 + 3 = 146
    // bits and is filled to 152, so nine bits follow the record, too few for another 76-bit clock
    // record, and the decoder stops there.
    m.header.satellite_count = 3;
    m.padding_bits = {true, false, true};
    auto lenient = m.encode_with_policy(RtcmPolicy::Lenient);
    ASSERT_TRUE(lenient) << lenient.error().display();
    // One departure covers the whole situation: the leftover bits are explained by the short count
    // and not reported a second time.
    ASSERT_EQ(lenient->departures.size(), 1u);
    EXPECT_EQ(lenient->departures[0].display(),
              "RTCM SSR 1058 header counts 3 satellites, and the body holds 1 complete records");
    DecodeContext context{RtcmPolicy::Lenient, {}};
    auto back = SsrMessage::decode_inner(lenient->body, context);
    ASSERT_TRUE(back);
    // The unread bits after the record are the kept ones and the zero fill.
    EXPECT_EQ(back->clock, m.clock);
    EXPECT_EQ(back->header.satellite_count, 3);
    // The encoder reports in advance the same departure that a decoder finds in the bytes it
    // wrote.
    EXPECT_EQ(context.departures, lenient->departures);
}

// The readers called directly on bodies the dispatcher never sends them.
TEST(RtcmSsrRead, WrongNumbersAndSubtypesAreRefused) {
    // Builds the 12-bit number 4076, a 3-bit version, the 8-bit subtype and 64 zero bits. Those
    // zeros cover the rest of the header with a satellite count of 0, which is why subtype 127
    // decodes without any records.
    const auto igs = [](unsigned subtype) {
        bits::BitWriter w;
        w.push_u(4076, 12);
        w.push_u(1, 3);
        w.push_u(subtype, 8);
        w.push_u(0, 64);
        return w.take_bytes();
    };
    const auto numbered = [](unsigned number) {
        bits::BitWriter w;
        w.push_u(number, 12);
        w.push_u(0, 64);
        return w.take_bytes();
    };
    const auto ssr_text = [](const Bytes& body) {
        // Uses the lenient policy, so the refusals below are ones it does not soften.
        auto decoded = SsrMessage::decode_with_policy(body, RtcmPolicy::Lenient);
        return decoded ? std::string("decoded") : decoded.error().display();
    };
    const auto vtec_text = [](const Bytes& body) {
        bits::BitReader reader(body);
        DecodeContext context{RtcmPolicy::Lenient, {}};
        auto decoded = SsrVtecMessage::read(reader, context);
        return decoded ? std::string("decoded") : Error::from(decoded.error()).display();
    };
    EXPECT_EQ(ssr_text(numbered(1264)), "parse error: message 1264 is not a supported RTCM SSR Phase A type");
    EXPECT_EQ(ssr_text(igs(201)), "parse error: IGS SSR message number 201 is not a satellite correction message");
    EXPECT_EQ(ssr_text(igs(28)), "parse error: IGS SSR message number 28 is not a satellite correction message");
    EXPECT_EQ(ssr_text(igs(127)), "decoded");
    // Sixteen bits hold the 12-bit number and the 3-bit version, leaving 1 where the subtype needs
    // 8.
    EXPECT_EQ(ssr_text({0xFE, 0xC0}), "parse error: RTCM body truncated: need 8 more bits, 1 remain");
    EXPECT_EQ(vtec_text(numbered(1058)), "parse error: message 1058 is not an SSR VTEC message 1264/4076");
    EXPECT_EQ(vtec_text(igs(202)), "parse error: IGS SSR message number 202 is not the VTEC message 201");
    EXPECT_EQ(vtec_text({0xFE, 0xC0}), "parse error: RTCM body truncated: need 8 more bits, 1 remain");
    // A single byte is too short even for the message number, so truncation is reported before any
    // identity check.
    EXPECT_EQ(vtec_text({0x4F}), "parse error: RTCM body truncated: need 12 more bits, 8 remain");
}

TEST(RtcmSsrRecords, ADeclaredCountOfZeroReadsNothing) {
    // The leading ones make a stray read visible, and the untouched reader position proves that
    // the record callback did not run.
    const Bytes body = {0xFF, 0x00};
    bits::BitReader reader(body);
    DecodeContext context{RtcmPolicy::Strict, {}};
    auto records = ssr::read_records<ssr::SsrUraRecord>(reader, context, 1061, 0, [](FieldReader& f) {
        // Braced initialisation evaluates left to right, which fixes the read order: the first six
        // bits go to the first field, the next six to the second.
        return ssr::SsrUraRecord{static_cast<std::uint8_t>(f.u(6)), static_cast<std::uint8_t>(f.u(6))};
    });
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());
    EXPECT_EQ(reader.position(), 0u);
}

// A valid layer whose coefficient lists match its degree 2 and order 1. Order 0 has terms of
// degree 0 to 2 and order 1 has degree 1 to 2, giving 3 + 2 = 5 cosines; sines start at order 1,
// giving 2.
SsrVtecMessage one_layer() {
    SsrVtecMessage m;
    m.message_number = 1264;
    SsrVtecLayer layer;
    layer.height = 45;
    layer.degree = 2;
    layer.order = 1;
    layer.cosine = {4000, 100, -50, 30, 20};
    layer.sine = {10, -10};
    m.layers = {layer};
    return m;
}

TEST(RtcmVtecEncode, EveryRefusalInItsOrder) {
    struct Case {
        const char* text;
        std::function<void(SsrVtecMessage&)> edit;
    };
    // As with the SSR table, each edit breaks one rule of a valid message. Counts, ranges and
    // presence are hard rules, while the texts ending in the strict policy note are departures.
    const std::vector<Case> cases = {
        {"RTCM 1264 carries no IGS SSR version, and one is given", [](SsrVtecMessage& m) { m.igs_ssr_version = 1; }},
        {"RTCM 4076 carries the IGS SSR version, and none is given", [](SsrVtecMessage& m) { m.message_number = 4076; }},
        {"RTCM message number 1263 is not an SSR VTEC message 1264/4076 (got 1263)",
         [](SsrVtecMessage& m) { m.message_number = 1263; }},
        {"RTCM 1264 VTEC layer count 0 is outside 1..=4", [](SsrVtecMessage& m) { m.layers.clear(); }},
        {"RTCM 1264 VTEC layer count 5 is outside 1..=4",
         [](SsrVtecMessage& m) { m.layers.resize(5, m.layers[0]); }},
        {"RTCM 1264 VTEC quality indicator 512 does not fit its 9-bit unsigned field (0..=511)",
         [](SsrVtecMessage& m) { m.quality_indicator = 512; }},
        {"RTCM 1264 VTEC layer 0 degree 17 is outside 1..=16", [](SsrVtecMessage& m) { m.layers[0].degree = 17; }},
        {"RTCM 1264 VTEC layer 0 order 0 is outside 1..=16", [](SsrVtecMessage& m) { m.layers[0].order = 0; }},
        {"RTCM 1264 VTEC layer 0 order 3 exceeds degree 2 (refused under the strict policy)",
         [](SsrVtecMessage& m) { m.layers[0].order = 3; }},
        {"RTCM 1264 VTEC cosine coefficient count 4 differs from the required 5",
         [](SsrVtecMessage& m) { m.layers[0].cosine.pop_back(); }},
        {"RTCM 1264 VTEC sine coefficient count 3 differs from the required 2",
         [](SsrVtecMessage& m) { m.layers[0].sine.push_back(0); }},
        // Every VTEC body ends on a byte boundary, so kept bits are never the
        // alignment.
        {"RTCM 1264 carries 8 bits after its last field (refused under the strict policy)",
         [](SsrVtecMessage& m) { m.trailing_bits = {false, false}; }},
    };
    for (const Case& c : cases) {
        SsrVtecMessage m = one_layer();
        c.edit(m);
        EXPECT_EQ(encode_refusal(m.encode_with_policy(RtcmPolicy::Strict)), c.text);
    }
}

TEST(RtcmVtecEncode, OrderAboveDegreeIsWrittenUnderLenient) {
    SsrVtecMessage m = one_layer();
    m.layers[0].order = 4;
    // Orders above the degree have no terms, so order 4 with degree 2 counts as order 2: 3 + 2 + 1
    // = 6 cosines and 2 + 1 = 3 sines. The lists must be resized to these counts or the encoder
    // refuses them.
    const auto [cosine, sine] = SsrVtecLayer::coefficient_counts(2, 4);
    EXPECT_EQ(cosine, 6u);
    EXPECT_EQ(sine, 3u);
    m.layers[0].cosine.assign(cosine, 1);
    m.layers[0].sine.assign(sine, -1);
    auto encoded = m.encode_with_policy(RtcmPolicy::Lenient);
    ASSERT_TRUE(encoded);
    ASSERT_EQ(encoded->departures.size(), 1u);
    auto decoded = Message::decode_with_policy(encoded->body, RtcmPolicy::Lenient);
    ASSERT_TRUE(decoded);
    // The order is stored as given, 4, and not lowered to the degree, so the message compares
    // equal after decoding.
    EXPECT_EQ(*decoded->message.get_if<SsrVtecMessage>(), m);
    EXPECT_EQ(decoded->departures, encoded->departures);
}

// Earth-centred coordinates in metres, about 6370 km and 26 200 km from the centre in nearly the
// same direction. The satellite is thus well above the horizon, and negating its coordinates
// places it below.
const std::array<double, 3> kReceiver = {-2703115.0, -4291767.0, 3854247.0};
const std::array<double, 3> kSatellite = {-12e6, -20e6, 12e6};

// Names the first problem found, or "evaluated". A conversion error that is not about VTEC falls
// back to its full text.
std::string evaluation_problem(const std::expected<vtec::SsrVtecEvaluation, Error>& result) {
    if (result) return "evaluated";
    const auto* c = result.error().get_if<veldrian_core::error::RtcmConversion>();
    if (c == nullptr) return "not a conversion refusal: " + result.error().display();
    const auto* v = std::get_if<conversion_error::VtecEvaluation>(&c->error->value);
    return v ? std::string(v->problem.kind_name()) : c->error->display();
}

// Each case breaks its check and every later one, so only the first check
// can answer. A missing coefficient and a nonpositive mapping denominator
// cannot follow the count and horizon checks; they stay as guards.
TEST(RtcmVtecEvaluate, ProblemsInTheirOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* kind;
        // The arguments are the message, receiver, satellite, time of day in seconds and frequency
        // in hertz, all by reference so that an edit can break any of them.
        std::function<void(SsrVtecMessage&, std::array<double, 3>&, std::array<double, 3>&, double&, double&)> edit;
    };
    using M = SsrVtecMessage;
    using P = std::array<double, 3>;
    const std::vector<Case> cases = {
        {"evaluated", [](M&, P&, P&, double&, double&) {}},
        {"computation_time", [](M&, P&, P&, double& t, double&) { t = 86400.0; }},
        {"computation_time", [&](M& m, P&, P&, double& t, double& f) {
             t = nan;
             f = nan;
             m.layers.clear();
         }},
        {"frequency", [&](M& m, P& r, P&, double&, double& f) {
             f = nan;
             r[0] = inf;
             m.layers.clear();
         }},
        {"frequency", [](M&, P&, P&, double&, double& f) { f = 0.0; }},
        {"non_finite_coordinates", [&](M& m, P&, P& s, double&, double&) {
             s[2] = nan;
             m.layers.clear();
         }},
        {"layer_count", [](M& m, P&, P&, double&, double&) {
             m.layers.clear();
             m.igs_ssr_version = 1;
         }},
        {"message_identity", [](M& m, P& r, P&, double&, double&) {
             // A version on message 1264 contradicts its number; evaluation reports this as an
             // identity problem, where the encoder speaks of the version field.
             m.igs_ssr_version = 1;
             r = {0.0, 0.0, 0.0};
         }},
        {"message_identity", [](M& m, P&, P&, double&, double&) { m.message_number = 4076; }},
        {"invalid_geometry", [](M& m, P& r, P& s, double&, double&) {
             r = {0.0, 0.0, 0.0};
             s = {-s[0], -s[1], -s[2]};
             m.layers[0].degree = 17;
         }},
        {"invalid_geometry", [](M&, P& r, P& s, double&, double&) { s = r; }},
        {"below_horizon", [](M& m, P&, P& s, double&, double&) {
             s = {-s[0], -s[1], -s[2]};
             m.layers[0].degree = 17;
         }},
        {"layer_degree_order", [](M& m, P&, P&, double&, double&) {
             m.layers[0].degree = 17;
             m.layers[0].cosine.clear();
         }},
        {"layer_degree_order", [](M& m, P&, P&, double&, double&) { m.layers[0].order = 3; }},
        {"coefficient_counts", [](M& m, P&, P&, double&, double&) {
             m.layers[0].sine.pop_back();
             // -32768, the lowest 16-bit value, marks a coefficient as unavailable. It is planted
             // here to show that the count check comes before the search for such markers.
             m.layers[0].cosine[0] = -32768;
         }},
        {"unavailable_coefficient", [](M& m, P& r, P& s, double&, double&) {
             m.layers[0].sine[1] = -32768;
             m.layers[0].height = 0;
             r = {6371000.0, 0.0, 0.0};
             s = {26000000.0, 0.0, 0.0};
         }},
        {"shell_not_above_receiver", [](M& m, P& r, P& s, double&, double&) {
             // A shell at height 0 with the receiver 6371 km from the centre leaves the shell no
             // higher than the receiver. The satellite lies on the same axis, straight overhead,
             // so the horizon check still passes.
             m.layers[0].height = 0;
             r = {6371000.0, 0.0, 0.0};
             s = {26000000.0, 0.0, 0.0};
         }},
        {"physical_result_out_of_range", [](M&, P&, P&, double&, double& f) { f = 1e-300; }},
    };
    for (const Case& c : cases) {
        SsrVtecMessage m = one_layer();
        std::array<double, 3> receiver = kReceiver;
        std::array<double, 3> satellite = kSatellite;
        double t = 3600.0;
        double f = 1227.6e6;
        c.edit(m, receiver, satellite, t, f);
        // The tiny frequency of the last case is positive and finite, so it passes the frequency
        // check and fails at the end, when dividing by its square leaves the finite range.
        EXPECT_EQ(evaluation_problem(m.evaluate(receiver, satellite, t, f)), c.kind);
    }
}

TEST(RtcmVtecEvaluate, ANegativeSumReadsZero) {
    SsrVtecMessage m = one_layer();
    // With the other terms zero, the constant term makes the sum negative wherever the pierce
    // point lies. The evaluation reports zero electrons instead of a negative content.
    m.layers[0].cosine = {-4000, 0, 0, 0, 0};
    m.layers[0].sine = {0, 0};
    auto result = m.evaluate(kReceiver, kSatellite, 3600.0, 1227.6e6);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->layers[0].vtec_tecu, 0.0);
    EXPECT_EQ(result->layers[0].stec_tecu, 0.0);
    EXPECT_EQ(result->pseudorange_delay_m, 0.0);
    // The phase advance is the negated delay, so a zero delay gives -0.0. An equality check cannot
    // tell that from 0.0, hence the sign bit.
    EXPECT_TRUE(std::signbit(result->phase_range_advance_m));
    EXPECT_GT(result->layers[0].mapping_factor, 1.0);
}

TEST(RtcmVtecEvaluate, TheSunFixedLongitudeAtTwoPmIsThePierceLongitude) {
    // 50400 s is 14:00, where the sun-fixed shift is zero, so only the range of the angle differs.
    // The pierce point lies near -122 degrees, and adding a full turn gives the reported 238 or
    // so.
    auto result = one_layer().evaluate(kReceiver, kSatellite, 50400.0, 1227.6e6);
    ASSERT_TRUE(result);
    const auto& layer = result->layers[0];
    double expected = layer.pierce_longitude_rad;
    if (expected < 0.0) expected += 2.0 * std::numbers::pi;
    EXPECT_NEAR(layer.sun_fixed_longitude_rad, expected, 1e-12);
}

TEST(RtcmVtecEvaluate, TheDelayDoesNotOverflowItsIntermediates) {
    // Zero content gives a plain zero, while negative or infinite content gives no value; callers
    // have to test the result before using it.
    EXPECT_EQ(vtec::ionospheric_delay_m(0.0, 1.0), 0.0);
    EXPECT_FALSE(vtec::ionospheric_delay_m(-1.0, 1.5e9));
    EXPECT_FALSE(vtec::ionospheric_delay_m(std::numeric_limits<double>::infinity(), 1.5e9));
    // 40.3e16 × 1e300 overflows a plain product; the scaled one does not.
    const auto big = vtec::ionospheric_delay_m(1e300, 1e10);
    ASSERT_TRUE(big);
    // The delay is 40.3e16 × TECU / f². With f = 1e10 the expected value is 40.3e16 × 1e280, about
    // 4e297 and still finite. The ratio is compared because an absolute tolerance means nothing at
    // that size.
    EXPECT_NEAR(*big / (40.3e16 * 1e280), 1.0, 1e-12);
    EXPECT_NEAR(*vtec::ionospheric_delay_m(10.0, 1575.42e6), 40.3e17 / (1575.42e6 * 1575.42e6), 1e-12);
}

// ---- assembler ----

Bytes frame_of(const Bytes& body, std::uint8_t reserved = 0) {
    // Dereferenced without a check, so callers must keep the body within 1023 bytes and the
    // reserved value within 63.
    return *framing::encode_frame_with_reserved(body, reserved);
}

const Bytes kBody1005 = {0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98, 0x0E, 0xDE, 0xEF, 0x34,
                         0xB4, 0xBD, 0x62, 0xAC, 0x09, 0x41, 0x98, 0x6F, 0x33};

// A file that cannot be opened gives an empty buffer and no error, so a caller has to check the
// size.
Bytes read_fixture(const char* name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "rtcm3" / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Counts the decoded messages; error entries for refused frames are passed over.
std::size_t count_messages(const std::vector<SsrStreamAssembler::Result>& results) {
    std::size_t n = 0;
    for (const auto& r : results) n += r.has_value();
    return n;
}

TEST(SsrStreamAssembler, AFrameSplitAcrossPushesWaits) {
    const Bytes frame = frame_of(kBody1005);
    SsrStreamAssembler assembler;
    // Ten bytes are enough to read the header, which asks for 25, so the assembler keeps them and
    // waits for the rest without counting anything as lost.
    EXPECT_TRUE(assembler.push({frame.data(), 10}).empty());
    EXPECT_EQ(assembler.retained_len(), 10u);
    auto results = assembler.push({frame.data() + 10, frame.size() - 10});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->message_number(), 1005);
    EXPECT_EQ(assembler.retained_len(), 0u);
    EXPECT_TRUE(assembler.diagnostics().is_clean());
}

TEST(SsrStreamAssembler, NoiseAndOffsetsCountAcrossPushes) {
    SsrStreamAssembler assembler(RtcmPolicy::Lenient);
    const Bytes noise(100, 0x55);
    EXPECT_TRUE(assembler.push(noise).empty());
    // Bytes that cannot start a frame are counted and dropped at once, so noise does not build up
    // in the buffer between pushes.
    EXPECT_EQ(assembler.retained_len(), 0u);
    Bytes second = {0x01, 0x02, 0x03};
    const Bytes reserved = frame_of(kBody1005, 0x05);
    second.insert(second.end(), reserved.begin(), reserved.end());
    auto results = assembler.push(second);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].has_value());
    const StreamDiagnostics& d = assembler.diagnostics();
    EXPECT_EQ(d.resync_bytes, 103u);
    ASSERT_EQ(d.departures.size(), 1u);
    // Offsets count from the start of the stream: 100 noise bytes and 3 more put the frame at 103,
    // although it starts at index 3 of this push.
    EXPECT_EQ(d.departures[0].offset, 103u);
    EXPECT_EQ(d.departures[0].departure.kind_name(), "frame_reserved_bits");
}

TEST(SsrStreamAssembler, StrictRefusesReservedBitsAsAnErrorEntry) {
    SsrStreamAssembler assembler;
    Bytes bytes(5, 0x00);
    const Bytes reserved = frame_of(kBody1005, 0x01);
    bytes.insert(bytes.end(), reserved.begin(), reserved.end());
    auto results = assembler.push(bytes);
    ASSERT_EQ(results.size(), 1u);
    // The CRC is good, so the frame is known to be whole and is reported as an entry of its own,
    // with its number. Its bytes are consumed as a frame, so the resync count stays at the five
    // leading zeros.
    ASSERT_FALSE(results[0].has_value());
    EXPECT_EQ(results[0].error().display(),
              "parse error: RTCM frame at byte 5 (message 1005) was not decoded: RTCM frame reserved bits are 0x01, "
              "not zero (refused under the strict policy)");
    ASSERT_EQ(assembler.diagnostics().skipped_frames.size(), 1u);
    EXPECT_EQ(assembler.diagnostics().resync_bytes, 5u);
}

TEST(SsrStreamAssembler, ACrcFailureIsRescannedFromTheNextByte) {
    // A preamble whose declared length ends exactly at the end of a real
    // frame that starts three bytes later.
    const Bytes frame = frame_of(kBody1005);
    // The false header declares 22 body bytes, so it spans 3 + 22 + 3 = 28 bytes, exactly what is
    // in the buffer. That makes it a completed CRC failure and not a wait; the three false bytes
    // are given up and the real frame follows.
    Bytes bytes = {0xD3, 0x00, static_cast<std::uint8_t>(frame.size() - 3)};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    SsrStreamAssembler assembler;
    auto results = assembler.push(bytes);
    EXPECT_EQ(count_messages(results), 1u);
    EXPECT_EQ(assembler.diagnostics().crc_failures, 1u);
    EXPECT_EQ(assembler.diagnostics().resync_bytes, 3u);
}

TEST(SsrStreamAssembler, FinishCountsATruncatedFrameAsResyncBytes) {
    const Bytes frame = frame_of(kBody1005);
    SsrStreamAssembler assembler;
    EXPECT_TRUE(assembler.push({frame.data(), 12}).empty());
    // The end of the stream settles what a push leaves open: the missing bytes will not come, so
    // the 12 held ones become resync bytes. No checksum was compared, so the CRC count stays zero.
    EXPECT_TRUE(assembler.finish().empty());
    EXPECT_EQ(assembler.retained_len(), 0u);
    EXPECT_EQ(assembler.diagnostics().resync_bytes, 12u);
    EXPECT_EQ(assembler.diagnostics().crc_failures, 0u);
    // A later push starts afresh at the advanced offset.
    EXPECT_EQ(assembler.stream_offset(), 12u);
    // The new frame decodes by itself, which shows that the old prefix is gone and is not joined
    // to it.
    EXPECT_EQ(count_messages(assembler.push(frame)), 1u);
}

TEST(SsrStreamAssembler, ChunksGiveTheWholeBufferDecode) {
    Bytes bytes = read_fixture("pygpsdata-NTRIP-4076.log");
    // Also stops the test if the file could not be read, before a byte at a fixed index is
    // changed.
    ASSERT_EQ(bytes.size(), 4810u);
    // Damage one CRC and prefix noise so the diagnostics have content.
    bytes[1000] ^= 0x40;
    // A false preamble whose length is completed by the first byte of the recording. It is
    // inserted after the damage, so index 1000 above refers to the file itself.
    bytes.insert(bytes.begin(), {0xD3, 0x00});
    for (const RtcmPolicy policy : {RtcmPolicy::Strict, RtcmPolicy::Lenient}) {
        const RtcmStream whole = decode_stream_with_policy(bytes, policy);
        // One byte splits every header and body, 7 and 1000 cut at shifting places, and 5000
        // exceeds the 4812 bytes, so the whole buffer goes in at once.
        for (const std::size_t chunk : {1u, 7u, 1000u, 5000u}) {
            SsrStreamAssembler assembler(policy);
            std::vector<Message> messages;
            const auto take = [&](std::vector<SsrStreamAssembler::Result> results) {
                for (auto& r : results) {
                    // Error entries are left out because the message lists are compared; refused
                    // frames show up in the diagnostics check.
                    if (r) messages.push_back(std::move(*r));
                }
            };
            for (std::size_t at = 0; at < bytes.size(); at += chunk) {
                take(assembler.push({bytes.data() + at, std::min(chunk, bytes.size() - at)}));
            }
            // Without this call, bytes still waiting for the rest of a frame would be missing from
            // the counts that the whole-buffer decoder reports.
            take(assembler.finish());
            EXPECT_EQ(messages, whole.messages) << chunk;
            EXPECT_EQ(assembler.diagnostics(), whole.diagnostics) << chunk;
        }
    }
}

}  // namespace
