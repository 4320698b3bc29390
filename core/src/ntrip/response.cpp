/*
 * Decides what an HTTP reply means for an NTRIP client: a data stream, a sourcetable or a
 * rejection with its cause. The status is examined first, then Content-Type for 200 or the
 * authentication challenges for 401. Header names and the tokens compared here ignore ASCII case,
 * and comma-separated values are walked by one shared helper. Nothing is kept between calls.
 */
#include "ntrip/response.hpp"

#include <array>

namespace veldrian_core::ntrip::response {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Calls `piece` for each comma-separated piece of `value` until it returns false.
template <typename F>
bool each_piece(std::string_view value, F&& piece) {
    // "a,b" gives "a" and "b"; an empty value gives one empty piece, and a trailing comma gives a
    // last empty one. The result is false if the callback stopped the walk.
    for (;;) {
        const std::size_t comma = value.find(',');
        if (!piece(value.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        value.remove_prefix(comma + 1);
    }
}

HttpClassification rejection(NtripRejection r) {
    return HttpClassification{HttpClassification::Kind::Rejection, false, std::move(r)};
}

// Reports DigestRequired only if Digest is the sole scheme offered. Any other scheme, or no
// challenge at all, gives plain Unauthorized.
HttpClassification classify_unauthorized(const Headers& headers) {
    bool digest = false;
    for (const auto& [name, value] : headers) {
        if (!equals_ignoring_ascii_case(name, "www-authenticate")) continue;
        bool other = false;
        each_piece(value, [&](std::string_view piece) {
            while (!piece.empty() && is_space(piece.front())) piece.remove_prefix(1);
            std::size_t end = 0;
            while (end < piece.size() && !is_space(piece[end])) ++end;
            const std::string_view word = piece.substr(0, end);
            // Commas separate both challenges and their parameters. In `Digest realm="x",
            // nonce="y"` the second piece starts with a word containing '=', so it is taken as a
            // parameter and not as a scheme.
            if (word.empty() || word.find('=') != std::string_view::npos) return true;
            if (equals_ignoring_ascii_case(word, "digest")) {
                digest = true;
                return true;
            }
            other = true;
            return false;
        });
        // Another scheme settles the answer, even if Digest was seen before it.
        if (other) return rejection({NtripRejection::Unauthorized{}});
    }
    if (digest) return rejection({NtripRejection::DigestRequired{}});
    return rejection({NtripRejection::Unauthorized{}});
}

}  // namespace

// Folds only A to Z, so the result doesn't depend on the locale and bytes above 0x7F must match
// exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view NtripRejection::kind() const {
    // The order must follow the alternatives of the variant `value`, whose index selects the name.
    static constexpr std::array<std::string_view, 7> kNames{
        "unauthorized",          "mountpoint_not_found", "digest_required",    "caster_error",
        "unexpected_content_type", "http_error",         "malformed_handshake"};
    return kNames[value.index()];
}

// Keeps at most kMaxPrefixBytes of the input, so callers may pass a whole buffer; shorter input is
// kept in full.
NtripRejection malformed_handshake(std::string_view received) {
    return {NtripRejection::MalformedHandshake{std::string(received.substr(0, kMaxPrefixBytes))}};
}

std::string_view HttpClassification::kind_name() const {
    switch (kind) {
        case Kind::Stream: return "stream";
        case Kind::Sourcetable: return "sourcetable";
        case Kind::Rejection: return "rejection";
    }
    // Reached only if `kind` holds a value outside the enumerators.
    return "rejection";
}

bool transfer_is_chunked(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        if (!equals_ignoring_ascii_case(name, "transfer-encoding")) continue;
        bool chunked = false;
        each_piece(value, [&](std::string_view piece) {
            chunked = equals_ignoring_ascii_case(trim(piece), "chunked");
            // Stops at the first match; otherwise the next piece would overwrite the flag. "gzip,
            // chunked" gives true on its second piece.
            return !chunked;
        });
        if (chunked) return true;
    }
    return false;
}

// The reason text is used only for the general HttpError; 401 and 404 have rejections of their
// own.
HttpClassification classify_http_response(std::uint16_t status, std::string_view reason, const Headers& headers) {
    if (status == 200) {
        for (const auto& [name, value] : headers) {
            if (!equals_ignoring_ascii_case(name, "content-type")) continue;
            // Parameters after ';' are cut off, so "GNSS/Data; x=1" compares as "gnss/data".
            std::string media(trim(std::string_view(value).substr(0, value.find(';'))));
            for (char& c : media) c = lower(c);
            // The first Content-Type header decides, and later ones are not read. A reply without
            // any also ends up as a stream.
            if (media == "gnss/data") break;
            if (media == "gnss/sourcetable") {
                return {HttpClassification::Kind::Sourcetable, transfer_is_chunked(headers), {}};
            }
            return rejection({NtripRejection::UnexpectedContentType{std::move(media)}});
        }
        return {HttpClassification::Kind::Stream, transfer_is_chunked(headers), {}};
    }
    if (status == 404) return rejection({NtripRejection::MountpointNotFound{}});
    if (status == 401) return classify_unauthorized(headers);
    return rejection({NtripRejection::HttpError{status, std::string(reason)}});
}

}  // namespace veldrian_core::ntrip::response
