// The value types of a parsed SP3 precise orbit product: header, per-record
// states, clock-only records, the file's own values, accuracy exponents and
// their decoded form. Physical values are in SI units; the "raw" values and
// tokens are the file's text facts, kept so the text can be restated.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "id/id.hpp"

namespace veldrian_core::sp3 {

using id::GnssSatelliteId;

// File-unit conversions, each one multiplication by the double nearest the
// decimal constant so that stored values are bit-reproducible.
inline constexpr double kKmToM = 1000.0;
inline constexpr double kUsToS = 1e-6;
inline constexpr double kDmPerSToMPerS = 0.1;
inline constexpr double kClockRateToSPerS = 1e-10;  // 1e-4 us/s

// Magnitude from which a clock or clock-rate field means "no value".
inline constexpr double kBadClockMagnitude = 999999.999999;

enum class Sp3Version : std::uint8_t { A = 0, B = 1, C = 2, D = 3 };
// "a", "b", "c", "d".
char sp3_version_letter(Sp3Version version);

enum class Sp3DataType : std::uint8_t { Position = 0, Velocity = 1 };
// "P" or "V".
char sp3_data_type_letter(Sp3DataType type);

enum class Sp3TimeSystem : std::uint8_t {
    Gps = 0,
    Glonass = 1,
    Galileo = 2,
    Tai = 3,
    Utc = 4,
    Qzss = 5,
    Beidou = 6,
    Irnss = 7,
};

// The file label: "GPS", "GLO", "GAL", "TAI", "UTC", "QZS", "BDT", "IRN".
std::string_view sp3_time_system_label(Sp3TimeSystem system);
// The member name: "Gps", ..., "Irnss".
std::string_view sp3_time_system_debug_name(Sp3TimeSystem system);
// The scale the product's epochs are tagged with (Irnss reads as GPST: there
// is no NavIC scale).
astro::time::TimeScale sp3_time_system_scale(Sp3TimeSystem system);
// From an exact three-letter label ("BDS" and "BDT" both give Beidou).
std::optional<Sp3TimeSystem> sp3_time_system_from_label(std::string_view label);

// The standard-deviation bases of the "%f" line; an explicit zero keeps its
// sign.
struct Sp3AccuracyBase {
    std::optional<double> pos_vel_base;
    std::optional<double> clock_rate_base;
    friend bool operator==(const Sp3AccuracyBase&, const Sp3AccuracyBase&) = default;
};

struct Sp3Header {
    Sp3Version version = Sp3Version::A;
    Sp3DataType data_type = Sp3DataType::Position;
    std::size_t num_epochs = 0;  // epoch lines actually read
    std::optional<std::string> data_used;
    std::string coordinate_system;
    std::string orbit_type;
    std::string agency;
    std::uint32_t gnss_week = 0;
    double seconds_of_week = 0.0;
    double epoch_interval_s = 0.0;
    std::uint32_t mjd = 0;
    double mjd_fraction = 0.0;
    Sp3AccuracyBase bases;  // pos_vel_base and clock_rate_base
    std::vector<GnssSatelliteId> satellites;              // first appearance, no repeats
    std::vector<std::uint16_t> satellite_accuracy_codes;  // index-aligned with satellites
    std::optional<std::string> file_type;
    Sp3TimeSystem time_system = Sp3TimeSystem::Gps;
    astro::time::TimeScale time_scale = astro::time::TimeScale::Gpst;

    const std::optional<double>& pos_vel_base() const { return bases.pos_vel_base; }
    const std::optional<double>& clock_rate_base() const { return bases.clock_rate_base; }

    friend bool operator==(const Sp3Header&, const Sp3Header&) = default;
};

struct Sp3Flags {
    bool clock_event = false;      // column 75 "E"
    bool clock_predicted = false;  // column 76 "P"
    bool maneuver = false;         // column 79 "M"
    bool orbit_predicted = false;  // column 80 "P"
    friend bool operator==(const Sp3Flags&, const Sp3Flags&) = default;
};

// One satellite's state at one epoch: metres, seconds, m/s, s/s.
struct Sp3State {
    std::array<double, 3> position_m{};
    std::optional<double> clock_s;
    std::optional<std::array<double, 3>> velocity_m_s;
    std::optional<double> clock_rate_s_s;
    Sp3Flags flags;
    friend bool operator==(const Sp3State&, const Sp3State&) = default;
};

// A clock beside the missing-orbit position (0, 0, 0): kept apart from the
// states so that no position consumer ever meets a fabricated geocentre.
struct Sp3ClockRecord {
    double clock_s = 0.0;
    double clock_us = 0.0;  // as read
    std::optional<std::array<double, 3>> velocity_m_s;
    std::optional<double> clock_rate_s_s;
    std::optional<double> clock_rate_raw;  // 1e-4 us/s, as read
    Sp3Flags flags;
    friend bool operator==(const Sp3ClockRecord&, const Sp3ClockRecord&) = default;
};

// The file values of one state record (km and us as read). Held without
// std::optional so that a node costs 40 bytes: products keep one per state.
class RawNode {
public:
    double x_km = 0.0;
    double y_km = 0.0;
    double z_km = 0.0;
    bool clock_event = false;

    RawNode() = default;
    RawNode(std::optional<double> clock_us, double x, double y, double z, bool event)
        : x_km(x), y_km(y), z_km(z), clock_event(event), has_clock_(clock_us.has_value()),
          clock_us_(clock_us.value_or(0.0)) {}

    // Absent under the same rule as the state's clock_s.
    std::optional<double> clock_us() const { return has_clock_ ? std::optional<double>(clock_us_) : std::nullopt; }

    friend bool operator==(const RawNode& a, const RawNode& b) {
        return a.x_km == b.x_km && a.y_km == b.y_km && a.z_km == b.z_km && a.clock_event == b.clock_event &&
               a.clock_us() == b.clock_us();
    }

private:
    bool has_clock_ = false;
    double clock_us_ = 0.0;
};

// The raw accuracy exponents of one record, read against the base set that
// `base_index` names in the product's `accuracy_bases`. Each exponent is
// absent where its columns are blank. Packed into 12 bytes (a presence mask
// beside the four values): products keep one or two per record.
class Sp3AccuracyCodeGroup {
public:
    Sp3AccuracyCodeGroup() = default;
    Sp3AccuracyCodeGroup(const std::array<std::optional<std::int16_t>, 3>& axis_exponents,
                         std::optional<std::int16_t> clock_exponent, std::size_t base_index)
        : base_index_(static_cast<std::uint16_t>(base_index)) {
        for (int k = 0; k < 3; ++k) set(k, axis_exponents[k]);
        set(3, clock_exponent);
    }

    // x, y, z for a position record; vx, vy, vz for a velocity record.
    std::array<std::optional<std::int16_t>, 3> axis_exponents() const { return {get(0), get(1), get(2)}; }
    // Clock for a position record, clock rate for a velocity record.
    std::optional<std::int16_t> clock_exponent() const { return get(3); }
    std::size_t base_index() const { return base_index_; }

    friend bool operator==(const Sp3AccuracyCodeGroup& a, const Sp3AccuracyCodeGroup& b) {
        return a.axis_exponents() == b.axis_exponents() && a.clock_exponent() == b.clock_exponent() &&
               a.base_index_ == b.base_index_;
    }

private:
    void set(int k, std::optional<std::int16_t> v) {
        if (v) {
            values_[k] = *v;
            present_ = static_cast<std::uint8_t>(present_ | (1u << k));
        }
    }
    std::optional<std::int16_t> get(int k) const {
        return (present_ >> k) & 1u ? std::optional<std::int16_t>(values_[k]) : std::nullopt;
    }
    std::array<std::int16_t, 4> values_{};
    std::uint8_t present_ = 0;
    std::uint16_t base_index_ = 0;
};

struct Sp3RecordAccuracyCodes {
    std::optional<Sp3AccuracyCodeGroup> p;  // from the position record
    std::optional<Sp3AccuracyCodeGroup> v;  // from the velocity record
    friend bool operator==(const Sp3RecordAccuracyCodes&, const Sp3RecordAccuracyCodes&) = default;
};

// One decoded accuracy exponent.
class Sp3AccuracyValue {
public:
    enum class Kind : std::uint8_t { Known = 0, Unknown = 1, TooLarge = 2, InvalidBase = 3, Overflow = 4 };

    constexpr Sp3AccuracyValue() = default;
    static constexpr Sp3AccuracyValue known(double value) { return Sp3AccuracyValue(Kind::Known, value); }
    static constexpr Sp3AccuracyValue unknown() { return Sp3AccuracyValue(Kind::Unknown, 0.0); }
    static constexpr Sp3AccuracyValue too_large() { return Sp3AccuracyValue(Kind::TooLarge, 0.0); }
    static constexpr Sp3AccuracyValue invalid_base() { return Sp3AccuracyValue(Kind::InvalidBase, 0.0); }
    static constexpr Sp3AccuracyValue overflow() { return Sp3AccuracyValue(Kind::Overflow, 0.0); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_known() const { return kind_ == Kind::Known; }
    // The value of a Known; none for the other kinds.
    constexpr std::optional<double> value() const {
        return kind_ == Kind::Known ? std::optional<double>(value_) : std::nullopt;
    }
    // "known", "unknown", "too_large", "invalid_base", "overflow".
    std::string_view kind_label() const;

    // A standard deviation turned into a variance: Known(0) stays Known(0);
    // a square that is infinite, NaN or underflows to zero is Overflow; other
    // kinds pass through.
    Sp3AccuracyValue squared() const;

    friend constexpr bool operator==(const Sp3AccuracyValue& a, const Sp3AccuracyValue& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::Known || a.value_ == b.value_);
    }

private:
    constexpr Sp3AccuracyValue(Kind kind, double value) : kind_(kind), value_(value) {}
    Kind kind_ = Kind::Unknown;
    double value_ = 0.0;
};

// A satellite token as written in a record, trimmed: at most three
// characters (columns 2-4), held inline so that the per-record text facts
// cost a few bytes rather than a string each. Unused places hold 0xFF, a
// byte the ASCII-only text never contains.
class Sp3Token {
public:
    Sp3Token() { chars_.fill(kUnused); }
    // Keeps the first three characters of `text`.
    explicit Sp3Token(std::string_view text) {
        // Place by place, so that a token can live in registers.
        for (std::size_t i = 0; i < chars_.size(); ++i) chars_[i] = i < text.size() ? text[i] : kUnused;
    }
    std::string_view text() const {
        std::size_t n = 0;
        while (n < chars_.size() && chars_[n] != kUnused) ++n;
        return {chars_.data(), n};
    }
    std::string str() const { return std::string(text()); }
    friend bool operator==(const Sp3Token& a, const Sp3Token& b) { return a.chars_ == b.chars_; }

private:
    static constexpr char kUnused = static_cast<char>(0xFF);
    std::array<char, 3> chars_{};
};

// One body record in file order: 'P' or 'V' with its trimmed token.
struct Sp3RawStateRecord {
    char record = 'P';
    Sp3Token token;
    friend bool operator==(const Sp3RawStateRecord&, const Sp3RawStateRecord&) = default;
};

// The first malformed EOF record: 1-based line and length in bytes.
struct Sp3MalformedEof {
    std::size_t line_number = 0;
    std::size_t record_length = 0;
    friend bool operator==(const Sp3MalformedEof&, const Sp3MalformedEof&) = default;
};

// A per-epoch map keyed by satellite, iterated in satellite order (system,
// then number). Held as two sorted parallel vectors (keys apart from values,
// so no padding follows each two-byte key): an epoch holds at most a few
// hundred records, and vectors cost no per-node allocation, which keeps a
// parsed product within a small multiple of its text. Iteration yields
// `Entry` values by copy of the key and reference to the value:
// `for (const auto& e : map) use(e.satellite, e.value);`.
template <class T>
class SatelliteMap {
public:
    struct Entry {
        GnssSatelliteId satellite;
        const T& value;
    };
    class const_iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Entry;
        const_iterator() = default;
        const_iterator(const SatelliteMap* map, std::size_t i) : map_(map), i_(i) {}
        Entry operator*() const { return Entry{map_->keys_[i_], map_->values_[i_]}; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

    private:
        const SatelliteMap* map_ = nullptr;
        std::size_t i_ = 0;
    };

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, keys_.size()); }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    GnssSatelliteId satellite_at(std::size_t i) const { return keys_[i]; }
    const T& value_at(std::size_t i) const { return values_[i]; }
    const std::vector<GnssSatelliteId>& satellites() const { return keys_; }

    const T* find(GnssSatelliteId satellite) const {
        const std::size_t i = lower(satellite);
        return i < keys_.size() && keys_[i] == satellite ? &values_[i] : nullptr;
    }
    T* find_mut(GnssSatelliteId satellite) {
        const std::size_t i = lower(satellite);
        return i < keys_.size() && keys_[i] == satellite ? &values_[i] : nullptr;
    }
    bool contains(GnssSatelliteId satellite) const { return find(satellite) != nullptr; }

    // Builders (used while a product is made; a finished product is const).
    T& insert_or_assign(GnssSatelliteId satellite, T value) {
        // Records mostly arrive in satellite order: try the end first.
        if (keys_.empty() || keys_.back() < satellite) {
            keys_.push_back(satellite);
            values_.push_back(std::move(value));
            return values_.back();
        }
        const std::size_t i = lower(satellite);
        if (i < keys_.size() && keys_[i] == satellite) {
            values_[i] = std::move(value);
            return values_[i];
        }
        keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(i), satellite);
        return *values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(i), std::move(value));
    }
    // The same with the value made in place from `args`.
    template <class... Args>
    T& emplace_or_assign(GnssSatelliteId satellite, Args&&... args) {
        if (keys_.empty() || keys_.back() < satellite) {
            keys_.push_back(satellite);
            return values_.emplace_back(std::forward<Args>(args)...);
        }
        return insert_or_assign(satellite, T(std::forward<Args>(args)...));
    }
    T& get_or_insert(GnssSatelliteId satellite) {
        if (T* found = find_mut(satellite)) return *found;
        return insert_or_assign(satellite, T{});
    }
    void reserve(std::size_t n) {
        keys_.reserve(n);
        values_.reserve(n);
    }
    void shrink_to_fit() {
        if (keys_.capacity() != keys_.size()) keys_.shrink_to_fit();
        if (values_.capacity() != values_.size()) values_.shrink_to_fit();
    }

    friend bool operator==(const SatelliteMap&, const SatelliteMap&) = default;

private:
    std::size_t lower(GnssSatelliteId s) const {
        return static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), s) - keys_.begin());
    }
    std::vector<GnssSatelliteId> keys_;
    std::vector<T> values_;
};

}  // namespace veldrian_core::sp3
