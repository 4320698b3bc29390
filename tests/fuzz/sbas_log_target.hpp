// The entry of both SBAS log targets: the first byte picks the policy and
// whether a reference week resolves 10-bit weeks, the rest is the log, read
// once whole and once line by line. The seed makers write that same byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sbas/format/log.hpp"

namespace {

namespace sbas_log_target {

namespace sf = veldrian_core::sbas::format;

using LogReader = decltype(&sf::parse_ems_log);
using LinesReader = decltype(&sf::parse_ems_lines);

int run(const uint8_t* data, size_t size, LogReader read_log, LinesReader read_lines) {
    if (size == 0) return 0;
    sf::SbasLogOptions options;
    options.policy = (data[0] & 1) ? veldrian_core::sbas::SbasPolicy::Lenient : veldrian_core::sbas::SbasPolicy::Strict;
    if (data[0] & 2) options.reference_week = 2086;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto log = read_log(text, options);
    static_cast<void>(log);
    auto lines = read_lines(text);
    static_cast<void>(lines);
    return 0;
}

}  // namespace sbas_log_target

}  // namespace
