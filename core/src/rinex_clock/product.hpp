// The RINEX clock product read from text. The source text is the authority:
// the product keeps it whole with the offset of every line, refers to header
// and record lines by index, and re-reads a record from its lines whenever
// it is asked for, so an unedited product writes back byte for byte. From
// the records it derives, once per read, the per-satellite clock series, the
// records outside them and the counts behind the record notices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "rinex_clock/error.hpp"
#include "rinex_clock/header.hpp"
#include "rinex_clock/point.hpp"
#include "rinex_clock/policy.hpp"
#include "rinex_clock/record.hpp"
#include "rinex_clock/typed_record.hpp"

namespace veldrian_core::rinex_clock {

namespace detail {
class DerivedBuilder;
}  // namespace detail

// An optional value kept out of line, copied deeply. A read gives every
// source record a body entry, and almost none of them holds an error or a
// typed record: boxing those keeps the entries a few words wide.
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) noexcept {}
    Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;

    bool has_value() const noexcept { return ptr_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const noexcept { return *ptr_; }
    const T* operator->() const noexcept { return ptr_.get(); }
    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

private:
    std::unique_ptr<T> ptr_;
};

// One header line: a source line by its 0-based index, or a text an edit
// put in its place.
struct HeaderEntry {
    bool edited = false;
    std::size_t index = 0;  // source lines
    std::string text;       // edited lines

    static HeaderEntry source(std::size_t index) { return {false, index, {}}; }
    friend bool operator==(const HeaderEntry& a, const HeaderEntry& b) {
        return a.edited == b.edited && (a.edited ? a.text == b.text : a.index == b.index);
    }
};

struct BodyEntry {
    enum class Kind : std::uint8_t {
        Blank = 0,    // a blank line
        Source = 1,   // a record read from its source lines
        Skipped = 2,  // a record a lossy read could not read, kept verbatim
        Typed = 3,    // a record an edit or a builder holds as a value
    };
    Kind kind = Kind::Blank;
    std::size_t index = 0;       // 0-based line index of the (parent) line
    std::size_t line_count = 1;  // lines the entry spans
    // Skipped records: the refusal and the line it names.
    Boxed<RinexClockError> error;
    std::size_t error_line = 0;
    Boxed<TypedRecord> typed;

    static BodyEntry blank(std::size_t index) { return {Kind::Blank, index, 1, std::nullopt, 0, std::nullopt}; }
    static BodyEntry source(std::size_t index, std::size_t lines) {
        return {Kind::Source, index, lines, std::nullopt, 0, std::nullopt};
    }
    static BodyEntry skipped(std::size_t index, std::size_t lines, RinexClockError error, std::size_t line) {
        return {Kind::Skipped, index, lines, std::move(error), line, std::nullopt};
    }
    static BodyEntry of_typed(TypedRecord record) { return {Kind::Typed, 0, 0, std::nullopt, 0, std::move(record)}; }
    bool is_record() const noexcept { return kind == Kind::Source || kind == Kind::Typed; }
    friend bool operator==(const BodyEntry&, const BodyEntry&) = default;
};

// One AS record's place in its satellite's samples: the instant with the
// spelling it came from and the record's order key.
struct SampleRef {
    Instant instant;
    PointEpochSource source;
    std::uint64_t key = 0;
};

// Per series name (a satellite's canonical text) its samples in (scale,
// instant, order key) order.
using SampleRefs = std::map<std::string, std::vector<SampleRef>, std::less<>>;

// The data derived from the records: the line lists and skipped records,
// and per series name its points, one per instant, the sample with the
// greatest order key winning.
// What a GPS-seconds query needs of one series, row-aligned with its points:
// each point's GPS seconds (NaN where it has none), its bias, and whether
// those seconds are its exact elapsed time; and how many entries keep the
// seconds from being a non-decreasing run of numbers. While none do, a
// query finds its bracket by bisecting these numbers.
struct SeriesGps {
    std::vector<double> seconds;
    std::vector<double> bias;
    std::vector<std::uint8_t> exact;
    std::size_t disorder = 0;

    void assign(const std::vector<ClockPoint>& points);
    // The same from row-aligned entries already worked out for each point.
    void assign(std::vector<double> seconds_of, std::vector<double> bias_of, std::vector<std::uint8_t> exact_of);
    void insert(std::size_t at, const ClockPoint& point);
    void replace(std::size_t at, const ClockPoint& point);
    void erase(std::size_t at);

private:
    // NaN entries in [first, last] and descents between neighbours there.
    std::size_t disorder_in(std::size_t first, std::size_t last) const;
};

struct DerivedData {
    Derived lines;
    std::map<std::string, std::vector<ClockPoint>, std::less<>> series;
    std::map<std::string, SeriesGps, std::less<>> series_gps;
};

// Rows the builders take and the series views give.
using SeriesRow = std::pair<std::string, std::vector<std::pair<double, double>>>;
using InstantSeriesRow = std::pair<std::string, std::vector<std::pair<Instant, double>>>;
using PointRow = std::pair<std::string, std::vector<ClockPoint>>;

class RinexClock {
public:
    // Refuses the text at the first header diagnostic or record that does
    // not read.
    static std::expected<RinexClock, RinexClockError> parse(std::string_view text);
    // Never fails: problems become diagnostics and unreadable records are
    // kept verbatim.
    static RinexClock parse_lossy(std::string_view text);
    // The same reads of a text the product takes over instead of copying.
    static std::expected<RinexClock, RinexClockError> parse_owned(std::string text);
    static RinexClock parse_lossy_owned(std::string text);

    const std::optional<double>& version() const noexcept { return version_; }
    const std::optional<ClockLayout>& layout() const noexcept { return layout_; }
    const std::optional<char>& satellite_system() const noexcept { return satellite_system_; }
    const std::optional<ClockTimeSystem>& time_system() const noexcept { return time_system_; }
    const header::ClockTimeSystemStatus& time_system_status() const noexcept { return status_; }
    const std::optional<astro::time::TimeScale>& time_scale() const noexcept { return time_scale_; }
    const std::string& source() const noexcept { return source_; }
    const std::vector<std::size_t>& line_starts() const noexcept { return line_starts_; }
    const std::vector<HeaderEntry>& header_entries() const noexcept { return header_; }
    const std::vector<BodyEntry>& body_entries() const noexcept { return body_; }
    const std::vector<std::uint64_t>& order_keys() const noexcept { return keys_; }
    const std::vector<std::size_t>& record_positions() const noexcept { return record_positions_; }
    const DerivedData& derived() const noexcept { return derived_; }
    // Every sample of each series in sample order, filed first where a
    // read or a rebuild left them to the edits.
    const SampleRefs& samples() {
        settle_samples();
        return samples_;
    }
    const std::vector<RinexClockDiagnostic>& diagnostics() const noexcept { return diagnostics_; }
    const std::vector<RinexClockNotice>& header_notices() const noexcept { return header_notices_; }
    const std::vector<RinexClockNotice>& notices() const noexcept { return notices_; }
    bool last_column_85() const noexcept { return last_column_85_; }
    const std::optional<astro::time::TimeScale>& constructed_time_scale() const noexcept { return constructed_; }
    const EpochReading& epoch_reading() const noexcept { return epoch_reading_; }

    // Source line `number` (1-based) without its ending; none for 0 and past
    // the last line.
    std::optional<std::string_view> source_line(std::size_t number) const;
    // Appends source line `index` with its own ending; see the definition.
    void push_source(std::string& out, bool& pending, std::size_t index, std::string_view separator) const;
    // The header entries read again by the header reader.
    std::vector<header::ClockHeaderRecord> header_records() const;
    // The record of a source or blank entry read again; none for others.
    std::optional<ClockRecord> record_at_entry(std::size_t entry) const;
    // Every record's view in body order (a source record that no longer
    // reads is left out).
    std::vector<ClockRecord> records() const;
    // The view of the record at a body entry.
    std::expected<ClockRecord, RinexClockError> view_at(std::size_t body_index) const;

    // ------------------------------------------------------------ writing

    // The text under the default (strict) policy.
    std::expected<std::string, RinexClockError> to_rinex_string() const;
    std::expected<policy::ClockWriteResult, RinexClockError> to_rinex_string_with_policy(
        const policy::ClockWritePolicy& policy) const;
    // Whether a typed record would render in this product under the default
    // policy.
    std::expected<void, RinexClockError> check_writable(const TypedRecord& record) const;

    // -------------------------------------------------------------- edits
    // Every edit checks the whole change first: a refusal changes nothing,
    // and an accepted edit leaves the product writable. Indexes count
    // records in records order.

    // The record `values` would make of the record at `body_index`,
    // validated, not stored.
    std::expected<TypedRecord, RinexClockError> edited_record(std::size_t body_index, const ClockRecord& view,
                                                              const std::vector<double>& values) const;
    std::expected<void, RinexClockError> set_record_values(std::size_t index, std::vector<double> values);
    std::expected<void, RinexClockError> insert_record(std::size_t index, const ClockRecord& record);
    std::expected<ClockRecord, RinexClockError> remove_record(std::size_t index);
    // `edit` answers nothing (leave the record) or its new values; every
    // answer is validated before any is applied. Returns the records edited.
    using EditFn = std::function<std::optional<std::vector<double>>(const ClockRecord&)>;
    std::expected<std::size_t, RinexClockError> edit_records(const EditFn& edit);
    // `keep` answers false for the records to remove; returns their number.
    using KeepFn = std::function<bool(const ClockRecord&)>;
    std::size_t retain_records(const KeepFn& keep);
    // Declares another time system in the TIME SYSTEM ID header line.
    std::expected<void, RinexClockError> set_time_system(ClockTimeSystem system);

    // ------------------------------------------- built products and queries

    static std::expected<RinexClock, RinexClockError> from_clock_points(TimeScale time_scale,
                                                                       std::vector<PointRow> rows);
    // A GPST product from (GPS seconds, bias) samples.
    static std::expected<RinexClock, RinexClockError> from_series_rows(const std::vector<SeriesRow>& rows);
    static std::expected<RinexClock, RinexClockError> from_instant_series_rows(
        TimeScale time_scale, const std::vector<InstantSeriesRow>& rows);
    // Per series, the samples that have GPS seconds (GPST and QZSST).
    std::vector<SeriesRow> series_rows() const;
    std::vector<InstantSeriesRow> instant_series_rows() const;
    // The bias of `satellite` at a civil epoch in the product's scale, at an
    // instant, or at GPS seconds: none for an unknown satellite or an epoch
    // outside the samples; refusals for epochs that name no instant.
    std::expected<std::optional<double>, RinexClockError> clock_s(std::string_view satellite,
                                                                  const ClockEpoch& epoch) const;
    std::expected<std::optional<double>, RinexClockError> clock_s_at_instant(std::string_view satellite,
                                                                             const Instant& epoch) const;
    std::expected<std::optional<double>, RinexClockError> clock_s_at_gps_seconds(std::string_view satellite,
                                                                                 double gps_seconds) const;

    // Re-reads the header summary and re-derives every view.
    void rebuild();
    // What rebuild() makes, worked out before anything changes, so that work
    // abandoned on the way (interrupt/interrupt.hpp) leaves the product as it
    // was; `kept`, given, leaves out the body entries it marks 0.
    struct Rebuilt;
    Rebuilt rebuilt(const std::vector<char>* kept) const;
    void take(Rebuilt next);
    // The header summary, its diagnostics and notices from a readout of the
    // header (its records are not kept).
    void adopt_header(header::ClockHeaderReadout readout);
    // The notices from the header notices and the four line lists.
    void refresh_notices();

    // Source text, header and body entries and the constructed time scale.
    friend bool operator==(const RinexClock& a, const RinexClock& b);

private:
    static std::pair<RinexClock, std::optional<RinexClockError>> read(std::string text, bool strict);

    // The product's write layout for typed records: V304 only when its
    // layout is V304; none for a built product whose scale has no system.
    std::optional<ClockLayout> write_layout() const;
    std::expected<void, RinexClockError> attach(std::size_t body_index);
    std::expected<void, RinexClockError> detach(std::size_t body_index, const ClockRecord& view);
    // Finds again the restated records of the run of samples at `probe`'s
    // instant in series `name` after an edit changed the run; `gone` is the
    // line of a read record the edit took out of it.
    std::expected<void, RinexClockError> restate_run(const std::string& name, const SampleRef& probe,
                                                     std::optional<std::size_t> gone);
    std::uint64_t order_key_before(std::size_t body_position);
    // Files every record that has a sample, in body order, read in
    // `layout` with `reading` (of the entries `kept` marks, when given).
    void file_records(detail::DerivedBuilder& builder, const std::optional<ClockLayout>& layout,
                      const EpochReading& reading, const std::vector<char>* kept) const;
    // Only the edits place samples among the others: a read or a rebuild
    // leaves the samples to the first edit, which files the records again
    // before it changes anything.
    void settle_samples();
    // The points shown for a series name, or none.
    const std::vector<ClockPoint>* series_of(std::string_view satellite) const;

    std::optional<double> version_;
    std::optional<ClockLayout> layout_;
    std::optional<char> satellite_system_;
    std::optional<ClockTimeSystem> time_system_;
    header::ClockTimeSystemStatus status_;
    std::optional<astro::time::TimeScale> time_scale_;
    std::string source_;
    std::vector<std::size_t> line_starts_;
    std::vector<HeaderEntry> header_;
    std::vector<BodyEntry> body_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::size_t> record_positions_;
    DerivedData derived_;
    SampleRefs samples_;
    bool samples_pending_ = false;
    std::vector<RinexClockDiagnostic> diagnostics_;
    std::vector<RinexClockNotice> header_notices_;
    std::vector<RinexClockNotice> notices_;
    bool last_column_85_ = false;
    std::optional<astro::time::TimeScale> constructed_;
    EpochReading epoch_reading_;
};

}  // namespace veldrian_core::rinex_clock
