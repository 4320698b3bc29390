// The client side of NTRIP (revisions 1 and 2) as a state machine that does no
// input or output: the caller owns the connection, sends the request bytes,
// pushes every received block and acts on the events. The only time it knows
// is the `now_s` the caller passes to gga_message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ntrip/chunk.hpp"
#include "ntrip/gga.hpp"
#include "ntrip/request.hpp"
#include "ntrip/response.hpp"
#include "ntrip/sourcetable.hpp"

namespace veldrian_core::ntrip::machine {

enum class NtripState : std::uint8_t { Idle, AwaitingStatus, AwaitingHeaders, Streaming, Sourcetable, Closed };
std::string_view state_name(NtripState state);

struct NtripHandshake {
    response::Headers headers;
    request::NtripVersion version = request::NtripVersion::Rev1;
    bool chunked = false;
};

struct NtripEvent {
    struct Connected { NtripHandshake handshake; };
    struct Payload { std::string bytes; };
    struct SourcetableReceived { sourcetable::Sourcetable table; };
    struct Rejected { response::NtripRejection rejection; };
    struct StreamCorrupted { std::string detail; };
    struct StreamEnded {};
    std::variant<Connected, Payload, SourcetableReceived, Rejected, StreamCorrupted, StreamEnded> value;

    // "connected", "payload", "sourcetable", "rejected", "stream_corrupted", "stream_ended".
    std::string_view kind() const;
};

inline constexpr std::size_t kMaxLineBytes = 8192;
inline constexpr std::size_t kMaxHeaderBytes = 65536;
inline constexpr std::size_t kMaxSourcetableBytes = 4u * 1024u * 1024u;

class NtripClientMachine {
public:
    explicit NtripClientMachine(request::NtripConfig config) : config_(std::move(config)) {}

    std::vector<NtripEvent> push(std::string_view bytes);
    std::vector<NtripEvent> finish();
    void reset();
    // On success the state becomes awaiting_status and nothing else changes.
    std::expected<std::string, error::Error> connection_request();
    std::optional<std::string> gga_message(double now_s, const gga::GgaPosition& position, double utc_seconds_of_day);
    NtripState state() const { return state_; }
    const request::NtripConfig& config() const { return config_; }

private:
    enum class HttpVersion : std::uint8_t { Unknown, Http10, Http11 };

    std::optional<std::string> take_line_or_reject(std::vector<NtripEvent>& events);
    void status_line(const std::string& line, std::vector<NtripEvent>& events);
    void header_line(const std::string& line, std::vector<NtripEvent>& events);
    void end_of_headers(std::vector<NtripEvent>& events);
    void stream_step(std::vector<NtripEvent>& events);
    bool sourcetable_step(std::vector<NtripEvent>& events);
    bool drain_sourcetable_lines(std::vector<NtripEvent>& events);
    bool push_sourcetable_line(std::string_view line, std::vector<NtripEvent>& events);
    void finish_sourcetable(std::vector<NtripEvent>& events);
    void reject(response::NtripRejection rejection, std::vector<NtripEvent>& events);

    request::NtripConfig config_;
    NtripState state_ = NtripState::Idle;
    std::string buffer_;
    std::optional<std::uint16_t> status_;
    std::string reason_;
    response::Headers headers_;
    std::size_t header_bytes_ = 0;
    HttpVersion http_version_ = HttpVersion::Unknown;
    bool chunked_ = false;
    bool skip_leading_line_end_ = false;
    bool sourcetable_chunked_ = false;
    bool sourcetable_started_ = false;
    chunk::ChunkedDecoder decoder_;
    std::string sourcetable_text_;
    std::string sourcetable_pending_;
    std::optional<double> last_gga_s_;
    std::size_t drained_ = 0;  // bytes of the line source already split off
};

}  // namespace veldrian_core::ntrip::machine
