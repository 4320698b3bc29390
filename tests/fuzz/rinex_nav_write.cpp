// Navigation writing on whatever arbitrary bytes read into: the file is
// written back as read (restatement checks included) and once more with its
// stored text dropped, so that every decoded value is formatted afresh.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "rinex_nav/body.hpp"
#include "rinex_nav/write.hpp"

namespace {

void exercise(std::string_view text) {
    namespace nav = veldrian_core::rinex_nav;
    auto file = nav::read_nav_file(text);
    if (!file) return;
    (void)nav::encode_nav_file(*file);
    file->header.text.clear();
    for (nav::NavEntry& e : file->entries) {
        if (!std::holds_alternative<nav::OtherBlock>(e.item)) e.lines.clear();
    }
    (void)nav::encode_nav_file(*file);
    (void)nav::encode_nav(file->records());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
