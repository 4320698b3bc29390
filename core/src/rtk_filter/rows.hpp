// Double-difference rows: for every epoch, each non-reference satellite is
// differenced against the reference of its constellation and the base
// measurement subtracted from the rover's, giving one code row and one phase
// row with design, prefit residual, variances and weight. Every RTK solver
// builds its rows here, into caller-owned scratch.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "id/id.hpp"
#include "rtk_filter/antenna.hpp"
#include "rtk_filter/model.hpp"

namespace veldrian_core::rtk_filter::rows {

using antenna::ReceiverAntennaCalibration;
using antenna::ReceiverAntennaError;
using model::Epoch;
using model::RtkMeasurementModel;
using model::SatMeas;

// The fixed inputs of one row build; the calibrations (base, rover) are
// borrowed.
struct RowContext {
    RtkMeasurementModel model;
    Vec3 base{};
    const std::pair<ReceiverAntennaCalibration, ReceiverAntennaCalibration>* receiver_antenna = nullptr;
};

enum class ColumnForm : std::uint8_t {
    SingleDifference = 0,  // ids and values of single differences
    DoubleDifference = 1,  // ids and values of double differences
    Fixed = 2,             // double differences, those in `held` without a column
};

// How the phase rows reach the ambiguity part of the state; borrowed.
struct AmbiguityColumns {
    ColumnForm form = ColumnForm::DoubleDifference;
    std::span<const AmbiguityId> ids;
    std::span<const double> values;  // metres, one per id
    const std::map<AmbiguityId, double>* held = nullptr;  // Fixed form only
};

struct DdRowScratch {
    std::string satellite_id;
    std::string reference_satellite_id;
    AmbiguityId ambiguity_id;     // double difference
    AmbiguityId sd_ambiguity_id;  // the non-reference satellite's single difference
    std::vector<double> design;   // 3 + number of column ids
    // The unit vectors from the satellite and from its reference to the
    // rover: each single difference's own line of sight.
    Vec3 line_of_sight{};
    Vec3 reference_line_of_sight{};
    std::size_t epoch_index = 0;
    double prefit_m = 0.0;
    double variance_m2 = 0.0;            // own single difference
    double reference_variance_m2 = 0.0;  // the reference's
    double weight = 0.0;
    // sin(elevation) of the satellite and of its reference, seen from the base.
    double elevation_sine = 1.0;
    double reference_elevation_sine = 1.0;
    bool phase = false;
    // An observation the screen left out: its variance is
    // kExcludedVarianceFactor times the model's, and no test counts it.
    bool excluded = false;
    // The reference's observation of the same kind was left out: the rows
    // of its epoch share a common unknown offset, which their block's
    // covariance removes and no single row's residual can.
    bool reference_excluded = false;
};

// Large enough that an excluded code moves no solution by a measurable
// amount, small enough that every weight stays a normal number.
inline constexpr double kExcludedVarianceFactor = 1e12;

struct RefCtxScratch {
    std::string token;
    AmbiguityId sd_ambiguity_id;
    Vec3 pos{};
    double sd_code_m = 0.0;
    double sd_phase_m = 0.0;
    double sd_range_m = 0.0;
    Vec3 unit{};
    double code_variance_m2 = 0.0;
    double phase_variance_m2 = 0.0;
    double elevation_sine = 1.0;
    id::GnssSystem system = id::GnssSystem::Gps;
    bool code_excluded = false;
    bool phase_excluded = false;
};

// Reused across epochs: entries beyond the counts keep their allocations.
struct EpochRowsScratch {
    std::vector<RefCtxScratch> references;
    std::size_t references_used = 0;
    std::vector<DdRowScratch> rows;
    std::size_t rows_used = 0;
    antenna::ReceiverAntennaScratch antenna;
};

namespace dd_row_error {
struct MissingSystemReference {
    std::string system;  // the satellite token's first character
    friend bool operator==(const MissingSystemReference&, const MissingSystemReference&) = default;
};
struct MissingAmbiguityColumn {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingAmbiguityColumn&, const MissingAmbiguityColumn&) = default;
};
struct ReceiverAntenna {
    ReceiverAntennaError error;
    friend bool operator==(const ReceiverAntenna&, const ReceiverAntenna&) = default;
};
struct InvalidInput {
    std::string_view field;  // static text
    RtkInputErrorKind kind = RtkInputErrorKind::NotFinite;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
}  // namespace dd_row_error

struct DdRowError {
    std::variant<dd_row_error::MissingSystemReference, dd_row_error::MissingAmbiguityColumn,
                 dd_row_error::ReceiverAntenna, dd_row_error::InvalidInput>
        value;
    friend bool operator==(const DdRowError&, const DdRowError&) = default;
};

// G GPS, R GLONASS, E Galileo, C BeiDou, J QZSS, I NavIC, S SBAS.
std::optional<id::GnssSystem> system_of(std::string_view sat);
// Entries that are exactly one of the seven letters, mapped in order.
std::vector<id::GnssSystem> float_only_set(std::span<const std::string> systems);
// The first character of a token as text; empty when the token is empty or
// starts with a character of more than one byte.
std::string constellation_text(std::string_view sat);

double geometric_range_m(const Vec3& sat_pos, const Vec3& rx_pos, bool sagnac);
double single_difference_variance(model::StochasticModel stochastic, const Vec3& rx_pos, const Vec3& sat_pos,
                                  double sigma_m);
// The token alone when both single-difference ids are the tokens, else
// "{sd_id}|ref={reference_sd_id}".
void assign_double_difference_ambiguity_id(AmbiguityId& out, std::string_view sat, const AmbiguityId& sd_id,
                                           std::string_view reference_sat, const AmbiguityId& reference_sd_id);

DdRowError row_input_error(const validate::FieldError& error);

// The epoch's rows (per non-reference satellite its code row, then its
// phase row), a view of the scratch valid until its next use.
std::expected<std::span<const DdRowScratch>, DdRowError> dd_epoch_rows_into(const RowContext& context,
                                                                            const Epoch& epoch,
                                                                            std::size_t epoch_index,
                                                                            const Vec3& baseline_m,
                                                                            const AmbiguityColumns& columns,
                                                                            EpochRowsScratch& scratch);

}  // namespace veldrian_core::rtk_filter::rows
