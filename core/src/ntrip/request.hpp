// One NTRIP connection's configuration and the exact bytes of the GET request
// that opens it. Checks run each time the request is produced, so a
// configuration with forbidden bytes can be held but never sent.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ntrip/response.hpp"

namespace veldrian_core::ntrip::request {

enum class NtripVersion : std::uint8_t { Rev1 = 0, Rev2 = 1 };
std::string_view version_name(NtripVersion version);

struct NtripCredentials {
    std::string username;
    std::string password;
};

struct NtripConfig {
    std::string host;
    std::uint16_t port = 2101;
    std::string mountpoint;  // empty: the sourcetable
    NtripVersion version = NtripVersion::Rev2;
    std::optional<NtripCredentials> credentials;
    std::string user_agent_product = "veldrian/3.0.3";
    std::optional<double> gga_interval_s;

    static NtripConfig defaults() { return NtripConfig{}; }

    std::expected<std::string, error::Error> validated_path() const;
    std::expected<response::Headers, error::Error> common_headers() const;
    std::expected<std::string, error::Error> request_bytes() const;
    // rev2 only: the path and headers that request_bytes writes.
    std::expected<std::pair<std::string, response::Headers>, error::Error> request_headers() const;
};

std::expected<void, error::Error> validate_config(const NtripConfig& config);

// RFC 4648 Base64, standard alphabet, padded.
std::string base64(std::string_view bytes);

}  // namespace veldrian_core::ntrip::request
