/*
 * Solves the float and the fixed baseline of a long arc by repeated least squares over normal
 * equations kept as a band plus a dense border. The state holds the baseline first, then one value
 * per ambiguity in the order of the ids, while a Layout reorders the unknowns as band, baseline,
 * border. Folding::run is the engine behind each pass: it turns the epochs into a normal matrix
 * and right side and shows the rows to a visitor. run_float iterates from a starting baseline;
 * solve_fixed takes its result, searches the integers block by block, solves again with the held
 * ones known and tests the outcome. Factoring replaces the normal matrix, so whatever is read from
 * its entries must be read before.
 */
#include "rtk_filter/float_agreement.hpp"
#include "rtk_filter/long_arc.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "astro/math/linear.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk_filter/fix_decision.hpp"

namespace veldrian_core::rtk_filter::long_arc {

namespace {

namespace fv = fix_validation;
using float_baseline::FloatBaselineSolution;
using float_baseline::FloatResidual;
using float_baseline::FloatSolveError;
using float_baseline::FloatSolveScratch;
using fixed::FixedBaselineSolution;
using fixed::FixedSolveError;

// Marks an ambiguity that a searched block leaves free in the vector BlockSearch returns; any
// other value there is a step to hold it at.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows of a batch folded into the bordered band epoch by epoch. An
// epoch's rows reach only its own ambiguities, so they are built over those
// columns alone and their normal equations scattered into the whole system.
struct Folding {
    // Folding only borrows what it refers to, so the context, epochs, columns, layout and held
    // values have to outlive it.
    const rows::RowContext& context;
    std::span<const model::Epoch> epochs;
    const EpochColumns& columns;
    const Layout& layout;
    const std::map<AmbiguityId, double>* held = nullptr;  // the fixed form when set

    // `state` is the baseline then one value per ambiguity. `visit(rows,
    // ambiguities)` sees each epoch's rows and the ambiguity of each of
    // their columns past the baseline. False when a block covariance
    // cannot be inverted.
    template <class Visit>
    std::expected<bool, rows::DdRowError> run(std::span<const double> state, banded::BorderedBand& normal,
                                              std::vector<double>& rhs, FloatSolveScratch& s, Visit&& visit) const {
        const std::size_t band = layout.band.size();
        // Matrix and right side start empty on each run, so one pair of buffers can serve all the
        // iterations. The unknowns are the band, then three for the baseline, then the border:
        // with 10 in the band the baseline takes 10 to 12 and the border starts at 13.
        normal.reset(layout.first, 3 + layout.border.size());
        rhs.assign(normal.unknowns(), 0.0);
        const Vec3 baseline{state[0], state[1], state[2]};
        std::vector<double> values;
        std::vector<std::size_t> unknown;
        for (std::size_t e = 0; e < epochs.size(); ++e) {
            interrupt::poll();
            const auto ids = columns.ids_of(e);
            const auto ambiguities = columns.ambiguities_of(e);
            values.resize(ids.size());
            // Picks this epoch's ambiguities out of the full state, in the order of its ids. The 3
            // steps over the baseline.
            for (std::size_t q = 0; q < ids.size(); ++q) values[q] = state[3 + ambiguities[q]];
            const rows::AmbiguityColumns form{held ? rows::ColumnForm::Fixed : rows::ColumnForm::DoubleDifference, ids,
                                              values, held};
            auto built = rows::dd_epoch_rows_into(context, epochs[e], e, baseline, form, s.epoch_rows);
            if (!built) return std::unexpected(std::move(built.error()));
            const std::size_t v = 3 + ids.size();
            // Builds the epoch's own small system, v by v and stored row after row: with 8
            // ambiguities v is 11 and entry (a, b) sits at a * 11 + b. A false from run means a
            // system that cannot be solved, which callers report as singular geometry; a row that
            // cannot be built comes back as an error instead.
            if (!float_baseline::fold_dd_blocks(*built, v, s.normal, s.rhs, s.order, s.members, s.fold)) return false;
            unknown.resize(v);
            for (std::size_t c = 0; c < 3; ++c) unknown[c] = band + c;
            // Maps the epoch's columns to the whole system. A held ambiguity has kNone in the
            // layout, so its row and column are dropped below and the solve has no unknown for it.
            for (std::size_t q = 0; q < ids.size(); ++q) unknown[3 + q] = layout.unknown[ambiguities[q]];
            for (std::size_t a = 0; a < v; ++a) {
                const std::size_t u = unknown[a];
                if (u == kNone) continue;
                rhs[u] += s.rhs[a];
                // The matrix is symmetric, so half of it is enough. The pair can reach add in
                // either order: with 10 in the band, ambiguity unknown 4 meets the baseline as (4,
                // 10), but border unknown 13 meets it as (13, 10).
                for (std::size_t b = 0; b <= a; ++b) {
                    const double value = s.normal[a * v + b];
                    if (value == 0.0 || unknown[b] == kNone) continue;
                    if (!normal.add(u, unknown[b], value)) return false;
                }
            }
            // The rows sit in scratch that the next epoch overwrites, so a visitor must copy what
            // it wants to keep.
            visit(*built, ambiguities);
        }
        return true;
    }
};

// The column past the baseline a phase row reaches, or none.
std::optional<std::size_t> phase_column(const rows::DdRowScratch& row) {
    if (!row.phase) return std::nullopt;
    // Columns 0 to 2 are the baseline. A nonzero entry at column 5 gives 2, the place of the
    // ambiguity among the epoch's ids and not among all of them, so callers still map it through
    // the epoch's list. A phase row with no such entry gives none.
    for (std::size_t q = 3; q < row.design.size(); ++q) {
        if (row.design[q] != 0.0) return q - 3;
    }
    return std::nullopt;
}

// Adds a step (ordered as the layout's unknowns) to the state; the length
// of its baseline part and the largest ambiguity step (NaN never raises it).
struct Step {
    double baseline_m = 0.0;
    double largest_ambiguity_m = 0.0;
};
// Expects the solved right side. With 10 in the band the baseline's step is dx[10] to dx[12],
// while in the state the baseline comes first. Held ambiguities have no unknown and keep their
// value. A step that is not a number shows in baseline_m when it hits the baseline, and then fails
// the tolerance tests of both loops.
Step apply_step(const Layout& layout, std::span<const double> dx, std::vector<double>& state) {
    const std::size_t band = layout.band.size();
    Step out;
    for (std::size_t c = 0; c < 3; ++c) state[c] = state[c] + dx[band + c];
    out.baseline_m = std::sqrt(dx[band] * dx[band] + dx[band + 1] * dx[band + 1] + dx[band + 2] * dx[band + 2]);
    for (std::size_t a = 0; a < layout.unknown.size(); ++a) {
        const std::size_t u = layout.unknown[a];
        if (u == kNone) continue;
        state[3 + a] = state[3 + a] + dx[u];
        const double step = std::fabs(dx[u]);
        if (step > out.largest_ambiguity_m) out.largest_ambiguity_m = step;
    }
    return out;
}

// The ambiguity an unknown of the layout stands for.
std::size_t ambiguity_of(const Layout& layout, std::size_t unknown) {
    // The reverse of layout.unknown. With 10 in the band, unknown 15 is border entry 15 - 10 - 3 =
    // 2. It must not be asked about a baseline unknown, here 10 to 12, for which the unsigned
    // subtraction would wrap round.
    const std::size_t band = layout.band.size();
    return unknown < band ? layout.band[unknown] : layout.border[unknown - band - 3];
}

// The 3 x 3 baseline block of the inverse of a factored system.
std::array<std::array<double, 3>, 3> baseline_covariance(banded::BorderedBand& normal, double& trace) {
    // Solves for three unit vectors and keeps the baseline part of each answer, so the system has
    // to be factored first. The unit vectors are zero ahead of the baseline, so the solve can
    // start there. The trace is added to and not reset, which lets finalize_float sum it with that
    // of the ambiguities.
    const std::size_t band = normal.band();
    std::array<std::array<double, 3>, 3> out{};
    std::vector<double> x(normal.unknowns());
    for (std::size_t c = 0; c < 3; ++c) {
        std::fill(x.begin(), x.end(), 0.0);
        x[band + c] = 1.0;
        normal.solve_from(x, band);
        for (std::size_t r = 0; r < 3; ++r) out[r][c] = x[band + r];
        trace += x[band + c];
    }
    return out;
}

// Residual pairs and sums over a batch's rows, epoch by epoch.
struct ResidualTally {
    // Filled by add once per epoch, then read by fill. The sums run over all epochs; the residuals
    // are kept one by one.
    std::vector<FloatResidual> residuals;
    double code2 = 0.0, phase2 = 0.0, weighted2 = 0.0;
    std::size_t rows = 0;
    bool incomplete = false;
    fv::DdChiSquares chi;
    fv::ResidualScratch chi_scratch;

    void add(std::span<const rows::DdRowScratch> epoch_rows) {
        // When residuals cannot be paired the epoch adds nothing and the flag stays set. add has
        // no way to return an error, so both solves look at the flag after the pass and fail on
        // it.
        auto pairs = float_baseline::float_residuals(epoch_rows);
        if (!pairs) {
            incomplete = true;
            return;
        }
        for (const auto& r : *pairs) {
            code2 += r.code_m * r.code_m;
            phase2 += r.phase_m * r.phase_m;
        }
        for (const auto& row : epoch_rows) {
            const double w = row.prefit_m * row.weight;
            weighted2 += w * w;
        }
        rows += epoch_rows.size();
        const auto epoch_chi = fv::dd_chi_squares(epoch_rows, {}, {}, chi_scratch);
        chi.code.value += epoch_chi.code.value;
        chi.code.rows += epoch_chi.code.rows;
        chi.phase.value += epoch_chi.phase.value;
        chi.phase.rows += epoch_chi.phase.rows;
        chi.phase_sum_squares_m2 += epoch_chi.phase_sum_squares_m2;
        // Moves the pairs away, so the loop that sums their squares has to come before.
        residuals.insert(residuals.end(), std::make_move_iterator(pairs->begin()),
                         std::make_move_iterator(pairs->end()));
    }
    // The fields the float and the fixed solution share, the residuals moved.
    template <class Solution>
    void fill(Solution& out, std::span<const double> state, std::uint64_t iterations, bool converged) {
        // The count of pairs is taken first because fill moves the residuals out, which also means
        // it can be called once per tally. Code and phase divide by the pairs, the weighted sum by
        // the rows.
        const double pairs = static_cast<double>(residuals.size());
        out.baseline_m = {state[0], state[1], state[2]};
        out.iterations = iterations;
        out.code_rms_m = std::sqrt(code2 / pairs);
        out.phase_rms_m = std::sqrt(phase2 / pairs);
        out.weighted_rms_m = std::sqrt(weighted2 / static_cast<double>(rows));
        out.n_observations = rows;
        out.residuals = std::move(residuals);
        out.converged = converged;
        out.iteration_limit_reached = !converged;
    }
};

// The ambiguities' information with the baseline eliminated, n x n in the
// order of the ids: the inverse of their covariance, from the normal matrix
// before it is factored.
std::optional<std::vector<double>> ambiguity_information(const banded::BorderedBand& normal, const Layout& layout) {
    // Computes A - B C⁻¹ Bᵀ, with A the ambiguities' block, C the baseline's 3 x 3 block and B the
    // coupling between them. This is the information left in the ambiguities once the baseline is
    // free to move. No baseline inverse means no result, which finalize_float reports as singular
    // geometry.
    const std::size_t n = layout.unknown.size();
    const std::size_t band = layout.band.size();
    astro::math::linear::Mat3 baseline{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) baseline[r][c] = normal.corner(r, c);
    }
    const auto inverse = astro::math::linear::invert_3x3_adjugate(baseline);
    if (!inverse) return std::nullopt;
    std::vector<double> coupling(3 * n), weighted(3 * n);
    for (std::size_t a = 0; a < n; ++a) {
        const std::size_t u = layout.unknown[a];
        for (std::size_t c = 0; c < 3; ++c) {
            // A band unknown meets the baseline in the matrix's edge, a border unknown in its
            // corner. The corner counts from the end of the band: with 10 in the band, unknown 15
            // is corner row 5, the baseline taking rows 0 to 2.
            coupling[3 * a + c] = u < band ? normal.edge(u, c) : normal.corner(u - band, c);
        }
        for (std::size_t r = 0; r < 3; ++r) {
            double s = 0.0;
            for (std::size_t c = 0; c < 3; ++c) s += (*inverse)[r][c] * coupling[3 * a + c];
            weighted[3 * a + r] = s;
        }
    }
    std::vector<double> out(n * n);
    for (std::size_t a = 0; a < n; ++a) {
        // Polls at every 64th row, the low six bits being zero at 0, 64, 128 and so on.
        if ((a & 63) == 0) interrupt::poll();
        double* row = &out[a * n];
        const double* w = &weighted[3 * a];
        for (std::size_t b = 0; b < n; ++b) {
            const double* u = &coupling[3 * b];
            // Writes the subtracted product over the full square first, so the additions below
            // have something to add to. Done the other way round, this assignment would wipe them
            // out.
            row[b] = -(w[0] * u[0] + w[1] * u[1] + w[2] * u[2]);
        }
    }
    // The matrix stores one half, so an entry off the diagonal is added at both places. Without
    // the test a diagonal entry would be counted twice.
    const auto add = [&](std::size_t a, std::size_t b, double value) {
        out[a * n + b] += value;
        if (a != b) out[b * n + a] += value;
    };
    const std::size_t border = layout.border.size();
    // Within the band only the columns from first(i) to i are stored; what lies outside is zero
    // and needs no visit. The layout's lists turn positions back into the order of the ids.
    for (std::size_t i = 0; i < band; ++i) {
        for (std::size_t l = normal.first(i); l <= i; ++l) add(layout.band[i], layout.band[l], normal.at(i, l));
        for (std::size_t g = 0; g < border; ++g) add(layout.band[i], layout.border[g], normal.edge(i, 3 + g));
    }
    for (std::size_t g = 0; g < border; ++g) {
        for (std::size_t h = 0; h <= g; ++h) add(layout.border[g], layout.border[h], normal.corner(3 + g, 3 + h));
    }
    return out;
}

// The ambiguities' block of the inverse of a factored system, n x n in the
// order of the ids, one solve per ambiguity; adds its trace to `trace`.
std::vector<double> ambiguity_covariance(banded::BorderedBand& normal, const Layout& layout, double& trace) {
    // Needs a factored system whose layout has no held ambiguity, since the kNone of a held one
    // would be used as an index here. finalize_float meets this with the layout run_float made
    // without held ones.
    const std::size_t n = layout.unknown.size();
    std::vector<double> out(n * n);
    std::vector<double> x(normal.unknowns());
    for (std::size_t a = 0; a < n; ++a) {
        if ((a & 63) == 0) interrupt::poll();
        const std::size_t u = layout.unknown[a];
        std::fill(x.begin(), x.end(), 0.0);
        x[u] = 1.0;
        // The unit vector is zero before u, so the solve can skip that part. Border unknowns start
        // at the end of the band, hence the minimum.
        normal.solve_from(x, std::min(u, normal.band()));
        double* row = &out[a * n];
        for (std::size_t b = 0; b < n; ++b) row[b] = x[layout.unknown[b]];
        trace += x[u];
    }
    return out;
}

std::unexpected<FloatSolveError> float_singular() {
    return std::unexpected(FloatSolveError{float_baseline::float_error::SingularGeometry{}});
}

// Runs one more pass at the final state, because the last iteration's matrix was built before its
// step was applied and has been factored since. The visitor gathers residuals, serial correlation
// and the design's spectrum in that same pass. Both the converged end and the one at the iteration
// limit come here; `converged` tells them apart in the result.
std::expected<FloatBaselineSolution, FloatSolveError> finalize_float(const Folding& folding, std::size_t n,
                                                                      std::span<const AmbiguityId> ids,
                                                                      std::span<const double> state,
                                                                      std::uint64_t iterations, bool converged,
                                                                      FloatSolveScratch& scratch) {
    const Layout& layout = folding.layout;
    banded::BorderedBand normal;
    std::vector<double> rhs;
    ResidualTally tally;
    fv::SerialCorrelation serial;
    fv::SerialScratch serial_scratch;
    const auto steps = fv::epoch_steps_s(folding.epochs);
    banded::DesignSpectrum spectrum(n);
    auto folded = folding.run(state, normal, rhs, scratch,
                              [&](std::span<const rows::DdRowScratch> rows, std::span<const std::size_t> ambiguities) {
                                  tally.add(rows);
                                  fv::add_code_residuals(serial, rows, {}, serial_scratch, 0.0, steps);
                                  for (const auto& row : rows) {
                                      // A phase row gives its baseline part and its one ambiguity
                                      // coefficient. phase_column counts within the epoch, so
                                      // `ambiguities` turns it into the index over all ids that
                                      // the spectrum is sized for.
                                      if (const auto q = phase_column(row)) {
                                          spectrum.add(row.design.data(), ambiguities[*q], row.design[3 + *q]);
                                      } else {
                                          spectrum.add(row.design.data());
                                      }
                                  }
                              });
    if (!folded) return std::unexpected(FloatSolveError::from_rows(std::move(folded.error())));
    if (!*folded) return float_singular();

    FloatBaselineSolution out;
    // Has to come before factor(), which replaces the entries this reads. The covariances below
    // are the opposite case and need the factored form.
    auto information = ambiguity_information(normal, layout);
    if (!information) return float_singular();
    out.ambiguity_information = std::move(*information);
    if (!normal.factor()) return float_singular();
    // Both covariance calls add to this, so it ends as the trace of the whole inverse, ambiguities
    // and baseline together.
    double trace = 0.0;
    out.ambiguity_covariance = ambiguity_covariance(normal, layout, trace);
    out.baseline_covariance = baseline_covariance(normal, trace);
    const std::size_t unknowns = 3 + n;
    const auto extremes = spectrum.extremes();
    auto geometry = float_baseline::geometry_quality_from_extremes(extremes.largest, extremes.smallest, tally.rows,
                                                                   unknowns, trace);
    if (!geometry) return float_singular();
    // Tested after the geometry, so a batch that fails on both counts is reported as singular.
    if (tally.incomplete) {
        return std::unexpected(FloatSolveError{float_baseline::float_error::IncompleteResidualPair{}});
    }

    out.ambiguities_m.reserve(n);
    for (std::size_t a = 0; a < n; ++a) out.ambiguities_m.emplace_back(ids[a], state[3 + a]);
    out.geometry_quality = *geometry;
    out.chi_square = tally.chi.total();
    out.code_chi_square = tally.chi.code.value;
    out.code_rows = tally.chi.code.rows;
    // Converted before subtracting, because both counts are unsigned: 1000 rows and 20 ambiguities
    // give 1000 - 23 = 977, and fewer rows than unknowns give a negative number instead of a huge
    // one.
    out.redundancy = static_cast<double>(tally.rows) - static_cast<double>(unknowns);
    out.serial_variance_factor = serial.variance_factor();
    out.prior_serial_variance_factor = serial.prior_variance_factor_over(serial.epochs);
    tally.fill(out, state, iterations, converged);
    return out;
}

// The searched ids of one block, their conditional floats and covariance,
// and what the block search decided.
struct BlockOutcome {
    search::FixedSearchResult result;
    std::optional<std::string> refusal;  // none when held
};

// Everything but the outcome of each block: the record of the fix, read as
// the full-set search's is. The ratio and scores are the weakest held
// block's (the first refused block's when none is held).
search::IntegerSearchMeta block_search_meta(std::vector<BlockOutcome>& outcomes, bool fixed,
                                            const std::map<AmbiguityId, std::int64_t>& held,
                                            std::span<const AmbiguityId> searchable,
                                            const std::map<AmbiguityId, double>& offsets_m) {
    BlockOutcome* decisive = nullptr;
    for (auto& o : outcomes) {
        if (fixed && !o.refusal) {
            // A held block without a ratio counts as 0.0 and so becomes the weakest. With held
            // ratios of 5.0 and 3.2 the second block speaks for the whole fix.
            if (!decisive || o.result.meta.ratio.value_or(0.0) < decisive->result.meta.ratio.value_or(0.0)) {
                decisive = &o;
            }
        } else if (!fixed && o.refusal) {
            decisive = &o;
            break;
        }
    }
    // Moves the search record out of the chosen outcome, so the outcomes are spent after this
    // call. The refusal text is a separate member and can still be read below.
    search::IntegerSearchMeta meta =
        decisive ? std::move(decisive->result.meta) : search::empty_integer_search_meta(offsets_m).meta;
    meta.offsets_m.assign(offsets_m.begin(), offsets_m.end());
    meta.status = fixed ? search::IntegerStatus::Fixed : search::IntegerStatus::NotFixed;
    meta.rejection = !fixed && decisive ? *decisive->refusal : std::string();
    auto& partial = meta.partial;
    partial = {};
    partial.attempted = !outcomes.empty();
    partial.subset_fixed = !held.empty();
    if (held.empty() && partial.attempted) partial.subsets_evaluated = 0;
    for (const auto& [id, integer] : held) partial.fixed_ids.push_back(id);
    // Lists the ambiguities that could have been fixed and were not. Those kept float by choice
    // are not in `searchable` and so do not appear.
    for (const auto& id : searchable) {
        if (!held.count(id)) partial.float_ids.push_back(id);
    }
    std::sort(partial.float_ids.begin(), partial.float_ids.end());
    return meta;
}

// The information of a batch at its float solution, the last phase row of
// each ambiguity (the atmosphere's share of a searched covariance is taken
// at its elevations) and the persistence of the code errors.
struct FloatInformation {
    // Filled row by row as the epochs pass in order. The elevations and the reference are
    // overwritten each time, so the last epoch's stay.
    struct LastRow {
        double elevation_sine = 1.0;
        double reference_elevation_sine = 1.0;
        std::string reference;
        // The baseline's part of the design at the first and the last row:
        // how far the geometry turned.
        fix_decision::LineOfSightEnds line_of_sight{};
        // The satellite's own line of sight at the same rows.
        fix_decision::LineOfSightEnds satellite{};
        // Set once the two line-of-sight ends hold real directions; without it a zero direction
        // could be taken for a measured one.
        bool seen = false;
    };
    // The normal matrix at the float state, not yet factored, which the block planning and
    // conditioning in solve_fixed work on.
    banded::BorderedBand normal;
    std::vector<LastRow> last;
    // Each reference's own line of sight at the first and the last row it
    // was the reference of.
    std::map<std::string, fix_decision::LineOfSightEnds, std::less<>> reference_line_of_sight;
    fv::SerialCorrelation serial;
    // The phase residuals at the float: their fit and what they say of the
    // atmosphere's size.
    fv::ChiSquare phase;
    fv::AtmosphereEvidence atmosphere{0};
};

// Gathers in a single pass at the float state all that the block search asks about the data: the
// matrix, the last rows, the serial correlation of the code errors, the phase fit and the signs of
// an unmodelled atmosphere. The state is not stepped, so the rows' prefit values are the float
// solution's residuals.
std::expected<FloatInformation, FixedSolveError> float_information(const Folding& folding,
                                                                   std::span<const double> float_state,
                                                                   std::span<const double> wavelengths_m,
                                                                   const fv::UnmodelledAtmosphere& prior,
                                                                   FloatSolveScratch& scratch) {
    FloatInformation out;
    out.last.resize(folding.columns.first_epoch.size());
    out.atmosphere = fv::AtmosphereEvidence(out.last.size());
    fv::SerialScratch serial_scratch;
    fv::ResidualScratch chi_scratch;
    const auto steps = fv::epoch_steps_s(folding.epochs);
    std::vector<double> rhs;
    auto folded = folding.run(float_state, out.normal, rhs, scratch,
                              [&](std::span<const rows::DdRowScratch> rows, std::span<const std::size_t> owners) {
                                  fv::add_code_residuals(out.serial, rows, {}, serial_scratch, 0.0, steps);
                                  const auto chi = fv::dd_chi_squares(rows, {}, {}, chi_scratch);
                                  out.phase.value += chi.phase.value;
                                  out.phase.rows += chi.phase.rows;
                                  for (const auto& row : rows) {
                                      const auto q = phase_column(row);
                                      if (!q) continue;
                                      // From the place among the epoch's ids to the index over all
                                      // ambiguities, by which `last`, the atmosphere's evidence
                                      // and the wavelengths are kept.
                                      const std::size_t a = owners[*q];
                                      if (a < wavelengths_m.size()) {
                                          out.atmosphere.add(a, row, row.prefit_m, wavelengths_m[a], prior);
                                      }
                                      auto& entry = out.last[a];
                                      entry.elevation_sine = row.elevation_sine;
                                      entry.reference_elevation_sine = row.reference_elevation_sine;
                                      entry.reference.assign(row.reference_satellite_id);
                                      if (row.design.size() >= 3) {
                                          const std::array<double, 3> h{row.design[0], row.design[1],
                                                                        row.design[2]};
                                          // The first end is written once and the second at each
                                          // row, so after the pass they are the two ends of the
                                          // track. An ambiguity seen in one epoch has equal ends
                                          // and has not turned at all.
                                          if (!entry.seen) {
                                              entry.line_of_sight[0] = h;
                                              entry.satellite[0] = row.line_of_sight;
                                          }
                                          entry.line_of_sight[1] = h;
                                          entry.satellite[1] = row.line_of_sight;
                                          entry.seen = true;
                                      }
                                      // Kept per reference satellite and not per ambiguity, as
                                      // several ambiguities share a reference. A new reference
                                      // starts with both ends equal, and the line after the lookup
                                      // moves the second one on.
                                      auto reference = out.reference_line_of_sight.find(row.reference_satellite_id);
                                      if (reference == out.reference_line_of_sight.end()) {
                                          reference = out.reference_line_of_sight
                                                          .emplace(row.reference_satellite_id,
                                                                   fix_decision::LineOfSightEnds{
                                                                       row.reference_line_of_sight,
                                                                       row.reference_line_of_sight})
                                                          .first;
                                      }
                                      reference->second[1] = row.reference_line_of_sight;
                                  }
                              });
    if (!folded) return std::unexpected(fixed::fixed_error_from_rows(std::move(folded.error())));
    if (!*folded) return std::unexpected(FixedSolveError{fixed::fixed_error::SingularGeometry{}});
    return out;
}

// The search of each block on its conditional float: the full-set policy
// (ratio test, then the greedy subsets when partial fixing is on) and the
// tests of searched integers. Held integers leave as increments from the
// float solution.
struct BlockSearch {
    const fixed::FixedContext& ambiguities;
    const fixed::RtkFixedOptions& options;
    const EpochColumns& columns;
    const Layout& layout;
    const FloatInformation& information;
    std::span<const double> float_state;
    const fixed::FloatPrior& prior;
    const fv::UnmodelledAtmosphere& atmosphere;
    const std::unordered_map<std::string_view, std::size_t>& index;

    // These three grow from block to block while condition_blocks calls the search, and
    // solve_fixed reads them afterwards.
    std::vector<BlockOutcome> outcomes = {};
    std::map<AmbiguityId, std::int64_t> held = {};
    // An error that ends the solve. The call operator can only return steps, so the error waits
    // here; later blocks are then left free without being searched, and solve_fixed returns it.
    std::optional<FixedSolveError> failure = {};

    // Answers one block: for each of its unknowns the step from the float value to hold it at, or
    // NaN to leave it free. A refused block returns all NaN and still records its outcome, which
    // block_search_meta needs for the reason.
    std::vector<double> operator()(const banded::BlockMarginal& marginal) {
        std::vector<double> hold(marginal.unknowns.size(), kNaN);
        if (failure) return hold;
        std::vector<AmbiguityId> ids;
        search::IdValues floats;
        for (std::size_t x = 0; x < marginal.unknowns.size(); ++x) {
            const std::size_t a = ambiguity_of(layout, marginal.unknowns[x]);
            ids.push_back(ambiguities.ambiguity_ids[a]);
            // The mean is a step from the float solution, so adding it gives the block's float in
            // metres: a float of 1.90 m and a mean of 0.03 m are searched as 1.93 m.
            floats.emplace_back(ids.back(), float_state[3 + a] + marginal.mean[x]);
        }
        // Many blocks are searched in turn: the greedy subsets only.
        auto inputs = fixed::search_inputs(ambiguities, options, false);
        inputs.ambiguity_ids = ids;
        inputs.float_m = floats;
        inputs.covariance_m = marginal.covariance;
        // The search is handed this gate's address, so the gate must stay alive until the search
        // returns.
        const Gate gate(*this, marginal.unknowns);
        inputs.gate = &gate;
        auto searched = search::search_fixed_ambiguities(inputs);
        BlockOutcome outcome;
        if (!searched) {
            // A search that runs out of steps leaves its block free.
            const auto* ils_error = std::get_if<fixed::fixed_error::Ils>(&searched.error().value);
            // Running out of steps is the one failure that counts as a refusal of this block
            // alone. Any other error stops the whole fixed solve.
            if (ils_error == nullptr || ils_error->error.kind != ils::IlsErrorKind::SearchLimitExceeded) {
                failure = std::move(searched.error());
                return hold;
            }
            outcome.result = search::empty_integer_search_meta(*ambiguities.offsets_m);
            outcome.result.meta.ambiguity_search.ambiguity_ids = ids;
            outcome.refusal = ils_error->error.message();
        } else {
            outcome.result = std::move(*searched);
            outcome.refusal = refusal(outcome.result, marginal.unknowns);
        }
        if (!outcome.refusal) {
            auto metres = fixed::fixed_ambiguities_m(outcome.result.fixed, ambiguities);
            if (!metres) {
                failure = std::move(metres.error());
                return hold;
            }
            // The search may have fixed just part of the block. An id without a fixed value is
            // passed over and keeps its NaN, so it stays free. The lookup relies on the fixed
            // values being sorted by id.
            for (std::size_t x = 0; x < ids.size(); ++x) {
                const auto found = std::lower_bound(metres->begin(), metres->end(), ids[x],
                                                    [](const auto& e, const AmbiguityId& key) {
                                                        return e.first < key;
                                                    });
                if (found == metres->end() || found->first != ids[x]) continue;
                // Taken from the float state and not from the conditional float: a fixed value of
                // 1.95 m over a float of 1.90 m gives 0.05 m, whatever the mean was. The mean is a
                // step from the same origin, so the two agree.
                hold[x] = found->second - float_state[3 + ambiguity_of(layout, marginal.unknowns[x])];
            }
            held.insert(outcome.result.fixed.begin(), outcome.result.fixed.end());
        }
        outcomes.push_back(std::move(outcome));
        return hold;
    }

    // The success rate's test of a searched set, the whole block or a
    // subset of it, and what the later tests of the same set read.
    struct Pinning {
        // `reason` is empty when the set passes. The model and the differences are kept so that
        // refusal can hand them to the misclosure test without building them again.
        fv::ModelTest model;
        std::vector<fv::SearchedDifference> differences;
        std::optional<std::string> reason;
    };
    Pinning pinning(const search::FixedSearchResult& result, std::span<const std::size_t> unknowns) const {
        const auto& meta = result.meta;
        // A block's integers are only as certain as the epochs that
        // determine them: its errors' persistence counts over its own span,
        // not over the whole arc's.
        std::size_t first = kNone, last = 0;
        // Takes the union of the epochs of all the block's unknowns, also when the set under test
        // is a smaller subset. First epoch 100 and last epoch 219 give a span of 220 - 100 = 120
        // epochs.
        for (const std::size_t u : unknowns) {
            const std::size_t a = ambiguity_of(layout, u);
            first = std::min(first, columns.first_epoch[a]);
            last = std::max(last, columns.last_epoch[a]);
        }
        // A copy, so that the two serial factors can be set for this block's span while the shared
        // prior keeps the whole arc's for other blocks and for the final gate.
        fixed::FloatPrior block_prior = prior;
        block_prior.serial_variance_factor = information.serial.variance_factor_over(last - first + 1);
        block_prior.prior_serial_variance_factor = information.serial.prior_variance_factor_over(last - first + 1);
        const std::vector<std::pair<AmbiguityId, std::int64_t>> cycles(result.fixed.begin(), result.fixed.end());
        Pinning out{fixed::fix_model_test(block_prior, fixed::shortest_wavelength_m(cycles, *ambiguities.wavelengths_m)),
                    {}, std::nullopt};
        auto& differences = out.differences;
        // The same, each turned through its track: a float ambiguity holds
        // the mean of the delay over its own track, which is what the
        // question whether the float pins its integers reads (as the batch
        // and the sequential filter ask it, and as the amplitude of the
        // delays was measured). Whether the float sits on its integers is
        // asked of the delay whole.
        std::vector<fv::SearchedDifference> turned;
        std::vector<fix_decision::LineOfSightEnds> ends;
        bool every_seen = true;
        for (const auto& id : meta.ambiguity_search.ambiguity_ids) {
            const auto& row = information.last[index.at(id.str())];
            // A missing wavelength is passed on as 0.0. The elevations and the reference are those
            // of the ambiguity's last row.
            const auto wavelength = ambiguities.wavelengths_m->find(id);
            differences.push_back({wavelength == ambiguities.wavelengths_m->end() ? 0.0 : wavelength->second,
                                   row.elevation_sine, row.reference_elevation_sine, row.reference});
            // Copied before the turns are filled in, so `differences` keeps the whole delay and
            // `turned` differs from it by the turns alone.
            turned.push_back(differences.back());
            if (row.seen) {
                turned.back().turn_rad = fix_decision::set_turn_rad({row.satellite}).value_or(0.0);
                const auto reference = information.reference_line_of_sight.find(row.reference);
                if (reference != information.reference_line_of_sight.end()) {
                    turned.back().reference_turn_rad = fix_decision::set_turn_rad({reference->second}).value_or(0.0);
                }
            }
            ends.push_back(row.line_of_sight);
            every_seen = every_seen && row.seen;
        }
        // The turn of the set as a whole is given only when every ambiguity in it has both ends;
        // one without them would add a zero direction. `ends` is moved away here and must not be
        // read later.
        const auto turn = every_seen ? fix_decision::set_turn_rad(std::move(ends)) : std::nullopt;
        out.reason = fix_decision::searched_integers_pinned(meta, cycles, turned, atmosphere, out.model, turn);
        return out;
    }

    // Why a searched block is not held, or nothing.
    std::optional<std::string> refusal(const search::FixedSearchResult& result,
                                       std::span<const std::size_t> unknowns) const {
        // Three tests in turn, and the first to fail gives the reason: the search's own verdict,
        // whether the float pins the integers, and whether the float lies close enough to them.
        // The later two read a fixed integer for the searched ids, so they make sense only after
        // the first has passed.
        const auto& meta = result.meta;
        if (meta.status != search::IntegerStatus::Fixed) {
            return meta.ratio ? fv::ratio_reason(*meta.ratio, options.ratio_threshold)
                              : std::string("no integers searched");
        }
        auto pinned = pinning(result, unknowns);
        if (pinned.reason) return std::move(pinned.reason);
        // A block's float may carry an error no integer absorbs (a phase
        // bias, part of a cycle slipped), and the ratio test, comparing
        // candidates with each other, cannot tell; in a one-hour batch the
        // residuals at the fixed solution would, but here they are diluted
        // by every other block's.
        std::vector<double> float_cycles;
        // Filled in step with the float cycles, so that entry k of both belongs to the same
        // ambiguity, in the order the search recorded them. The lookup throws if a searched id has
        // no integer.
        std::vector<std::int64_t> integers;
        for (const auto& [id, value] : meta.ambiguity_search.float_cycles) {
            float_cycles.push_back(value);
            integers.push_back(result.fixed.at(id));
        }
        return float_agreement::misclosure_gate(meta.ambiguity_search.covariance_cycles, pinned.differences,
                                                atmosphere, pinned.model, {float_cycles, integers});
    }

    // The success rate's test (the one the block's refusal applies) on a set
    // of the block the ratio test passed: a set it refuses lets the search go
    // on to the next subset, where the float pins fewer integers more surely,
    // as the batch's search does.
    class Gate final : public search::SubsetGate {
    public:
        // Keeps a reference to the search and a view of the block's unknowns, so it is good only
        // during the call that made it.
        Gate(const BlockSearch& search, std::span<const std::size_t> unknowns)
            : search_(search), unknowns_(unknowns) {}
        bool admits(const search::FixedSearchResult& subset) const override {
            // Uses the same pinning that refusal applies to the final result, so the search and
            // the verdict cannot disagree on this test. The misclosure test is not part of it and
            // can still refuse a set admitted here.
            return !search_.pinning(subset, unknowns_).reason;
        }

    private:
        const BlockSearch& search_;
        std::span<const std::size_t> unknowns_;
    };
};

}  // namespace

// Lists for each epoch which ambiguities its rows can reach, and for each ambiguity its first and
// last epoch. The lists lie end to end, with `begin` marking where each epoch starts: 3 ids in the
// first epoch and 2 in the second give 0, 3, 5. An ambiguity no epoch reaches keeps kNone for both
// ends.
EpochColumns epoch_columns(std::span<const model::Epoch> epochs, std::span<const AmbiguityId> ids) {
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) index.emplace(ids[i].str(), i);
    EpochColumns out;
    out.first_epoch.assign(ids.size(), kNone);
    out.last_epoch.assign(ids.size(), kNone);
    out.begin.reserve(epochs.size() + 1);
    // The reference of each constellation as the row builder takes it: the
    // last one listed.
    std::vector<std::pair<id::GnssSystem, const model::SatMeas*>> references;
    AmbiguityId dd;
    for (std::size_t e = 0; e < epochs.size(); ++e) {
        const std::size_t start = out.ids.size();
        out.begin.push_back(start);
        references.clear();
        for (const auto& r : epochs[e].references) {
            const auto system = rows::system_of(r.sat);
            if (!system) continue;
            auto slot = std::find_if(references.begin(), references.end(),
                                     [&](const auto& x) { return x.first == *system; });
            if (slot == references.end()) {
                references.emplace_back(*system, &r);
            } else {
                // A later reference of the same constellation replaces the earlier one. The ids
                // must be formed with the reference the row builder uses, or the columns would not
                // match its rows.
                slot->second = &r;
            }
        }
        for (const auto& sat : epochs[e].nonref) {
            const auto system = rows::system_of(sat.sat);
            if (!system) continue;
            const auto ref = std::find_if(references.begin(), references.end(),
                                          [&](const auto& x) { return x.first == *system; });
            // Without a reference of its constellation a satellite has no double difference, so it
            // gets no column.
            if (ref == references.end()) continue;
            rows::assign_double_difference_ambiguity_id(dd, sat.sat, sat.sd_ambiguity_id, ref->second->sat,
                                                         ref->second->sd_ambiguity_id);
            const auto found = index.find(dd.str());
            // An ambiguity that is not among the ids of this solve gets no column either.
            if (found == index.end()) continue;
            const std::size_t a = found->second;
            // Searches from this epoch's start only, so an ambiguity is listed once per epoch yet
            // may come back in the next one.
            if (std::find(out.ambiguity.begin() + static_cast<std::ptrdiff_t>(start), out.ambiguity.end(), a) !=
                out.ambiguity.end()) {
                continue;
            }
            out.ids.push_back(dd);
            out.ambiguity.push_back(a);
            if (out.first_epoch[a] == kNone) out.first_epoch[a] = e;
            out.last_epoch[a] = e;
        }
    }
    // Closes the last epoch, so that its end is found like any other's. It also makes `begin` one
    // longer than the number of epochs, which make_layout relies on.
    out.begin.push_back(out.ids.size());
    return out;
}

// Orders the free ambiguities so that the matrix stays narrow. Those that share epochs with ones
// far down the order go to a dense border, the rest form the band, and held ones get no unknown.
// An empty `held` means that none is held.
Layout make_layout(const EpochColumns& columns, std::span<const unsigned char> held) {
    const std::size_t n = columns.first_epoch.size();
    const std::size_t epochs = columns.begin.size() - 1;
    const auto is_held = [&](std::size_t a) { return !held.empty() && held[a]; };
    std::vector<std::size_t> order;
    for (std::size_t a = 0; a < n; ++a) {
        if (!is_held(a)) order.push_back(a);
    }
    // Ambiguities that begin at about the same time end up side by side, and those are the ones
    // that share epochs. Equal first epochs keep the order of the ids, so the layout is the same
    // on every run.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return columns.first_epoch[a] < columns.first_epoch[b]; });
    std::vector<std::size_t> position(n, kNone);
    // The first position each row shares an epoch with, and the last.
    std::vector<std::size_t> lo, reach;
    // Finds how far each position reaches through shared epochs. An epoch with positions 2, 5 and
    // 7 lowers the start of all three to 2 at most and raises their reach to 7 at least. Held and
    // border ambiguities have no position and are passed over.
    const auto spans = [&] {
        for (std::size_t p = 0; p < order.size(); ++p) position[order[p]] = p;
        lo.resize(order.size());
        reach.resize(order.size());
        for (std::size_t p = 0; p < order.size(); ++p) lo[p] = reach[p] = p;
        for (std::size_t e = 0; e < epochs; ++e) {
            std::size_t least = kNone, most = 0;
            for (const std::size_t a : columns.ambiguities_of(e)) {
                const std::size_t p = position[a];
                if (p == kNone) continue;
                least = std::min(least, p);
                most = std::max(most, p);
            }
            if (least == kNone) continue;
            for (const std::size_t a : columns.ambiguities_of(e)) {
                const std::size_t p = position[a];
                if (p == kNone) continue;
                lo[p] = std::min(lo[p], least);
                reach[p] = std::max(reach[p], most);
            }
        }
    };
    spans();
    Layout out;
    std::vector<std::size_t> wide;
    for (std::size_t p = 0; p < order.size(); ++p) {
        // An ambiguity that lasts through much of the arc shares epochs with many that begin
        // later, and each of their rows would have to stretch back to it. Moving it to the border
        // lets those rows stay short.
        if (reach[p] - p > kBorderReach) wide.push_back(p);
    }
    if (!wide.empty()) {
        // The widest come first so that the cut to kBlockAmbiguities keeps those that stretch the
        // band most. Sorting by position again then restores the order in time, which the erasing
        // below also needs.
        std::stable_sort(wide.begin(), wide.end(),
                         [&](std::size_t a, std::size_t b) { return reach[a] - a > reach[b] - b; });
        if (wide.size() > kBlockAmbiguities) wide.resize(kBlockAmbiguities);
        std::sort(wide.begin(), wide.end());
        for (const std::size_t p : wide) out.border.push_back(order[p]);
        // Erases from the back, because taking out an earlier position first would shift the later
        // ones.
        for (std::size_t k = wide.size(); k-- > 0;) order.erase(order.begin() + static_cast<std::ptrdiff_t>(wide[k]));
        // The border's ambiguities must lose their old positions before the spans are measured
        // again, or they would still widen the band and share positions with those that moved up.
        std::fill(position.begin(), position.end(), kNone);
        spans();
    }
    // No row may start before the row above it.
    for (std::size_t p = order.size(); p-- > 1;) lo[p - 1] = std::min(lo[p - 1], lo[p]);
    out.band = std::move(order);
    out.first = std::move(lo);
    out.unknown.assign(n, kNone);
    for (std::size_t p = 0; p < out.band.size(); ++p) out.unknown[out.band[p]] = p;
    // The border comes after the three baseline unknowns, whose places are never entered in this
    // table.
    for (std::size_t g = 0; g < out.border.size(); ++g) out.unknown[out.border[g]] = out.band.size() + 3 + g;
    return out;
}

std::expected<FloatBaselineSolution, FloatSolveError> run_float(const rows::RowContext& context,
                                                                std::span<const model::Epoch> epochs,
                                                                std::span<const AmbiguityId> ids,
                                                                const Vec3& initial_baseline_m,
                                                                const float_baseline::RtkFloatOptions& options,
                                                                FloatSolveScratch& scratch) {
    const auto columns = epoch_columns(epochs, ids);
    const auto layout = make_layout(columns, {});
    const Folding folding{context, epochs, columns, layout};
    const std::size_t n = ids.size();
    // The ambiguities start at zero, and the first step brings them to their values.
    std::vector<double> state(3 + n, 0.0);
    std::copy(initial_baseline_m.begin(), initial_baseline_m.end(), state.begin());
    banded::BorderedBand normal;
    std::vector<double> rhs;
    for (std::uint64_t k = 1;; ++k) {
        auto folded = folding.run(state, normal, rhs, scratch, [](auto&&...) {});
        if (!folded) return std::unexpected(FloatSolveError::from_rows(std::move(folded.error())));
        // factor() works in place, and the next run resets the matrix. It is not tried when the
        // folding failed, as the system is then incomplete.
        if (!*folded || !normal.factor()) return float_singular();
        // Turns the right side into the step, in the layout's order, which is the form apply_step
        // takes.
        normal.solve(rhs);
        const auto step = apply_step(layout, rhs, state);
        // Tested after the step has been applied, so a converged state includes its last small
        // step. A baseline step that is not a number fails the comparison, and the loop goes on to
        // the limit.
        if (options.position_tol_m >= step.baseline_m && options.ambiguity_tol_m >= step.largest_ambiguity_m) {
            return finalize_float(folding, n, ids, state, k, true, scratch);
        }
        // Coming after the step, this lets at least one iteration run whatever the limit is.
        // Reaching the limit is no error: the solution is returned marked as not converged.
        if (k >= options.max_iterations) {
            return finalize_float(folding, n, ids, state, options.max_iterations, false, scratch);
        }
    }
}

// Works in three stages: one pass at the float solution to gather evidence, a search block by
// block in which held integers condition the blocks that follow, and a re-solve with the held
// integers known. Integers that fail to hold give a solution marked NotFixed with the reason,
// while errors are kept for input or geometry that cannot be solved.
std::expected<FixedBaselineSolution, FixedSolveError> solve_fixed(const rows::RowContext& context,
                                                                  std::span<const model::Epoch> epochs,
                                                                  const fixed::FixedContext& ambiguities,
                                                                  const FloatBaselineSolution& float_solution,
                                                                  const fixed::RtkFixedOptions& options,
                                                                  FloatSolveScratch& scratch,
                                                                  std::span<const AmbiguityId> float_only_ids) {
    using namespace fixed::fixed_error;
    const auto singular = [] { return std::unexpected(FixedSolveError{SingularGeometry{}}); };
    if (auto fault = fixed::check_fixed_options(options)) return std::unexpected(std::move(*fault));
    const auto ids = ambiguities.ambiguity_ids;
    const std::size_t n = ids.size();
    // The float solution is read by position from here on, so its ambiguities have to match the
    // ids in number and order. The number is tested here; the order is up to the caller.
    if (float_solution.ambiguity_covariance.size() != n * n || float_solution.ambiguities_m.size() != n) {
        return std::unexpected(FixedSolveError{InvalidCovarianceDimensions{}});
    }
    const auto columns = epoch_columns(epochs, ids);
    const auto layout = make_layout(columns, {});
    std::vector<double> float_state(3 + n);
    std::copy(float_solution.baseline_m.begin(), float_solution.baseline_m.end(), float_state.begin());
    for (std::size_t a = 0; a < n; ++a) float_state[3 + a] = float_solution.ambiguities_m[a].second;
    std::vector<double> wavelengths(n, 0.0);
    for (std::size_t a = 0; a < n; ++a) {
        const auto found = ambiguities.wavelengths_m->find(ids[a]);
        if (found != ambiguities.wavelengths_m->end()) wavelengths[a] = found->second;
    }
    // all_of is true for an empty range, so the test for epochs keeps an empty batch from counting
    // as corrected. One epoch that still has its troposphere makes the whole batch count as
    // uncorrected.
    const bool troposphere_removed = !epochs.empty() && std::all_of(epochs.begin(), epochs.end(), [](const auto& e) {
        return e.troposphere_removed;
    });
    const auto prior_atmosphere = fv::UnmodelledAtmosphere(context.base, float_solution.baseline_m, troposphere_removed)
                                      .with_float_height_sigma(options.float_height_sigma_m);
    auto information = float_information(Folding{context, epochs, columns, layout}, float_state, wavelengths,
                                         prior_atmosphere, scratch);
    if (!information) return std::unexpected(std::move(information.error()));

    // Float-only systems are never searched; the rest is, block by block.
    const auto float_only =
        search::float_only_ambiguity_ids(*ambiguities.ambiguity_satellites, ambiguities.float_only_systems);
    std::vector<unsigned char> searchable(n, 1);
    std::vector<AmbiguityId> searchable_ids;
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t a = 0; a < n; ++a) {
        index.emplace(ids[a].str(), a);
        // Both lists are searched by halving, so each has to be sorted by id.
        searchable[a] = !std::binary_search(float_only.begin(), float_only.end(), ids[a]) &&
                        !std::binary_search(float_only_ids.begin(), float_only_ids.end(), ids[a]);
        if (searchable[a]) searchable_ids.push_back(ids[a]);
    }
    std::vector<unsigned char> flagged(layout.band.size());
    for (std::size_t p = 0; p < flagged.size(); ++p) flagged[p] = searchable[layout.band[p]];
    std::vector<std::vector<std::size_t>> border_groups;
    for (std::size_t g = 0; g < layout.border.size(); ++g) {
        // Border entries are counted within the corner, whose first three places are the baseline,
        // hence 3 + g. make_layout keeps the border to kBlockAmbiguities at most, so what can be
        // searched there fits in one group.
        if (!searchable[layout.border[g]]) continue;
        if (border_groups.empty() || border_groups.back().size() == kBlockAmbiguities) border_groups.emplace_back();
        border_groups.back().push_back(3 + g);
    }
    const auto blocks = banded::plan_blocks(information->normal, flagged, kBlockAmbiguities);
    const fixed::FloatPrior prior = fixed::float_prior(float_solution);
    // How far the geometry of each ambiguity turned between its first and last row; one that was
    // never seen counts as not turned. The amplitude here and the kept and raised chi squares at
    // the end all read the same turns.
    std::vector<double> turns(n, 0.0);
    for (std::size_t a = 0; a < n; ++a) {
        const auto& row = information->last[a];
        if (row.seen) turns[a] = fix_decision::set_turn_rad({row.line_of_sight}).value_or(0.0);
    }
    // Fixed before the search, from float residuals alone. The evidence collected later at the
    // fixed solution does not reach the amplitude that the blocks are tested with.
    const fv::UnmodelledAtmosphere atmosphere =
        prior_atmosphere.with_amplitude(information->atmosphere.amplitude(turns));
    BlockSearch search{ambiguities, options, columns, layout, *information, float_state, prior, atmosphere, index};
    // Passed by reference because the outcomes, the held integers and the failure gather in this
    // object; a copy would take them with it. false means that the system could not be factored,
    // whereas a failed search is read from `failure` afterwards.
    if (!banded::condition_blocks(information->normal, blocks, flagged, border_groups, std::ref(search))) {
        return singular();
    }
    if (search.failure) return std::unexpected(std::move(*search.failure));
    // With partial fixing off the fix stands only on every block.
    const bool every =
        std::none_of(search.outcomes.begin(), search.outcomes.end(),
                     [](const auto& o) { return o.refusal.has_value(); });
    // At least one integer has to be held. With three of four blocks held this is a fix when
    // partial fixing is on, and none when it is off.
    const bool is_fixed = !search.held.empty() && (options.partial_ambiguity_resolution || every);
    FixedBaselineSolution out;
    out.search = block_search_meta(search.outcomes, is_fixed, search.held, searchable_ids, *ambiguities.offsets_m);

    // The re-solve with the held integers known.
    auto fixed_m = fixed::fixed_ambiguities_m(search.held, ambiguities);
    if (!fixed_m) return std::unexpected(std::move(fixed_m.error()));
    const std::map<AmbiguityId, double> held_m(fixed_m->begin(), fixed_m->end());
    std::vector<unsigned char> is_held(n, 0);
    for (const auto& [id, integer] : search.held) is_held[index.at(id.str())] = 1;
    // A new layout and not the old one with gaps: with the held ambiguities gone the others move
    // together, and some may no longer need the border.
    const auto free_layout = make_layout(columns, is_held);
    const Folding folding{context, epochs, columns, free_layout, &held_m};
    // Starts from the float solution. Held ambiguities keep their float value in this vector, so
    // they must not be read from it as results; their values come from held_m.
    std::vector<double> state = float_state;
    banded::BorderedBand normal;
    std::vector<double> rhs;
    // Stands if the loop runs out; convergence overwrites it with the iteration reached.
    std::uint64_t iterations = options.max_iterations;
    bool converged = false;
    for (std::uint64_t k = 1; k <= options.max_iterations; ++k) {
        auto folded = folding.run(state, normal, rhs, scratch, [](auto&&...) {});
        if (!folded) return std::unexpected(fixed::fixed_error_from_rows(std::move(folded.error())));
        if (!*folded || !normal.factor()) return singular();
        normal.solve(rhs);
        const auto step = apply_step(free_layout, rhs, state);
        if (step.baseline_m <= options.position_tol_m && step.largest_ambiguity_m <= options.ambiguity_tol_m) {
            iterations = k;
            converged = true;
            break;
        }
    }
    ResidualTally tally;
    std::array<std::array<double, 3>, 3> code_information{};
    // One more pass without a step, for the residuals at the final state and a matrix that matches
    // it. The phase residuals also go into the atmosphere's evidence, now measured against the
    // held integers.
    auto folded = folding.run(state, normal, rhs, scratch,
                              [&](std::span<const rows::DdRowScratch> rows, std::span<const std::size_t>) {
                                  tally.add(rows);
                                  fv::add_code_baseline_information(code_information, rows);
                                  for (const auto& row : rows) {
                                      if (!row.phase) continue;
                                      const auto found = index.find(row.ambiguity_id.str());
                                      if (found == index.end()) continue;
                                      information->atmosphere.add_fixed(found->second, row, row.prefit_m);
                                  }
                              });
    if (!folded) return std::unexpected(fixed::fixed_error_from_rows(std::move(folded.error())));
    if (!*folded || !normal.factor()) return singular();
    double trace = 0.0;
    out.baseline_covariance = baseline_covariance(normal, trace);
    // Like the float solve, reports singular geometry ahead of residuals that could not be paired.
    if (tally.incomplete) return std::unexpected(FixedSolveError{IncompleteResidualPair{}});

    // Held ambiguities are left out here, since the state still has their float values; they are
    // reported as cycles and metres below.
    for (std::size_t a = 0; a < n; ++a) {
        if (!is_held[a]) out.float_ambiguities_m.emplace_back(ids[a], state[3 + a]);
    }
    out.fixed_cycles.assign(search.held.begin(), search.held.end());
    out.fixed_ambiguities_m = std::move(*fixed_m);
    const auto chi = tally.chi;
    tally.fill(out, state, iterations, converged);
    if (is_fixed) {
        const auto model =
            fixed::fix_model_test(prior, fixed::shortest_wavelength_m(out.fixed_cycles, *ambiguities.wavelengths_m));
        // Compares the finished solution with the float one, so the fixed cycles, covariance,
        // residuals and chi squares must all be in place by now.
        if (auto reason = fixed::held_solution_gate(out, prior, chi, model, atmosphere, information->phase,
                                                    information->atmosphere.kept_chi_square(turns),
                                                    information->atmosphere.raised_chi_square(turns),
                                                    options.fixed_position_gate, code_information)) {
            // Takes back the status and gives the reason, but leaves the baseline and the integers
            // in the result. A reader has to look at the status before treating them as a fix.
            out.search.status = search::IntegerStatus::NotFixed;
            out.search.rejection = std::move(*reason);
        }
    }
    return out;
}

}  // namespace veldrian_core::rtk_filter::long_arc
