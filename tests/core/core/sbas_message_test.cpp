/*
 * Checks the SBAS message codec in both directions: bytes to typed blocks and back, in the 32-byte
 * framed form and the 29-byte body form. Recorded blocks from a fixture file prove the round trip
 * on real data, and hand-built records reach field limits and reserved bits. The small helpers
 * each assert that a call succeeds or fails before handing on its result, so the tests can compare
 * plain values. The refusal tests also fix the order of the checks, since many records hold one
 * fault and a few hold two.
 */
#include "sbas/message/message.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "fixtures.hpp"

namespace {

using namespace veldrian_core::sbas;
using namespace veldrian_core::sbas::sbas_encode_error;
using veldrian_core::error::Error;
using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(const std::string& text) {
    Bytes out;
    // Takes two digits at a time; an odd last digit would be left out.
    for (std::size_t k = 0; k + 1 < text.size(); k += 2) out.push_back(std::stoul(text.substr(k, 2), nullptr, 16));
    return out;
}

// Each row has a week, a time of week and the hex, of which the hex alone is kept. An unopened
// file gives an empty list, which the count of 4200 in the first test catches.
std::vector<Bytes> fixture_blocks() {
    std::ifstream in(veldrian_test::fixtures_dir() / "sbas" / "geo131_2086_2_23_55_4200.txt");
    std::vector<Bytes> out;
    std::string week, tow, hex;
    while (in >> week >> tow >> hex) out.push_back(from_hex(hex));
    return out;
}

// The CRC as the format states it, one bit at a time.
std::uint32_t crc_bitwise(const Bytes& bytes, std::size_t bits) {
    std::uint32_t r = 0;
    for (std::size_t k = 0; k < bits; ++k) {
        // Bits are taken from the top of each byte down, so bit 0 is the 0x80 bit of the first
        // byte.
        const std::uint32_t b = (bytes[k / 8] >> (7 - k % 8)) & 1u;
        const std::uint32_t t = r ^ (b << 23);
        r = t << 1;
        // The constant has bit 24 set, which cancels the bit that the shift just pushed out. The
        // register therefore stays within 24 bits after each step.
        if (t & 0x800000) r ^= 0x1864CFB;
    }
    return r & 0xFFFFFF;
}

SbasBlock decode(const Bytes& bytes, SbasWireForm form = SbasWireForm::Framed250,
                 SbasPolicy policy = SbasPolicy::Strict) {
    auto d = SbasBlock::decode_with_policy(bytes, form, policy);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().display());
    return d->block;
}

// The counterpart of decode: it expects a failure and returns the error text.
std::string parse_text(const Bytes& bytes, SbasWireForm form, SbasPolicy policy = SbasPolicy::Strict) {
    auto d = SbasBlock::decode_with_policy(bytes, form, policy);
    EXPECT_FALSE(d.has_value());
    return d ? std::string() : d.error().display();
}

// The encoder returns the general error type, so the specific SBAS error has to be unwrapped from
// it before tests can compare its fields.
SbasEncodeError refusal(const SbasBlock& block, SbasPolicy policy = SbasPolicy::Strict) {
    auto e = SbasBlock::encode_with_policy(block, policy);
    EXPECT_FALSE(e.has_value());
    if (e) return {};
    const auto* inner = e.error().get_if<veldrian_core::error::SbasEncode>();
    EXPECT_NE(inner, nullptr);
    return *inner->error;
}

Bytes encode(const SbasBlock& block, SbasPolicy policy = SbasPolicy::Strict) {
    auto e = SbasBlock::encode_with_policy(block, policy);
    EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().display());
    return e ? e->bytes : Bytes{};
}

// The body form of a framed block: its first 226 bits and six pad bits.
Bytes body_of(const Bytes& framed, std::uint8_t pad) {
    // 29 bytes hold 232 bits. Since 226 = 28 * 8 + 2, the last byte keeps its top two bits as
    // message and gives the low six to padding, so pad must not exceed 63.
    Bytes body(framed.begin(), framed.begin() + 29);
    body[28] = static_cast<std::uint8_t>((body[28] & 0xC0) | pad);
    return body;
}

SbasBlock block_of(SbasMessage::Variant record, SbasWireForm form = SbasWireForm::Framed250) {
    return SbasBlock{form, SbasMessage{std::move(record)}, 0};
}

TEST(SbasFixture, EveryBlockPassesItsCrcAndEncodesBackInBothForms) {
    const auto blocks = fixture_blocks();
    ASSERT_EQ(blocks.size(), 4200u);
    std::map<SbasMessageKind, int> kinds;
    for (const auto& bytes : blocks) {
        // Compares the library's CRC with the slow bitwise one over the 226 bits that the parity
        // covers.
        ASSERT_EQ(crc24q_bits(bytes, 226), crc_bitwise(bytes, 226));
        const SbasBlock block = decode(bytes);
        ++kinds[block.kind()];
        // The type is the six bits after the 8-bit preamble, which are the top of the second byte.
        EXPECT_EQ(block.message_type(), bytes[1] >> 2);
        EXPECT_EQ(encode(block), bytes);
        const Bytes body = body_of(bytes, 0x2A);
        const SbasBlock from_body = decode(body, SbasWireForm::Body226);
        // The two forms must decode to equal messages; the form and the pad bits belong to the
        // block.
        EXPECT_EQ(from_body.message, block.message);
        EXPECT_EQ(from_body.pad_bits, 0x2A);
        EXPECT_EQ(encode(from_body), body);
    }
    // The counts add up to 4200. Comparing whole maps means that a kind not listed here would also
    // fail the test.
    const std::map<SbasMessageKind, int> expected = {
        {SbasMessageKind::PrnMask, 39},         {SbasMessageKind::FastCorrections, 351},
        {SbasMessageKind::Integrity, 700},      {SbasMessageKind::FastDegradation, 39},
        {SbasMessageKind::GeoNav, 39},          {SbasMessageKind::GeoAlmanac, 39},
        {SbasMessageKind::IgpMask, 77},         {SbasMessageKind::LongTermCorrections, 353},
        {SbasMessageKind::IonoDelays, 357},     {SbasMessageKind::Unsupported, 2206},
    };
    EXPECT_EQ(kinds, expected);
}

TEST(SbasFraming, RefusesLengthsCrcAndStrictPreamble) {
    const Bytes good = fixture_blocks().at(1);
    EXPECT_EQ(parse_text(Bytes(31, 0x53), SbasWireForm::Framed250), "parse error: SBAS framed block must be 32 bytes");
    EXPECT_EQ(parse_text(Bytes(33, 0x53), SbasWireForm::Framed250), "parse error: SBAS framed block must be 32 bytes");
    EXPECT_EQ(parse_text({}, SbasWireForm::Body226), "parse error: SBAS body block must be 29 bytes");
    // A framed block is not cut down to a body: the length has to match the requested form
    // exactly.
    EXPECT_EQ(parse_text(good, SbasWireForm::Body226), "parse error: SBAS body block must be 29 bytes");
    const std::uint32_t carried = crc24q_bits(good, 226);
    // Covers the 226 message bits and the 24 parity bits. The lenient policy is used to show that
    // it does not excuse a CRC mismatch.
    for (std::size_t bit = 0; bit < 250; ++bit) {
        Bytes flipped = good;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        const std::string text = parse_text(flipped, SbasWireForm::Framed250, SbasPolicy::Lenient);
        ASSERT_EQ(text.rfind("parse error: SBAS CRC mismatch: block carries 0x", 0), 0u) << bit << text;
        // For a flipped message bit the carried CRC is unchanged and the computed one moves, so
        // the full text can be predicted. From bit 226 on the carried value itself changes, and
        // the prefix check above is enough.
        if (bit < 226) {
            char expect[96];
            std::snprintf(expect, sizeof expect, "parse error: SBAS CRC mismatch: block carries 0x%06X, body gives 0x%06X",
                          carried, crc24q_bits(flipped, 226));
            ASSERT_EQ(text, expect);
        }
    }
    // Pad bits are outside the parity.
    Bytes pads = good;
    // 250 = 31 * 8 + 2, so the low six bits of the last byte are padding.
    pads[31] |= 0x3F;
    EXPECT_EQ(decode(pads).pad_bits, 0x3F);
    EXPECT_EQ(encode(decode(pads)), pads);
}

TEST(SbasFraming, LenientKeepsAnUnknownPreambleAndReportsIt) {
    Bytes body = body_of(fixture_blocks().at(1), 0);
    // The body form has no CRC, so a changed preamble reaches the preamble check; in a framed
    // block the parity would fail first.
    body[0] = 0x00;
    EXPECT_EQ(parse_text(body, SbasWireForm::Body226), "parse error: SBAS preamble 0x00 not recognized");
    auto d = SbasBlock::decode_with_policy(body, SbasWireForm::Body226, SbasPolicy::Lenient);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->departures.size(), 1u);
    EXPECT_EQ(d->departures[0].display(), "SBAS preamble 0x00 is not 0x53, 0x9A or 0xC6");
    EXPECT_EQ(d->departures[0].kind_label(), "unrecognized_preamble");
    auto e = SbasBlock::encode_with_policy(d->block, SbasPolicy::Lenient);
    ASSERT_TRUE(e);
    // A lenient decode followed by a lenient encode must give back the same bytes and report the
    // same departure.
    EXPECT_EQ(e->bytes, body);
    EXPECT_EQ(e->departures, d->departures);
    EXPECT_EQ(refusal(d->block), SbasEncodeError{UnrecognizedPreamble{0}});
    EXPECT_EQ(SbasEncodeError{UnrecognizedPreamble{10}}.display(), "SBAS preamble 0x0A is not 0x53, 0x9A or 0xC6");
}

TEST(SbasFraming, PadBitsAbove63AreRefusedBeforeThePayload) {
    // Type 9 is not a fast correction, so a PadBits error proves that the padding is checked
    // first.
    SbasBlock block = block_of(SbasFastCorrections{0x53, 9});  // payload would refuse too
    block.pad_bits = 64;
    EXPECT_EQ(refusal(block), SbasEncodeError{PadBits{64}});
    block.pad_bits = 255;
    EXPECT_EQ(refusal(block), SbasEncodeError{PadBits{255}});
    SbasBlock ok = block_of(SbasDoNotUse{0x9A, Bytes(27, 0)}, SbasWireForm::Body226);
    ok.pad_bits = 63;
    // The message ends in zeros, which leaves just the six pad bits set in the last byte.
    EXPECT_EQ(encode(ok).back(), 0x3F);
}

// A hand-built record of every synthesised family survives encode then
// decode in both forms.
TEST(SbasLayouts, SynthesisedRecordsRoundTrip) {
    Bytes raw(27, 0);
    for (std::size_t k = 0; k < 27; ++k) raw[k] = static_cast<std::uint8_t>(0xA5 ^ (k * 37));
    // 27 bytes are 216 bits but the data field has 212, so the last four bits must be zero or the
    // encoder refuses the raw payload.
    raw[26] &= 0xF0;
    SbasFastCorrections fast{0xC6, 5, 3, 2, {}, {}, {}};
    for (int k = 0; k < 13; ++k) {
        // Alternates values near both ends of 12 signed bits: 2047, -2047, 2045, -2045 and so on,
        // so a lost sign or a shifted field shows up.
        fast.prc[k] = static_cast<std::int16_t>(k % 2 ? -2048 + k : 2047 - k);
        fast.udrei[k] = static_cast<std::uint8_t>(15 - k);
    }
    SbasMixedCorrections mixed{0x53, {{-2048, 2047, -1, 1, 0, 5}, {1, 2, 3, 4, 15, 0}, 3, 2, 1, {{9, 4}}}, {}};
    // Without the velocity code a half holds two records and one reserved bit.
    mixed.long_term = {false, {{1, 200, 255, -256, 7, -512}, {63, 17, -1, 1, 0, 511}}, 2, {{1, 1}}};
    SbasLongTermCorrections lt{0x9A, {}};
    lt.halves[0] = mixed.long_term;
    // With the velocity code a half holds one record, which adds rates and a time of day, and has
    // no reserved bits. 8191 is the largest value of the 13-bit time.
    lt.halves[1] = {true, {{5, 9, 1023, -1024, 3, -4, 127, -128, 1, -1, 8191}}, 1, {}};
    // Most fields sit at a limit of their width: -536870912 and 536870911 fill 30 signed bits,
    // -65536 and 65535 fill 17. A field packed one bit too narrow would not survive the round
    // trip.
    SbasGeoNav nav{0x53, {{0xAB, 8}}, 8191, 15, -536870912, 536870911, -16777216, 65535, -65536, 131071,
                   511, -512, 3, 2047, -128};
    SbasIgpMask igp{0x53, 9, 3, {}, {{15, 4}, {1, 1}}};
    // Sets the first and last of the 201 mask bits to catch an offset at either end.
    igp.mask[0] = igp.mask[200] = true;
    SbasIonoDelays iono{0x53, 10, 13, {}, 2, {{0x55, 7}}};
    for (int k = 0; k < 15; ++k) iono.entries[k] = {static_cast<std::uint16_t>(511 - k), static_cast<std::uint8_t>(k)};
    const std::vector<SbasMessage::Variant> records = {
        SbasDoNotUse{0x53, raw}, SbasNetworkTime{0x9A, raw}, SbasUnsupported{0xC6, 63, raw},
        fast, mixed, lt, nav, igp, iono};
    for (const auto& record : records) {
        for (SbasWireForm form : {SbasWireForm::Framed250, SbasWireForm::Body226}) {
            SbasBlock block = block_of(record, form);
            block.pad_bits = 0x15;
            const Bytes bytes = encode(block);
            ASSERT_EQ(bytes.size(), form == SbasWireForm::Framed250 ? 32u : 29u);
            EXPECT_EQ(decode(bytes, form), block) << message_kind_label(block.kind());
        }
    }
    // Reserved values land where the layout puts them: IGP mask bits 0-3 and 211.
    auto data = SbasMessage::payload(SbasMessage{igp});
    ASSERT_TRUE(data);
    EXPECT_EQ((*data)[0] >> 4, 0xF);
    // Bit 211 is bit 3 of byte 26, since 26 * 8 = 208, and counted from the top that is a right
    // shift by 4.
    EXPECT_EQ(((*data)[26] >> 4) & 1, 1);
}

// Calls the payload step directly, so no block framing or pad check comes before the refusal, and
// the SBAS error arrives unwrapped.
SbasEncodeError payload_refusal(SbasMessage::Variant record) {
    auto p = SbasMessage::payload(SbasMessage{std::move(record)});
    EXPECT_FALSE(p.has_value());
    return p ? SbasEncodeError{} : p.error();
}

TEST(SbasLayouts, PayloadRefusals) {
    SbasFastCorrections fast{0x53, 2, 0, 0, {}, {}, {}};
    // 12 signed bits end at 2047, so this is one too many. The error lists type, field name,
    // index, value, width and signedness.
    fast.prc[5] = 2048;
    EXPECT_EQ(payload_refusal(fast), (SbasEncodeError{FieldOutOfRange{2, "prc", 5, 2048, 12, true}}));
    EXPECT_EQ(payload_refusal(fast).display(), "SBAS message type 2 prc[5] value 2048 does not fit 12 signed bits");
    // The value is put back in range so that the message type is the one remaining fault.
    fast.prc[5] = 0;
    fast.message_type = 6;
    EXPECT_EQ(payload_refusal(fast),
              (SbasEncodeError{MessageType{6, "fast corrections are message types 2 through 5"}}));

    SbasIntegrity integrity{0x53, {}, {}, {}};
    integrity.udrei[50] = 16;
    EXPECT_EQ(payload_refusal(integrity), (SbasEncodeError{FieldOutOfRange{6, "udrei", 50, 16, 4, false}}));

    SbasGeoNav nav{0x53, {{0, 8}}};
    nav.ura = 16;
    EXPECT_EQ(payload_refusal(nav).display(), "SBAS message type 9 ura value 16 does not fit 4 unsigned bits");
    nav.ura = 0;
    // One past the 13-bit maximum of 8191. A field that is not an array reports no index.
    nav.time_of_day_s = 8192;
    EXPECT_EQ(payload_refusal(nav), (SbasEncodeError{FieldOutOfRange{9, "time_of_day_s", std::nullopt, 8192, 13, false}}));

    // The segment widths are right here and a value is too large. The next two cases get the
    // widths wrong, first by leaving a segment out and then by swapping the order, which matters
    // as much as the count.
    SbasIgpMask igp{0x53, 0, 0, {}, {{16, 4}, {0, 1}}};
    EXPECT_EQ(payload_refusal(igp), (SbasEncodeError{FieldOutOfRange{18, "reserved", std::nullopt, 16, 4, false}}));
    igp.reserved = {{0, 4}};
    EXPECT_EQ(payload_refusal(igp).display(),
              "SBAS message type 18 IGP mask reserved segment widths [4] differ from the layout [4, 1]");
    igp.reserved = {{0, 1}, {0, 4}};
    EXPECT_EQ(payload_refusal(igp), (SbasEncodeError{ReservedLayout{18, "IGP mask", {4, 1}, {1, 4}}}));

    SbasIonoDelays iono{0x53, 0, 0, {}, 0, {{0, 7}}};
    iono.entries[14].vertical_delay = 512;
    EXPECT_EQ(payload_refusal(iono), (SbasEncodeError{FieldOutOfRange{26, "vertical_delay", 14, 512, 9, false}}));

    // A raw record of type 9 could not round-trip, because decoding its bytes would give a typed
    // navigation message instead.
    EXPECT_EQ(payload_refusal(SbasUnsupported{0x53, 9, Bytes(27, 0)}),
              (SbasEncodeError{MessageType{9, "the decoder reads this type as a typed message, not an unsupported one"}}));
    EXPECT_EQ(payload_refusal(SbasUnsupported{0x53, 64, Bytes(27, 0)}),
              (SbasEncodeError{MessageType{64, "the message-type field is six bits"}}));
    EXPECT_EQ(payload_refusal(SbasDoNotUse{0x53, Bytes(26, 0)}), (SbasEncodeError{RawPayload{0, 26, false}}));
    Bytes tail(27, 0);
    // Sets the lowest bit of the last byte, number 215, while the data field ends at bit 211.
    tail[26] = 0x01;
    EXPECT_EQ(payload_refusal(SbasGeoAlmanac{0x53, tail}), (SbasEncodeError{RawPayload{17, 27, true}}));
    EXPECT_EQ(payload_refusal(SbasGeoAlmanac{0x53, tail}).display(),
              "SBAS message type 17 raw payload sets bits past the 212-bit data field");
}

TEST(SbasLayouts, LongTermRefusals) {
    const SbasLongTermHalf plain{false, {{}, {}}, 0, {{0, 1}}};
    const SbasLongTermHalf velocity{true, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, 0, {}};
    // Puts the valid plain half first, so an error has to name half 1 and shows that the index is
    // reported properly.
    auto type25 = [&](SbasLongTermHalf second) { return SbasLongTermCorrections{0x53, {plain, std::move(second)}}; };

    SbasLongTermHalf two_with_velocity = velocity;
    two_with_velocity.records.push_back(velocity.records[0]);
    // The numbers are type, half, velocity code, records required and records held.
    EXPECT_EQ(payload_refusal(type25(two_with_velocity)), (SbasEncodeError{LongTermRecordCount{25, 1, 1, 1, 2}}));
    SbasLongTermHalf one_plain = plain;
    one_plain.records.pop_back();
    EXPECT_EQ(payload_refusal(type25(one_plain)).display(),
              "SBAS message type 25 long-term half 1 with velocity code 0 holds 1 records, not 2");

    SbasLongTermHalf no_tod = velocity;
    no_tod.records[0].time_of_day_s.reset();
    no_tod.records[0].delta_x = 5000;  // the missing time of day is named first
    EXPECT_EQ(payload_refusal(type25(no_tod)), (SbasEncodeError{LongTermMissingTimeOfDay{25, 1}}));

    SbasLongTermHalf rates = plain;
    // Two rates are set where none can be carried; the error names delta_z_rate, so the check
    // order is part of the expectation.
    rates.records[1].delta_z_rate = 3;
    rates.records[1].delta_a_f1 = 1;
    EXPECT_EQ(payload_refusal(type25(rates)), (SbasEncodeError{LongTermFieldNotCarried{25, 1, 1, "delta_z_rate"}}));
    SbasLongTermHalf tod = plain;
    // Zero still counts as present in an optional field, so it is refused like any other time of
    // day.
    tod.records[0].time_of_day_s = 0;
    EXPECT_EQ(payload_refusal(type25(tod)).display(),
              "SBAS message type 25 long-term half 1 record 0 holds time_of_day_s, which a half without the "
              "velocity code does not carry");

    SbasLongTermHalf wide = plain;
    // The same field has two widths: 9 signed bits, up to 255, without the velocity code and 11
    // bits, up to 1023, with it.
    wide.records[0].delta_x = 256;
    EXPECT_EQ(payload_refusal(type25(wide)), (SbasEncodeError{FieldOutOfRange{25, "delta_x", std::nullopt, 256, 9, true}}));
    SbasLongTermHalf wide_v = velocity;
    wide_v.records[0].delta_x = 1024;
    EXPECT_EQ(payload_refusal(type25(wide_v)), (SbasEncodeError{FieldOutOfRange{25, "delta_x", std::nullopt, 1024, 11, true}}));
    SbasLongTermHalf spare_v = velocity;
    spare_v.reserved = {{0, 1}};
    EXPECT_EQ(payload_refusal(type25(spare_v)), (SbasEncodeError{ReservedLayout{25, "long-term half", {}, {1}}}));

    // Both parts are faulty: the fast corrections lack their 4-bit reserved segment and the half
    // is one record short. The fast part is reported first, and once it is mended the record count
    // appears, under type 24 and half 0.
    SbasMixedCorrections mixed{0x53, {}, one_plain};
    EXPECT_EQ(payload_refusal(mixed), (SbasEncodeError{ReservedLayout{24, "fast corrections", {4}, {}}}));
    mixed.fast.reserved = {{0, 4}};
    EXPECT_EQ(payload_refusal(mixed), (SbasEncodeError{LongTermRecordCount{24, 0, 0, 2, 1}}));
}

TEST(SbasPrn, MapsTheSbasWindowOnly) {
    using veldrian_core::id::GnssSystem;
    // The satellite number is the PRN less 100, so 120 to 158 map to S20 to S58.
    EXPECT_EQ(sbas_prn_to_sat(120)->token(), "S20");
    EXPECT_EQ(sbas_prn_to_sat(158)->token(), "S58");
    EXPECT_FALSE(sbas_prn_to_sat(119));
    EXPECT_FALSE(sbas_prn_to_sat(159));
    EXPECT_EQ(sat_to_sbas_prn({GnssSystem::Sbas, 33}), 133);
    // S19 would mean PRN 119, just below the window. The GPS case below is refused for its system,
    // although the same number 33 works for SBAS.
    EXPECT_FALSE(sat_to_sbas_prn({GnssSystem::Sbas, 19}));
    EXPECT_FALSE(sat_to_sbas_prn({GnssSystem::Gps, 33}));
}

}  // namespace
