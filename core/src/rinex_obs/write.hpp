// The RINEX observation writer and the RINEX 2 downgrade: header and body
// rendering, the checks made before writing, the read-back proof, the
// stated-list operations of version 2 files, the RINEX 2 name search, column
// layout and order search, and the list rewriting of the downgrade.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rinex_obs/model.hpp"
#include "rinex_obs/write_error.hpp"

namespace veldrian_core::rinex_obs::write {

// The common return type of the steps that can fail. Callers must test it before using the value;
// Result<void> carries nothing but success or the error.
template <class T>
using Result = std::expected<T, RinexObsWriteError>;
using Names = std::vector<std::string>;
using EventNames = std::vector<std::pair<std::size_t, Names>>;
using Changes = std::vector<ObsDowngradeChange>;

// ---- header records -------------------------------------------------------
std::string header_line(std::string_view content, std::string_view label);
void push_header_line(std::string& out, std::string_view content, std::string_view label);
std::vector<std::string> obs_types_v2_lines(const Names& names);
void write_phase_shift(std::string& out, const ObsPhaseShift& shift);
void write_glonass_cod_phs_bis(std::string& out, const std::vector<GlonassBiasEntry>& entries);
Result<void> validate_leap_seconds(const ObsLeapSeconds& leap_seconds, double version);
// Returns nothing, so it cannot report a bad value to its caller. Problems have to be found by the
// functions returning Result, such as check_counts_declared, before the text is rendered.
void write_header(const RinexObs& product, std::string& out, const Names* rinex2_types);
Result<void> check_counts_declared(const RinexObs& product);

// ---- RINEX 2 stated lists -------------------------------------------------
std::set<GnssSystem> rinex2_observed_systems(const RinexObs& p);
EventNames rinex2_event_names(const RinexObs& p);
std::vector<std::string> rinex2_union_read(const RinexObs& p, GnssSystem system, const Names& names,
                                           const EventNames& event_names);
CodeLists rinex2_rebuilt_declared(const RinexObs& p, const Names& names);
std::vector<GnssSystem> rinex2_unstated_systems(const RinexObs& p, const Names& names);
// Edits the product in place and takes the caller's change list by reference, so several steps can
// add to one list.
void remove_unstated_lists(RinexObs& p, const Names& names, Changes& changes);
Result<CodeLists> rinex2_stated_lists_from(const RinexObs& p, const CodeLists& lists);
CodeLists rinex2_declared_after_downgrade(const RinexObs& p);
std::string rinex2_system_field(const RinexObs& p);
// Header-level forms of the operations above, given the observed systems.
GnssSystem rinex2_fallback_system(const ObsHeader& h);
// Takes the observed systems as an argument, so a caller that has them from
// rinex2_observed_systems need not go through the product again.
std::string rinex2_system_field_of(const ObsHeader& h, const std::set<GnssSystem>& observed);
CodeLists rinex2_rebuilt_declared_of(const ObsHeader& h, const std::set<GnssSystem>& observed, const Names& names);
std::vector<std::string> rinex2_union_read_of(double version, GnssSystem system, const Names& names,
                                              const EventNames& event_names);

// ---- RINEX 2 names and columns --------------------------------------------
struct Rinex2ObsLayout {
    // The names are shared by all systems, while columns holds a separate vector for each. Its
    // optional indexes allow a position to have no counterpart in a given system, so test them
    // before use.
    Names names;
    std::map<GnssSystem, std::vector<std::optional<std::size_t>>> columns;
};
std::vector<std::string> rinex2_obs_code_candidates(GnssSystem system, std::string_view code, double version);
Result<Names> rinex2_names_for(const RinexObs& p, const CodeLists& lists);
// Both name searches can fail, but rinex2_obs_columns has no error in its return type. Call one of
// them first where a failure must be reported.
Result<Names> rinex2_names(const RinexObs& p);
Rinex2ObsLayout rinex2_obs_columns(const RinexObs& p);

// The column order of a layout that every constellation reads back alike,
// scoring the most codes kept at their list index, within a fixed budget.
std::vector<std::size_t> search_observation_order(const RinexObs& p, const Rinex2ObsLayout& layout);

// ---- body ------------------------------------------------------------------
struct Layout {
    std::vector<std::string> declared;
    // An entry may be empty, so a position must be tested before it is used as an index.
    std::vector<std::optional<std::size_t>> positions;
    // Starts false, so a layout counts as different from the union until code sets this
    // explicitly.
    bool equals_union = false;
};

// Holds the layouts used while the body is checked and written. It keeps references to the product
// and timeline and a plain pointer to the version 2 names, so all three must outlive it; the event
// names are its own copy.
class EpochLayouts {
public:
    EpochLayouts(const RinexObs& product, const ObsHeaderTimeline& timeline, const Names* v2_names,
                 EventNames event_names);
    // Call this before layout: it is not const and so can fill the cache, which the const lookups
    // cannot do. Its result has the type that layout and type_count take as their key.
    std::size_t prepare(std::size_t epoch_index, GnssSystem system);
    // Returns a pointer, so callers must allow for null before reading the layout.
    const Layout* layout(std::size_t key, GnssSystem system) const;
    // The null pointer is the only mark of the other format versions. Passing an empty name list
    // instead still selects version 2.
    bool version2() const { return v2_names_ != nullptr; }
    std::size_t type_count(std::size_t key) const;
    const ObsHeader& header_in_force(std::size_t epoch_index) const { return timeline_.at(epoch_index); }
    const RinexObs& product() const { return product_; }
    // The union list of a system as the written text states it.
    const std::vector<std::string>& union_list(GnssSystem system);

private:
    const RinexObs& product_;
    const ObsHeaderTimeline& timeline_;
    const Names* v2_names_;
    EventNames event_names_;
    // The optional separates a key that was handled and has no layout from a key that is not in
    // the map yet. Growth of an unordered_map leaves references to its elements valid.
    std::unordered_map<std::size_t, std::optional<Layout>> cache_;
    std::map<GnssSystem, std::vector<std::string>> v2_unions_;
};

void push_obs_value(std::string& line, const ObsValue& value, double factor);
void write_sat_record(std::string& out, GnssSystem system, std::uint8_t number, const std::vector<ObsValue>& values,
                      const std::vector<std::string>& codes, const std::vector<ObsScaleFactor>& scale_factors);
// Receives neither codes nor scale factors, unlike write_sat_record, so a value is known here by
// its position alone. The satellite is not passed either and must be written elsewhere.
void write_sat_record_v2(std::string& out, const std::vector<ObsValue>& values, std::size_t type_count);
void write_body(const std::vector<ObsEpoch>& epochs, std::string& out, EpochLayouts& layouts);
void rewrite_event_records(std::size_t epoch_index, ObsEpoch& epoch, const std::vector<std::string>* replacement,
                           Changes& changes, double version);

// ---- checks and proof ------------------------------------------------------
Result<void> check_values_declared(const RinexObs& p, const std::vector<ObsEpoch>& epochs, EpochLayouts& layouts);
// Takes the product as const and returns a new one, so the caller's data stays unchanged for later
// comparison.
RinexObs as_written(const RinexObs& p, const Names* rinex2_types);
std::optional<std::string> describe_records_difference(std::size_t epoch_index, std::string_view label,
                                                       const SatelliteValues& expected,
                                                       const SatelliteValues& actual);
// Needs the finished text, so it comes after rendering. Give it the same rinex2_types as
// write_header, or text and expectation describe different column lists.
Result<void> check_reads_back(const RinexObs& p, std::string_view text, const Names* rinex2_types);
// Takes the names by value, so they stay intact even if the caller's list belongs to the product
// being changed.
void leave_implied(RinexObs& p, const std::vector<GnssSystem>& systems, Names names);
std::string clipped(std::string text);

// ---- downgrade -------------------------------------------------------------
Result<std::pair<RinexObs, Changes>> downgrade_lists(const RinexObs& source, RinexObs product, Changes changes,
                                                     double version);

}  // namespace veldrian_core::rinex_obs::write
