/*
 * Applies the policy to messages whose declared record count may differ from the records held, and
 * writes the bits that end such a message. Both functions append to the caller's departure list.
 */
#include "rtcm/counted.hpp"

#include "rtcm/encode_error.hpp"

namespace veldrian_core::rtcm {

std::expected<bool, error::Error> check_count(std::uint16_t message_number, std::string_view field,
                                              std::size_t declared, std::size_t held, RtcmPolicy policy,
                                              std::vector<RtcmDeparture>& departures) {
    // Lenient accepts only a shortage: 5 declared with 3 held records a departure and returns
    // true, while 6 held is an error under either policy.
    if (policy == RtcmPolicy::Lenient && held < declared) {
        departures.push_back(RtcmDeparture{departure::RecordsShort{message_number, declared, held}});
        return true;
    }
    if (held != declared) {
        return std::unexpected(
            error::Error::from(RtcmEncodeError{encode_error::CountMismatch{message_number, field, declared, held}}));
    }
    return false;
}

std::expected<void, error::Error> write_tail(bits::FieldWriter& writer, const TrailingBits& bits, bool short_list,
                                             RtcmPolicy policy, std::vector<RtcmDeparture>& departures) {
    // After a short list the bits go out as they are, with no padding test and no departure added.
    if (short_list) {
        for (bool b : bits) writer.flag(b);
        return {};
    }
    auto written = write_trailing(writer, bits, policy == RtcmPolicy::Lenient);
    if (!written) return std::unexpected(std::move(written.error()));
    for (RtcmDeparture& d : *written) departures.push_back(std::move(d));
    return {};
}

}  // namespace veldrian_core::rtcm
