// The time scales of the library. The numeric values follow the declaration
// order and are stable: tables and records index by them.
#pragma once

#include <cstdint>
#include <string_view>

namespace veldrian_core::astro::time {

enum class TimeScale : std::uint8_t {
    Utc = 0,
    Tai = 1,
    Tt = 2,
    Tcg = 3,
    Tdb = 4,
    Tcb = 5,
    Gpst = 6,
    Gst = 7,
    Bdt = 8,
    Glonasst = 9,
    Qzsst = 10,
};

inline constexpr TimeScale kAllTimeScales[] = {
    TimeScale::Utc,  TimeScale::Tai, TimeScale::Tt,  TimeScale::Tcg,      TimeScale::Tdb,   TimeScale::Tcb,
    TimeScale::Gpst, TimeScale::Gst, TimeScale::Bdt, TimeScale::Glonasst, TimeScale::Qzsst,
};

// Short name: "UTC", "TAI", "TT", "TCG", "TDB", "TCB", "GPST", "GST", "BDT",
// "GLONASST", "QZSST".
constexpr std::string_view time_scale_name(TimeScale scale) {
    switch (scale) {
        case TimeScale::Utc: return "UTC";
        case TimeScale::Tai: return "TAI";
        case TimeScale::Tt: return "TT";
        case TimeScale::Tcg: return "TCG";
        case TimeScale::Tdb: return "TDB";
        case TimeScale::Tcb: return "TCB";
        case TimeScale::Gpst: return "GPST";
        case TimeScale::Gst: return "GST";
        case TimeScale::Bdt: return "BDT";
        case TimeScale::Glonasst: return "GLONASST";
        case TimeScale::Qzsst: return "QZSST";
    }
    return "UTC";
}

// Debug text: the variant name, "Utc" ... "Qzsst".
constexpr std::string_view time_scale_debug_name(TimeScale scale) {
    switch (scale) {
        case TimeScale::Utc: return "Utc";
        case TimeScale::Tai: return "Tai";
        case TimeScale::Tt: return "Tt";
        case TimeScale::Tcg: return "Tcg";
        case TimeScale::Tdb: return "Tdb";
        case TimeScale::Tcb: return "Tcb";
        case TimeScale::Gpst: return "Gpst";
        case TimeScale::Gst: return "Gst";
        case TimeScale::Bdt: return "Bdt";
        case TimeScale::Glonasst: return "Glonasst";
        case TimeScale::Qzsst: return "Qzsst";
    }
    return "Utc";
}

}  // namespace veldrian_core::astro::time
