// The `dgnss` binding module: base pseudorange corrections, their
// application to rover pseudoranges, and the corrected rover solve over an
// `Sp3` product. Observations cross as (satellite_token, pseudorange_m)
// pairs; tokens keep the caller's spelling, and one that names no satellite
// is refused where it is read, as the single-point solve refuses it, rather
// than left out of the corrections without a word.
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dgnss/dgnss.hpp"
#include "error_conversion.hpp"
#include "id/satellite_tokens.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/required.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "errors/solver_detail.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/classes.hpp"

namespace veldrian::bind {

namespace {

namespace dg = veldrian_core::dgnss;
using dg::CodeObservation;

// The result is a reference, so the Python object has to outlive its use; both callers hold it in
// a by-value py::object parameter for the whole call. The lambda spells out its reference return
// type because a deduced one would be a plain Sp3, returned by value.
const veldrian_core::sp3::Sp3& sp3_arg(py::handle obj) {
    require_argument(obj, "sp3");
    return arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3");
    });
}

// The argument's registered default is required_argument(), so a call that leaves it out still
// reaches the binding function. That is why require_argument comes before the conversion, which
// would otherwise be handed the placeholder.
std::array<double, 3> base_arg(py::handle obj) {
    require_argument(obj, "base_position_m");
    return arg_f64_triple(obj, "base_position_m");
}

// A tuple or list of a token and a number.
CodeObservation observation_pair(py::handle item) {
    // Other sequences are refused on purpose: the string "G7" also has two items and would pass
    // the length check below as the token "G" with the number "7". Subclasses such as named tuples
    // are accepted.
    if (!PyTuple_Check(item.ptr()) && !PyList_Check(item.ptr())) {
        throw type_conversion_error(item, "(satellite_token, pseudorange_m)");
    }
    // reinterpret_borrow does no type check of its own and relies on the test above.
    const auto pair = py::reinterpret_borrow<py::sequence>(item);
    // The length is checked before indexing: a single item would otherwise end in an IndexError,
    // and a third item would be ignored without notice.
    if (py::len(pair) != 2) {
        throw py::type_error(
            fmt::format("expected a (satellite_token, pseudorange_m) pair, got {} items", py::len(pair)));
    }
    std::string token = to_str(pair[0]);
    // Called only for its refusal; the satellite it returns is dropped and the caller's spelling
    // is what gets stored. It runs before the number is read, so in a pair with two bad items the
    // token is the one reported.
    satellite_of_token(token);
    return CodeObservation{std::move(token), to_f64(pair[1])};
}

// Serves both the base and the rover lists, so the caller passes the argument's name for the error
// text. Two pairs for the same satellite are not looked for here; that refusal comes from the core
// calls.
std::vector<CodeObservation> observations_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_list<CodeObservation>(obj, name, observation_pair);
}

// Reads the dict into the core's correction table, applying the same token check as
// observation_pair. The dict test sits inside the arg_convert lambda, so that a wrong container is
// reported along the same path as a bad key or value.
dg::PseudorangeCorrections corrections_arg(py::handle obj) {
    require_argument(obj, "corrections");
    return arg_convert("corrections", [&] {
        if (!PyDict_Check(obj.ptr())) throw type_conversion_error(obj, "PyDict");
        dg::PseudorangeCorrections out;
        for (auto item : py::reinterpret_borrow<py::dict>(obj)) {
            std::string token = to_str(item.first);
            satellite_of_token(token);
            // Each key is checked alone, so "G7" and "G07" in one dict both get through this loop.
            // The SolveError for such a pair comes out of dg::apply_corrections, which sees the
            // whole table.
            out.insert_or_assign(std::move(token), to_f64(item.second));
        }
        return out;
    });
}

// py::list(n) starts with n empty slots, which Python code must not see. The loop therefore fills
// every index before the list is returned; an empty span gives an empty list.
py::list observation_rows(std::span<const CodeObservation> observations) {
    py::list out(observations.size());
    for (std::size_t k = 0; k < observations.size(); ++k) {
        out[k] = py::make_tuple(utf8_str(observations[k].satellite), py::float_(observations[k].pseudorange_m));
    }
    return out;
}

// Builds str objects through utf8_str, so a byte sequence that is not UTF-8 is replaced and does
// not make the whole result fail.
py::list text_list(std::span<const std::string> texts) {
    py::list out(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) out[k] = utf8_str(texts[k]);
    return out;
}

// Index k of the list is index k of the span, which is what keeps the per-satellite lists of
// DgnssSolution aligned with used_sats.
py::list float_list(std::span<const double> values) {
    py::list out(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) out[k] = py::float_(values[k]);
    return out;
}

// Arguments are converted in signature order, so with several bad ones the leftmost is reported.
// Core failures arrive as an unexpected value and leave through dgnss_error.
py::dict pseudorange_corrections(py::object sp3, py::object base_position_m, py::object base_observations,
                                 py::object t_rx_j2000_s) {
    const auto& product = sp3_arg(sp3);
    const auto base = base_arg(base_position_m);
    const auto observations = observations_arg(base_observations, "base_observations");
    require_argument(t_rx_j2000_s, "t_rx_j2000_s");
    const double t_rx = arg_f64(t_rx_j2000_s, "t_rx_j2000_s");
    // Built once every argument has been read, so no malformed input gets as far as the
    // interpolation source.
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto corrections = dg::pseudorange_corrections(source, base, observations, t_rx);
    if (!corrections) throw dgnss_error(corrections.error());
    py::dict out;
    // The core's raw corrections still contain the clock term, so they must pass through
    // without_common_clock before they are handed out. With the median removed, 105, 102 and 101 m
    // become 3, 0 and -1 m. A Python dict keeps insertion order, so the order of this loop is the
    // order callers see.
    for (const auto& [token, prc] : dg::without_common_clock(std::move(*corrections))) {
        out[utf8_str(token)] = py::float_(prc);
    }
    return out;
}

// Rover order is kept through both output lists. For rover tokens "G7" and "G9" with a correction
// for "G07" only, "G7" comes back in the first list under that spelling and "G9" in the second.
py::tuple apply_corrections(py::object rover_observations, py::object corrections) {
    const auto rover = observations_arg(rover_observations, "rover_observations");
    const auto map = corrections_arg(corrections);
    auto applied = dg::apply_corrections(rover, map);
    if (!applied) throw dgnss_error(applied.error());
    return py::make_tuple(observation_rows(applied->corrected), text_list(applied->dropped));
}

// Runs corrections, application and solve in a single core call, where the other two functions
// leave the last step to the caller. Conversion again follows the signature, with the optional
// time read last.
py::object solve(py::object sp3, py::object base_position_m, py::object base_observations,
                 py::object rover_observations, py::object config, py::object base_t_rx_j2000_s) {
    const auto& product = sp3_arg(sp3);
    const auto base = base_arg(base_position_m);
    const auto base_obs = observations_arg(base_observations, "base_observations");
    const auto rover_obs = observations_arg(rover_observations, "rover_observations");
    require_argument(config, "config");
    // A reference to the value inside `config`, which the by-value parameter keeps alive until the
    // solve has returned.
    const SppConfigValue& cfg = spp_config_arg(config, "config");
    std::optional<double> base_t_rx;
    // The test is for None and not for truth, because 0.0 is a real receive time, the J2000 epoch
    // itself. An empty optional tells the core that no separate base time was given.
    if (!base_t_rx_j2000_s.is_none()) base_t_rx = arg_f64(base_t_rx_j2000_s, "base_t_rx_j2000_s");
    const veldrian_core::sp3::interp::Sp3Source source(product);
    // with_geodetic is passed beside the inputs and decides whether the `geodetic` property later
    // holds a tuple or None.
    auto solved =
        dg::solve_position(source, base, base_obs, rover_obs, to_inputs(cfg), cfg.with_geodetic, base_t_rx);
    if (!solved) throw dgnss_error(solved.error());
    // Moving hands the solution's vectors to the new Python object without copying them.
    return py::cast(std::move(*solved));
}

// The opening signature followed by "--" and a blank line is the form from which CPython derives a
// builtin's __text_signature__. Its parameter names and order have to match the py::arg list in
// register_dgnss.
constexpr const char* kCorrectionsDoc =
    "dgnss_pseudorange_corrections(sp3, base_position_m, base_observations, t_rx_j2000_s)\n--\n\n"
    "Per-satellite pseudorange corrections (PRC) from a surveyed base station.\n\n"
    "`base_position_m` is the known base ECEF position in metres, `base_observations` a list\n"
    "of `(satellite_token, pseudorange_m)` pairs and `t_rx_j2000_s` the receive time as\n"
    "continuous seconds since J2000: the base epoch's own time tag. Returns a dict mapping each\n"
    "correctable satellite token (as given) to its correction in metres, in the byte order of\n"
    "the tokens; satellites whose ephemeris cannot be evaluated at this epoch are dropped.\n"
    "The corrections carry no base receiver clock: their median is taken out of every one,\n"
    "as broadcast corrections do, so that a rover's corrected pseudoranges keep the rover's\n"
    "own clock and `solve_spp` places their transmit epochs right (a value common to all\n"
    "corrections goes into the rover clock and leaves the position as it is): corrections\n"
    "at the base epoch's time, `dgnss_apply_corrections` on the rover's epoch, and\n"
    "`solve_spp` of the corrected pseudoranges at the rover's time with the ionosphere and\n"
    "troposphere switched off give the DGNSS position. Raises\n"
    "`ValueError` on malformed input, `SolveError` when one satellite is given twice (\"G7\"\n"
    "and \"G07\" included) and `Ut1OutsideCoverageError` when the source refuses a base\n"
    "satellite's state.";

constexpr const char* kApplyDoc =
    "dgnss_apply_corrections(rover_observations, corrections)\n--\n\n"
    "Apply base pseudorange corrections to rover observations by satellite token.\n\n"
    "`rover_observations` is a list of `(satellite_token, pseudorange_m)` pairs and\n"
    "`corrections` the PRC dict from `dgnss_pseudorange_corrections`; a rover token matches\n"
    "the correction of the satellite it names, whatever the spelling (\"G7\" takes the\n"
    "correction of \"G07\"). Returns `(corrected, dropped)`: `corrected` is a list of\n"
    "`(token, pseudorange_m)` in rover order, tokens as given, and `dropped` lists the rover\n"
    "tokens that had no matching correction. Raises `ValueError` on malformed input,\n"
    "including a correction that is not finite whether or not the rover observes that\n"
    "satellite, and `SolveError` when two keys of `corrections` name one satellite.";

// The signature shows base_t_rx_j2000_s=None, which repeats the py::none() default given at
// registration; change the two together.
constexpr const char* kSolveDoc =
    "dgnss_solve(sp3, base_position_m, base_observations, rover_observations, config, "
    "base_t_rx_j2000_s=None)\n--\n\n"
    "Compute DGNSS corrections, apply them to rover observations, and solve.\n\n"
    "`base_position_m` is the surveyed base ECEF position in metres; `base_observations`\n"
    "and `rover_observations` are lists of `(satellite_token, pseudorange_m)`. `config` is an\n"
    "`SppConfig` supplying the receive-time scalars, initial guess, meteorology and Klobuchar\n"
    "coefficients; its own observations and correction switches are ignored, since DGNSS\n"
    "solves the corrected rover pseudoranges with the ionosphere and troposphere disabled.\n"
    "`base_t_rx_j2000_s` is the base epoch's own receive time (continuous seconds since\n"
    "J2000), at which its corrections are formed; receivers tag their epochs milliseconds\n"
    "apart, and a correction formed at the rover's time is off by its satellite's range rate\n"
    "times the gap. None forms them at the rover's receive time from `config`.\n"
    "Returns a `DgnssSolution`. Raises `ValueError` on malformed input, `SolveError` when a\n"
    "base or rover satellite is given twice (\"G7\" and \"G07\" included; a rover \"G7\" pairs\n"
    "with a base \"G07\") and `SolveError` (or\n"
    "`SelectionUnsettledError`) if the corrected solve fails, and `Ut1OutsideCoverageError`\n"
    "when the source refuses a base satellite's state. Every exception carries `detail`\n"
    "with the family \"DgnssError\".";

// Has no signature line, since Python code cannot construct this class.
constexpr const char* kSolutionDoc = "A DGNSS rover solve result.";

// Exposes the core's PositionSolution read-only. The list and tuple properties are built anew on
// each read, so editing a returned list leaves the solution as it was, and a loop should fetch the
// list once.
void add_solution_class(py::module_& module) {
    using S = dg::PositionSolution;
    auto cls = add_class<S>(module, "DgnssSolution", kSolutionDoc, py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position", [](const S& s) { return marshal::np_array(std::span<const double>(s.solution.position_m)); },
        "Corrected rover ECEF position as a numpy array `[x_m, y_m, z_m]`.");
    cls.def_property_readonly(
        "rx_clock_s", [](const S& s) { return s.solution.rx_clock_s; }, "Receiver clock bias in seconds.");
    // The return type is spelled out because the branches yield py::none and py::tuple, from which
    // a lambda cannot deduce one type.
    cls.def_property_readonly(
        "geodetic",
        [](const S& s) -> py::object {
            const auto& g = s.solution.geodetic;
            if (!g) return py::none();
            return py::make_tuple(g->lat_rad, g->lon_rad, g->height_m);
        },
        "`(lat_rad, lon_rad, height_m)` if the solve was asked for geodetic.");
    // These tokens are generated from satellite values, so they need not match the spelling the
    // caller used. dropped_sats, by contrast, hands on strings the core stored.
    cls.def_property_readonly(
        "used_sats",
        [](const S& s) {
            const auto& used = s.solution.used_sats;
            py::list out(used.size());
            for (std::size_t k = 0; k < used.size(); ++k) out[k] = utf8_str(used[k].token());
            return out;
        },
        "Satellite tokens used in the accepted solution.");
    cls.def_property_readonly(
        "residuals_m", [](const S& s) { return float_list(s.solution.residuals_m); },
        "Post-fit residuals in metres, index-aligned to `used_sats`.");
    cls.def_property_readonly(
        "pseudorange_variances_m2", [](const S& s) { return float_list(s.solution.pseudorange_variances_m2); },
        "Pseudorange error variance of each used satellite in square metres, index-aligned to\n"
        "`used_sats`: the variance the solve weighted the satellite by, at the selection the\n"
        "solution reports.");
    cls.def_property_readonly(
        "weights", [](const S& s) { return float_list(s.solution.weights); },
        "Weight each used satellite carried in the reported solve, inverse square metres,\n"
        "index-aligned to `used_sats`.");
    cls.def_property_readonly(
        "baseline_vector_m", [](const S& s) { return marshal::np_array(std::span<const double>(s.baseline_vector_m)); },
        "Rover-minus-base ECEF baseline vector as a numpy array `[dx, dy, dz]` (metres).");
    cls.def_property_readonly(
        "baseline_m", [](const S& s) { return s.baseline_m; }, "Baseline length in metres.");
    cls.def_property_readonly(
        "dropped_sats", [](const S& s) { return text_list(s.dropped_sats); },
        "Rover satellite tokens without a matching base correction.");
    // Prints counts, not token lists, and rounds the baseline to millimetres: 1234.56789 m with
    // eight used and one dropped satellite gives "DgnssSolution(baseline_m=1234.568, used_sats=8,
    // dropped=1)".
    cls.def("__repr__", [](const S& s) {
        return fmt::format("DgnssSolution(baseline_m={:.3f}, used_sats={}, dropped={})", s.baseline_m,
                           s.solution.used_sats.size(), s.dropped_sats.size());
    });
}

}  // namespace

// The class is registered along with the functions because the py::cast in solve needs it when
// dgnss_solve is called.
void register_dgnss(py::module_& module) {
    add_solution_class(module);
    // Every required argument has required_argument() as its default, so pybind11 accepts a call
    // that omits one and the function's own require_argument check produces the error. A new
    // parameter needs both halves.
    add_function(module, "dgnss_pseudorange_corrections", &pseudorange_corrections, kCorrectionsDoc,
                 py::arg("sp3") = required_argument(), py::arg("base_position_m") = required_argument(),
                 py::arg("base_observations") = required_argument(), py::arg("t_rx_j2000_s") = required_argument());
    add_function(module, "dgnss_apply_corrections", &apply_corrections, kApplyDoc,
                 py::arg("rover_observations") = required_argument(), py::arg("corrections") = required_argument());
    // Only base_t_rx_j2000_s has a real default; the None given here is the value that solve tests
    // for.
    add_function(module, "dgnss_solve", &solve, kSolveDoc, py::arg("sp3") = required_argument(),
                 py::arg("base_position_m") = required_argument(),
                 py::arg("base_observations") = required_argument(),
                 py::arg("rover_observations") = required_argument(), py::arg("config") = required_argument(),
                 py::arg("base_t_rx_j2000_s") = py::none());
}

}  // namespace veldrian::bind
