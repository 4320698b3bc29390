// The continuity classes of the `products` module: defects as objects, the
// interpolation nodes of a product with the question which of them an
// evaluation window selects, and the speed bound of an orbit class.
#include "sp3/products/continuity.hpp"

#include <memory>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/continuity/nodes.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind::products {

namespace {

using cont::ContinuityDefect;
using cont::DefectKind;

// Both arms are wrapped in py::object because a conditional expression needs one common type, and
// py::float_ and py::none do not convert to each other.
py::object float_or_none(bool carried, double value) {
    return carried ? py::object(py::float_(value)) : py::object(py::none());
}

// The getters read one flat struct that serves each defect kind. A getter for a kind-specific
// field tests the kind first, so a field the defect does not carry reads as None and not as
// whatever value the struct holds there.
void register_defect_getters(py::class_<ContinuityDefect>& cls) {
    using D = ContinuityDefect;
    // The getters below capture this lambda by copy, which they must, because they run long after
    // this function has returned. It captures nothing itself, so the copy holds no reference to a
    // local.
    const auto is = [](const D& d, DefectKind k) { return d.kind == k; };
    cls.def_property_readonly("kind", [](const D& d) { return std::string(cont::defect_kind_text(d.kind)); });
    cls.def_property_readonly("satellite", [](const D& d) { return d.satellite.token(); });
    // This is the one field gated by its own optional instead of by the kind. More than one kind
    // can carry an epoch, and an unusable sample has one only when it could be placed in time.
    cls.def_property_readonly(
        "epoch_j2000_s",
        [](const D& d) { return d.epoch_j2000_s ? py::object(py::float_(*d.epoch_j2000_s)) : py::object(py::none()); },
        "The repeated epoch, or the held-out sample's epoch, seconds since J2000.");
    cls.def_property_readonly(
        "occurrences",
        [is](const D& d) {
            return is(d, DefectKind::DuplicateEpoch) ? py::object(py::int_(d.occurrences)) : py::object(py::none());
        },
        "How many samples carried the repeated epoch.");
    cls.def_property_readonly("sample_index", [is](const D& d) {
        return is(d, DefectKind::UnusableSample) ? py::object(py::int_(d.sample_index)) : py::object(py::none());
    });
    cls.def_property_readonly("reason", [is](const D& d) {
        return is(d, DefectKind::UnusableSample) ? py::object(py::str(std::string(cont::unusable_reason_text(d.reason))))
                                                 : py::object(py::none());
    });
    // One row describes one float property: its Python name, the struct member to read and its
    // docstring. The pointer to member lets a single getter body serve the whole table.
    struct SpeedField {
        const char* name;
        double D::*field;
        const char* doc;
    };
    static const SpeedField kSpeed[] = {
        {"from_j2000_s", &D::from_j2000_s, "Earlier epoch of the speed-gated pair, seconds since J2000."},
        {"to_j2000_s", &D::to_j2000_s, "Later epoch of the speed-gated pair, seconds since J2000."},
        {"interval_s", &D::interval_s, "Elapsed interval of the speed-gated pair, seconds."},
        {"displacement_m", &D::displacement_m, "3D chord displacement over the interval, metres."},
        {"implied_speed_m_s", &D::implied_speed_m_s, "Implied earth-fixed chord speed, metres per second."},
        {"bound_m_s", &D::bound_m_s, "The speed bound it exceeded, metres per second."},
    };
    // Registers one getter per row, each gated on SpeedBound. For a duplicate_epoch defect, for
    // example, `interval_s` and `bound_m_s` both read as None.
    for (const SpeedField& f : kSpeed) {
        // The member pointer is copied out of the row so that the getter captures it by value.
        // Capturing `f` by reference would leave the getter with a dangling loop variable.
        const auto member = f.field;
        cls.def_property_readonly(
            f.name, [member](const D& d) { return float_or_none(d.kind == DefectKind::SpeedBound, d.*member); }, f.doc);
    }
    static const SpeedField kHoldOut[] = {
        {"preceding_j2000_s", &D::preceding_j2000_s, "Epoch of the sample before the held-out one, seconds since J2000."},
        {"residual_m", &D::residual_m, "Distance between the stored record and its prediction, metres."},
        {"tolerance_m", &D::tolerance_m, "The residual tolerance it exceeded, metres."},
    };
    // Same scheme as the speed table, reusing its row type, but gated on HoldOutResidual. A field
    // placed in the wrong table would read as None for the kind that carries it.
    for (const SpeedField& f : kHoldOut) {
        const auto member = f.field;
        cls.def_property_readonly(
            f.name, [member](const D& d) { return float_or_none(d.kind == DefectKind::HoldOutResidual, d.*member); },
            f.doc);
    }
    cls.def_property_readonly(
        "node_epochs_j2000_s",
        [](const D& d) -> py::object {
            // None means the kind has no prediction at all. A hold-out defect always gives a list,
            // built anew on each access, so changing it in Python leaves the defect as it was.
            if (d.kind != DefectKind::HoldOutResidual) return py::none();
            py::list out;
            for (const double e : d.node_epochs_j2000_s) out.append(py::float_(e));
            return out;
        },
        "Epochs of the retained nodes the prediction used, seconds since J2000,\nascending.");
}

}  // namespace

// The window functions of the module's classes build their windows through here, so a refused pair
// of bounds gives the same ValueError whichever method was called. The result is unwrapped only
// after the check, so callers hold an accepted window.
cont::EpochWindow window(double from_j2000_s, double through_j2000_s) {
    auto w = cont::EpochWindow::make(from_j2000_s, through_j2000_s);
    if (!w) throw py::value_error(w.error().display());
    return *w;
}

void register_continuity_defect(py::module_& module) {
    auto cls = add_class<ContinuityDefect>(
        module, "Sp3ContinuityDefect",
        "One continuity defect with every field its kind carries.\n\n"
        "Kinds and their fields: \"duplicate_epoch\" (epoch_j2000_s, occurrences),\n"
        "\"single_sample_series\" (none), \"unusable_sample\" (epoch_j2000_s when placed,\n"
        "sample_index, reason), \"speed_bound\" (from_j2000_s, to_j2000_s, interval_s,\n"
        "displacement_m, implied_speed_m_s, bound_m_s) and \"hold_out_residual\" (epoch_j2000_s,\n"
        "preceding_j2000_s, residual_m, tolerance_m, node_epochs_j2000_s). A field the kind does\n"
        "not carry is None.",
        py::is_final());
    // Defects are findings of the checks, so Python receives them from C++ and does not build
    // them.
    no_constructor(cls);
    register_defect_getters(cls);
    cls.def("__repr__", [](const ContinuityDefect& d) {
        return "Sp3ContinuityDefect(kind=" + debug_text(cont::defect_kind_text(d.kind)) +
               ", satellite=" + debug_text(d.satellite.token()) + ")";
    });
    value_equality(cls);
}

void register_interpolation_nodes(py::module_& module) {
    using N = cont::InterpolationNodes;
    auto cls = add_class<N>(
        module, "Sp3InterpolationNodes",
        "Each satellite's position nodes in an SP3 product, for asking exactly\n"
        "which of them the interpolations of an evaluation window select.\n\n"
        "Build it with `Sp3InterpolationNodes.for_sp3(product)`; a merge continuity report\n"
        "carries the merged product's as `nodes`.",
        py::is_final());
    no_constructor(cls);
    // The product is read during this call only. The `sp3` argument is held by value, which keeps
    // the Python object alive while the C++ reference into it is in use.
    cls.def_static(
        "for_sp3",
        [](py::object sp3) {
            // The explicit reference return type matters: without it the lambda would return by
            // value and copy the whole product just to read its nodes.
            const auto& product = arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
                return value_from_py<veldrian_core::sp3::Sp3>(sp3, "Sp3");
            });
            return N::for_sp3(product);
        },
        "for_sp3(sp3)\n--\n\n"
        "The position node series of every satellite in `sp3`, read under the\n"
        "product's own interpolation options.",
        py::arg("sp3"));
    cls.def(
        "selected_nodes",
        [](const N& nodes, py::object satellite, py::object from_j2000_s, py::object through_j2000_s) {
            // The three arguments are converted in signature order before any of them is
            // interpreted, so a wrongly typed argument is reported under its own name before the
            // satellite token or the window is looked at.
            const std::string token = arg_str(satellite, "satellite");
            const double from = arg_f64(from_j2000_s, "from_j2000_s");
            const double through = arg_f64(through_j2000_s, "through_j2000_s");
            const auto sat = precise_samples::parse_sat(token);
            // The bounds passed to the core are taken from the checked window and not from the raw
            // arguments, so the query cannot run on a pair that was refused.
            const cont::EpochWindow w = window(from, through);
            py::list out;
            for (const double e : nodes.selected_nodes(sat, w.from_j2000_s, w.through_j2000_s)) out.append(py::float_(e));
            return out;
        },
        "selected_nodes($self, satellite, from_j2000_s, through_j2000_s)\n--\n\n"
        "The node epochs some position query of `satellite` in the inclusive window\n"
        "selects, ascending, seconds since J2000; empty when no query in the window is\n"
        "served for it.",
        py::arg("satellite"), py::arg("from_j2000_s"), py::arg("through_j2000_s"));
    // The text is fixed because the object holds whole node series, which would be too long to
    // print.
    cls.def("__repr__", [](const N&) { return std::string("Sp3InterpolationNodes(...)"); });
    value_equality(cls);
}

void register_speed_bound_function(py::module_& module) {
    add_function(
        module, "sp3_orbit_class_speed_bound_m_s",
        [](py::object orbit_class) {
            const std::string text = arg_str(orbit_class, "orbit_class");
            const auto c = cont::orbit_class_from_text(text);
            // The lookup gives an empty result for a text it does not know, and this must be
            // tested before `*c` is read. The message repeats the text as the caller gave it.
            if (!c) throw py::value_error("unknown orbit class: " + text);
            return cont::orbit_class_speed_bound_m_s(*c);
        },
        "sp3_orbit_class_speed_bound_m_s(orbit_class)\n--\n\n"
        "Return the authoritative core speed bound for an SP3 continuity orbit class.",
        py::arg("orbit_class"));
}

}  // namespace veldrian::bind::products
