// Satellite states at caller-given emission epochs, with the slant
// tropospheric and ionospheric delays along each line of sight, for one
// static receiver and many (satellite, epoch) rows. No light time and no
// Earth-rotation transport: the caller chose the epochs. A failed row never
// stops the batch; it keeps its status and its error.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <variant>

#include "astro/frames/frame.hpp"
#include "id/id.hpp"
#include "ionex/grid.hpp"
#include "ionex/klobuchar.hpp"
#include "ionex/slant.hpp"
#include "observables/ephemeris_source.hpp"
#include "observables/error.hpp"
#include "observables/predict.hpp"
#include "observables/status.hpp"
#include "tropo/tropo.hpp"

namespace veldrian_core::observables {

struct TroposphereMedia {
    tropo::TropoMapping mapping;
    tropo::Met met;
};

struct IonosphereMedia {
    // A grid borrowed for the batch, under the default slant policy.
    struct Ionex {
        const ionex::grid::Ionex* grid = nullptr;
    };
    struct IonexWithPolicy {
        const ionex::grid::Ionex* grid = nullptr;
        ionex::IonexSlantPolicy policy;
    };
    std::variant<ionex::BroadcastIonoModel::Klobuchar, ionex::BroadcastIonoModel::NequickG, Ionex, IonexWithPolicy>
        model;
};

struct ObservableMedia {
    std::optional<TroposphereMedia> troposphere;
    std::optional<IonosphereMedia> ionosphere;
};

struct EmissionMediaOptions {
    std::optional<double> min_elevation_rad;
    ObservableMedia media;
    double carrier_hz = 1575.42e6;
};

struct MediaCorrections {
    double troposphere_m = 0.0;
    double ionosphere_m = 0.0;
    double total_m = 0.0;
    friend bool operator==(const MediaCorrections&, const MediaCorrections&) = default;
};

// The checked entry point: its only errors are the entry checks (lengths,
// carrier when an ionosphere model is present, cutoff, receiver); every
// later failure is a row.
std::expected<EmissionMediaBatch, ObservablesError> emission_media_batch_at_j2000_s(
    const ObservableEphemerisSource& source, std::span<const GnssSatelliteId> satellites,
    std::span<const double> emission_epochs_j2000_s, const Vec3& receiver_ecef_m, const EmissionMediaOptions& options);

// Appends one row per pair of the two lists (their common length) without
// the entry checks.
void emission_media_batch_at_j2000_s_unchecked(const ObservableEphemerisSource& source,
                                               std::span<const GnssSatelliteId> satellites,
                                               std::span<const double> epochs_j2000_s, const Vec3& receiver_ecef_m,
                                               const EmissionMediaOptions& options, EmissionMediaBatch& batch);

// The row loop over a receiver frame formed once, or the failure to form
// one (rows whose state is read then become errors).
void emission_media_batch_at_j2000_s_with_receiver_unchecked(
    const ObservableEphemerisSource& source, std::span<const GnssSatelliteId> satellites,
    std::span<const double> epochs_j2000_s, const std::expected<ReceiverFrame, ObservablesError>& frame,
    const EmissionMediaOptions& options, EmissionMediaBatch& batch);

// Both delays in metres at one geodetic receiver point, direction (radians)
// and epoch (J2000 seconds, GPS time); 0 m for an absent model.
std::expected<MediaCorrections, ObservablesError> observable_media_corrections(
    const frame::Wgs84Geodetic& receiver_geodetic, const ObservableMedia& media, double elevation_rad,
    double azimuth_rad, double t_j2000_s, double carrier_hz);

// A delay model's refusal in the observables vocabulary.
ObservablesError map_media_error(const error::Error& error);

}  // namespace veldrian_core::observables
