// The scenario readers of JSON text and bytes on any input: a description
// or an error. What reads and validates is written canonically, and that
// text reads back (through both readers) to a description that writes the
// identical text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scenario/json_writer.hpp"
#include "scenario/reader.hpp"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace sc = veldrian_core::scenario;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto from_bytes = sc::scenario_from_json_bytes(input);
    const auto from_text = sc::scenario_from_json_text(input);
    // Text that is UTF-8 reads alike through both; bytes may fail where the
    // text reader (given text that is not UTF-8) reads on.
    if (from_bytes) check(from_text.has_value());
    if (!from_text || !from_text->validate()) return 0;
    const std::string written = sc::scenario_to_json(*from_text);
    const auto again = sc::scenario_from_json_bytes(written);
    check(again.has_value());
    check(again->validate().has_value());
    check(sc::scenario_to_json(*again) == written);
    const auto again_text = sc::scenario_from_json_text(written);
    check(again_text.has_value() && sc::scenario_to_json(*again_text) == written);
    return 0;
}
