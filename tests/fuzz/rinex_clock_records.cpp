// Feeds raw bytes to the clock record readers: every line is read as the
// parent of a record (with its continuation) under each layout and epoch
// reading, and as a continuation line; each must give a record or a typed
// refusal that renders, never read past the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rinex_clock/header.hpp"
#include "rinex_clock/record.hpp"

namespace {

namespace rc = veldrian_core::rinex_clock;
using veldrian_core::astro::time::TimeScale;

void exercise(std::string_view source) {
    std::vector<std::size_t> starts;
    if (!source.empty()) starts.push_back(0);
    for (std::size_t k = 0; k < source.size(); ++k) {
        if (source[k] == '\n' && k + 1 < source.size()) starts.push_back(k + 1);
    }
    const rc::EpochReading readings[] = {{TimeScale::Gpst, true}, {TimeScale::Utc, false}, {std::nullopt, true}};
    const std::optional<rc::ClockLayout> layouts[] = {rc::ClockLayout::V300, rc::ClockLayout::V304, std::nullopt};
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const auto& reading = readings[k % 3];
        const auto& layout = layouts[(k / 3) % 3];
        auto read = rc::read_record_at(source, starts, k, layout, reading);
        if (read) {
            (void)read->record.civil_epoch();
            (void)read->record.clock_point();
            rc::Derived derived;
            rc::Derived::note_lines(derived, read->record, layout, k % 2 == 0);
        } else {
            (void)read.error().error.message();
        }
        const std::string_view line = veldrian_core::rinex_clock::header::header_entry_content(source, starts, k);
        auto continuation = rc::read_continuation(k + 1, line, 1 + k % 4, layout);
        if (!continuation) (void)continuation.error().message();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
