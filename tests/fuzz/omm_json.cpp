// The GP JSON element-set reader on raw text: records and skipped records,
// or the document's refusal, whatever the nesting, numbers or strings; and
// every record read must be written by the GP JSON writer as text that
// reads back equal. The array reader and the value-tree route must agree
// on every document: same records, same refusals, same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "astro/omm/json.hpp"
#include "astro/omm/json_write.hpp"

namespace omm = veldrian_core::astro::omm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto all = omm::parse_json_array(text);
    const auto tree = omm::parse_json_array_via_tree(text);
    if (all.has_value() != tree.has_value()) std::abort();
    if (!all && all.error().display() != tree.error().display()) std::abort();
    if (all) {
        if (all->omms != tree->omms || all->skipped.size() != tree->skipped.size()) std::abort();
        for (std::size_t i = 0; i < all->skipped.size(); ++i) {
            if (all->skipped[i].index != tree->skipped[i].index ||
                all->skipped[i].error.display() != tree->skipped[i].error.display()) {
                std::abort();
            }
        }
    }
    if (all) {
        for (const auto& skipped : all->skipped) static_cast<void>(skipped.error.display());
        for (const auto& message : all->omms) {
            auto written = omm::encode_json(message);
            if (!written) std::abort();
            auto back = omm::parse_json(*written);
            if (!back || *back != message) std::abort();
        }
    }
    const auto one = omm::parse_json(text);
    static_cast<void>(one);
    return 0;
}
