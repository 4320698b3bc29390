// Integer least squares: the integer vector nearest a float ambiguity vector
// in the metric of its covariance, with the runner-up and the ratio test
// between the two.
//
// Two searches share one result, one scoring rule and one candidate order:
// the LAMBDA method (LtDL factorisation, integer decorrelation and a
// shrinking-ellipsoid search that keeps two candidates), which has no box
// and finds the true optimum for any positive-definite covariance, and an
// exhaustive enumeration of a box around the rounded float values, refused
// up front when the box holds more points than the caller allows.
//
// Pure functions: nothing is kept between calls and the inputs are never
// changed. Every refusal is an `IlsError` value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/math/linear.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::ils {

using Rows = std::vector<std::vector<double>>;

struct IlsResult {
    std::vector<std::int64_t> fixed;  // the best candidate
    double ratio = 0.0;
    double best_score = 0.0;
    std::optional<double> second_best_score;  // absent with a single candidate
    Rows covariance;                          // the symmetrised input covariance
    Rows covariance_inverse;                  // its symmetrised inverse, the score metric
    bool fixed_status = false;                // ratio >= threshold
    std::uint64_t candidates_evaluated = 0;   // 2 for LAMBDA, points scored for the box
    friend bool operator==(const IlsResult&, const IlsResult&) = default;
};

enum class IlsErrorKind : std::uint8_t {
    Singular = 0,
    NoCandidates = 1,
    TooManyCandidates = 2,
    InvalidDimensions = 3,
    NonFinite = 4,
    InvalidInput = 5,
    SearchLimitExceeded = 6,
};

// A flat value: only the members of its kind are meaningful.
struct IlsError {
    IlsErrorKind kind = IlsErrorKind::Singular;
    std::uint64_t evaluated = 0;  // NoCandidates, TooManyCandidates
    std::uint64_t limit = 0;      // TooManyCandidates
    std::uint64_t n = 0;          // InvalidDimensions
    std::uint64_t rows = 0;       // InvalidDimensions
    std::string_view field;       // InvalidInput (static text)
    std::string_view reason;      // InvalidInput (static text)

    static IlsError of(IlsErrorKind kind) {
        IlsError e;
        e.kind = kind;
        return e;
    }
    static IlsError singular() { return of(IlsErrorKind::Singular); }
    static IlsError no_candidates(std::uint64_t evaluated);
    static IlsError too_many_candidates(std::uint64_t evaluated, std::uint64_t limit);
    static IlsError invalid_dimensions(std::uint64_t n, std::uint64_t rows);
    static IlsError non_finite() { return of(IlsErrorKind::NonFinite); }
    static IlsError invalid_input(std::string_view field, std::string_view reason);
    static IlsError search_limit_exceeded() { return of(IlsErrorKind::SearchLimitExceeded); }

    // "singular", "no_candidates", "too_many_candidates", ...
    std::string_view kind_name() const;
    // "integer least-squares covariance is singular", ...
    std::string message() const;
    friend bool operator==(const IlsError&, const IlsError&) = default;
};

inline constexpr std::string_view kRatioThresholdField = "ils ratio_threshold";
inline constexpr std::string_view kCovarianceField = "ils covariance";
inline constexpr std::string_view kFloatCyclesField = "ils float_cycles";
inline constexpr std::string_view kOutsideRange = "outside integer search range";

// The LAMBDA search of two candidates.
std::expected<IlsResult, IlsError> lambda_ils_search(std::span<const double> float_cycles, const Rows& covariance,
                                                     double ratio_threshold);

// The same result with both matrices row-major, n x n.
struct FlatIlsResult {
    std::vector<std::int64_t> fixed;
    double ratio = 0.0;
    double best_score = 0.0;
    std::optional<double> second_best_score;
    std::vector<double> covariance;
    std::vector<double> covariance_inverse;
    bool fixed_status = false;
    std::uint64_t candidates_evaluated = 0;
    friend bool operator==(const FlatIlsResult&, const FlatIlsResult&) = default;
};

// Work space of the flat search; only grown, so a caller that keeps one
// between searches allocates nothing for it once it has seen its largest n.
struct LambdaScratch {
    std::vector<double> work;
    std::vector<double> psd;
    std::vector<double> columns;
    std::vector<double> solved;
    std::vector<std::int64_t> candidates;
    std::vector<double> differences;
    astro::math::linear::FlatLinearScratch linear;
};

// The LAMBDA search of a covariance given as `rows` x `rows` row-major
// values (`covariance.size()` must be rows * rows): the same checks, in the
// same order, and the same result bits as the search of the matrix as rows.
std::expected<FlatIlsResult, IlsError> lambda_ils_search_flat(std::span<const double> float_cycles,
                                                              std::span<const double> covariance, std::size_t rows,
                                                              double ratio_threshold, LambdaScratch& scratch);

// The box of 2 radius + 1 integers per axis around the float values rounded
// half away from zero.
std::expected<IlsResult, IlsError> bounded_ils_search(std::span<const double> float_cycles, const Rows& covariance,
                                                      std::int64_t radius, std::uint64_t candidate_limit,
                                                      double ratio_threshold);

// sum_i sum_j (d_i W_ij) d_j with d = float - candidate, one running sum.
double quadratic_score(std::span<const double> float_cycles, std::span<const std::int64_t> candidate,
                       const Rows& covariance_inverse);

// The positive-semidefinite check under the field "ils covariance".
std::expected<void, IlsError> validate_covariance_geometry(const Rows& covariance, std::size_t n);

// The integer bootstrapping success rate of ambiguities with covariance
// `covariance` (cycles squared), after the search's own factorisation and
// integer decorrelation: the product of 2*Phi(1 / (2 sigma_i)) - 1 over the
// conditional standard deviations. It bounds the search's success rate from
// below; 0 for a covariance that is not positive definite or not finite.
double bootstrap_success_rate(const Rows& covariance);
// The same of an n x n row-major matrix.
double bootstrap_success_rate_flat(std::span<const double> covariance, std::size_t n);

// A field-validation refusal as `invalid_input` with its reason phrase.
IlsError invalid_input(const validate::FieldError& error);

// The integers c - radius .. c + radius (c the value rounded half away from
// zero) in the order the box visits them: nearer to the value first, equal
// distances smaller first, the distance being |k - x| with k as a double.
// Generated on demand: nothing is stored per integer, so a radius of 2^40
// costs nothing until it is walked. Build only after the range is known to
// fit in 64 bits (`make`).
class IntegersNear {
public:
    // None when c, c - radius or c + radius leaves the signed 64-bit range.
    // A negative radius gives an empty order.
    static std::optional<IntegersNear> make(double x, std::int64_t radius);

    // Back to the first integer.
    void reset();
    // The next integer; false once all have been given.
    bool next(std::int64_t& out);

private:
    double distance(std::int64_t k) const;
    // Start of the run of downward integers at or below `top` whose distance
    // equals that of `top` (equal distances are given in ascending order).
    std::int64_t run_start(std::int64_t top) const;

    double x_ = 0.0;
    std::int64_t lo_ = 0;  // c - radius
    std::int64_t c_ = 0;
    std::int64_t hi_ = 0;  // c + radius
    bool empty_ = true;
    // Upward side: c + 1 .. hi, next at up_ unless up_done_.
    std::int64_t up_ = 0;
    bool up_done_ = true;
    // Downward side: c .. lo in runs of equal distance, each given
    // ascending: the current run is run_lo_ .. run_hi_, next at run_at_.
    std::int64_t run_lo_ = 0;
    std::int64_t run_hi_ = 0;
    std::int64_t run_at_ = 0;
    bool down_done_ = true;
};

}  // namespace veldrian_core::ils
