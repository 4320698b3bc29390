#include "rtk_filter/state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace veldrian_core::rtk_filter::state {

namespace {

using Kind = FilterStateErrorKind;

constexpr const char* kBaseline = "state.baseline_m";
constexpr const char* kAmbiguities = "state.sd_ambiguities_m";
constexpr const char* kInformation = "state.information";
constexpr const char* kAmbiguitySigma = "state.ambiguity_prior_sigma_m";
constexpr const char* kFixed = "state.fixed_m";
constexpr const char* kBaselineSigma = "state.baseline_prior_sigma_m";

FilterStateValidationError error(std::string_view field, Kind kind) { return {field, kind, 0, 0}; }

bool all_finite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The sigma and its inverse square must both be finite and positive: a
// sigma so small that its square underflows would give infinite information.
std::optional<validate::FieldError> check_sigma(double sigma, const char* field) {
    if (!std::isfinite(sigma)) return validate::FieldError::non_finite(field);
    if (!(sigma > 0.0)) return validate::FieldError::not_positive(field);
    const double information = 1.0 / (sigma * sigma);
    if (!std::isfinite(information)) return validate::FieldError::non_finite(field);
    if (!(information > 0.0)) return validate::FieldError::not_positive(field);
    return std::nullopt;
}

std::ptrdiff_t position(const std::vector<std::string>& ids, std::string_view id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : it - ids.begin();
}

// Every diagonal element the rotations leave is at least the smallest
// eigenvalue (a Rayleigh quotient), so the rotations can only refuse a
// matrix whose smallest eigenvalue lies below -t up to their rounding. A
// Cholesky factorisation of A + (t/2)·I that completes bounds that eigenvalue
// below by -t/2 up to a backward error of order n²·eps·max|A|; the rotations'
// own rounding is of order rotations·n·eps·max|A|. Within the dimension and
// magnitude bounds below both stay far under t/2 (t is at least 1e-6·max|A|),
// so a completed factorisation proves the rotations would accept, at a
// fraction of their cost. Outside those bounds, or when the factorisation
// stops, the rotations decide. `a` is overwritten.
constexpr std::size_t kCertificateMaxDimension = 64;
constexpr double kCertificateMaxMagnitude = 1e150;

bool certified_above(std::span<double> a, std::size_t n, double largest, double t) {
    if (n > kCertificateMaxDimension || !(largest <= kCertificateMaxMagnitude)) return false;
    if (!all_finite(a)) return false;
    const double shift = 0.5 * t;
    for (std::size_t j = 0; j < n; ++j) {
        double d = a[j * n + j] + shift;
        for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
        if (!(d > 0.0)) return false;
        const double pivot = std::sqrt(d);
        a[j * n + j] = pivot;
        for (std::size_t i = j + 1; i < n; ++i) {
            double v = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) v -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = v / pivot;
        }
    }
    return true;
}

}  // namespace

std::string_view filter_state_error_kind_text(FilterStateErrorKind kind) {
    switch (kind) {
        case Kind::Length: return "length";
        case Kind::NonFinite: return "non_finite";
        case Kind::NotPositive: return "not_positive";
        case Kind::NotSymmetric: return "not_symmetric";
        case Kind::NotPositiveSemidefinite: return "not_positive_semidefinite";
        case Kind::DimensionOverflow: return "dimension_overflow";
    }
    return "";
}

std::string FilterStateValidationError::message() const {
    std::string_view words;
    switch (kind) {
        case Kind::Length:
            return fmt::format("invalid filter state {}: length is {}, expected {}", field, actual, expected);
        case Kind::NonFinite: words = "not finite"; break;
        case Kind::NotPositive: words = "not positive"; break;
        case Kind::NotSymmetric: words = "not symmetric"; break;
        case Kind::NotPositiveSemidefinite: words = "not positive semidefinite"; break;
        case Kind::DimensionOverflow: words = "dimension overflow"; break;
    }
    return fmt::format("invalid filter state {}: {}", field, words);
}

FilterStateValidationError map_state_field_error(const validate::FieldError& e) {
    return error(e.field_name(), e.kind == validate::FieldErrorKind::NotPositive ? Kind::NotPositive : Kind::NonFinite);
}

std::expected<FilterState, FilterStateValidationError> FilterState::create(std::map<std::string, std::string> references,
                                                                          const Vec3& baseline_m,
                                                                          double baseline_prior_sigma_m,
                                                                          double ambiguity_prior_sigma_m) {
    if (!all_finite(baseline_m)) return std::unexpected(error(kBaseline, Kind::NonFinite));
    if (auto e = check_sigma(baseline_prior_sigma_m, kBaselineSigma)) return std::unexpected(map_state_field_error(*e));
    if (auto e = check_sigma(ambiguity_prior_sigma_m, kAmbiguitySigma)) {
        return std::unexpected(map_state_field_error(*e));
    }
    FilterState state;
    state.baseline_m = baseline_m;
    state.information.assign(9, 0.0);
    const double w = 1.0 / (baseline_prior_sigma_m * baseline_prior_sigma_m);
    for (std::size_t i = 0; i < 3; ++i) state.information[i * 3 + i] = w;
    state.ambiguity_prior_sigma_m = ambiguity_prior_sigma_m;
    state.references = std::move(references);
    return state;
}

bool holds_datum(const FilterState& state, std::string_view id) {
    return std::any_of(state.references.begin(), state.references.end(),
                       [&](const auto& entry) { return entry.second == id; });
}

bool in_refused_set(const FilterState& state, std::string_view id) {
    return std::any_of(state.refused_set.begin(), state.refused_set.end(),
                       [&](const auto& piece) { return piece.second == id; });
}

void ensure_ambiguity(FilterState& state, std::string_view id, double initial_m) {
    if (position(state.sd_ambiguity_ids, id) >= 0) return;
    const std::size_t n = 3 + state.sd_ambiguity_ids.size();
    const std::size_t m = n + 1;
    std::vector<double> grown(m * m, 0.0);
    for (std::size_t r = 0; r < n && (r + 1) * n <= state.information.size(); ++r) {
        std::copy_n(state.information.begin() + static_cast<std::ptrdiff_t>(r * n), n,
                    grown.begin() + static_cast<std::ptrdiff_t>(r * m));
    }
    grown[n * m + n] = 1.0 / (state.ambiguity_prior_sigma_m * state.ambiguity_prior_sigma_m);
    state.information = std::move(grown);
    state.sd_ambiguity_ids.emplace_back(id);
    state.sd_ambiguities_m.push_back(initial_m);
}

std::optional<double> dd_ambiguity_m(const FilterState& state, std::string_view id_a, std::string_view id_b) {
    const auto a = position(state.sd_ambiguity_ids, id_a);
    const auto b = position(state.sd_ambiguity_ids, id_b);
    if (a < 0 || b < 0) return std::nullopt;
    const auto ua = static_cast<std::size_t>(a);
    const auto ub = static_cast<std::size_t>(b);
    if (ua >= state.sd_ambiguities_m.size() || ub >= state.sd_ambiguities_m.size()) return std::nullopt;
    return state.sd_ambiguities_m[ua] - state.sd_ambiguities_m[ub];
}

std::optional<FilterStateValidationError> validate_for_update(const FilterState& state) {
    const std::size_t ids = state.sd_ambiguity_ids.size();
    if (ids > std::numeric_limits<std::size_t>::max() - 3) return error(kInformation, Kind::DimensionOverflow);
    const std::size_t n = 3 + ids;
    if (n > std::numeric_limits<std::size_t>::max() / n) return error(kInformation, Kind::DimensionOverflow);
    if (state.sd_ambiguities_m.size() != ids) {
        return FilterStateValidationError{kAmbiguities, Kind::Length, ids, state.sd_ambiguities_m.size()};
    }
    if (state.information.size() != n * n) {
        return FilterStateValidationError{kInformation, Kind::Length, n * n, state.information.size()};
    }
    if (!all_finite(state.baseline_m)) return error(kBaseline, Kind::NonFinite);
    if (!all_finite(state.sd_ambiguities_m)) return error(kAmbiguities, Kind::NonFinite);
    if (!all_finite(state.information)) return error(kInformation, Kind::NonFinite);
    // Holds are folded as strong pseudo-observations, so a state that holds
    // fixes is not required to pass the matrix check.
    if (state.fixed_cycles.empty() && state.fixed_m.empty()) {
        if (auto e = validate_information_matrix(state.information, n)) return e;
    }
    for (const auto& [id, value] : state.fixed_m) {
        if (!std::isfinite(value)) return error(kFixed, Kind::NonFinite);
    }
    if (auto e = check_sigma(state.ambiguity_prior_sigma_m, kAmbiguitySigma)) return map_state_field_error(*e);
    return std::nullopt;
}

namespace {

// The largest off-diagonal magnitude of one row of the upper triangle and its
// first column, as a row-major scan that only takes a strictly larger value
// finds it (NaN never taken; -1 when the row has nothing to offer).
struct RowPick {
    double magnitude = -1.0;
    std::size_t column = 0;
};

void scan_row(std::span<const double> a, std::size_t n, std::size_t i, RowPick& row) {
    row = RowPick{};
    for (std::size_t j = i + 1; j < n; ++j) {
        const double m = std::abs(a[i * n + j]);
        if (m > row.magnitude) row = RowPick{m, j};
    }
}

// One entry of a row changed: the row's pick follows without a rescan unless
// the entry that held the pick itself changed.
void offer(RowPick& row, double magnitude, std::size_t column) {
    if (magnitude > row.magnitude || (magnitude == row.magnitude && column < row.column)) {
        row = RowPick{magnitude, column};
    }
}

}  // namespace

void jacobi_rotate(std::span<double> a, std::size_t n, std::size_t p, std::size_t q) {
    const double apq = a[p * n + q];
    const double app = a[p * n + p];
    const double aqq = a[q * n + q];
    const double theta = (aqq - app) / (2.0 * apq);
    const double root = std::sqrt(theta * theta + 1.0);
    const double tau = theta >= 0.0 ? 1.0 / (theta + root) : -1.0 / (root - theta);
    const double c = 1.0 / std::sqrt(tau * tau + 1.0);
    const double s = tau * c;
    for (std::size_t k = 0; k < n; ++k) {
        if (k == p || k == q) continue;
        const double akp = a[k * n + p];
        const double akq = a[k * n + q];
        a[k * n + p] = a[p * n + k] = c * akp - s * akq;
        a[k * n + q] = a[q * n + k] = s * akp + c * akq;
    }
    a[p * n + p] = c * c * app - 2.0 * c * s * apq + s * s * aqq;
    a[q * n + q] = s * s * app + 2.0 * c * s * apq + c * c * aqq;
    a[p * n + q] = a[q * n + p] = 0.0;
}

// Each rotation changes only rows p and q and columns p and q, so the pivot
// search keeps every row's pick and rescans only the rows whose pick may have
// moved: the same pivots as a full scan of the triangle per rotation (the
// largest magnitude, first in row-major order), in O(n) rather than O(n²).
void jacobi_diagonalize(std::span<double> a, std::size_t n, double tolerance) {
    thread_local std::vector<RowPick> picks;
    picks.resize(n);
    for (std::size_t i = 0; i < n; ++i) scan_row(a, n, i, picks[i]);
    const std::size_t rotations = std::max<std::size_t>(16 * n * n, 32);
    for (std::size_t r = 0; r < rotations; ++r) {
        std::size_t p = 0, q = 0;
        double pick = -1.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (picks[i].magnitude > pick) {
                pick = picks[i].magnitude;
                p = i;
                q = picks[i].column;
            }
        }
        if (pick < 0.0) return;  // fewer than two rows
        const double apq = a[p * n + q];
        if (pick <= tolerance || apq == 0.0) return;
        jacobi_rotate(a, n, p, q);
        // p < q: rows above p changed in columns p and q, rows between p and q
        // in column q; rows p and q changed throughout; rows below q not at all.
        for (std::size_t k = 0; k < q; ++k) {
            if (k == p) continue;
            RowPick& row = picks[k];
            if (row.column == q || (k < p && row.column == p)) {
                scan_row(a, n, k, row);
                continue;
            }
            if (k < p) offer(row, std::abs(a[k * n + p]), p);
            offer(row, std::abs(a[k * n + q]), q);
        }
        scan_row(a, n, p, picks[p]);
        scan_row(a, n, q, picks[q]);
    }
}

std::optional<FilterStateValidationError> validate_information_matrix(std::span<const double> values, std::size_t n) {
    double largest = 0.0;
    bool any = false;
    for (double v : values) {
        if (std::isnan(v)) continue;
        largest = any ? std::max(largest, std::abs(v)) : std::abs(v);
        any = true;
    }
    const double t = any ? std::max(1e-6 * std::max(1.0, largest), 0.25) : 0.25;
    const auto at = [&](std::size_t i, std::size_t j) { return values[i * n + j]; };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::abs(at(i, j) - at(j, i)) > t) return error(kInformation, Kind::NotSymmetric);
        }
    }
    std::vector<double> a(n * n);
    const auto symmetrize = [&] {
        for (std::size_t i = 0; i < n; ++i) {
            a[i * n + i] = at(i, i);
            for (std::size_t j = i + 1; j < n; ++j) a[i * n + j] = a[j * n + i] = 0.5 * (at(i, j) + at(j, i));
        }
    };
    symmetrize();
    if (certified_above(a, n, largest, t)) return std::nullopt;
    symmetrize();
    jacobi_diagonalize(a, n, t);
    std::optional<double> smallest;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = a[i * n + i];
        if (std::isnan(d)) continue;
        if (!smallest || d < *smallest) smallest = d;
    }
    if (smallest && *smallest < -t) return error(kInformation, Kind::NotPositiveSemidefinite);
    return std::nullopt;
}

}  // namespace veldrian_core::rtk_filter::state
