// One clock sample: a scale-tagged instant with the spelling it came from,
// the clock bias in seconds and up to five further values the record
// declared (bias sigma, rate, rate sigma, acceleration, acceleration sigma).
#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "astro/time/model.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/error.hpp"

namespace veldrian_core::rinex_clock {

inline constexpr std::size_t kMaxAdditionalValues = 5;

// The values after a point's bias. Every list a record can state fits in
// place, so a point read from a file (and its copies) costs no allocation;
// only a longer list, which a caller can build and validation refuses, is
// kept on the heap.
class AdditionalValues {
public:
    using value_type = double;
    using const_iterator = const double*;
    using iterator = const_iterator;

    AdditionalValues() noexcept {}
    explicit AdditionalValues(std::span<const double> values) { assign(values); }
    AdditionalValues(std::initializer_list<double> values) { assign({values.begin(), values.size()}); }
    AdditionalValues(const AdditionalValues& other) { assign(other.span()); }
    AdditionalValues(AdditionalValues&& other) noexcept { take(other); }
    AdditionalValues& operator=(const AdditionalValues& other) {
        assign(other.span());
        return *this;
    }
    AdditionalValues& operator=(AdditionalValues&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~AdditionalValues() { release(); }

    void assign(std::span<const double> values) {
        if (values.size() > kInPlace || on_heap()) return assign_elsewhere(values);
        // Values of this list's own lie at or after the place they move to.
        for (std::size_t k = 0; k < values.size(); ++k) inline_[k] = values[k];
        size_ = values.size();
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const double* data() const noexcept { return on_heap() ? heap_ : inline_; }
    const double* begin() const noexcept { return data(); }
    const double* end() const noexcept { return data() + size_; }
    double operator[](std::size_t k) const noexcept { return data()[k]; }
    std::span<const double> span() const noexcept { return {data(), size_}; }

    // Element by element, not-a-number never equal.
    friend bool operator==(const AdditionalValues& a, std::span<const double> b) noexcept;
    friend bool operator==(const AdditionalValues& a, const AdditionalValues& b) noexcept { return a == b.span(); }

private:
    // A bias sigma and a rate: what most records state.
    static constexpr std::size_t kInPlace = 2;

    bool on_heap() const noexcept { return size_ > kInPlace; }
    // assign() where the heap is involved on either side.
    void assign_elsewhere(std::span<const double> values);
    void release() noexcept {
        if (on_heap()) delete[] heap_;
        size_ = 0;
    }
    void take(AdditionalValues& other) noexcept {
        if (other.on_heap()) {
            heap_ = other.heap_;
        } else {
            for (std::size_t k = 0; k < other.size_; ++k) inline_[k] = other.inline_[k];
        }
        size_ = other.size_;
        other.size_ = 0;
    }

    union {
        double inline_[kInPlace];
        double* heap_;
    };
    std::size_t size_ = 0;
};

struct ClockPoint {
    Instant epoch;
    PointEpochSource source;
    AdditionalValues additional_values;
    double bias_s = 0.0;

    // The first refusal of validate_clock_point.
    std::expected<void, RinexClockError> validate() const;
    // point_gps_seconds of the instant and its spelling.
    std::optional<double> gps_seconds() const;

    PointEpochRef epoch_ref() const noexcept { return {epoch, source}; }

    // Instants, biases and additional values equal (NaN never equal); the
    // spelling is not compared.
    friend bool operator==(const ClockPoint& a, const ClockPoint& b);
};

// In order: a split epoch with non-finite parts or |fraction| > 1, a
// non-finite bias, more than five additional values, a non-finite additional
// value named by its position.
std::expected<void, RinexClockError> validate_clock_point(const ClockPoint& point);

// A point at GPS seconds `gps_seconds` on GPST, its spelling kept. Refused
// for a non-finite bias or time, or a time outside the civil years 1 to 9999.
std::expected<ClockPoint, RinexClockError> point_from_gps_seconds_row(double gps_seconds, double bias_s);
// The instant as given; nothing is checked.
ClockPoint point_from_instant_row(const Instant& instant, double bias_s);
// (GPS seconds, bias) of the points that have GPS seconds, in order.
std::vector<std::pair<double, double>> series_rows(std::span<const ClockPoint> points);

}  // namespace veldrian_core::rinex_clock
