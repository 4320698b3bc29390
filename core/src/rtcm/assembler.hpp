// Decodes an RTCM 3 byte stream that arrives in chunks of any size: the
// frames each chunk completes come back at once, the unfinished frame at the
// end waits for the next chunk, and the diagnostics are those the
// whole-buffer stream decoder would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "error/error.hpp"
#include "rtcm/mod.hpp"

namespace veldrian_core::rtcm {

class SsrStreamAssembler {
public:
    // A decoded message, or the parse error whose text is the skip's display
    // for a CRC-valid frame that did not decode.
    using Result = std::expected<Message, error::Error>;

    explicit SsrStreamAssembler(RtcmPolicy policy = RtcmPolicy::Strict) noexcept : policy_(policy) {}

    // The results of the frames these bytes complete, in stream order.
    std::vector<Result> push(std::span<const std::uint8_t> bytes);
    // Ends the stream: what the held bytes still give, each unfinished
    // preamble counted as one resync byte. A later push starts afresh at the
    // advanced offset.
    std::vector<Result> finish();
    // The same two steps handing each frame to `sink` as it is read, so that
    // a caller can consume messages without holding them all.
    void push(std::span<const std::uint8_t> bytes, FrameSink& sink);
    void finish(FrameSink& sink);

    const StreamDiagnostics& diagnostics() const noexcept { return diagnostics_; }
    // Bytes held for a frame not complete yet.
    std::size_t retained_len() const noexcept { return buffer_.size(); }
    // Bytes consumed since creation: the stream offset of the first held byte.
    std::size_t stream_offset() const noexcept { return offset_; }
    RtcmPolicy policy() const noexcept { return policy_; }

private:
    std::vector<Result> scan(std::span<const std::uint8_t> bytes, bool wait_for_more, std::size_t& consumed);
    std::size_t scan_into(std::span<const std::uint8_t> bytes, bool wait_for_more, FrameSink& sink);

    std::vector<std::uint8_t> buffer_;
    StreamDiagnostics diagnostics_;
    std::size_t offset_ = 0;
    RtcmPolicy policy_;
};

}  // namespace veldrian_core::rtcm
