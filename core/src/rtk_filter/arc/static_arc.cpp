/*
 * Solves one static arc as a single batch and reports the float and fixed baselines together.
 * Epochs are prepared and normalized, a reference schedule and its scale tables are settled, and
 * each epoch is then built against the references in force at its index. The stacked batch yields
 * one ambiguity index, which the float and the fixed solve share along with the wavelength and
 * offset maps. A stage that fails ends the solve at once, its error wrapped under the kind of
 * stage it is charged to.
 */
#include "rtk_filter/arc/static_arc.hpp"

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "interrupt/interrupt.hpp"
#include "rtk_filter/arc/preprocess.hpp"
#include "rtk_filter/arc/solve.hpp"

namespace veldrian_core::rtk_filter::arc {

namespace {

std::unexpected<RtkStaticArcError> arc_fail(RtkArcError error) {
    return std::unexpected(RtkStaticArcError{static_arc_error::Arc{std::move(error)}});
}

}  // namespace

std::string_view RtkStaticArcError::kind_name() const {
    // Indexed by the variant's position, so the names must keep the order of its alternatives: a
    // Float error has index 1 and gives "float".
    static constexpr std::string_view kNames[] = {"arc", "float", "fixed"};
    return kNames[value.index()];
}

std::string RtkStaticArcError::message() const {
    // One generic lambda serves because each alternative holds its wrapped error in a member
    // called error.
    return std::visit([](const auto& v) { return v.error.message(); }, value);
}

std::expected<RtkStaticArcSolution, RtkStaticArcError> solve_static_rtk_arc(const std::vector<RtkArcEpoch>& epochs,
                                                                            const RtkStaticArcConfig& config) {
    const RtkArcConfig& arc = config.arc;
    auto prepared = prepared_arc(epochs, arc);
    if (!prepared) return arc_fail(std::move(prepared.error()));
    auto normalized = normalized_arc(prepared->arc_epochs());
    if (!normalized) return arc_fail(std::move(normalized.error()));
    std::set<std::string> span_tables;
    auto schedule = arc_reference_schedule(*normalized, arc, span_tables);
    if (!schedule) return arc_fail(std::move(schedule.error()));
    auto references = rtk::first_references(*schedule);
    const auto moved = scales_for_references(*normalized, arc, references, span_tables);
    if (!moved) return arc_fail(moved.error());
    // The tables' choice of the first reference moves the first span's.
    for (auto& [key, spans] : *schedule) {
        // A key with two or more spans keeps its scheduled satellites; only a lone span takes the
        // satellite in references.
        if (const auto it = references.find(key); it != references.end() && spans.size() == 1) {
            spans.front().satellite = it->second;
        }
    }
    // Built only after the spans above are settled, since the pieces take their references from
    // the schedule.
    ReferencePieces pieces(*schedule);

    std::vector<model::Epoch> batch;
    batch.reserve(normalized->size());
    // The steps between the epochs tell how long their errors persist.
    std::optional<TimedEpoch> last_timed;
    for (std::size_t i = 0; i < normalized->size(); ++i) {
        interrupt::poll();
        // The prepared and the normalized epoch are paired by index, so both lists must keep the
        // same order and length. The times come from the prepared one.
        const auto& raw = prepared->arc_epochs()[i];
        const auto& epoch = (*normalized)[i];
        // Taken before last_timed is updated, or the epoch would be measured against itself. Where
        // no step can be told, it is zero.
        const double step = time_step(raw, last_timed).value_or(0.0);
        // An epoch without a time leaves last_timed alone: with epochs at 0 s, untimed and 2 s,
        // the third is still compared with the first.
        if (raw.prediction_time_s || raw.prediction_epoch) last_timed = TimedEpoch{raw.prediction_time_s, raw.prediction_epoch};
        pieces.advance(i);
        auto built = build_epoch(i, epoch, pieces.references(), pieces.reference_set(), epoch.velocity_mps,
                                 std::isfinite(step) ? step : 0.0);
        if (!built) return arc_fail(std::move(built.error()));
        pieces.distinguish(*built);
        batch.push_back(std::move(*built));
    }
    auto reference_ids = reference_sd_ids(*normalized, references);
    auto changes = pieces.changes();

    // Needs the whole batch, after distinguish has run on each epoch. A failure here is reported
    // as "fixed", though neither solve has run yet.
    auto index = fixed::baseline_ambiguity_index_core(batch);
    if (!index) return std::unexpected(RtkStaticArcError{static_arc_error::Fixed{std::move(index.error())}});

    // Tables that came with the references win over the configured ones. These are references into
    // moved or config, which both outlive their use here.
    const ScaleTable& wavelength_table = *moved ? (*moved)->first : arc.wavelengths_m;
    const ScaleTable& offset_table = *moved ? (*moved)->second : arc.offsets_m;
    DerivedScales wavelengths, offsets;
    for (const auto& [text, value] : wavelength_table) wavelengths.emplace_hint(wavelengths.end(), ambiguity::AmbiguityId(text), value);
    for (const auto& [text, value] : offset_table) offsets.emplace_hint(offsets.end(), ambiguity::AmbiguityId(text), value);
    for (const auto& id : index->ids) {
        const auto satellite = index->satellites.find(id);
        // An id with no satellite gets no derived scale and has only what the tables state for its
        // own text.
        if (satellite == index->satellites.end()) continue;
        insert_derived_scale(wavelengths, wavelength_table, id.text, satellite->second);
        insert_derived_scale(offsets, offset_table, id.text, satellite->second);
    }

    const auto* antenna = arc.update_options.receiver_antenna ? &*arc.update_options.receiver_antenna : nullptr;
    // Captures by reference and is called from either of two places below, so batch and index must
    // stay unmoved until the solves are done.
    const auto solve_float = [&] {
        return float_baseline::solve_float_baseline(batch, arc.base, index->ids, arc.initial_baseline_m, arc.model,
                                                    config.float_options, antenna);
    };
    fixed::ValidatedFixedRequest request;
    request.epochs = batch;
    request.ambiguity_ids = index->ids;
    // The request holds pointers to this map and to the two scale maps, so they must stay alive
    // and in place through the fixed solve.
    request.ambiguity_satellites = &index->satellites;
    request.wavelengths_m = &wavelengths;
    request.offsets_m = &offsets;
    request.model = arc.model;
    request.base = arc.base;
    request.float_options = config.float_options;
    request.fixed_options = config.fixed_options;
    request.float_only_systems = arc.update_options.float_only_systems;
    request.initial_baseline_m = arc.initial_baseline_m;
    request.residual_validation = config.residual_options;
    request.receiver_antenna = antenna;

    // The batch float solve comes first; its refusal wins over any refusal
    // of the fixed solve. Without residual validation the fixed solve's own
    // float (one attempt, the same inputs) is that solution, so it runs
    // once, and separately only to tell the refusals apart.
    std::optional<float_baseline::FloatBaselineSolution> float_solution;
    if (config.residual_options.threshold_sigma) {
        auto solved = solve_float();
        if (!solved) return std::unexpected(RtkStaticArcError{static_arc_error::Float{std::move(solved.error())}});
        float_solution = std::move(*solved);
        const rows::RowContext context{model::weighed_model(arc.model), arc.base, antenna};
        fixed::state_float_covariance(*float_solution, arc.base, fixed::troposphere_removed(batch),
                                      config.fixed_options.float_height_sigma_m,
                                      {&context, batch, index->ids, &wavelengths});
    }
    auto fixed_solution = fixed::solve_fixed_baseline_validated(request);
    if (!fixed_solution) {
        // With residual validation on, the float has already succeeded, so the refusal can only be
        // the fixed solve's.
        if (!float_solution) {
            auto solved = solve_float();
            if (!solved) return std::unexpected(RtkStaticArcError{static_arc_error::Float{std::move(solved.error())}});
        }
        return std::unexpected(RtkStaticArcError{static_arc_error::Fixed{std::move(fixed_solution.error())}});
    }
    // The float the fixed solve answers from carries the pieces its screen
    // split off, and the ids reported go with the float reported.
    const bool screened_float = !float_solution;
    if (!float_solution) float_solution = fixed_solution->float_solution;

    RtkStaticArcSolution out;
    // Read before the float solution is moved out on the next line.
    out.geometry_quality = float_solution->geometry_quality;
    out.float_solution = std::move(*float_solution);
    out.fixed_solution = std::move(*fixed_solution);
    out.references = std::move(reference_ids);
    out.reference_changes = std::move(changes);
    // The fixed solution has already been moved, so its ids are read from out.
    const auto& ids = screened_float ? out.fixed_solution.ambiguity_ids : index->ids;
    const auto& satellites = screened_float ? out.fixed_solution.ambiguity_satellites : index->satellites;
    out.ambiguity_ids.reserve(ids.size());
    for (const auto& id : ids) out.ambiguity_ids.push_back(id.text);
    for (const auto& [id, satellite] : satellites) out.ambiguity_satellites.emplace_hint(out.ambiguity_satellites.end(), id.text, satellite);
    out.dropped_sats = std::move(prepared->dropped_sats);
    out.split_cycle_slip_arcs = std::move(prepared->split_cycle_slip_arcs);
    out.elevation_masked_sats = std::move(prepared->elevation_masked_sats);
    return out;
}

}  // namespace veldrian_core::rtk_filter::arc
