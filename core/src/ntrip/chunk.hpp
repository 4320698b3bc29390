// Removing the chunked transfer coding from an HTTP body that arrives in
// blocks of any size. Every limit breach poisons the decoder: the call and
// every later one fail with the same parse error until `reset`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace veldrian_core::ntrip::chunk {

inline constexpr std::size_t kMaxLineBytes = 8192;
inline constexpr std::size_t kMaxTrailerBytes = 8192;
inline constexpr std::size_t kMaxSizeDigits = 8;
inline constexpr std::uint64_t kMaxChunkBytes = 16u * 1024u * 1024u;

class ChunkedDecoder {
public:
    enum class Phase : std::uint8_t { SizeLine, Data, DataEnd, Trailers };

    // The body bytes decoded from everything received so far that no earlier
    // call returned (possibly none), or the parse error.
    std::expected<std::string, error::Error> push(std::string_view bytes);
    // Appends the decoded bytes to `out` instead; on error `out` is left as
    // it was on entry.
    std::expected<void, error::Error> push_into(std::string_view bytes, std::string& out);
    void reset();
    bool finished() const { return finished_; }

private:
    enum class LineRead : std::uint8_t { None, Line, Poisoned };
    LineRead read_line(std::string& line);
    error::Error poison(std::string message);

    Phase phase_ = Phase::SizeLine;
    std::uint64_t remaining_ = 0;
    std::string buffer_;
    std::size_t consumed_ = 0;  // bytes of buffer_ already taken
    std::optional<std::string> poisoned_;
    std::size_t trailer_bytes_ = 0;
    bool finished_ = false;
};

}  // namespace veldrian_core::ntrip::chunk
