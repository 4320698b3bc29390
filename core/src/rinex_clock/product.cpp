#include "rinex_clock/product.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "format/text_intake.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_common/free_text.hpp"
#include "rinex_clock/product_internal.hpp"
#include "validate/numbers.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rinex_clock {
namespace {

using astro::time::TimeScale;

using detail::DerivedBuilder;
using detail::read_order_key;

std::string_view trim_right(std::string_view text) {
    const std::string_view trimmed = validate::trim_white_space(text);
    if (trimmed.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

bool ends_header(std::string_view text) {
    if (text.find("END OF HEADER") == std::string_view::npos) return false;
    const std::string_view body = trim_right(text);
    return body.size() >= 13 && body.ends_with("END OF HEADER");
}

// The last non-blank column among 65 to 84 of a V304 parent line that
// states a second value, if any.
std::optional<bool> last_column_flag(std::string_view parent) {
    for (std::size_t col = std::min<std::size_t>(parent.size(), 85); col > 65; --col) {
        if (parent[col - 1] != ' ') return col - 1 == 84;
    }
    return std::nullopt;
}

}  // namespace

std::size_t SeriesGps::disorder_in(std::size_t first, std::size_t last) const {
    std::size_t count = 0;
    if (seconds.empty()) return 0;
    last = std::min(last, seconds.size() - 1);
    for (std::size_t k = first; k <= last; ++k) {
        if (std::isnan(seconds[k])) ++count;
        if (k > first && seconds[k - 1] > seconds[k]) ++count;
    }
    return count;
}

namespace {

// Whether `seconds`, a point's GPS seconds, is its exact elapsed time: the
// GPS seconds it was built from, or a whole second of civil fields (an
// integer count well inside a double's exact range), either of them
// restating the point's split exactly.
bool exact_gps_seconds(const ClockPoint& point, double seconds) {
    if (std::isnan(seconds)) return false;
    const auto* split = std::get_if<JulianDateSplit>(&point.epoch.repr);
    if (split == nullptr) return false;
    if (const auto* g = std::get_if<PointEpochSource::GpsSeconds>(&point.source.value)) {
        const auto back = gps_seconds_split(g->seconds);
        return point.epoch.scale == TimeScale::Gpst && g->seconds == seconds && back && *back == *split;
    }
    if (const auto* c = std::get_if<PointEpochSource::Civil>(&point.source.value)) {
        if (c->fields.microsecond != 0 || c->fields.femtosecond != 0 || !(std::fabs(seconds) < 9e15)) return false;
        const auto back = civil_to_julian_split(c->fields, point.epoch.scale);
        return back && *back == *split;
    }
    return false;
}

double gps_or_nan(const ClockPoint& point) {
    return point.gps_seconds().value_or(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

void SeriesGps::assign(const std::vector<ClockPoint>& points) {
    seconds.clear();
    bias.clear();
    exact.clear();
    seconds.reserve(points.size());
    bias.reserve(points.size());
    exact.reserve(points.size());
    for (const ClockPoint& point : points) {
        seconds.push_back(gps_or_nan(point));
        bias.push_back(point.bias_s);
        exact.push_back(exact_gps_seconds(point, seconds.back()));
    }
    disorder = disorder_in(0, seconds.size());
}

void SeriesGps::assign(std::vector<double> seconds_of, std::vector<double> bias_of,
                       std::vector<std::uint8_t> exact_of) {
    seconds = std::move(seconds_of);
    bias = std::move(bias_of);
    exact = std::move(exact_of);
    disorder = disorder_in(0, seconds.size());
}

void SeriesGps::insert(std::size_t at, const ClockPoint& point) {
    const std::size_t first = at == 0 ? 0 : at - 1;
    disorder -= disorder_in(first, at);
    const auto offset = static_cast<std::ptrdiff_t>(at);
    seconds.insert(seconds.begin() + offset, gps_or_nan(point));
    bias.insert(bias.begin() + offset, point.bias_s);
    exact.insert(exact.begin() + offset, exact_gps_seconds(point, seconds[at]));
    disorder += disorder_in(first, at + 1);
}

void SeriesGps::replace(std::size_t at, const ClockPoint& point) {
    const std::size_t first = at == 0 ? 0 : at - 1;
    disorder -= disorder_in(first, at + 1);
    seconds[at] = gps_or_nan(point);
    bias[at] = point.bias_s;
    exact[at] = exact_gps_seconds(point, seconds[at]);
    disorder += disorder_in(first, at + 1);
}

void SeriesGps::erase(std::size_t at) {
    const std::size_t first = at == 0 ? 0 : at - 1;
    disorder -= disorder_in(first, at + 1);
    const auto offset = static_cast<std::ptrdiff_t>(at);
    seconds.erase(seconds.begin() + offset);
    bias.erase(bias.begin() + offset);
    exact.erase(exact.begin() + offset);
    disorder += disorder_in(first, at);
}

namespace detail {

std::weak_ordering instant_order(const Instant& a, const PointEpochSource& sa, const Instant& b,
                                 const PointEpochSource& sb) {
    if (a.scale != b.scale) return a.scale < b.scale ? std::weak_ordering::less : std::weak_ordering::greater;
    if (const auto order = compare_elapsed({a, sa}, {b, sb})) return *order;
    return epoch_cmp(a, b);
}

bool sample_less(const SampleRef& a, const SampleRef& b) {
    const auto order = instant_order(a.instant, a.source, b.instant, b.source);
    if (order != 0) return order < 0;
    return a.key < b.key;
}

EpochReading epoch_reading_of(const std::optional<TimeScale>& scale, const std::optional<ClockTimeSystem>& system) {
    return EpochReading{scale, scale ? *scale != TimeScale::Utc : system == ClockTimeSystem::Irn};
}

std::optional<BuiltSystem> built_system(TimeScale scale) {
    switch (scale) {
        case TimeScale::Utc: return BuiltSystem{ClockTimeSystem::Utc, ClockLayout::V300};
        case TimeScale::Tai: return BuiltSystem{ClockTimeSystem::Tai, ClockLayout::V300};
        case TimeScale::Gpst: return BuiltSystem{ClockTimeSystem::Gps, ClockLayout::V300};
        case TimeScale::Gst: return BuiltSystem{ClockTimeSystem::Gal, ClockLayout::V300};
        case TimeScale::Bdt: return BuiltSystem{ClockTimeSystem::Bds, ClockLayout::V304};
        case TimeScale::Qzsst: return BuiltSystem{ClockTimeSystem::Qzs, ClockLayout::V304};
        default: return std::nullopt;
    }
}

bool same_values(double bias, std::span<const double> more, double other_bias, std::span<const double> other_more) {
    // Bit for bit, so that a NaN restated as a NaN is the same value.
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    return same(bias, other_bias) && std::equal(more.begin(), more.end(), other_more.begin(), other_more.end(), same);
}

void DerivedBuilder::reserve(std::size_t records) { samples_.reserve(records); }

DerivedBuilder::SampleList& DerivedBuilder::list_of(std::string_view name) {
    auto found = lists_.find(name);
    if (found == lists_.end()) found = lists_.emplace(std::string(name), SampleList{}).first;
    return found->second;
}

void DerivedBuilder::push(SampleList& list, std::uint32_t epoch, std::uint64_t key, std::span<const double> values,
                          std::size_t line) {
    const auto index = static_cast<std::uint32_t>(samples_.size());
    Sample& sample = samples_.emplace_back();
    sample.epoch = epoch;
    sample.key = key;
    sample.line = line;
    sample.bias = values.front();
    const std::span<const double> more = values.subspan(1);
    if (more.size() > kMaxAdditionalValues) {
        sample.additional_count = kMaxAdditionalValues + 1;
        overflow_.emplace(index, std::vector<double>(more.begin(), more.end()));
    } else {
        std::copy(more.begin(), more.end(), sample.additional.begin());
        sample.additional_count = static_cast<std::uint32_t>(more.size());
    }
    list.push_back(index);
}

void DerivedBuilder::note_other(ClockRecordType type, std::string_view name,
                                const validate::ValidCivilFemtosecond& civil, std::span<const double> values,
                                std::size_t line) {
    const char type_digit = static_cast<char>('0' + static_cast<int>(type));
    const auto is_key = [&](const std::string& key) {
        return key.size() == name.size() + 1 && key[0] == type_digit && std::string_view(key).substr(1) == name;
    };
    LastRecord* found = nullptr;
    if (other_next_ < last_other_.size() && is_key(*last_other_[other_next_].key)) {
        found = &last_other_[other_next_];
    } else {
        other_key_.assign(1, type_digit);
        other_key_ += name;
        const auto [at, fresh] = other_index_.try_emplace(other_key_, static_cast<std::uint32_t>(last_other_.size()));
        if (fresh) {
            LastRecord& added = last_other_.emplace_back();
            added.key = &at->first;
            found = &added;
        } else {
            found = &last_other_[at->second];
        }
    }
    if (found->line != 0 && found->civil == civil) {
        const std::span<const double> held(found->values);
        if (!same_values(held.front(), held.subspan(1), values.front(), values.subspan(1))) {
            data_.lines.restated.push_back({line, found->line});
        }
    }
    other_next_ = static_cast<std::size_t>(found - last_other_.data()) + 1;
    found->civil = civil;
    found->values.assign(values.begin(), values.end());
    found->line = line;
}

void DerivedBuilder::add(const ClockRecord& record, std::uint64_t key, const PointEpochSource* source) {
    if (record.record_type == ClockRecordType::AS && record.epoch && !record.values.empty()) {
        const std::string& name = record.satellite ? *record.satellite : record.name;
        Epoch& epoch = epochs_.emplace_back();
        epoch.instant = *record.epoch;
        epoch.source = source ? *source : PointEpochSource::civil(record.civil);
        push(list_of(name), static_cast<std::uint32_t>(epochs_.size() - 1), key, record.values, record.line.value_or(0));
    } else if (record.epoch && !record.values.empty() && record.line.value_or(0) != 0) {
        note_other(record.record_type, record.name, record.civil, record.values, *record.line);
    }
    Derived::note_lines(data_.lines, record, layout_, true);
}

void DerivedBuilder::add(const RecordScan& record, std::uint64_t key) {
    if (record.record_type == ClockRecordType::AS && record.epoch && record.value_count > 0) {
        const std::string_view name = record.series_name();
        SampleList* list = nullptr;
        const char letter = name.size() == 3 ? name[0] : '\0';
        const bool indexed = record.satellite && letter >= 'A' && letter <= 'Z';
        const std::size_t slot =
            indexed ? static_cast<std::size_t>(letter - 'A') * 100 + static_cast<std::size_t>(name[1] - '0') * 10 +
                          static_cast<std::size_t>(name[2] - '0')
                    : 0;
        if (indexed) list = by_satellite_[slot];
        if (list == nullptr) {
            list = &list_of(name);
            if (indexed) by_satellite_[slot] = list;
        }
        // Records that read one epoch of the reader's memo have the same
        // instant and civil fields: they share one epoch entry.
        if (record.epoch_serial == 0 || record.epoch_serial != last_serial_) {
            Epoch& epoch = epochs_.emplace_back();
            epoch.instant = *record.epoch;
            epoch.source = PointEpochSource::civil(record.civil);
            last_epoch_ = static_cast<std::uint32_t>(epochs_.size() - 1);
            last_serial_ = record.epoch_serial;
        }
        push(*list, last_epoch_, key, record.value_span(), record.line);
    } else if (record.epoch && record.value_count > 0 && record.line != 0) {
        note_other(record.record_type, record.name, record.civil, record.value_span(), record.line);
    }
    note_record_lines(data_.lines, record.line, record.record_type, record.reading, record.continuation_reading,
                      record.trailing_text.has_value(), record.surplus_count > 0, layout_, true);
}

// instant_order of two epoch entries, a function of their instants and
// spellings alone; a series walks its epochs in file order, so the pair
// compared last after an epoch is mostly the pair asked for next, by every
// satellite of a file.
std::weak_ordering DerivedBuilder::epoch_order(std::uint32_t a, std::uint32_t b) {
    Epoch& first = epochs_[a];
    if (first.next == b + 1) return first.next_order;
    const Epoch& second = epochs_[b];
    const std::weak_ordering order = instant_order(first.instant, first.source, second.instant, second.source);
    first.next = b + 1;
    first.next_order = order;
    return order;
}

void DerivedBuilder::settle_gps(Epoch& epoch) {
    if (epoch.gps_known) return;
    const ClockPoint point{epoch.instant, epoch.source, {}, 0.0};
    epoch.gps_seconds = gps_or_nan(point);
    epoch.gps_exact = exact_gps_seconds(point, epoch.gps_seconds);
    epoch.gps_known = true;
}

DerivedData DerivedBuilder::finish(SampleRefs* samples) {
    auto& lines = data_.lines;
    // A read files records in line order, so the lists are mostly in order
    // already; a sort of an ordered list would still move every entry
    // through its merge buffer at each level.
    const auto skip_before = [](const RinexClockSkip& a, const RinexClockSkip& b) { return a.line < b.line; };
    if (!std::is_sorted(lines.skips.begin(), lines.skips.end(), skip_before)) {
        veldrian_core::algorithm::stable_sort(lines.skips.begin(), lines.skips.end(), skip_before);
    }
    for (auto* list :
         {&lines.surplus_lines, &lines.other_layout_lines, &lines.whitespace_lines, &lines.trailing_text_lines}) {
        if (!std::is_sorted(list->begin(), list->end())) std::sort(list->begin(), list->end());
    }
    std::vector<std::weak_ordering> steps;
    std::vector<std::uint32_t> shown;
    for (auto& [name, list] : lists_) {
        // A file lists a satellite's samples in time order. Walking them once
        // tells whether they already are in sample order (instant, then order
        // key), which a stable sort leaves unchanged; the order of each
        // neighbour pair found on the way also tells where two samples share
        // an instant. (instant_order is antisymmetric: b before a is the
        // reverse of a before b.)
        steps.assign(list.size(), std::weak_ordering::less);
        bool sorted = true;
        for (std::size_t k = 1; k < list.size() && sorted; ++k) {
            const Sample& a = samples_[list[k - 1]];
            const Sample& b = samples_[list[k]];
            steps[k] = epoch_order(a.epoch, b.epoch);
            sorted = steps[k] < 0 || (steps[k] == 0 && !(b.key < a.key));
        }
        if (!sorted) {
            veldrian_core::algorithm::stable_sort(list.begin(), list.end(), [&](std::uint32_t x, std::uint32_t y) {
                const Sample& a = samples_[x];
                const Sample& b = samples_[y];
                const std::weak_ordering order = epoch_order(a.epoch, b.epoch);
                if (order != 0) return order < 0;
                return a.key < b.key;
            });
            for (std::size_t k = 1; k < list.size(); ++k) {
                steps[k] = epoch_order(samples_[list[k - 1]].epoch, samples_[list[k]].epoch);
            }
        }
        std::vector<ClockPoint>& points = data_.series[name];
        std::vector<SampleRef>* refs = samples != nullptr ? &(*samples)[name] : nullptr;
        points.reserve(list.size());
        if (refs != nullptr) refs->reserve(list.size());
        // The epoch each point shows: that of the last sample of a run at
        // one instant, the one that replaced the others.
        shown.clear();
        for (std::size_t k = 0; k < list.size(); ++k) {
            interrupt::poll_at_line(k);
            const Sample& s = samples_[list[k]];
            const Epoch& epoch = epochs_[s.epoch];
            // Built where it is kept, as the references below.
            const std::span<const double> more =
                s.additional_count > kMaxAdditionalValues
                    ? std::span<const double>(overflow_.at(list[k]))
                    : std::span<const double>(s.additional.data(), s.additional_count);
            if (!points.empty() && steps[k] == 0) {
                ClockPoint& point = points.back();
                // Two read records of one instant with other values: the
                // earlier would vanish from the series unsaid.
                if (s.line != 0 && samples_[list[k - 1]].line != 0 && !same_values(point.bias_s, point.additional_values.span(), s.bias, more)) {
                    lines.restated.push_back({s.line, samples_[list[k - 1]].line});
                }
                point.epoch = epoch.instant;
                point.source = epoch.source;
                point.additional_values.assign(more);
                point.bias_s = s.bias;
                shown.back() = s.epoch;
            } else {
                points.emplace_back(epoch.instant, epoch.source, AdditionalValues(more), s.bias);
                shown.push_back(s.epoch);
            }
            // Built where it is kept: a copy of one built aside would stall
            // on the store of its last part.
            if (refs != nullptr) refs->emplace_back(epoch.instant, epoch.source, s.key);
        }
        std::vector<double> seconds(points.size());
        std::vector<double> bias(points.size());
        std::vector<std::uint8_t> exact(points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            Epoch& epoch = epochs_[shown[k]];
            settle_gps(epoch);
            seconds[k] = epoch.gps_seconds;
            exact[k] = epoch.gps_exact;
            bias[k] = points[k].bias_s;
        }
        data_.series_gps[name].assign(std::move(seconds), std::move(bias), std::move(exact));
    }
    std::sort(lines.restated.begin(), lines.restated.end());
    return std::move(data_);
}

void record_notices(std::vector<RinexClockNotice>& notices, const Derived& lines) {
    // Each notice names every line it covers: a line it left out would be
    // read another way with nothing said at that line.
    const auto add = [&]<typename Notice>(const std::vector<std::size_t>& at, std::type_identity<Notice>) {
        if (!at.empty()) notices.push_back({Notice{at.size(), at.front(), at}});
    };
    add(lines.surplus_lines, std::type_identity<RinexClockNotice::SurplusValues>{});
    add(lines.other_layout_lines, std::type_identity<RinexClockNotice::OtherLayoutRecords>{});
    add(lines.whitespace_lines, std::type_identity<RinexClockNotice::WhitespaceRecords>{});
    add(lines.trailing_text_lines, std::type_identity<RinexClockNotice::TrailingTextRecords>{});
    if (!lines.restated.empty()) {
        RinexClockNotice::ReplacedRecords notice{lines.restated.size(), lines.restated.front().line, {}, {}};
        for (const RestatedRecord& r : lines.restated) {
            notice.lines.push_back(r.line);
            notice.replaced_lines.push_back(r.replaced_line);
        }
        notices.push_back({std::move(notice)});
    }
}


}  // namespace detail

void RinexClock::adopt_header(header::ClockHeaderReadout readout) {
    version_ = readout.version;
    layout_ = readout.layout;
    satellite_system_ = readout.satellite_system;
    time_system_ = readout.system;
    status_ = std::move(readout.time_system);
    time_scale_ = readout.time_scale;
    diagnostics_ = std::move(readout.diagnostics);
    header_notices_ = std::move(readout.notices);
}

namespace {

// Where each line of [begin, end) starts, appended to `starts`; flattened,
// so that the append of each line stays in the loop rather than a call.
[[gnu::flatten]] void find_line_starts(const char* begin, const char* end, std::vector<std::size_t>& starts) {
    starts.push_back(0);
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));) {
        ++p;
        if (p == end) break;
        starts.push_back(static_cast<std::size_t>(p - begin));
    }
}

}  // namespace

std::pair<RinexClock, std::optional<RinexClockError>> RinexClock::read(std::string text, bool strict) {
    RinexClock out;
    auto taken = format::take_text_in_place(text, &rinex_common::header_free_text);
    out.source_ = std::move(text);
    const std::string_view source = out.source_;
    if (!source.empty()) {
        const char* const begin = source.data();
        const char* const end = begin + source.size();
        // Clock lines are 60 to 90 bytes long: room for all of them, so that
        // the list is not copied while it grows.
        out.line_starts_.reserve(source.size() / 56 + 1);
        find_line_starts(begin, end, out.line_starts_);
    }
    const std::size_t line_count = out.line_starts_.size();
    const auto line_text = [&](std::size_t index) {
        return header::header_entry_content(source, out.line_starts_, index);
    };

    std::size_t body_start = 0;
    for (std::size_t k = 0; k < line_count; ++k) {
        if (ends_header(line_text(k))) {
            body_start = k + 1;
            break;
        }
    }
    std::vector<header::HeaderLine> header_lines;
    header_lines.reserve(body_start);
    for (std::size_t k = 0; k < body_start; ++k) {
        header_lines.push_back({k + 1, line_text(k)});
        out.header_.push_back(HeaderEntry::source(k));
    }
    header::ClockHeaderReadout readout = header::read_header(header_lines);
    out.adopt_header(std::move(readout));
    if (!taken) {
        // Bytes that are not UTF-8 outside free text: the lossy reader lists
        // their line and reads on.
        const format::TextRefusal& refusal = taken.error();
        const RinexClockError error = RinexClockError::bad_field(refusal.line, "text", "not UTF-8 text: " + refusal.reason);
        out.diagnostics_.insert(out.diagnostics_.begin(), RinexClockDiagnostic{error, refusal.line});
    } else {
        if (taken->byte_order_mark) out.header_notices_.push_back(RinexClockNotice{RinexClockNotice::ByteOrderMark{}});
        if (!taken->latin1_lines.empty()) {
            RinexClockNotice::Latin1Text latin1;
            latin1.lines.assign(taken->latin1_lines.begin(), taken->latin1_lines.end());
            out.header_notices_.push_back(RinexClockNotice{std::move(latin1)});
        }
    }
    if (strict && !out.diagnostics_.empty()) {
        RinexClockError error = out.diagnostics_.front().error;
        return {std::move(out), std::move(error)};
    }
    out.epoch_reading_ = detail::epoch_reading_of(out.time_scale_, out.time_system_);
    // At most one entry per body line.
    out.body_.reserve(line_count - body_start);
    out.keys_.reserve(line_count - body_start);
    out.record_positions_.reserve(line_count - body_start);

    DerivedBuilder builder(out.layout_);
    builder.reserve(line_count - body_start);
    detail::EpochMemo memo;
    detail::RecordScan scan;
    std::optional<bool> last_column;
    for (std::size_t k = body_start; k < line_count;) {
        const std::size_t entry = out.body_.size();
        interrupt::poll_at_line(entry);
        const std::string_view line = line_text(k);
        // A line that starts with a visible ASCII byte is not blank; only
        // the others need the full white-space test.
        const bool visible_start = !line.empty() && static_cast<unsigned char>(line[0]) > ' ' &&
                                   static_cast<unsigned char>(line[0]) < 0x7f;
        if (!visible_start && validate::trim_white_space(line).empty()) {
            out.body_.push_back(BodyEntry::blank(k));
            out.keys_.push_back(read_order_key(entry));
            ++k;
            continue;
        }
        // A second header is a second file joined after this one: its
        // records are not this header's (its time system, its lists), so
        // a lossy read keeps the rest as one unread entry.
        if (line.size() > 60 && line.find("RINEX VERSION / TYPE", 60) != std::string_view::npos) {
            RinexClockError error = RinexClockError::bad_field(
                k + 1, "RINEX VERSION / TYPE of a second file joined", std::string(validate::trim_white_space(line)));
            if (strict) return {std::move(out), std::move(error)};
            out.diagnostics_.push_back(RinexClockDiagnostic{error, k + 1});
            out.body_.push_back(BodyEntry::skipped(k, line_count - k, error, k + 1));
            out.keys_.push_back(read_order_key(entry));
            break;
        }
        auto read =
            detail::scan_record_with(line, source, out.line_starts_, k, out.layout_, out.epoch_reading_, &memo, scan);
        if (!read) {
            if (strict) return {std::move(out), std::move(read.error().error)};
            RecordAtError& failure = read.error();
            out.diagnostics_.push_back(RinexClockDiagnostic{failure.error, failure.line});
            out.body_.push_back(BodyEntry::skipped(k, std::max<std::size_t>(failure.lines, 1), failure.error, failure.line));
            out.keys_.push_back(read_order_key(entry));
            k += std::max<std::size_t>(failure.lines, 1);
            continue;
        }
        const detail::RecordScan& record = scan;
        if (!last_column && record.reading == ClockRecordReading::columns(ClockLayout::V304)) {
            const bool second_value = record.value_count >= 2 || record.has_surplus_at(1);
            if (second_value) last_column = last_column_flag(line);
        }
        // Built in place: a temporary entry would cost a move and a
        // destruction per record.
        out.body_.emplace_back(BodyEntry::Kind::Source, k, record.line_count);
        out.keys_.push_back(read_order_key(entry));
        out.record_positions_.push_back(entry);
        builder.add(record, read_order_key(entry));
        k += record.line_count;
    }
    out.last_column_85_ = last_column.value_or(false);
    out.derived_ = builder.finish();
    out.samples_pending_ = true;
    out.notices_ = out.header_notices_;
    detail::record_notices(out.notices_, out.derived_.lines);
    return {std::move(out), std::nullopt};
}

std::expected<RinexClock, RinexClockError> RinexClock::parse(std::string_view text) {
    return parse_owned(std::string(text));
}

RinexClock RinexClock::parse_lossy(std::string_view text) { return parse_lossy_owned(std::string(text)); }

std::expected<RinexClock, RinexClockError> RinexClock::parse_owned(std::string text) {
    auto [product, error] = read(std::move(text), true);
    if (error) return std::unexpected(std::move(*error));
    return std::move(product);
}

RinexClock RinexClock::parse_lossy_owned(std::string text) { return std::move(read(std::move(text), false).first); }

std::optional<std::string_view> RinexClock::source_line(std::size_t number) const {
    if (number == 0 || number > line_starts_.size()) return std::nullopt;
    return header::header_entry_content(source_, line_starts_, number - 1);
}

// When `pending` is set on entry the separator goes first; afterwards it is
// set exactly when the appended line had no line feed of its own (the last
// line of a text without a final one), so the next line is kept apart.
void RinexClock::push_source(std::string& out, bool& pending, std::size_t index, std::string_view separator) const {
    if (pending) out += separator;
    if (index >= line_starts_.size()) {
        pending = true;
        return;
    }
    const std::size_t start = line_starts_[index];
    const std::size_t end = index + 1 < line_starts_.size() ? line_starts_[index + 1] : source_.size();
    if (start >= end || end > source_.size()) {
        pending = true;
        return;
    }
    out.append(source_, start, end - start);
    pending = source_[end - 1] != '\n';
}

std::vector<header::ClockHeaderRecord> RinexClock::header_records() const {
    std::vector<header::HeaderLine> lines;
    lines.reserve(header_.size());
    for (const HeaderEntry& entry : header_) {
        if (!entry.edited) {
            lines.push_back({entry.index + 1, header::header_entry_content(source_, line_starts_, entry.index)});
        } else {
            lines.push_back({std::nullopt, entry.text});
        }
    }
    return header::read_header(lines).records;
}

std::optional<ClockRecord> RinexClock::record_at_entry(std::size_t entry) const {
    if (entry >= body_.size()) return std::nullopt;
    if (body_[entry].kind != BodyEntry::Kind::Source) return std::nullopt;
    auto read = read_record_at(source_, line_starts_, body_[entry].index, layout_, epoch_reading_);
    if (!read) return std::nullopt;
    return std::move(read->record);
}

bool operator==(const RinexClock& a, const RinexClock& b) {
    return a.source_ == b.source_ && a.header_ == b.header_ && a.body_ == b.body_ && a.constructed_ == b.constructed_;
}

}  // namespace veldrian_core::rinex_clock
