/*
 * Reads product files into memory under a size limit and unpacks gzip content, checking the
 * container itself and leaving only the raw DEFLATE body to zlib. A file read picks its limit from
 * the name, reads at most one byte beyond it, then returns the bytes or passes them to the member
 * decoder; content already in memory enters at the same decoder. The decoder walks the input with
 * one position, member by member, and appends all output to one buffer. Container refusals start
 * as typed gzip errors and are wrapped as I/O errors inside the facade error at the outer
 * functions.
 */
#include "compression.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian {
namespace {

// Merges several lambdas into one callable for std::visit, which picks the overload by the
// alternative held. An alternative that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Compares by content, since equal literals need not share an address. The null tests come before
// strcmp, which must not receive null; null equals only null.
bool same_text(const char* a, const char* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(a, b) == 0;
}

std::uint16_t load_u16le(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would reach the sign bit. Bytes 78 56 34 12 give 0x12345678.
std::uint32_t load_u32le(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

GzipError gz(GzipError::Variant v) { return GzipError{std::move(v)}; }

// Owns a raw DEFLATE decoder so that every exit path releases it.
class RawInflater {
public:
    RawInflater() {
        // Zeroed allocator fields make zlib use its default allocator, and inflateInit2 reads
        // them, so the clearing comes first.
        std::memset(&stream_, 0, sizeof stream_);
        // Negative window bits select raw DEFLATE: zlib then expects no header or trailer, both of
        // which decode_gzip_members reads itself.
        status_ = inflateInit2(&stream_, -MAX_WBITS);
    }
    ~RawInflater() {
        if (status_ == Z_OK) inflateEnd(&stream_);
    }
    // A copy would end the same zlib state twice, and that state also refers back to the address
    // of its own z_stream.
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    bool ok() const { return status_ == Z_OK; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_;
    int status_;
};

std::string zlib_message(const z_stream& s, int code) {
    if (s.msg != nullptr) return s.msg;
    const char* text = zError(code);
    return text != nullptr ? text : "unknown inflate error";
}

// Skips a zero-terminated header string starting at `pos`; returns the
// position after its terminator, or nothing when the input ends first.
std::optional<std::size_t> skip_zero_terminated(std::span<const std::uint8_t> in, std::size_t pos) {
    if (pos >= in.size()) return std::nullopt;
    const auto* begin = in.data() + pos;
    const auto* end = in.data() + in.size();
    const auto* zero = std::find(begin, end, std::uint8_t{0});
    if (zero == end) return std::nullopt;
    // The result is an index into the whole input, not relative to pos: with pos 10 and the zero
    // at index 15 it is 16, which may equal the input size.
    return static_cast<std::size_t>(zero - in.data()) + 1;
}

// Grows `out` for `extra` more bytes without reserving past `cap`, so the
// buffer never outgrows the output limit.
void reserve_for(std::vector<std::uint8_t>& out, std::size_t extra, std::size_t cap) {
    // The caller has already checked that size plus extra stays within cap, so the sum cannot wrap
    // and the reserve below covers it.
    const std::size_t needed = out.size() + extra;
    if (needed <= out.capacity()) return;
    // Comparing with half of cap avoids an overflowing doubling. With capacity 100, cap 150 and
    // 120 bytes needed, 100 exceeds 75, so 150 is reserved.
    std::size_t grown = out.capacity() > cap / 2 ? cap : out.capacity() * 2;
    out.reserve(std::min(cap, std::max(grown, needed)));
}

// Closes its descriptor on every exit from the read. A negative value stands for a failed open and
// is not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads at most limit + 1 bytes: one byte more than allowed is enough to
// know the file is too large without reading the rest of it.
std::expected<std::vector<std::uint8_t>, IoError> read_bounded(const std::filesystem::path& path,
                                                              std::size_t limit) {
    Fd fd(veldrian_core::interrupt::restarting([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (fd.get() < 0) return std::unexpected(IoError::from_errno(errno));

    // The extra byte separates a file of exactly the limit from a larger one. The limit must be
    // below the largest size_t, or this sum wraps to 0.
    const std::size_t cap = limit + 1;
    std::vector<std::uint8_t> buf;
    buf.resize(std::min(kReadBufferStart, cap));
    std::size_t filled = 0;
    while (filled < cap) {
        // The buffer is resized, not just reserved, because read writes straight into it. It
        // doubles from 65536 and ends exactly at cap.
        if (filled == buf.size()) {
            const std::size_t grown = buf.size() > cap / 2 ? cap : buf.size() * 2;
            buf.resize(std::min(cap, grown));
        }
        // Holds a single request to 1 GiB, so the count fits in ssize_t.
        const std::size_t want = std::min(buf.size() - filled, std::size_t{1} << 30);
        const ssize_t got =
            veldrian_core::interrupt::restarting([&] { return ::read(fd.get(), buf.data() + filled, want); });
        // errno is copied into the error before the descriptor's destructor runs, so a later close
        // cannot change what is reported.
        if (got < 0) return std::unexpected(IoError::from_errno(errno));
        if (got == 0) break;
        // A read may return fewer bytes than asked for, so only a zero return counts as the end of
        // the file.
        filled += static_cast<std::size_t>(got);
    }
    // Here filled can only be limit + 1, so the message gives the bytes read, not the size of the
    // file.
    if (filled > limit) {
        return std::unexpected(IoError::invalid_data(fmt::format(
            "product file exceeds the {}-byte input limit (read {} bytes)", limit, filled)));
    }
    // Cuts off the zero bytes that the growth steps added beyond the data read.
    buf.resize(filled);
    buf.shrink_to_fit();
    return buf;
}

}  // namespace

bool GzipError::Truncated::operator==(const Truncated& o) const {
    return member == o.member && same_text(part, o.part);
}

bool GzipError::InvalidHeader::operator==(const InvalidHeader& o) const {
    return member == o.member && same_text(reason, o.reason);
}

std::string GzipError::message() const {
    return std::visit(
        Overloaded{
            [](const CompressedSizeExceeded& e) {
                return fmt::format("gzip archive is {} bytes, exceeding the {}-byte compressed limit",
                                   e.actual, e.limit);
            },
            [](const DecompressedSizeExceeded& e) {
                return fmt::format("gzip output exceeds the {}-byte decompressed limit", e.limit);
            },
            [](const MissingMember&) { return std::string("gzip file contains no member"); },
            [](const Truncated& e) {
                return fmt::format("gzip member {} has a truncated {}", e.member, e.part);
            },
            [](const InvalidHeader& e) {
                return fmt::format("gzip member {} has an invalid header: {}", e.member, e.reason);
            },
            [](const HeaderCrcMismatch& e) {
                // The width of 6 includes the 0x prefix, so 0x1a prints as 0x001a; the 32-bit CRCs
                // below use 10 for the same reason.
                return fmt::format("gzip member {} header CRC mismatch: expected {:#06x}, got {:#06x}",
                                   e.member, e.expected, e.actual);
            },
            [](const InvalidDeflate& e) {
                return fmt::format("gzip member {} has invalid DEFLATE data: {}", e.member, e.message);
            },
            [](const DataCrcMismatch& e) {
                return fmt::format("gzip member {} data CRC mismatch: expected {:#010x}, got {:#010x}",
                                   e.member, e.expected, e.actual);
            },
            [](const DataSizeMismatch& e) {
                return fmt::format("gzip member {} size mismatch: expected {}, got {}", e.member,
                                   e.expected, e.actual);
            },
            [](const TrailingData& e) {
                return fmt::format("non-gzip data follows the last member at byte {}", e.offset);
            },
        },
        value);
}

IoError IoError::from_errno(int err) {
    IoError e;
    e.kind = Kind::Os;
    e.os_errno = err;
    e.text = std::generic_category().message(err);
    return e;
}

IoError IoError::invalid_data(std::string text) {
    IoError e;
    e.kind = Kind::InvalidData;
    e.text = std::move(text);
    return e;
}

IoError IoError::from_gzip(GzipError error) {
    // The text is taken before the move on the next line, which may leave the error's own strings
    // empty.
    IoError e = invalid_data(error.message());
    e.gzip = std::move(error);
    return e;
}

bool has_gzip_extension(const std::filesystem::path& path) {
    // The last file-name component, trailing separators ignored.
    const std::string& s = path.native();
    // Finds the last character that is not a slash; an empty path or one of slashes alone has none
    // and so no extension.
    std::size_t end = s.find_last_not_of('/');
    if (end == std::string::npos) return false;
    const std::size_t slash = s.rfind('/', end);
    // For "a/b.gz/" the last name character is at 5 and the slash before it at 1, so the name is
    // the 4 characters from 2, "b.gz".
    const std::string_view name =
        std::string_view(s).substr(slash == std::string::npos ? 0 : slash + 1,
                                   end - (slash == std::string::npos ? 0 : slash + 1) + 1);
    if (name == "..") return false;
    const std::size_t dot = name.rfind('.');
    // No dot, or a name that starts with its only dot: no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "gz";
}

bool starts_as_gzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

std::expected<std::vector<std::uint8_t>, GzipError> decode_gzip_members(
    std::span<const std::uint8_t> input, std::size_t input_limit, std::size_t output_limit) {
    using E = GzipError;
    if (input.size() > input_limit) {
        return std::unexpected(gz(E::CompressedSizeExceeded{input_limit, input.size()}));
    }
    if (input.empty()) return std::unexpected(gz(E::MissingMember{}));

    std::vector<std::uint8_t> out;
    // The packed size is only a first guess at the output size, held to the output limit;
    // reserve_for grows it from there.
    out.reserve(std::min(output_limit, input.size()));
    std::vector<std::uint8_t> chunk(kInflateChunk);

    const std::size_t n = input.size();
    std::size_t p = 0;
    std::size_t m = 0;
    // Each pass decodes one member. p is the next unread input byte and never passes n, which
    // keeps the n - p subtractions from wrapping; m is the member index used in errors.
    while (true) {
        const std::size_t start = p;
        const std::uint8_t* at = input.data() + start;
        // After the first member, bytes without the gzip magic are trailing data; in the first
        // they are a bad header, refused further down. The length test comes first so that a
        // single leftover byte is not read past.
        if (m > 0 && (n - p < 2 || at[0] != 0x1F || at[1] != 0x8B)) {
            return std::unexpected(gz(E::TrailingData{p}));
        }
        // The fixed header is 10 bytes, and this check covers the reads of at[0] to at[3] below.
        if (n - p < 10) return std::unexpected(gz(E::Truncated{m, "header"}));
        if (at[0] != 0x1F || at[1] != 0x8B) return std::unexpected(gz(E::InvalidHeader{m, "bad magic"}));
        if (at[2] != 8) {
            return std::unexpected(gz(E::InvalidHeader{m, "unsupported compression method"}));
        }
        const std::uint8_t flags = at[3];
        // Values above 31 have one of the three top bits set. Bit 0 is accepted and has no effect
        // on decoding.
        if (flags > 31) return std::unexpected(gz(E::InvalidHeader{m, "reserved flag bit is set"}));
        std::size_t pos = start + 10;

        // The optional fields follow in the fixed order extra, name, comment, header CRC, and each
        // moves pos for the next. An extra field of 6 bytes has its length at offsets 10 and 11
        // and its data at 12 to 17, leaving pos at 18.
        if (flags & 0x04) {
            if (n - start < 12) return std::unexpected(gz(E::Truncated{m, "extra-field length"}));
            const std::size_t xlen = load_u16le(input.data() + start + 10);
            pos = start + 12;
            if (n - pos < xlen) return std::unexpected(gz(E::Truncated{m, "extra field"}));
            pos += xlen;
        }
        if (flags & 0x08) {
            auto next = skip_zero_terminated(input, pos);
            if (!next) return std::unexpected(gz(E::Truncated{m, "file name"}));
            pos = *next;
        }
        if (flags & 0x10) {
            auto next = skip_zero_terminated(input, pos);
            if (!next) return std::unexpected(gz(E::Truncated{m, "comment"}));
            pos = *next;
        }
        if (flags & 0x02) {
            if (n - pos < 2) return std::unexpected(gz(E::Truncated{m, "header CRC"}));
            const std::uint16_t stored = load_u16le(input.data() + pos);
            // Covers the header from its first byte up to, but not including, the stored CRC, and
            // keeps the low 16 bits.
            const std::uint16_t computed =
                static_cast<std::uint16_t>(crc32_z(0L, input.data() + start, pos - start) & 0xFFFF);
            if (stored != computed) {
                return std::unexpected(gz(E::HeaderCrcMismatch{m, stored, computed}));
            }
            pos += 2;
        }
        p = pos;

        // Every member is an independent DEFLATE stream, so each gets a fresh decoder, and the CRC
        // and size below restart too. The output buffer and its limit run on across members.
        RawInflater inflater;
        if (!inflater.ok()) {
            return std::unexpected(
                gz(E::InvalidDeflate{m, zlib_message(inflater.stream(), Z_MEM_ERROR)}));
        }
        z_stream& zs = inflater.stream();
        uLong crc = crc32(0L, Z_NULL, 0);
        std::uint32_t size = 0;
        while (true) {
            if (p >= n) return std::unexpected(gz(E::Truncated{m, "DEFLATE body"}));
            // zlib counts input in a uInt, so larger inputs are fed in pieces.
            const std::size_t avail = std::min<std::size_t>(n - p, UINT_MAX);
            zs.next_in = const_cast<Bytef*>(input.data() + p);
            zs.avail_in = static_cast<uInt>(avail);
            zs.next_out = chunk.data();
            zs.avail_out = static_cast<uInt>(chunk.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible; the check at the end of the
            // loop decides what that means. Other codes, including a request for a preset
            // dictionary, refuse the member.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                return std::unexpected(gz(E::InvalidDeflate{m, zlib_message(zs, rc)}));
            }
            // zlib leaves the unused counts behind: with 65536 bytes of chunk space and 60000 left
            // over, 5536 were produced.
            const std::size_t consumed = avail - zs.avail_in;
            const std::size_t produced = chunk.size() - zs.avail_out;
            if (consumed > std::numeric_limits<std::size_t>::max() - p) {
                return std::unexpected(gz(E::InvalidDeflate{m, "compressed-byte position overflow"}));
            }
            p += consumed;
            // The sum sticks at the largest size_t instead of wrapping to a small total that would
            // pass the limit test. Output of exactly the limit is accepted.
            const std::size_t total = out.size() > std::numeric_limits<std::size_t>::max() - produced
                                          ? std::numeric_limits<std::size_t>::max()
                                          : out.size() + produced;
            if (total > output_limit) {
                return std::unexpected(gz(E::DecompressedSizeExceeded{output_limit}));
            }
            if (produced > 0) {
                crc = crc32(crc, chunk.data(), static_cast<uInt>(produced));
                reserve_for(out, produced, output_limit);
                out.insert(out.end(), chunk.data(), chunk.data() + produced);
                // Counts modulo 2^32, as the size in the gzip trailer does, so the two still
                // compare equal for a larger member.
                size += static_cast<std::uint32_t>(produced);
            }
            if (rc == Z_STREAM_END) break;
            // Without this exit, a stream that neither takes input nor gives output would loop
            // forever.
            if (consumed == 0 && produced == 0) {
                return std::unexpected(gz(E::Truncated{m, "DEFLATE body"}));
            }
        }

        // The decoder stops right at the end of the DEFLATE data, so p is at the 8-byte trailer:
        // CRC first, then size, both little-endian.
        if (n - p < 8) return std::unexpected(gz(E::Truncated{m, "trailer"}));
        const std::uint32_t stored_crc = load_u32le(input.data() + p);
        const std::uint32_t stored_size = load_u32le(input.data() + p + 4);
        const auto computed_crc = static_cast<std::uint32_t>(crc);
        if (stored_crc != computed_crc) {
            return std::unexpected(gz(E::DataCrcMismatch{m, stored_crc, computed_crc}));
        }
        if (stored_size != size) return std::unexpected(gz(E::DataSizeMismatch{m, stored_size, size}));
        p += 8;
        ++m;
        // Success needs the input to end exactly after a trailer. Members of 30 and 50 bytes put p
        // at 30, then at 80, which equals n and returns both outputs joined.
        if (p == n) return out;
    }
}

std::expected<std::optional<std::vector<std::uint8_t>>, Error> inflate_if_gzip(std::span<const std::uint8_t> bytes) {
    if (!starts_as_gzip(bytes)) return std::nullopt;
    auto inflated = decode_gzip_members(bytes, kGzipFileReadLimit, kGzipDecompressedLimit);
    if (!inflated) return std::unexpected(Error{error_case::FileRead{IoError::from_gzip(std::move(inflated.error()))}});
    // An archive of nothing gives a present but empty vector, which callers can tell from the
    // nullopt for plain content.
    return std::optional<std::vector<std::uint8_t>>(std::move(*inflated));
}

std::expected<std::vector<std::uint8_t>, Error> read_maybe_gzip(std::filesystem::path path) {
    auto file_read = [](IoError e) { return std::unexpected(Error{error_case::FileRead{std::move(e)}}); };
    const bool compressed = has_gzip_extension(path);
    // The name alone sets the read limit. Gzip content without the extension is read up to the
    // plain limit, and the decoder then applies the smaller compressed limit.
    const std::size_t limit = compressed ? kGzipFileReadLimit : kPlainFileReadLimit;
    auto bytes = read_bounded(path, limit);
    if (!bytes) return file_read(std::move(bytes.error()));
    // A ".gz" name goes on to the decoder whatever its first bytes are, which is how plain content
    // under that name gets refused.
    if (!compressed && !starts_as_gzip(*bytes)) return std::move(*bytes);

    std::vector<std::uint8_t> packed = std::move(*bytes);
    auto inflated = decode_gzip_members(packed, kGzipFileReadLimit, kGzipDecompressedLimit);
    // Swapping with an empty vector gives up the storage, whereas clear would keep the capacity.
    // The gzip error holds no pointer into these bytes, so it can still be used below.
    std::vector<std::uint8_t>().swap(packed);  // release the compressed bytes before returning
    if (!inflated) return file_read(IoError::from_gzip(std::move(inflated.error())));
    return std::move(*inflated);
}

}  // namespace veldrian
