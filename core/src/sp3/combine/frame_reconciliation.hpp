// Bringing every merge source onto the coordinate-system label of source 0
// before positions are compared: by a caller-asserted set of labels that
// name one frame, or by the catalogue Helmert transformation between the
// realizations two labels name. Works on the merge's working copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/frames/frame_catalog.hpp"
#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "sp3/combine/options.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::combine {

enum class ReconciliationMethod : std::uint8_t { Helmert = 0, AssertedEquivalence = 1 };
// "helmert", "asserted_equivalence".
std::string_view reconciliation_method_label(ReconciliationMethod method);

struct Sp3FrameReconciliation {
    std::size_t source_index = 0;
    std::string source_label;  // trimmed
    std::string target_label;  // source 0's, trimmed
    ReconciliationMethod method = ReconciliationMethod::Helmert;
    std::optional<std::vector<std::string>> asserted_label_set;
    std::optional<frame_catalog::TerrestrialFrame> source_frame;
    std::optional<frame_catalog::TerrestrialFrame> target_frame;
    std::optional<frame_catalog::TerrestrialFrame> catalog_source_frame;
    std::optional<frame_catalog::TerrestrialFrame> catalog_target_frame;
    bool catalog_inverse = false;
    bool identity = false;
    std::optional<frame_catalog::HelmertParameters> parameters;  // as stored, not inverted
    std::optional<frame_catalog::HelmertRates> rates;
    std::optional<double> reference_epoch_year;
    std::optional<std::string> provenance;
    std::optional<std::pair<double, double>> epoch_year_span;
    std::size_t records_affected = 0;
    friend bool operator==(const Sp3FrameReconciliation&, const Sp3FrameReconciliation&) = default;
};

// The realization a label names (trimmed, exact case), if any.
std::optional<frame_catalog::TerrestrialFrame> sp3_coordinate_label_frame(std::string_view label);

// Civil year plus the elapsed fraction of it.
double decimal_year(const astro::time::model::Instant& instant);

// Sources 1.. whose trimmed label differs from `reference_label` are
// reconciled in place; the first failure is InvalidInput.
std::expected<std::vector<Sp3FrameReconciliation>, error::Error> reconcile_frames(
    std::vector<Sp3>& sources, std::string_view reference_label, const Sp3FrameReconciliationOptions& options);

}  // namespace veldrian_core::sp3::combine
