// Word reads of SPK kernels at addresses no well-formed descriptor reaches
// (Python reaches only addresses held in 32-bit summaries).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "astro/spk/daf.hpp"
#include "astro/spk/segments.hpp"

namespace {

namespace spk = veldrian_core::astro::spk;

// The doubles' own bytes are copied in host order, so on a little-endian host value i sits at byte
// 8*i, which is DAF address i + 1.
std::vector<std::uint8_t> words_le(std::initializer_list<double> values) {
    std::vector<std::uint8_t> out(values.size() * 8);
    std::size_t i = 0;
    for (double v : values) std::memcpy(out.data() + 8 * i++, &v, 8);
    return out;
}

// Any other error kind yields its kind name, so a wrong error shows up as a readable text mismatch
// and not as a null dereference.
std::string layout_context(const spk::SpkError& e) {
    const auto* layout = e.as<spk::SpkInvalidSegmentLayout>();
    return layout ? layout->context : std::string(e.kind());
}

TEST(SpkWords, AddressesAreOneBasedAndBounded) {
    const auto bytes = words_le({1.5, -2.0});
    EXPECT_EQ(*spk::read_daf_f64(bytes, false, 2, "w"), -2.0);
    EXPECT_EQ(layout_context(spk::read_daf_f64(bytes, false, 0, "w").error()), "DAF addresses are one-based");
    // 2^61 words would end at byte 2^64, beyond any 64-bit count.
    for (std::uint64_t address : {std::uint64_t{1} << 61, (std::uint64_t{1} << 61) + 1, UINT64_MAX}) {
        EXPECT_EQ(layout_context(spk::read_daf_f64(bytes, false, address, "w").error()),
                  "DAF address byte offset overflow");
    }
    // This is the largest address whose end still fits: (2^61 - 1) * 8 = 2^64 - 8. It passes the
    // overflow check and must fail as a truncated read of the 16-byte buffer.
    const auto past = spk::read_daf_f64(bytes, false, (std::uint64_t{1} << 61) - 1, "word");
    const auto* truncated = past.error().as<spk::SpkTruncated>();
    ASSERT_NE(truncated, nullptr);
    EXPECT_EQ(truncated->needed, ((std::uint64_t{1} << 61) - 1) * 8);
    EXPECT_EQ(truncated->actual, 16u);
    EXPECT_STREQ(truncated->context, "word");
}

TEST(SpkWords, BigEndianWordsAreSwapped) {
    // These eight bytes are the IEEE 754 encoding of 1.0, most significant byte first.
    std::vector<std::uint8_t> bytes = {0x3f, 0xf0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*spk::read_daf_f64(bytes, true, 1, "w"), 1.0);
}

TEST(SpkWords, ChebyshevRecordScale) {
    const auto bytes = words_le({10.0, 4.0, 7.0});
    const auto scale = spk::read_chebyshev_record_scale(bytes, false, 1, "mid", "rad");
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->first, 10.0);
    EXPECT_EQ(scale->second, 4.0);
    // The radius is read from the word after the midpoint, so 2^61 - 1 already overflows here
    // although a single read accepts it. Address 0 also gets the overflow text, not the one-based
    // text.
    for (std::uint64_t address : {std::uint64_t{0}, (std::uint64_t{1} << 61) - 1}) {
        EXPECT_EQ(layout_context(spk::read_chebyshev_record_scale(bytes, false, address, "mid", "rad").error()),
                  "DAF address byte offset overflow");
    }
    // The midpoint at address 3 is the 7.0 in bytes 16 to 23; the radius would end at byte 32 of a
    // 24-byte buffer.
    const auto radius_missing = spk::read_chebyshev_record_scale(bytes, false, 3, "mid", "rad");
    EXPECT_STREQ(radius_missing.error().as<spk::SpkTruncated>()->context, "rad");
    EXPECT_EQ(radius_missing.error().as<spk::SpkTruncated>()->needed, 32u);
    const auto mid_missing = spk::read_chebyshev_record_scale(bytes, false, 4, "mid", "rad");
    EXPECT_STREQ(mid_missing.error().as<spk::SpkTruncated>()->context, "mid");
    const auto bad_radius = spk::read_chebyshev_record_scale(words_le({1.0, -0.0}), false, 1, "mid", "rad");
    EXPECT_STREQ(bad_radius.error().as<spk::SpkInvalidDoubleField>()->field, "rad");
}

TEST(SpkWords, TypeCheckComesFirst) {
    spk::SpkSegmentDescriptor segment;
    segment.data_type = 3;
    // The kernel bytes are empty, so any read before the type check would report truncation
    // instead.
    const auto e = spk::evaluate_type2_state({}, false, segment, 0.0).error();
    ASSERT_NE(e.as<spk::SpkUnsupportedSegmentType>(), nullptr);
    EXPECT_EQ(e.display(), "unsupported SPK segment type 3; expected type 2");
    EXPECT_EQ(spk::evaluate_type21_state({}, false, segment, 0.0).error().display(),
              "unsupported SPK segment type 3; expected type 21");
}

TEST(SpkWords, FieldTrimming) {
    // The invalid byte 0xff becomes the three-byte replacement character, the inner space stays,
    // and the mixed run of NULs and spaces at the end is stripped.
    const std::uint8_t field[] = {' ', 'A', 0xff, ' ', 'B', 0x00, ' ', 0x00};
    EXPECT_EQ(spk::trim_ascii(field), "A\xEF\xBF\xBD B");
}

}  // namespace
