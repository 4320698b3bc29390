/*
 * Decodes chunked bodies with a state machine that can stop at any byte and go on in the next
 * call. The phases run from SizeLine through Data and DataEnd back to SizeLine, until a size of
 * zero leads to Trailers and a blank line ends the body. Input that cannot go straight to the
 * output waits in buffer_, with consumed_ marking how much of it is used. push wraps push_into,
 * which does the work, and errors pass through poison so that later calls can repeat them.
 */
#include "ntrip/chunk.hpp"

#include <algorithm>

namespace veldrian_core::ntrip::chunk {
namespace {

bool is_chunk_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The -1 lets the size parser tell a character that is no hex digit from the digit 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Assigning a fresh decoder clears every field at once, including the poison, the finished flag
// and any unread bytes.
void ChunkedDecoder::reset() { *this = ChunkedDecoder(); }

// The message is copied before it is moved into the error, because push_into builds the same error
// again from poisoned_ on later calls.
error::Error ChunkedDecoder::poison(std::string message) {
    poisoned_ = message;
    return error::Error::parse(std::move(message));
}

ChunkedDecoder::LineRead ChunkedDecoder::read_line(std::string& line) {
    const std::string_view rest = std::string_view(buffer_).substr(consumed_);
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
        // Without this limit a line that never ends would grow the buffer with each block. None
        // leaves consumed_ alone, so the next call searches again from the start of the same line.
        if (rest.size() > kMaxLineBytes) {
            poison("chunk line too long");
            return LineRead::Poisoned;
        }
        return LineRead::None;
    }
    std::string_view taken = rest.substr(0, lf);
    if (!taken.empty() && taken.back() == '\r') taken.remove_suffix(1);
    line.assign(taken);
    consumed_ += lf + 1;
    return LineRead::Line;
}

std::expected<std::string, error::Error> ChunkedDecoder::push(std::string_view bytes) {
    std::string out;
    if (auto pushed = push_into(bytes, out); !pushed) return std::unexpected(std::move(pushed.error()));
    return out;
}

std::expected<void, error::Error> ChunkedDecoder::push_into(std::string_view bytes, std::string& out) {
    if (poisoned_) return std::unexpected(error::Error::parse(*poisoned_));
    // Once the body has ended, further input is ignored and the call succeeds without output.
    if (finished_) return {};
    const std::size_t out_start = out.size();
    // The consumed prefix is dropped once per call, so a long body costs one
    // move of the unread tail per block rather than one per chunk.
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    // Chunk data of the current chunk goes straight from the input to the
    // output when nothing is waiting in the buffer.
    std::string_view input = bytes;
    // Cutting `out` back to its length on entry drops what this call decoded but keeps what the
    // caller already had there.
    auto fail = [&](std::string message) -> std::expected<void, error::Error> {
        out.resize(out_start);
        return std::unexpected(poison(std::move(message)));
    };
    std::string line;
    for (;;) {
        // The buffer must be used up first, or new input would overtake older bytes. In Data,
        // remaining_ is above zero, so each pass takes at least one byte. With remaining_ at 5 and
        // 9 input bytes, 5 go to `out` and 4 are left for the next phase.
        if (phase_ == Phase::Data && consumed_ == buffer_.size() && !input.empty()) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), remaining_));
            out.append(input.substr(0, take));
            input.remove_prefix(take);
            remaining_ -= take;
            if (remaining_ == 0) phase_ = Phase::DataEnd;
            continue;
        }
        if (!input.empty()) {
            buffer_.append(input);
            // Emptying `input` ensures it is buffered only once; the rest of this call then
            // decodes from buffer_.
            input = {};
        }
        const std::size_t available = buffer_.size() - consumed_;
        switch (phase_) {
            case Phase::Data: {
                if (available == 0) return {};
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(available, remaining_));
                out.append(buffer_, consumed_, take);
                consumed_ += take;
                remaining_ -= take;
                if (remaining_ == 0) phase_ = Phase::DataEnd;
                break;
            }
            case Phase::DataEnd: {
                if (available == 0) return {};
                const char first = buffer_[consumed_];
                if (first == '\n') {
                    consumed_ += 1;
                    phase_ = Phase::SizeLine;
                } else if (first == '\r' && available >= 2 && buffer_[consumed_ + 1] == '\n') {
                    consumed_ += 2;
                    phase_ = Phase::SizeLine;
                } else if (first == '\r' && available == 1) {
                    // A lone '\r' at the end of the input may be half of "\r\n", so nothing is
                    // consumed and the decision waits for the next block.
                    return {};
                } else {
                    return fail("malformed chunk data terminator");
                }
                break;
            }
            case Phase::SizeLine: {
                const LineRead read = read_line(line);
                if (read == LineRead::None) return {};
                if (read == LineRead::Poisoned) {
                    out.resize(out_start);
                    return std::unexpected(error::Error::parse(*poisoned_));
                }
                // read_line limits only lines still lacking their '\n', so a complete line that
                // arrived in one block is measured here.
                if (line.size() > kMaxLineBytes) return fail("chunk size line too long");
                std::string_view field = line;
                // Chunk extensions after ';' are dropped: "1a;name=x" leaves "1a", which is 26
                // bytes.
                field = field.substr(0, field.find(';'));
                while (!field.empty() && is_chunk_space(field.front())) field.remove_prefix(1);
                while (!field.empty() && is_chunk_space(field.back())) field.remove_suffix(1);
                if (field.empty()) return fail("empty chunk size");
                // Eight hex digits stay below 2^32, so the sum below cannot overflow. Leading
                // zeros count towards the eight.
                if (field.size() > kMaxSizeDigits) return fail("chunk size has too many hex digits");
                std::uint64_t size = 0;
                for (char c : field) {
                    const int digit = hex_value(c);
                    if (digit < 0) return fail("invalid chunk size digit");
                    size = size * 16 + static_cast<std::uint64_t>(digit);
                }
                if (size > kMaxChunkBytes) return fail("chunk size exceeds limit");
                remaining_ = size;
                // Size zero marks the last chunk. It has no data and must skip Data, which relies
                // on remaining_ being above zero.
                phase_ = size > 0 ? Phase::Data : Phase::Trailers;
                break;
            }
            case Phase::Trailers: {
                const LineRead read = read_line(line);
                if (read == LineRead::None) return {};
                if (read == LineRead::Poisoned) {
                    out.resize(out_start);
                    return std::unexpected(error::Error::parse(*poisoned_));
                }
                // The total runs across lines and calls, without line endings. Trailer text itself
                // is discarded.
                trailer_bytes_ += line.size();
                if (trailer_bytes_ > kMaxTrailerBytes) return fail("chunk trailer section too long");
                if (line.empty()) {
                    finished_ = true;
                    return {};
                }
                break;
            }
        }
    }
}

}  // namespace veldrian_core::ntrip::chunk
