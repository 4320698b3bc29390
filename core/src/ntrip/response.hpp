// What an HTTP answer of a caster means for an NTRIP client: a correction
// stream, a sourcetable, or a refusal and why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veldrian_core::ntrip::response {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

struct NtripRejection {
    struct Unauthorized { bool operator==(const Unauthorized&) const = default; };
    struct MountpointNotFound { bool operator==(const MountpointNotFound&) const = default; };
    struct DigestRequired { bool operator==(const DigestRequired&) const = default; };
    struct CasterError { std::string reason; bool operator==(const CasterError&) const = default; };
    struct UnexpectedContentType { std::string content_type; bool operator==(const UnexpectedContentType&) const = default; };
    struct HttpError { std::uint16_t status = 0; std::string reason; bool operator==(const HttpError&) const = default; };
    // At most 256 bytes of the received input.
    struct MalformedHandshake { std::string prefix; bool operator==(const MalformedHandshake&) const = default; };

    std::variant<Unauthorized, MountpointNotFound, DigestRequired, CasterError, UnexpectedContentType, HttpError,
                 MalformedHandshake>
        value;

    // "unauthorized", "mountpoint_not_found", ... in variant order.
    std::string_view kind() const;
    friend bool operator==(const NtripRejection&, const NtripRejection&) = default;
};

inline constexpr std::size_t kMaxPrefixBytes = 256;
NtripRejection malformed_handshake(std::string_view received);

struct HttpClassification {
    enum class Kind : std::uint8_t { Stream = 0, Sourcetable = 1, Rejection = 2 };
    Kind kind = Kind::Stream;
    bool chunked = false;       // Stream and Sourcetable
    NtripRejection rejection;   // Rejection

    std::string_view kind_name() const;
};

HttpClassification classify_http_response(std::uint16_t status, std::string_view reason, const Headers& headers);
bool transfer_is_chunked(const Headers& headers);

// ASCII case-insensitive equality.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace veldrian_core::ntrip::response
