/*
 * Drives an NTRIP connection from request to close by consuming received bytes and returning
 * events. Each pushed block is appended to one receive buffer, and a loop runs the step for the
 * current state until more input is needed or the machine closes. The status line selects a raw
 * stream, a sourcetable or HTTP headers, and the headers then select a stream, a sourcetable or a
 * rejection. Bytes left over after one state are handled by the next within the same push. Once
 * closed, the machine ignores input until it is reset or a new request is made.
 */
#include "ntrip/machine.hpp"

#include <algorithm>
#include <cmath>

#include "format/utf8.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::ntrip::machine {
namespace {

using response::NtripRejection;

std::string lossy(std::string_view bytes) {
    std::string out;
    format::append_utf8_lossy(out, bytes);
    return out;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Accepts an optional '+' and decimal digits up to 65535. The limit is checked after each digit,
// so the 32-bit value can't overflow: it is at most 65535 before the next multiplication. An empty
// piece or a lone '+' gives nullopt.
std::optional<std::uint16_t> parse_code(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The code and the trimmed reason of `rest`, split at its first white space.
std::optional<std::pair<std::uint16_t, std::string>> split_status(std::string_view rest) {
    std::size_t end = 0;
    while (end < rest.size() && !is_ascii_space(rest[end])) ++end;
    // "200 OK" gives 200 and "OK"; "200" alone gives 200 and an empty reason.
    auto code = parse_code(rest.substr(0, end));
    if (!code) return std::nullopt;
    return std::pair{*code, std::string(validate::trim_white_space(rest.substr(end)))};
}

// White space after the prefix is optional, so "ICY 200 OK" and "ICY200 OK" parse alike. The
// prefix itself is case-sensitive.
std::optional<std::pair<std::uint16_t, std::string>> parse_prefixed_status(std::string_view text,
                                                                           std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    std::string_view rest = text.substr(prefix.size());
    while (!rest.empty() && is_ascii_space(rest.front())) rest.remove_prefix(1);
    return split_status(rest);
}

// Lowers ASCII letters on a copy, so "Bad Password" matches too.
bool contains_password(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered.find("password") != std::string::npos;
}

}  // namespace

std::string_view state_name(NtripState state) {
    // Indexed by the enum's numeric value, so the names must stay in the order of NtripState.
    static constexpr std::string_view kNames[] = {"idle",      "awaiting_status", "awaiting_headers",
                                                  "streaming", "sourcetable",     "closed"};
    return kNames[static_cast<int>(state)];
}

std::string_view NtripEvent::kind() const {
    // Indexed by the variant's active alternative; reordering the alternatives of `value` means
    // reordering this table.
    static constexpr std::string_view kKinds[] = {"connected", "payload",          "sourcetable",
                                                  "rejected",  "stream_corrupted", "stream_ended"};
    return kKinds[value.index()];
}

// Move-assigns a freshly built machine that keeps just the configuration. Buffers, decoder, flags
// and the time of the last GGA all return to their initial values.
void NtripClientMachine::reset() { *this = NtripClientMachine(std::move(config_)); }

std::expected<std::string, error::Error> NtripClientMachine::connection_request() {
    auto bytes = config_.request_bytes();
    if (bytes) state_ = NtripState::AwaitingStatus;
    return bytes;
}

// Closing here is what ends the loop in push, so no further event follows a rejection.
void NtripClientMachine::reject(NtripRejection rejection, std::vector<NtripEvent>& events) {
    state_ = NtripState::Closed;
    events.push_back({NtripEvent::Rejected{std::move(rejection)}});
}

// Takes one line off the buffer without its LF or CR LF. Nullopt means either that the line is
// incomplete, with the bytes kept for the next push, or that the machine was just closed.
std::optional<std::string> NtripClientMachine::take_line_or_reject(std::vector<NtripEvent>& events) {
    const std::size_t lf = buffer_.find('\n');
    if (lf == std::string::npos) {
        // Bounds the memory a peer can make the buffer hold without sending a line end: 8192
        // waiting bytes are tolerated, 8193 are rejected.
        if (buffer_.size() > kMaxLineBytes) reject(response::malformed_handshake(buffer_), events);
        return std::nullopt;
    }
    std::size_t end = lf;
    if (end > 0 && buffer_[end - 1] == '\r') --end;
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, lf + 1);
    return line;
}

// Tries the revision 1 replies first, then HTTP. Each branch either sets the next state or
// rejects, so push can loop again at once.
void NtripClientMachine::status_line(const std::string& line, std::vector<NtripEvent>& events) {
    const std::string decoded = lossy(line);
    const std::string_view text = validate::trim_white_space(decoded);
    if (text.size() >= 8 && text.starts_with("ERROR - ")) {
        const std::string_view rest = text.substr(8);
        // "ERROR - Bad Password" becomes Unauthorized, while "ERROR - Mount Taken" becomes a
        // CasterError carrying "Mount Taken".
        if (contains_password(rest)) return reject({NtripRejection::Unauthorized{}}, events);
        return reject({NtripRejection::CasterError{std::string(rest)}}, events);
    }
    if (auto icy = parse_prefixed_status(text, "ICY")) {
        if (icy->first != 200) return reject({NtripRejection::HttpError{icy->first, std::move(icy->second)}}, events);
        state_ = NtripState::Streaming;
        chunked_ = false;
        // Some replies put an empty line between the status line and the data. It may not have
        // arrived yet, so the removal is left to stream_step.
        skip_leading_line_end_ = true;
        http_version_ = HttpVersion::Http10;
        events.push_back({NtripEvent::Connected{NtripHandshake{{}, request::NtripVersion::Rev1, false}}});
        return;
    }
    if (auto table = parse_prefixed_status(text, "SOURCETABLE")) {
        if (table->first != 200) {
            return reject({NtripRejection::HttpError{table->first, std::move(table->second)}}, events);
        }
        // No Connected event is sent for a table. sourcetable_started_ stays false, so header
        // lines ahead of the first record can be skipped.
        state_ = NtripState::Sourcetable;
        http_version_ = HttpVersion::Http10;
        return;
    }
    const bool http11 = text.starts_with("HTTP/1.1");
    // The length test comes first so that text[8] exists. In "HTTP/1.1 200 OK" that is the space,
    // and the code starts at index 9.
    if (text.size() >= 9 && (http11 || text.starts_with("HTTP/1.0")) && text[8] == ' ') {
        if (auto parsed = split_status(text.substr(9))) {
            status_ = parsed->first;
            reason_ = std::move(parsed->second);
            http_version_ = http11 ? HttpVersion::Http11 : HttpVersion::Http10;
            headers_.clear();
            header_bytes_ = 0;
            state_ = NtripState::AwaitingHeaders;
            return;
        }
    }
    // The line has already been cut from the buffer, so it is joined again with the bytes after it
    // to show what was received.
    reject(response::malformed_handshake(line + buffer_.substr(0, response::kMaxPrefixBytes)), events);
}

void NtripClientMachine::header_line(const std::string& line, std::vector<NtripEvent>& events) {
    // Counts lines without their line ends, summed over the whole header block. Lines without a
    // colon are dropped below but still count, so they can't be used to exceed the limit.
    header_bytes_ += line.size();
    if (header_bytes_ > kMaxHeaderBytes) return reject(response::malformed_handshake(buffer_), events);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    const std::string name = lossy(std::string_view(line).substr(0, colon));
    std::string_view value = std::string_view(line).substr(colon + 1);
    // One space after the colon is removed; other white space in the value is kept, whereas the
    // name is trimmed on both sides.
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers_.emplace_back(std::string(validate::trim_white_space(name)), lossy(value));
}

// Runs on the empty line that ends the headers. Body bytes already in the buffer are untouched and
// are processed by the next turn of the loop in push.
void NtripClientMachine::end_of_headers(std::vector<NtripEvent>& events) {
    auto classification = response::classify_http_response(status_.value_or(0), reason_, headers_);
    using Kind = response::HttpClassification::Kind;
    switch (classification.kind) {
        case Kind::Stream: {
            chunked_ = classification.chunked;
            state_ = NtripState::Streaming;
            const auto version =
                http_version_ == HttpVersion::Http11 ? request::NtripVersion::Rev2 : request::NtripVersion::Rev1;
            events.push_back({NtripEvent::Connected{NtripHandshake{headers_, version, chunked_}}});
            return;
        }
        case Kind::Sourcetable:
            sourcetable_chunked_ = classification.chunked;
            // The headers have already been consumed, so every body line belongs to the table,
            // even one that looks like "Name: value".
            sourcetable_started_ = true;
            state_ = NtripState::Sourcetable;
            return;
        case Kind::Rejection: return reject(std::move(classification.rejection), events);
    }
}

// Hands on everything in the buffer, either as it came or through the chunk decoder. Payload
// boundaries follow the pushed blocks and carry no meaning for the data.
void NtripClientMachine::stream_step(std::vector<NtripEvent>& events) {
    if (skip_leading_line_end_) {
        // A lone CR may be the first half of a CR LF split between two blocks, so the decision
        // waits for the next byte.
        if (buffer_.empty() || buffer_ == "\r") return;
        if (buffer_.front() == '\n') {
            buffer_.erase(0, 1);
        } else if (buffer_.starts_with("\r\n")) {
            buffer_.erase(0, 2);
        }
        // Cleared even if no line end was found, so that at most one is removed and later data
        // starting with LF stays intact.
        skip_leading_line_end_ = false;
    }
    if (buffer_.empty()) return;
    std::string bytes = std::move(buffer_);
    buffer_.clear();
    if (!chunked_) {
        events.push_back({NtripEvent::Payload{std::move(bytes)}});
        return;
    }
    std::string decoded;
    // The decoder keeps its state between calls, so a chunk may span several blocks. On an error,
    // the output decoded from this block is not reported.
    if (auto pushed = decoder_.push_into(bytes, decoded); !pushed) {
        state_ = NtripState::Closed;
        events.push_back({NtripEvent::StreamCorrupted{pushed.error().display()}});
        return;
    }
    // Framing bytes alone can leave nothing decoded, and then no empty payload is sent. Data goes
    // out before StreamEnded, so the last bytes aren't lost.
    if (!decoded.empty()) events.push_back({NtripEvent::Payload{std::move(decoded)}});
    if (decoder_.finished()) {
        state_ = NtripState::Closed;
        events.push_back({NtripEvent::StreamEnded{}});
    }
}

// Adds one line to the table text and returns true once the machine has closed, by the end line, a
// failed parse or the size limit. Callers must stop feeding lines then.
bool NtripClientMachine::push_sourcetable_line(std::string_view line, std::vector<NtripEvent>& events) {
    const std::string text = lossy(line);
    const std::string_view tag = validate::trim_white_space(std::string_view(text).substr(0, text.find(';')));
    using response::equals_ignoring_ascii_case;
    const bool end_line = equals_ignoring_ascii_case(tag, "ENDSOURCETABLE");
    if (!sourcetable_started_) {
        if (text.empty()) return false;
        const bool record = end_line || equals_ignoring_ascii_case(tag, "CAS") ||
                            equals_ignoring_ascii_case(tag, "NET") || equals_ignoring_ascii_case(tag, "STR");
        // Before the table starts, "Server: x" is skipped as a header, but "STR;a:b" has a record
        // tag and starts it. A line with neither a tag nor a colon starts it too.
        if (!record && text.find(':') != std::string::npos) return false;
        sourcetable_started_ = true;
    }
    sourcetable_text_ += text;
    // Line ends are normalized to CR LF, whichever form arrived, and count toward the size limit.
    sourcetable_text_ += "\r\n";
    if (sourcetable_text_.size() > kMaxSourcetableBytes) {
        // The bytes still unread in the receive buffer: after this line when
        // the lines come straight from it.
        const std::size_t unread = sourcetable_chunked_ ? 0 : std::min(drained_, buffer_.size());
        reject(response::malformed_handshake(std::string_view(buffer_).substr(unread)), events);
        return true;
    }
    if (end_line) {
        finish_sourcetable(events);
        return true;
    }
    return false;
}

// Splits complete lines from the decoded text if the body is chunked, otherwise from the receive
// buffer. An unfinished last line stays there for the next call.
bool NtripClientMachine::drain_sourcetable_lines(std::vector<NtripEvent>& events) {
    std::string& source = sourcetable_chunked_ ? sourcetable_pending_ : buffer_;
    // Lines are read in place and the consumed prefix dropped once, so a
    // table arriving in one block costs one pass.
    std::size_t start = 0;
    bool done = false;
    for (;;) {
        const std::size_t lf = source.find('\n', start);
        if (lf == std::string::npos) break;
        std::size_t end = lf;
        if (end > start && source[end - 1] == '\r') --end;
        const std::string_view line = std::string_view(source).substr(start, end - start);
        start = lf + 1;
        // Must be set before the call below, which may reject and then needs to know where the
        // unread bytes begin.
        drained_ = start;
        if (push_sourcetable_line(line, events)) {
            done = true;
            break;
        }
    }
    drained_ = 0;
    // Done after the loop because `line` is a view into this string, and erasing earlier would
    // shift the bytes under it.
    source.erase(0, start);
    if (done) return true;
    if (source.size() > kMaxLineBytes) {
        reject(response::malformed_handshake(source), events);
        return true;
    }
    return false;
}

// Parses the collected text and closes in either case; a table that fails to parse is reported as
// StreamCorrupted.
void NtripClientMachine::finish_sourcetable(std::vector<NtripEvent>& events) {
    auto table = sourcetable::parse_sourcetable(sourcetable_text_);
    state_ = NtripState::Closed;
    if (table) {
        events.push_back({NtripEvent::SourcetableReceived{std::move(*table)}});
    } else {
        events.push_back({NtripEvent::StreamCorrupted{table.error().display()}});
    }
}

// Returns true if the machine has closed and false if it needs more input.
bool NtripClientMachine::sourcetable_step(std::vector<NtripEvent>& events) {
    if (!sourcetable_chunked_) return drain_sourcetable_lines(events);
    if (!buffer_.empty()) {
        const std::string bytes = std::move(buffer_);
        buffer_.clear();
        if (auto pushed = decoder_.push_into(bytes, sourcetable_pending_); !pushed) {
            state_ = NtripState::Closed;
            events.push_back({NtripEvent::StreamCorrupted{pushed.error().display()}});
            return true;
        }
    }
    if (drain_sourcetable_lines(events)) return true;
    if (decoder_.finished()) {
        // The chunked body is complete, so text without a final LF is a whole last line. If that
        // line closes the machine, finishing again would produce a second closing event.
        if (!sourcetable_pending_.empty()) {
            const std::string last = std::move(sourcetable_pending_);
            sourcetable_pending_.clear();
            if (push_sourcetable_line(last, events)) return true;
        }
        finish_sourcetable(events);
        return true;
    }
    return false;
}

// Every turn of the loop changes state, consumes a line or returns, so it ends. One block holding
// status, headers and data can yield several events, in the order received.
std::vector<NtripEvent> NtripClientMachine::push(std::string_view bytes) {
    std::vector<NtripEvent> events;
    if (state_ == NtripState::Closed) return events;
    buffer_.append(bytes);
    for (;;) {
        switch (state_) {
            // Bytes pushed before connection_request was called are read as a reply all the same.
            case NtripState::Idle: state_ = NtripState::AwaitingStatus; continue;
            case NtripState::AwaitingStatus: {
                auto line = take_line_or_reject(events);
                if (!line) return events;
                status_line(*line, events);
                continue;
            }
            case NtripState::AwaitingHeaders: {
                auto line = take_line_or_reject(events);
                if (!line) return events;
                if (line->empty()) {
                    end_of_headers(events);
                } else {
                    header_line(*line, events);
                }
                continue;
            }
            case NtripState::Streaming: stream_step(events); return events;
            case NtripState::Sourcetable:
                // True means the state is now Closed, and the next turn returns the events.
                if (sourcetable_step(events)) continue;
                return events;
            case NtripState::Closed: return events;
        }
    }
}

// For the end of the connection. Only a sourcetable in progress yields events, since it may end
// without an end line; in other states nothing is returned and the state stays as it is.
std::vector<NtripEvent> NtripClientMachine::finish() {
    std::vector<NtripEvent> events;
    if (state_ != NtripState::Sourcetable) return events;
    std::string& source = sourcetable_chunked_ ? sourcetable_pending_ : buffer_;
    if (!source.empty()) {
        const std::string last = std::move(source);
        source.clear();
        push_sourcetable_line(last, events);
    }
    // The last line may already have closed the machine through the end line or the size limit,
    // hence the second look at the state.
    if (state_ == NtripState::Sourcetable) finish_sourcetable(events);
    return events;
}

std::optional<std::string> NtripClientMachine::gga_message(double now_s, const gga::GgaPosition& position,
                                                           double utc_seconds_of_day) {
    if (state_ != NtripState::Streaming || !config_.gga_interval_s || !std::isfinite(now_s)) return std::nullopt;
    // The first call while streaming passes at once. With an interval of 10 and a last send at
    // 100, 109.9 gives nothing and 110 sends; a time before the last send gives nothing.
    if (last_gga_s_ && !(now_s >= *last_gga_s_ && now_s - *last_gga_s_ >= *config_.gga_interval_s)) {
        return std::nullopt;
    }
    auto sentence = gga::format_gga(position, utc_seconds_of_day);
    if (!sentence) return std::nullopt;
    // Stored after formatting succeeds, so a position that was refused doesn't use up the interval
    // and the next call can try again.
    last_gga_s_ = now_s;
    return std::move(*sentence);
}

}  // namespace veldrian_core::ntrip::machine
