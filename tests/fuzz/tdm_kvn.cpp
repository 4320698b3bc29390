// Feeds raw bytes to the TDM keyword-value reader under the strict and the
// lenient policy: each must return a message or a typed refusal, never
// crash, and text the strict reader accepts must read the same leniently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "astro/tdm/reader.hpp"

namespace tdm = veldrian_core::astro::tdm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto strict = tdm::parse_kvn_with_policy(text, tdm::TdmPolicy::strict());
    auto lenient = tdm::parse_kvn_with_policy(text, tdm::TdmPolicy::lenient());
    for (auto* read : {&strict, &lenient}) {
        if (*read) {
            for (const tdm::TdmWarning& w : (*read)->warnings) (void)w.display();
        } else {
            (void)read->error().display();
        }
    }
    if (strict && !(lenient && lenient->message == strict->message)) std::abort();
    return 0;
}
