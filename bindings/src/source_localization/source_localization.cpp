// The `source_localization` binding module: locating an emitter from
// arrival times, its closed-form seed, and the timing DOP and CRLB of a
// proposed geometry. Every input is copied into core records first;
// `locate_source` then solves without the interpreter lock.
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "astro/events/dop.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "source_localization/classes.hpp"

namespace veldrian::bind {

namespace {

namespace sl = veldrian_core::source_localization;

// Reports a refusal of the core as the module's SourceLocalizationError, with the core's own text.
// Because it never returns, callers may dereference their result on the line after the check.
[[noreturn]] void raise_core(const sl::SourceLocalizationError& error) {
    throw PendingError(&source_localization_error_type, error.display());
}

// The omission check comes before the conversion, so a call without sensors is reported as a
// missing argument and not as a failed list conversion. Each item must be a Sensor instance and is
// converted into a core record.
std::vector<sl::Sensor> sensors_arg(py::handle obj) {
    require_argument(obj, "sensors");
    return arg_list<sl::Sensor>(obj, "sensors", [](py::handle item) { return value_from_py<sl::Sensor>(item, "Sensor"); });
}

double number_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64(obj, name);
}

// None gives the default record; otherwise an instance of the class.
template <typename T>
T record_or_default(py::handle obj, const char* name, const char* class_name) {
    if (obj.is_none()) return T{};
    // The conversion runs inside arg_convert so that a failure is tied to the argument name the
    // caller used.
    return arg_convert(name, [&] { return value_from_py<T>(obj, class_name); });
}

// The arguments every function starts with: the sensors, one float64 array
// and the call-level speed, converted in that order.
struct CommonArgs {
    std::vector<sl::Sensor> sensors;
    // Only a view: the numbers still lie in the caller's array. They have to go through
    // copy_values before any work that runs without the interpreter lock.
    F64View1 values;
    double speed = 0.0;
};

// The order of the conversions decides which of several bad arguments is reported: sensors first,
// then the array, then the speed. values_name lets arrival times and a source position share this
// path under their own names.
CommonArgs common_args(py::handle sensors, py::handle values, const char* values_name, py::handle speed) {
    CommonArgs out;
    out.sensors = sensors_arg(sensors);
    require_argument(values, values_name);
    out.values = f64_view1(values, values_name);
    out.speed = number_arg(speed, "propagation_speed_m_s");
    return out;
}

// The values of a contiguous array; a strided view is refused.
std::vector<double> copy_values(const F64View1& view) {
    // For a one-dimensional array either flag is enough. The copy below walks the memory element
    // by element, so for times[::2] of eight values it would take elements 0, 1, 2, 3 instead of
    // 0, 2, 4, 6.
    if (!(view.layout.c_contiguous || view.layout.f_contiguous)) {
        throw PendingError(&source_localization_error_type, "The given array is not contiguous");
    }
    // size counts elements, not bytes, so the end pointer is one past the last value. An empty
    // array gives an empty vector, and judging that is left to the core.
    return std::vector<double>(view.data, view.data + view.size);
}

// Contiguity is checked last, so a call with both a wrong options object and a strided array
// reports the options.
py::object locate_source(py::object sensors, py::object arrival_times_s, py::object propagation_speed_m_s,
                         py::object options) {
    const CommonArgs args = common_args(sensors, arrival_times_s, "arrival_times_s", propagation_speed_m_s);
    const auto core_options = record_or_default<sl::SourceLocateOptions>(options, "options", "SourceLocateOptions");
    const std::vector<double> times = copy_values(args.values);
    // The lambda reads only C++ copies and touches no Python object, which is what permits it to
    // run without the lock. Capturing by reference is enough because the call returns only after
    // the solve has ended.
    auto solved = interruptible_without_gil([&] { return sl::locate_source_with(args.sensors, times, core_options, args.speed); });
    // Raised here and not in the lambda, since building a Python exception needs the interpreter
    // lock.
    if (!solved) raise_core(solved.error());
    return py::cast(std::move(*solved));
}

// Takes the same steps as locate_source with a solve mode in place of the options, but the core
// call keeps the interpreter lock.
py::object closed_form_initial_guess(py::object sensors, py::object arrival_times_s, py::object propagation_speed_m_s,
                                     py::object mode) {
    const CommonArgs args = common_args(sensors, arrival_times_s, "arrival_times_s", propagation_speed_m_s);
    const auto core_mode = record_or_default<sl::SourceSolveMode>(mode, "mode", "SourceSolveMode");
    const std::vector<double> times = copy_values(args.values);
    auto guess = sl::closed_form_initial_guess(args.sensors, times, core_mode, args.speed);
    if (!guess) raise_core(guess.error());
    return py::cast(std::move(*guess));
}

// Here the array of the common arguments is the proposed position. Its length is not compared with
// the sensors' dimension in this function; the core gets it as it came.
py::object source_dop(py::object sensors, py::object source_position_m, py::object propagation_speed_m_s) {
    const CommonArgs args = common_args(sensors, source_position_m, "source_position_m", propagation_speed_m_s);
    const std::vector<double> position = copy_values(args.values);
    auto dop = sl::source_dop(args.sensors, position, args.speed);
    if (!dop) raise_core(dop.error());
    return dop_to_py(*dop);
}

py::object source_crlb(py::object sensors, py::object source_position_m, py::object propagation_speed_m_s,
                       py::object timing_sigma_s) {
    const CommonArgs args = common_args(sensors, source_position_m, "source_position_m", propagation_speed_m_s);
    // Converted after the common arguments and before the contiguity check, so a bad sigma is
    // reported ahead of a strided position.
    const double sigma = number_arg(timing_sigma_s, "timing_sigma_s");
    const std::vector<double> position = copy_values(args.values);
    auto crlb = sl::source_crlb(args.sensors, position, args.speed, sigma);
    if (!crlb) raise_core(crlb.error());
    return py::cast(std::move(*crlb));
}

}  // namespace

void register_source_localization(py::module_& module) {
    add_source_input_classes(module);
    add_source_result_classes(module);
    // A required parameter still has a default, the required_argument() marker. pybind11 then
    // accepts a call that omits it, and the argument readers above raise the error with the
    // parameter's name. options defaults to None, which record_or_default turns into the default
    // record.
    add_function(module, "locate_source", &locate_source,
                 "locate_source(sensors, arrival_times_s, propagation_speed_m_s, options=None)\n--\n\n"
                 "Locate a source from sensor arrival times.\n\n"
                 "Sensor and source positions are in a caller-chosen 2D or 3D Cartesian frame,\n"
                 "metres. Arrival times and origin time are seconds. The call-level\n"
                 "propagation speed is metres per second.",
                 py::arg("sensors") = required_argument(), py::arg("arrival_times_s") = required_argument(),
                 py::arg("propagation_speed_m_s") = required_argument(), py::arg("options") = py::none());
    add_function(module, "closed_form_initial_guess", &closed_form_initial_guess,
                 "closed_form_initial_guess(sensors, arrival_times_s, propagation_speed_m_s, mode=None)\n--\n\n"
                 "Compute the closed-form seed used by `locate_source`.",
                 py::arg("sensors") = required_argument(), py::arg("arrival_times_s") = required_argument(),
                 py::arg("propagation_speed_m_s") = required_argument(), py::arg("mode") = py::none());
    add_function(module, "source_dop", &source_dop,
                 "source_dop(sensors, source_position_m, propagation_speed_m_s)\n--\n\n"
                 "Compute timing DOP for a proposed source location.",
                 py::arg("sensors") = required_argument(), py::arg("source_position_m") = required_argument(),
                 py::arg("propagation_speed_m_s") = required_argument());
    add_function(module, "source_crlb", &source_crlb,
                 "source_crlb(sensors, source_position_m, propagation_speed_m_s, timing_sigma_s)\n--\n\n"
                 "Compute a timing CRLB for a proposed source location.",
                 py::arg("sensors") = required_argument(), py::arg("source_position_m") = required_argument(),
                 py::arg("propagation_speed_m_s") = required_argument(),
                 py::arg("timing_sigma_s") = required_argument());
}

}  // namespace veldrian::bind
