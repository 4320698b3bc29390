// The simulation functions of the `scenario` module: the scenario read,
// the IONEX media paired with their identity, the external source taken
// from one of the accepted product classes, and the core run.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "broadcast/broadcast_ephemeris.hpp"
#include "ionex/grid.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "sp3/precise_interpolant.hpp"
#include "sbas/source/corrected.hpp"
#include "sbas/sbas_ssr.hpp"
#include "scenario/simulate.hpp"
#include "scenario/transcript.hpp"
#include "scenario/parts.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "ssr/corrected.hpp"
#include "ssr/classes.hpp"

namespace veldrian::bind::scenario {

namespace {

using veldrian_core::ionex::grid::Ionex;

// Raised by dispatch_external_source when no class matched. The names stand in the order in which
// that function tests them; a class added there belongs here too.
constexpr const char* kSourceClassesMessage =
    "source must be Sp3, BroadcastEphemeris, PreciseEphemerisInterpolant, SsrCorrectedEphemeris, or "
    "SbasCorrectedEphemeris";

// The operation also fixes which alternative of ExternalScenarioResult comes back:
// TranscriptFingerprint gives the string, the other two give the observation set. The callers take
// their alternative with `std::get`, which throws `std::bad_variant_access` if the two ever
// disagree.
enum class ExternalSourceOperation { TranscriptFingerprint, Simulate, SimulateWithMedia };

using ExternalScenarioResult = std::variant<sc::SyntheticObservationSet, std::string>;

// None becomes a null pointer, meaning that no product was given. Otherwise the pointer is
// borrowed from the Python object, so the caller must keep `obj` alive for as long as it uses the
// grid.
const Ionex* ionex_arg(py::handle obj) {
    if (obj.is_none()) return nullptr;
    // The lambda's explicit return type matters: with a deduced one it would return a copy of the
    // grid instead of a reference to the one `obj` holds.
    return &arg_convert("ionex", [&]() -> const Ionex& { return value_from_py<Ionex>(obj, "Ionex"); });
}

// Follows ionex_arg: None gives null, and anything else must be a ScenarioExternalProduct or
// product_arg raises a TypeError that names `name`. The pointer is borrowed from `obj`.
const sc::ScenarioExternalProduct* identity_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return nullptr;
    return &product_arg(obj, name);
}

// The grid and its identity come together or not at all. Both give supplied media, neither gives
// `none()`, and one without the other is a ValueError whose text says which is lacking.
sc::ScenarioMedia scenario_media(const Ionex* ionex, const sc::ScenarioExternalProduct* identity) {
    if (ionex != nullptr && identity == nullptr) {
        throw py::value_error("ionex_identity is required when an IONEX product is supplied");
    }
    if (ionex == nullptr && identity != nullptr) throw py::value_error("ionex_identity requires an IONEX product");
    // Past the two checks above the pointers are either both null or both set, so testing one of
    // them is enough before both are dereferenced.
    if (ionex == nullptr) return sc::ScenarioMedia::none();
    return sc::ScenarioMedia::supplied(*ionex, *identity);
}

// The operation over one borrowed core source, with a copy of the caller's
// identity, run without the interpreter lock (the sources are immutable or
// borrowed for the call); a core failure raises ScenarioError.
template <class S>
ExternalScenarioResult run_with_external_source(const sc::Scenario& scenario, const S& source,
                                                const sc::ScenarioExternalProduct& identity,
                                                const sc::ScenarioMedia& media, ExternalSourceOperation operation) {
    // Copied while the lock is still held, so the unlocked run reads this local and not the
    // identity inside the caller's Python object.
    const sc::ScenarioExternalProduct declared = identity;
    const auto external = sc::ExternalSource::of(source);
    if (operation == ExternalSourceOperation::TranscriptFingerprint) {
        auto label = interruptible_without_gil(
            [&] { return sc::scenario_source_transcript_fingerprint(scenario, external, declared, media); });
        // The error is converted after the unlocked call has returned, because scenario_core_err
        // creates a Python detail object and needs the lock. The simulation branch below does the
        // same.
        if (!label) throw scenario_core_err(std::move(label.error()));
        return std::move(*label);
    }
    // Simulate runs without media whatever was passed in, so both simulating operations can share
    // the one core call below.
    const sc::ScenarioMedia used =
        operation == ExternalSourceOperation::Simulate ? sc::ScenarioMedia::none() : media;
    auto set = interruptible_without_gil(
        [&] { return sc::simulate_scenario_with_source_and_media(scenario, external, declared, used); });
    if (!set) throw scenario_core_err(std::move(set.error()));
    return std::move(*set);
}

// The first accepted class `source` is an instance of decides, in the fixed
// order: Sp3, BroadcastEphemeris, PreciseEphemerisInterpolant,
// SsrCorrectedEphemeris, SbasCorrectedEphemeris.
ExternalScenarioResult dispatch_external_source(const sc::Scenario& scenario, py::handle source,
                                                const sc::ScenarioExternalProduct& identity,
                                                const sc::ScenarioMedia& media, ExternalSourceOperation operation) {
    // The type is tested before the cast because a failing cast would throw instead of letting the
    // next class be tried. `core` is built over the borrowed product and lives until the run has
    // returned.
    if (py::isinstance<veldrian_core::sp3::Sp3>(source)) {
        const auto& product = source.cast<const veldrian_core::sp3::Sp3&>();
        const veldrian_core::sp3::interp::Sp3Source core(product);
        return run_with_external_source(scenario, core, identity, media, operation);
    }
    // A null pointer means that `source` is no broadcast ephemeris, and the search goes on.
    // Declaring the pointer in the condition keeps it in scope for the whole run over its `store`.
    if (BroadcastEphemerisPtr broadcast = broadcast_ephemeris_ptr(source)) {
        return run_with_external_source(scenario, broadcast->store, identity, media, operation);
    }
    // The interpolant is itself usable as a core source, so it needs no adapter such as the one
    // built for Sp3.
    if (py::isinstance<precise_interpolant::PreciseEphemerisInterpolant>(source)) {
        const auto& core = source.cast<const precise_interpolant::PreciseEphemerisInterpolant&>();
        return run_with_external_source(scenario, core, identity, media, operation);
    }
    // The corrected ephemerides are built for the call over their borrowed
    // broadcast ephemeris and correction store, and dropped after it.
    std::optional<ExternalScenarioResult> result;
    // The corrected source exists only while the callback runs, so the whole simulation happens
    // inside it and the result leaves through the captured optional. A true return has to mean
    // that the callback ran, since `*result` is then read without a check; the SBAS case below
    // relies on the same rule.
    const bool ssr = with_ssr_corrected_source(source, [&](const veldrian_core::ssr::SsrCorrectedEphemeris& core) {
        result = run_with_external_source(scenario, core, identity, media, operation);
    });
    if (ssr) return std::move(*result);
    const bool sbas = with_sbas_corrected_source(
        source, [&](const veldrian_core::sbas::source::SbasCorrectedEphemeris& core) {
            result = run_with_external_source(scenario, core, identity, media, operation);
        });
    // The last class has been tried, so the source is of no accepted kind.
    if (!sbas) throw py::type_error(kSourceClassesMessage);
    return std::move(*result);
}

// The scenario is first read in full into a C++ value with the lock held, because reading may call
// into Python objects. The core then works on that value alone and can run without the lock. Null
// `media` selects the core's entry point that takes none.
sc::SyntheticObservationSet simulate_synthetic(py::handle scenario, const sc::ScenarioMedia* media) {
    const sc::Scenario description = scenario_from_py(scenario);
    auto set = interruptible_without_gil([&] {
        return media ? sc::simulate_scenario_with_media(description, *media) : sc::simulate_scenario(description);
    });
    if (!set) throw scenario_core_err(std::move(set.error()));
    return std::move(*set);
}

py::object simulate_scenario(py::object scenario) { return observation_set_to_py(simulate_synthetic(scenario, nullptr)); }

// Goes straight from the C++ set to bytes, without creating a SyntheticObservationSet in Python.
// The bytes equal those of `as_json_bytes` on the same output, as both come from json_of.
py::object simulate_scenario_bytes(py::object scenario) {
    return py::bytes(observation_set_json(simulate_synthetic(scenario, nullptr)));
}

// The order of the steps decides which error a caller sees. A wrong type for `ionex` or
// `ionex_identity` is reported before the scenario is read, but a grid without its identity only
// after it, so a malformed scenario hides that ValueError. The borrowed grid and identity stay
// valid through the unlocked run because the `py::object` parameters hold references until this
// function returns.
py::object simulate_scenario_with_media(py::object scenario, py::object ionex, py::object ionex_identity) {
    const Ionex* grid = ionex_arg(ionex);
    const auto* identity = identity_arg(ionex_identity, "ionex_identity");
    const sc::Scenario description = scenario_from_py(scenario);
    const sc::ScenarioMedia media = scenario_media(grid, identity);
    auto set = interruptible_without_gil([&] { return sc::simulate_scenario_with_media(description, media); });
    if (!set) throw scenario_core_err(std::move(set.error()));
    return observation_set_to_py(std::move(*set));
}

// The common path of the two functions that take both a source and IONEX media. Arguments are
// checked in the order source identity, grid, grid identity, scenario, pairing. The source itself
// is examined last, in dispatch_external_source, so an unaccepted class is reported only when
// everything else was in order.
ExternalScenarioResult external_run(py::object scenario, py::object source, py::object source_identity,
                                    py::object ionex, py::object ionex_identity, ExternalSourceOperation operation) {
    const auto& identity = product_arg(source_identity, "source_identity");
    const Ionex* grid = ionex_arg(ionex);
    const auto* ionex_id = identity_arg(ionex_identity, "ionex_identity");
    const sc::Scenario description = scenario_from_py(scenario);
    const sc::ScenarioMedia media = scenario_media(grid, ionex_id);
    return dispatch_external_source(description, source, identity, media, operation);
}

py::object simulate_scenario_with_source_and_media(py::object scenario, py::object source, py::object source_identity,
                                                   py::object ionex, py::object ionex_identity) {
    auto result = external_run(scenario, source, source_identity, ionex, ionex_identity,
                               ExternalSourceOperation::SimulateWithMedia);
    // Moving the variant into `std::get` moves the set out of it, so its columns are not copied on
    // the way to Python.
    return observation_set_to_py(std::get<sc::SyntheticObservationSet>(std::move(result)));
}

// Amounts to simulate_scenario_with_source_and_media with both IONEX arguments None: there
// scenario_media gives `none()` as well, and the core call is the same.
py::object simulate_scenario_with_source(py::object scenario, py::object source, py::object source_identity) {
    const auto& identity = product_arg(source_identity, "source_identity");
    const sc::Scenario description = scenario_from_py(scenario);
    auto result = dispatch_external_source(description, source, identity, sc::ScenarioMedia::none(),
                                           ExternalSourceOperation::Simulate);
    return observation_set_to_py(std::get<sc::SyntheticObservationSet>(std::move(result)));
}

py::object scenario_source_transcript_fingerprint(py::object scenario, py::object source, py::object source_identity,
                                                  py::object ionex, py::object ionex_identity) {
    auto result = external_run(scenario, source, source_identity, ionex, ionex_identity,
                               ExternalSourceOperation::TranscriptFingerprint);
    return utf8_str(std::get<std::string>(result));
}

// The grid is required here, so the conversion is done directly: ionex_arg would turn None into a
// null pointer, which this function could not use. The fingerprint is computed with the lock held.
py::object ionex_content_fingerprint(py::object ionex) {
    const Ionex& grid = arg_convert("ionex", [&]() -> const Ionex& { return value_from_py<Ionex>(ionex, "Ionex"); });
    auto label = sc::ionex_content_fingerprint(grid);
    if (!label) throw scenario_core_err(std::move(label.error()));
    return utf8_str(*label);
}

}  // namespace

// The functions take plain `py::object` parameters, so pybind11 lets any argument through and the
// type errors come from the checks in the functions themselves. Parameter names and defaults stand
// twice, in the signature line of the doc text and in the `py::arg` list, and must be changed
// together. The None defaults rely on ionex_arg and identity_arg reading None as not given.
void register_scenario_simulation_functions(py::module_& module) {
    add_function(module, "simulate_scenario", &simulate_scenario,
                 "simulate_scenario(scenario)\n--\n\nSimulate a deterministic synthetic-Keplerian scenario.",
                 py::arg("scenario"));
    add_function(module, "simulate_scenario_with_media", &simulate_scenario_with_media,
                 "simulate_scenario_with_media(scenario, ionex=None, ionex_identity=None)\n--\n\n"
                 "Simulate a synthetic scenario with explicitly declared external IONEX media.",
                 py::arg("scenario"), py::arg("ionex") = py::none(), py::arg("ionex_identity") = py::none());
    add_function(module, "scenario_source_transcript_fingerprint", &scenario_source_transcript_fingerprint,
                 "scenario_source_transcript_fingerprint(scenario, source, source_identity, ionex=None, "
                 "ionex_identity=None)\n--\n\n"
                 "Return the source-transcript fingerprint for an external-product scenario.\n"
                 "Pass the same declared product ID and kind as the scenario; the digest may be\n"
                 "a placeholder while computing the transcript fingerprint.",
                 py::arg("scenario"), py::arg("source"), py::arg("source_identity"), py::arg("ionex") = py::none(),
                 py::arg("ionex_identity") = py::none());
    add_function(module, "simulate_scenario_with_source_and_media", &simulate_scenario_with_source_and_media,
                 "simulate_scenario_with_source_and_media(scenario, source, source_identity, ionex=None, "
                 "ionex_identity=None)\n--\n\n"
                 "Simulate an external-product scenario against a declared loaded source.\n"
                 "Supported sources are `Sp3`, `PreciseEphemerisInterpolant`,\n"
                 "`SsrCorrectedEphemeris`, and `SbasCorrectedEphemeris`.",
                 py::arg("scenario"), py::arg("source"), py::arg("source_identity"), py::arg("ionex") = py::none(),
                 py::arg("ionex_identity") = py::none());
    add_function(module, "simulate_scenario_with_source", &simulate_scenario_with_source,
                 "simulate_scenario_with_source(scenario, source, source_identity)\n--\n\n"
                 "Simulate an external-product scenario with a declared ephemeris source and\n"
                 "no external media products.",
                 py::arg("scenario"), py::arg("source"), py::arg("source_identity"));
    add_function(module, "ionex_content_fingerprint", &ionex_content_fingerprint,
                 "ionex_content_fingerprint(ionex)\n--\n\n"
                 "Return the core content fingerprint of an IONEX product's serialized bytes.",
                 py::arg("ionex"));
    add_function(module, "simulate_scenario_bytes", &simulate_scenario_bytes,
                 "simulate_scenario_bytes(scenario)\n--\n\n"
                 "Simulate a scenario and return deterministic JSON bytes for its output.",
                 py::arg("scenario"));
}

}  // namespace veldrian::bind::scenario
