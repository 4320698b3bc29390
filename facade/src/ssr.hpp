// The facade's SSR ingestion: a whole RTCM 3 byte string into a correction
// store at one receiver time. The lossy form records what the store refused
// and never fails; the strict form fails at the first failure in stream order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "error.hpp"
#include "rtcm/mod.hpp"
#include "ssr/store.hpp"

namespace veldrian {

// A message the store refused: its RTCM number and the refusal.
struct SsrIngestRefusal {
    std::uint16_t message_number = 0;
    veldrian_core::error::Error error;
    friend bool operator==(const SsrIngestRefusal&, const SsrIngestRefusal&) = default;
};

struct SsrRtcmIngest {
    veldrian_core::ssr::SsrCorrectionStore store{veldrian_core::ssr::OrbitReferencePoint::AntennaPhaseCenter};
    veldrian_core::rtcm::StreamDiagnostics diagnostics;
    std::vector<SsrIngestRefusal> refusals;
    std::size_t trailing_partial_frame_len = 0;
};

// Under LENIENT framing; frames that do not decode stay in the diagnostics.
// Orbit corrections refer to `point`: the antenna phase centre unless asked.
SsrRtcmIngest ssr_store_from_rtcm(
    std::span<const std::uint8_t> bytes, const veldrian_core::ssr::SsrWeekTow& receiver,
    veldrian_core::ssr::OrbitReferencePoint point = veldrian_core::ssr::OrbitReferencePoint::AntennaPhaseCenter);

// Under STRICT framing; also fails when any byte lies outside CRC-valid frames.
std::expected<veldrian_core::ssr::SsrCorrectionStore, Error> ssr_store_from_rtcm_strict(
    std::span<const std::uint8_t> bytes, const veldrian_core::ssr::SsrWeekTow& receiver,
    veldrian_core::ssr::OrbitReferencePoint point = veldrian_core::ssr::OrbitReferencePoint::AntennaPhaseCenter);

}  // namespace veldrian
