// RTCM 3 frames, the stream scanner and the codec contract where Python
// cannot reach: frame texts, reserved bits, the rescanning CRC against the
// plain frame check, trailing-bit writing at any bit position, and the
// refusal catalogue's texts.
#include "rtcm/framing.hpp"
#include "rtcm/mod.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace veldrian_core::rtcm;
using Bytes = std::vector<std::uint8_t>;
using veldrian_core::error::Error;

// A valid 25-byte frame that the tests index by offset: preamble 0xD3, six reserved bits and the
// 10-bit length 0x013 (19), the body in bytes 3 to 21, then the CRC 0x360B98. The body opens with
// 0x3E 0xD7, whose top 12 bits, 0x3ED, are message number 1005.
const Bytes kFrame1005 = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98, 0x0E, 0xDE, 0xEF, 0x34,
                          0xB4, 0xBD, 0x62, 0xAC, 0x09, 0x41, 0x98, 0x6F, 0x33, 0x36, 0x0B, 0x98};

std::string text(const Error& e) { return e.display(); }

// Reaches the catalogue entry inside a core error. A different kind of error records a non-fatal
// failure and yields a static default, so the caller's comparison still runs instead of
// dereferencing null.
const RtcmEncodeError& refusal(const Error& e) {
    const auto* c = e.get_if<veldrian_core::error::RtcmEncode>();
    EXPECT_NE(c, nullptr) << e.debug();
    static const RtcmEncodeError none{};
    return c ? *c->error : none;
}

TEST(RtcmFrame, CrcOfTheCheckString) {
    const std::string check = "123456789";
    // The nine ASCII digits are the customary CRC check input, so this pins the polynomial, start
    // value and bit order without relying on any frame.
    EXPECT_EQ(framing::crc24q({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCDE703u);
}

TEST(RtcmFrame, DecodeRefusalsNameTheFirstFailedCheck) {
    struct Case {
        Bytes bytes;
        const char* text;
    };
    Bytes damaged = kFrame1005;
    // Byte 24 is the last CRC byte: the carried value becomes 0x360b99 while the value computed
    // over the untouched bytes stays 0x360b98.
    damaged[24] ^= 0x01;
    // Each input passes the checks before the one it names. The third has a good preamble and is
    // long enough for a header, but its length 0x13 asks for 19 + 6 = 25 bytes and 7 are there.
    const std::vector<Case> cases = {
        {{0xD3, 0, 0, 0x47, 0xEA}, "parse error: RTCM frame too short: 5 bytes, need at least 6"},
        {{0x0A, 0, 0, 0x47, 0xEA, 0x4B}, "parse error: RTCM frame missing 0xD3 preamble (found 0x0a)"},
        {{0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02},
         "parse error: RTCM frame truncated: declares 19-byte body needing 25 bytes, have 7"},
        {damaged, "parse error: RTCM CRC-24Q mismatch: computed 0x360b98, frame carries 0x360b99"},
    };
    for (const Case& c : cases) {
        auto decoded = framing::decode_frame(c.bytes);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(text(decoded.error()), c.text);
    }
    // True is reserved for a complete frame whose checksum disagrees. Short, unframed, truncated
    // and valid input all give false, which lets a scan count CRC failures apart from other lost
    // bytes.
    EXPECT_TRUE(framing::frame_fails_crc(damaged));
    for (const Case& c : {cases[0], cases[1], cases[2]}) EXPECT_FALSE(framing::frame_fails_crc(c.bytes));
    EXPECT_FALSE(framing::frame_fails_crc(kFrame1005));
}

TEST(RtcmFrame, EveryFlippedBitFailsTheCheckOrTruncatesTheFrame) {
    // Starts after the preamble and stops before the CRC: bits 8 to 175. Flips in the length field
    // change which bytes are checked: 0x13 to 0x33 declares 51 bytes and is truncated, while 0x13
    // to 0x03 declares 3 and fails the CRC over a shorter range.
    for (std::size_t bit = 8; bit < (kFrame1005.size() - 3) * 8; ++bit) {
        Bytes frame = kFrame1005;
        frame[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        auto decoded = framing::decode_frame(frame);
        ASSERT_FALSE(decoded) << bit;
        const std::string t = text(decoded.error());
        EXPECT_TRUE(t.find("CRC-24Q mismatch") != std::string::npos || t.find("truncated") != std::string::npos)
            << t;
        EXPECT_EQ(framing::frame_fails_crc(frame), t.find("CRC-24Q") != std::string::npos) << bit;
    }
}

TEST(RtcmFrame, BytesAfterTheFrameAreIgnored) {
    Bytes longer = kFrame1005;
    // The tail looks like the start of another frame, so the reported length has to come from the
    // header and not from the buffer size.
    longer.insert(longer.end(), {0xD3, 0x00, 0x01});
    auto decoded = framing::decode_frame(longer);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->frame_length, 25u);
    EXPECT_EQ(decoded->body.size(), 19u);
    // The body is a view into the caller's buffer, not a copy, so that buffer must outlive the
    // decoded frame.
    EXPECT_EQ(decoded->body.data(), longer.data() + 3);
}

TEST(RtcmFrame, ReservedBitsAreWrittenUpTo63) {
    const Bytes body(kFrame1005.begin() + 3, kFrame1005.end() - 3);
    auto frame = framing::encode_frame_with_reserved(body, 63);
    ASSERT_TRUE(frame);
    // The reserved bits sit above the two high length bits: 63 << 2 is 0xFC, and a length of 19
    // leaves those two bits zero.
    EXPECT_EQ((*frame)[1], 0xFC);
    auto decoded = framing::decode_frame(*frame);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->reserved, 63);
    auto refused = framing::encode_frame_with_reserved(body, 64);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refusal(refused.error()).display(), "RTCM frame reserved value 64 does not fit its 6-bit field (0..=63)");
    // The length check comes first.
    auto both = framing::encode_frame_with_reserved(Bytes(1024), 64);
    ASSERT_FALSE(both);
    // Both arguments are one past their limit: the 10-bit length field ends at 1023 and the
    // reserved field at 63. The refusal kind therefore shows which check answered.
    EXPECT_EQ(refusal(both.error()).kind_name(), "frame_body_too_long");
}

// The scan as the frame check states it, one full CRC per candidate.
StreamDiagnostics plain_scan(const Bytes& bytes) {
    StreamDiagnostics d;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes[pos] != 0xD3) {
            ++d.resync_bytes;
            ++pos;
            continue;
        }
        const std::span<const std::uint8_t> rest(bytes.data() + pos, bytes.size() - pos);
        auto frame = framing::decode_frame(rest);
        if (!frame) {
            // Any refused candidate costs one byte and the scan restarts at the next, so a frame
            // hidden inside a bad candidate is still found. A truncated candidate adds to the
            // resync count but not to the CRC failures.
            if (framing::frame_fails_crc(rest)) ++d.crc_failures;
            ++d.resync_bytes;
            ++pos;
            continue;
        }
        // An accepted frame is skipped whole, because its body may hold 0xD3. The 1005 frame has
        // one at byte 5, which read as a preamble would declare 0x202 = 514 body bytes.
        pos += frame->frame_length;
    }
    return d;
}

TEST(RtcmStream, RescanningCountsMatchThePlainFrameCheck) {
    // A fixed seed with plain modulo arithmetic repeats the same 200 streams on each run, so a
    // reported round number can be reproduced.
    std::mt19937 rng(7);
    const Bytes body(kFrame1005.begin() + 3, kFrame1005.end() - 3);
    for (int round = 0; round < 200; ++round) {
        Bytes data;
        const int pieces = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < pieces; ++k) {
            switch (rng() % 5) {
                case 0: data.insert(data.end(), kFrame1005.begin(), kFrame1005.end()); break;
                case 1: {  // a damaged copy
                    Bytes frame = kFrame1005;
                    // Index 3 to 21 keeps the damage inside the body. The declared length stays
                    // right, so the copy is complete and fails on its CRC.
                    frame[3 + rng() % 19] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                    data.insert(data.end(), frame.begin(), frame.end());
                    break;
                }
                case 2:  // preamble-heavy noise with short declared lengths
                    for (unsigned n = rng() % 40; n > 0; --n) {
                        data.push_back(rng() % 3 == 0 ? 0xD3 : static_cast<std::uint8_t>(rng() % 4));
                    }
                    break;
                // A prefix of 0 to 24 bytes, so the CRC's last byte is missing at the least. The
                // next piece supplies the bytes the header still asks for, or the stream ends with
                // the candidate truncated.
                case 3: data.insert(data.end(), kFrame1005.begin(), kFrame1005.begin() + rng() % 25); break;
                default: {  // an unsupported body of random length
                    Bytes unknown(2 + rng() % 300);
                    for (auto& b : unknown) b = static_cast<std::uint8_t>(rng());
                    // Overwrites the random start with 0x514, message number 1300. At most 301
                    // bytes long, the body fits the 10-bit length, which the unchecked dereference
                    // of the encoded frame relies on.
                    unknown[0] = 0x51;
                    unknown[1] = 0x40;
                    auto frame = framing::encode_frame(unknown);
                    data.insert(data.end(), frame->begin(), frame->end());
                }
            }
        }
        const RtcmStream stream = decode_stream_with_policy(data, RtcmPolicy::Lenient);
        const StreamDiagnostics plain = plain_scan(data);
        // The reference scan checks frames and does not decode messages, so these two counters are
        // what the two sides have in common.
        EXPECT_EQ(stream.diagnostics.resync_bytes, plain.resync_bytes) << round;
        EXPECT_EQ(stream.diagnostics.crc_failures, plain.crc_failures) << round;
    }
}

TEST(RtcmContract, FinishKeepsOnlyMoreThanTheAlignment) {
    struct Case {
        Bytes body;
        std::size_t position;
        std::vector<bool> kept;
        const char* departure;
    };
    // Fewer than eight leftover bits, all zero, count as byte alignment and are dropped: reading 1
    // bit of 0x00 leaves 7 zeros. Reading 5 bits of 0x04 leaves 100, which is kept because a bit
    // is set. Sixteen zeros are kept because alignment cannot be that long.
    const std::vector<Case> cases = {
        {{0x00}, 1, {}, nullptr},
        {{0x04}, 5, {true, false, false}, "RTCM 1005 carries 3 bits after its last field, not all zero"},
        {{0x00, 0x00}, 0, std::vector<bool>(16, false), "RTCM 1005 carries 16 bits after its last field"},
    };
    for (const Case& c : cases) {
        for (RtcmPolicy policy : {RtcmPolicy::Strict, RtcmPolicy::Lenient}) {
            bits::BitReader reader(c.body);
            if (c.position > 0) {
                ASSERT_TRUE(reader.u(static_cast<unsigned>(c.position)));
            }
            // A fresh context for each policy, so the departure count below belongs to this one
            // call.
            DecodeContext context{policy, {}};
            auto kept = context.finish(reader, 1005);
            if (c.departure == nullptr || policy == RtcmPolicy::Lenient) {
                ASSERT_TRUE(kept);
                EXPECT_EQ(*kept, c.kept);
                EXPECT_EQ(context.departures.size(), c.departure ? 1u : 0u);
                if (c.departure) {
                    EXPECT_EQ(context.departures[0].display(), c.departure);
                }
            } else {
                ASSERT_FALSE(kept);
                EXPECT_EQ(text(Error::from(kept.error())), std::string("parse error: ") + c.departure +
                                                               " (refused under the strict policy)");
            }
        }
    }
}

TEST(RtcmContract, TrailingZerosThatReadBackAsAlignmentAreRefused) {
    struct Case {
        unsigned position;  // bits already written
        std::vector<bool> bits;
        const char* lenient;  // the departure text, or the refusal kind
    };
    // The writer has to judge the bits as a reader will see them, with the zero fill included.
    // From position 1, three zeros reach bit 4 and the fill makes 7, still under a byte, so they
    // would vanish on reading. From position 6 they reach bit 9, the fill runs to 16, and a reader
    // finds 10 bits, which it keeps.
    const std::vector<Case> cases = {
        {5, {false, false, false}, "trailing_zero_bits"},   // ends on the byte boundary
        {1, {false, false, false}, "trailing_zero_bits"},   // padded to 7 bits
        {0, {false, false, false}, "RTCM 1005 carries 8 bits after its last field"},
        {6, {false, false, false}, "RTCM 1005 carries 10 bits after its last field"},
        {5, {false, true, false}, "RTCM 1005 carries 3 bits after its last field, not all zero"},
    };
    for (const Case& c : cases) {
        for (bool lenient : {false, true}) {
            bits::FieldWriter writer(1005);
            // Position 0 is made with eight lead bits, which leaves the writer on a byte boundary
            // just the same.
            ASSERT_TRUE(writer.u("lead", 0, c.position == 0 ? 8 : c.position));
            auto written = write_trailing(writer, c.bits, lenient);
            const std::string expected = c.lenient;
            // This refusal holds under both policies, since the bits could not survive a round
            // trip.
            if (expected == "trailing_zero_bits") {
                ASSERT_FALSE(written);
                EXPECT_EQ(refusal(written.error()).kind_name(), expected);
                EXPECT_EQ(refusal(written.error()).display(),
                          "RTCM 1005 trailing_bits holds 3 zero bits, which read back as the byte alignment; leave it "
                          "empty");
            } else if (!lenient) {
                ASSERT_FALSE(written);
                EXPECT_EQ(refusal(written.error()).display(), expected + " (refused under the strict policy)");
            } else {
                ASSERT_TRUE(written);
                ASSERT_EQ(written->size(), 1u);
                EXPECT_EQ((*written)[0].display(), expected);
                // The writer's length stops at the last bit written, while the departure text
                // counts the fill too: 8 + 3 = 11 bits here against "8 bits after its last field".
                EXPECT_EQ(writer.bit_length(), (c.position == 0 ? 8 : c.position) + c.bits.size());
            }
        }
    }
}

TEST(RtcmMessageSet, UnsupportedBodiesAreCheckedBeforeTheyAreWritten) {
    struct Case {
        UnsupportedMessage message;
        const char* text;
    };
    // The number is held twice, in the field and in the first 12 bits of the body, and both must
    // agree: 0x51 0x50 carries 0x515 = 1301, not 1300. Numbers with a typed variant are refused
    // even when the two match.
    const std::vector<Case> cases = {
        {{1300, {0x51}}, "RTCM unsupported message 1300 body is shorter than its 12-bit message number"},
        {{1300, {0x51, 0x50}}, "RTCM unsupported message 1300 body carries message number 1301"},
        {{1005, {0x3E, 0xD0}}, "RTCM message 1005 is decoded into its typed variant, not held as unsupported"},
        {{4076, {0xFE, 0xC0}}, "RTCM message 4076 is decoded into its typed variant, not held as unsupported"},
    };
    for (const Case& c : cases) {
        // Lenient is the more tolerant policy, so a refusal here shows these are not departures it
        // can accept.
        auto encoded = Message(c.message).encode_with_policy(RtcmPolicy::Lenient);
        ASSERT_FALSE(encoded) << c.text;
        EXPECT_EQ(refusal(encoded.error()).display(), c.text);
    }
    auto kept = Message(UnsupportedMessage{1300, {0x51, 0x40, 0x07}}).encode();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (Bytes{0x51, 0x40, 0x07}));
}

TEST(RtcmMessageSet, ADecodedMessageMatchesItsLenientRoundTrip) {
    Bytes body(kFrame1005.begin() + 3, kFrame1005.end() - 3);
    // One byte beyond the last field of 1005. Being eight bits long and not zero, it cannot pass
    // for alignment, so the lenient decoder has to keep it for the bytes and the message to match
    // again.
    body.push_back(0x81);
    auto first = Message::decode_with_policy(body, RtcmPolicy::Lenient);
    ASSERT_TRUE(first);
    auto written = first->message.encode_with_policy(RtcmPolicy::Lenient);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->body, body);
    auto again = Message::decode_with_policy(written->body, RtcmPolicy::Lenient);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message, first->message);
}

TEST(RtcmCatalogue, RenderedTextsStateTheirFields) {
    using namespace encode_error;
    using veldrian_core::id::GnssSystem;
    struct Case {
        RtcmEncodeError error;
        const char* text;
    };
    // Limits follow from width and encoding: 8 bits of two's complement give -128..=127, while 27
    // bits of sign-magnitude give the symmetric ±(2^26 - 1). In the presence errors the final flag
    // is true when the layout carries a field that was left out, and false when a value is given
    // that the layout has no place for.
    const std::vector<Case> cases = {
        {{FieldOutOfRange{1005, "f", 4096, 12, RtcmFieldEncoding::Unsigned}},
         "RTCM 1005 f 4096 does not fit its 12-bit unsigned field (0..=4095)"},
        {{FieldOutOfRange{1005, "f", 128, 8, RtcmFieldEncoding::TwosComplement}},
         "RTCM 1005 f 128 does not fit its 8-bit two's-complement field (-128..=127)"},
        {{FieldOutOfRange{1077, "f", 1 << 27, 27, RtcmFieldEncoding::SignMagnitude}},
         "RTCM 1077 f 134217728 does not fit its 27-bit sign-magnitude field (-67108863..=67108863)"},
        {{FieldOutOfRange{1019, "f", -1, 64, RtcmFieldEncoding::Unsigned}},
         "RTCM 1019 f -1 does not fit its 64-bit unsigned field (0..=18446744073709551615)"},
        {{NegativeZeroMask{1020, 3}}, "RTCM 1020 negative_zero 0x0003 sets bits that name no sign-magnitude field"},
        {{MsmMask{1077, {msm_mask_problem::SignalNotInMask{5, 2147483649u}}}},
         "RTCM MSM 1077 cannot be encoded: signal id 5 is not set in the signal mask 0x80000001"},
        {{MessageNumber{1005, {record_kind::Msm{GnssSystem::Gps, MsmKind::Msm4}}}},
         "RTCM message number 1005 is not the Gps Msm4 message this MSM holds"},
        {{MessageNumber{1264, {record_kind::SsrVtec{1263}}}},
         "RTCM message number 1264 is not an SSR VTEC message 1264/4076 (got 1263)"},
        {{FieldPresence{1060, {record_kind::Ssr{GnssSystem::Gps, SsrKind::Orbit}}, "datum", true}},
         "RTCM SSR 1060 carries the datum, and none is given"},
        {{SatelliteFieldPresence{1001, {record_kind::LegacyObservations{}}, 5, "GLONASS frequency channel", false}},
         "RTCM 1001 legacy observation satellite 5 GLONASS frequency channel is given, and 1001 does not carry it"},
        {{SatelliteFieldPresence{1060, {record_kind::Ssr{GnssSystem::Galileo, SsrKind::Clock}}, 7, "c2", true}},
         "RTCM SSR 1060 Galileo Clock satellite 7 c2 is not given, and the layout carries it"},
        {{MsmOptional{1077, MsmKind::Msm7, 3, std::nullopt, MsmOptionalField::ExtendedInfo,
                      {msm_optional_problem::Missing{}}}},
         "RTCM MSM7 1077 satellite 3 has no extended info, which MSM7 carries"},
        {{MsmOptional{1074, MsmKind::Msm4, 3, 2, MsmOptionalField::FinePhaseRangeRate,
                      {msm_optional_problem::NotCarried{}}}},
         "RTCM MSM4 1074 satellite 3 signal 2 holds a fine phase-range rate, which MSM4 does not carry"},
        {{MsmOptional{1077, MsmKind::Msm7, 3, 2, MsmOptionalField::RoughPhaseRangeRate,
                      {msm_optional_problem::InvalidValue{-8192}}}},
         "RTCM MSM7 1077 satellite 3 signal 2 rough phase-range rate Some(-8192) is the invalid value, written for "
         "None"},
        {{NonLatin1Character{"antenna descriptor", U'\u00e9'}},
         "RTCM antenna descriptor character '\u00e9' (U+00E9) is not an 8-bit character"},
        {{SatelliteIdOutOfRange{1019, "satellite ID", 64, 6}},
         "satellite ID 64 in 1019 does not fit the 6-bit raw satellite field (0..=63)"},
        {{SsrRecordsNotCarried{1057, SsrKind::Orbit, "clock", 2}},
         "RTCM SSR 1057 (Orbit) writes no clock records, and 2 are given"},
        {{ValueOutOfRange{1013, "leap seconds", -1, 0, 255}}, "RTCM 1013 leap seconds -1 is outside 0..=255"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.text) << c.error.debug();
}

TEST(RtcmCatalogue, ConversionTextsAndEquality) {
    using namespace conversion_error;
    // The text prints each pair in reverse of its fields: 5, 4 becomes "4/5" and 3, 2 becomes
    // "2/3".
    const RtcmConversionError vtec{VtecEvaluation{{vtec_problem::CoefficientCounts{1, 5, 4, 3, 2}}}};
    EXPECT_EQ(vtec.display(), "RTCM SSR VTEC evaluation cannot proceed: layer 1 has 4/5 cosine and 2/3 sine coefficients");
    EXPECT_EQ(vtec.kind_name(), "vtec_evaluation");
    veldrian_core::rinex_nav::LnavRecordError lnav;
    lnav.kind = veldrian_core::rinex_nav::LnavRecordError::Kind::NoUraPrediction;
    lnav.ura_index = 15;
    // The wrapped record error shows through with its own text and no added prefix; the kind name
    // is what tells the wrapper apart.
    const RtcmConversionError fit{FitInterval{lnav}};
    EXPECT_EQ(fit.display(), "URA index 15 carries no accuracy prediction");
    EXPECT_EQ(fit.kind_name(), "fit_interval");
    // Built at run time so that its storage differs from the literal's: field names must compare
    // by content, not by address.
    const std::string owned = std::string("satellite ") + "7 L1 CNR";
    EXPECT_EQ((RtcmEncodeError{encode_error::FieldOutOfRange{1004, owned, 256, 8, RtcmFieldEncoding::Unsigned}}),
              (RtcmEncodeError{encode_error::FieldOutOfRange{1004, "satellite 7 L1 CNR", 256, 8,
                                                             RtcmFieldEncoding::Unsigned}}));
}

}  // namespace
