// The GNSS constellation catalogue: one record per satellite saying which
// system and PRN (GLONASS: orbital slot) a NORAD-catalogued object serves,
// built from CelesTrak element-set feeds, overlaid with NAVCEN GPS status
// pages, validated against product satellite lists, compared between
// snapshots and written as CSV. Nothing is fetched and no clock is read.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/omm/omm.hpp"
#include "id/id.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::constellation {

using id::GnssSystem;

struct ConstellationError {
    enum class Kind : std::uint8_t {
        NoPrn,
        NoNoradId,
        NavcenNotUtf8,
        NavcenByteOrderMark,
        NavcenNoGpsRows,
        NavcenInvalidInteger,
        Sp3Validation,
    };
    Kind kind = Kind::NoPrn;
    std::optional<std::string> object_name;  // NoPrn, NoNoradId
    const char* field = "";                  // NavcenInvalidInteger: static field name
    std::string value;                       // NavcenInvalidInteger: trimmed cell text
    std::string message;                     // Sp3Validation
    std::string display() const;
};

struct CelestrakSource {
    std::string group;
    std::optional<std::string> object_name;
    std::optional<std::string> object_id;
    std::optional<std::string> epoch;  // YYYY-MM-DDThh:mm:ss.uuuuuu
    std::optional<std::string> block_type;
    friend bool operator==(const CelestrakSource&, const CelestrakSource&) = default;
};

struct NavcenSource {
    std::optional<std::uint16_t> svn;
    std::optional<std::string> block_type;
    std::optional<std::string> plane;
    std::optional<std::string> slot;
    std::optional<std::string> clock;
    std::optional<std::string> nanu_type;
    std::optional<std::string> nanu_subject;
    bool active_nanu = false;
    friend bool operator==(const NavcenSource&, const NavcenSource&) = default;
};

struct RecordSource {
    std::optional<CelestrakSource> celestrak;
    std::optional<NavcenSource> navcen;
    std::optional<NavcenSource> navcen_conflict;
    friend bool operator==(const RecordSource&, const RecordSource&) = default;
};

struct Record {
    GnssSystem system = GnssSystem::Gps;
    std::uint16_t prn = 0;  // GLONASS: orbital slot
    std::optional<std::uint16_t> svn;
    std::uint32_t norad_id = 0;
    std::string sp3_id;
    std::optional<std::int8_t> fdma_channel;
    bool active = true;
    bool usable = true;
    RecordSource source;
    friend bool operator==(const Record&, const Record&) = default;
};

struct SkippedOmm {
    std::optional<std::string> object_name;
    std::optional<std::uint32_t> norad_id;
    friend bool operator==(const SkippedOmm&, const SkippedOmm&) = default;
};

struct LenientCatalog {
    std::vector<Record> records;
    std::vector<SkippedOmm> skipped;
};

// ---- Element-set input ----

std::expected<Record, ConstellationError> record_from_omm(GnssSystem system, const astro::omm::Omm& omm);
std::expected<std::vector<Record>, ConstellationError> from_celestrak_omm(GnssSystem system,
                                                                          std::span<const astro::omm::Omm> omms);
LenientCatalog from_celestrak_omm_lenient(GnssSystem system, std::span<const astro::omm::Omm> omms);

// System letter and the PRN zero-padded to two digits ("G07", "R13", "C101").
std::string gnss_sp3_id(GnssSystem system, std::uint16_t prn);
// The CelesTrak group of a system ("gps-ops", "glo-ops", ...).
std::string_view celestrak_group(GnssSystem system);
std::optional<std::uint16_t> galileo_prn_for_gsat(std::uint32_t gsat);
std::optional<std::uint16_t> glonass_slot_for_number(std::uint32_t number);

// Name matching (ASCII letters folded, every other byte exact).
std::optional<std::size_t> find_ci(std::string_view haystack, std::string_view needle, std::size_t from = 0);
bool contains_word_ci(std::string_view haystack, std::string_view word);
// A PRN of one to three digits (leading zeros skipped) closed by ")".
std::optional<std::uint16_t> prn_at(std::string_view text);
// Leading blanks, then the longest digit run as u16.
std::optional<std::uint16_t> leading_uint(std::string_view text);

// ---- Validation, differences, CSV ----

using SystemPrn = std::pair<GnssSystem, std::uint16_t>;

struct Validation {
    std::vector<std::string> missing_sp3_ids;
    std::vector<SystemPrn> duplicate_prns;
    std::vector<std::uint32_t> duplicate_norad_ids;
    std::vector<SystemPrn> inactive_unusable_prns;
    std::vector<std::string> extra_sp3_ids;
    bool has_findings() const;
    friend bool operator==(const Validation&, const Validation&) = default;
};

template <class T>
struct FieldChange {
    GnssSystem system = GnssSystem::Gps;
    std::uint16_t prn = 0;
    T from{};
    T to{};
    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

struct Diff {
    std::vector<Record> added;
    std::vector<Record> removed;
    std::vector<FieldChange<std::uint32_t>> norad_reassigned;
    std::vector<FieldChange<std::string>> sp3_id_changed;
    std::vector<FieldChange<std::optional<std::uint16_t>>> svn_changed;
    std::vector<FieldChange<std::optional<std::int8_t>>> fdma_channel_changed;
    std::vector<FieldChange<bool>> activity_changed;
    std::vector<FieldChange<bool>> usability_changed;
    bool has_findings() const;
};

Validation validate(std::span<const Record> records);
Validation validate_against_sp3_ids(std::span<const Record> records, std::span<const std::string> ids);
std::expected<void, ConstellationError> validate_against_sp3_ids_strict(std::span<const Record> records,
                                                                        std::span<const std::string> ids);
Diff diff(std::span<const Record> previous, std::span<const Record> current);
std::string to_csv(std::span<const Record> records, bool title_booleans);
// Texts of `a` absent from `b`, in the order of `a`, repeats kept.
std::vector<std::string> set_difference(std::span<const std::string> a, std::span<const std::string> b);

// ---- NAVCEN status pages ----

struct NavcenStatus {
    GnssSystem system = GnssSystem::Gps;
    std::uint16_t prn = 0;
    std::optional<std::uint16_t> svn;
    bool usable = true;
    bool active_nanu = false;
    std::optional<std::string> nanu_type;
    std::optional<std::string> nanu_subject;
    std::optional<std::string> plane;
    std::optional<std::string> slot;
    std::optional<std::string> block_type;
    std::optional<std::string> clock;
    friend bool operator==(const NavcenStatus&, const NavcenStatus&) = default;
};
// "NavcenStatus { system: Gps, prn: 5, svn: Some(48), ... }"
std::string navcen_status_debug(const NavcenStatus& status);

std::expected<std::vector<NavcenStatus>, ConstellationError> parse_navcen(std::string_view bytes);
std::expected<NavcenStatus, ConstellationError> navcen_status_from_row(std::string_view row);
std::vector<std::string_view> navcen_rows(std::string_view html);
std::vector<std::string_view> td_inners(std::string_view row, std::string_view marker);
// Every cell of a row once: its opening tag text (from "<td" up to ">")
// and its inner text, so a row's fields are picked without rescanning it.
struct NavcenCell {
    std::string_view tag;
    std::string_view inner;
    // Where the text after the first "views-field-field-" of the tag starts
    // (npos when there is none), and whether the tag holds another one.
    std::size_t field_tail = std::string_view::npos;
    bool more_fields = false;
    // Whether the tag names the field: holds "views-field-field-" + name.
    bool names_field(std::string_view field_name) const;
};
std::vector<NavcenCell> row_cells(std::string_view row);
std::vector<std::string> cell_texts(std::span<const NavcenCell> cells, std::string_view field_name);
std::expected<NavcenStatus, ConstellationError> status_from_cells(std::span<const NavcenCell> cells);
std::vector<std::string> navcen_texts(std::string_view row, std::string_view field_name);
std::string clean_html(std::string_view fragment);
// The satellite rows of a page in page order (UTF-8 checked, at least one
// row), shared by both page readers.
std::expected<std::vector<std::string_view>, ConstellationError> satellite_rows(std::string_view bytes);
std::expected<std::uint16_t, ConstellationError> parse_positive_int(std::string_view text, const char* field);

struct NavcenTiming {
    enum class Kind : std::uint8_t { NotApplicable = 0, Parsed = 1, Unparseable = 2 };
    Kind kind = Kind::NotApplicable;
    std::int64_t start_unix_us = 0;  // Parsed only
    std::int64_t end_unix_us = 0;
    std::string_view name() const;  // "not_applicable", "parsed", "unparseable"
    friend bool operator==(const NavcenTiming& a, const NavcenTiming& b) {
        return a.kind == b.kind &&
               (a.kind != Kind::Parsed || (a.start_unix_us == b.start_unix_us && a.end_unix_us == b.end_unix_us));
    }
};

struct NavcenAssessment {
    NavcenStatus status;  // `usable` at the instant
    std::int64_t evaluated_at_unix_us = 0;
    std::optional<std::string> outage_start;
    NavcenTiming timing;
    friend bool operator==(const NavcenAssessment&, const NavcenAssessment&) = default;
};

std::expected<std::vector<NavcenAssessment>, ConstellationError> parse_navcen_at(std::string_view bytes,
                                                                                 std::int64_t evaluated_at_unix_us);
std::optional<std::int64_t> utc_from_ordinal(std::int32_t year, std::uint16_t day_of_year, std::uint8_t hour,
                                             std::uint8_t minute);
bool valid_day_of_year(std::int32_t year, std::uint32_t day_of_year);
std::optional<std::uint32_t> parse_ascii_digits(std::string_view text, std::size_t& position, std::size_t count);

// Stable sort by PRN that moves each value once: the order is found on
// indices, so large rows are not shuffled through the merge passes.
template <class T, class Prn>
std::vector<T> sorted_by_prn(std::vector<T> values, Prn prn) {
    std::vector<std::size_t> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    veldrian_core::algorithm::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return prn(values[a]) < prn(values[b]); });
    std::vector<T> out;
    out.reserve(values.size());
    for (const std::size_t i : order) out.push_back(std::move(values[i]));
    return out;
}

// ---- NAVCEN merge ----

std::vector<Record> merge_navcen(std::span<const Record> records, std::span<const NavcenStatus> statuses);
std::vector<Record> merge_navcen_at(std::span<const Record> records, std::span<const NavcenAssessment> assessments);
Record merge_status(const Record& record, const NavcenStatus& status);
NavcenSource navcen_source(const NavcenStatus& status);

}  // namespace veldrian_core::constellation
