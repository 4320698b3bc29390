// Debug texts of the observation product's field values, shared by the
// product's own debug forms and the writer's read-back descriptions so both
// name a value the same way.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/text_forms.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_obs::debug_text {

inline std::string d(double v) { return error::debug_f64(v); }
inline std::string d(const std::string& v) { return error::debug_str(v); }
// Takes integers of each width at their exact type, so none is converted to double; a std::uint8_t
// of 7 prints as "7", not as a character.
template <class T>
    requires std::is_integral_v<T>
inline std::string d(T v) {
    return std::to_string(v);
}
inline std::string d(GnssSystem s) { return id::system_debug(s); }
inline std::string d(const GnssSatelliteId& s) { return s.debug(); }
inline std::string d(TimeScale s) { return std::string(astro::time::time_scale_debug_name(s)); }
inline std::string d(const std::array<double, 3>& v) { return "[" + d(v[0]) + ", " + d(v[1]) + ", " + d(v[2]) + "]"; }
// From here to ObsScaleFactor the text comes from the type's own `debug` form, so a change there
// shows in containers of it too.
inline std::string d(const ObsEpochTime& v) { return debug(v); }
inline std::string d(const ObsTime& v) { return "(" + debug(v.first) + ", " + d(v.second) + ")"; }
inline std::string d(const ObsLeapSeconds& v) { return debug(v); }
inline std::string d(const ReceiverInfo& v) { return debug(v); }
inline std::string d(const AntennaInfo& v) { return debug(v); }
inline std::string d(const ObsValue& v) { return debug(v); }
inline std::string d(const PgmRunByDate& v) { return debug(v); }
inline std::string d(const ObsPhaseShift& v) { return debug(v); }
inline std::string d(const ObsScaleFactor& v) { return debug(v); }
// The container overloads are declared before any is defined because they call each other: a
// vector inside an optional is looked up by `d` where the optional's body stands, and argument
// lookup for std types does not search this namespace.
template <class T>
inline std::string d(const std::optional<T>& v);
template <class A, class B>
inline std::string d(const std::pair<A, B>& v);
template <class T>
inline std::string d(const std::vector<T>& v);
template <class K, class V>
inline std::string d(const std::map<K, V>& m);
// Nests through `d`, so an optional holding 5 gives "Some(5)".
template <class T>
inline std::string d(const std::optional<T>& v) {
    return v ? "Some(" + d(*v) + ")" : std::string("None");
}
template <class A, class B>
inline std::string d(const std::pair<A, B>& v) {
    return "(" + d(v.first) + ", " + d(v.second) + ")";
}
// An empty vector gives "[]"; 1 and 2 give "[1, 2]".
template <class T>
inline std::string d(const std::vector<T>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += d(v[i]);
    }
    return out + "]";
}
// Entries follow the map's key order, not insertion order, so equal maps give equal text: "{1: 2,
// 3: 4}".
template <class K, class V>
inline std::string d(const std::map<K, V>& m) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : m) {
        if (!first) out += ", ";
        first = false;
        out += d(k) + ": " + d(v);
    }
    return out + "}";
}

}  // namespace veldrian_core::rinex_obs::debug_text
