#include "ssr.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "rtcm/assembler.hpp"

namespace veldrian {
namespace {

using veldrian_core::rtcm::SsrStreamAssembler;
using veldrian_core::ssr::OrbitReferencePoint;
using veldrian_core::ssr::SsrCorrectionStore;

// Ingests each message as its frame is read, keeping the first failure in
// stream order (a frame that did not decode or a refused message); after a
// failure the strict form reads on only to finish the byte counts.
class IngestSink final : public veldrian_core::rtcm::FrameSink {
public:
    IngestSink(SsrCorrectionStore& store, const veldrian_core::ssr::SsrWeekTow& receiver, bool strict)
        : store_(store), receiver_(receiver), strict_(strict) {}

    void message(veldrian_core::rtcm::Message&& message) override {
        if (failure_) return;
        if (auto done = store_.ingest(message, receiver_); !done) {
            if (strict_) {
                failure_ = std::move(done.error());
            } else {
                refusals_.push_back({message.message_number(), std::move(done.error())});
            }
        }
    }
    void skipped(const veldrian_core::rtcm::FrameSkip& skip) override {
        if (strict_ && !failure_) failure_ = veldrian_core::error::Error::parse(skip.display());
    }

    std::vector<SsrIngestRefusal> refusals_;
    std::optional<veldrian_core::error::Error> failure_;

private:
    SsrCorrectionStore& store_;
    const veldrian_core::ssr::SsrWeekTow& receiver_;
    bool strict_;
};

// Pushes the whole input, notes the unfinished tail, then finishes the stream.
std::size_t assemble(std::span<const std::uint8_t> bytes, SsrStreamAssembler& assembler, IngestSink& sink) {
    assembler.push(bytes, sink);
    const std::size_t trailing = assembler.retained_len();
    assembler.finish(sink);
    return trailing;
}

Error ingest_error(veldrian_core::error::Error e) { return Error{error_case::SsrIngest{std::move(e)}}; }

}  // namespace

SsrRtcmIngest ssr_store_from_rtcm(std::span<const std::uint8_t> bytes, const veldrian_core::ssr::SsrWeekTow& receiver,
                                  OrbitReferencePoint point) {
    SsrRtcmIngest out;
    out.store = SsrCorrectionStore(point);
    SsrStreamAssembler assembler(veldrian_core::rtcm::RtcmPolicy::Lenient);
    IngestSink sink(out.store, receiver, false);
    out.trailing_partial_frame_len = assemble(bytes, assembler, sink);
    out.refusals = std::move(sink.refusals_);
    out.diagnostics = assembler.diagnostics();
    return out;
}

std::expected<SsrCorrectionStore, Error> ssr_store_from_rtcm_strict(std::span<const std::uint8_t> bytes,
                                                                    const veldrian_core::ssr::SsrWeekTow& receiver,
                                                                    OrbitReferencePoint point) {
    SsrCorrectionStore store(point);
    SsrStreamAssembler assembler(veldrian_core::rtcm::RtcmPolicy::Strict);
    IngestSink sink(store, receiver, true);
    const std::size_t trailing = assemble(bytes, assembler, sink);
    if (sink.failure_) return std::unexpected(ingest_error(std::move(*sink.failure_)));
    const auto& diagnostics = assembler.diagnostics();
    if (diagnostics.resync_bytes != 0 || diagnostics.crc_failures != 0) {
        // The first byte no frame took: the first run passed over, else the
        // unfinished frame the input ends in.
        const std::size_t first = diagnostics.unread_spans.empty() ? bytes.size() - trailing
                                                                   : diagnostics.unread_spans.front().offset;
        return std::unexpected(ingest_error(veldrian_core::error::Error::parse(fmt::format(
            "RTCM input has {} bytes outside CRC-valid frames ({} CRC-24Q failures, {} bytes from an unfinished frame "
            "at the end), the first at offset {}",
            diagnostics.resync_bytes, diagnostics.crc_failures, trailing, first))));
    }
    return store;
}

}  // namespace veldrian
