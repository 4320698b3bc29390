// Module functions reading navigation text: strict record lists, the
// header's leap seconds and ionosphere coefficients, and the CNAV URA values.
#include <cstdint>
#include <string>

#include "broadcast/broadcast_ephemeris.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "rinex/nav.hpp"
#include "rinex_nav/decoders.hpp"
#include "rinex_nav/frames.hpp"

namespace veldrian::bind {

namespace nav = veldrian_core::rinex_nav;

namespace {

// The text is copied into a C++ string while the interpreter lock is held, parsed without the
// lock, and turned into Python objects once the lock is back. The other parsers here keep the same
// order.
py::object parse_records(py::object text) {
    const std::string s = arg_str(text, "text");
    // The lambda touches only `s` and core types, because Python objects must not be used without
    // the lock. The capture by reference is sound as `s` lives until the function returns.
    auto records = interruptible_without_gil([&] { return nav::parse_nav(s); });
    if (!records) throw to_nav_err(records.error());
    return broadcast_records_to_py(std::move(*records));
}

py::object parse_glonass_records(py::object text) {
    const std::string s = arg_str(text, "text");
    auto records = interruptible_without_gil([&] { return nav::parse_glonass(s); });
    if (!records) throw to_nav_err(records.error());
    // The list is created at its final length with unset slots, so the loop has to fill each index
    // before the list reaches Python code.
    py::list out(records->size());
    for (std::size_t i = 0; i < records->size(); ++i) {
        // This loop runs with the lock held, outside the interruptible parse above, so it needs a
        // signal check of its own.
        check_signals_at(i);
        // The record is moved out, which leaves `(*records)[i]` spent; nothing after this line may
        // read it again.
        out[i] = glonass_record_to_py(std::move((*records)[i]));
    }
    return out;
}

py::object parse_leap_seconds(py::object text) {
    const std::string s = arg_str(text, "text");
    auto leap = interruptible_without_gil([&] { return nav::parse_leap_seconds(s); });
    if (!leap) throw to_nav_err(leap.error());
    // Two layers are unwrapped here: the outer result says whether parsing failed, the inner
    // optional whether a value was found. Text without one gives None, not an exception.
    if (!*leap) return py::none();
    // The count goes out as a Python float, so 18 arrives as 18.0.
    return py::float_(static_cast<double>(**leap));
}

py::object parse_iono(py::object text) {
    const std::string s = arg_str(text, "text");
    auto iono = interruptible_without_gil([&] { return nav::parse_iono_corrections(s); });
    if (!iono) throw to_nav_err(iono.error());
    return iono_corrections_to_py(std::move(*iono));
}

py::object ura_nominal(py::object index) {
    // The bounds are those of `std::int8_t`, so the cast below cannot change the value: 127 passes
    // through intact, while 128 is out of range and never gets to wrap to -128.
    const auto n = arg_convert("index", [&] { return to_int_in_range(index, -128, 127); });
    const auto v = nav::cnav_ura_nominal_m(static_cast<std::int8_t>(n));
    // The wrap in `py::object` gives both branches of the conditional a common type; an index
    // without a nominal value becomes None.
    return v ? py::object(py::float_(*v)) : py::none();
}

py::object ura_ned(py::object params, py::object week, py::object tow_s) {
    const nav::CnavParameters cnav =
        arg_convert("params", [&] { return value_from_py<nav::CnavParameters>(params, "CnavParameters"); });
    const std::uint32_t w = arg_u32(week, "week");
    const double t = arg_f64(tow_s, "tow_s");
    // The time is passed as seconds first, then week, the reverse of the Python argument order.
    // Its system is taken from `cnav.top`, so callers must state `week` and `tow_s` in the same
    // system as the parameters' own `top`.
    const auto v = nav::cnav_ura_ned_m(cnav, {t, w, cnav.top.system});
    return v ? py::object(py::float_(*v)) : py::none();
}

}  // namespace

void add_nav_record_functions(py::module_& module) {
    add_broadcast_ephemeris_functions(module);
    add_function(module, "parse_rinex_nav_records", &parse_records,
                 "parse_rinex_nav_records(text)\n--\n\n"
                 "Parse all supported GPS, Galileo, and BeiDou broadcast records from NAV text.\n\n"
                 "This returns the raw supported Keplerian records before the store's default\n"
                 "health and message-policy filter.",
                 py::arg("text"));
    // Defined in nav_parse.cpp beside the class it returns, but called here so that it is
    // registered between the strict parser and the URA functions.
    add_nav_lenient_function(module);
    add_function(module, "cnav_ura_nominal_m", &ura_nominal,
                 "cnav_ura_nominal_m(index)\n--\n\nCNAV nominal URA bound in metres for an ED/NED0 index.",
                 py::arg("index"));
    add_function(module, "cnav_ura_ned_m", &ura_ned,
                 "cnav_ura_ned_m(params, week, tow_s)\n--\n\nCNAV time-dependent NED URA bound in metres.",
                 py::arg("params"), py::arg("week"), py::arg("tow_s"));
}

void add_nav_header_functions(py::module_& module) {
    add_function(module, "parse_rinex_glonass_records", &parse_glonass_records,
                 "parse_rinex_glonass_records(text)\n--\n\nParse all GLONASS state-vector records from RINEX NAV text.",
                 py::arg("text"));
    add_function(module, "parse_rinex_iono_corrections", &parse_iono,
                 "parse_rinex_iono_corrections(text)\n--\n\n"
                 "Parse GPS and BeiDou Klobuchar coefficients from a RINEX NAV header.",
                 py::arg("text"));
    add_function(module, "parse_rinex_leap_seconds", &parse_leap_seconds,
                 "parse_rinex_leap_seconds(text)\n--\n\nParse the NAV header GPS minus UTC leap seconds, if present.",
                 py::arg("text"));
}

}  // namespace veldrian::bind
