// The SBAS EMS log reader on raw text: the first byte picks the policy and
// whether a reference week resolves 10-bit weeks, the rest is the log.
// Every input gives a log or a typed refusal.
#include <cstddef>
#include <cstdint>

#include "sbas_log_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return sbas_log_target::run(data, size, veldrian_core::sbas::format::parse_ems_log,
                                veldrian_core::sbas::format::parse_ems_lines);
}
