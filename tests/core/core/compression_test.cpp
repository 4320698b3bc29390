/*
 * Tests gzip decoding in memory and the file reader built on it. Small helpers assemble gzip
 * members byte by byte, so a test can set each header flag or damage a chosen byte and expect one
 * exact error. Decoding takes the input plus two limits, one for compressed and one for
 * decompressed bytes, and returns either the joined output or an error carrying a member index,
 * sizes or an offset. The file tests write into a temporary directory per test and unwrap the
 * decoder's error from the outer read error.
 */
#include "compression.hpp"
#include "error.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using veldrian::decode_gzip_members;
using veldrian::GzipError;
using veldrian::IoError;
using veldrian::read_maybe_gzip;
using Bytes = std::vector<std::uint8_t>;

// One gibibyte, far above the sizes used here, so a test can switch off the limit it is not about.
constexpr std::size_t kBig = std::size_t{1} << 30;

// The I/O error inside the facade error's file-read case.
IoError io_error(const veldrian::Error& e) {
    // A different error case is recorded as a test failure, and a default IoError is returned so
    // the caller can finish its checks without a null dereference.
    const auto* c = std::get_if<veldrian::error_case::FileRead>(&e.value);
    EXPECT_NE(c, nullptr) << e.display();
    return c ? c->error : IoError{};
}

Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Compresses in a single deflate call. That works because deflateBound, valid only after the
// stream is initialised, gives enough room for Z_FINISH to end the stream at once.
Bytes raw_deflate(const Bytes& data) {
    z_stream zs{};
    // Negative window bits select raw DEFLATE. With a positive value zlib would add its own header
    // and checksum, which do not belong in a gzip body.
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, data.size()));
    // The cast is needed because zlib declares the input pointer non-const; deflate only reads
    // through it.
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Writes the low byte first, as the gzip trailer requires: 7 becomes 07 00 00 00.
void put_u32le(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A field is written only when its bit is set in flags: 0x04 for extra, 0x08 for name, 0x10 for
// comment. Filling a field without its bit has no effect. Bit 0x02 asks for the header CRC, which
// is computed.
struct MemberSpec {
    std::uint8_t flags = 0;
    Bytes extra;
    std::string name;
    std::string comment;
};

// One complete gzip member holding `data`, with the optional header fields
// that `spec` asks for.
Bytes member(const Bytes& data, const MemberSpec& spec = {}) {
    // The fixed ten-byte header: two magic bytes, method 8 for DEFLATE, the flags, four zero bytes
    // of timestamp, one of extra flags, and 3 for Unix. Optional fields follow from offset 10 in
    // the order the format prescribes.
    Bytes b = {0x1F, 0x8B, 8, spec.flags, 0, 0, 0, 0, 0, 3};
    if (spec.flags & 0x04) {
        // The extra field is the one optional field with a length prefix, two bytes low first;
        // name and comment end in a zero byte instead.
        b.push_back(static_cast<std::uint8_t>(spec.extra.size()));
        b.push_back(static_cast<std::uint8_t>(spec.extra.size() >> 8));
        b.insert(b.end(), spec.extra.begin(), spec.extra.end());
    }
    if (spec.flags & 0x08) {
        b.insert(b.end(), spec.name.begin(), spec.name.end());
        b.push_back(0);
    }
    if (spec.flags & 0x10) {
        b.insert(b.end(), spec.comment.begin(), spec.comment.end());
        b.push_back(0);
    }
    // This has to come after the other optional fields, because the checksum covers all header
    // bytes before it. Only the low 16 bits of the CRC-32 are stored.
    if (spec.flags & 0x02) {
        const auto hcrc = static_cast<std::uint16_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
        b.push_back(static_cast<std::uint8_t>(hcrc));
        b.push_back(static_cast<std::uint8_t>(hcrc >> 8));
    }
    Bytes body = raw_deflate(data);
    b.insert(b.end(), body.begin(), body.end());
    // Both trailer values describe the uncompressed data, not the body: first its CRC-32, then its
    // length. Tests below rely on the CRC starting 8 bytes and the length 4 bytes before the end.
    put_u32le(b, static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    put_u32le(b, static_cast<std::uint32_t>(data.size()));
    return b;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GzipMembers, DecodesHeaderFieldsAndConcatenatesMembers) {
    const Bytes a = to_bytes("first member\n");
    const Bytes b = to_bytes("second member\n");
    struct Case {
        const char* label;
        Bytes input;
        Bytes expected;
    };
    // 0x1F sets all five defined flag bits. Bit 0x01, the text hint, adds no bytes to the header.
    MemberSpec all{0x1F, to_bytes("XY\x02\x00ab"), "file.sp3", "a comment"};
    const Case cases[] = {
        {"plain", member(a), a},
        {"every header field with header CRC", member(a, all), a},
        {"empty payload", member({}), {}},
        {"two members", concat(member(a), member(b, all)), concat(a, b)},
    };
    for (const auto& c : cases) {
        auto r = decode_gzip_members(c.input, kBig, kBig);
        // Stops before the dereference below; the error text is read only when decoding failed.
        ASSERT_TRUE(r.has_value()) << c.label << ": " << r.error().message();
        EXPECT_EQ(*r, c.expected) << c.label;
    }
}

TEST(GzipMembers, LargeOutputCrossesManyChunks) {
    Bytes data(300000);
    // The varied byte pattern makes a lost, repeated or misplaced chunk show up in the comparison,
    // which constant data could hide.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    auto r = decode_gzip_members(member(data), kBig, kBig);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, data);
}

TEST(GzipMembers, RefusesMalformedContainers) {
    const Bytes ok = member(to_bytes("payload"));
    auto with_byte = [](Bytes b, std::size_t i, std::uint8_t v) {
        b[i] = v;
        return b;
    };
    auto prefix = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
    Bytes bad_crc = ok;
    // Eight bytes from the end is the low byte of the stored CRC-32. Flipping it leaves the length
    // and the body valid, so the CRC check alone can fail.
    bad_crc[bad_crc.size() - 8] ^= 0xFF;
    Bytes bad_size = ok;
    // The low length byte changes from 7 to 6, which is why the table expects a stored size of 6
    // against 7 decoded bytes.
    bad_size[bad_size.size() - 4] ^= 0x01;
    Bytes bad_hcrc = member(to_bytes("x"), MemberSpec{0x02, {}, "", ""});
    // With no optional fields, the header CRC sits directly after the ten fixed bytes, at offsets
    // 10 and 11.
    bad_hcrc[10] ^= 0x01;
    // Reads the damaged CRC back, low byte first, so the table can expect the exact stored value
    // without a hard-coded checksum.
    const std::uint32_t stored_crc = static_cast<std::uint32_t>(bad_crc[ok.size() - 8]) |
                                     (static_cast<std::uint32_t>(bad_crc[ok.size() - 7]) << 8) |
                                     (static_cast<std::uint32_t>(bad_crc[ok.size() - 6]) << 16) |
                                     (static_cast<std::uint32_t>(bad_crc[ok.size() - 5]) << 24);
    // Undoing the flip of the low byte gives the checksum the decoder computes from the data.
    const std::uint32_t true_crc = stored_crc ^ 0xFF;
    // The low three bits of the first body byte are all set: a final block of the reserved type 3,
    // which zlib rejects.
    Bytes bad_deflate = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF};

    struct Case {
        const char* label;
        Bytes input;
        GzipError expected;
    };
    // The rows also fix the order of the checks. Three bytes with a wrong magic count as a
    // truncated header, so length is tested first. After a complete member, a lone 0x1F is
    // trailing data, but 0x1F 0x8B starts member 1, which is then truncated. Zero padding is
    // refused too, and trailing data is reported at the offset where the last member ended.
    const Case cases[] = {
        {"empty", {}, {GzipError::MissingMember{}}},
        {"short first member", {0x1F, 0x8B, 8, 0}, {GzipError::Truncated{0, "header"}}},
        {"short wrong magic", {0x50, 0x4B, 3}, {GzipError::Truncated{0, "header"}}},
        {"wrong magic", with_byte(ok, 0, 0x50), {GzipError::InvalidHeader{0, "bad magic"}}},
        {"method", with_byte(ok, 2, 7), {GzipError::InvalidHeader{0, "unsupported compression method"}}},
        {"reserved flag", with_byte(ok, 3, 32), {GzipError::InvalidHeader{0, "reserved flag bit is set"}}},
        {"extra length missing",
         {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 5},
         {GzipError::Truncated{0, "extra-field length"}}},
        {"extra field short",
         {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 5, 0, 1, 2},
         {GzipError::Truncated{0, "extra field"}}},
        {"name at end", {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3}, {GzipError::Truncated{0, "file name"}}},
        {"name unterminated",
         {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', 'b'},
         {GzipError::Truncated{0, "file name"}}},
        {"comment unterminated",
         {0x1F, 0x8B, 8, 0x18, 0, 0, 0, 0, 0, 3, 'a', 0, 'c'},
         {GzipError::Truncated{0, "comment"}}},
        {"header CRC missing",
         {0x1F, 0x8B, 8, 0x02, 0, 0, 0, 0, 0, 3, 0},
         {GzipError::Truncated{0, "header CRC"}}},
        {"no body", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}, {GzipError::Truncated{0, "DEFLATE body"}}},
        {"body cut short", prefix(ok, 12), {GzipError::Truncated{0, "DEFLATE body"}}},
        {"body ends at input end", prefix(ok, ok.size() - 8), {GzipError::Truncated{0, "trailer"}}},
        {"trailer short", prefix(ok, ok.size() - 1), {GzipError::Truncated{0, "trailer"}}},
        {"data crc", bad_crc, {GzipError::DataCrcMismatch{0, stored_crc, true_crc}}},
        {"data size", bad_size, {GzipError::DataSizeMismatch{0, 6, 7}}},
        {"zero padding", concat(ok, {0}), {GzipError::TrailingData{ok.size()}}},
        {"one stray byte", concat(ok, {0x1F}), {GzipError::TrailingData{ok.size()}}},
        {"second member cut after magic", concat(ok, {0x1F, 0x8B}), {GzipError::Truncated{1, "header"}}},
        {"second member wrong method",
         concat(ok, with_byte(ok, 2, 9)),
         {GzipError::InvalidHeader{1, "unsupported compression method"}}},
    };
    for (const auto& c : cases) {
        auto r = decode_gzip_members(c.input, kBig, kBig);
        ASSERT_FALSE(r.has_value()) << c.label;
        EXPECT_EQ(r.error(), c.expected) << c.label << ": " << r.error().message();
    }

    auto hcrc = decode_gzip_members(bad_hcrc, kBig, kBig);
    ASSERT_FALSE(hcrc.has_value());
    // The two checksums are not spelled out in this test, so it checks the error type and that the
    // values differ.
    const auto* mismatch = std::get_if<GzipError::HeaderCrcMismatch>(&hcrc.error().value);
    ASSERT_NE(mismatch, nullptr) << hcrc.error().message();
    EXPECT_NE(mismatch->expected, mismatch->actual);

    auto deflate_err = decode_gzip_members(bad_deflate, kBig, kBig);
    ASSERT_FALSE(deflate_err.has_value());
    EXPECT_TRUE(std::holds_alternative<GzipError::InvalidDeflate>(deflate_err.error().value));
    // Only the prefix is compared, because the rest of this message carries the detail of the
    // DEFLATE failure.
    EXPECT_TRUE(deflate_err.error().message().starts_with("gzip member 0 has invalid DEFLATE data: "))
        << deflate_err.error().message();
}

TEST(GzipMembers, MessagesUseFixedTextsAndHexForms) {
    struct Case {
        GzipError error;
        const char* text;
    };
    // Header CRCs are padded to four hex digits and data CRCs to eight, in lower case: 0x1a prints
    // as 0x001a and 0x1234 as 0x00001234. Sizes, offsets and member indexes stay decimal.
    const Case cases[] = {
        {{GzipError::CompressedSizeExceeded{64, 65}},
         "gzip archive is 65 bytes, exceeding the 64-byte compressed limit"},
        {{GzipError::DecompressedSizeExceeded{524288000}},
         "gzip output exceeds the 524288000-byte decompressed limit"},
        {{GzipError::MissingMember{}}, "gzip file contains no member"},
        {{GzipError::Truncated{1, "header"}}, "gzip member 1 has a truncated header"},
        {{GzipError::InvalidHeader{0, "bad magic"}}, "gzip member 0 has an invalid header: bad magic"},
        {{GzipError::HeaderCrcMismatch{2, 0x1a, 0xBEEF}},
         "gzip member 2 header CRC mismatch: expected 0x001a, got 0xbeef"},
        {{GzipError::InvalidDeflate{0, "invalid block type"}},
         "gzip member 0 has invalid DEFLATE data: invalid block type"},
        {{GzipError::DataCrcMismatch{0, 0x1234, 0xDEADBEEF}},
         "gzip member 0 data CRC mismatch: expected 0x00001234, got 0xdeadbeef"},
        {{GzipError::DataSizeMismatch{3, 6, 7}}, "gzip member 3 size mismatch: expected 6, got 7"},
        {{GzipError::TrailingData{27}}, "non-gzip data follows the last member at byte 27"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(GzipMembers, EnforcesInputAndOutputLimits) {
    Bytes data(200000, 'a');
    const Bytes one = member(data);
    const Bytes two = concat(one, one);

    // The input limit is inclusive: one byte under the archive's size is refused, with the limit
    // and the real size in the error, and the exact size passes.
    auto too_big = decode_gzip_members(one, one.size() - 1, kBig);
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error(), (GzipError{GzipError::CompressedSizeExceeded{one.size() - 1, one.size()}}));
    EXPECT_TRUE(decode_gzip_members(one, one.size(), kBig).has_value());

    // Exactly the limit is allowed, summed over members; one byte less is not.
    auto exact = decode_gzip_members(two, kBig, 2 * data.size());
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 2 * data.size());
    // Each member inflates to 200000 bytes and would fit under 399999 alone, so this failure shows
    // that the limit applies to the total. The error names the limit, not the amount reached.
    auto over = decode_gzip_members(two, kBig, 2 * data.size() - 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), (GzipError{GzipError::DecompressedSizeExceeded{2 * data.size() - 1}}));
    // The limit is checked per chunk, long before the whole stream is inflated.
    auto early = decode_gzip_members(one, kBig, 1000);
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error(), (GzipError{GzipError::DecompressedSizeExceeded{1000}}));
}

// Gives each test its own directory and deletes it with its contents afterwards, so large files do
// not pile up.
class ProductFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test processes running at the same time out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("veldrian_compression_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        auto path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to the reader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir_;
};

// Gzip is known by its first two bytes, not by the file's name: a product
// renamed on download, or saved without its extension, still inflates.
TEST_F(ProductFiles, InflatesGzipContentWhateverItsName) {
    const Bytes text = to_bytes("* 2024  1  1  0  0  0.00000000\n");
    // Two members, so the file reader is also shown to join them and not to stop after the first.
    const Bytes packed = concat(member(text), member(text));
    for (const char* name : {"igs.sp3.gz", "plain.gz", "upper.GZ", "long.gzip", "nodot", ".gz"}) {
        auto r = read_maybe_gzip(write(name, packed));
        ASSERT_TRUE(r.has_value()) << name << ": " << r.error().display();
        EXPECT_EQ(*r, concat(text, text)) << name;
    }
}

TEST_F(ProductFiles, EmptyFiles) {
    auto plain = read_maybe_gzip(write("empty.sp3", {}));
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->empty());

    // With no bytes to recognise, the name decides: an empty .gz file lacks a member and is an
    // error, while the empty .sp3 above is valid empty content.
    auto gz = read_maybe_gzip(write("empty.sp3.gz", {}));
    ASSERT_FALSE(gz.has_value());
    // The outer error puts its own prefix before the gzip text; the checks below reach the wrapped
    // error, which still holds the structured gzip value.
    EXPECT_EQ(gz.error().display(), "product file read failed: gzip file contains no member");
    EXPECT_EQ(io_error(gz.error()).kind, IoError::Kind::InvalidData);
    EXPECT_EQ(io_error(gz.error()).gzip, GzipError{GzipError::MissingMember{}});
}

TEST_F(ProductFiles, GzipRefusalAndMissingFile) {
    Bytes bad = member(to_bytes("abc"));
    // Damages the stored CRC-32, so the body still inflates and the refusal comes from the trailer
    // check.
    bad[bad.size() - 8] ^= 0x01;
    auto r = read_maybe_gzip(write("bad.gz", bad));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(io_error(r.error()).message().starts_with("gzip member 0 data CRC mismatch: expected 0x"));

    auto missing = read_maybe_gzip(dir_ / "absent.sp3");
    ASSERT_FALSE(missing.has_value());
    // A file that cannot be opened is classed as a system error with its errno, unlike bad
    // content, which is InvalidData.
    EXPECT_EQ(io_error(missing.error()).kind, IoError::Kind::Os);
    EXPECT_EQ(io_error(missing.error()).os_errno, ENOENT);
    EXPECT_EQ(io_error(missing.error()).message(), std::strerror(ENOENT));
}

// Sparse files keep these cheap on disk; the read itself is the real one.
TEST_F(ProductFiles, PlainFileLimitIsExactlyFiveHundredMebibytes) {
    // ftruncate sets the length without writing data, so the file reads as zeros, which do not
    // match the gzip magic.
    auto sparse = [&](const char* name, std::size_t size) {
        auto path = dir_ / name;
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        return path;
    };
    {
        // The inner scope frees the 500 MiB result before the next large read begins.
        auto at_limit = read_maybe_gzip(sparse("limit.sp3", veldrian::kPlainFileReadLimit));
        ASSERT_TRUE(at_limit.has_value());
        EXPECT_EQ(at_limit->size(), veldrian::kPlainFileReadLimit);
    }
    // The file is 4096 bytes over, yet the message below reports 524288001 bytes: reading stops
    // one byte past the limit, enough to prove the excess.
    auto over = read_maybe_gzip(sparse("over.sp3", veldrian::kPlainFileReadLimit + 4096));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(io_error(over.error()).kind, IoError::Kind::InvalidData);
    EXPECT_EQ(io_error(over.error()).message(),
              "product file exceeds the 524288000-byte input limit (read 524288001 bytes)");

    // The content is zeros, so the .gz name is what selects the smaller 64 MiB limit. The size is
    // refused before the missing magic bytes are, or the message would speak of a bad header.
    auto gz_over = read_maybe_gzip(sparse("over.sp3.gz", veldrian::kGzipFileReadLimit + 1));
    ASSERT_FALSE(gz_over.has_value());
    EXPECT_EQ(io_error(gz_over.error()).message(),
              "product file exceeds the 67108864-byte input limit (read 67108865 bytes)");
}

}  // namespace
