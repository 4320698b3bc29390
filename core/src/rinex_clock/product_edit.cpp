// Record edits, the time-system change and the re-derivation of a product's
// views. Every edit validates the whole change before it touches anything;
// single-record edits patch the derived data by search, batch edits and the
// time-system change re-derive it once.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "interrupt/interrupt.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/product.hpp"
#include "rinex_clock/product_internal.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock {
namespace {

using Error = RinexClockError;
using detail::instant_order;
using detail::kKeyStep;
using detail::read_order_key;
using detail::sample_less;

// The top of the key range. saturating_add stops here, because a key that wrapped round to a small
// number would sort ahead of the records it should follow.
constexpr std::uint64_t kMaxKey = ~std::uint64_t{0};

// Answers an index that names no record, and also a failed lookup between the samples, the keys
// and the body, where a sample's key leads to no sampled record.
Error no_record() { return Error::invalid_input("index", "no record at this index"); }

// The test subtracts rather than adds, so it cannot itself overflow. With a = kMaxKey - 3 and b =
// 5, a is above kMaxKey - 5 and the result is kMaxKey.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxKey - b ? kMaxKey : a + b; }

// Needs `lines` in ascending order. It removes at most one entry, and a line that is not listed
// leaves the list as it is.
void erase_line(std::vector<std::size_t>& lines, std::size_t line) {
    const auto at = std::lower_bound(lines.begin(), lines.end(), line);
    if (at != lines.end() && *at == line) lines.erase(at);
}

// The spelling a record's sample carries: a typed record keeps its own, a
// read record its civil fields.
PointEpochSource source_of(const BodyEntry& entry, const ClockRecord& view) {
    if (entry.kind == BodyEntry::Kind::Typed) return entry.typed->sample_source();
    return PointEpochSource::civil(view.civil);
}

// The key of a record's series. attach and detach both take it from here, so a record is looked
// for under the same name it was filed under.
const std::string& series_name(const ClockRecord& view) { return view.satellite ? *view.satellite : view.name; }

// Whether a record supplies a clock sample. Callers read *epoch and values.front() without a
// further check once this holds, so both conditions have to stay in the test.
bool samples_record(const ClockRecord& view) {
    return view.record_type == ClockRecordType::AS && view.epoch && !view.values.empty();
}

}  // namespace

// ------------------------------------------------------------------ views

std::vector<ClockRecord> RinexClock::records() const {
    // A record that does not read under the current layout and epoch reading is left out, so the
    // result can be shorter than record_positions_.
    std::vector<ClockRecord> out;
    out.reserve(record_positions_.size());
    for (std::size_t k = 0; k < record_positions_.size(); ++k) {
        interrupt::poll_at_line(k);
        auto view = view_at(record_positions_[k]);
        if (view) out.push_back(std::move(*view));
    }
    return out;
}

// Takes an index into body_, not a record index; callers translate through record_positions_
// first. A source entry is parsed from the text again on each call and a typed one is viewed under
// epoch_reading_, so the same entry can yield another epoch once the time system changes. Blank
// and skipped entries give no_record.
std::expected<ClockRecord, RinexClockError> RinexClock::view_at(std::size_t body_index) const {
    if (body_index >= body_.size()) return std::unexpected(no_record());
    const BodyEntry& entry = body_[body_index];
    if (entry.kind == BodyEntry::Kind::Typed) return entry.typed->view(epoch_reading_);
    if (entry.kind != BodyEntry::Kind::Source) return std::unexpected(no_record());
    auto read = read_record_at(source_, line_starts_, entry.index, layout_, epoch_reading_);
    if (!read) return std::unexpected(std::move(read.error().error));
    return std::move(read->record);
}

// The pointer refers into derived_, so it must not be held across an edit or a rebuild. Null means
// that the satellite has no series.
const std::vector<ClockPoint>* RinexClock::series_of(std::string_view satellite) const {
    const auto found = derived_.series.find(satellite);
    return found == derived_.series.end() ? nullptr : &found->second;
}

// --------------------------------------------------- derived data upkeep

void RinexClock::refresh_notices() {
    // Starts again from the header's notices, so record notices of an earlier state do not pile
    // up. It has to run after each change to derived_.lines.
    notices_ = header_notices_;
    detail::record_notices(notices_, derived_.lines);
}

// The outcome of a derivation, held apart from the product. Work that is abandoned half way loses
// this value and leaves the members alone; take then moves it in.
struct RinexClock::Rebuilt {
    header::ClockHeaderReadout head;
    EpochReading epoch_reading;
    DerivedData derived;
};

// Derives from every body entry, as a null mask drops none, and adopts the result at once.
void RinexClock::rebuild() { take(rebuilt(nullptr)); }

// Reads the members and writes to `next` alone. `kept` is a mask indexed like body_, zero for an
// entry to leave out, which lets retain_records derive the views of what stays before it drops
// anything.
RinexClock::Rebuilt RinexClock::rebuilt(const std::vector<char>* kept) const {
    Rebuilt next;
    header::ClockHeaderReadout& head = next.head;
    // A constructed product takes its header facts from its time scale instead of header lines.
    // System, layout and version are filled in when built_system knows the scale; otherwise they
    // keep their defaults.
    if (constructed_) {
        head.time_scale = *constructed_;
        head.time_system = header::ClockTimeSystemStatus{header::ClockTimeSystemStatus::Constructed{}};
        head.satellite_system = satellite_system_;
        if (const auto built = detail::built_system(*constructed_)) {
            head.system = built->system;
            head.layout = built->layout;
            head.version = built->layout == ClockLayout::V304 ? 3.04 : 3.00;
        }
    } else {
        std::vector<header::HeaderLine> lines;
        lines.reserve(header_.size());
        for (const HeaderEntry& entry : header_) {
            if (!entry.edited) {
                lines.push_back({entry.index + 1, header::header_entry_content(source_, line_starts_, entry.index)});
            } else {
                lines.push_back({std::nullopt, entry.text});
            }
        }
        head = header::read_header(lines);
    }
    // Must precede the filing of records below, since their epochs are read under this reading.
    next.epoch_reading = detail::epoch_reading_of(head.time_scale, head.system);

    for (std::size_t k = 0; k < body_.size(); ++k) {
        interrupt::poll_at_line(k);
        const BodyEntry& entry = body_[k];
        // The header reading knows nothing of the body, so the errors stored with skipped entries
        // are added to its diagnostics on each derivation.
        if (entry.kind == BodyEntry::Kind::Skipped && (kept == nullptr || (*kept)[k])) {
            head.diagnostics.push_back(RinexClockDiagnostic{*entry.error, entry.error_line});
        }
    }
    // Uses the layout just read, not layout_, which still describes the product as it was before
    // take.
    detail::DerivedBuilder builder(head.layout);
    file_records(builder, head.layout, next.epoch_reading, kept);
    next.derived = builder.finish();
    return next;
}

// Adopts a finished derivation. The notices come last because they are put together from the
// header's notices and the new derived_.lines.
void RinexClock::take(Rebuilt next) {
    adopt_header(std::move(next.head));
    epoch_reading_ = next.epoch_reading;
    derived_ = std::move(next.derived);
    // The sample lists serve single-record edits, so they are not filled here. The flag makes
    // settle_samples file them when such an edit first needs them.
    samples_.clear();
    samples_pending_ = true;
    refresh_notices();
}

// Feeds the body to the builder in body order, each record with its order key. Layout and reading
// are parameters because rebuilt calls this while the members still hold the old ones.
void RinexClock::file_records(detail::DerivedBuilder& builder, const std::optional<ClockLayout>& layout,
                              const EpochReading& reading, const std::vector<char>* kept) const {
    for (std::size_t k = 0; k < body_.size(); ++k) {
        // Each record is read again: a product of weeks at 5 s is millions.
        interrupt::poll_at_line(k);
        if (kept != nullptr && !(*kept)[k]) continue;
        const BodyEntry& entry = body_[k];
        switch (entry.kind) {
            case BodyEntry::Kind::Blank:
            case BodyEntry::Kind::Skipped: break;
            case BodyEntry::Kind::Source: {
                // A source record that fails to read adds nothing to the views, and the walk goes
                // on.
                auto read = read_record_at(source_, line_starts_, entry.index, layout, reading);
                if (read) builder.add(read->record, keys_[k]);
                break;
            }
            case BodyEntry::Kind::Typed: {
                // The typed record's own spelling is handed over beside the view, the same choice
                // source_of makes when a single record is attached.
                const PointEpochSource source = entry.typed->sample_source();
                builder.add(entry.typed->view(reading), keys_[k], &source);
                break;
            }
        }
    }
}

// Abandoned on the way, the samples stay pending and are filed afresh by
// the next edit.
void RinexClock::settle_samples() {
    // Has to run before attach, detach or order_key_before, which read or rewrite samples_. The
    // body is filed a second time for the sample lists alone; the derived data that finish returns
    // is dropped, since derived_ is already current.
    if (!samples_pending_) return;
    detail::DerivedBuilder builder(layout_);
    file_records(builder, layout_, epoch_reading_, nullptr);
    samples_.clear();
    builder.finish(&samples_);
    samples_pending_ = false;
}

// Finds a key for an entry about to go in at body position `p`, strictly between its neighbours'
// keys. keys_ runs parallel to body_ and ascends, and lookups bisect it, so a key out of order
// would make other records unreachable. Call it before body_ and keys_ grow, as it reads keys_[p -
// 1] and keys_[p].
std::uint64_t RinexClock::order_key_before(std::size_t p) {
    const auto midpoint = [&]() -> std::optional<std::uint64_t> {
        const std::uint64_t lower = p == 0 ? 0 : keys_[p - 1];
        // Past the last entry the upper bound is two steps on, so the midpoint lands one kKeyStep
        // after the last key unless the addition saturates.
        const std::uint64_t upper = p < keys_.size() ? keys_[p] : saturating_add(lower, 2 * kKeyStep);
        // Asks for at least one whole number strictly between the bounds: 7 and 9 give 8, while 7
        // and 8 give nothing. Halving the difference instead of the sum keeps the arithmetic from
        // overflowing.
        if (saturating_add(lower, 1) < upper) return lower + (upper - lower) / 2;
        return std::nullopt;
    };
    if (const auto key = midpoint()) return *key;
    // No gap is left here, so all keys are spaced out again. The old keys are kept because the
    // samples know their records by key: the place of a sample's key in `old` is its body index,
    // and that index gives its new key. The order does not change, so the sorted sample lists stay
    // sorted.
    const std::vector<std::uint64_t> old = keys_;
    for (std::size_t i = 0; i < keys_.size(); ++i) keys_[i] = read_order_key(i);
    for (auto& [name, samples] : samples_) {
        for (SampleRef& sample : samples) {
            const auto at = std::lower_bound(old.begin(), old.end(), sample.key);
            sample.key = old.empty() ? kKeyStep : read_order_key(static_cast<std::size_t>(at - old.begin()));
        }
    }
    return midpoint().value_or(kMaxKey);
}

// Files one body entry in the samples, the series, the GPS cache and the line lists. The entry and
// its key must already be in place, and the samples settled.
std::expected<void, RinexClockError> RinexClock::attach(std::size_t body_index) {
    auto view = view_at(body_index);
    if (!view) return std::unexpected(std::move(view.error()));
    const BodyEntry& entry = body_[body_index];
    if (samples_record(*view)) {
        const std::string& name = series_name(*view);
        SampleRef sample{*view->epoch, source_of(entry, *view), keys_[body_index]};
        // Samples at one instant stand side by side, the later record after the earlier. The last
        // of such a run supplies the series point.
        auto& samples = samples_[name];
        const auto at = std::lower_bound(samples.begin(), samples.end(), sample, sample_less);
        const auto placed = samples.insert(at, sample);
        const auto next = placed + 1;
        // With records keyed 10 and 20 at one instant, a new record keyed 15 finds 20 after it and
        // the point stays; one keyed 30 has no equal follower and takes the point over.
        const bool later_record_wins =
            next != samples.end() && instant_order(next->instant, next->source, sample.instant, sample.source) == 0;
        if (!later_record_wins) {
            // The first value is the bias and the rest are the additional values. samples_record
            // has made sure that there is a first one.
            ClockPoint point{sample.instant, sample.source, AdditionalValues(std::span(view->values).subspan(1)),
                             view->values.front()};
            auto& points = derived_.series[name];
            const auto spot = std::lower_bound(points.begin(), points.end(), point, [](const ClockPoint& a,
                                                                                         const ClockPoint& b) {
                return instant_order(a.epoch, a.source, b.epoch, b.source) < 0;
            });
            const auto at = static_cast<std::size_t>(spot - points.begin());
            // The cache holds one entry per point at the same index, so each change to `points` is
            // matched by one to the cache. The cache is updated first, while `point` still has its
            // contents; it is moved from right after.
            SeriesGps& cache = derived_.series_gps[name];
            if (spot != points.end() && instant_order(spot->epoch, spot->source, point.epoch, point.source) == 0) {
                cache.replace(at, point);
                *spot = std::move(point);
            } else {
                cache.insert(at, point);
                points.insert(spot, std::move(point));
            }
        }
        // Runs even when a later record keeps the point, since the new record may still disagree
        // with its neighbours at that instant.
        if (auto restated = restate_run(name, sample, std::nullopt); !restated) {
            return std::unexpected(std::move(restated.error()));
        }
    }
    Derived::note_lines(derived_.lines, *view, layout_, false);
    return {};
}

// Works out afresh which records at the probe's instant restate one another with other values. Its
// caller has already updated samples_; `gone` is the line of a record that has just left the run,
// whose pairs must go too.
std::expected<void, RinexClockError> RinexClock::restate_run(const std::string& name, const SampleRef& probe,
                                                             std::optional<std::size_t> gone) {
    struct Member {
        std::size_t line = 0;
        ClockRecord view;
    };
    std::vector<Member> run;
    // detach removes a list that has become empty, so a missing one is an ordinary case: the run
    // is empty and just the pairs naming `gone` are dropped.
    if (const auto list = samples_.find(name); list != samples_.end()) {
        const auto& samples = list->second;
        // Both tests look at the instant and not at the key, so they select the whole run of
        // records at that instant.
        const auto before = [&](const SampleRef& s) {
            return instant_order(s.instant, s.source, probe.instant, probe.source) < 0;
        };
        const auto within = [&](const SampleRef& s) {
            return instant_order(s.instant, s.source, probe.instant, probe.source) == 0;
        };
        for (auto at = std::partition_point(samples.begin(), samples.end(), before);
             at != samples.end() && within(*at); ++at) {
            // The place of a sample's key in keys_ is the record's body index. A key that is not
            // found means the samples and the body disagree, and the edit reports an error instead
            // of reading a neighbour.
            const auto key = std::lower_bound(keys_.begin(), keys_.end(), at->key);
            if (key == keys_.end() || *key != at->key) return std::unexpected(no_record());
            auto view = view_at(static_cast<std::size_t>(key - keys_.begin()));
            if (!view) return std::unexpected(std::move(view.error()));
            if (!samples_record(*view)) return std::unexpected(no_record());
            // Zero stands for a record without a source line.
            const std::size_t line = view->line.value_or(0);
            run.push_back({line, std::move(*view)});
        }
    }
    // Every pair this run held names a line of its records, or the one that
    // left it.
    auto& restated = derived_.lines.restated;
    // Zero matches nothing here, so records without a line cannot remove pairs that belong to
    // other instants.
    const auto of_run = [&](std::size_t line) {
        if (line == 0) return false;
        if (gone && line == *gone) return true;
        return std::any_of(run.begin(), run.end(), [&](const Member& m) { return m.line == line; });
    };
    std::erase_if(restated, [&](const RestatedRecord& r) { return of_run(r.line) || of_run(r.replaced_line); });
    for (std::size_t k = 1; k < run.size(); ++k) {
        const Member& earlier = run[k - 1];
        const Member& later = run[k];
        if (earlier.line == 0 || later.line == 0) continue;
        const std::span<const double> a(earlier.view.values);
        const std::span<const double> b(later.view.values);
        if (detail::same_values(a.front(), a.subspan(1), b.front(), b.subspan(1))) continue;
        const RestatedRecord pair{later.line, earlier.line};
        // Inserts at the sorted place, because this search relies on the list being in order.
        restated.insert(std::lower_bound(restated.begin(), restated.end(), pair), pair);
    }
    return {};
}

// Takes one record out of the derived data. `view` must be the record as it was filed, and its
// entry and key must still stand in the body; the caller replaces or erases them afterwards.
std::expected<void, RinexClockError> RinexClock::detach(std::size_t body_index, const ClockRecord& view) {
    const BodyEntry& entry = body_[body_index];
    if (samples_record(view)) {
        const std::string& name = series_name(view);
        const auto list = samples_.find(name);
        if (list == samples_.end()) return std::unexpected(no_record());
        auto& samples = list->second;
        const SampleRef sample{*view.epoch, source_of(entry, view), keys_[body_index]};
        const auto at = std::lower_bound(samples.begin(), samples.end(), sample, sample_less);
        // The key has to match as well as the instant, or another record at the same instant would
        // be removed in its place.
        if (at == samples.end() || at->key != sample.key) return std::unexpected(no_record());
        const auto same = [&](const SampleRef& other) {
            return instant_order(other.instant, other.source, sample.instant, sample.source) == 0;
        };
        // The record supplied the point if no sample at its instant follows it.
        const bool was_point = at + 1 == samples.end() || !same(*(at + 1));
        std::optional<ClockPoint> replacement;
        // The record before it at the same instant then supplies the point. It is read before
        // anything is erased, so a failed lookup leaves the derived data untouched, and `at - 1`
        // is still valid.
        if (was_point && at != samples.begin() && same(*(at - 1))) {
            const auto key = std::lower_bound(keys_.begin(), keys_.end(), (at - 1)->key);
            if (key == keys_.end() || *key != (at - 1)->key) return std::unexpected(no_record());
            auto previous = view_at(static_cast<std::size_t>(key - keys_.begin()));
            if (!previous) return std::unexpected(std::move(previous.error()));
            if (!samples_record(*previous)) return std::unexpected(no_record());
            replacement = ClockPoint{(at - 1)->instant, (at - 1)->source,
                                     AdditionalValues(std::span(previous->values).subspan(1)),
                                     previous->values.front()};
        }
        samples.erase(at);
        // If a later record supplies the point, the series stays as it is.
        if (was_point) {
            auto& points = derived_.series[name];
            const auto spot = std::lower_bound(points.begin(), points.end(), sample, [](const ClockPoint& a,
                                                                                        const SampleRef& b) {
                return instant_order(a.epoch, a.source, b.instant, b.source) < 0;
            });
            SeriesGps& cache = derived_.series_gps[name];
            if (spot != points.end() && instant_order(spot->epoch, spot->source, sample.instant, sample.source) == 0) {
                const auto at = static_cast<std::size_t>(spot - points.begin());
                if (replacement) {
                    // The cache takes its copy first, as the next line moves the replacement's
                    // contents away.
                    cache.replace(at, *replacement);
                    *spot = std::move(*replacement);
                } else {
                    points.erase(spot);
                    cache.erase(at);
                }
            }
            // An empty series is removed from both maps, so that series_of answers null and the
            // row views do not list a satellite without points.
            if (points.empty()) {
                derived_.series.erase(name);
                derived_.series_gps.erase(name);
            }
        }
        // Ends the life of `samples`, which refers into this list. `name` refers into `view` and
        // stays usable for the call below.
        if (samples.empty()) samples_.erase(list);
        if (auto restated = restate_run(name, sample, view.line); !restated) {
            return std::unexpected(std::move(restated.error()));
        }
    }
    // The line lists are keyed by source line, so a record without one has nothing to take out of
    // them.
    if (view.line) {
        const std::size_t line = *view.line;
        auto& lines = derived_.lines;
        if (view.record_type != ClockRecordType::AS) {
            const auto skip = std::lower_bound(lines.skips.begin(), lines.skips.end(), line,
                                               [](const RinexClockSkip& s, std::size_t l) { return s.line < l; });
            if (skip != lines.skips.end() && skip->line == line) lines.skips.erase(skip);
        }
        for (auto* list :
             {&lines.surplus_lines, &lines.other_layout_lines, &lines.whitespace_lines, &lines.trailing_text_lines}) {
            erase_line(*list, line);
        }
    }
    return {};
}

// ------------------------------------------------------------------ edits

std::expected<TypedRecord, RinexClockError> RinexClock::edited_record(std::size_t body_index,
                                                                      const ClockRecord& view,
                                                                      const std::vector<double>& values) const {
    // Builds the typed record that is to replace an entry and changes nothing in the product, so a
    // refused edit costs nothing to undo.
    if (auto checked = check_record_values(values); !checked) return std::unexpected(checked.error());
    // Positions count from zero: a surplus value at position 3 calls for at least four new values.
    // Fewer would silently lose a value the record carries.
    std::size_t highest = 0;
    for (const auto& [position, value] : view.surplus_values) highest = std::max(highest, position);
    if (!view.surplus_values.empty() && !(values.size() > highest)) {
        return std::unexpected(Error::invalid_input(
            "values", "the record carries values beyond its declared count; the new values must restate them"));
    }
    TypedRecord record;
    const BodyEntry& entry = body_[body_index];
    // A typed entry is copied whole, which keeps the form of its epoch. A source record becomes
    // typed here and takes over its civil fields, seconds text and trailing text, so that just the
    // values differ.
    if (entry.kind == BodyEntry::Kind::Typed) {
        record = *entry.typed;
    } else {
        record.record_type = view.record_type;
        record.name = view.satellite ? *view.satellite : view.name;
        record.epoch = TypedRecord::CivilEpoch{view.civil, view.seconds_text};
        record.trailing_text = view.trailing_text;
    }
    record.values = values;
    // A constructed product without a layout skips the check, as there is no layout to write the
    // record in.
    if (!constructed_ || layout_) {
        if (auto writable = check_writable(record); !writable) return std::unexpected(writable.error());
    }
    return record;
}

// The order matters: the new record is checked before anything is detached, detach needs the old
// entry in the body, and attach needs the new one. The order key does not change, so the record
// keeps its rank among records at the same instant.
std::expected<void, RinexClockError> RinexClock::set_record_values(std::size_t index, std::vector<double> values) {
    if (index >= record_positions_.size()) return std::unexpected(no_record());
    settle_samples();
    const std::size_t body_index = record_positions_[index];
    auto view = view_at(body_index);
    if (!view) return std::unexpected(std::move(view.error()));
    auto record = edited_record(body_index, *view, values);
    if (!record) return std::unexpected(std::move(record.error()));
    if (auto detached = detach(body_index, *view); !detached) return std::unexpected(std::move(detached.error()));
    body_[body_index] = BodyEntry::of_typed(std::move(*record));
    if (auto attached = attach(body_index); !attached) return std::unexpected(std::move(attached.error()));
    refresh_notices();
    return {};
}

// Puts the record ahead of the one now at `index`; an index equal to the record count appends. All
// checks on the record come before the first change to the body.
std::expected<void, RinexClockError> RinexClock::insert_record(std::size_t index, const ClockRecord& record) {
    if (!record.surplus_values.empty()) {
        return std::unexpected(
            Error::invalid_input("surplus_values", "a written record states only its declared values"));
    }
    if (auto checked = check_record_values(record.values); !checked) return std::unexpected(checked.error());
    if (index > record_positions_.size()) return std::unexpected(Error::invalid_input("index", "past the end of the records"));
    std::string name;
    if (record.record_type == ClockRecordType::AS) {
        if (!record.satellite) {
            return std::unexpected(Error::invalid_input("satellite", "not a RINEX satellite identifier"));
        }
        name = *record.satellite;
    } else {
        name = record.name;
    }
    if (const auto layout = write_layout()) {
        const std::string_view field = record.record_type == ClockRecordType::AS ? "satellite" : "name";
        if (auto named = validate_name(name, field, *layout == ClockLayout::V304); !named) {
            return std::unexpected(named.error());
        }
    }
    const auto leap_label_refused = [&] {
        return Error::invalid_input("epoch", "a 23:59:60 label names no epoch in a continuous time scale");
    };
    std::optional<Instant> instant;
    if (time_scale_) {
        // A second of 60 is a leap second label, which UTC alone among the scales can name.
        if (*time_scale_ != TimeScale::Utc && record.civil.second == 60) return std::unexpected(leap_label_refused());
        auto converted = civil_to_instant(*time_scale_, record.civil);
        if (!converted) return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
        instant = *converted;
    } else if (time_system_ == ClockTimeSystem::Irn && record.civil.second == 60) {
        return std::unexpected(leap_label_refused());
    }
    TypedRecord typed;
    // A constructed product stores the instant and keeps the civil fields as its spelling. A
    // product read from text stores the civil fields, so a later change of time system can read
    // them anew.
    if (constructed_) {
        if (!instant) return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
        typed.epoch = TypedRecord::InstantEpoch{*instant, PointEpochSource::civil(record.civil)};
    } else {
        typed.epoch = TypedRecord::CivilEpoch{record.civil, record.seconds_text};
    }
    typed.name = std::move(name);
    typed.values = record.values;
    typed.record_type = record.record_type;
    typed.trailing_text = record.trailing_text;
    if (auto writable = check_writable(typed); !writable) return std::unexpected(writable.error());

    // Record indexes leave out blank and skipped entries. With records at body positions 0, 2 and
    // 3 in a body of 5, index 1 goes in at 2 and index 3 goes in at 5, after all entries.
    const std::size_t position = index == record_positions_.size() ? body_.size() : record_positions_[index];
    // Must come before the key is chosen, since that may renumber the keys the samples hold.
    settle_samples();
    const std::uint64_t key = order_key_before(position);
    body_.insert(body_.begin() + static_cast<std::ptrdiff_t>(position), BodyEntry::of_typed(std::move(typed)));
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(position), key);
    // Shifts the positions before the new one is added, which would otherwise be moved as well.
    // Inserting at 2 turns 0, 2, 3 into 0, 3, 4, and then into 0, 2, 3, 4.
    for (std::size_t& p : record_positions_) {
        if (p >= position) ++p;
    }
    record_positions_.insert(record_positions_.begin() + static_cast<std::ptrdiff_t>(index), position);
    if (auto attached = attach(position); !attached) return std::unexpected(std::move(attached.error()));
    refresh_notices();
    return {};
}

// Detaches while the entry and its key are still there to be looked up, then erases all three
// parallel traces of the record and returns the view taken before.
std::expected<ClockRecord, RinexClockError> RinexClock::remove_record(std::size_t index) {
    if (index >= record_positions_.size()) return std::unexpected(no_record());
    settle_samples();
    const std::size_t body_index = record_positions_[index];
    auto view = view_at(body_index);
    if (!view) return std::unexpected(std::move(view.error()));
    if (auto detached = detach(body_index, *view); !detached) return std::unexpected(std::move(detached.error()));
    body_.erase(body_.begin() + static_cast<std::ptrdiff_t>(body_index));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(body_index));
    record_positions_.erase(record_positions_.begin() + static_cast<std::ptrdiff_t>(index));
    // Later entries have moved down by one: with records at 0, 2 and 4, removing the second leaves
    // 0 and 3.
    for (std::size_t& p : record_positions_) {
        if (p > body_index) --p;
    }
    refresh_notices();
    return std::move(*view);
}

// Asks `edit` about each record in order and collects the answers first; no answer leaves a record
// alone. A record that cannot be read or an answer that is refused ends the call with the product
// unchanged. The count returned covers all answers, even those that repeat the old values.
std::expected<std::size_t, RinexClockError> RinexClock::edit_records(const EditFn& edit) {
    std::vector<std::pair<std::size_t, TypedRecord>> changes;
    for (std::size_t k = 0; k < record_positions_.size(); ++k) {
        interrupt::poll_at_line(k);
        const std::size_t position = record_positions_[k];
        auto view = view_at(position);
        if (!view) return std::unexpected(std::move(view.error()));
        auto answer = edit(*view);
        if (!answer) continue;
        auto record = edited_record(position, *view, *answer);
        if (!record) return std::unexpected(std::move(record.error()));
        changes.emplace_back(position, std::move(*record));
    }
    // The edited entries go in for the views to be derived; abandoned on
    // the way, the old entries go back.
    std::vector<std::pair<std::size_t, BodyEntry>> previous;
    // Reserved ahead so that the list does not have to grow while entries are being exchanged.
    previous.reserve(changes.size());
    for (auto& [position, record] : changes) {
        previous.emplace_back(position, std::exchange(body_[position], BodyEntry::of_typed(std::move(record))));
    }
    Rebuilt next = [&] {
        try {
            return rebuilt(nullptr);
        } catch (...) {
            for (auto& [position, entry] : previous) body_[position] = std::move(entry);
            throw;
        }
    }();
    take(std::move(next));
    return changes.size();
}

std::size_t RinexClock::retain_records(const KeepFn& keep) {
    // The answers and the views of what stays come first: abandoned on the
    // way, the product is left as it was.
    std::vector<char> kept(body_.size(), 1);
    // `kept` starts with every entry staying; the walk clears the records that `keep` turns down.
    std::size_t removed = 0;
    for (std::size_t k = 0; k < body_.size(); ++k) {
        interrupt::poll_at_line(k);
        if (!body_[k].is_record()) continue;
        auto view = view_at(k);
        // A record that does not read is not put to `keep` and stays in the product.
        if (view && !keep(*view)) {
            kept[k] = 0;
            ++removed;
        }
    }
    // Runs while body_ and keys_ are still whole, so the mask, the entries and the keys share one
    // index.
    Rebuilt next = rebuilt(&kept);
    std::vector<BodyEntry> body;
    std::vector<std::uint64_t> keys;
    std::vector<std::size_t> positions;
    body.reserve(body_.size() - removed);
    keys.reserve(keys_.size() - removed);
    for (std::size_t k = 0; k < body_.size(); ++k) {
        if (!kept[k]) continue;
        // The size before the push is the index the entry is about to get, so the positions come
        // out right without any later shift.
        if (body_[k].is_record()) positions.push_back(body.size());
        body.push_back(std::move(body_[k]));
        // Keys are carried over, not renumbered. Dropping some leaves the others in ascending
        // order, and the gaps give room for later insertions.
        keys.push_back(keys_[k]);
    }
    body_ = std::move(body);
    keys_ = std::move(keys);
    record_positions_ = std::move(positions);
    take(std::move(next));
    return removed;
}

// Builds the new header aside, reads it on trial and tests each record against it before it swaps
// anything in. One record that does not fit the new system refuses the whole change.
std::expected<void, RinexClockError> RinexClock::set_time_system(ClockTimeSystem system) {
    if (constructed_) {
        return std::unexpected(Error::invalid_input(
            "time_system", "a product built from series rows states its time scale on every epoch"));
    }
    if (header_.empty()) {
        return std::unexpected(
            Error::invalid_input("time_system", "the product has no header section to declare a time system in"));
    }
    // A product with no known layout gets the V300 form of the line.
    const std::string line =
        header::render_time_system_line(system, layout_ == ClockLayout::V304 ? ClockLayout::V304 : ClockLayout::V300);
    // The view points into the entry's own text or into source_, so it must not outlive the entry.
    const auto text_of = [&](const HeaderEntry& entry) -> std::string_view {
        return entry.edited ? std::string_view(entry.text)
                            : header::header_entry_content(source_, line_starts_, entry.index);
    };
    std::vector<HeaderEntry> entries;
    entries.reserve(header_.size() + 1);
    bool placed = false;
    bool replaced = false;
    const HeaderEntry fresh{true, 0, line};
    for (const HeaderEntry& entry : header_) {
        const auto label = header::identify_label(text_of(entry));
        // The first time system line is replaced where it stands and any further one is dropped.
        // If the new line already went in ahead of a later label, an old line found after it is
        // dropped as well.
        if (label && label->first == header::kTimeSystemKind) {
            if (!replaced && !placed) entries.push_back(fresh);
            replaced = true;
            placed = true;
            continue;
        }
        // With no time system line met so far, the new one goes ahead of the first label whose
        // kind ranks after it.
        if (label && !placed && label->first > header::kTimeSystemKind) {
            entries.push_back(fresh);
            placed = true;
        }
        entries.push_back(entry);
    }
    // No label gave a place, so the line goes just before the last header entry. The check for an
    // empty header above makes end() - 1 valid.
    if (!placed) entries.insert(entries.end() - 1, fresh);

    std::vector<header::HeaderLine> lines;
    lines.reserve(entries.size());
    for (const HeaderEntry& entry : entries) {
        lines.push_back({entry.edited ? std::nullopt : std::optional<std::size_t>(entry.index + 1), text_of(entry)});
    }
    const header::ClockHeaderReadout readout = header::read_header(lines);
    // Any diagnostic in the trial reading refuses the change, and the first one is reported.
    if (!readout.diagnostics.empty()) return std::unexpected(readout.diagnostics.front().error);
    const EpochReading reading = detail::epoch_reading_of(readout.time_scale, readout.system);
    for (std::size_t k = 0; k < body_.size(); ++k) {
        interrupt::poll_at_line(k);
        const BodyEntry& entry = body_[k];
        if (entry.kind == BodyEntry::Kind::Source) {
            // Reads with the trial layout and reading, not the members, which still describe the
            // old header.
            auto read = read_record_at(source_, line_starts_, entry.index, readout.layout, reading);
            if (!read) return std::unexpected(std::move(read.error().error));
        } else if (entry.kind == BodyEntry::Kind::Typed) {
            const auto* civil = std::get_if<TypedRecord::CivilEpoch>(&entry.typed->epoch);
            // An instant epoch states its own scale, so the header's time system has no bearing on
            // it.
            if (civil == nullptr) continue;
            if (reading.continuous && civil->fields.second == 60) {
                return std::unexpected(
                    Error::invalid_input("epoch", "a 23:59:60 label names no epoch in a continuous time scale"));
            }
            // Without a resolved scale there is nothing to convert to, and the civil fields are
            // accepted as they stand.
            if (reading.scale && !civil_to_instant(*reading.scale, civil->fields)) {
                return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
            }
        }
    }
    // The new header goes in for the views to be derived; abandoned on the
    // way, the old one goes back.
    std::swap(header_, entries);
    Rebuilt next = [&] {
        try {
            return rebuilt(nullptr);
        } catch (...) {
            // Since the first swap `entries` holds the old header, so swapping again restores it
            // before the exception goes on.
            std::swap(header_, entries);
            throw;
        }
    }();
    take(std::move(next));
    return {};
}

}  // namespace veldrian_core::rinex_clock
