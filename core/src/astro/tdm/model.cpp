/*
 * Maps units and observable kinds to their text and back, and looks up raw metadata fields. Both
 * tables are indexed by the enum's numeric value, so their order must match the enumerators in
 * model.hpp.
 */
#include "astro/tdm/model.hpp"

#include <array>

namespace veldrian_core::astro::tdm {

namespace {

using namespace std::string_view_literals;

// Other has no entry here: it stands last in the enum, one past the table's end, and label() must
// test for it before indexing.
constexpr std::array kUnitLabels = {"km"sv,  "s"sv,   "RU"sv, "km/s"sv, "Hz"sv,  "Hz/s"sv, "deg"sv, "dBW"sv, "dBHz"sv,
                                    "m**2"sv, "m"sv, "s/s"sv, "%"sv,    "K"sv,   "hPa"sv,  "TECU"sv, "n/a"sv};

constexpr std::array kObservableNames = {"range"sv,        "doppler_instantaneous"sv, "doppler_integrated"sv,
                                         "receive_freq"sv, "transmit_freq"sv,         "transmit_freq_rate"sv,
                                         "angle1"sv,       "angle2"sv,                "other"sv};

}  // namespace

TdmUnit TdmUnit::from_label(std::string_view label) {
    for (std::size_t i = 0; i < kUnitLabels.size(); ++i) {
        if (kUnitLabels[i] == label) return TdmUnit{static_cast<TdmUnitKind>(i), {}};
    }
    return TdmUnit{TdmUnitKind::Other, std::string(label)};
}

std::string_view TdmUnit::label() const {
    return kind == TdmUnitKind::Other ? std::string_view(other) : kUnitLabels[static_cast<std::size_t>(kind)];
}

std::string_view observable_kind_name(TdmObservableKind kind) {
    return kObservableNames[static_cast<std::size_t>(kind)];
}

std::optional<std::string> TdmMetadata::get_last(std::string_view key) const {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (it->key == key) {
            // An empty last value ends the search; an earlier field with the same keyword and a
            // value is not used instead.
            if (it->value.empty()) return std::nullopt;
            return it->value;
        }
    }
    return std::nullopt;
}

}  // namespace veldrian_core::astro::tdm
