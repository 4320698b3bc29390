/*
 * Decodes, encodes and evaluates ionosphere messages that describe vertical electron content as
 * spherical harmonics on one to four thin shells, in the RTCM 1264 form or the IGS SSR 4076 form.
 * The coefficient vectors are flat, and coefficient_counts ties their lengths to a layer's degree
 * and order: decoding sizes them by it, while encoding and evaluation refuse vectors that differ.
 * Evaluation finds where the receiver-satellite line pierces each shell, sums the harmonics there,
 * maps the result to the slant path and adds up the layers. The total then becomes a signal delay
 * at the given frequency. Encoding and evaluation validate for themselves, since a message may be
 * built by hand.
 */
#include "rtcm/vtec.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "rtcm/counted.hpp"
#include "rtcm/encode_error.hpp"

namespace veldrian_core::rtcm::vtec {
namespace {

using Ok = std::expected<void, error::Error>;
using std::numbers::pi;

constexpr std::uint16_t kRtcmVtec = 1264;
constexpr std::uint16_t kIgsSsr = 4076;
constexpr unsigned kIgsVtecSubtype = 201;
constexpr std::size_t kMaxLayers = 4;
// TECU per coefficient unit, so a raw value of 200 contributes 1 TECU before the harmonic factors.
constexpr double kCoefficientTecu = 0.005;
// Shell radius for a raw height of 0; each unit adds kShellStepM, so a raw height of 45 gives
// 6,820,000 m.
constexpr double kShellBaseM = 6370000.0;
constexpr double kShellStepM = 10000.0;
constexpr double kLightSpeedMps = 299792458.0;
constexpr double kEarthRotationRadps = 7.2921151467e-5;
constexpr double kDelayConstant = 40.3e16;  // m³/s² per TECU

std::unexpected<error::Error> problem(VtecEvaluationProblem::Variant p) {
    return std::unexpected(error::Error::from(
        RtcmConversionError{conversion_error::VtecEvaluation{VtecEvaluationProblem{std::move(p)}}}));
}

std::unexpected<error::Error> refuse(RtcmEncodeError::Variant refusal) {
    return std::unexpected(error::Error::from(RtcmEncodeError{std::move(refusal)}));
}

double clamp_unit(double v) noexcept { return std::clamp(v, -1.0, 1.0); }

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// sqrt(k (2n+1) (n-m)! / (n+m)!), k = 1 for m = 0 and 2 otherwise.
const LegendreTable& normalisation() {
    // Built on the first call and only read afterwards; initialisation of a local static is
    // thread-safe, so concurrent evaluations can share the table.
    static const LegendreTable table = [] {
        LegendreTable t{};
        for (unsigned n = 0; n <= kMaxDegree; ++n) {
            for (unsigned m = 0; m <= n; ++m) {
                double ratio = 1.0;  // (n-m)! / (n+m)!
                // Divides by just the factors in which the two factorials differ, so no large
                // factorial is formed. For n = 2, m = 1 it divides by 2 and 3, giving 1/6 and an
                // entry of sqrt(2 * 5 / 6), about 1.291. For m = 0 the loop is empty and the ratio
                // stays 1.
                for (unsigned k = n - m + 1; k <= n + m; ++k) ratio /= static_cast<double>(k);
                t[n][m] = std::sqrt((m == 0 ? 1.0 : 2.0) * (2.0 * n + 1.0) * ratio);
            }
        }
        return t;
    }();
    return table;
}

// The version must be present exactly for 4076, and below 8 because it travels in 3 bits.
bool identifies_vtec(const SsrVtecMessage& m) noexcept {
    if (m.message_number == kRtcmVtec) return !m.igs_ssr_version.has_value();
    return m.message_number == kIgsSsr && m.igs_ssr_version.has_value() && *m.igs_ssr_version < 8;
}

}  // namespace

// Counts the terms n = m..degree for each m up to order; m = 0 has no sine terms because sin(0) is
// zero. Degree 2 and order 1 give 3 + 2 = 5 cosine and 2 sine coefficients.
std::pair<std::size_t, std::size_t> SsrVtecLayer::coefficient_counts(unsigned degree, unsigned order) noexcept {
    std::size_t cosine = 0;
    std::size_t sine = 0;
    for (unsigned m = 0; m <= order; ++m) {
        // An order above the degree contributes no terms. Without the test, the unsigned
        // subtraction would wrap for m > degree + 1 and yield a huge count.
        const std::size_t terms = degree + 1 > m ? degree + 1 - m : 0;
        cosine += terms;
        if (m > 0) sine += terms;
    }
    return {cosine, sine};
}

// The reader's failure state is checked after groups of fields, and before a value selects a
// branch or sizes a vector. trailing_bits is left as constructed.
std::expected<SsrVtecMessage, DecodeError> SsrVtecMessage::read(bits::BitReader& reader, DecodeContext& context) {
    FieldReader f(reader);
    SsrVtecMessage m;
    m.message_number = static_cast<std::uint16_t>(f.u(12));
    if (f.failed()) return std::unexpected(f.failure());
    if (m.message_number == kIgsSsr) {
        const auto version = static_cast<std::uint8_t>(f.u(3));
        const auto subtype = static_cast<unsigned>(f.u(8));
        if (f.failed()) return std::unexpected(f.failure());
        if (subtype != kIgsVtecSubtype) {
            return std::unexpected(DecodeError{
                error::Error::parse(fmt::format("IGS SSR message number {} is not the VTEC message 201", subtype))});
        }
        m.igs_ssr_version = version;
    } else if (m.message_number != kRtcmVtec) {
        return std::unexpected(not_this_message(m.message_number, "an SSR VTEC message 1264/4076"));
    }
    m.epoch_time_s = static_cast<std::uint32_t>(f.u(20));
    m.update_interval = static_cast<std::uint8_t>(f.u(4));
    m.multiple_message = f.flag();
    m.iod_ssr = static_cast<std::uint8_t>(f.u(4));
    m.provider_id = static_cast<std::uint16_t>(f.u(16));
    m.solution_id = static_cast<std::uint8_t>(f.u(4));
    m.quality_indicator = static_cast<std::uint16_t>(f.u(9));
    // The wire holds the count less one, so raw 0..3 means 1..4 layers and an empty message cannot
    // be decoded.
    const auto layer_count = static_cast<std::size_t>(f.u(2)) + 1;
    if (f.failed()) return std::unexpected(f.failure());
    m.layers.reserve(layer_count);
    for (std::size_t i = 0; i < layer_count; ++i) {
        SsrVtecLayer layer;
        layer.height = static_cast<std::uint8_t>(f.u(8));
        // Degree and order are also sent less one: raw 0..15 stands for 1..16.
        layer.degree = static_cast<std::uint8_t>(f.u(4) + 1);
        layer.order = static_cast<std::uint8_t>(f.u(4) + 1);
        if (f.failed()) return std::unexpected(f.failure());
        // The two 4-bit fields can express this combination, so the context decides whether it is
        // tolerated. If it is, decoding goes on with the counts that coefficient_counts gives for
        // it.
        if (layer.order > layer.degree) {
            auto departed = context.depart(
                RtcmDeparture{departure::OrderExceedsDegree{m.message_number, i, layer.degree, layer.order}});
            if (!departed) return std::unexpected(std::move(departed.error()));
        }
        const auto [cosine, sine] = SsrVtecLayer::coefficient_counts(layer.degree, layer.order);
        layer.cosine.resize(cosine);
        layer.sine.resize(sine);
        // All cosine values of a layer precede its sine values, and the vector sizes set above
        // determine how many are read.
        for (std::int16_t& c : layer.cosine) c = static_cast<std::int16_t>(f.i(16));
        for (std::int16_t& s : layer.sine) s = static_cast<std::int16_t>(f.i(16));
        if (f.failed()) return std::unexpected(f.failure());
        m.layers.push_back(std::move(layer));
    }
    return m;
}

// Identity and layer count are checked first, then fields are written in the order read() takes
// them. Departures that the policy accepts are returned with the bytes; any refusal discards what
// was written so far.
std::expected<EncodedBody, error::Error> SsrVtecMessage::encode_with_policy(RtcmPolicy policy) const {
    const std::uint16_t n = message_number;
    const RtcmRecordKind record{record_kind::SsrVtec{n}};
    if (n == kRtcmVtec && igs_ssr_version) {
        return refuse(encode_error::FieldPresence{n, record, "IGS SSR version", false});
    }
    if (n == kIgsSsr && !igs_ssr_version) {
        return refuse(encode_error::FieldPresence{n, record, "IGS SSR version", true});
    }
    if (n != kRtcmVtec && n != kIgsSsr) return refuse(encode_error::MessageNumber{n, record});
    if (layers.empty() || layers.size() > kMaxLayers) {
        return refuse(encode_error::ValueOutOfRange{n, "VTEC layer count", static_cast<__int128>(layers.size()), 1,
                                                    kMaxLayers});
    }
    std::vector<RtcmDeparture> departures;
    bits::FieldWriter w(n);
    // Once ok holds an error, later writes are skipped, so the first failure is the one returned.
    Ok ok = w.u("message number", n, 12);
    // The checks above leave the version present only for 4076, so testing the optional is enough
    // to select the IGS header.
    if (ok && igs_ssr_version) ok = w.u("IGS SSR version", *igs_ssr_version, 3);
    if (ok && igs_ssr_version) ok = w.u("IGS SSR message number", kIgsVtecSubtype, 8);
    if (ok) ok = w.u("epoch time", epoch_time_s, 20);
    if (ok) ok = w.u("update interval", update_interval, 4);
    if (ok) w.flag(multiple_message);
    if (ok) ok = w.u("IOD SSR", iod_ssr, 4);
    if (ok) ok = w.u("provider ID", provider_id, 16);
    if (ok) ok = w.u("solution ID", solution_id, 4);
    if (ok) ok = w.u("VTEC quality indicator", quality_indicator, 9);
    // The subtraction cannot wrap because an empty layer list was refused above.
    if (ok) ok = w.u("VTEC layer count", layers.size() - 1, 2);
    for (std::size_t i = 0; i < layers.size() && ok; ++i) {
        const SsrVtecLayer& layer = layers[i];
        const auto in_range = [&](const char* what, std::uint8_t value) -> Ok {
            if (value >= 1 && value <= kMaxDegree) return {};
            return refuse(encode_error::ValueOutOfRange{n, fmt::format("VTEC layer {} {}", i, what), value, 1,
                                                        kMaxDegree});
        };
        // Has to precede the writes below, which store degree and order less one: a zero would
        // wrap to 4294967295.
        ok = in_range("degree", layer.degree);
        if (ok) ok = in_range("order", layer.order);
        if (!ok) break;
        if (layer.order > layer.degree) {
            RtcmDeparture departure{departure::OrderExceedsDegree{n, i, layer.degree, layer.order}};
            if (policy == RtcmPolicy::Strict) return refuse(encode_error::StrictDeparture{std::move(departure)});
            departures.push_back(std::move(departure));
        }
        // A reader derives the vector lengths from degree and order alone, so one coefficient too
        // many or too few would shift every field after it.
        const auto [cosine, sine] = SsrVtecLayer::coefficient_counts(layer.degree, layer.order);
        if (layer.cosine.size() != cosine) {
            return refuse(encode_error::CountMismatch{n, "VTEC cosine coefficient", cosine, layer.cosine.size()});
        }
        if (layer.sine.size() != sine) {
            return refuse(encode_error::CountMismatch{n, "VTEC sine coefficient", sine, layer.sine.size()});
        }
        ok = w.u(bits::DeferredName("layer {} height", fmt::make_format_args(i)), layer.height, 8);
        if (ok) ok = w.u(bits::DeferredName("layer {} degree", fmt::make_format_args(i)), layer.degree - 1u, 4);
        if (ok) ok = w.u(bits::DeferredName("layer {} order", fmt::make_format_args(i)), layer.order - 1u, 4);
        for (const std::int16_t c : layer.cosine) {
            if (ok) ok = w.i(bits::DeferredName("layer {} coefficient", fmt::make_format_args(i)), c, 16);
        }
        for (const std::int16_t s : layer.sine) {
            if (ok) ok = w.i(bits::DeferredName("layer {} coefficient", fmt::make_format_args(i)), s, 16);
        }
    }
    if (!ok) return std::unexpected(std::move(ok.error()));
    auto trailing = write_trailing(w, trailing_bits, policy == RtcmPolicy::Lenient);
    if (!trailing) return std::unexpected(std::move(trailing.error()));
    // Trailing-bit departures go after those of the layers, keeping the list in message order.
    for (RtcmDeparture& d : *trailing) departures.push_back(std::move(d));
    return EncodedBody{w.take_bytes(), std::move(departures)};
}

// First-order delay, 40.3e16 * STEC / f². For 10 TECU at 1575.42 MHz this is about 1.62 m. Zero
// content returns 0 before the frequency is looked at; a zero or NaN frequency otherwise ends in
// nullopt through the finite check.
std::optional<double> ionospheric_delay_m(double stec_tecu, double frequency_hz) noexcept {
    if (!std::isfinite(stec_tecu) || stec_tecu < 0.0) return std::nullopt;
    if (stec_tecu == 0.0) return 0.0;
    int stec_exp = 0;
    int frequency_exp = 0;
    // Mantissas and exponents are handled apart so that squaring the frequency cannot overflow or
    // underflow on the way to a result that is itself representable.
    const double stec_mantissa = std::frexp(stec_tecu, &stec_exp);
    const double frequency_mantissa = std::frexp(frequency_hz, &frequency_exp);
    const double mantissa = kDelayConstant * stec_mantissa / (frequency_mantissa * frequency_mantissa);
    const double delay = std::scalbn(mantissa, stec_exp - 2 * frequency_exp);
    // A positive content whose delay underflows to zero is refused too, so 0.0 is returned only
    // for zero content.
    if (!std::isfinite(delay) || !(delay > 0.0)) return std::nullopt;
    return delay;
}

namespace {

// The unnormalised P(n, m) of x = sin(latitude) for m ≤ order ≤ degree and
// n = m..degree; nothing else of the table is written.
void legendre_terms(LegendreTable& p, unsigned degree, unsigned order, double x, double c) noexcept {
    p[0][0] = 1.0;
    for (unsigned m = 0; m <= order; ++m) {
        // Each diagonal term needs the previous one, so m must ascend: P(1,1) = c, then P(2,2) =
        // 3c². The signs stay positive, without the alternating (-1)^m phase.
        if (m > 0) p[m][m] = c * (2.0 * m - 1.0) * p[m - 1][m - 1];
        // The condition keeps the last diagonal term from writing a row beyond degree.
        if (m < degree) p[m + 1][m] = x * (2.0 * m + 1.0) * p[m][m];
        for (unsigned n = m + 2; n <= degree; ++n) {
            // Climbs in n from the two terms below it; for n = 2, m = 0 this is (3x² - 1) / 2. n
            // is at least m + 2, so the divisor is never zero.
            p[n][m] = (x * (2.0 * n - 1.0) * p[n - 1][m] - (n + m - 1.0) * p[n - 2][m]) / (n - m);
        }
    }
}

}  // namespace

void fully_normalized_legendre(LegendreTable& p, unsigned degree, unsigned order, double latitude_rad) noexcept {
    degree = std::min<unsigned>(degree, kMaxDegree);
    // Follows the degree clamp so that order is limited by the degree actually used. Terms outside
    // both limits stay zero.
    order = std::min(order, degree);
    for (auto& row : p) row.fill(0.0);
    legendre_terms(p, degree, order, std::sin(latitude_rad), std::cos(latitude_rad));
    const LegendreTable& norm = normalisation();
    for (unsigned n = 0; n <= degree; ++n) {
        for (unsigned m = 0; m <= std::min(order, n); ++m) p[n][m] *= norm[n][m];
    }
}

// Inputs and identity are checked before any geometry. A single unusable layer fails the whole
// evaluation, so a partial sum is never returned.
std::expected<SsrVtecEvaluation, error::Error> SsrVtecMessage::evaluate(const std::array<double, 3>& receiver,
                                                                        const std::array<double, 3>& satellite,
                                                                        double time_of_day_s,
                                                                        double frequency_hz) const {
    using namespace vtec_problem;
    // NaN makes both range comparisons false, so finiteness has to be tested on its own. The day
    // is half-open: 86400 itself is refused.
    if (!std::isfinite(time_of_day_s) || time_of_day_s < 0.0 || time_of_day_s >= 86400.0) {
        return problem(ComputationTime{});
    }
    if (!std::isfinite(frequency_hz) || !(frequency_hz > 0.0)) return problem(Frequency{});
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(receiver[k]) || !std::isfinite(satellite[k])) return problem(NonFiniteCoordinates{});
    }
    if (layers.empty() || layers.size() > kMaxLayers) return problem(LayerCount{layers.size()});
    if (!identifies_vtec(*this)) return problem(MessageIdentity{message_number});

    // Geometry on a spherical Earth, the satellite turned with the Earth
    // during the signal's flight.
    const double rho = std::hypot(receiver[0], receiver[1], receiver[2]);
    const double path = std::hypot(satellite[0] - receiver[0], satellite[1] - receiver[1], satellite[2] - receiver[2]);
    if (!std::isfinite(rho) || !(rho > 0.0) || !std::isfinite(path) || !(path > 0.0)) {
        return problem(InvalidGeometry{});
    }
    // Earth's turn during the flight time: a path of 20,200 km takes about 0.0674 s, giving
    // roughly 4.9e-6 rad.
    const double theta = path / kLightSpeedMps * kEarthRotationRadps;
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    const std::array<double, 3> turned = {satellite[0] * ct + satellite[1] * st, satellite[1] * ct - satellite[0] * st,
                                          satellite[2]};
    std::array<double, 3> u = {turned[0] - receiver[0], turned[1] - receiver[1], turned[2] - receiver[2]};
    const double length = std::hypot(u[0], u[1], u[2]);
    // Finite inputs can still produce a length that is infinite, zero or subnormal, and the
    // division below needs a normal one.
    if (!std::isnormal(length) || !(length > 0.0)) return problem(InvalidGeometry{});
    for (double& v : u) v /= length;

    // Rounding can push such a ratio slightly past 1, where asin returns NaN, hence the clamp.
    const double phi = std::asin(clamp_unit(receiver[2] / rho));
    const double lambda = std::atan2(receiver[1], receiver[0]);
    const double sphi = std::sin(phi);
    const double cphi = std::cos(phi);
    const double slam = std::sin(lambda);
    const double clam = std::cos(lambda);
    const std::array<double, 3> up = {cphi * clam, cphi * slam, sphi};
    const std::array<double, 3> north = {-sphi * clam, -sphi * slam, cphi};
    const std::array<double, 3> east = {-slam, clam, 0.0};
    const double elevation = std::asin(clamp_unit(dot(u, up)));
    if (elevation < 0.0) return problem(BelowHorizon{});
    const double azimuth = std::atan2(dot(u, east), dot(u, north));
    const double ca = std::cos(azimuth);
    const double sa = std::sin(azimuth);
    const double cos_elevation = std::cos(elevation);

    SsrVtecEvaluation out;
    out.layers.reserve(layers.size());
    // Starts without values and is reused between layers; legendre_terms writes every entry that
    // the sum for the same degree and order reads.
    LegendreTable legendre;
    for (std::size_t li = 0; li < layers.size(); ++li) {
        const SsrVtecLayer& layer = layers[li];
        const unsigned degree = layer.degree;
        const unsigned order = layer.order;
        // Stricter than decoding, where a context may accept an order above the degree; it also
        // keeps the table indices below within range.
        if (order < 1 || order > degree || degree > kMaxDegree) return problem(LayerDegreeOrder{li, layer.degree, layer.order});
        const auto [cosine_count, sine_count] = SsrVtecLayer::coefficient_counts(degree, order);
        if (layer.cosine.size() != cosine_count || layer.sine.size() != sine_count) {
            return problem(CoefficientCounts{li, cosine_count, layer.cosine.size(), sine_count, layer.sine.size()});
        }
        const auto unavailable = [](std::int16_t v) { return v == kUnavailableCoefficient; };
        if (std::any_of(layer.cosine.begin(), layer.cosine.end(), unavailable) ||
            std::any_of(layer.sine.begin(), layer.sine.end(), unavailable)) {
            return problem(UnavailableCoefficient{li});
        }
        const double shell = kShellBaseM + kShellStepM * layer.height;
        // The receiver must lie inside the shell or the line of sight has no pierce point of the
        // kind computed here. A radius of 6,371,000 m with raw height 0 is refused.
        if (rho >= shell) return problem(ShellNotAboveReceiver{li});

        SsrVtecLayerEvaluation e;
        // Angle at the Earth's centre between receiver and pierce point. It is 0 at the zenith; at
        // elevation 0 with rho 6,370,000 m and a shell of 6,820,000 m it is about 20.9 degrees.
        const double psi = (pi / 2.0 - elevation) - std::asin(clamp_unit(rho / shell * cos_elevation));
        const double cpsi = std::cos(psi);
        const double spsi = std::sin(psi);
        std::array<double, 3> pierce;
        // Tilts the up direction by psi towards the satellite's azimuth. The result is a unit
        // vector, so its z is the sine of the latitude.
        for (int k = 0; k < 3; ++k) pierce[k] = cpsi * up[k] + spsi * (ca * north[k] + sa * east[k]);
        e.pierce_latitude_rad = std::asin(clamp_unit(pierce[2]));
        e.pierce_longitude_rad = std::atan2(pierce[1], pierce[0]);
        // Longitude relative to a meridian that turns once a day and coincides with longitude 0 at
        // 50400 s, which is 14:00. At time 0 and longitude 0 the value is -7π/6, wrapped to 5π/6.
        double s = std::fmod(e.pierce_longitude_rad + (time_of_day_s - 50400.0) * pi / 43200.0, 2.0 * pi);
        if (s < 0.0) s += 2.0 * pi;
        // Adding 2π to a tiny negative value can round to exactly 2π; resetting it keeps the range
        // half-open.
        if (s >= 2.0 * pi) s = 0.0;
        e.sun_fixed_longitude_rad = s;

        // sin(latitude) is the clamped z of the pierce point; the
        // normalisation is applied term by term in the sum below.
        legendre_terms(legendre, degree, order, clamp_unit(pierce[2]), std::cos(e.pierce_latitude_rad));
        const LegendreTable& norm = normalisation();
        double vtec = 0.0;
        std::size_t ci = 0;
        std::size_t si = 0;
        // cos(m s) and sin(m s) by turning one step at a time.
        const double cs = std::cos(s);
        const double ss = std::sin(s);
        double cm = 1.0;
        double sm = 0.0;
        for (unsigned m = 0; m <= order; ++m) {
            if (m > 0) {
                // The new cosine waits in next because the sine update still needs the old one.
                const double next = cm * cs - sm * ss;
                sm = sm * cs + cm * ss;
                cm = next;
            }
            // This nesting defines the meaning of the flat vectors: all degrees for m = 0, then
            // for m = 1, and so on. The sine index advances separately, as it has no entries for m
            // = 0.
            for (unsigned n = m; n <= degree; ++n) {
                if (ci >= layer.cosine.size()) return problem(MissingCoefficient{li, "cosine", ci});
                double term = kCoefficientTecu * layer.cosine[ci++] * cm;
                if (m > 0) {
                    if (si >= layer.sine.size()) return problem(MissingCoefficient{li, "sine", si});
                    term += kCoefficientTecu * layer.sine[si++] * sm;
                }
                vtec += norm[n][m] * legendre[n][m] * term;
            }
        }
        if (!std::isfinite(vtec)) return problem(PhysicalResultOutOfRange{"VTEC"});
        // The sine of the elevation angle at the pierce point. It is 1 at the zenith; in the
        // horizon example above it is about 0.357, for a mapping factor near 2.8.
        const double k = std::sin(elevation + psi);
        if (!(k > 0.0)) return problem(InvalidMappingFactor{li});
        e.mapping_factor = 1.0 / k;
        if (!std::isfinite(e.mapping_factor)) return problem(PhysicalResultOutOfRange{"mapping factor"});
        // A harmonic sum can dip below zero, which electron content cannot; clamping each layer
        // also stops it from reducing the total of the others.
        e.vtec_tecu = std::max(vtec, 0.0);
        e.stec_tecu = e.vtec_tecu * e.mapping_factor;
        if (!std::isfinite(e.stec_tecu)) return problem(PhysicalResultOutOfRange{"layer STEC"});
        out.stec_tecu += e.stec_tecu;
        if (!std::isfinite(out.stec_tecu)) return problem(PhysicalResultOutOfRange{"STEC"});
        out.layers.push_back(e);
    }
    const auto delay = ionospheric_delay_m(out.stec_tecu, frequency_hz);
    if (!delay) return problem(PhysicalResultOutOfRange{"pseudorange delay"});
    out.pseudorange_delay_m = *delay;
    // To first order the ionosphere advances the carrier phase by as much as it delays the code,
    // hence the opposite sign.
    out.phase_range_advance_m = -*delay;
    return out;
}

}  // namespace veldrian_core::rtcm::vtec
