// A single-point position with a Doppler velocity attached: the position
// solve decides success; a velocity failure is kept on the result.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "observables/observables.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/policy_solve.hpp"
#include "spp/classes.hpp"
#include "spp/error_detail.hpp"
#include "velocity/solve.hpp"

namespace veldrian::bind::observables {

namespace {

namespace vel = veldrian_core::velocity;
namespace spp = veldrian_core::spp;

// Holds one of three outcomes. With no Doppler rows both optionals are empty; otherwise exactly
// one is set, `velocity` when the second solve succeeded and `velocity_error` when it did not. A
// failed position solve never produces this object, so `receiver` is always filled.
struct SppDopplerSolution {
    spp::ReceiverSolution receiver;
    std::optional<vel::VelocitySolution> velocity;
    std::optional<vel::VelocityError> velocity_error;
};

// Arguments are converted in the order sp3, config, rows, all before any solving, so a row of the
// wrong type raises even if the position solve would have failed too.
py::object solve_spp_with_doppler_velocity(py::object sp3, py::object config, py::object doppler_observations) {
    // The lambda spells out its reference return type because plain deduction would drop the
    // reference and return a copy of the product.
    const auto& product = arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(sp3, "Sp3");
    });
    const SppConfigValue& cfg = spp_config_arg(config, "config");
    std::vector<vel::VelocityObservation> rows = arg_list<vel::VelocityObservation>(
        doppler_observations, "doppler_observations",
        [](py::handle item) { return value_from_py<vel::VelocityObservation>(item, "VelocityObservation"); });
    const spp::SolveInputs inputs = to_inputs(cfg);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto position = spp::solve(source, inputs, cfg.with_geodetic);
    if (!position) throw spp_error(position.error(), "");
    // This moves the position out of `position`, so everything below has to read it from `out`.
    SppDopplerSolution out{std::move(*position), std::nullopt, std::nullopt};
    // Without rows the velocity solve is skipped rather than reported as having too few
    // satellites.
    if (rows.empty()) return py::cast(std::move(out));
    vel::PseudorangeMap pseudoranges;
    // Keyed by satellite, so if one appears twice in the observations the later pseudorange
    // replaces the earlier.
    for (const auto& o : inputs.observations) pseudoranges[o.satellite_id] = o.pseudorange_m;
    // Row values are taken as Doppler in hertz, with the light-time and Sagnac corrections both
    // on; the caller has no options argument to change this.
    const vel::VelocitySolveOptions options{vel::VelocityObservable::Doppler, true, true};
    const auto& p = out.receiver.position_m;
    auto velocity = vel::solve_placed(source, rows, {p[0], p[1], p[2]}, options, pseudoranges, inputs.t_rx_j2000_s);
    if (velocity) {
        out.velocity = std::move(*velocity);
    } else {
        // Kept instead of thrown, so the caller still receives the valid position.
        out.velocity_error = std::move(velocity.error());
    }
    return py::cast(std::move(out));
}

}  // namespace

void register_spp_doppler_class(py::module_& module) {
    using S = SppDopplerSolution;
    auto cls = add_class<S>(module, "SppDopplerSolution", "Result from solving SPP position plus Doppler velocity.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("receiver", [](const S& s) { return spp_solution_to_py(s.receiver); },
                              "Receiver position solution.");
    cls.def_property_readonly(
        "velocity", [](const S& s) { return s.velocity ? py::cast(*s.velocity) : py::none(); },
        "Solved velocity and clock drift, or `None` when Doppler rows are absent or unusable.");
    cls.def_property_readonly(
        "velocity_error",
        [](const S& s) { return s.velocity_error ? py::object(utf8_str(s.velocity_error->message())) : py::none(); },
        "Velocity solve error text when Doppler rows were present but not solved.");
    cls.def_property_readonly(
        "velocity_error_detail",
        [](const S& s) { return s.velocity_error ? py::object(velocity_error_detail(*s.velocity_error)) : py::none(); },
        "Complete typed details for the retained velocity solve failure, when present.");
    // `has_velocity` false with no error text means that no rows were given; false with a text
    // means that the velocity solve failed.
    cls.def("__repr__", [](const S& s) {
        std::optional<std::string> text;
        if (s.velocity_error) text = s.velocity_error->message();
        return fmt::format("SppDopplerSolution(has_velocity={}, velocity_error={})", plain(s.velocity.has_value()),
                           debug_optional(text, [](const std::string& t) { return debug_text(t); }));
    });
}

void register_spp_doppler_function(py::module_& module) {
    add_function(module, "solve_spp_with_doppler_velocity", &solve_spp_with_doppler_velocity,
                 "solve_spp_with_doppler_velocity(sp3, config, doppler_observations)\n--\n\n"
                 "Solve SPP position and attach Doppler velocity when the Doppler rows are usable.",
                 py::arg("sp3"), py::arg("config"), py::arg("doppler_observations"));
}

}  // namespace veldrian::bind::observables
