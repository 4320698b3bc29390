// Reads raw bytes leniently, then edits the product the way callers do
// (values replaced, records inserted, removed and retained, the time system
// changed) and writes it under the lenient policy: every step must give a
// value or a typed refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rinex_clock/product.hpp"

namespace {

namespace rc = veldrian_core::rinex_clock;

void exercise(std::string_view text) {
    rc::RinexClock product = rc::RinexClock::parse_lossy(text);
    const auto written = product.to_rinex_string();
    const std::size_t count = product.record_positions().size();
    const std::uint8_t pick = text.empty() ? 0 : static_cast<std::uint8_t>(text.back());
    if (count > 0) {
        (void)product.set_record_values(pick % count, {1e-3, 2e-12, 3e-15});
        (void)product.remove_record((pick / 7) % count);
    }
    auto inserted = rc::ClockRecord::create(rc::ClockRecordType::AS, "G01", rc::ClockEpoch{2010, 7, 1, 0, 0, 0.5},
                                            {1e-3});
    if (inserted) (void)product.insert_record(product.record_positions().size() / 2, *inserted);
    (void)product.retain_records([&](const rc::ClockRecord& r) { return (r.line.value_or(0) + pick) % 3 != 0; });
    (void)product.edit_records([](const rc::ClockRecord& r) -> std::optional<std::vector<double>> {
        if (r.record_type != rc::ClockRecordType::AS) return std::nullopt;
        return r.values;
    });
    (void)product.set_time_system(static_cast<rc::ClockTimeSystem>(pick % 8));
    const auto lenient = product.to_rinex_string_with_policy(rc::policy::ClockWritePolicy::lenient());
    if (lenient) {
        for (const auto& departure : lenient->departures) (void)departure.message();
    } else {
        (void)lenient.error().message();
    }
    (void)product.series_rows();
    (void)product.clock_s_at_gps_seconds("G01", 961977600.0 + pick);
    (void)written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
