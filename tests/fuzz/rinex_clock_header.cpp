// Feeds raw bytes to the clock header reader as the lines of a header: it
// must read every line, however malformed, and report a readout whose texts
// all render.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rinex_clock/header.hpp"

namespace {

namespace hd = veldrian_core::rinex_clock::header;

void exercise(std::string_view source) {
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 0; k < source.size(); ++k) {
        if (source[k] == '\n' && k + 1 < source.size()) starts.push_back(k + 1);
    }
    std::vector<hd::HeaderLine> lines;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Every third line stands for an edited entry, which has no number.
        const auto number = k % 3 == 2 ? std::nullopt : std::optional<std::size_t>(k + 1);
        lines.push_back({number, hd::header_entry_content(source, starts, k)});
    }
    const hd::ClockHeaderReadout readout = hd::read_header(lines);
    for (const auto& record : readout.records) (void)record.payload();
    for (const auto& diagnostic : readout.diagnostics) (void)diagnostic.message();
    for (const auto& notice : readout.notices) (void)notice.message();
    if (readout.system && readout.layout) (void)hd::render_time_system_line(*readout.system, *readout.layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
