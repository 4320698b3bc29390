// The calendar arguments of the calls that take a civil date, or a date and
// a time of day, as separate integers and a float second. One rule judges
// them all: the calendar of veldrian_core::validate::civil (years 0 to
// 9999, months 1 to 12, the days of that month, hours 0 to 23, minutes 0
// to 59, a second in [0, 60) or 60.x on a real UTC leap second), and a
// refusal is a ValueError with that check's text, for example
// "civil datetime is not a valid civil date: 2020-13-01".
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "astro/time/scales.hpp"
#include "validate/civil.hpp"

namespace veldrian::bind {

namespace py = pybind11;

struct CivilDateArgs {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
};

// Each field converted as its own argument ("year", "month", ...), then the
// date judged.
CivilDateArgs arg_civil_date(py::handle year, py::handle month, py::handle day);

// The six fields of a date and a time of day converted in parameter order,
// each as a signed 32-bit integer and the second as a float, unjudged: for
// the calls whose own check judges them.
veldrian_core::astro::time::scales::CalendarLabels arg_civil_fields(py::handle year, py::handle month, py::handle day,
                                                                    py::handle hour, py::handle minute,
                                                                    py::handle second);

// The same fields judged by the rule above; they come back as judged.
veldrian_core::validate::ValidCivilSecond arg_civil_datetime(py::handle year, py::handle month, py::handle day,
                                                             py::handle hour, py::handle minute, py::handle second);

// The date rule alone, for fields read some other way (array rows).
// `where`, when given, leads the message ("dates[3]: ...").
void require_civil_date(std::int64_t year, std::int64_t month, std::int64_t day, const char* where = nullptr);

}  // namespace veldrian::bind
