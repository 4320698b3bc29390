/*
 * Turns a message held in memory into keyword-value text or into one error, and never hands back
 * part of a text. The work runs in three stages: the header is validated, then each segment in
 * order, and only then is any text laid out. All stages add to one list of departures, so its
 * order is header, segments, laid-out lines, final terminator. Validation also leaves behind what
 * later steps read, the written header sequence for the layout and the current segment's epoch
 * keys for the restatement check, so the stages cannot be swapped.
 */
#include "astro/tdm/writer.hpp"

#include <bit>
#include <cmath>
#include <string_view>
#include <utility>

#include "astro/tdm/keywords.hpp"
#include "astro/tdm/values.hpp"
#include "astro/tdm/write_checks.hpp"

namespace veldrian_core::astro::tdm {

namespace {

using Err = std::optional<TdmError>;

bool forgive(TdmLeniency l) { return l == TdmLeniency::Forgive; }

// Header keywords pass no segment; the optional then stays empty in the error.
TdmError missing(std::string_view keyword, std::optional<std::uint64_t> segment) {
    TdmError e;
    e.kind = TdmErrorKind::MissingKeyword;
    e.keyword = keyword;
    e.segment = segment;
    return e;
}

// Keeps a reference to the message but a copy of the policy, so the message must outlive the
// object. run moves the text and the departures out, which makes an instance good for one call.
class Writer {
public:
    Writer(const Tdm& tdm, const TdmWritePolicy& policy) : tdm_(tdm), policy_(policy), read_(policy.as_read()) {}

    // The first refusal ends the run, and whatever was gathered until then goes away with the
    // object.
    std::expected<TdmWritten, TdmError> run() {
        if (auto e = header()) return std::unexpected(std::move(*e));
        for (std::size_t i = 0; i < tdm_.segments.size(); ++i) {
            // Errors number segments from one, while the restatement index below takes the
            // zero-based position. segment also refills keys_, which that index reads, so it has
            // to come first.
            auto built = segment(tdm_.segments[i], i + 1);
            if (!built) return std::unexpected(std::move(built.error()));
            // What the reader would refuse is not written.
            if (const auto hit = restatements_.add(tdm_.segments, i, keys_)) {
                // The hit's record number is looked up in the segment just added, so the error
                // names the keyword of that record.
                const std::string& keyword = tdm_.segments[i].data.records[hit->record].keyword;
                return std::unexpected(TdmError::unwritable(keyword, restated_record_text(tdm_.segments, *hit)));
            }
        }
        if (auto e = layout()) return std::unexpected(std::move(*e));
        // Layout leaves the last line without its line feed. Forgiving this axis keeps it that way
        // and records the departure; otherwise the line feed is added here.
        if (forgive(policy_.final_terminator)) {
            TdmDeparture d;
            d.kind = TdmDepartureKind::UnterminatedFinalLine;
            departures_.push_back(std::move(d));
        } else {
            text_ += '\n';
        }
        return TdmWritten{std::move(text_), std::move(departures_)};
    }

private:
    // Validates the header and fills header_ and written_header_. An absent version or an empty
    // segment list is refused whatever the policy, while an absent creation date or originator is
    // left to the policy.
    Err header() {
        if (tdm_.version.empty()) return missing("CCSDS_TDM_VERS", std::nullopt);
        if (auto e = check_version(std::nullopt, tdm_.version)) return e;
        if (!tdm_.creation_date) {
            if (auto e = emit_or_refuse(forgive(policy_.missing_keywords), missing("CREATION_DATE", std::nullopt),
                                        departures_)) {
                return e;
            }
        }
        if (!tdm_.originator) {
            if (auto e = emit_or_refuse(forgive(policy_.missing_keywords), missing("ORIGINATOR", std::nullopt),
                                        departures_)) {
                return e;
            }
        }
        if (tdm_.segments.empty()) {
            TdmError e;
            e.kind = TdmErrorKind::NoSegments;
            return e;
        }
        // Comment texts are checked while they are still plain comments; further down they are
        // merged into the field list under the key COMMENT.
        for (const TdmComment& c : tdm_.comments) {
            if (auto e = check_comment(c.text)) return e;
        }
        // The three header values are fields like any other: an empty value
        // or one the reader would trim or split is refused under every policy.
        const std::pair<const char*, const std::optional<std::string>*> values[] = {
            {"CREATION_DATE", &tdm_.creation_date}, {"ORIGINATOR", &tdm_.originator}, {"MESSAGE_ID", &tdm_.message_id}};
        for (const auto& [key, value] : values) {
            // An absent value is skipped, but one that is present and empty still goes to
            // check_field.
            if (*value) {
                if (auto e = check_field(TdmField{key, **value})) return e;
            }
        }
        for (const TdmField& f : tdm_.header_fields) {
            if (auto e = check_field(f)) return e;
            if (!is_header_keyword(f.key)) return TdmError::unwritable(f.key, "table 3-2 does not define it for a header");
        }
        // Comment positions are checked against the sequence without comments, version included.
        // With version, creation date and originator present the count is 3, and position 1 lies
        // before the creation date.
        header_ = unannotated_header_fields(tdm_);
        if (auto e = validate_comment_positions(tdm_.comments, header_.size())) return e;
        // The order check sees exactly the sequence that layout will write, comments included.
        written_header_ = written_header_fields(tdm_);
        return check_written_section("header", header_order_table(), written_header_, forgive(policy_.keyword_order),
                                     forgive(policy_.repeated_keywords), departures_);
    }

    // Validates one segment without writing text and returns its metadata, whose time system is
    // needed to read the epochs and whose range units are needed to check the record units. n is
    // the segment's number for errors.
    std::expected<TdmMetadata, TdmError> segment(const TdmSegment& s, std::uint64_t n) {
        const TdmDataSection& data = s.data;
        const std::vector<TdmDataRecord>& records = data.records.get();
        for (const TdmComment& c : data.comments) {
            if (auto e = check_comment(c.text)) return std::unexpected(std::move(*e));
        }
        if (auto e = validate_comment_positions(data.comments, records.size())) return std::unexpected(std::move(*e));
        // The false switches off the line checks here, because layout checks each line once it has
        // its final form. read_ is the write policy put as a reader's policy.
        auto built = validate_and_build_metadata(s.metadata.fields, s.metadata.comments, n, read_,
                                                 forgive(policy_.repeated_keywords), false, departures_);
        if (!built) return built;
        for (const TdmComment& c : data.comments) {
            // A comment ahead of the first record is in its proper place. Each one further down
            // counts as out of order and is a departure of its own, so three such comments go
            // through the policy three times.
            if (c.before_record == 0) continue;
            TdmError e;
            e.kind = TdmErrorKind::KeywordOutOfOrder;
            e.keyword = "COMMENT";
            e.section = "data";
            if (auto refused = emit_or_refuse(forgive(policy_.keyword_order), std::move(e), departures_)) {
                return std::unexpected(std::move(*refused));
            }
        }
        if (records.empty()) {
            TdmError e;
            e.kind = TdmErrorKind::EmptyDataSection;
            e.segment = n;
            if (auto refused = emit_or_refuse(forgive(policy_.empty_data_sections), std::move(e), departures_)) {
                return std::unexpected(std::move(*refused));
            }
        }
        // keys_ runs parallel to the records, index for index, and holds one segment at a time.
        // Clearing it here keeps the allocated room but drops the previous segment's keys.
        keys_.clear();
        keys_.reserve(records.size());
        for (const TdmDataRecord& r : records) {
            auto key = parse_epoch_key(r.epoch, built->time_system);
            if (!key) {
                TdmError e;
                e.kind = TdmErrorKind::MalformedEpoch;
                e.keyword = r.keyword;
                e.text = r.epoch;
                return std::unexpected(std::move(e));
            }
            keys_.push_back(*key);
        }
        std::vector<TdmWarning> warnings;
        if (auto e = check_record_order(records, keys_, n, read_, warnings)) return std::unexpected(std::move(*e));
        // What the reader's order check would only warn of becomes a departure of the written
        // text.
        for (const TdmWarning& w : warnings) departures_.push_back(departure_of(w));
        for (const TdmDataRecord& r : records) {
            if (auto e = check_record(r, built->range_units)) return std::unexpected(std::move(*e));
        }
        return built;
    }

    // Proves that the record's parsed parts agree with its text. The keyword and the value text
    // are read afresh, and the stored value, observable and unit must match what that gives.
    Err check_record(const TdmDataRecord& r, const TdmUnit& range_units) {
        if (!std::isfinite(r.value.value)) return TdmError::invalid_field(r.keyword, TdmInputErrorKind::NonFinite);
        const TdmObservable* observable = nullptr;
        // The last keyword's observable is kept, so a run of records with the same keyword costs
        // one lookup. A failed lookup returns before the cache is replaced.
        if (cached_ && cached_->first == r.keyword) {
            observable = &cached_->second;
        } else {
            auto found = observable_from_keyword(r.keyword);
            if (!found) return std::move(found.error());
            cached_.emplace(r.keyword, std::move(*found));
            observable = &cached_->second;
        }
        auto value = scalar_value(r.keyword, r.value.text, *observable);
        if (!value) return std::move(value.error());
        // The comparison is on bits, not on numeric equality, so a stored -0.0 does not pass for a
        // text that reads as 0.0.
        if (std::bit_cast<std::uint64_t>(*value) != std::bit_cast<std::uint64_t>(r.value.value)) {
            return TdmError::invalid_field(r.keyword, TdmInputErrorKind::DecimalMismatch);
        }
        if (!(*observable == r.observable)) return TdmError::invalid_field(r.keyword, TdmInputErrorKind::UnknownKeyword);
        // The expected unit follows from the keyword, the observable and the segment's range
        // units, so changing the range units in the metadata without changing the records is
        // refused here.
        if (!(unit_for_keyword(r.keyword, *observable, range_units) == r.unit)) {
            return TdmError::invalid_field(r.keyword, TdmInputErrorKind::UnitMismatch);
        }
        return validate_record_value(r.keyword, *observable, r.value);
    }

    // Each line is checked as it is laid out, so its departures come in
    // text order. Record lines hold only keywords, epochs and tokens the
    // validation has already read as printable ASCII: only their length
    // can depart.
    Err check_line_from(std::size_t start) {
        // The line runs from start to the end of the text, so this must be called before the line
        // feed is appended.
        return check_written_line(std::string_view(text_).substr(start), forgive(policy_.non_printable),
                                  forgive(policy_.long_lines), departures_);
    }

    Err comment_line(std::string_view text) {
        const std::size_t start = text_.size();
        append_comment_line(text_, text);
        Err e = check_line_from(start);
        text_ += '\n';
        return e;
    }

    // Returns no error in any case, which is why layout ignores the result.
    Err marker_line(std::string_view marker) {
        text_ += marker;
        text_ += '\n';
        return std::nullopt;
    }

    Err entry_lines(const std::vector<TdmField>& entries) {
        for (const TdmField& e : entries) {
            // A field keyed COMMENT is written without the equals sign, in the form the comment
            // lines of the data section have.
            if (e.key == "COMMENT") {
                if (auto err = comment_line(e.value)) return err;
                continue;
            }
            const std::size_t start = text_.size();
            text_ += e.key;
            text_ += " = ";
            text_ += e.value;
            if (auto err = check_line_from(start)) return err;
            text_ += '\n';
        }
        return std::nullopt;
    }

    Err record_line(const TdmDataRecord& r) {
        const std::size_t start = text_.size();
        text_ += r.keyword;
        text_ += " = ";
        text_ += r.epoch;
        text_ += ' ';
        text_ += r.value.text;
        // Calling the check only for overlong lines spares the scan of each character on ordinary
        // records. The line feed is not counted, and a line of exactly kTdmLineLimit characters
        // does not reach the check.
        if (text_.size() - start > kTdmLineLimit) {
            if (auto e = check_line_from(start)) return e;
        }
        text_ += '\n';
        return std::nullopt;
    }

    // Relies on the checks made before it: there is at least one segment, so the text ends with a
    // marker line and the final pop_back removes that line's feed.
    Err layout() {
        std::size_t size = 64;
        for (const TdmSegment& s : tdm_.segments) {
            // Only an estimate for the reservation: 64 characters for each metadata or comment
            // line and for the four markers. The 5 added for a record is exact, made up of " = ",
            // one space and the line feed. Too low a figure costs a reallocation, not correctness.
            size += 64 * (s.metadata.fields.size() + s.metadata.comments.size() + s.data.comments.size() + 4);
            for (const TdmDataRecord& r : s.data.records) {
                size += r.keyword.size() + r.epoch.size() + r.value.text.size() + 5;
            }
        }
        text_.reserve(size);
        if (auto e = entry_lines(written_header_)) return e;
        for (const TdmSegment& s : tdm_.segments) {
            marker_line("META_START");
            if (auto e = entry_lines(interleave_comments(s.metadata.fields, s.metadata.comments))) return e;
            marker_line("META_STOP");
            marker_line("DATA_START");
            const auto& comments = s.data.comments;
            std::size_t c = 0;
            const std::vector<TdmDataRecord>& records = s.data.records.get();
            for (std::size_t k = 0; k < records.size(); ++k) {
                // c only moves forward, so the comments are taken in stored order. With positions
                // 0, 0 and 2 and three records, two comments come first, then records 0 and 1, the
                // third comment and record 2.
                for (; c < comments.size() && comments[c].before_record <= k; ++c) {
                    if (auto e = comment_line(comments[c].text)) return e;
                }
                if (auto e = record_line(records[k])) return e;
            }
            // Comments placed after the last record, or in a section without records, are still
            // left at this point.
            for (; c < comments.size(); ++c) {
                if (auto e = comment_line(comments[c].text)) return e;
            }
            marker_line("DATA_STOP");
        }
        // The last line's terminator is the final_terminator axis's to give.
        text_.pop_back();
        return std::nullopt;
    }

    const Tdm& tdm_;
    TdmWritePolicy policy_;
    TdmPolicy read_;
    std::vector<TdmDeparture> departures_;
    std::vector<TdmField> header_;
    std::vector<TdmField> written_header_;
    std::vector<EpochKey> keys_;
    // The last keyword looked up and its observable; it carries over from one segment to the next.
    std::optional<std::pair<std::string, TdmObservable>> cached_;
    // Grows by one segment on each turn of run, so a segment is compared with those before it as
    // well as with itself.
    RestatementIndex restatements_;
    std::string text_;
};

}  // namespace

// Header comment positions count along this sequence, so an absent value moves the later ones
// down: without a creation date, position 1 is the originator.
std::vector<TdmField> unannotated_header_fields(const Tdm& tdm) {
    std::vector<TdmField> out;
    out.reserve(4 + tdm.header_fields.size());
    out.push_back(TdmField{"CCSDS_TDM_VERS", tdm.version});
    if (tdm.creation_date) out.push_back(TdmField{"CREATION_DATE", *tdm.creation_date});
    if (tdm.originator) out.push_back(TdmField{"ORIGINATOR", *tdm.originator});
    if (tdm.message_id) out.push_back(TdmField{"MESSAGE_ID", *tdm.message_id});
    out.insert(out.end(), tdm.header_fields.begin(), tdm.header_fields.end());
    return out;
}

std::vector<TdmField> written_header_fields(const Tdm& tdm) {
    return interleave_comments(unannotated_header_fields(tdm), tdm.comments);
}

std::expected<TdmWritten, TdmError> encode_kvn_with_policy(const Tdm& tdm, const TdmWritePolicy& policy) {
    return Writer(tdm, policy).run();
}

// Hands on the text alone; a caller who wants the departures uses encode_kvn_with_policy.
std::expected<std::string, TdmError> encode_kvn(const Tdm& tdm) {
    auto written = encode_kvn_with_policy(tdm, TdmWritePolicy::strict());
    if (!written) return std::unexpected(std::move(written.error()));
    return std::move(written->text);
}

}  // namespace veldrian_core::astro::tdm
