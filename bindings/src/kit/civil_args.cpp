/*
 * Converts separate calendar arguments to fixed-width numbers and checks them against the core
 * calendar, turning a refusal into a ValueError. Conversion comes first and judgement second, so
 * an unreadable argument is reported before an impossible date. The date path ends in
 * require_civil_date, while the date-and-time path reads its fields through arg_civil_fields and
 * passes them to the core check.
 */
#include "kit/civil_args.hpp"

#include <string>

#include "kit/args.hpp"

namespace veldrian::bind {

namespace validate = veldrian_core::validate;

void require_civil_date(std::int64_t year, std::int64_t month, std::int64_t day, const char* where) {
    if (validate::is_valid_civil_date(year, month, day)) return;
    const std::string text =
        validate::FieldError::invalid_civil_date(validate::kCivilDatetimeField, year, month, day).message();
    throw py::value_error(where ? std::string(where) + ": " + text : text);
}

CivilDateArgs arg_civil_date(py::handle year, py::handle month, py::handle day) {
    // Braced initialisers are evaluated left to right, so an unreadable year is reported before an
    // unreadable month or day.
    const CivilDateArgs out{arg_i32(year, "year"), arg_i32(month, "month"), arg_i32(day, "day")};
    require_civil_date(out.year, out.month, out.day);
    return out;
}

veldrian_core::astro::time::scales::CalendarLabels arg_civil_fields(py::handle year, py::handle month, py::handle day,
                                                                    py::handle hour, py::handle minute,
                                                                    py::handle second) {
    // One at a time, so the first unreadable argument is the one named.
    veldrian_core::astro::time::scales::CalendarLabels out;
    out.year = arg_i32(year, "year");
    out.month = arg_i32(month, "month");
    out.day = arg_i32(day, "day");
    out.hour = arg_i32(hour, "hour");
    out.minute = arg_i32(minute, "minute");
    out.second = arg_f64(second, "second");
    return out;
}

validate::ValidCivilSecond arg_civil_datetime(py::handle year, py::handle month, py::handle day, py::handle hour,
                                              py::handle minute, py::handle second) {
    const auto f = arg_civil_fields(year, month, day, hour, minute, second);
    // A reading in any scale may carry a UTC leap-second label; whether that
    // day has one is the calendar's to say.
    const auto checked =
        validate::civil_datetime_with_second_policy(f.year, f.month, f.day, f.hour, f.minute, f.second, false);
    if (!checked) throw py::value_error(checked.error().message());
    // The caller gets the check's own result, not the raw fields read above.
    return *checked;
}

}  // namespace veldrian::bind
