/*
 * Checks bit-level reading and writing of RTCM fields, and the range-checked field writer on top
 * of them. Reads are compared with hand-worked values and with a slow one-bit-at-a-time reference,
 * while written bits are turned into a string of 0s and 1s or read back through the reader. The
 * refusal tests check both the exact error and how far the position or length moved, since a
 * caller may carry on after an error. The helpers that unpack errors record a failure and return a
 * default value when the error is of another kind, so the test does not dereference null.
 */
#include "rtcm/bits.hpp"

#include "error/error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace veldrian_core::rtcm;
using namespace veldrian_core::rtcm::bits;
using Bytes = std::vector<std::uint8_t>;
using veldrian_core::error::Error;

// The encoder refusal inside a core error.
const RtcmEncodeError& encode_refusal(const Error& e) {
    const auto* c = e.get_if<veldrian_core::error::RtcmEncode>();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_NE(c, nullptr) << e.debug();
    // Static because the function returns a reference, and an ordinary local would be gone by the
    // time the caller looked at it.
    static const RtcmEncodeError none{};
    return c ? *c->error : none;
}

constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

OutOfInput out_of_input(const ReadError& e) {
    const auto* o = std::get_if<OutOfInput>(&e);
    EXPECT_NE(o, nullptr);
    return o ? *o : OutOfInput{};
}

// One bit at a time, the slow way, as the reference for the windowed reader.
std::uint64_t naive_bits(const Bytes& b, std::size_t pos, unsigned width) {
    std::uint64_t v = 0;
    // Bit 0 is the top bit of the first byte: position 3 is found in byte 0 after a shift of 4.
    // There is no bounds check, so pos + width must stay within the body.
    for (unsigned k = 0; k < width; ++k, ++pos) v = (v << 1) | ((b[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
}

// Stops at bit_length, so the zero padding in the last byte does not appear in the string.
std::string bit_string(const BitWriter& w) {
    std::string s;
    for (std::size_t p = 0; p < w.bit_length(); ++p) s += ((w.bytes()[p / 8] >> (7 - p % 8)) & 1u) ? '1' : '0';
    return s;
}

TEST(BitReader, ReadsMsbFirstFieldsInSequence) {
    const Bytes body = {0xA5, 0x0F};
    BitReader r(body);
    // 0xA5 is 1010 0101, giving 10 and 5. The signed reads then see 0000 and 1111 from 0x0F, and
    // 1111 in four-bit two's complement is -1.
    EXPECT_EQ(r.u(4).value(), 10u);
    EXPECT_EQ(r.u(4).value(), 5u);
    EXPECT_EQ(r.i(4).value(), 0);
    EXPECT_EQ(r.i(4).value(), -1);
    auto end = r.u(1);
    ASSERT_FALSE(end.has_value());
    // The first number is the bits still needed, the second the bits that remain.
    EXPECT_EQ(out_of_input(end.error()), (OutOfInput{1, 0}));
    EXPECT_EQ(r.i(0).value(), 0);  // width 0 reads nothing, even at the end
    EXPECT_EQ(r.position(), 16u);
    EXPECT_TRUE(r.rest().empty());
}

TEST(BitReader, SingleFields) {
    struct Case {
        const char* label;
        Bytes body;
        std::size_t skip;
        char op;  // 'u', 'i' or 'f'
        unsigned width;
        std::int64_t expected;
    };
    // Worked by hand: 0x3E 0x90 starts 0011 1110 1001, which is 0x3E9 or 1001. For the 22-bit
    // case, skipping two bits of 0x1F leaves a zero sign bit followed by 21 ones, which is 2^21 -
    // 1 = 2097151.
    const Case cases[] = {
        {"12 bits across a byte boundary", {0x3E, 0x90}, 0, 'u', 12, 1001},
        {"i(1) of a one bit", {0x80}, 0, 'i', 1, -1},
        {"i(1) of a zero bit", {0x7F}, 0, 'i', 1, 0},
        {"flag at offset 7", {0x01}, 7, 'f', 1, 1},
        {"u(32) at offset 3", {0x1F, 0xFF, 0xFF, 0xFF, 0xE0}, 3, 'u', 32, 0xFFFFFFFF},
        {"i(32) minimum", {0x80, 0, 0, 0}, 0, 'i', 32, -2147483648LL},
        {"i(63) minimum", {0x80, 0, 0, 0, 0, 0, 0, 0}, 0, 'i', 63, std::int64_t{-1} << 62},
        {"i(22) positive maximum", {0x1F, 0xFF, 0xFF}, 2, 'i', 22, 2097151},
    };
    for (const auto& c : cases) {
        BitReader r(c.body);
        // A skip of 0 must not reach the reader, because u(0) is refused as an unsupported width.
        if (c.skip) {
            ASSERT_TRUE(r.u(static_cast<unsigned>(c.skip)).has_value());
        }
        std::int64_t got = 0;
        if (c.op == 'u') got = static_cast<std::int64_t>(r.u(c.width).value());
        if (c.op == 'i') got = r.i(c.width).value();
        if (c.op == 'f') got = r.flag().value();
        EXPECT_EQ(got, c.expected) << c.label;
        EXPECT_EQ(r.position(), c.skip + c.width) << c.label;
    }
}

TEST(BitReader, EveryWidthAtEveryOffsetMatchesBitByBitReading) {
    // The fixed seed gives the same body on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    Bytes body(24);
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());
    for (unsigned width = 1; width <= 64; ++width) {
        // Offsets up to the very end, so the tail path is covered too.
        for (std::size_t start = 0; start + width <= body.size() * 8; start += 3) {
            BitReader r(body);
            // One read takes at most 64 bits, so a distant start is reached in pieces: 130 becomes
            // 64, 64 and 2.
            for (std::size_t done = 0; done < start;) {
                const auto step = static_cast<unsigned>(std::min<std::size_t>(start - done, 64));
                ASSERT_TRUE(r.u(step).has_value());
                done += step;
            }
            ASSERT_EQ(r.position(), start);
            const std::uint64_t expected = naive_bits(body, start, width);
            ASSERT_EQ(r.u(width).value(), expected) << "width " << width << " at " << start;
            // Signed reads stop at 63 bits, so width 64 is checked unsigned only. The guard also
            // keeps the shift by width below defined.
            if (width < 64) {
                BitReader s(body);
                for (std::size_t done = 0; done < start;) {
                    const auto step = static_cast<unsigned>(std::min<std::size_t>(start - done, 64));
                    ASSERT_TRUE(s.u(step).has_value());
                    done += step;
                }
                // Sign extension by arithmetic: when the field's top bit is set, 2^width is
                // subtracted with unsigned wraparound. Four bits 1111 give 15 - 16, which becomes
                // -1 after the cast.
                const std::int64_t signed_expected =
                    (expected >> (width - 1)) & 1u ? static_cast<std::int64_t>(expected - (std::uint64_t{1} << width))
                                                   : static_cast<std::int64_t>(expected);
                ASSERT_EQ(s.i(width).value(), signed_expected) << "width " << width << " at " << start;
            }
        }
    }
}

TEST(BitReader, SignMagnitude) {
    struct Case {
        Bytes body;
        unsigned width;
        SignMagnitude expected;
    };
    // The second member of the expected value is true only for a set sign bit with zero magnitude,
    // which a plain integer could not tell from zero. In the 64-bit case one sign bit leaves 63
    // ones of magnitude, hence -kMax64.
    const Case cases[] = {
        {{0x80}, 5, {0, true}},       // 1 0000
        {{0x98}, 5, {-3, false}},     // 1 0011
        {{0x18}, 5, {3, false}},      // 0 0011
        {{0x80}, 1, {0, true}},       // a lone sign bit
        {{0x00}, 1, {0, false}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 64, {-kMax64, false}},
    };
    for (const auto& c : cases) {
        BitReader r(c.body);
        EXPECT_EQ(r.ism_signed_zero(c.width).value(), c.expected) << "width " << c.width;
        EXPECT_EQ(r.position(), c.width);
    }
}

TEST(BitReader, RefusalsLeaveThePositionAlone) {
    const Bytes body = {0xA5};
    struct Case {
        const char* label;
        char op;
        unsigned width;
        ReadError expected;
        std::size_t position_after;
    };
    // Three of the eight bits are consumed before each case, so five remain. The width limits
    // differ by operation: i accepts 0 but not 64, while u and ism accept 64 but not 0.
    const Case cases[] = {
        {"u past the end", 'u', 9, OutOfInput{9, 5}, 3},
        {"i past the end", 'i', 6, OutOfInput{6, 5}, 3},
        {"u(0)", 'u', 0, UnsupportedWidth{0, 1, 64}, 3},
        {"u(65)", 'u', 65, UnsupportedWidth{65, 1, 64}, 3},
        {"i(64)", 'i', 64, UnsupportedWidth{64, 0, 63}, 3},
        {"ism(0)", 's', 0, UnsupportedWidth{0, 1, 64}, 3},
        {"ism(65)", 's', 65, UnsupportedWidth{65, 1, 64}, 3},
        // The sign bit is taken before the magnitude is found missing.
        {"ism magnitude past the end", 's', 7, OutOfInput{6, 4}, 4},
    };
    for (const auto& c : cases) {
        BitReader r(body);
        ASSERT_TRUE(r.u(3).has_value());
        ReadError got;
        if (c.op == 'u') got = r.u(c.width).error();
        if (c.op == 'i') got = r.i(c.width).error();
        if (c.op == 's') got = r.ism_signed_zero(c.width).error();
        EXPECT_EQ(got, c.expected) << c.label;
        EXPECT_EQ(r.position(), c.position_after) << c.label;
    }

    BitReader done(body);
    ASSERT_TRUE(done.u(8).has_value());
    EXPECT_EQ(out_of_input(done.flag().error()), (OutOfInput{1, 0}));
    // With nothing left the sign bit itself is missing, so the error asks for 1 bit and not for
    // the full 5.
    EXPECT_EQ(out_of_input(done.ism_signed_zero(5).error()), (OutOfInput{1, 0}));
    EXPECT_EQ(to_core_error(OutOfInput{9, 5}).display(), "parse error: RTCM body truncated: need 9 more bits, 5 remain");
    // A bad width is the caller's mistake and maps to invalid input, whereas running out of bits
    // above maps to a parse error.
    EXPECT_EQ(to_core_error(UnsupportedWidth{65, 1, 64}),
              Error::invalid_input("unsupported bit-field width 65 (supported 1..=64)"));
}

TEST(BitReader, RestGivesOneBitPerElement) {
    const Bytes body = {0xA5};
    BitReader r(body);
    ASSERT_TRUE(r.u(3).has_value());
    // 0xA5 is 1010 0101, so 00101 is left after three bits. The call consumes them, which is why a
    // second call returns nothing.
    EXPECT_EQ(r.rest(), (Bytes{0, 0, 1, 0, 1}));
    EXPECT_EQ(r.position(), 8u);
    EXPECT_TRUE(r.rest().empty());
}

TEST(BitWriter, PacksMsbFirstAndPadsWithZeros) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::int64_t, unsigned>> pushes;  // pushed with push_i when value < 0
        std::string bits;
    };
    // Bits above the width are dropped without an error, so 0xFF in three bits is 111. A negative
    // value keeps its low two's-complement bits: -3 in five bits is 32 - 3 = 29, or 11101.
    const Case cases[] = {
        {"width 0", {{5, 0}}, ""},
        {"high bits ignored", {{0xFF, 3}}, "111"},
        {"3 then 6 bits", {{0b101, 3}, {0b110011, 6}}, "101110011"},
        {"negative in 5 bits", {{-3, 5}}, "11101"},
        {"negative in 1 bit", {{-1, 1}}, "1"},
    };
    for (const auto& c : cases) {
        BitWriter w;
        for (auto [v, width] : c.pushes) {
            if (v < 0) w.push_i(v, width);
            else w.push_u(static_cast<std::uint64_t>(v), width);
        }
        EXPECT_EQ(bit_string(w), c.bits) << c.label;
        // The byte count rounds up: nine bits take two bytes and zero bits take none.
        EXPECT_EQ(w.bytes().size(), (c.bits.size() + 7) / 8) << c.label;
    }

    BitWriter w;
    w.push_u(0b101, 3);
    w.push_u(0b111111, 6);
    ASSERT_EQ(w.bit_length(), 9u);
    // 101 followed by 111111 fills the first byte with 1011 1111 and leaves a single one at the
    // top of the second.
    EXPECT_EQ(w.bytes(), (Bytes{0xBF, 0x80}));  // last seven bits zero

    BitWriter wide;
    wide.push_u(1, 66);  // zero-extended past 64 bits
    wide.push_i(-1, 66);  // sign-extended past 64 bits
    // The first 66 bits are 65 zeros and the one, the next 66 are all ones. Widths beyond 64 need
    // their own check because shifting a 64-bit value by 64 or more is undefined in C++.
    EXPECT_EQ(bit_string(wide), std::string(65, '0') + "1" + std::string(66, '1'));
}

TEST(BitWriter, RoundTripsThroughTheReader) {
    std::mt19937_64 rng(11);
    std::vector<std::pair<std::uint64_t, unsigned>> fields;
    BitWriter w;
    for (int k = 0; k < 500; ++k) {
        const auto width = static_cast<unsigned>(1 + rng() % 64);
        // The value is cut to its width first, since the writer ignores higher bits and the
        // read-back would otherwise differ. Width 64 takes its own branch because a shift by 64 is
        // undefined.
        const std::uint64_t v = width == 64 ? rng() : rng() & ((std::uint64_t{1} << width) - 1);
        fields.emplace_back(v, width);
        w.push_u(v, width);
    }
    BitReader r(w.bytes());
    for (auto [v, width] : fields) ASSERT_EQ(r.u(width).value(), v);
    // All that may be left over is the padding of the last byte, at most seven bits.
    EXPECT_LT(r.remaining(), 8u);
}

struct FieldCase {
    const char* label;
    char op;  // 'u', 'i' or 's'
    // For 'u', -1 therefore stands for 2^64 - 1, the largest 64-bit value.
    std::int64_t value;  // for 'u' taken as unsigned
    unsigned width;
    bool negative_zero;
    // Only nullptr marks a refusal. An unsigned zero in zero bits is accepted and writes nothing,
    // so its text is empty but not null.
    const char* bits;  // written bits, or nullptr when refused
    RtcmFieldEncoding encoding;
};

FieldWriter::Result write_field(FieldWriter& w, const FieldCase& c) {
    switch (c.op) {
        case 'u': return w.u("DF999", static_cast<std::uint64_t>(c.value), c.width);
        case 'i': return w.i("DF999", c.value, c.width);
        default: return w.ism("DF999", c.value, c.width, c.negative_zero);
    }
}

TEST(FieldWriter, RangeChecksEveryEncoding) {
    using E = RtcmFieldEncoding;
    // The cases sit on both sides of each limit. Twelve bits hold 0 to 4095 unsigned and -2048 to
    // 2047 in two's complement. Five sign-magnitude bits hold only -15 to 15, because one bit is
    // the sign, and for the same reason kMin64 does not fit in 64 bits.
    const FieldCase cases[] = {
        {"u fits", 'u', 4095, 12, false, "111111111111", E::Unsigned},
        {"u one past", 'u', 4096, 12, false, nullptr, E::Unsigned},
        {"u 64 any", 'u', -1, 64, false, "1111111111111111111111111111111111111111111111111111111111111111",
         E::Unsigned},
        {"u 0 bits zero", 'u', 0, 0, false, "", E::Unsigned},
        {"u 0 bits one", 'u', 1, 0, false, nullptr, E::Unsigned},
        {"i minimum", 'i', -2048, 12, false, "100000000000", E::TwosComplement},
        {"i above", 'i', 2048, 12, false, nullptr, E::TwosComplement},
        {"i below", 'i', -2049, 12, false, nullptr, E::TwosComplement},
        {"i 1 bit", 'i', -1, 1, false, "1", E::TwosComplement},
        {"i 1 bit positive", 'i', 1, 1, false, nullptr, E::TwosComplement},
        {"i 0 bits", 'i', 0, 0, false, nullptr, E::TwosComplement},
        {"i 64 bits", 'i', kMin64, 64, false, "1000000000000000000000000000000000000000000000000000000000000000",
         E::TwosComplement},
        {"ism -15", 's', -15, 5, false, "11111", E::SignMagnitude},
        {"ism 16", 's', 16, 5, false, nullptr, E::SignMagnitude},
        {"ism -16", 's', -16, 5, false, nullptr, E::SignMagnitude},
        {"ism negative zero", 's', 0, 5, true, "10000", E::SignMagnitude},
        {"ism plain zero", 's', 0, 5, false, "00000", E::SignMagnitude},
        {"ism 1 bit", 's', 0, 1, false, "0", E::SignMagnitude},
        {"ism 0 bits", 's', 0, 0, false, nullptr, E::SignMagnitude},
        {"ism 64 min", 's', kMin64, 64, false, nullptr, E::SignMagnitude},
    };
    for (const auto& c : cases) {
        FieldWriter w(1019);
        w.flag(true);  // a refused field must leave what came before intact
        auto r = write_field(w, c);
        if (c.bits) {
            ASSERT_TRUE(r.has_value()) << c.label << ": " << r.error().display();
            EXPECT_EQ(bit_string(w.writer()), std::string("1") + c.bits) << c.label;
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.label;
        EXPECT_EQ(w.bit_length(), 1u) << c.label;
        // A 128-bit integer can hold both the full unsigned and the full signed 64-bit range. The
        // step through uint64_t matters for 'u', since widening -1 directly would give -1 instead
        // of 2^64 - 1.
        const auto widened = c.op == 'u' ? static_cast<__int128>(static_cast<std::uint64_t>(c.value))
                                         : static_cast<__int128>(c.value);
        EXPECT_EQ(encode_refusal(r.error()), (RtcmEncodeError{encode_error::FieldOutOfRange{
                                 1019, "DF999", widened, static_cast<std::uint8_t>(c.width), c.encoding}}))
            << c.label << ": " << r.error().display();
    }
}

TEST(FieldWriter, NegativeZeroOnlyWithZero) {
    FieldWriter w(1020);
    // 3 fits in five bits, so the refusal can only come from asking for a negative zero with a
    // nonzero value.
    auto r = w.ism("DF999", 3, 5, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(encode_refusal(r.error()), (RtcmEncodeError{encode_error::NegativeZeroWithValue{1020, "DF999", 3}}));
    EXPECT_EQ(w.bit_length(), 0u);
}

TEST(FieldWriter, NameFormsReachTheRefusal) {
    FieldWriter w(1077);
    const int sat = 12;
    const char* sig = "1C";
    // The argument store is a temporary that ends with this statement, so the name has to be
    // formatted before the call returns. 99 exceeds the four-bit maximum of 15, which forces the
    // refusal that carries the name.
    auto deferred = w.u(DeferredName("cell {} {}", fmt::make_format_args(sat, sig)), 99, 4);
    ASSERT_FALSE(deferred.has_value());
    auto owned = w.i(std::string("fine range"), -9, 4);
    ASSERT_FALSE(owned.has_value());
    // Without arguments the text is taken literally and its braces survive, as the check on the
    // field name shows.
    auto literal = w.i(DeferredName("no {} arguments"), 8, 4);
    ASSERT_FALSE(literal.has_value());

    auto field_of = [](const Error& e) {
        // std::get throws if the refusal is of another kind, so a wrong error fails the test here.
        return std::get<encode_error::FieldOutOfRange>(encode_refusal(e).value).field;
    };
    EXPECT_EQ(field_of(deferred.error()), "cell 12 1C");
    EXPECT_EQ(field_of(owned.error()), "fine range");
    EXPECT_EQ(field_of(literal.error()), "no {} arguments");
    EXPECT_NE(deferred.error().display().find("unsigned field (0..=15)"), std::string::npos)
        << deferred.error().display();

    ASSERT_TRUE(w.u(DeferredName("cell {}", fmt::make_format_args(sat)), 15, 4).has_value());
    // The three refusals wrote nothing, so 1111 fills the top half of the first byte. Taking the
    // bytes also resets the writer to length 0.
    EXPECT_EQ(w.take_bytes(), (Bytes{0xF0}));
    EXPECT_EQ(w.bit_length(), 0u);
}

}  // namespace
