#include "kit/civil_args.hpp"

#include <string>

#include "kit/args.hpp"
#include "validate/civil.hpp"

namespace veldrian::bind {

namespace validate = veldrian_core::validate;

void require_civil_date(std::int64_t year, std::int64_t month, std::int64_t day, const char* where) {
    if (validate::is_valid_civil_date(year, month, day)) return;
    const std::string text =
        validate::FieldError::invalid_civil_date(validate::kCivilDatetimeField, year, month, day).message();
    throw py::value_error(where ? std::string(where) + ": " + text : text);
}

void require_civil_datetime(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                            std::int64_t minute, double second) {
    // A reading in any scale may carry a UTC leap-second label; whether that
    // day has one is the calendar's to say.
    const auto checked =
        validate::civil_datetime_with_second_policy(year, month, day, hour, minute, second, false);
    if (!checked) throw py::value_error(checked.error().message());
}

CivilDateArgs arg_civil_date(py::handle year, py::handle month, py::handle day) {
    const CivilDateArgs out{arg_i32(year, "year"), arg_i32(month, "month"), arg_i32(day, "day")};
    require_civil_date(out.year, out.month, out.day);
    return out;
}

CivilDateTimeArgs arg_civil_datetime(py::handle year, py::handle month, py::handle day, py::handle hour,
                                     py::handle minute, py::handle second) {
    const CivilDateTimeArgs out{arg_i32(year, "year"),     arg_i32(month, "month"),   arg_i32(day, "day"),
                                arg_i32(hour, "hour"),     arg_i32(minute, "minute"), arg_f64(second, "second")};
    require_civil_datetime(out.year, out.month, out.day, out.hour, out.minute, out.second);
    return out;
}

}  // namespace veldrian::bind
