// Feeds raw bytes to the SPK kernel reader, then asks for every segment's
// target against its centre and against the solar-system barycentre at the
// start, middle and end of the segment's coverage: each answer must be a
// state or a typed refusal, never a crash, a hang or a read past the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "astro/spk/daf.hpp"
#include "astro/spk/resolve.hpp"

namespace {

namespace spk = veldrian_core::astro::spk;

void exercise(std::span<const std::uint8_t> bytes) {
    auto kernel = spk::Spk::from_bytes(bytes);
    if (!kernel) {
        (void)kernel.error().display();
        return;
    }
    for (const spk::SpkSegmentDescriptor& s : kernel->segments()) {
        const double epochs[3] = {s.start_et, s.start_et / 2 + s.stop_et / 2, s.stop_et};
        for (double et : epochs) {
            for (std::int32_t center : {s.center, 0}) {
                auto state = kernel->spk_state(s.target, center, et);
                if (!state) (void)state.error().display();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::span<const std::uint8_t>(data, size));
    return 0;
}
