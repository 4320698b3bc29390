// Feeds raw bytes to the space-weather reader. A table that reads must
// write each layout or refuse it as Unwritable; a written text must read
// back and write again to the same text. Queries at epochs spread over the
// coverage must answer or refuse, never abort.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "astro/space_weather/formats.hpp"

namespace {

namespace sw = veldrian_core::astro::space_weather;

using Encoder = std::expected<std::string, sw::SpaceWeatherError> (*)(const sw::SpaceWeatherTable&);

void require_round_trip(const sw::SpaceWeatherTable& table, Encoder encode) {
    auto written = encode(table);
    if (!written) {
        if (written.error().kind != sw::SpaceWeatherErrorKind::Unwritable) __builtin_trap();
        (void)written.error().message();
        return;
    }
    auto back = sw::parse(*written);
    if (!back) __builtin_trap();
    auto again = encode(*back);
    if (!again || *again != *written) __builtin_trap();
}

void query(const sw::SpaceWeatherTable& table, double epoch) {
    (void)table.sample_at_with_policy(sw::SpaceWeatherPolicy::lenient(), epoch);
    (void)table.ap_history_at_with_policy(sw::SpaceWeatherPolicy::default_policy(), epoch);
    if (auto e = table.sample_at(epoch); !e) (void)e.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = sw::parse(bytes);
    if (!parsed) {
        (void)parsed.error().message();
        return 0;
    }
    const sw::SpaceWeatherTable& table = *parsed;
    require_round_trip(table, &sw::encode_csv);
    require_round_trip(table, &sw::encode_txt);
    const sw::SpaceWeatherCoverage c = table.coverage();
    const double span = c.end_j2000_s - c.first_j2000_s;
    for (int i = -2; i <= 18; ++i) query(table, c.first_j2000_s + span * i / 16.0 + 3600.0 * i);
    if (size >= 8) {
        double raw = 0.0;
        std::memcpy(&raw, data, sizeof raw);
        query(table, raw);
    }
    return 0;
}
