/*
 * Converts GLONASS code-phase biases between their bit layout and a struct of optional raw values.
 * Which biases are present is held in the optionals alone: reading fills them from the 4-bit mask,
 * and writing derives the mask from them. Reading stops after the last bias and leaves
 * trailing_bits empty, whereas encoding appends those bits under the given policy.
 */
#include "rtcm/code_phase_bias.hpp"

#include <fmt/format.h>

namespace veldrian_core::rtcm::code_phase_bias {
namespace {

constexpr double kRawToMetres = 0.02;
constexpr std::int16_t kNoValue = -32768;
constexpr const char* kBiasNames[4] = {"L1 C/A code-phase bias", "L1 P code-phase bias", "L2 C/A code-phase bias",
                                       "L2 P code-phase bias"};

}  // namespace

std::uint8_t GlonassCodePhaseBiases::signal_mask() const noexcept {
    // With only the two C/A biases present the mask is 8 + 2 = 10.
    return static_cast<std::uint8_t>((l1_ca ? 8 : 0) | (l1_p ? 4 : 0) | (l2_ca ? 2 : 0) | (l2_p ? 1 : 0));
}

std::array<std::optional<double>, 4> GlonassCodePhaseBiases::biases_m() const noexcept {
    const auto metres = [](const std::optional<std::int16_t>& raw) -> std::optional<double> {
        // The no-value marker is filtered only in this conversion; a bias holding it still sets
        // its mask bit and is encoded unchanged. A raw 150 gives 3 m.
        if (!raw || *raw == kNoValue) return std::nullopt;
        return *raw * kRawToMetres;
    };
    return {metres(l1_ca), metres(l1_p), metres(l2_ca), metres(l2_p)};
}

std::expected<GlonassCodePhaseBiases, DecodeError> GlonassCodePhaseBiases::read(bits::BitReader& reader) {
    FieldReader f(reader);
    const auto number = static_cast<std::uint16_t>(f.u(12));
    // A failed read yields 0, so this test must precede the number comparison, or a truncated body
    // would be reported as the wrong message.
    if (f.failed()) return std::unexpected(f.failure());
    if (number != message_number) {
        return std::unexpected(
            DecodeError{error::Error::parse(fmt::format("message {} is not GLONASS code-phase biases 1230", number))});
    }
    GlonassCodePhaseBiases b;
    b.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    b.aligned = f.flag();
    b.reserved = static_cast<std::uint8_t>(f.u(3));
    const auto mask = static_cast<unsigned>(f.u(4));
    // The order must match signal_mask, highest bit first, because the biases follow each other in
    // the body without labels.
    std::optional<std::int16_t>* biases[4] = {&b.l1_ca, &b.l1_p, &b.l2_ca, &b.l2_p};
    for (unsigned k = 0; k < 4; ++k) {
        // After a failed read this may store a 0 bias, but the check below the loop then discards
        // the whole struct.
        if (mask >> (3 - k) & 1u) *biases[k] = static_cast<std::int16_t>(f.i(16));
    }
    if (f.failed()) return std::unexpected(f.failure());
    return b;
}

std::expected<EncodedBody, error::Error> GlonassCodePhaseBiases::encode_with_policy(RtcmPolicy policy) const {
    bits::FieldWriter w(message_number);
    std::expected<void, error::Error> ok = w.u("message number", message_number, 12);
    // The fields are wider in memory than in the message: a station ID above 4095 or a reserved
    // value above 7 is refused. Each later step runs only while ok holds, so the first refusal is
    // the one returned.
    if (ok) ok = w.u("reference station ID", reference_station_id, 12);
    if (ok) {
        w.flag(aligned);
        ok = w.u("reserved", reserved, 3);
    }
    if (ok) ok = w.u("signal mask", signal_mask(), 4);
    const std::optional<std::int16_t>* biases[4] = {&l1_ca, &l1_p, &l2_ca, &l2_p};
    for (unsigned k = 0; k < 4 && ok; ++k) {
        if (*biases[k]) ok = w.i(kBiasNames[k], **biases[k], 16);
    }
    if (!ok) return std::unexpected(std::move(ok.error()));
    auto departures = write_trailing(w, trailing_bits, policy == RtcmPolicy::Lenient);
    if (!departures) return std::unexpected(std::move(departures.error()));
    return EncodedBody{w.take_bytes(), std::move(*departures)};
}

}  // namespace veldrian_core::rtcm::code_phase_bias
