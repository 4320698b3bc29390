#include "astro/covariance/rtn.hpp"

#include <cmath>
#include <string_view>

#include "astro/math/vec3.hpp"
#include "validate/covariance.hpp"

namespace veldrian_core::astro::covariance {

namespace {

constexpr double kMinNorm = 1e-30;
constexpr const char* kFiniteReason = "components must be finite";

constexpr auto finite3 = &math::vec3::all_finite;

// The rows of the inertial-to-RTN rotation: R, T, N.
std::expected<Matrix3, RtnFrameError> rtn_axes(const Vec3& r, const Vec3& v) {
    if (!finite3(r)) return std::unexpected(RtnFrameError::invalid("position", kFiniteReason));
    if (!finite3(v)) return std::unexpected(RtnFrameError::invalid("velocity", kFiniteReason));
    const double r_norm = math::vec3::norm(r);
    if (r_norm < kMinNorm) return std::unexpected(RtnFrameError::zero_position());
    const Vec3 h = math::vec3::cross(r, v);
    const double h_norm = math::vec3::norm(h);
    if (h_norm < kMinNorm) return std::unexpected(RtnFrameError::parallel());
    const Vec3 rr{r[0] / r_norm, r[1] / r_norm, r[2] / r_norm};
    const Vec3 nn{h[0] / h_norm, h[1] / h_norm, h[2] / h_norm};
    const Vec3 tt = math::vec3::cross(nn, rr);
    return Matrix3{rr, tt, nn};
}

Matrix3 transpose3(const Matrix3& m) {
    Matrix3 t{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) t[i][j] = m[j][i];
    }
    return t;
}

const char* congruence_reason(Covariance6Error error) {
    switch (error) {
        case Covariance6Error::NonFinite: return kFiniteReason;
        case Covariance6Error::Asymmetric: return "not symmetric";
        default: return "not positive";
    }
}

std::expected<Covariance6, RtnFrameError> rotate6(const Covariance6& covariance, const state::CartesianState& state,
                                                  bool to_rtn) {
    auto axes = rtn_axes(state.position_km, state.velocity_km_s);
    if (!axes) return std::unexpected(axes.error());
    auto out = covariance_congruence6_checked(covariance, to_rtn ? *axes : transpose3(*axes));
    if (!out) return std::unexpected(RtnFrameError::invalid("covariance", congruence_reason(out.error())));
    return *out;
}

const char* field_reason(validate::FieldErrorKind kind) {
    switch (kind) {
        case validate::FieldErrorKind::NonFinite: return kFiniteReason;
        case validate::FieldErrorKind::NotPositive: return "not positive";
        case validate::FieldErrorKind::Negative: return "negative";
        case validate::FieldErrorKind::OutOfRange: return "out of range";
        default: return "invalid";
    }
}

}  // namespace

std::string RtnFrameError::debug() const {
    switch (kind) {
        case Kind::ZeroPosition: return "ZeroPosition";
        case Kind::ParallelPositionVelocity: return "ParallelPositionVelocity";
        case Kind::InvalidInput: break;
    }
    return std::string("InvalidInput { field: \"") + field + "\", reason: \"" + reason + "\" }";
}

bool operator==(const RtnFrameError& a, const RtnFrameError& b) {
    return a.kind == b.kind && std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
}

std::expected<Matrix3, RtnFrameError> rtn_to_eci_rotation(const Vec3& position_km, const Vec3& velocity_km_s) {
    auto axes = rtn_axes(position_km, velocity_km_s);
    if (!axes) return std::unexpected(axes.error());
    return transpose3(*axes);
}

std::expected<Covariance6, RtnFrameError> eci_to_rtn_covariance6(const Covariance6& covariance,
                                                                 const state::CartesianState& state) {
    return rotate6(covariance, state, true);
}

std::expected<Covariance6, RtnFrameError> rtn_to_eci_covariance6(const Covariance6& covariance,
                                                                 const state::CartesianState& state) {
    return rotate6(covariance, state, false);
}

std::expected<Matrix3, RtnFrameError> rtn_to_eci(const Matrix3& cov_rtn, const Vec3& position_km,
                                                 const Vec3& velocity_km_s) {
    if (auto checked = validate::validate_covariance_psd<3>(cov_rtn, "cov_rtn"); !checked) {
        return std::unexpected(RtnFrameError::invalid(checked.error().field, field_reason(checked.error().kind)));
    }
    auto m = rtn_to_eci_rotation(position_km, velocity_km_s);
    if (!m) return std::unexpected(m.error());
    Matrix3 w{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < 3; ++k) s += (*m)[i][k] * cov_rtn[k][j];
            w[i][j] = s;
        }
    }
    Matrix3 c{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < 3; ++k) s += w[i][k] * (*m)[j][k];
            if (!std::isfinite(s)) return std::unexpected(RtnFrameError::invalid("cov_eci", kFiniteReason));
            c[i][j] = s;
        }
    }
    return c;
}

}  // namespace veldrian_core::astro::covariance
