// A caster's sourcetable: records one a line, fields separated by ";", ended
// by ENDSOURCETABLE. The reader accepts every text and keeps what does not
// read as its type verbatim; the writer refuses only texts that would break
// the line structure, so parse(to_text(t)) == t.
#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::ntrip::sourcetable {

template <typename T>
struct SourcetableField {
    struct Empty { bool operator==(const Empty&) const = default; };
    struct Raw { std::string text; bool operator==(const Raw&) const = default; };
    std::variant<T, Empty, Raw> state = Empty{};

    const T* value() const { return std::get_if<T>(&state); }
    const std::string* raw() const {
        const Raw* r = std::get_if<Raw>(&state);
        return r ? &r->text : nullptr;
    }
    // NaN compares equal to NaN of the same bits, so a parsed table equals
    // itself read back.
    friend bool operator==(const SourcetableField& a, const SourcetableField& b) {
        if constexpr (std::is_same_v<T, double>) {
            const double* x = a.value();
            const double* y = b.value();
            if (x && y) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
        }
        return a.state == b.state;
    }
};

struct StrAuth {
    enum class Kind : std::uint8_t { None = 0, Basic = 1, Digest = 2, Other = 3 };
    Kind kind = Kind::Other;
    std::string other;  // Other only
    friend bool operator==(const StrAuth&, const StrAuth&) = default;
};

struct StrRecord {
    std::string mountpoint, identifier, format, format_details;
    SourcetableField<std::uint8_t> carrier;
    std::string nav_system, network, country;
    SourcetableField<double> lat_deg, lon_deg;
    SourcetableField<bool> nmea_required, network_solution;
    std::string generator, compression;
    StrAuth authentication;
    SourcetableField<bool> fee;
    SourcetableField<std::uint32_t> bitrate;
    std::string misc;

    std::expected<std::string, error::Error> to_line() const;
    friend bool operator==(const StrRecord&, const StrRecord&) = default;
};

struct CasRecord {
    std::string host;
    SourcetableField<std::uint16_t> port;
    std::string identifier, operator_name;
    SourcetableField<bool> nmea_required;
    std::string country;
    SourcetableField<double> lat_deg, lon_deg;
    std::string fallback_host;
    SourcetableField<std::uint16_t> fallback_port;
    std::string misc;
    friend bool operator==(const CasRecord&, const CasRecord&) = default;
};

struct NetRecord {
    std::string identifier, operator_name;
    StrAuth authentication;
    SourcetableField<bool> fee;
    std::string web_net, web_str, web_reg, misc;
    friend bool operator==(const NetRecord&, const NetRecord&) = default;
};

struct OtherRecord {
    std::string type_tag;  // untrimmed
    std::vector<std::string> fields;
    friend bool operator==(const OtherRecord&, const OtherRecord&) = default;
};

struct SourcetableRecord {
    std::variant<StrRecord, CasRecord, NetRecord, OtherRecord> value;
    // "STR", "CAS", "NET" or "OTHER".
    std::string_view kind() const;
    friend bool operator==(const SourcetableRecord&, const SourcetableRecord&) = default;
};

struct Sourcetable {
    std::vector<SourcetableRecord> records;
    // What the text intake read past.
    format::Diagnostics diagnostics;

    std::expected<std::string, error::Error> to_text() const;
    std::vector<const StrRecord*> streams() const;
    friend bool operator==(const Sourcetable&, const Sourcetable&) = default;
};

std::expected<Sourcetable, error::Error> parse_sourcetable(std::string_view text);

}  // namespace veldrian_core::ntrip::sourcetable
