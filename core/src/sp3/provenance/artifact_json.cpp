/*
 * Reads the JSON text of one artifact record into an Sp3ArtifactIdentity, or gives the text of the
 * first refusal. The record reader runs first with check_field as its test of single values, so
 * the later steps take fields by position without testing their kinds again. After that the schema
 * version, the compression name, the two product identities and the distribution source are judged
 * in this order, which decides the message when several are bad.
 */
#include "sp3/provenance/artifact_json.hpp"

#include <array>

#include "data/identity.hpp"
#include "format/json.hpp"

namespace veldrian_core::sp3::provenance {

namespace {

namespace json = format::json;

// A name's position is the index used by the cases of check_field and by the f[...] reads below,
// so all three must change together.
constexpr std::array<std::string_view, 10> kFields = {
    "schema_version",  "requested_identity",  "resolved_identity", "distribution_source", "official_filename",
    "product_sha256", "product_byte_length", "archive_sha256",    "archive_byte_length", "compression"};
constexpr std::array<bool, 10> kOptional{};

// Gives nothing for an acceptable value. At index 0, the integer 256 is an "invalid value" for u8,
// while a string is an "invalid type".
std::optional<std::string> check_field(std::size_t index, const json::Value& v) {
    switch (index) {
        case 1:
        case 2: return std::nullopt;  // read as product identities afterwards
        case 0:
        case 6:
        case 8: {
            const char* expected = index == 0 ? "u8" : "u64";
            if (v.kind == json::Value::Kind::Number) {
                const auto n = json::number_facts(v.text);
                if (n.is_integer && !n.negative && (index != 0 || n.magnitude <= 255)) return std::nullopt;
                if (n.is_integer) return "invalid value: " + json::describe(v) + ", expected " + expected;
            }
            return "invalid type: " + json::describe(v) + ", expected " + expected;
        }
        default:
            if (v.kind == json::Value::Kind::String) return std::nullopt;
            return "invalid type: " + json::describe(v) + ", expected a string";
    }
}

}  // namespace

std::expected<Sp3ArtifactIdentity, std::string> artifact_identity_from_json(std::string_view text) {
    auto root = json::parse(text);
    if (!root) return std::unexpected(root.error().message);
    const json::RecordShape shape{"struct Sp3ArtifactIdentityInput", kFields, kOptional, true};
    auto fields = json::read_record(text, *root, shape, check_field);
    if (!fields) return std::unexpected(fields.error().message);
    const auto& f = *fields;
    // check_field has admitted 0 to 255, so 2 is refused here but 300 already in the reader.
    if (json::number_facts(f[0]->text).magnitude != 1) {
        return std::unexpected(std::string("unsupported SP3 artifact identity schema version"));
    }
    const std::string requested_text = json::compact(*f[1]);
    const std::string resolved_text = json::compact(*f[2]);
    const std::string& compression_text = f[9]->text;
    data::ArchiveCompression compression = data::ArchiveCompression::None;
    if (compression_text == "gzip") {
        compression = data::ArchiveCompression::Gzip;
    } else if (compression_text == "unix_compress") {
        compression = data::ArchiveCompression::UnixCompress;
    } else if (compression_text != "none") {
        return std::unexpected(std::string("unknown archive compression"));
    }
    auto requested = data::identity_from_json(requested_text);
    if (!requested) return std::unexpected(requested.error().message);
    auto resolved = data::identity_from_json(resolved_text);
    if (!resolved) return std::unexpected(resolved.error().message);
    auto source = data::distribution_source_from_text(f[3]->text);
    if (!source) return std::unexpected(source.error().message);
    // The filename, digests and lengths are copied unjudged; an empty digest or a zero length is
    // refused later, by Sp3MergeInputIdentity::make.
    Sp3ArtifactIdentity a;
    a.requested_identity = std::move(*requested);
    a.resolved_identity = std::move(*resolved);
    a.distribution_source = *source;
    a.official_filename = f[4]->text;
    a.product_sha256 = f[5]->text;
    a.product_byte_length = json::number_facts(f[6]->text).magnitude;
    a.archive_sha256 = f[7]->text;
    a.archive_byte_length = json::number_facts(f[8]->text).magnitude;
    a.compression = compression;
    return a;
}

}  // namespace veldrian_core::sp3::provenance
