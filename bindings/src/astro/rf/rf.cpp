// Radio link-budget functions and the LinkBudget input class.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "astro/rf/rf.hpp"
#include "kit/args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {

namespace {

namespace rf = veldrian_core::astro::rf;

// The binding's own checks name the Python argument, before the core's.
void check_finite(const char* name, double v) {
    // Refuses NaN as well as both infinities.
    if (!std::isfinite(v)) throw py::value_error(fmt::format("{} must be finite", name));
}

// The finite test goes first, so NaN and infinity are reported as not finite, while 0, -0.0 and -5
// are reported as not positive.
void check_positive(const char* name, double v) {
    check_finite(name, v);
    if (!(v > 0.0)) throw py::value_error(fmt::format("{} must be positive", name));
}

// Runs after the binding's own checks, so it reports what they let through and the core refused,
// in the core's wording.
double unwrap(const std::expected<double, rf::RfError>& r) {
    if (!r) throw py::value_error(r.error().message());
    return *r;
}

// Both arguments are converted before either is checked: with a distance of -1 and a frequency
// that cannot be converted, the error concerns the frequency. Both must be above zero because path
// loss rests on their logarithms.
double fspl(py::object distance, py::object frequency) {
    const double d = arg_f64(distance, "distance_km");
    const double f = arg_f64(frequency, "frequency_mhz");
    check_positive("distance_km", d);
    check_positive("frequency_mhz", f);
    return unwrap(rf::fspl(d, f));
}

// Decibel values may be zero or negative, so only finiteness is required. The power goes in as dBm
// and the result is documented in dBW, a step of 30 dB: 30 dBm with 0 dBi of gain is 0 dBW.
double eirp(py::object power, py::object gain) {
    const double p = arg_f64(power, "tx_power_dbm");
    const double g = arg_f64(gain, "tx_antenna_gain_dbi");
    check_finite("tx_power_dbm", p);
    check_finite("tx_antenna_gain_dbi", g);
    return unwrap(rf::eirp(p, g));
}

// All four inputs are decibel quantities and may have either sign. The default for the losses is
// set at registration, so this function always gets four objects.
double cn0(py::object eirp_dbw, py::object fspl_db, py::object gt, py::object losses) {
    const double e = arg_f64(eirp_dbw, "eirp_dbw");
    const double l = arg_f64(fspl_db, "fspl_db");
    const double g = arg_f64(gt, "receiver_gt_dbk");
    const double o = arg_f64(losses, "other_losses_db");
    check_finite("eirp_dbw", e);
    check_finite("fspl_db", l);
    check_finite("receiver_gt_dbk", g);
    check_finite("other_losses_db", o);
    return unwrap(rf::cn0(e, l, g, o));
}

// Takes hertz, as dish_gain does, while fspl takes megahertz: 2.4 GHz is 2.4e9 here and 2400
// there.
double wavelength(py::object frequency) {
    const double f = arg_f64(frequency, "frequency_hz");
    check_positive("frequency_hz", f);
    return unwrap(rf::wavelength(f));
}

// The efficiency is a plain ratio, not decibels or a percentage. Only its lower bound is checked
// here; a refusal by the core comes through unwrap.
double dish_gain(py::object diameter, py::object frequency, py::object efficiency) {
    const double d = arg_f64(diameter, "diameter_m");
    const double f = arg_f64(frequency, "frequency_hz");
    const double e = arg_f64(efficiency, "efficiency");
    check_positive("diameter_m", d);
    check_positive("frequency_hz", f);
    check_positive("efficiency", e);
    return unwrap(rf::dish_gain(d, f, e));
}

// The explicit return type makes the lambda return a reference; plain deduction would return a
// copy. The fields are not checked again, because the constructor has checked them and Python gets
// no setters.
double link_margin(py::object budget) {
    const auto& b = arg_convert("budget", [&]() -> const rf::LinkBudget& {
        return value_from_py<rf::LinkBudget>(budget, "LinkBudget");
    });
    return unwrap(rf::link_margin(b));
}

// Serves both as the class text and, through init_doc, as the source of the constructor's text, so
// the signature is written once.
constexpr const char* link_budget_doc =
    "LinkBudget(eirp_dbw, fspl_db, receiver_gt_dbk, required_cn0_dbhz, other_losses_db=0.0)\n--\n\n"
    "Link-budget inputs for [`link_margin`].";

}  // namespace

void register_rf(py::module_& module) {
    using B = rf::LinkBudget;
    // Marked final, so Python code cannot subclass it.
    auto cls = add_class<B>(module, "LinkBudget", link_budget_doc, py::is_final());
    // All five arguments are converted before the first finite check. The checks test
    // other_losses_db ahead of required_cn0_dbhz, unlike the signature, so if both are NaN the
    // error names other_losses_db.
    cls.def(py::init([](py::object eirp_dbw, py::object fspl_db, py::object gt, py::object required,
                        py::object losses) {
                B b;
                b.eirp_dbw = arg_f64(eirp_dbw, "eirp_dbw");
                b.fspl_db = arg_f64(fspl_db, "fspl_db");
                b.receiver_gt_dbk = arg_f64(gt, "receiver_gt_dbk");
                b.required_cn0_dbhz = arg_f64(required, "required_cn0_dbhz");
                b.other_losses_db = arg_f64(losses, "other_losses_db");
                check_finite("eirp_dbw", b.eirp_dbw);
                check_finite("fspl_db", b.fspl_db);
                check_finite("receiver_gt_dbk", b.receiver_gt_dbk);
                check_finite("other_losses_db", b.other_losses_db);
                check_finite("required_cn0_dbhz", b.required_cn0_dbhz);
                return b;
            }),
            py::arg("eirp_dbw"), py::arg("fspl_db"), py::arg("receiver_gt_dbk"), py::arg("required_cn0_dbhz"),
            py::arg("other_losses_db") = 0.0, init_doc(link_budget_doc).c_str());
    cls.def_property_readonly(
        "eirp_dbw", [](const B& b) { return b.eirp_dbw; }, "Transmitter EIRP, dBW.");
    cls.def_property_readonly(
        "fspl_db", [](const B& b) { return b.fspl_db; }, "Free-space path loss, dB.");
    cls.def_property_readonly(
        "receiver_gt_dbk", [](const B& b) { return b.receiver_gt_dbk; }, "Receiver figure of merit G/T, dB/K.");
    cls.def_property_readonly(
        "other_losses_db", [](const B& b) { return b.other_losses_db; }, "Sum of miscellaneous losses, dB.");
    cls.def_property_readonly(
        "required_cn0_dbhz", [](const B& b) { return b.required_cn0_dbhz; }, "Required C/N0 threshold, dB-Hz.");
    // Fields are printed by name in constructor order, so the text reads like the call that would
    // build the object.
    cls.def("__repr__", [](const B& b) {
        return fmt::format(
            "LinkBudget(eirp_dbw={}, fspl_db={}, receiver_gt_dbk={}, required_cn0_dbhz={}, other_losses_db={})",
            plain(b.eirp_dbw), plain(b.fspl_db), plain(b.receiver_gt_dbk), plain(b.required_cn0_dbhz),
            plain(b.other_losses_db));
    });
    value_equality(cls);

    // Unlike the constructor's losses, these arguments have no default, so pybind11 itself rejects
    // a call that leaves one out.
    add_function(module, "fspl", &fspl,
                 "fspl(distance_km, frequency_mhz)\n--\n\n"
                 "Free-space path loss, dB, for range in km and frequency in MHz.",
                 py::arg("distance_km"), py::arg("frequency_mhz"));
    add_function(module, "eirp", &eirp,
                 "eirp(tx_power_dbm, tx_antenna_gain_dbi)\n--\n\nEffective isotropic radiated power, dBW.",
                 py::arg("tx_power_dbm"), py::arg("tx_antenna_gain_dbi"));
    // Leaving out other_losses_db means 0 dB, the same default as in LinkBudget.
    add_function(module, "cn0", &cn0,
                 "cn0(eirp_dbw, fspl_db, receiver_gt_dbk, other_losses_db=0.0)\n--\n\n"
                 "Carrier-to-noise-density ratio, dB-Hz.",
                 py::arg("eirp_dbw"), py::arg("fspl_db"), py::arg("receiver_gt_dbk"),
                 py::arg("other_losses_db") = 0.0);
    add_function(module, "wavelength", &wavelength,
                 "wavelength(frequency_hz)\n--\n\nWavelength, metres, for frequency in Hz.", py::arg("frequency_hz"));
    add_function(module, "dish_gain", &dish_gain,
                 "dish_gain(diameter_m, frequency_hz, efficiency)\n--\n\nParabolic-dish antenna gain, dBi.",
                 py::arg("diameter_m"), py::arg("frequency_hz"), py::arg("efficiency"));
    // Accepts any object, so a wrong type is met by the conversion inside link_margin and not by
    // pybind11's overload matching.
    add_function(module, "link_margin", &link_margin,
                 "link_margin(budget)\n--\n\nLink margin, dB, from a typed [`LinkBudget`] input.", py::arg("budget"));
}

}  // namespace veldrian::bind
