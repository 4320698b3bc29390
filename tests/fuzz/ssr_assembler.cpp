// The chunked stream assembler on arbitrary bytes: the first byte picks the
// policy and the next four the cycle of chunk sizes. Pushing the rest in
// those chunks and finishing gives the messages and diagnostics of the
// whole-buffer stream decoder, and one error entry per skipped frame with
// that frame's text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "rtcm/assembler.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

constexpr std::size_t kHead = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) return 0;
    const auto policy = (data[0] & 1) ? rtcm::RtcmPolicy::Lenient : rtcm::RtcmPolicy::Strict;
    const std::span<const std::uint8_t> stream(data + kHead, size - kHead);

    rtcm::SsrStreamAssembler assembler(policy);
    std::vector<rtcm::Message> messages;
    std::vector<std::string> errors;
    const auto take = [&](std::vector<rtcm::SsrStreamAssembler::Result> results) {
        for (auto& r : results) {
            if (r) {
                messages.push_back(std::move(*r));
            } else {
                errors.push_back(r.error().display());
            }
        }
    };
    std::size_t at = 0;
    for (std::size_t turn = 0; at < stream.size(); ++turn) {
        const std::size_t chunk = std::min<std::size_t>(data[1 + turn % 4] + 1u, stream.size() - at);
        take(assembler.push(stream.subspan(at, chunk)));
        at += chunk;
        if (assembler.stream_offset() + assembler.retained_len() != at) std::abort();
    }
    take(assembler.finish());

    const rtcm::RtcmStream whole = rtcm::decode_stream_with_policy(stream, policy);
    if (messages != whole.messages) std::abort();
    if (assembler.diagnostics() != whole.diagnostics) std::abort();
    if (errors.size() != whole.diagnostics.skipped_frames.size()) std::abort();
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i] != "parse error: " + whole.diagnostics.skipped_frames[i].display()) std::abort();
    }
    return 0;
}
