/*
 * Cuts a byte stream that arrives in arbitrary chunks into RTCM messages and skip reports. Bytes
 * that `scan_frames` does not consume wait in `buffer_` for the next `push`, and `finish` scans
 * what is left without waiting for more. The overloads that return vectors wrap the sink versions.
 */
#include "rtcm/assembler.hpp"

#include <utility>

namespace veldrian_core::rtcm {
namespace {

// Keeps messages and skips in one list in order of arrival, with each skip turned into a parse
// error.
class Results final : public FrameSink {
public:
    explicit Results(std::vector<SsrStreamAssembler::Result>& into) : into_(into) {}
    void message(Message&& message) override { into_.emplace_back(std::move(message)); }
    void skipped(const FrameSkip& skip) override {
        into_.emplace_back(std::unexpected(error::Error::parse(skip.display())));
    }

private:
    std::vector<SsrStreamAssembler::Result>& into_;
};

}  // namespace

// `offset_` grows by the bytes consumed, so it gives the stream position at which the next scan
// starts.
std::size_t SsrStreamAssembler::scan_into(std::span<const std::uint8_t> bytes, bool wait_for_more, FrameSink& sink) {
    const std::size_t consumed = scan_frames(bytes, offset_, policy_, wait_for_more, diagnostics_, sink);
    offset_ += consumed;
    return consumed;
}

std::vector<SsrStreamAssembler::Result> SsrStreamAssembler::scan(std::span<const std::uint8_t> bytes,
                                                                 bool wait_for_more, std::size_t& consumed) {
    std::vector<Result> results;
    Results sink(results);
    consumed = scan_into(bytes, wait_for_more, sink);
    return results;
}

void SsrStreamAssembler::push(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    if (buffer_.empty()) {
        // Nothing held: scan the chunk in place and keep only its tail.
        const std::size_t consumed = scan_into(bytes, true, sink);
        // If 80 of 100 bytes are consumed, the last 20 are held.
        buffer_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(consumed), bytes.end());
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    const std::size_t consumed = scan_into(buffer_, true, sink);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

std::vector<SsrStreamAssembler::Result> SsrStreamAssembler::push(std::span<const std::uint8_t> bytes) {
    std::vector<Result> results;
    Results sink(results);
    push(bytes, sink);
    return results;
}

void SsrStreamAssembler::finish(FrameSink& sink) {
    // Empties the buffer before the scan, so a later `push` starts with nothing held.
    const std::vector<std::uint8_t> held = std::exchange(buffer_, {});
    scan_into(held, false, sink);
}

std::vector<SsrStreamAssembler::Result> SsrStreamAssembler::finish() {
    std::vector<Result> results;
    Results sink(results);
    finish(sink);
    return results;
}

}  // namespace veldrian_core::rtcm
