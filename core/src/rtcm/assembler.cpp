#include "rtcm/assembler.hpp"

#include <utility>

namespace veldrian_core::rtcm {
namespace {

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

std::vector<SsrStreamAssembler::Result> SsrStreamAssembler::scan(std::span<const std::uint8_t> bytes,
                                                                 bool wait_for_more, std::size_t& consumed) {
    std::vector<Result> results;
    Results sink(results);
    consumed = scan_frames(bytes, offset_, policy_, wait_for_more, diagnostics_, sink);
    offset_ += consumed;
    return results;
}

std::vector<SsrStreamAssembler::Result> SsrStreamAssembler::push(std::span<const std::uint8_t> bytes) {
    std::size_t consumed = 0;
    if (buffer_.empty()) {
        // Nothing held: scan the chunk in place and keep only its tail.
        auto results = scan(bytes, true, consumed);
        buffer_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(consumed), bytes.end());
        return results;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    auto results = scan(buffer_, true, consumed);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    return results;
}

std::vector<SsrStreamAssembler::Result> SsrStreamAssembler::finish() {
    const std::vector<std::uint8_t> held = std::exchange(buffer_, {});
    std::size_t consumed = 0;
    return scan(held, false, consumed);
}

}  // namespace veldrian_core::rtcm
