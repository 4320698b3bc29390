/*
 * Checks an integrity support message and resolves it into one error model per satellite row.
 * validate refuses malformed, duplicate or orphaned entries; effective_for then picks the
 * satellite's own override or its constellation's default and derives the two sigmas, the bias and
 * the fault prior from it. sigma_int_m and sigma_acc_m go through effective_for as well. The
 * lookups do not call validate themselves, so a caller that needs duplicates refused must run it
 * first.
 */
#include "araim/ism.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "quality/weights.hpp"

namespace veldrian_core::araim {

namespace {

constexpr double kRadToDeg = 57.29577951308232;

bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }
bool probability_ok(double p) { return std::isfinite(p) && p >= 0.0 && p < 1.0; }

AraimError invalid_ism() { return AraimError::of(AraimError::Kind::InvalidIsm); }

// The integrity sigma may not be smaller than the accuracy sigma, in both the plain and the
// effective pair. Equal values pass.
bool model_ok(const SatelliteIsmModel& m) {
    if (!probability_ok(m.p_sat)) return false;
    if (!finite_positive(m.sigma_ura_m) || !finite_positive(m.sigma_ure_m)) return false;
    if (m.sigma_ura_m < m.sigma_ure_m) return false;
    if (!std::isfinite(m.b_nom_m) || m.b_nom_m < 0.0) return false;
    // A lone effective sigma is refused here, so the block below can dereference both after
    // testing one.
    if (m.effective_sigma_int_m.has_value() != m.effective_sigma_acc_m.has_value()) return false;
    if (m.effective_sigma_int_m) {
        const double s_int = *m.effective_sigma_int_m;
        const double s_acc = *m.effective_sigma_acc_m;
        if (!finite_positive(s_acc) || !finite_positive(s_int) || s_int < s_acc) return false;
    }
    return true;
}

}  // namespace

std::string AraimError::display() const {
    switch (kind) {
        case Kind::InsufficientGeometry: return "insufficient ARAIM geometry";
        case Kind::Unmonitorable: return "unmonitorable ARAIM fault probability exceeds allocation";
        case Kind::NumericalFailure: return "ARAIM numerical failure";
        case Kind::InvalidIsm: return "invalid ARAIM ISM";
        case Kind::InvalidAllocation: return "invalid ARAIM allocation";
        case Kind::SatellitePositionRefused:
            return "ARAIM satellite position refused: " + std::string(astro::time::degrade_reason_text(reason));
    }
    return {};
}

// The pointer refers into the constellations vector, so it is valid until that vector is changed.
// Null means the system has no entry.
const ConstellationIsm* Ism::constellation(GnssSystem system) const {
    for (const auto& c : constellations) {
        if (c.system == system) return &c;
    }
    return nullptr;
}

std::expected<void, AraimError> Ism::validate() const {
    if (constellations.empty()) return std::unexpected(invalid_ism());
    for (std::size_t i = 0; i < constellations.size(); ++i) {
        const auto& c = constellations[i];
        for (std::size_t j = 0; j < i; ++j) {
            // The lookup stops at the first match, so a second entry for the same system would be
            // ignored without notice.
            if (constellations[j].system == c.system) return std::unexpected(invalid_ism());
        }
        if (!probability_ok(c.p_const) || !model_ok(c.default_sat)) return std::unexpected(invalid_ism());
    }
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const auto& s = satellites[i];
        for (std::size_t j = 0; j < i; ++j) {
            if (satellites[j].satellite_id == s.satellite_id) return std::unexpected(invalid_ism());
        }
        // An override needs its constellation present too, even though effective_for would find
        // the override without it.
        if (!model_ok(s.model) || constellation(s.satellite_id.system) == nullptr) {
            return std::unexpected(invalid_ism());
        }
    }
    return {};
}

// An override replaces the constellation default as a whole: its bias and fault prior apply too,
// and nothing is merged.
std::expected<EffectiveIsm, AraimError> Ism::effective_for(const AraimRow& row) const {
    const SatelliteIsmModel* model = nullptr;
    for (const auto& s : satellites) {
        if (s.satellite_id == row.satellite_id) {
            model = &s.model;
            break;
        }
    }
    if (model == nullptr) {
        const ConstellationIsm* c = constellation(row.satellite_id.system);
        if (c == nullptr) return std::unexpected(invalid_ism());
        model = &c->default_sat;
    }
    EffectiveIsm out;
    if (model->effective_sigma_int_m && model->effective_sigma_acc_m) {
        out.sigma_int_m = *model->effective_sigma_int_m;
        out.sigma_acc_m = *model->effective_sigma_acc_m;
    } else {
        // The default elevation model (a = b = 0.3 m); elevation 0 makes its
        // term infinite, which is refused rather than weighted to nothing.
        const auto term = quality::pseudorange_variance(row.elevation_rad * kRadToDeg, {});
        if (!term) return std::unexpected(invalid_ism());
        // The elevation term is a variance in square metres, so it adds to the squared sigma. With
        // sigma_ura_m 0.75 and a term of 1.0 the result is sqrt(1.5625) = 1.25 m.
        out.sigma_int_m = std::sqrt(model->sigma_ura_m * model->sigma_ura_m + *term);
        out.sigma_acc_m = std::sqrt(model->sigma_ure_m * model->sigma_ure_m + *term);
    }
    // Checked again on the result, since the squares can overflow to infinity and validate may not
    // have run.
    if (!finite_positive(out.sigma_int_m) || !finite_positive(out.sigma_acc_m) || out.sigma_int_m < out.sigma_acc_m) {
        return std::unexpected(invalid_ism());
    }
    out.b_nom_m = model->b_nom_m;
    out.p_sat = model->p_sat;
    return out;
}

std::expected<double, AraimError> Ism::sigma_int_m(const AraimRow& row) const {
    const auto e = effective_for(row);
    if (!e) return std::unexpected(e.error());
    return e->sigma_int_m;
}

std::expected<double, AraimError> Ism::sigma_acc_m(const AraimRow& row) const {
    const auto e = effective_for(row);
    if (!e) return std::unexpected(e.error());
    return e->sigma_acc_m;
}

}  // namespace veldrian_core::araim
