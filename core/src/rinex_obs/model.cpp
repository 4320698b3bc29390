/*
 * Turns the observation model's records into debug and JSON text, and answers small lookups on
 * headers. Each debug overload for a plain record chains its fields through one Record, which
 * formats every value with d and closes the text in str(). The header timeline stores the file
 * header apart from the later changes, so segment numbers run one ahead of positions in changes_.
 * Its epoch lookup relies on those changes standing in ascending epoch order. Lookups that return
 * pointers or references give views into the object asked, so that object must outlive them.
 */
#include "rinex_obs/model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "error/text_forms.hpp"
#include "rinex_obs/debug_text.hpp"

namespace veldrian_core::rinex_obs {

namespace {

using debug_text::d;

// "Name { a: 1, b: 2 }".
class Record {
public:
    explicit Record(std::string_view name) : text_(name) { text_ += " { "; }
    // Returns the builder itself so that calls chain. The chains below run on a temporary Record,
    // which lives until the full expression ends; str() returns its own string, so the result
    // outlasts it.
    template <class T>
    Record& f(std::string_view name, const T& value) {
        // The separator goes in front of every field but the first, so str() has no trailing comma
        // to remove.
        if (!first_) text_ += ", ";
        first_ = false;
        text_ += name;
        text_ += ": ";
        text_ += d(value);
        return *this;
    }
    std::string str() const { return text_ + " }"; }

private:
    std::string text_;
    bool first_ = true;
};

}  // namespace

// A system without an entry gives nullptr, while one listed with no codes gives a pointer to an
// empty vector; callers can tell the two apart.
const std::vector<std::string>* ObsHeader::obs_codes_of(GnssSystem system) const {
    auto it = obs_codes.find(system);
    return it == obs_codes.end() ? nullptr : &it->second;
}

// A missing token counts as GPS, and "BDS" and "BDT" are one system. Matching is exact, so case
// and padding matter; other tokens give nullopt.
std::optional<EffectiveLeapTimeSystem> effective_leap_time_system(const std::optional<std::string>& token) {
    if (!token || *token == "GPS") return EffectiveLeapTimeSystem::Gps;
    if (*token == "BDS" || *token == "BDT") return EffectiveLeapTimeSystem::Bdt;
    return std::nullopt;
}

bool operator==(const SingleValue::LeapSeconds& a, const SingleValue::LeapSeconds& b) {
    // Presence is settled first: one side missing means unequal, both missing means equal. Past
    // these checks both optionals hold a value, which the dereferences below need.
    if (a.value.has_value() != b.value.has_value()) return false;
    if (!a.value) return true;
    const auto& x = *a.value;
    const auto& y = *b.value;
    // With the four numeric fields equal, a record without a token equals one that says "GPS", and
    // "BDS" equals "BDT".
    return x.current == y.current && x.delta_future == y.delta_future && x.week == y.week && x.day == y.day &&
           effective_leap_time_system(x.time_system) == effective_leap_time_system(y.time_system);
}

// The labels are plain literals and the call order is the text order, so renaming or moving a
// member in the struct leaves this output unchanged.
std::string debug(const ObsEpochTime& v) {
    return Record("ObsEpochTime")
        .f("year", v.year)
        .f("month", v.month)
        .f("day", v.day)
        .f("hour", v.hour)
        .f("minute", v.minute)
        .f("second", v.second)
        .str();
}
std::string debug(const PgmRunByDate& v) {
    return Record("PgmRunByDate").f("program", v.program).f("run_by", v.run_by).f("date", v.date).str();
}
std::string debug(const ReceiverInfo& v) {
    return Record("ReceiverInfo")
        .f("number", v.number)
        .f("receiver_type", v.receiver_type)
        .f("version", v.version)
        .str();
}
std::string debug(const AntennaInfo& v) {
    return Record("AntennaInfo").f("number", v.number).f("antenna_type", v.antenna_type).str();
}
std::string debug(const ObsLeapSeconds& v) {
    return Record("ObsLeapSeconds")
        .f("current", v.current)
        .f("delta_future", v.delta_future)
        .f("week", v.week)
        .f("day", v.day)
        .f("time_system", v.time_system)
        .str();
}
std::string debug(const ObsValue& v) {
    return Record("ObsValue").f("value", v.value).f("lli", v.lli).f("ssi", v.ssi).str();
}
std::string debug(const ObsPhaseShift& v) {
    return Record("ObsPhaseShift")
        .f("system", v.system)
        .f("code", v.code)
        .f("correction_cycles", v.correction_cycles)
        .f("satellites", v.satellites)
        .f("unrepresentable_satellites", v.unrepresentable_satellites)
        .str();
}
std::string debug(const ObsScaleFactor& v) {
    return Record("ObsScaleFactor").f("system", v.system).f("factor", v.factor).f("codes", v.codes).str();
}
std::string debug(const ObsEpoch& v) {
    return Record("ObsEpoch")
        .f("flag", v.flag)
        .f("epoch", v.epoch)
        .f("rcv_clock_offset_s", v.rcv_clock_offset_s)
        .f("epoch_picoseconds", v.epoch_picoseconds)
        .f("declared_record_count", v.declared_record_count)
        .f("special_records", v.special_records)
        .f("sats", v.sats)
        .f("cycle_slips", v.cycle_slips)
        .str();
}

std::string debug(const SingleValue& v) {
    // One overload per alternative of SingleValue::Value; an alternative added there without a
    // matching overload stops std::visit from compiling.
    struct Visitor {
        std::string operator()(const SingleValue::Version& x) const {
            return "Version(" + d(x.version) + ", " + d(x.system) + ")";
        }
        std::string operator()(const SingleValue::Number& x) const { return "Number(" + d(x.value) + ")"; }
        std::string operator()(const SingleValue::Text& x) const { return "Text(" + d(x.value) + ")"; }
        std::string operator()(const SingleValue::Vector& x) const { return "Vector(" + d(x.value) + ")"; }
        std::string operator()(const SingleValue::Antenna& x) const { return "Antenna(" + d(x.value) + ")"; }
        std::string operator()(const SingleValue::Receiver& x) const { return "Receiver(" + d(x.value) + ")"; }
        std::string operator()(const SingleValue::ObserverAgency& x) const {
            return "ObserverAgency(" + d(x.observer) + ", " + d(x.agency) + ")";
        }
        std::string operator()(const SingleValue::Time& x) const { return "Time(" + d(x.value) + ")"; }
        std::string operator()(const SingleValue::LeapSeconds& x) const { return "LeapSeconds(" + d(x.value) + ")"; }
        std::string operator()(const SingleValue::Count& x) const { return "Count(" + d(x.value) + ")"; }
    };
    return std::visit(Visitor{}, v.value);
}

std::string epoch_time_json(const ObsEpochTime& v) {
    // JSON has no NaN or infinity, so a non-finite second stays null.
    std::string second = "null";
    if (std::isfinite(v.second)) {
        char buf[64];
        // Without a precision, to_chars writes the shortest text that reads back to the same
        // double, and adds no terminator, hence the assign up to r.ptr. A second of 30.0 comes out
        // as "30" and then gains ".0"; 12.5 stays as it is.
        auto r = std::to_chars(buf, buf + sizeof buf, v.second);
        second.assign(buf, r.ptr);
        // A JSON number that reads back as a double: integral values keep ".0".
        if (second.find_first_of(".eE") == std::string::npos) second += ".0";
    }
    // The uint8_t fields promote to int in to_string, so they print as numbers without zero
    // padding: month 3 gives 3.
    return "{\"year\":" + std::to_string(v.year) + ",\"month\":" + std::to_string(v.month) +
           ",\"day\":" + std::to_string(v.day) + ",\"hour\":" + std::to_string(v.hour) +
           ",\"minute\":" + std::to_string(v.minute) + ",\"second\":" + second + "}";
}

// Segment k is changes_[k - 1] for k above 0. The index is not checked: k must be below
// segment_count().
std::pair<std::size_t, const ObsHeader*> ObsHeaderTimeline::segment(std::size_t k) const {
    if (k == 0) return {0, &file_header_};
    return {changes_[k - 1].first, &changes_[k - 1].second};
}

// Copies no header, only pointers into this timeline. The list is never empty, since segment 0 is
// the file header.
std::vector<std::pair<std::size_t, const ObsHeader*>> ObsHeaderTimeline::segments() const {
    std::vector<std::pair<std::size_t, const ObsHeader*>> out;
    out.reserve(segment_count());
    for (std::size_t k = 0; k < segment_count(); ++k) out.push_back(segment(k));
    return out;
}

// Counts the changes that start at or before the epoch, by binary search. With changes at epochs 5
// and 12, epoch 4 gives 0, epochs 5 and 11 give 1, and epoch 12 or later gives 2. If two changes
// share an epoch index, the later entry wins.
std::size_t ObsHeaderTimeline::segment_index(std::size_t epoch_index) const {
    auto it = std::partition_point(changes_.begin(), changes_.end(),
                                   [&](const auto& change) { return change.first <= epoch_index; });
    return static_cast<std::size_t>(it - changes_.begin());
}

const ObsHeader& ObsHeaderTimeline::at(std::size_t epoch_index) const {
    const std::size_t n = segment_index(epoch_index);
    // Zero means no change has started yet; otherwise the last change counted is the one in
    // effect. An index past the final epoch is not refused and gets the last header.
    return n == 0 ? file_header_ : changes_[n - 1].second;
}

}  // namespace veldrian_core::rinex_obs
