// Decodes arbitrary bytes as a chunked body in one block and byte by byte:
// both give the same bytes, or both are poisoned (with the same message,
// unless a line limit struck, whose message depends on where a line is cut).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ntrip/chunk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using veldrian_core::ntrip::chunk::ChunkedDecoder;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ChunkedDecoder whole;
    auto block = whole.push(bytes);
    ChunkedDecoder split;
    std::string pieces;
    std::string poison;
    for (char c : bytes) {
        auto out = split.push(std::string_view(&c, 1));
        if (!out) {
            poison = out.error().display();
            break;
        }
        pieces += *out;
    }
    if (block.has_value() != poison.empty()) std::abort();
    if (block) {
        if (*block != pieces || whole.finished() != split.finished()) std::abort();
    } else {
        const std::string message = block.error().display();
        const bool line_limit = message.find("too long") != std::string::npos;
        if (!line_limit && message != poison) std::abort();
        // Poisoned stays poisoned with the same message.
        auto again = whole.push("0\r\n\r\n");
        if (again || again.error().display() != message) std::abort();
    }
    return 0;
}
