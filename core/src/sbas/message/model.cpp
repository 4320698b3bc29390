/*
 * Maps between SBAS message types, record kinds, labels and satellite numbers, and words the text
 * of a departure. For a decoded message, the active alternative of its variant picks either a type
 * stored in the record or a slot of a fixed table. Both tables are read by plain position, so
 * their order has to follow the kind enum and the variant's alternatives.
 */
#include <array>
#include <cstdio>

#include "sbas/message/message.hpp"

namespace veldrian_core::sbas {
namespace {

constexpr std::array<std::string_view, 13> kKindLabels = {
    "do_not_use",     "prn_mask",          "fast_corrections",      "integrity",   "fast_degradation",
    "geo_nav",        "network_time",      "geo_almanac",           "igp_mask",    "mixed_corrections",
    "long_term_corrections", "iono_delays", "unsupported",
};

// The fixed message type of each family; 0xFF where the record holds it.
constexpr std::array<std::uint8_t, 13> kFixedTypes = {0, 1, 0xFF, 6, 7, 9, 12, 17, 18, 24, 25, 26, 0xFF};

// Two digits and the terminating null fill the three bytes exactly: 5 gives "05" and 0xC6 gives
// "C6".
std::string hex2(std::uint8_t value) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", value);
    return buf;
}

}  // namespace

// The kind must be below 13, since the table is indexed without a range check.
std::string_view message_kind_label(SbasMessageKind kind) { return kKindLabels[static_cast<std::size_t>(kind)]; }

std::string_view wire_form_label(SbasWireForm form) {
    return form == SbasWireForm::Framed250 ? "framed250" : "body226";
}

SbasMessageKind classify_message_type(std::uint8_t message_type) {
    switch (message_type) {
        case 0: return SbasMessageKind::DoNotUse;
        case 1: return SbasMessageKind::PrnMask;
        case 2:
        case 3:
        case 4:
        case 5: return SbasMessageKind::FastCorrections;
        case 6: return SbasMessageKind::Integrity;
        case 7: return SbasMessageKind::FastDegradation;
        case 9: return SbasMessageKind::GeoNav;
        case 12: return SbasMessageKind::NetworkTime;
        case 17: return SbasMessageKind::GeoAlmanac;
        case 18: return SbasMessageKind::IgpMask;
        case 24: return SbasMessageKind::MixedCorrections;
        case 25: return SbasMessageKind::LongTermCorrections;
        case 26: return SbasMessageKind::IonoDelays;
        default: return SbasMessageKind::Unsupported;
    }
}

// Fast corrections and unsupported messages cover several types, so theirs is read from the record
// before the table serves the rest.
std::uint8_t SbasMessage::message_type() const {
    if (const auto* fast = std::get_if<SbasFastCorrections>(&value)) return fast->message_type;
    if (const auto* raw = std::get_if<SbasUnsupported>(&value)) return raw->message_type;
    return kFixedTypes[value.index()];
}

// Compiles only while each alternative of the variant has a preamble field of one common type.
std::uint8_t SbasMessage::preamble() const {
    return std::visit([](const auto& record) { return record.preamble; }, value);
}

std::string_view SbasDeparture::kind_label() const {
    return value.index() == 0 ? "unrecognized_preamble" : "declared_message_type";
}

std::string SbasDeparture::display() const {
    if (const auto* p = std::get_if<UnrecognizedPreamble>(&value)) {
        return "SBAS preamble 0x" + hex2(p->preamble) + " is not 0x53, 0x9A or 0xC6";
    }
    const auto& d = std::get<DeclaredMessageType>(value);
    return "record declares SBAS message type " + std::to_string(d.declared) + " but its message carries type " +
           std::to_string(d.carried);
}

bool is_recognized_preamble(std::uint8_t preamble) {
    return preamble == 0x53 || preamble == 0x9A || preamble == 0xC6;
}

// PRN 120 to 158 becomes satellite number 20 to 58, so 133 gives 33; sat_to_sbas_prn is the exact
// inverse and rejects other systems.
std::optional<id::GnssSatelliteId> sbas_prn_to_sat(std::uint16_t prn) {
    if (prn < 120 || prn > 158) return std::nullopt;
    return id::GnssSatelliteId{id::GnssSystem::Sbas, static_cast<std::uint8_t>(prn - 100)};
}

std::optional<std::uint16_t> sat_to_sbas_prn(const id::GnssSatelliteId& satellite) {
    if (satellite.system != id::GnssSystem::Sbas || satellite.prn < 20 || satellite.prn > 58) return std::nullopt;
    return static_cast<std::uint16_t>(satellite.prn + 100);
}

}  // namespace veldrian_core::sbas
