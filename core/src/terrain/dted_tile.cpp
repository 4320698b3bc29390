/*
 * Parses a DTED tile from a file or from bytes and hands out its elevation postings. from_path
 * reads the headers, works out from the two counts how many bytes the tile needs, reads up to
 * there and leaves the parsing to from_bytes, which returns a tile or the first error it meets.
 * Profile records are not checked at that point: validated_block does so on first use and flags
 * the profile, and the posting readers here go through it. Profiles follow one another by
 * longitude, postings within a profile by latitude.
 */
#include "terrain/dted_tile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "error/error.hpp"
#include "error/text_forms.hpp"
#include "format/utf8.hpp"
#include "interrupt/interrupt.hpp"
#include "terrain/lookup.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::terrain {

namespace {

namespace te = dted_tile_error;

// In bytes 1 + 3 + 2 + 2 + 4: eight stand before the postings and four after. With 1201 postings a
// record takes 12 + 2402 = 2414 bytes.
constexpr std::size_t kRecordOverhead = 12;  // sentinel, block count, two counts, checksum
constexpr std::uint32_t kTenthsPerDegree = 36000;

DtedTileError err(DtedTileError::Variant v) { return DtedTileError{std::move(v)}; }

// The result is a view of the caller's bytes and must not outlive them. Run this before last_char,
// which relies on valid UTF-8.
std::expected<std::string_view, DtedTileError> decoded(std::string_view field) {
    if (auto bad = format::utf8_error(field)) return std::unexpected(err(te::InvalidEncoding{std::move(*bad)}));
    return field;
}

bool all_digits(std::string_view text) {
    // Without this, an absent run of digits would pass as a number.
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// An unsigned decimal with one optional leading '+', refused with the
// conventional texts of an integer conversion.
template <class T>
std::expected<T, DtedTileError> unsigned_value(std::string_view text) {
    if (text.empty()) return std::unexpected(err(te::InvalidField{"cannot parse integer from empty string"}));
    std::string_view digits = text;
    // Drops one sign only: "+12" gives 12, while "+" and "++1" fail the digit check.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (!all_digits(digits)) return std::unexpected(err(te::InvalidField{"invalid digit found in string"}));
    T value = 0;
    for (char c : digits) {
        // Both steps are checked: for a 32-bit T, 4294967295 passes and 4294967296 overflows when
        // its last digit is added.
        if (__builtin_mul_overflow(value, T{10}, &value) ||
            __builtin_add_overflow(value, static_cast<T>(c - '0'), &value)) {
            return std::unexpected(err(te::InvalidField{"number too large to fit in target type"}));
        }
    }
    return value;
}

// The last UTF-8 character of valid text and where it starts.
std::pair<char32_t, std::size_t> last_char(std::string_view text) {
    // The text must not be empty, or the subtraction wraps. The loop then steps back over
    // continuation bytes to the lead byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + start);
    const std::size_t len = text.size() - start;
    char32_t c = p[0];
    // Joins the payload bits of the sequence: C3 89 gives (3 << 6) | 9 = C9. A single byte is
    // already the character.
    if (len == 2) c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    if (len == 3) c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (len == 4) c = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return {c, start};
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// The top bit is the sign and the other 15 the magnitude, not two's complement: 80 05 is -5, and
// 80 00 is plain 0.
std::int32_t signed_magnitude(const std::uint8_t* p) {
    const std::int32_t magnitude = ((p[0] & 0x7F) << 8) | p[1];
    return (p[0] & 0x80) ? -magnitude : magnitude;
}

}  // namespace

DtedHorizontalDatum dted_datum_from_dsi_field(std::string_view bytes) {
    bool blank = true;
    // Spaces and zero bytes both count as padding, and an empty field is blank as well.
    for (char c : bytes) blank = blank && (c == ' ' || c == '\0');
    DtedHorizontalDatum out;
    if (blank) {
        out.kind = DtedHorizontalDatum::Kind::Unstated;
        return out;
    }
    // Letter case is ignored but the five bytes must match in full, so "wgs84" is recognised and
    // "WGS 8" becomes Other.
    if (bytes.size() == 5) {
        std::string upper(bytes);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (upper == "WGS84") {
            out.kind = DtedHorizontalDatum::Kind::Wgs84;
            return out;
        }
        if (upper == "WGS72") {
            out.kind = DtedHorizontalDatum::Kind::Wgs72;
            return out;
        }
    }
    out.kind = DtedHorizontalDatum::Kind::Other;
    // Takes the field's own bytes, not the upper-case copy, so the text keeps its case.
    format::append_utf8_lossy(out.other, bytes);
    return out;
}

// Splits the field from the right, because only the degrees vary in width: "0360000E" becomes 036,
// 00, 00 and E and gives 36.0, and with W it gives -36.0. Letter and digits are checked first,
// then the letter against the axis, then the ranges, then the whole-degree rule; the first failure
// decides the error.
std::expected<double, DtedTileError> parse_origin(std::string_view field, bool is_latitude) {
    auto text = decoded(field);
    if (!text) return std::unexpected(text.error());
    if (text->empty()) return std::unexpected(err(te::EmptyCoordinate{}));
    const auto [hemisphere, at] = last_char(*text);
    if (hemisphere != U'E' && hemisphere != U'N' && hemisphere != U'S' && hemisphere != U'W') {
        return std::unexpected(err(te::InvalidHemisphere{hemisphere}));
    }
    const std::string_view body = text->substr(0, at);
    const auto invalid = [] { return std::unexpected(err(te::InvalidField{"invalid DTED coordinate"})); };
    // With ASCII alone each byte is one character, so the cuts by byte count below cannot split
    // one.
    for (char c : body) {
        if (static_cast<unsigned char>(c) >= 0x80) return invalid();
    }
    // A point in the second-last place means seconds with one decimal: "10000.0E" has seconds
    // 00.0, minutes 00 and degrees 1.
    const bool decimal = body.size() >= 2 && body[body.size() - 2] == '.';
    const std::size_t seconds_len = decimal ? 4 : 2;
    // Two digits of minutes and at least one of degrees must remain, which also keeps the
    // subtractions below from wrapping.
    if (body.size() < seconds_len + 3) return invalid();
    const std::string_view seconds = body.substr(body.size() - seconds_len);
    const std::string_view minutes = body.substr(body.size() - seconds_len - 2, 2);
    const std::string_view degrees = body.substr(0, body.size() - seconds_len - 2);
    if (!all_digits(degrees) || !all_digits(minutes)) return invalid();
    std::size_t run_start = 0;
    // Runs one step past the end to close the last run of digits. An empty run, as in ".5", is
    // refused.
    for (std::size_t i = 0; i <= seconds.size(); ++i) {
        if (i == seconds.size() || seconds[i] == '.') {
            if (!all_digits(seconds.substr(run_start, i - run_start))) return invalid();
            run_start = i + 1;
        }
    }
    auto deg = unsigned_value<std::uint32_t>(degrees);
    if (!deg) return std::unexpected(deg.error());
    auto min = unsigned_value<std::uint32_t>(minutes);
    if (!min) return std::unexpected(min.error());
    double sec = 0.0;
    std::from_chars(seconds.data(), seconds.data() + seconds.size(), sec);

    const char* name = is_latitude ? "latitude of origin" : "longitude of origin";
    const bool latitude_letter = hemisphere == U'N' || hemisphere == U'S';
    if (latitude_letter != is_latitude) {
        return std::unexpected(err(te::WrongHemisphere{name, hemisphere, is_latitude ? "N or S" : "E or W"}));
    }
    // The origin is the tile's south-west corner and the tile reaches one degree further, so 179 E
    // and 89 N are the last that end at 180 and 90. West and south may start on the limit itself.
    std::uint32_t limit = 0;
    switch (hemisphere) {
        case U'E': limit = 179; break;
        case U'W': limit = 180; break;
        case U'N': limit = 89; break;
        default: limit = 90; break;
    }
    if (*min >= 60 || sec >= 60.0 || *deg > limit) {
        return std::unexpected(err(te::CoordinateOutOfRange{name, std::string(*text)}));
    }
    if (*min != 0 || sec != 0.0) return std::unexpected(err(te::OriginNotWholeDegree{name, std::string(*text)}));
    const double value = static_cast<double>(*deg);
    // Zero degrees W or S gives -0.0, which compares equal to 0, so the origin check in load_tile
    // still holds.
    return (hemisphere == U'W' || hemisphere == U'S') ? -value : value;
}

// A field with nothing but white space ends up empty and is an error here, whereas
// validate_interval accepts one of spaces.
std::expected<std::size_t, DtedTileError> parse_ascii_usize(std::string_view field) {
    auto text = decoded(field);
    if (!text) return std::unexpected(text.error());
    return unsigned_value<std::size_t>(validate::trim_white_space(*text));
}

// The count - 1 gaps between postings must add up to one degree: 30 tenths times 1200 gaps is
// 36000, so 1201 postings pass and 1200 fail. The count must not be 0, or count - 1 wraps;
// from_bytes has refused counts below 2 by then.
std::expected<void, DtedTileError> validate_interval(std::string_view field, const char* name, std::size_t count) {
    // Spaces alone state no interval, so there is nothing to hold against the count.
    if (field.find_first_not_of(' ') == std::string_view::npos) return {};
    auto text = decoded(field);
    if (!text) return std::unexpected(text.error());
    const std::string_view trimmed = validate::trim_white_space(*text);
    // Stricter than unsigned_value, which would let a leading '+' through.
    if (!all_digits(trimmed)) {
        return std::unexpected(
            err(te::InvalidField{"invalid DTED " + std::string(name) + " " + error::debug_str(trimmed)}));
    }
    auto interval = unsigned_value<std::uint32_t>(trimmed);
    if (!interval) return std::unexpected(interval.error());
    // A 32-bit interval times a 64-bit count can exceed 64 bits, and a wrapped product could match
    // by chance.
    const unsigned __int128 span = static_cast<unsigned __int128>(*interval) * (count - 1);
    if (span != kTenthsPerDegree) return std::unexpected(err(te::IntervalCountMismatch{name, *interval, count}));
    return {};
}

// Takes over the bytes. The file length serves only the Truncated error, for a caller that stopped
// reading early.
std::expected<DtedTile, DtedTileError> DtedTile::from_bytes(std::vector<std::uint8_t> data, std::string path,
                                                           std::size_t file_length) {
    // Must come first: head and the fixed offsets into it rely on these bytes being there.
    if (data.size() < kDtedHeaderBytes) return std::unexpected(err(te::TooShort{std::move(path)}));
    const std::string_view head(reinterpret_cast<const char*>(data.data()), kDtedHeaderBytes);
    if (head.substr(0, 4) != "UHL1") return std::unexpected(err(te::MissingUhl1{std::move(path)}));
    auto lon = parse_origin(head.substr(4, 8), false);
    if (!lon) return std::unexpected(lon.error());
    auto lat = parse_origin(head.substr(12, 8), true);
    if (!lat) return std::unexpected(lat.error());
    auto lon_count = parse_ascii_usize(head.substr(47, 4));
    if (!lon_count) return std::unexpected(lon_count.error());
    auto lat_count = parse_ascii_usize(head.substr(51, 4));
    if (!lat_count) return std::unexpected(lat_count.error());
    if (*lon_count < 2 || *lat_count < 2) {
        return std::unexpected(err(te::InvalidDimensions{std::move(path), *lon_count, *lat_count}));
    }
    if (auto ok = validate_interval(head.substr(20, 4), "longitude data interval", *lon_count); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = validate_interval(head.substr(24, 4), "latitude data interval", *lat_count); !ok) {
        return std::unexpected(ok.error());
    }
    DtedTile tile;
    tile.datum_ = dted_datum_from_dsi_field(head.substr(224, 5));
    tile.record_len_ = kRecordOverhead + 2 * *lat_count;
    const std::size_t expected = kDtedHeaderBytes + *lon_count * tile.record_len_;
    // Bytes beyond the last profile are tolerated; only a shortage is an error.
    if (data.size() < expected) {
        return std::unexpected(err(te::Truncated{std::move(path), std::max(file_length, data.size()), expected}));
    }
    tile.origin_longitude_ = *lon;
    tile.origin_latitude_ = *lat;
    tile.lon_count_ = *lon_count;
    tile.lat_count_ = *lat_count;
    tile.data_ = std::move(data);
    // One flag per profile. The trailing () starts them at 0, meaning not yet checked.
    tile.verified_ = std::shared_ptr<std::atomic<std::uint8_t>[]>(new std::atomic<std::uint8_t>[*lon_count]());
    return tile;
}

std::expected<DtedTile, DtedTileError> DtedTile::from_path(const std::filesystem::path& path) {
    const std::string shown = error::path_display(path);
    const auto io_error = [&](int code) {
        return std::unexpected(err(te::Io{shown, std::string(std::strerror(code)) + " (os error " +
                                                     std::to_string(code) + ")"}));
    };
    const int fd = interrupt::restarting([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return io_error(errno);
    // Closes the descriptor on every way out, including an exception from the reads or the
    // allocation.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return io_error(errno);
    if (S_ISDIR(st.st_mode)) return io_error(EISDIR);
    // Only a regular file has a length to rely on; 0 stands for unknown.
    const std::size_t file_length = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;

    std::vector<std::uint8_t> data;
    // Reads until `want` bytes are held or the file ends. A full tile is
    // tens of megabytes, up to two hundred, and a slow disk takes a good
    // part of a second for it: read in pieces with the caller's check
    // (Ctrl-C in Python) between them, the room zeroed only as it fills.
    constexpr std::size_t kBytesPerPoll = std::size_t{4} << 20;
    const auto fill = [&](std::size_t want) -> int {
        // Reserving once lets the resizes below grow in place instead of copying what was already
        // read.
        data.reserve(want);
        while (data.size() < want) {
            interrupt::poll();
            const std::size_t have = data.size();
            data.resize(have + std::min(want - have, kBytesPerPoll));
            const ssize_t n =
                interrupt::restarting([&] { return ::read(fd, data.data() + have, data.size() - have); });
            if (n < 0) return errno;
            // A read may deliver less than asked. Cutting the unfilled tail keeps data.size()
            // equal to the bytes really read, which is where the next read continues.
            data.resize(have + static_cast<std::size_t>(n));
            // An early end is not an error here; the callers judge it by the size reached.
            if (n == 0) break;
        }
        return 0;
    };
    if (int code = fill(kDtedHeaderBytes); code != 0) return io_error(code);
    if (data.size() < kDtedHeaderBytes) return std::unexpected(err(te::TooShort{shown}));
    // The headers decide how much more is needed: at most the 9999 x 9999
    // postings four-digit counts allow. Anything past that is never read.
    const std::string_view head(reinterpret_cast<const char*>(data.data()), kDtedHeaderBytes);
    auto lon_count = parse_ascii_usize(head.substr(47, 4));
    auto lat_count = parse_ascii_usize(head.substr(51, 4));
    // With a bad header nothing more is read. from_bytes parses the same fields again and names
    // the fault.
    if (head.substr(0, 4) == "UHL1" && lon_count && lat_count && *lon_count >= 2 && *lat_count >= 2) {
        const std::size_t need = kDtedHeaderBytes + *lon_count * (kRecordOverhead + 2 * *lat_count);
        // A regular file known to be too short is not read further: from_bytes reports it as
        // Truncated, with the true file length. Without a known length, reading is the only way to
        // find out.
        if (!S_ISREG(st.st_mode) || file_length >= need) {
            if (int code = fill(need); code != 0) return io_error(code);
        }
    }
    return from_bytes(std::move(data), shown, file_length);
}

// All four edges belong to the tile, so a point on a shared edge lies in both tiles: longitude
// 37.0 is in tiles 36 and 37. A NaN fails the comparisons and is in none.
bool DtedTile::contains(double longitude, double latitude) const {
    return latitude >= origin_latitude_ && latitude <= origin_latitude_ + 1.0 && longitude >= origin_longitude_ &&
           longitude <= origin_longitude_ + 1.0;
}

// The index must be below lon_count_, which the callers ensure. The span points into data_ and
// lives no longer than it. A failed check leaves the flag unset, so the next call repeats it and
// fails the same way.
std::expected<std::span<const std::uint8_t>, DtedTileError> DtedTile::validated_block(std::size_t i) const {
    const std::uint8_t* record = data_.data() + kDtedHeaderBytes + i * record_len_;
    const std::span<const std::uint8_t> block(record, record_len_);
    // Relaxed order is enough, as the flag announces no other write: the check only reads the
    // record. A thread that still sees 0 merely repeats the work.
    if (verified_[i].load(std::memory_order_relaxed) == 1) return block;
    if (record[0] != 0xAA) return std::unexpected(err(te::MissingDataSentinel{i}));
    std::uint32_t sum = 0;
    // Adds every byte from the sentinel to the last posting, leaving out the four checksum bytes.
    for (std::size_t k = 0; k < record_len_ - 4; ++k) sum += record[k];
    const std::uint8_t* tail = record + record_len_ - 4;
    const std::uint32_t stored = (std::uint32_t{tail[0]} << 24) | (std::uint32_t{tail[1]} << 16) |
                                 (std::uint32_t{tail[2]} << 8) | std::uint32_t{tail[3]};
    if (sum != stored) {
        return std::unexpected(
            err(te::Checksum{i, static_cast<std::int32_t>(stored), static_cast<std::int32_t>(sum)}));
    }
    const std::int32_t declared = signed_magnitude(record + 4);
    // The sign is tested first, because a negative count cast to size_t would become a huge
    // number.
    if (declared < 0 || static_cast<std::size_t>(declared) != i) {
        return std::unexpected(err(te::ProfileLongitudeCountMismatch{i, declared}));
    }
    const std::int32_t first = signed_magnitude(record + 6);
    if (first != 0) return std::unexpected(err(te::UnsupportedPartialProfile{i, first}));
    // Set only after all checks have passed, since the early return above trusts it for the whole
    // record.
    verified_[i].store(1, std::memory_order_relaxed);
    return block;
}

std::expected<std::int16_t, DtedTileError> DtedTile::checked_posting(std::size_t i, std::size_t j) const {
    // Must precede validated_block, which uses the index without a range check.
    if (j >= lat_count_ || i >= lon_count_) return std::unexpected(err(te::PostingIndexOutOfBounds{i, j}));
    auto block = validated_block(i);
    if (!block) return std::unexpected(block.error());
    // Postings start after the eight leading bytes, two bytes each: posting 3 is at offset 14.
    const auto value = decode_dted_word(be16(block->data() + 8 + 2 * j));
    if (!value) return std::unexpected(err(te::NullPosting{i, j}));
    return *value;
}

// Posting (i, j) lands at i * lat_count_ + j, with null postings as nullopt. One bad profile fails
// the whole call, and the postings gathered so far are dropped.
std::expected<std::vector<std::optional<std::int16_t>>, DtedTileError> DtedTile::decoded_postings_lon_major() const {
    std::vector<std::optional<std::int16_t>> out;
    out.reserve(lon_count_ * lat_count_);
    for (std::size_t i = 0; i < lon_count_; ++i) {
        auto block = validated_block(i);
        if (!block) return std::unexpected(block.error());
        const std::uint8_t* words = block->data() + 8;
        for (std::size_t j = 0; j < lat_count_; ++j) out.push_back(decode_dted_word(be16(words + 2 * j)));
    }
    return out;
}

// The span must hold 2 * lon_count_ * lat_count_ bytes. If a profile fails its checks, the ones
// before it have already been written.
std::expected<void, DtedTileError> DtedTile::write_postings_lon_major_le(std::span<std::uint8_t> out,
                                                                         std::int16_t null_value) const {
    std::uint8_t* w = out.data();
    for (std::size_t i = 0; i < lon_count_; ++i) {
        auto block = validated_block(i);
        if (!block) return std::unexpected(block.error());
        const std::uint8_t* words = block->data() + 8;
        for (std::size_t j = 0; j < lat_count_; ++j) {
            // Going through unsigned bits makes the shift below well defined for negative heights:
            // -2 is FFFE and is written as FE FF.
            const auto bits = static_cast<std::uint16_t>(decode_dted_word(be16(words + 2 * j)).value_or(null_value));
            *w++ = static_cast<std::uint8_t>(bits);
            *w++ = static_cast<std::uint8_t>(bits >> 8);
        }
    }
    return {};
}

std::expected<std::int16_t, DtedTileError> DtedTile::get_elevation(double longitude, double latitude) const {
    return nearest_posting(*this, longitude, latitude);
}

}  // namespace veldrian_core::terrain
