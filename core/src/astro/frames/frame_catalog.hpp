// Terrestrial reference-frame realisations and the published 14-parameter
// Helmert transformations between them. Epochs are decimal years; positions
// are Earth-fixed Cartesian metres and station velocities metres per year.
// Pure functions over constant data.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veldrian_core::frame_catalog {

// The values serve as array indices in transform, so they must stay contiguous from zero.
enum class TerrestrialFrame : std::uint8_t {
    ITRF2020 = 0,
    ITRF2014 = 1,
    ITRF2008 = 2,
    ETRF2020 = 3,
};

// transform looks for neighbours only among these, so a frame left out of the list could not be
// reached. The order also decides which of several equally short paths is found first.
inline constexpr std::array<TerrestrialFrame, 4> kAllFrames = {
    TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2014, TerrestrialFrame::ITRF2008, TerrestrialFrame::ETRF2020};

// "ITRF2020", "ITRF2014", "ITRF2008", "ETRF2020".
std::string_view frame_name(TerrestrialFrame frame) noexcept;

using Vec3 = std::array<double, 3>;

// Kept in the units of the published tables; conversion to SI happens only when a step is applied.
struct HelmertParameters {
    Vec3 translation_mm{};
    double scale_ppb = 0.0;
    Vec3 rotation_mas{};
    friend bool operator==(const HelmertParameters&, const HelmertParameters&) = default;
};

// Yearly change of each member of HelmertParameters, in the same order. Rates are taken as
// constant, so parameters vary linearly with the epoch.
struct HelmertRates {
    Vec3 translation_mm_per_year{};
    double scale_ppb_per_year = 0.0;
    Vec3 rotation_mas_per_year{};
    friend bool operator==(const HelmertRates&, const HelmertRates&) = default;
};

// The variant decides which other members carry meaning; the rest keep their defaults and are
// ignored by display and by comparison.
struct FrameCatalogError {
    enum class Variant : std::uint8_t { InvalidInput = 0, NoPath = 1, SingularTransform = 2 };

    Variant variant = Variant::InvalidInput;
    // Not owned: an error copies only the pointer, so the text must outlive it, as a string
    // literal does.
    const char* field = "";   // InvalidInput
    const char* reason = "";  // InvalidInput: always "must be finite"
    TerrestrialFrame from = TerrestrialFrame::ITRF2020;  // NoPath, SingularTransform
    TerrestrialFrame to = TerrestrialFrame::ITRF2020;
    double epoch_year = 0.0;  // SingularTransform

    static FrameCatalogError invalid_input(const char* field) noexcept;
    static FrameCatalogError no_path(TerrestrialFrame from, TerrestrialFrame to) noexcept;
    static FrameCatalogError singular_transform(TerrestrialFrame from, TerrestrialFrame to,
                                                double epoch_year) noexcept;

    std::string display() const;
    friend bool operator==(const FrameCatalogError& a, const FrameCatalogError& b) noexcept;
};

// Maps from_frame to to_frame. The parameters hold at reference_epoch_year and must be brought to
// another epoch with parameters_at before use there.
struct HelmertTransform {
    TerrestrialFrame from_frame = TerrestrialFrame::ITRF2020;
    TerrestrialFrame to_frame = TerrestrialFrame::ITRF2020;
    double reference_epoch_year = 0.0;
    HelmertParameters parameters;
    HelmertRates rates;
    // A view, not a copy, so the text behind it must outlive the entry.
    std::string_view provenance;

    // The seven parameters at a decimal-year epoch, in the table units.
    std::expected<HelmertParameters, FrameCatalogError> parameters_at(double epoch_year) const noexcept;
};

struct TerrestrialState {
    Vec3 position_m{};
    // Empty when no velocity was given to transform; it is not the same as a zero velocity.
    std::optional<Vec3> velocity_m_per_year;
    friend bool operator==(const TerrestrialState&, const TerrestrialState&) = default;
};

// The four published entries, in catalogue order.
std::span<const HelmertTransform> catalog() noexcept;

// The published forward entry from `from` to `to`, if there is one.
const HelmertTransform* catalog_entry(TerrestrialFrame from, TerrestrialFrame to) noexcept;

// The position must already refer to epoch_year, which selects the parameters but does not move
// the station. A velocity, if given, is converted along with it.
std::expected<TerrestrialState, FrameCatalogError> transform(const Vec3& position_m,
                                                             const std::optional<Vec3>& velocity_m_per_year,
                                                             TerrestrialFrame from, TerrestrialFrame to,
                                                             double epoch_year) noexcept;

// For a position known at one epoch and wanted in another frame at a second. The returned position
// refers to transform_epoch_year.
std::expected<TerrestrialState, FrameCatalogError> transform_from_epoch(const Vec3& position_m,
                                                                        const Vec3& velocity_m_per_year,
                                                                        TerrestrialFrame from, TerrestrialFrame to,
                                                                        double position_epoch_year,
                                                                        double transform_epoch_year) noexcept;

// Straight-line motion within one frame; a target epoch earlier than the start moves the position
// backwards.
std::expected<Vec3, FrameCatalogError> propagate_position(const Vec3& position_m, const Vec3& velocity_m_per_year,
                                                          double from_epoch_year, double to_epoch_year) noexcept;

}  // namespace veldrian_core::frame_catalog
