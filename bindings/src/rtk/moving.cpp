// Moving-baseline RTK: per-epoch inputs with their own base position, the
// per-epoch solutions and the sequence solve.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "kit/object_lists.hpp"
#include "rtk_filter/moving_baseline.hpp"
#include "rtk/arc.hpp"
#include "rtk/types.hpp"
#include "errors/solver_detail.hpp"

namespace veldrian::bind::rtk {

namespace {

namespace mb = core_rtk::moving_baseline;
using core_rtk::Vec3;

// The part before `--` has to match the py::arg list in register_moving. The class takes the id
// tables under the same names as RtkFixedConfig because both go through ambiguity_tables_arg.
constexpr const char* kEpochDoc =
    "MovingBaselineEpoch(base_position_m, epoch, ambiguity_ids, ambiguity_satellites, wavelengths_m, offsets_m, "
    "float_only_systems=...)\n--\n\n"
    "One moving-baseline epoch: the base receiver's own ECEF position this epoch,\nthe double-difference "
    "observations, and the ambiguity set to resolve.\n\nBoth receivers move, so the base position is supplied per "
    "epoch (typically\nthe base's own navigation fix) rather than held constant. The observation\nepoch and "
    "ambiguity set are exactly the inputs the static fixed-base solver\ntakes.";

// Has no signature line, unlike the docs around it, because the class is registered without a
// constructor and its objects come from solve_moving_baseline.
constexpr const char* kSolutionDoc =
    "One solved moving-baseline epoch.\n\n`baseline` is the rover-minus-base ECEF baseline as a numpy `float64` "
    "array\nof shape `(3,)`, metres: the integer-fixed baseline when `fixed` is true,\notherwise the float baseline.";

constexpr const char* kSolveDoc =
    "solve_moving_baseline(epochs, model, float_options=None, fixed_options=None, initial_baseline_m=..., "
    "warm_start=True)\n--\n\nSolve a sequence of moving-baseline RTK epochs, each against its own base\nposition.\n\n"
    "`epochs` is a list of `MovingBaselineEpoch`. With `warm_start` enabled, each\nsolved baseline seeds the next "
    "epoch's float linearization point for\ncontinuity; the first epoch always starts from `initial_baseline_m`. "
    "Raises\n`SolveError` (tagged with the failing epoch index) on a solve failure.";

constexpr const char* kCodeCheckDoc =
    "Whether the epoch's codes agree with one another within their stated sigmas,\nas given or once "
    "`code_outliers` are out. False where they do not and no\nsingle code explains why, or where the epoch has no "
    "spare code (four\nsatellites of one constellation) to judge them by: the baseline then\nrests on codes nothing "
    "vouches for, and with `warm_start` the next epoch\nstarts from the last epoch whose codes passed.\n\n"
    "True says the codes agree, not that a false one would have shown: a code\nthe geometry leans on shows the "
    "others little of its error, and with few\nspare codes (five or six satellites) such a code can pass with "
    "the\nbaseline tens of metres off, or more.";

constexpr const char* kCovarianceDoc =
    "Covariance of `baseline`, square metres, as an array (3, 3): the integer-fixed\nsolution's when `fixed` is "
    "true, otherwise the float's. None where the epoch's\nfloat could not be solved and `baseline` is the code "
    "screen's own estimate.";

// Used for display in the two __repr__ texts, with 3 digits for the base position and 4 for the
// baseline. The list properties give the unrounded values.
std::string vec_fixed(const Vec3& v, int digits) {
    return fmt::format("[{}, {}, {}]", fixed(v[0], digits), fixed(v[1], digits), fixed(v[2], digits));
}

// Runs in three stages: Python arguments are turned into plain C++ views and a config, the solve
// runs on those without the interpreter lock, and with the lock held again the outcome becomes
// either an exception or a list of Python objects. Keep Python calls out of the middle stage.
py::list solve_moving_baseline(py::object epochs, py::object model, py::object float_options,
                               py::object fixed_options, py::object initial, py::object warm_start) {
    require_argument(epochs, "epochs");
    // Borrowed, not copied: `held` keeps every item alive for the call, also
    // when the sequence makes its items on demand.
    const py::sequence seq = arg_sequence(epochs, "epochs");
    // `held` owns a reference to each item and `views` points at the C++ value inside it. Both
    // live until the function returns. If `held` were dropped, items that a sequence creates on
    // demand would be freed and the pointers would dangle.
    std::vector<py::object> held;
    std::vector<const mb::MovingBaselineEpoch*> views;
    arg_convert("epochs", [&] {
        // The length is read once. Should the sequence shrink while it's being walked, indexing
        // past its end raises the Python error and the references taken so far are released.
        const std::size_t n = py::len(seq);
        reserve_items(held, n, "epochs");
        reserve_items(views, n, "epochs");
        for (std::size_t i = 0; i < n; ++i) {
            held.push_back(seq[i]);
            // The pointer is taken from the stored reference, not from a temporary. It stays valid
            // if `held` grows, since growth moves the py::object handles and not the Python
            // objects they refer to.
            views.push_back(&value_from_py<mb::MovingBaselineEpoch>(held.back(), "MovingBaselineEpoch"));
        }
    });
    require_argument(model, "model");
    mb::MovingBaselineConfig config;
    // Copies the model out of its Python object, so the config can be read while the lock is
    // released. The argument converters are the ones RtkFixedConfig uses, so None means the same
    // for the options in both.
    config.model = model_arg(model);
    config.float_options = float_options_arg(float_options, "float_options");
    config.fixed_options = fixed_options_arg(fixed_options);
    config.initial_baseline_m = arg_f64_triple(initial, "initial_baseline_m");
    config.warm_start = arg_bool(warm_start, "warm_start");
    // The lambda touches just `views` and `config`, with no Python call, which is what permits it
    // to run without the lock. Other Python threads may run meanwhile; MovingBaselineEpoch has no
    // property setters, and adding one would let such a thread write to an epoch while the solver
    // reads it.
    auto solved = interruptible_without_gil([&] { return mb::solve_moving_baseline_borrowed(views, config, nullptr); });
    // A failed solve comes back as a value and is turned into an exception here, after the lock
    // has been taken again, because creating a Python exception needs the interpreter.
    if (!solved) throw moving_sequence_error(solved.error());
    return owned_objects(*solved);
}

}  // namespace

void register_moving(py::module_& m) {
    using Epoch = mb::MovingBaselineEpoch;
    auto epoch = add_class<Epoch>(m, "MovingBaselineEpoch", kEpochDoc);
    // In this function Epoch names the moving-baseline type, while the `epoch` argument is an
    // RtkEpoch. The nested one is copied by the assignment from epoch_arg, so the Python object
    // passed in may be released afterwards.
    epoch.def(py::init([](py::object base, py::object core_epoch, py::object ids, py::object satellites,
                          py::object wavelengths, py::object offsets, py::object float_only) {
                  Epoch out;
                  require_argument(base, "base_position_m");
                  out.base_position_m = arg_f64_triple(base, "base_position_m");
                  require_argument(core_epoch, "epoch");
                  out.epoch = epoch_arg(core_epoch, "epoch");
                  require_argument(ids, "ambiguity_ids");
                  out.ambiguity_ids = ambiguity_ids_arg(ids, "ambiguity_ids");
                  // Checks and converts the three tables in one call and then moves them out, as
                  // the RtkFixedConfig constructor does.
                  auto tables = ambiguity_tables_arg(satellites, wavelengths, offsets);
                  out.ambiguity_satellites = std::move(tables.satellites);
                  out.wavelengths_m = std::move(tables.wavelengths_m);
                  out.offsets_m = std::move(tables.offsets_m);
                  out.float_only_systems = float_only_arg(float_only);
                  return out;
              }),
              py::arg("base_position_m") = required_argument(), py::arg("epoch") = required_argument(),
              py::arg("ambiguity_ids") = required_argument(), py::arg("ambiguity_satellites") = required_argument(),
              py::arg("wavelengths_m") = required_argument(), py::arg("offsets_m") = required_argument(),
              py::arg("float_only_systems") = py::tuple(), init_doc(epoch).c_str());
    epoch.def_property_readonly(
        "base_position_m", [](const Epoch& x) { return vec3_list(x.base_position_m); },
        "Base receiver position this epoch, ECEF metres.");
    epoch.def_property_readonly(
        "ambiguity_ids",
        [](const Epoch& x) {
            // Repeats the loop of id_list, which has internal linkage in inputs.cpp and can't be
            // called from here.
            py::list out;
            for (const auto& id : x.ambiguity_ids) out.append(utf8_str(id.text));
            return out;
        },
        "Ambiguity identifiers to resolve.");
    epoch.def("__repr__", [](const Epoch& x) {
        return fmt::format("MovingBaselineEpoch(base_position_m={}, ambiguity_ids={})", vec_fixed(x.base_position_m, 3),
                           x.ambiguity_ids.size());
    });

    using Solution = mb::MovingBaselineEpochSolution;
    auto solution = add_class<Solution>(m, "MovingBaselineEpochSolution", kSolutionDoc);
    no_constructor(solution);
    // The baseline and the base position are each offered in two forms read from the same field:
    // the plain name gives a numpy array and the `_m` name a list of floats. Keep the pairs
    // together when changing either.
    solution.def_property_readonly(
        "baseline", [](const Solution& s) { return vec3_array(s.baseline_m); }, "Reported baseline, metres.");
    solution.def_property_readonly(
        "baseline_m", [](const Solution& s) { return vec3_list(s.baseline_m); }, "Reported baseline, metres.");
    solution.def_property_readonly(
        "baseline_length_m", [](const Solution& s) { return s.baseline_length_m; },
        "Length of the reported baseline, metres.");
    solution.def_property_readonly(
        "base_position", [](const Solution& s) { return vec3_array(s.base_position_m); },
        "Base position this epoch was solved against, metres.");
    solution.def_property_readonly(
        "base_position_m", [](const Solution& s) { return vec3_list(s.base_position_m); },
        "Base position this epoch was solved against, metres.");
    solution.def_property_readonly(
        "baseline_covariance",
        [](const Solution& s) -> py::object {
            // The optional has to be tested before it's dereferenced; an absent covariance becomes
            // None instead of a matrix of zeros, which would read as perfect certainty.
            if (!s.baseline_covariance_m2) return py::none();
            return marshal::mat3_to_array(*s.baseline_covariance_m2);
        },
        kCovarianceDoc);
    // Derived from integer_status instead of being stored separately, so the two properties can't
    // contradict each other. A status other than Fixed reads as False.
    solution.def_property_readonly(
        "fixed", [](const Solution& s) { return s.integer_status == core_rtk::search::IntegerStatus::Fixed; },
        "Whether the integers were accepted.");
    solution.def_property_readonly(
        "integer_status", [](const Solution& s) { return integer_status_to_py(s.integer_status); },
        "Integer status of this epoch's fixed solve.");
    // The reason and the ratio below both come from the search record of the epoch's fixed solve
    // and use the converters of inputs.cpp, so None means that the record has no reason or no
    // ratio.
    solution.def_property_readonly(
        "integer_rejection", [](const Solution& s) { return integer_rejection_to_py(s.fixed.search); },
        kIntegerRejectionDoc);
    solution.def_property_readonly(
        "code_outliers", [](const Solution& s) { return str_list(s.code_outliers); },
        "Satellites whose code the epoch left out as false.");
    solution.def_property_readonly(
        "code_check_passed", [](const Solution& s) { return s.code_check_passed; }, kCodeCheckDoc);
    solution.def_property_readonly(
        "integer_ratio", [](const Solution& s) { return optional_float(s.fixed.search.ratio); },
        "Ratio-test value of this epoch's integer search, or None.");
    // Applies the same status test as the `fixed` property. The flag is printed as lowercase true
    // or false, so the text isn't a Python expression.
    solution.def("__repr__", [](const Solution& s) {
        return fmt::format("MovingBaselineEpochSolution(baseline={}, baseline_length_m={}, fixed={})",
                           vec_fixed(s.baseline_m, 4), fixed(s.baseline_length_m, 4),
                           s.integer_status == core_rtk::search::IntegerStatus::Fixed ? "true" : "false");
    });

    // The py::arg entries follow the parameter order of the function above, which is how pybind11
    // matches them. The zero triple is written out because default_triple is local to inputs.cpp.
    add_function(m, "solve_moving_baseline", &solve_moving_baseline, kSolveDoc,
                 py::arg("epochs") = required_argument(), py::arg("model") = required_argument(),
                 py::arg("float_options") = py::none(), py::arg("fixed_options") = py::none(),
                 py::arg("initial_baseline_m") = py::make_tuple(0.0, 0.0, 0.0), py::arg("warm_start") = py::bool_(true));
}

}  // namespace veldrian::bind::rtk
