/*
 * Turns textual angle definitions of the inertial frames into rotation matrices and applies them
 * to vectors. On first use the table is parsed and each frame's rotation from J2000 is built on
 * top of its base frame's; the result stays in a function-local static. A rotation between two
 * frames is then composed from two entries, with J2000 as the hub. The functions returning
 * std::expected check the frame codes first, while irfrot indexes the table directly.
 */
#include "astro/spk/frames.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::spk {

namespace {

struct FrameDefinition {
    std::string_view name;
    // The frame from which the angles start; the row that names itself is the root.
    std::string_view base;
    std::string_view angles;  // pairs of an angle in arcseconds and an axis
};

// Row k holds frame code k + 1. A base must stand above the rows built on it, because the matrices
// are filled from top to bottom: GALACTIC needs FK4, which needs B1950, which needs J2000.
constexpr FrameDefinition kFrames[kInertialFrameCount] = {
    {"J2000", "J2000", "0.0  1"},
    {"B1950", "J2000", "1152.84248596724 3  -1002.26108439117  2  1153.04066200330  3"},
    {"FK4", "B1950", "0.525  3"},
    {"DE-118", "B1950", "0.53155  3"},
    {"DE-96", "B1950", "0.4107  3"},
    {"DE-102", "B1950", "0.1359  3"},
    {"DE-108", "B1950", "0.4775  3"},
    {"DE-111", "B1950", "0.5880  3"},
    {"DE-114", "B1950", "0.5529  3"},
    {"DE-122", "B1950", "0.5316  3"},
    {"DE-125", "B1950", "0.5754  3"},
    {"DE-130", "B1950", "0.5247  3"},
    {"GALACTIC", "FK4", "1177200.0  3  225360.0  1  1016100.0  3"},
    {"DE-200", "J2000", "0.0  3"},
    {"DE-202", "J2000", "0.0  3"},
    {"MARSIAU", "J2000", "324000.0D0 3 133610.4D0 2 -152348.4D0 3"},
    {"ECLIPJ2000", "J2000", "84381.448 1"},
    {"ECLIPB1950", "B1950", "84404.836 1"},
    {"DE-140", "J2000", "1152.71013777252 3  -1002.25042010533  2  1153.75719544491  3"},
    {"DE-142", "J2000", "1152.72061453864 3  -1002.25052830351  2  1153.74663857521  3"},
    {"DE-143", "J2000", "1153.03919093833, 3, -1002.24822382286, 2, 1153.42900222357, 3"},
};

bool inertial(std::int32_t frame) noexcept { return frame >= 1 && frame <= kInertialFrameCount; }

// An x-axis rotation by angle zero leaves -s as -0.0 in this place. It compares equal to 0.0, but
// its sign can carry into products.
constexpr Matrix3 kIdentity{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, -0.0, 1.0}}};

// Returns a·b, so on a vector b acts first and a second.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return out;
}

// A number read leniently: sign, digits, point and fraction digits, and an
// exponent after D, d, E or e; every other character is skipped.
double lenient_number(std::string_view token) {
    // Digits gather as whole numbers and the fraction is divided once at the end: "0.525" becomes
    // 0 + 525 / 1000.
    double integer = 0.0, fraction = 0.0, fraction_scale = 1.0;
    int exponent = 0;
    bool negative = false, negative_exponent = false, seen_digit = false;
    enum { Integer, Fraction, Exponent } part = Integer;
    for (char ch : token) {
        if (ch >= '0' && ch <= '9') {
            const int d = ch - '0';
            if (part == Integer) {
                integer = integer * 10.0 + d;
            } else if (part == Fraction) {
                fraction = fraction * 10.0 + d;
                fraction_scale *= 10.0;
            } else {
                exponent = exponent * 10 + d;
            }
            seen_digit = true;
        } else if (ch == '-' || ch == '+') {
            // A sign counts in the exponent or before the first digit; elsewhere it is ignored.
            if (part == Exponent) {
                negative_exponent = ch == '-';
            } else if (!seen_digit) {
                negative = ch == '-';
            }
        } else if (ch == '.' && part == Integer) {
            // The exponent letter is accepted only after a digit. "-152348.4D0" has exponent 0, so
            // the scaling loop below does not run, and a trailing comma matches no branch.
            part = Fraction;
        } else if ((ch == 'D' || ch == 'd' || ch == 'E' || ch == 'e') && seen_digit) {
            part = Exponent;
        }
    }
    double value = integer + fraction / fraction_scale;
    if (negative) value = -value;
    for (int i = 0; i < exponent; ++i) value = negative_exponent ? value / 10.0 : value * 10.0;
    return value;
}

// R·M for a rotation of the coordinate frame about one axis.
Matrix3 rotate_about(const Matrix3& m, double angle_rad, long axis) {
    const double c = math::cos(angle_rad);
    const double s = math::sin(angle_rad);
    // Maps the axis to 0..2 even when negative, since % keeps the sign: -1 becomes 2, and axis 3
    // becomes 0, the z branch.
    const long r = ((axis % 3) + 3) % 3;
    Matrix3 rot{};
    if (r == 1) {
        rot = Matrix3{{{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}}};
    } else if (r == 2) {
        rot = Matrix3{{{c, 0.0, -s}, {0.0, 1.0, 0.0}, {s, 0.0, c}}};
    } else {
        rot = Matrix3{{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
    }
    return multiply(rot, m);
}

struct RootRotations {
    Matrix3 t[kInertialFrameCount];  // J2000 -> frame k + 1
};

RootRotations build_root_rotations() {
    RootRotations out{};
    const double pi = math::acos(-1.0);
    for (std::size_t k = 0; k < std::size(kFrames); ++k) {
        std::vector<std::string_view> tokens;
        const std::string_view text = kFrames[k].angles;
        for (std::size_t i = 0; i < text.size();) {
            while (i < text.size() && text[i] == ' ') ++i;
            std::size_t j = i;
            while (j < text.size() && text[j] != ' ') ++j;
            // Only spaces separate tokens, so "3," keeps its comma, which lenient_number skips.
            if (j > i) tokens.push_back(text.substr(i, j - i));
            i = j;
        }
        Matrix3 m = kIdentity;
        // Pairs are taken from the end, so the last one written acts first. B1950 turns about axis
        // 3 by 1153.04, then axis 2 by -1002.26, then axis 3 by 1152.84 arcseconds.
        for (std::size_t end = tokens.size(); end >= 2; end -= 2) {
            const auto axis = static_cast<long>(lenient_number(tokens[end - 1]));
            // Arcseconds become degrees and then radians: 84381.448 gives about 23.4393 degrees,
            // or 0.40909. Regrouping the factors can change the last bits.
            const double angle = (lenient_number(tokens[end - 2]) * 0.0002777777777777778) / (180.0 / pi);
            m = rotate_about(m, angle, axis);
        }
        std::size_t base = 0;
        while (kFrames[base].name != kFrames[k].base) ++base;
        // m leads from the base to this frame and the stored matrix from J2000 to the base, which
        // must already be filled.
        out.t[k] = base == k ? m : multiply(m, out.t[base]);
    }
    return out;
}

const RootRotations& root_rotations() {
    // Initialisation of a local static runs once even when several threads arrive together.
    static const RootRotations table = build_root_rotations();
    return table;
}

}  // namespace

std::optional<std::string_view> inertial_frame_name(std::int32_t frame) noexcept {
    if (!inertial(frame)) return std::nullopt;
    return kFrames[frame - 1].name;
}

Matrix3 irfrot(std::int32_t a, std::int32_t b) {
    // Equal frames give the exact identity rather than a product with rounding errors.
    if (a == b) return kIdentity;
    const RootRotations& roots = root_rotations();
    const Matrix3& ta = roots.t[a - 1];
    const Matrix3& tb = roots.t[b - 1];
    Matrix3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The inverse of a rotation is its transpose, so ta is read with its indices swapped to go
        // from a back to J2000 before tb leads on to b.
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = tb[i][0] * ta[j][0] + tb[i][1] * ta[j][1] + tb[i][2] * ta[j][2];
    }
    return out;
}

std::expected<Matrix3, SpkError> inertial_frame_rotation(std::int32_t from, std::int32_t to) {
    if (!inertial(from) || !inertial(to)) return std::unexpected(SpkNonInertialFrameRotation{from, to});
    return irfrot(from, to);
}

std::expected<std::array<double, 6>, SpkError> rotate_state(const std::array<double, 6>& state, std::int32_t from,
                                                            std::int32_t to) {
    // Equal codes outside the range fail too, so a caller that may hold such a frame must skip the
    // call when nothing needs rotating.
    if (!inertial(from) || !inertial(to)) return std::unexpected(SpkNonInertialFrameRotation{from, to});
    const Matrix3 m = irfrot(from, to);
    std::array<double, 6> out{};
    // Position and velocity take the same matrix; the rotation is constant in time and adds no
    // velocity term.
    for (std::size_t half = 0; half < 6; half += 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            out[half + i] = m[i][0] * state[half] + m[i][1] * state[half + 1] + m[i][2] * state[half + 2];
        }
    }
    return out;
}

}  // namespace veldrian_core::astro::spk
