// Any bytes into the CODE DCB reader, with and without product metadata,
// under both policies and with rows that do not read listed or refused: a
// set or a typed refusal, never a crash. A set read back must also restate
// through the writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bias/code_dcb.hpp"

namespace {

namespace bias = veldrian_core::bias;

void read_with(std::span<const std::uint8_t> input, const std::optional<bias::CodeDcbOptions>& options,
               bias::BiasReadPolicy policy, bias::DcbUnreadRows unread = bias::DcbUnreadRows::List) {
    auto parsed = bias::parse_code_dcb_input(input, options, policy, unread);
    if (parsed) {
        (void)bias::write_code_dcb_bytes(parsed->first);
    } else {
        (void)parsed.error().message();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const bias::CodeDcbOptions options{"P1", "P2", 2010, 6, bias::TimeScale::Gpst,
                                       bias::GnssSystem::Gps};
    read_with(input, std::nullopt, bias::BiasReadPolicy::Strict);
    read_with(input, std::nullopt, bias::BiasReadPolicy::Lenient);
    read_with(input, options, bias::BiasReadPolicy::Strict);
    read_with(input, std::nullopt, bias::BiasReadPolicy::Strict, bias::DcbUnreadRows::Refuse);
    return 0;
}
