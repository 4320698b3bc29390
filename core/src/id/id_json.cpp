#include "id/id_json.hpp"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "validate/field_error.hpp"

namespace veldrian_core::id {

namespace {

using nlohmann::json;

constexpr std::string_view kExpectedVariants = "`Gps`, `Glonass`, `Galileo`, `BeiDou`, `Qzss`, `Navic`, `Sbas`";
constexpr std::string_view kSatelliteExpected = "struct GnssSatelliteId";

IdJsonError fail(std::string message) { return IdJsonError{std::move(message)}; }

// How a refused value is described in messages, e.g. integer `5`.
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
        case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        case json::value_t::string: return fmt::format("string {}", validate::quoted_text(v.get_ref<const std::string&>()));
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::expected<GnssSystem, IdJsonError> system_from_name(const std::string& name) {
    for (GnssSystem s : kAllSystems) {
        if (name == system_serialised_name(s)) return s;
    }
    return std::unexpected(
        fail(fmt::format("unknown variant {}, expected one of {}", "`" + name + "`", kExpectedVariants)));
}

std::expected<std::uint8_t, IdJsonError> prn_from_json(const json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= 255) return static_cast<std::uint8_t>(n);
        return std::unexpected(fail(fmt::format("invalid value: {}, expected u8", describe(v))));
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
        return std::unexpected(fail(fmt::format("invalid value: {}, expected u8", describe(v))));
    }
    return std::unexpected(fail(fmt::format("invalid type: {}, expected u8", describe(v))));
}

// Parses JSON text, refusing a key repeated within the outermost object
// (a built value would silently keep only one of them).
std::expected<json, IdJsonError> parse_text(std::string_view text) {
    std::vector<std::vector<std::string>> open_objects;
    std::string duplicate;
    bool have_duplicate = false;
    json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (open_objects.size() == 1 && parsed.is_string()) {
                    auto& seen = open_objects.back();
                    const auto& key = parsed.get_ref<const std::string&>();
                    for (const auto& k : seen) {
                        if (k == key && !have_duplicate) {
                            have_duplicate = true;
                            duplicate = key;
                        }
                    }
                    seen.push_back(key);
                }
                break;
            default: break;
        }
        return true;
    };
    json value;
    try {
        value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    } catch (const std::exception&) {
        return std::unexpected(fail("invalid JSON text"));
    }
    if (value.is_discarded()) return std::unexpected(fail("invalid JSON text"));
    if (have_duplicate) return std::unexpected(fail(fmt::format("duplicate field `{}`", duplicate)));
    return value;
}

}  // namespace

json system_to_json(GnssSystem system) { return json(std::string(system_serialised_name(system))); }

std::expected<GnssSystem, IdJsonError> system_from_json(const json& value) {
    if (value.is_string()) return system_from_name(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) {
            return std::unexpected(
                fail(fmt::format("invalid type: {}, expected a map with a single key for enum GnssSystem",
                                 describe(value))));
        }
        auto it = value.begin();
        auto system = system_from_name(it.key());
        if (!system) return system;
        if (!it.value().is_null()) {
            return std::unexpected(fail(fmt::format("invalid type: {}, expected unit variant", describe(it.value()))));
        }
        return system;
    }
    return std::unexpected(fail(fmt::format("invalid type: {}, expected enum GnssSystem", describe(value))));
}

nlohmann::ordered_json satellite_to_json(const GnssSatelliteId& id) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["system"] = std::string(system_serialised_name(id.system));
    out["prn"] = id.prn;
    return out;
}

std::string satellite_to_json_text(const GnssSatelliteId& id) { return satellite_to_json(id).dump(); }

std::expected<GnssSatelliteId, IdJsonError> satellite_from_json(const json& value) {
    if (value.is_array()) {
        if (value.size() != 2) {
            return std::unexpected(
                fail(fmt::format("invalid length {}, expected {} with 2 elements", value.size(), kSatelliteExpected)));
        }
        auto system = system_from_json(value[0]);
        if (!system) return std::unexpected(system.error());
        auto prn = prn_from_json(value[1]);
        if (!prn) return std::unexpected(prn.error());
        return GnssSatelliteId{*system, *prn};
    }
    if (!value.is_object()) {
        return std::unexpected(fail(fmt::format("invalid type: {}, expected {}", describe(value), kSatelliteExpected)));
    }
    auto system_it = value.find("system");
    if (system_it == value.end()) return std::unexpected(fail("missing field `system`"));
    auto prn_it = value.find("prn");
    if (prn_it == value.end()) return std::unexpected(fail("missing field `prn`"));
    auto system = system_from_json(*system_it);
    if (!system) return std::unexpected(system.error());
    auto prn = prn_from_json(*prn_it);
    if (!prn) return std::unexpected(prn.error());
    return GnssSatelliteId{*system, *prn};
}

std::expected<GnssSystem, IdJsonError> system_from_json_text(std::string_view text) {
    auto value = parse_text(text);
    if (!value) return std::unexpected(value.error());
    return system_from_json(*value);
}

std::expected<GnssSatelliteId, IdJsonError> satellite_from_json_text(std::string_view text) {
    auto value = parse_text(text);
    if (!value) return std::unexpected(value.error());
    return satellite_from_json(*value);
}

}  // namespace veldrian_core::id
