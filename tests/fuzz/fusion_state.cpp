// The fusion state record reader: any bytes restore a filter or are refused
// with a typed error that leaves the filter as it was; a record that
// restores encodes again, and reading that record back changes nothing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fusion/filter.hpp"
#include "fusion/serial.hpp"
#include "fusion_state_filter.hpp"

namespace {

namespace fusion = veldrian_core::fusion;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

const fusion::loose::InertialFilter& fresh_filter() {
    static const fusion::loose::InertialFilter filter =
        fusion_state_fuzz::rest_filter(fusion::state::ErrorStateLayout::FIFTEEN);
    return filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto decoded = fusion::serial::SerializableFusionState::decode_versioned(bytes);
    fusion::loose::InertialFilter filter = fresh_filter();
    auto restored = filter.restore_encoded_state(bytes);
    check(decoded.has_value() == restored.has_value());
    if (!restored) {
        check(restored.error() == decoded.error());
        check(filter == fresh_filter());
        return 0;
    }
    auto encoded = filter.encode_state();
    check(encoded.has_value());
    fusion::loose::InertialFilter again = fresh_filter();
    check(again.restore_encoded_state(*encoded).has_value());
    check(again == filter);
    return 0;
}
