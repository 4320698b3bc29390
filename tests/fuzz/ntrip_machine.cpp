// Feeds arbitrary caster bytes to revision 1 and revision 2 client machines,
// whole and cut at points the input chooses (its first byte seeds them) and byte by byte, then
// finishes: no exception, no crash, and, unless a size limit struck (which
// depends on how lines are cut), the same joined payload for every cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ntrip/machine.hpp"

namespace {

namespace nt = veldrian_core::ntrip;

struct Run {
    std::string payload;
    bool limited = false;
};

void collect(const std::vector<nt::machine::NtripEvent>& events, Run& run) {
    for (const auto& event : events) {
        if (const auto* p = std::get_if<nt::machine::NtripEvent::Payload>(&event.value)) {
            if (p->bytes.empty()) std::abort();
            run.payload += p->bytes;
        } else if (const auto* r = std::get_if<nt::machine::NtripEvent::Rejected>(&event.value)) {
            const auto* m = std::get_if<nt::response::NtripRejection::MalformedHandshake>(&r->rejection.value);
            if (m && m->prefix.size() > nt::response::kMaxPrefixBytes) std::abort();
            run.limited = run.limited || m != nullptr;
        } else if (std::get_if<nt::machine::NtripEvent::StreamCorrupted>(&event.value)) {
            run.limited = true;
        }
    }
}

Run drive(nt::request::NtripVersion version, std::string_view bytes, std::uint8_t seed) {
    nt::request::NtripConfig config;
    config.host = "caster";
    config.mountpoint = "MP";
    config.version = version;
    nt::machine::NtripClientMachine machine(config);
    Run run;
    std::size_t at = 0;
    std::uint32_t state = seed;
    while (at < bytes.size()) {
        std::size_t step = bytes.size() - at;
        if (seed == 1) {
            step = 1;
        } else if (seed != 0) {
            state = state * 1103515245u + 12345u;
            step = std::min<std::size_t>(step, 1 + (state >> 16) % 97);
        }
        collect(machine.push(bytes.substr(at, step)), run);
        at += step;
    }
    collect(machine.finish(), run);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::uint8_t seed = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (auto version : {nt::request::NtripVersion::Rev1, nt::request::NtripVersion::Rev2}) {
        const Run whole = drive(version, bytes, 0);
        const Run cut = drive(version, bytes, seed);
        const Run bytewise = drive(version, bytes, 1);
        if (!whole.limited && !cut.limited && whole.payload != cut.payload) std::abort();
        if (!whole.limited && !bytewise.limited && whole.payload != bytewise.payload) std::abort();
    }
    return 0;
}
