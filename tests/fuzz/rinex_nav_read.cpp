// Navigation file reading on arbitrary bytes: every input either reads
// into a header and entries or is refused with a typed error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rinex_nav/body.hpp"
#include "rinex_nav/frames.hpp"
#include "rinex_nav/header.hpp"

namespace {

void exercise(std::string_view text) {
    namespace nav = veldrian_core::rinex_nav;
    if (auto file = nav::read_nav_file(text)) {
        // A line past a layout lies inside its block, past the layout.
        for (const nav::NavEntry& e : file->entries) {
            if (e.stray_line != 0 &&
                (e.layout_lines == 0 || e.stray_line < e.line + e.layout_lines || e.stray_line >= e.line + e.lines.size())) {
                std::abort();
            }
        }
        (void)file->first_error(nav::kKeplerianView);
        (void)file->first_error(nav::kKeplerianView, false);
        (void)file->first_error(nav::kGlonassView);
        (void)file->nav_parse();
        (void)file->glonass_parse();
        (void)file->departures();
    }
    (void)nav::parse_leap_seconds(text);
    (void)nav::parse_iono_corrections(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
