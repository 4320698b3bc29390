/*
 * Checks a connection's configuration and writes the GET request that opens it. The path and the
 * headers are built by separate methods that each validate first, and both request_bytes and
 * request_headers combine them, so the two outputs agree. The revision decides the HTTP version
 * and which headers appear. Credentials are sent as Basic authorization, using the Base64 encoder
 * here.
 */
#include "ntrip/request.hpp"

#include <cmath>

namespace veldrian_core::ntrip::request {
namespace {

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::unexpected<error::Error> refuse(const char* message) { return std::unexpected(error::Error::invalid_input(message)); }

}  // namespace

std::string_view version_name(NtripVersion version) { return version == NtripVersion::Rev1 ? "rev1" : "rev2"; }

// Every three bytes become four characters of six bits each: "Man" gives "TWFu". A remainder is
// padded, so "Ma" gives "TWE=" and "M" gives "TQ=="; empty input gives an empty string.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t matter where char is signed: a byte above 0x7F would otherwise be
        // sign-extended and spoil the higher bits.
        const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        // No mask is needed, as v has 24 bits and the shift leaves six.
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (left == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Returns the first problem found. The text fields checked here are copied into the request
// unescaped, except the credentials, so a line break in one could end its line and start another
// header.
std::expected<void, error::Error> validate_config(const NtripConfig& config) {
    if (has_line_break(config.host)) return refuse("NTRIP host must not contain CR or LF");
    for (char c : config.mountpoint) {
        const auto b = static_cast<unsigned char>(c);
        // A space would end the path early in the request line, and CR and LF fall below 0x20.
        // Bytes from 0x80 up pass, and so does an empty mountpoint, which gives the path "/".
        if (b < 0x20 || b == ' ' || b == '/' || b == '?' || b == 0x7F) {
            return refuse("NTRIP mountpoint contains a forbidden byte");
        }
    }
    std::size_t slashes = 0;
    bool product_ok = true;
    for (char c : config.user_agent_product) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b == 0x7F) product_ok = false;
        if (c == '/') ++slashes;
    }
    // "veldrian/3.0.3" passes; "veldrian" and "a/b/c" fail on the slash count.
    if (!product_ok || slashes != 1) return refuse("user_agent_product must be name/version with no whitespace");
    if (config.credentials) {
        // Basic authorization joins name and password with ':', and the reader splits at the first
        // one. A colon in the password is therefore allowed.
        if (config.credentials->username.find(':') != std::string::npos) {
            return refuse("NTRIP username must not contain ':'");
        }
        if (has_line_break(config.credentials->username) || has_line_break(config.credentials->password)) {
            return refuse("NTRIP credentials must not contain CR or LF");
        }
    }
    // Written as a negated conjunction so that NaN, infinity, zero and negative values are all
    // refused. An unset interval is valid.
    if (config.gga_interval_s && !(std::isfinite(*config.gga_interval_s) && *config.gga_interval_s > 0.0)) {
        return refuse("gga_interval_s must be finite and positive");
    }
    return {};
}

std::expected<std::string, error::Error> NtripConfig::validated_path() const {
    if (auto valid = validate_config(*this); !valid) return std::unexpected(std::move(valid.error()));
    return "/" + mountpoint;
}

// The order of insertion is the order on the wire. Revision 1 gets just User-Agent and, if
// credentials are set, Authorization.
std::expected<response::Headers, error::Error> NtripConfig::common_headers() const {
    if (auto valid = validate_config(*this); !valid) return std::unexpected(std::move(valid.error()));
    response::Headers headers;
    const bool rev2 = version == NtripVersion::Rev2;
    if (rev2) {
        headers.emplace_back("Host", host + ":" + std::to_string(port));
        headers.emplace_back("Ntrip-Version", "Ntrip/2.0");
    }
    headers.emplace_back("User-Agent", "NTRIP " + user_agent_product);
    if (credentials) {
        headers.emplace_back("Authorization", "Basic " + base64(credentials->username + ":" + credentials->password));
    }
    if (rev2) headers.emplace_back("Connection", "close");
    return headers;
}

std::expected<std::string, error::Error> NtripConfig::request_bytes() const {
    auto path = validated_path();
    if (!path) return std::unexpected(std::move(path.error()));
    auto headers = common_headers();
    if (!headers) return std::unexpected(std::move(headers.error()));
    std::string out = "GET " + *path + (version == NtripVersion::Rev2 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    for (const auto& [name, value] : *headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // The empty line ends the header block; without it the server would keep waiting for more
    // headers.
    out += "\r\n";
    return out;
}

std::expected<std::pair<std::string, response::Headers>, error::Error> NtripConfig::request_headers() const {
    if (version == NtripVersion::Rev1) return refuse("request_headers is only defined for NTRIP rev2");
    auto path = validated_path();
    if (!path) return std::unexpected(std::move(path.error()));
    auto headers = common_headers();
    if (!headers) return std::unexpected(std::move(headers.error()));
    return std::pair{std::move(*path), std::move(*headers)};
}

}  // namespace veldrian_core::ntrip::request
