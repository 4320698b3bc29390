#include "astro/oem/blocks.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "validate/numbers.hpp"

namespace veldrian_core::astro::oem::blocks {

namespace kvn = format::kvn;

bool contains(std::span<const std::string_view> keywords, std::string_view key) {
    for (const std::string_view k : keywords) {
        if (k == key) return true;
    }
    return false;
}

std::expected<void, OemError> check_repeats(const kvn::FieldMap& fields) {
    if (auto conflict = fields.first_conflict(&kvn::every_key_but_comment)) {
        return std::unexpected(OemError::duplicate_field(std::move(conflict->key), std::move(conflict->first_value),
                                                         std::move(conflict->conflicting_value)));
    }
    return {};
}

std::expected<std::string, OemError> req_text(const kvn::FieldMap& fields, const char* keyword) {
    if (auto value = fields.get(keyword)) return std::string(*value);
    return std::unexpected(OemError::missing_field(keyword));
}

std::optional<std::string> opt_text(const kvn::FieldMap& fields, std::string_view keyword) {
    if (auto value = fields.get(keyword)) return std::string(*value);
    return std::nullopt;
}

std::expected<OemMetadata, OemError> parse_metadata(const kvn::FieldMap& fields, std::vector<std::string> comments) {
    OemMetadata m;
    m.comments = std::move(comments);
    const std::pair<std::string*, const char*> leading[] = {{&m.object_name, "OBJECT_NAME"},
                                                            {&m.object_id, "OBJECT_ID"},
                                                            {&m.center_name, "CENTER_NAME"},
                                                            {&m.ref_frame, "REF_FRAME"}};
    for (const auto& [target, keyword] : leading) {
        auto value = req_text(fields, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        *target = std::move(*value);
    }
    m.ref_frame_epoch = opt_text(fields, "REF_FRAME_EPOCH");
    const std::pair<std::string*, const char*> times[] = {
        {&m.time_system, "TIME_SYSTEM"}, {&m.start_time, "START_TIME"}, {&m.stop_time, "STOP_TIME"}};
    for (const auto& [target, keyword] : times) {
        auto value = req_text(fields, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        *target = std::move(*value);
    }
    m.useable_start_time = opt_text(fields, "USEABLE_START_TIME");
    m.useable_stop_time = opt_text(fields, "USEABLE_STOP_TIME");
    m.interpolation = opt_text(fields, "INTERPOLATION");
    if (auto degree = fields.get("INTERPOLATION_DEGREE")) {
        auto value = validate::strict_int<std::uint32_t>(*degree, "INTERPOLATION_DEGREE");
        if (!value) {
            return std::unexpected(
                OemError::invalid_field("INTERPOLATION_DEGREE", input_error_kind(value.error().kind)));
        }
        m.interpolation_degree = *value;
    }
    return m;
}

void fill_header(Oem& oem, const kvn::FieldMap& fields) {
    oem.classification = opt_text(fields, "CLASSIFICATION");
    oem.creation_date = opt_text(fields, "CREATION_DATE");
    oem.originator = opt_text(fields, "ORIGINATOR");
    oem.message_id = opt_text(fields, "MESSAGE_ID");
}

std::expected<double, validate::FieldError> fast_f64(std::string_view text, const char* name) {
    // from_chars takes neither a leading '+' nor a D exponent, and answers
    // overflow, underflow and the words inf and nan in its own way: all of
    // those go to strict_f64, which alone decides them.
    if (!text.empty() && text.front() != '+') {
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(value)) return value;
    }
    return validate::strict_f64(text, name);
}

std::expected<double, OemError> read_value(std::string_view text, const char* name) {
    auto value = fast_f64(text, name);
    if (!value) return std::unexpected(OemError::invalid_field(name, input_error_kind(value.error().kind)));
    return *value;
}

}  // namespace veldrian_core::astro::oem::blocks
