/*
 * Pins exact results for product date arithmetic, the byte string that identifies a product, the
 * directory name of a terrain block, and the conversion of an HGT tile to DTED bytes. The tests
 * share no state and build their inputs in memory. Expected values are mostly literals; for the
 * pseudo-random tile, a plain reference conversion in this code supplies the bytes to compare.
 * Failing calls are checked by their error value or its text, which also fixes which of two errors
 * wins.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "data/catalog.hpp"
#include "data/identity_encoding.hpp"
#include "data/names.hpp"
#include "data/request.hpp"
#include "data/terrain_names.hpp"
#include "terrain/block_dir.hpp"

namespace data = veldrian_core::data;
using data::AnalysisCenter;
using data::DataCatalogError;
using data::ProductType;

namespace {

data::ProductDate date(std::int32_t y, std::uint8_t m, std::uint8_t d) { return data::ProductDate::make(y, m, d).value(); }

data::ProductDateTime at(std::int32_t y, std::uint8_t m, std::uint8_t d, std::uint8_t hh, std::uint8_t mm,
                         std::uint8_t ss) {
    return data::ProductDateTime{date(y, m, d), hh, mm, ss};
}

TEST(ProductDateArithmetic, DayNumbersConvertWithinYearsOneTo9999Only) {
    // Day numbers name whole civil days here: 2451545 gives 1 January 2000, and the next two
    // values are the first and last days accepted.
    EXPECT_EQ(data::product_date_from_jdn(2451545).value(), date(2000, 1, 1));
    EXPECT_EQ(data::product_date_from_jdn(1721426).value(), date(1, 1, 1));
    EXPECT_EQ(data::product_date_from_jdn(5373484).value(), date(9999, 12, 31));
    // The first two values lie one day outside each end; the 64-bit extremes must be refused
    // before any arithmetic on them can overflow.
    for (std::int64_t n : {std::int64_t{1721425}, std::int64_t{5373485}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(data::product_date_from_jdn(n).error(), DataCatalogError(DataCatalogError::DateOutOfRange{})) << n;
    }
}

TEST(ProductDateArithmetic, AddsSecondsAcrossDaysAndYears) {
    // 30 s remain until midnight, so 15 of the 45 s fall into the next day, which here is also the
    // next month and year.
    EXPECT_EQ(data::add_product_seconds(at(2024, 12, 31, 23, 59, 30), 45).value(), at(2025, 1, 1, 0, 0, 15));
    // 2024 is a leap year, so stepping back from 1 March lands on 29 February.
    EXPECT_EQ(data::add_product_seconds(at(2024, 3, 1, 0, 0, 10), -20).value(), at(2024, 2, 29, 23, 59, 50));
    // The span back to 1 March 2023 contains 29 February 2024, hence 366 days rather than 365.
    EXPECT_EQ(data::add_product_seconds(at(2024, 3, 1, 12, 0, 0), -86400 * 366).value(), at(2023, 3, 1, 12, 0, 0));
    // Minutes must weigh more than seconds in the ordering: 00:00:10 comes before 00:01:00
    // although its seconds field is larger.
    EXPECT_LT(at(2024, 3, 1, 0, 0, 10), at(2024, 3, 1, 0, 1, 0));
}

TEST(ProductDateArithmetic, FarOffsetsAreOutOfRangeInsteadOfWrapping) {
    const DataCatalogError out{DataCatalogError::DateOutOfRange{}};
    // Without checked sums these would overflow 64 bits and could wrap back
    // into a plausible date.
    EXPECT_EQ(data::add_product_seconds(at(2024, 1, 1, 0, 0, 0), std::numeric_limits<std::int64_t>::max()).error(), out);
    EXPECT_EQ(data::add_product_seconds(at(2024, 1, 1, 0, 0, 0), std::numeric_limits<std::int64_t>::min()).error(), out);
    // One second past either end of the year range is refused, even though the offset itself is
    // tiny.
    EXPECT_EQ(data::add_product_seconds(at(9999, 12, 31, 23, 59, 59), 1).error(), out);
    EXPECT_EQ(data::add_product_seconds(at(1, 1, 1, 0, 0, 0), -1).error(), out);
}

TEST(IdentityCanonicalBytes, JoinsTheFourteenTextsWithSingleNuls) {
    const auto id = data::product_identity(AnalysisCenter::Cod, ProductType::Sp3, date(2024, 1, 1), std::nullopt,
                                           std::nullopt)
                        .value();
    const auto bytes = id.canonical_bytes().value();
    // The literal is cut after a NUL wherever a digit follows, because \0 and a digit in one
    // literal would be read as a single octal escape. Thirteen NULs separate fourteen texts; the
    // last two texts are empty, so the bytes end in two NULs.
    static constexpr char kExpected[] = "sp3\0cod\0COD\0final\0MGX\0" "0\0" "2024-01-01\0" "0000\0" "01D\0" "05M\0"
                                        "COD0MGXFIN_20240010000_01D_05M_ORB.SP3\0SP3\0\0";
    // The length is given explicitly since a constructor from a bare pointer would stop after
    // "sp3"; the subtracted one is the terminator that sizeof counts.
    const std::string expected(kExpected, sizeof kExpected - 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // Broadcast navigation has no issue: two NULs meet after the date.
    const auto nav = data::product_identity(AnalysisCenter::Igs, ProductType::Nav, date(2024, 3, 5), std::nullopt,
                                            std::nullopt)
                         .value();
    const auto nav_bytes = nav.canonical_bytes().value();
    // The length 15 is 10 for the date, 2 NULs and 3 for the span; without it the search text
    // would end at the first NUL.
    EXPECT_NE(std::string(nav_bytes.begin(), nav_bytes.end()).find(std::string("2024-03-05\0\0" "01D", 15)),
              std::string::npos);

    auto horizon = data::product_identity(AnalysisCenter::CodPrd2, ProductType::Ionex, date(2024, 1, 1), std::nullopt,
                                          std::nullopt)
                       .value();
    const auto horizon_bytes = horizon.canonical_bytes().value();
    // The thirteenth text is empty and the fourteenth is "2", giving 4 + 1 + 5 + 2 + 1 = 13 bytes
    // at the end.
    EXPECT_EQ(std::string(horizon_bytes.end() - 13, horizon_bytes.end()), std::string(".INX\0IONEX\0\0" "2", 13));

    // The field is changed after construction, so the refusal has to come from canonical_bytes
    // itself, not from product_identity.
    horizon.official_filename = "a/b";
    EXPECT_EQ(horizon.canonical_bytes().error(), DataCatalogError(DataCatalogError::InvalidOfficialFilename{"a/b"}));
}

TEST(TerrainBlockDir, CutsTheMagnitudeNotTheSignedValue) {
    struct Case {
        std::int32_t lat;
        std::int32_t lon;
        const char* dir;
    };
    // Degrees are cut to tens after the sign is taken off: -81 gives w080, where flooring the
    // signed value would give w090. The letter still follows the sign when the tens are zero, as
    // in s00 for -5. The minimum 32-bit value has magnitude 2147483648, which needs a wider or
    // unsigned type.
    for (const Case& c : {Case{45, -81, "n40_w080"}, Case{-5, -75, "s00_w070"}, Case{-10, 179, "s10_e170"},
                          Case{45, -122, "n40_w120"}, Case{-15, -75, "s10_w070"}, Case{0, 0, "n00_e000"},
                          Case{std::numeric_limits<std::int32_t>::min(), 5, "s2147483640_e000"}}) {
        EXPECT_EQ(veldrian_core::terrain::terrain_block_dir(c.lat, c.lon), c.dir) << c.lat << "," << c.lon;
    }
}

// Needs at + 1 to be a valid index, as neither access is bounds-checked.
std::uint16_t big_endian_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

TEST(HgtToDted, WritesHeaderRecordsSamplesAndChecksums) {
    constexpr std::size_t side = 3601;
    std::vector<std::uint8_t> hgt(data::kHgtSrtm1Bytes, 0);
    // HGT rows run north to south, each sample high byte first. Going through the unsigned type
    // keeps the bit pattern, so -1 is stored as FF FF and -32768 as 80 00.
    const auto put = [&](std::size_t row, std::size_t col, std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        hgt[(row * side + col) * 2] = static_cast<std::uint8_t>(u >> 8);
        hgt[(row * side + col) * 2 + 1] = static_cast<std::uint8_t>(u);
    };
    put(3600, 5, -32768);  // southern edge, column 5: void
    put(3599, 5, -1);
    put(0, 5, 1234);  // northern edge
    put(0, 3600, 8848);
    const auto out = data::hgt_to_dted(45, -122, hgt).value();
    // Stops the test here on a wrong size, since the fixed offsets below index without bounds
    // checks.
    ASSERT_EQ(out.size(), data::kDtedSrtm1Bytes);
    // Longitude precedes latitude, with the hemisphere letter after the digits: -122 becomes
    // 1220000W and 45 becomes 0450000N.
    EXPECT_EQ(std::string(out.begin(), out.begin() + 20), "UHL11220000W0450000N");
    EXPECT_EQ(std::string(out.begin() + 47, out.begin() + 55), "36013601");
    EXPECT_EQ(out[20], ' ');
    EXPECT_EQ(out[3427], ' ');

    // Records follow a 3428-byte header. Each takes 8 bytes of prefix, 3601 samples of 2 bytes and
    // 4 of checksum, together 7214.
    const auto record = [&](std::size_t i) { return 3428 + 7214 * i; };
    const std::size_t r5 = record(5);
    EXPECT_EQ(out[r5], 0xAA);
    EXPECT_EQ(out[r5 + 3], 5);
    EXPECT_EQ(big_endian_at(out, r5 + 4), 5);
    // Samples run south to north within a record, so tile row 3600 comes first. Negative heights
    // are sign and magnitude, not two's complement: -1 becomes 0x8001.
    EXPECT_EQ(big_endian_at(out, r5 + 8), 0xFFFF);             // void
    EXPECT_EQ(big_endian_at(out, r5 + 10), 0x8001);            // -1
    EXPECT_EQ(big_endian_at(out, r5 + 8 + 2 * 3600), 1234);   // north
    EXPECT_EQ(big_endian_at(out, record(3600) + 8 + 2 * 3600), 8848);
    // An all-zero column sums the sentinel and its two counts.
    const std::size_t r7 = record(7);
    // Widening to 32 unsigned bits first keeps the shift by 24 out of the sign bit of int.
    const std::uint32_t checksum = (std::uint32_t{out[r7 + 7210]} << 24) | (std::uint32_t{out[r7 + 7211]} << 16) |
                                   (std::uint32_t{out[r7 + 7212]} << 8) | out[r7 + 7213];
    EXPECT_EQ(checksum, 170u + 7u + 7u);
    const std::uint32_t checksum5 = (std::uint32_t{out[r5 + 7212]} << 8) | out[r5 + 7213];
    // The sum is 1033, or 0x0409, so it also shows a carry into the second-lowest checksum byte.
    EXPECT_EQ(checksum5, 170u + 5u + 5u + 0xFFu + 0xFFu + 0x80u + 0x01u + (1234u >> 8) + (1234u & 0xFFu));
}

// The conversion as written out, one record and one sample at a time.
std::vector<std::uint8_t> records_one_by_one(const std::vector<std::uint8_t>& hgt) {
    constexpr std::size_t side = 3601;
    std::vector<std::uint8_t> records;
    for (std::size_t i = 0; i < side; ++i) {
        const std::size_t start = records.size();
        // The column number appears twice, as a three-byte and a two-byte count; it never exceeds
        // 3600, so the top byte of the first stays zero.
        records.insert(records.end(), {0xAA, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i),
                                       static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0, 0});
        for (std::size_t k = 0; k < side; ++k) {
            // Turns rows into columns: k = 0 reads the southernmost row, 3600, at column i.
            const std::size_t at = ((side - 1 - k) * side + i) * 2;
            const auto raw = static_cast<std::int16_t>((hgt[at] << 8) | hgt[at + 1]);
            // The void must be tested first, because 0x8000 | 32768 would otherwise yield 0x8000,
            // a negative zero.
            const std::uint16_t out = raw == -32768 ? 0xFFFF
                                      : raw < 0     ? static_cast<std::uint16_t>(0x8000 | -raw)
                                                    : static_cast<std::uint16_t>(raw);
            records.push_back(static_cast<std::uint8_t>(out >> 8));
            records.push_back(static_cast<std::uint8_t>(out));
        }
        std::uint32_t sum = 0;
        // Sums the prefix and samples before any checksum byte is appended; start is an index
        // because growth can invalidate iterators.
        for (std::size_t b = start; b < records.size(); ++b) sum += records[b];
        for (int shift = 24; shift >= 0; shift -= 8) records.push_back(static_cast<std::uint8_t>(sum >> shift));
    }
    return records;
}

TEST(HgtToDted, RecordsMatchTheSampleBySampleConversion) {
    // Every byte pattern, with runs of voids and of negative heights, so
    // that every lane and both edges see each kind of sample.
    std::vector<std::uint8_t> hgt(data::kHgtSrtm1Bytes);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t at = 0; at < hgt.size(); at += 2) {
        // Unsigned arithmetic wraps modulo 2^64, so the fixed start value produces the same tile
        // on every run.
        state = state * 6364136223846793005u + 1442695040888963407u;
        const auto draw = static_cast<std::uint16_t>(state >> 48);
        // Three bits below the drawn sixteen choose the kind: 0 gives a void, 1 gives -1, and the
        // other six values keep the draw.
        const std::uint16_t value = (state >> 40 & 7) == 0 ? 0x8000 : (state >> 40 & 7) == 1 ? 0xFFFF : draw;
        hgt[at] = static_cast<std::uint8_t>(value >> 8);
        hgt[at + 1] = static_cast<std::uint8_t>(value);
    }
    const auto out = data::hgt_to_dted(-90, 179, hgt).value();
    // Latitude -90 is a valid tile index, while the next test shows that 90 is not.
    EXPECT_EQ(std::string(out.begin(), out.begin() + 20), "UHL11790000E0900000S");
    const std::vector<std::uint8_t> records(out.begin() + 3428, out.end());
    EXPECT_TRUE(records == records_one_by_one(hgt));
}

TEST(HgtToDted, RefusesTheIndexBeforeTheLength) {
    const std::vector<std::uint8_t> short_tile(data::kHgtSrtm1Bytes - 1, 0);
    // Both arguments are wrong here, and the index error must be the one reported; with a valid
    // index the same tile yields the length error.
    EXPECT_EQ(data::hgt_to_dted(90, 0, short_tile).error().display(), "invalid terrain tile index lat=90 lon=0");
    EXPECT_EQ(data::hgt_to_dted(0, 0, short_tile).error().display(),
              "invalid SRTM1 HGT length: expected 25934402, got 25934401");
}

}  // namespace
