// What the product's reader, rebuild and edits share: the order of a
// satellite's samples, the derived-data builder and the order keys a read
// gives. Not part of the module's interface.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rinex_clock/product.hpp"
#include "rinex_clock/record_scan.hpp"

namespace veldrian_core::rinex_clock::detail {

inline constexpr std::uint64_t kKeyStep = std::uint64_t{1} << 20;

// (i + 1) * 2^20, saturated where that no longer fits.
inline std::uint64_t read_order_key(std::size_t entry) {
    const std::uint64_t i = entry;
    if (i >= (std::uint64_t{1} << 44) - 1) return ~std::uint64_t{0};
    return (i + 1) * kKeyStep;
}

// Scale code first, then elapsed time (falling back to the parts when it
// cannot decide); equivalent means the same instant.
std::weak_ordering instant_order(const Instant& a, const PointEpochSource& sa, const Instant& b,
                                 const PointEpochSource& sb);
// Samples: instant order, then order key.
bool sample_less(const SampleRef& a, const SampleRef& b);

// The epoch reading of a header summary: its scale, and whether that
// timeline has no leap seconds (every scale but UTC; without a scale only
// IRN).
EpochReading epoch_reading_of(const std::optional<TimeScale>& scale, const std::optional<ClockTimeSystem>& system);

// Files records one by one in body order and settles the derived data.
class DerivedBuilder {
public:
    explicit DerivedBuilder(std::optional<ClockLayout> layout) : layout_(layout) {}
    // `source` is the spelling of a typed record's sample; a read record's
    // is its civil fields.
    void add(const ClockRecord& record, std::uint64_t key, const PointEpochSource* source = nullptr);
    // A record as the reader read it; the same filing.
    void add(const RecordScan& record, std::uint64_t key);
    DerivedData finish();

private:
    struct Sample {
        SampleRef ref;
        double bias = 0.0;
        std::array<double, kMaxAdditionalValues> additional{};
        // More values than a record states (count kMaxAdditionalValues + 1)
        // are kept here instead, as given.
        std::size_t additional_count = 0;
        std::vector<double> overflow;
        // The GPS-seconds entry of a point made from this sample, when the
        // reader already knew it for the sample's epoch.
        bool gps_known = false;
        bool gps_exact = false;
        double gps_seconds = 0.0;
    };
    using SampleList = std::vector<Sample>;
    SampleList& list_of(std::string_view name);

    std::optional<ClockLayout> layout_;
    std::map<std::string, SampleList, std::less<>> samples_;
    // The lists of satellite names by letter and number, so that a read
    // record finds its list without a search.
    std::array<SampleList*, 26 * 100> by_satellite_{};
    // The GPS-seconds entry of the epoch the reader read last.
    std::uint64_t gps_serial_ = 0;
    bool gps_exact_ = false;
    double gps_seconds_ = 0.0;
    DerivedData data_;
};

void record_notices(std::vector<RinexClockNotice>& notices, const Derived& lines);

}  // namespace veldrian_core::rinex_clock::detail
