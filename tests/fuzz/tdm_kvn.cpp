// Feeds raw bytes to the TDM keyword-value reader under the strict and the
// lenient policy: each must return a message or a typed refusal, never
// crash, and text the strict reader accepts must read the same leniently.
// A message the strict reader returns must also survive the round trip:
// the lenient writer writes it and the lenient reader reads it back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "astro/tdm/reader.hpp"
#include "astro/tdm/writer.hpp"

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
    if (!strict) return 0;
    if (!(lenient && lenient->message == strict->message)) std::abort();
    auto written = tdm::encode_kvn_with_policy(strict->message, tdm::TdmWritePolicy::lenient());
    if (!written) std::abort();
    auto again = tdm::parse_kvn_with_policy(written->text, tdm::TdmPolicy::lenient());
    // A written message holds no byte-order mark, so its read notes none.
    tdm::Tdm unmarked = strict->message;
    unmarked.diagnostics = {};
    if (!again || !(again->message == unmarked)) std::abort();
    return 0;
}
