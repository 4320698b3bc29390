// Product file loading with in-memory gzip inflation.
//
// Product files arrive from archives either plain or gzip-compressed, often
// as several gzip members back to back. Both forms are bounded so that a
// hostile or corrupt file cannot exhaust memory: the read stops one byte past
// the limit, and inflation checks the running output size on every chunk
// before appending it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace veldrian {

struct Error;  // error.hpp: the facade error, whose file-read case holds an IoError

// Limits in bytes.
inline constexpr std::size_t kPlainFileReadLimit = 524288000;       // 500 MiB
inline constexpr std::size_t kGzipFileReadLimit = 67108864;         // 64 MiB
inline constexpr std::size_t kGzipDecompressedLimit = 524288000;    // 500 MiB
inline constexpr std::size_t kReadBufferStart = 65536;
inline constexpr std::size_t kInflateChunk = 65536;

// Refusals of the gzip container reader. `member` counts from 0; in the
// mismatch variants `expected` is the value stored in the file and `actual`
// the value computed from the data.
struct GzipError {
    struct CompressedSizeExceeded {
        std::size_t limit;
        std::size_t actual;
        bool operator==(const CompressedSizeExceeded&) const = default;
    };
    struct DecompressedSizeExceeded {
        std::size_t limit;
        bool operator==(const DecompressedSizeExceeded&) const = default;
    };
    struct MissingMember {
        bool operator==(const MissingMember&) const = default;
    };
    struct Truncated {
        std::size_t member;
        const char* part;  // static text: "header", "extra field", "trailer", ...
        bool operator==(const Truncated& o) const;
    };
    struct InvalidHeader {
        std::size_t member;
        const char* reason;  // static text: "bad magic", ...
        bool operator==(const InvalidHeader& o) const;
    };
    struct HeaderCrcMismatch {
        std::size_t member;
        std::uint16_t expected;
        std::uint16_t actual;
        bool operator==(const HeaderCrcMismatch&) const = default;
    };
    struct InvalidDeflate {
        std::size_t member;
        std::string message;
        bool operator==(const InvalidDeflate&) const = default;
    };
    struct DataCrcMismatch {
        std::size_t member;
        std::uint32_t expected;
        std::uint32_t actual;
        bool operator==(const DataCrcMismatch&) const = default;
    };
    struct DataSizeMismatch {
        std::size_t member;
        std::uint32_t expected;
        std::uint32_t actual;
        bool operator==(const DataSizeMismatch&) const = default;
    };
    struct TrailingData {
        std::size_t offset;
        bool operator==(const TrailingData&) const = default;
    };

    using Variant = std::variant<CompressedSizeExceeded, DecompressedSizeExceeded, MissingMember,
                                 Truncated, InvalidHeader, HeaderCrcMismatch, InvalidDeflate,
                                 DataCrcMismatch, DataSizeMismatch, TrailingData>;
    Variant value;

    // The display text, e.g. "gzip member 0 has a truncated trailer".
    std::string message() const;
    bool operator==(const GzipError&) const = default;
};

// The I/O error of a product file read: either the operating system's own
// error of the open or read, or invalid data (the input-limit refusal or a
// gzip refusal, the latter kept as its typed value).
struct IoError {
    enum class Kind : std::uint8_t { Os, InvalidData };

    Kind kind = Kind::Os;
    int os_errno = 0;                 // Os only
    std::string text;                 // the display text
    std::optional<GzipError> gzip;    // InvalidData from the gzip reader only

    static IoError from_errno(int err);
    static IoError invalid_data(std::string text);
    static IoError from_gzip(GzipError error);

    const std::string& message() const { return text; }
    bool operator==(const IoError&) const = default;
};

// True when the path's last extension is exactly "gz" (case-sensitive); a
// file named just ".gz" has no extension.
bool has_gzip_extension(const std::filesystem::path& path);

// Whether the bytes start as every gzip member starts (1f 8b): archives
// hand out gzip files under names of every kind, and users pass them on as
// they came.
bool starts_as_gzip(std::span<const std::uint8_t> bytes);

// Inflates a complete gzip file held in memory: every member in turn, with
// both trailer checks, refusing any byte after the last member.
std::expected<std::vector<std::uint8_t>, GzipError> decode_gzip_members(
    std::span<const std::uint8_t> input, std::size_t input_limit, std::size_t output_limit);

// Content given in memory, inflated when it starts as gzip; none when it
// does not, so plain content is read where it lies. A refusal is the
// facade error's file-read case, as for a file.
std::expected<std::optional<std::vector<std::uint8_t>>, Error> inflate_if_gzip(std::span<const std::uint8_t> bytes);

// Reads a product file whole, inflating it when it starts as gzip or its
// extension is "gz" (a ".gz" file that is not gzip is refused). Every
// failure is the facade error's file-read case (include "error.hpp"). An
// open or read that a signal interrupts runs the thread's stop check
// (interrupt/interrupt.hpp), which may throw, and is otherwise made again.
std::expected<std::vector<std::uint8_t>, Error> read_maybe_gzip(std::filesystem::path path);

}  // namespace veldrian
