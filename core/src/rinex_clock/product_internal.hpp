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
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The time system and layout a product built in `scale` is written with;
// none for a scale no clock file names.
struct BuiltSystem {
    ClockTimeSystem system;
    ClockLayout layout;
};
std::optional<BuiltSystem> built_system(TimeScale scale);

// Whether two records state the same values, bit for bit.
bool same_values(double bias, std::span<const double> more, double other_bias, std::span<const double> other_more);

// Files records one by one in body order and settles the derived data.
class DerivedBuilder {
public:
    explicit DerivedBuilder(std::optional<ClockLayout> layout) : layout_(layout) {}
    // Not copied: its records point at the keys of its own index.
    DerivedBuilder(const DerivedBuilder&) = delete;
    DerivedBuilder& operator=(const DerivedBuilder&) = delete;
    // Room for this many records.
    void reserve(std::size_t records);
    // `source` is the spelling of a typed record's sample; a read record's
    // is its civil fields.
    void add(const ClockRecord& record, std::uint64_t key, const PointEpochSource* source = nullptr);
    // A record as the reader read it; the same filing.
    void add(const RecordScan& record, std::uint64_t key);
    // With `samples`, also every sample of each series in sample order.
    DerivedData finish(SampleRefs* samples = nullptr);

private:
    // One epoch with its spelling, shared by the samples of the records that
    // read it: the reader's records of one epoch share one, every other
    // sample has its own. What is worked out from an epoch is worked out once
    // here.
    struct Epoch {
        Instant instant;
        PointEpochSource source;
        bool gps_known = false;
        bool gps_exact = false;
        double gps_seconds = 0.0;
        // The order of this epoch against the one compared last after it
        // (`next` is that one's index plus one; 0: none yet).
        std::uint32_t next = 0;
        std::weak_ordering next_order = std::weak_ordering::equivalent;
    };
    struct Sample {
        std::uint32_t epoch = 0;
        // Further values: up to five inline; a longer list (which no record
        // states, count kMaxAdditionalValues + 1) is kept in `overflow_`.
        std::uint32_t additional_count = 0;
        std::uint64_t key = 0;
        double bias = 0.0;
        std::array<double, kMaxAdditionalValues> additional{};
        // The record's 1-based source line; 0 for an edited one.
        std::size_t line = 0;
    };
    // A series' samples by their place in `samples_`, in filing order.
    using SampleList = std::vector<std::uint32_t>;
    SampleList& list_of(std::string_view name);
    void push(SampleList& list, std::uint32_t epoch, std::uint64_t key, std::span<const double> values,
              std::size_t line);
    std::weak_ordering epoch_order(std::uint32_t a, std::uint32_t b);
    void note_other(ClockRecordType type, std::string_view name, const validate::ValidCivilFemtosecond& civil,
                    std::span<const double> values, std::size_t line);
    void settle_gps(Epoch& epoch);

    std::optional<ClockLayout> layout_;
    std::vector<Epoch> epochs_;
    std::vector<Sample> samples_;
    std::map<std::uint32_t, std::vector<double>> overflow_;
    std::map<std::string, SampleList, std::less<>> lists_;
    // The lists of satellite names by letter and number, so that a read
    // record finds its list without a search.
    std::array<SampleList*, 26 * 100> by_satellite_{};
    // The memo serial of the reader's last epoch and its place in `epochs_`.
    std::uint64_t last_serial_ = 0;
    std::uint32_t last_epoch_ = 0;
    // The last read record of each other type and name (receiver,
    // calibration, discontinuity and monitor clocks), which no series holds:
    // the next of the same epoch with other values restates it.
    struct LastRecord {
        // Its key in `other_index_`, which keeps its place.
        const std::string* key = nullptr;
        validate::ValidCivilFemtosecond civil;
        std::vector<double> values;
        std::size_t line = 0;
    };
    std::vector<LastRecord> last_other_;
    // Each type and name's place in `last_other_`, keyed by the type's digit
    // and the name.
    std::unordered_map<std::string, std::uint32_t> other_index_;
    std::string other_key_;
    // Where the next other record is looked for first: epochs list their
    // clocks in one order, so the one after the last found is most often
    // the next, and the keyed search is left for the rest.
    std::size_t other_next_ = 0;
    DerivedData data_;
};

void record_notices(std::vector<RinexClockNotice>& notices, const Derived& lines);

}  // namespace veldrian_core::rinex_clock::detail
