#include "ssr.hpp"

#include <fmt/format.h>

#include "rtcm/assembler.hpp"

namespace veldrian {
namespace {

using veldrian_core::rtcm::SsrStreamAssembler;
using veldrian_core::ssr::OrbitReferencePoint;
using veldrian_core::ssr::SsrCorrectionStore;

struct Assembled {
    std::vector<SsrStreamAssembler::Result> results;
    veldrian_core::rtcm::StreamDiagnostics diagnostics;
    std::size_t trailing = 0;
};

Assembled assemble(std::span<const std::uint8_t> bytes, veldrian_core::rtcm::RtcmPolicy policy) {
    SsrStreamAssembler assembler(policy);
    Assembled out;
    out.results = assembler.push(bytes);
    out.trailing = assembler.retained_len();
    auto rest = assembler.finish();
    out.results.insert(out.results.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    out.diagnostics = assembler.diagnostics();
    return out;
}

Error ingest_error(veldrian_core::error::Error e) { return Error{error_case::SsrIngest{std::move(e)}}; }

}  // namespace

SsrRtcmIngest ssr_store_from_rtcm(std::span<const std::uint8_t> bytes, const veldrian_core::ssr::SsrWeekTow& receiver,
                                  OrbitReferencePoint point) {
    Assembled a = assemble(bytes, veldrian_core::rtcm::RtcmPolicy::Lenient);
    SsrRtcmIngest out;
    out.store = SsrCorrectionStore(point);
    for (const auto& r : a.results) {
        if (!r) continue;
        if (auto done = out.store.ingest(*r, receiver); !done) {
            out.refusals.push_back({r->message_number(), std::move(done.error())});
        }
    }
    out.diagnostics = std::move(a.diagnostics);
    out.trailing_partial_frame_len = a.trailing;
    return out;
}

std::expected<SsrCorrectionStore, Error> ssr_store_from_rtcm_strict(std::span<const std::uint8_t> bytes,
                                                                    const veldrian_core::ssr::SsrWeekTow& receiver,
                                                                    OrbitReferencePoint point) {
    Assembled a = assemble(bytes, veldrian_core::rtcm::RtcmPolicy::Strict);
    SsrCorrectionStore store(point);
    for (const auto& r : a.results) {
        if (!r) return std::unexpected(ingest_error(r.error()));
        if (auto done = store.ingest(*r, receiver); !done) return std::unexpected(ingest_error(done.error()));
    }
    if (a.diagnostics.resync_bytes != 0 || a.diagnostics.crc_failures != 0) {
        return std::unexpected(ingest_error(veldrian_core::error::Error::parse(fmt::format(
            "RTCM input has {} bytes outside CRC-valid frames ({} CRC-24Q failures, {} bytes from an unfinished frame "
            "at the end)",
            a.diagnostics.resync_bytes, a.diagnostics.crc_failures, a.trailing))));
    }
    return store;
}

}  // namespace veldrian
