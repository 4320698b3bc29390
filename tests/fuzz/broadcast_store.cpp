// Builds a broadcast store from raw navigation text and queries it: the
// construction must return a store or the reader's typed refusal, and every
// selection and evaluation over hostile records (NaN times, absurd weeks,
// invalid civil dates) must answer a value or nothing.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "astro/time/exact_epoch.hpp"
#include "rinex_nav/store/store.hpp"

namespace {

namespace st = veldrian_core::rinex_nav::store;
using veldrian_core::id::GnssSatelliteId;

void query(const st::BroadcastStore& store, GnssSatelliteId sat, double t) {
    (void)store.state_with_group_delay_selected(sat, t, t);
    (void)store.transmit_epoch_clock_s(sat, t, t);
    (void)store.selected_record_velocity_at(sat, t, t);
    (void)store.ephemeris_variance_m2(sat, t);
    if (const auto q = veldrian_core::astro::time::exact::ExactEpoch::from_binary_j2000_seconds(t)) {
        (void)store.try_position_clock_group_delay_selected_at_epoch_query(sat, *q, *q);
        (void)store.try_transmit_epoch_clock_at_epoch_query(sat, *q, *q);
    }
}

void exercise(std::string_view text) {
    auto store = st::BroadcastStore::from_nav(text);
    if (!store) {
        (void)store.error().display();
        return;
    }
    const auto probe = [&](GnssSatelliteId sat, double t) {
        query(*store, sat, t);
        query(*store, sat, t + 3600.0);
        query(*store, sat, std::numeric_limits<double>::quiet_NaN());
    };
    for (const auto& r : store->records) probe(r.satellite, r.toe.tow_s);
    for (const auto& r : store->glonass_records) probe(r.satellite, r.toe_utc_j2000_s);
    for (const auto& r : store->sbas_records) probe(r.satellite, 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
