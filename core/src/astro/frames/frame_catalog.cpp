/*
 * Moves station positions and velocities between Earth-fixed frames and along time. transform
 * treats the catalogue entries as edges of a graph, finds a shortest chain from source to target
 * and runs each link through apply_step, forwards or inverted. apply_step gets the seven
 * parameters for the wanted epoch from parameters_at and converts them to SI units before it
 * touches the coordinates. transform_from_epoch first carries the position to the transform epoch
 * with propagate_position, then calls transform. Failures travel back as FrameCatalogError values,
 * and no state is kept between calls.
 */
#include "astro/frames/frame_catalog.hpp"

#include <charconv>

#include "astro/math/elementary.hpp"
#include "astro/math/linear.hpp"

namespace veldrian_core::frame_catalog {

namespace {

constexpr const char* kFinite = "must be finite";
// The double nearest pi / 648 000 000: one milliarcsecond in radians.
constexpr double kMasToRad = 4.8481368110953594e-9;

constexpr std::string_view kProvenanceItrf2020 = "ITRF/IGN Transfo-ITRF2020_TRFs.txt, ITRF2020 to past ITRFs, epoch 2015.0";

// Each row holds the frame pair, the reference epoch, the parameters at that epoch and their
// yearly rates, in millimetres, parts per billion and milliarcseconds. A pair is stored in one
// direction only; apply_step inverts the row for the other.
constexpr HelmertTransform kCatalog[4] = {
    {TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2014, 2015.0,
     {{-1.4, -0.9, 1.4}, -0.42, {0.0, 0.0, 0.0}},
     {{0.0, -0.1, 0.2}, 0.0, {0.0, 0.0, 0.0}},
     kProvenanceItrf2020},
    {TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2008, 2015.0,
     {{0.2, 1.0, 3.3}, -0.29, {0.0, 0.0, 0.0}},
     {{0.0, -0.1, 0.1}, 0.03, {0.0, 0.0, 0.0}},
     kProvenanceItrf2020},
    {TerrestrialFrame::ITRF2014, TerrestrialFrame::ITRF2008, 2010.0,
     {{1.6, 1.9, 2.4}, -0.02, {0.0, 0.0, 0.0}},
     {{0.0, 0.0, -0.1}, 0.03, {0.0, 0.0, 0.0}},
     "IERS Technical Note 38, Table 2, ITRF2014 to ITRF2008, epoch 2010.0"},
    {TerrestrialFrame::ITRF2020, TerrestrialFrame::ETRF2020, 2015.0,
     {{0.0, 0.0, 0.0}, 0.0, {2.236, 13.494, -19.578}},
     {{0.0, 0.0, 0.0}, 0.0, {0.086, 0.519, -0.753}},
     "EUREF Technical Note 1, Table 2, ITRF2020 to ETRF2020, epoch 2015.0"},
};

std::unexpected<FrameCatalogError> invalid(const char* field) noexcept {
    return std::unexpected(FrameCatalogError::invalid_input(field));
}

constexpr const char* kPositionFields[3] = {"x_m", "y_m", "z_m"};
constexpr const char* kVelocityFields[3] = {"vx_m_per_year", "vy_m_per_year", "vz_m_per_year"};

// Returns the name of the first bad axis in x, y, z order, or null when all three are finite.
const char* first_non_finite(const Vec3& v, const char* const (&names)[3]) noexcept {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i])) return names[i];
    return nullptr;
}

enum class Direction : std::uint8_t { None, Forward, Inverse };

// One link of a chain: a borrowed pointer into kCatalog, which lives as long as the program, and
// the way the entry is to be crossed.
struct Step {
    const HelmertTransform* entry = nullptr;
    Direction direction = Direction::None;
};

// Metres, a plain ratio and radians. The same type also carries the rates, where each value is per
// year.
struct SiParameters {
    Vec3 t{};
    double d = 0.0;
    Vec3 r{};
};

// For example, a translation of -1.4 mm becomes -0.0014 m, a scale of -0.42 ppb becomes -4.2e-10,
// and a rotation of -19.578 mas becomes about -9.49e-8 rad.
SiParameters to_si(const Vec3& t_mm, double d_ppb, const Vec3& r_mas) noexcept {
    return SiParameters{{t_mm[0] * 0.001, t_mm[1] * 0.001, t_mm[2] * 0.001},
                        d_ppb * 1e-9,
                        {r_mas[0] * kMasToRad, r_mas[1] * kMasToRad, r_mas[2] * kMasToRad}};
}

// R·X with R the small-rotation matrix of (rx, ry, rz).
Vec3 rotate_small(const Vec3& r, const Vec3& x) noexcept {
    // The diagonal is zero, so this is only the displacement to add to x, not the rotated vector.
    // With r = (0, 0, 1e-8) and x = (6e6, 0, 0) the result is 0.06 along y.
    return {-r[2] * x[1] + r[1] * x[2], r[2] * x[0] - r[0] * x[2], -r[1] * x[0] + r[0] * x[1]};
}

// Updates x and v in place. The step must have an entry, and every direction other than Forward
// takes the inverse branch. Both error returns come before the first write, so a failed step
// leaves x and v as they were.
std::expected<void, FrameCatalogError> apply_step(const Step& step, double epoch_year, Vec3& x,
                                                  std::optional<Vec3>& v) noexcept {
    auto p = step.entry->parameters_at(epoch_year);
    if (!p) return std::unexpected(p.error());
    const SiParameters s = to_si(p->translation_mm, p->scale_ppb, p->rotation_mas);
    const HelmertRates& rt = step.entry->rates;
    // The rates do not depend on the epoch, so they are taken straight from the entry.
    const SiParameters sr = to_si(rt.translation_mm_per_year, rt.scale_ppb_per_year, rt.rotation_mas_per_year);
    const double one_plus_d = s.d + 1.0;

    if (step.direction == Direction::Forward) {
        // The velocity is updated before the position, because the rate terms need x in the source
        // frame and the lines after this block overwrite it.
        if (v) {
            const Vec3 rx = rotate_small(sr.r, x);
            for (int i = 0; i < 3; ++i) (*v)[i] = (*v)[i] + sr.t[i] + sr.d * x[i] + rx[i];
        }
        // Each new coordinate reads all three old ones, so they are copied before the first is
        // replaced.
        const Vec3 xo = x;
        x[0] = s.t[0] + one_plus_d * xo[0] - s.r[2] * xo[1] + s.r[1] * xo[2];
        x[1] = s.t[1] + s.r[2] * xo[0] + one_plus_d * xo[1] - s.r[0] * xo[2];
        x[2] = s.t[2] - s.r[1] * xo[0] + s.r[0] * xo[1] + one_plus_d * xo[2];
        return {};
    }

    // The exact inverse of the forward formula, not the sign-flipped
    // approximation, so a round trip returns the start to rounding.
    const astro::math::linear::Mat3 m = {{{one_plus_d, -s.r[2], s.r[1]},
                                          {s.r[2], one_plus_d, -s.r[0]},
                                          {-s.r[1], s.r[0], one_plus_d}}};
    const auto inv = astro::math::linear::invert_3x3_adjugate(m);
    // The error names the entry's own frames in their stored order, which can differ from the pair
    // the caller asked for.
    if (!inv) {
        return std::unexpected(
            FrameCatalogError::singular_transform(step.entry->from_frame, step.entry->to_frame, epoch_year));
    }
    // The forward formula is x' = t + M x, so the translation comes off first and the inverse
    // matrix is applied to what remains.
    const Vec3 d = {x[0] - s.t[0], x[1] - s.t[1], x[2] - s.t[2]};
    for (int i = 0; i < 3; ++i) x[i] = (*inv)[i][0] * d[0] + (*inv)[i][1] * d[1] + (*inv)[i][2] * d[2];
    if (v) {
        const Vec3 rx = rotate_small(sr.r, x);
        for (int i = 0; i < 3; ++i) (*v)[i] = (*v)[i] - (sr.t[i] + sr.d * x[i] + rx[i]);
    }
    return {};
}

}  // namespace

std::string_view frame_name(TerrestrialFrame frame) noexcept {
    switch (frame) {
        case TerrestrialFrame::ITRF2020: return "ITRF2020";
        case TerrestrialFrame::ITRF2014: return "ITRF2014";
        case TerrestrialFrame::ITRF2008: return "ITRF2008";
        case TerrestrialFrame::ETRF2020: return "ETRF2020";
    }
    return "ITRF2020";
}

FrameCatalogError FrameCatalogError::invalid_input(const char* field) noexcept {
    FrameCatalogError e;
    e.variant = Variant::InvalidInput;
    e.field = field;
    e.reason = kFinite;
    return e;
}

FrameCatalogError FrameCatalogError::no_path(TerrestrialFrame from, TerrestrialFrame to) noexcept {
    FrameCatalogError e;
    e.variant = Variant::NoPath;
    e.from = from;
    e.to = to;
    return e;
}

FrameCatalogError FrameCatalogError::singular_transform(TerrestrialFrame from, TerrestrialFrame to,
                                                        double epoch_year) noexcept {
    FrameCatalogError e;
    e.variant = Variant::SingularTransform;
    e.from = from;
    e.to = to;
    e.epoch_year = epoch_year;
    return e;
}

std::string FrameCatalogError::display() const {
    switch (variant) {
        case Variant::InvalidInput:
            return std::string("invalid frame catalog ") + field + ": " + reason;
        case Variant::NoPath:
            return "no terrestrial frame catalog path from " + std::string(frame_name(from)) + " to " +
                   std::string(frame_name(to));
        case Variant::SingularTransform: {
            // Fixed notation writes very large and very small values out in full, which can take
            // over 300 characters, so the buffer is far longer than a usual year needs.
            char buf[400];
            auto res = std::to_chars(buf, buf + sizeof buf, epoch_year, std::chars_format::fixed);
            return "singular terrestrial frame transform from " + std::string(frame_name(from)) + " to " +
                   std::string(frame_name(to)) + " at epoch " + std::string(buf, res.ptr);
        }
    }
    return {};
}

// Compares only the members that the variant uses. Text is compared by content, since equal names
// may sit at different addresses.
bool operator==(const FrameCatalogError& a, const FrameCatalogError& b) noexcept {
    if (a.variant != b.variant) return false;
    switch (a.variant) {
        case FrameCatalogError::Variant::InvalidInput:
            return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
        case FrameCatalogError::Variant::NoPath:
            return a.from == b.from && a.to == b.to;
        case FrameCatalogError::Variant::SingularTransform:
            return a.from == b.from && a.to == b.to && a.epoch_year == b.epoch_year;
    }
    return false;
}

std::expected<HelmertParameters, FrameCatalogError> HelmertTransform::parameters_at(
    double epoch_year) const noexcept {
    if (!std::isfinite(epoch_year)) return invalid("epoch_year");
    // The order matters to the loops below: index 0 is the reference epoch, 1 to 7 are the
    // parameters and 8 to 14 their rates, so a parameter and its rate lie seven apart.
    // kStoredFields must keep the same order.
    const double stored[15] = {
        reference_epoch_year,
        parameters.translation_mm[0], parameters.translation_mm[1], parameters.translation_mm[2],
        parameters.scale_ppb,
        parameters.rotation_mas[0], parameters.rotation_mas[1], parameters.rotation_mas[2],
        rates.translation_mm_per_year[0], rates.translation_mm_per_year[1], rates.translation_mm_per_year[2],
        rates.scale_ppb_per_year,
        rates.rotation_mas_per_year[0], rates.rotation_mas_per_year[1], rates.rotation_mas_per_year[2],
    };
    constexpr const char* kStoredFields[15] = {
        "reference_epoch_year",
        "translation_mm[0]", "translation_mm[1]", "translation_mm[2]", "scale_ppb",
        "rotation_mas[0]", "rotation_mas[1]", "rotation_mas[2]",
        "translation_mm_per_year[0]", "translation_mm_per_year[1]", "translation_mm_per_year[2]",
        "scale_ppb_per_year",
        "rotation_mas_per_year[0]", "rotation_mas_per_year[1]", "rotation_mas_per_year[2]",
    };
    for (int i = 0; i < 15; ++i)
        if (!std::isfinite(stored[i])) return invalid(kStoredFields[i]);
    const double dt = epoch_year - reference_epoch_year;
    // Two finite epochs of opposite sign can be further apart than a double can hold.
    if (!std::isfinite(dt)) return invalid("epoch_delta_years");
    double out[7];
    for (int i = 0; i < 7; ++i) {
        // For ITRF2020 to ETRF2020 at 2020.0, dt is 5 and the last rotation (i = 6) is stored[7] +
        // 5 * stored[14] = -19.578 - 3.765 = -23.343 mas.
        out[i] = stored[1 + i] + dt * stored[8 + i];
        if (!std::isfinite(out[i])) return invalid(kStoredFields[1 + i]);
    }
    return HelmertParameters{{out[0], out[1], out[2]}, out[3], {out[4], out[5], out[6]}};
}

std::span<const HelmertTransform> catalog() noexcept { return kCatalog; }

// Matches the stored direction only: ITRF2014 to ITRF2020 gives null, so transform asks again with
// the frames swapped.
const HelmertTransform* catalog_entry(TerrestrialFrame from, TerrestrialFrame to) noexcept {
    for (const HelmertTransform& e : kCatalog)
        if (e.from_frame == from && e.to_frame == to) return &e;
    return nullptr;
}

std::expected<TerrestrialState, FrameCatalogError> transform(const Vec3& position_m,
                                                             const std::optional<Vec3>& velocity,
                                                             TerrestrialFrame from, TerrestrialFrame to,
                                                             double epoch_year) noexcept {
    if (!std::isfinite(epoch_year)) return invalid("epoch_year");
    if (const char* f = first_non_finite(position_m, kPositionFields)) return invalid(f);
    if (velocity)
        if (const char* f = first_non_finite(*velocity, kVelocityFields)) return invalid(f);
    // Placed after the checks, so bad input is rejected even when there is nothing to convert.
    if (from == to) return TerrestrialState{position_m, velocity};

    // Breadth-first over the undirected graph of catalogue entries.
    struct Pred {
        int previous = -1;
        Step step;
    };
    // These arrays are indexed by the enumerator values, which must therefore run from 0 to 3
    // without gaps. A further frame needs larger arrays here and a longer chain below.
    bool visited[4] = {};
    Pred pred[4] = {};
    int queue[4];
    int head = 0;
    int tail = 0;
    const int source = static_cast<int>(from);
    const int target = static_cast<int>(to);
    visited[source] = true;
    queue[tail++] = source;
    bool reached = false;
    while (head < tail) {
        const int current = queue[head++];
        if (current == target) {
            reached = true;
            break;
        }
        for (TerrestrialFrame candidate : kAllFrames) {
            const int c = static_cast<int>(candidate);
            if (visited[c]) continue;
            const auto cur = static_cast<TerrestrialFrame>(current);
            Step step;
            // A stored entry in the direction of travel is preferred; otherwise the opposite one
            // is crossed backwards.
            if (const HelmertTransform* e = catalog_entry(cur, candidate)) {
                step = Step{e, Direction::Forward};
            } else if (const HelmertTransform* e2 = catalog_entry(candidate, cur)) {
                step = Step{e2, Direction::Inverse};
            } else {
                continue;
            }
            pred[c] = Pred{current, step};
            // Marking a frame when it is queued, not when it is taken out, keeps it from being
            // queued twice, so four queue slots are enough. It also keeps the first predecessor
            // found, which lies on a shortest path: ITRF2014 to ITRF2008 uses its own entry and
            // does not pass through ITRF2020.
            visited[c] = true;
            queue[tail++] = c;
        }
    }
    if (!reached) return std::unexpected(FrameCatalogError::no_path(from, to));

    // A path that visits each of four frames at most once has at most three links.
    Step chain[3];
    int n = 0;
    // Predecessors lead from the target back to the source, so the chain is filled in reverse. For
    // ITRF2008 to ETRF2020, chain[0] is ITRF2020 to ETRF2020 forward and chain[1] is ITRF2020 to
    // ITRF2008 inverted; the loop below runs from the highest index down to start at the source.
    for (int f = target; f != source && n < 3; f = pred[f].previous) chain[n++] = pred[f].step;

    Vec3 x = position_m;
    std::optional<Vec3> v = velocity;
    for (int i = n - 1; i >= 0; --i) {
        if (auto r = apply_step(chain[i], epoch_year, x, v); !r) return std::unexpected(r.error());
    }
    // Large finite input can overflow during the steps, so the result is checked under the same
    // field names as the input.
    if (const char* f = first_non_finite(x, kPositionFields)) return invalid(f);
    if (v)
        if (const char* f = first_non_finite(*v, kVelocityFields)) return invalid(f);
    return TerrestrialState{x, v};
}

std::expected<Vec3, FrameCatalogError> propagate_position(const Vec3& position_m, const Vec3& velocity,
                                                          double from_epoch_year, double to_epoch_year) noexcept {
    if (!std::isfinite(from_epoch_year) || !std::isfinite(to_epoch_year)) return invalid("epoch_year");
    if (const char* f = first_non_finite(position_m, kPositionFields)) return invalid(f);
    if (const char* f = first_non_finite(velocity, kVelocityFields)) return invalid(f);
    // An overflow of dt needs no test of its own: an infinite dt times any finite velocity, even
    // zero, gives infinity or NaN, which the check in the loop catches. Normally, 0.02 m per year
    // from 2010.0 to 2015.0 adds 0.1 m.
    const double dt = to_epoch_year - from_epoch_year;
    Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = position_m[i] + dt * velocity[i];
        if (!std::isfinite(out[i])) return invalid(kPositionFields[i]);
    }
    return out;
}

std::expected<TerrestrialState, FrameCatalogError> transform_from_epoch(const Vec3& position_m,
                                                                        const Vec3& velocity, TerrestrialFrame from,
                                                                        TerrestrialFrame to,
                                                                        double position_epoch_year,
                                                                        double transform_epoch_year) noexcept {
    // The position is moved before the frame change because the velocity is expressed in the
    // source frame. This happens even when both frames are the same.
    auto moved = propagate_position(position_m, velocity, position_epoch_year, transform_epoch_year);
    if (!moved) return std::unexpected(moved.error());
    return transform(*moved, velocity, from, to, transform_epoch_year);
}

}  // namespace veldrian_core::frame_catalog
