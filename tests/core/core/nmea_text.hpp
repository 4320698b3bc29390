// NMEA sentence texts for the tests: "$<body>*<checksum>" with the checksum
// the body needs, and an optional line ending.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace veldrian_test {

inline std::string nmea_line(std::string_view body, std::string_view ending = "") {
    std::uint8_t sum = 0;
    for (char c : body) sum ^= static_cast<std::uint8_t>(c);
    return fmt::format("${}*{:02X}{}", body, sum, ending);
}

}  // namespace veldrian_test
