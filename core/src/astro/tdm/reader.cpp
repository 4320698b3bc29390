/*
 * Reads the keyword=value text of a tracking data message into a Tdm, line by line, as a state
 * machine. Each line is scanned for character and length departures, then goes to the comment,
 * marker or field handler, which acts by the current section. Metadata fields gather in a raw
 * block that is built at META_STOP; the data records after it need that block's time system and
 * range units, and both become a segment at DATA_STOP. The policy decides whether a departure
 * becomes a warning or ends the read, and the first error returned stops it.
 */
#include "astro/tdm/reader.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/kvn.hpp"
#include "astro/tdm/keywords.hpp"
#include "astro/tdm/line_text.hpp"
#include "astro/tdm/values.hpp"
#include "format/text_intake.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::tdm {

namespace {

constexpr std::string_view kHeader = "header";
constexpr std::string_view kMetadata = "metadata";
constexpr std::string_view kData = "data";

// The order is Header, InMetadata at META_START, MetadataWaiting at META_STOP, InData at
// DATA_START and BetweenSegments at DATA_STOP, from where another META_START opens the next
// segment. The end of the text is accepted only in Header or BetweenSegments, and Header then
// fails for want of segments.
enum class State : std::uint8_t { Header, InMetadata, MetadataWaiting, InData, BetweenSegments };

bool is_marker(std::string_view t) {
    return t == "META_START" || t == "META_STOP" || t == "DATA_START" || t == "DATA_STOP";
}

// True for text such as "12.5 [km]": a closing bracket at the very end and an opening one
// somewhere in the text.
bool carries_unit(std::string_view s) { return s.ends_with(']') && s.find('[') != std::string_view::npos; }

// Observables of the data keywords met so far: a message repeats a handful
// of keywords many thousand times.
class ObservableCache {
public:
    // The returned pointer goes into `entries_` and holds only until a lookup adds a new keyword,
    // which may move the elements. The stored keywords are views, so the text they point into must
    // outlive the cache. A keyword that fails to resolve is not stored.
    std::expected<const TdmObservable*, TdmError> lookup(std::string_view keyword) {
        // Runs of one keyword are answered here without a search. The size test covers the first
        // call, when `last_` is 0 and there are no entries.
        if (last_ < entries_.size() && entries_[last_].first == keyword) return &entries_[last_].second;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == keyword) {
                last_ = i;
                return &entries_[i].second;
            }
        }
        auto observable = observable_from_keyword(keyword);
        if (!observable) return std::unexpected(std::move(observable.error()));
        entries_.emplace_back(keyword, std::move(*observable));
        last_ = entries_.size() - 1;
        return &entries_.back().second;
    }

private:
    std::vector<std::pair<std::string_view, TdmObservable>> entries_;
    std::size_t last_ = 0;
};

// Holds the whole state of one read. It is good for a single run(), which moves the message and
// the warnings out, and the text must stay alive meanwhile because lines and keywords are views
// into it.
class Reader {
public:
    Reader(std::string_view text, const TdmPolicy& policy) : text_(text), policy_(policy) {}

    std::expected<TdmRead, TdmError> run() {
        const std::vector<std::string_view> lines = ndm::kvn::kvn_lines(text_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A pass of 1 s samples holds tens of thousands of lines, a
            // campaign millions.
            interrupt::poll_at_line(i);
            if (auto e = line(i + 1, lines[i])) {
                // A refusal of a value found below the line layer names the line here.
                if (!e->line) e->line = i + 1;
                return std::unexpected(std::move(*e));
            }
        }
        if (auto e = finish(lines.size())) return std::unexpected(std::move(*e));
        return TdmRead{std::move(tdm_), std::move(warnings_)};
    }

private:
    using Err = std::optional<TdmError>;

    // Both scans take the raw line before trimming, so blank lines and comments are checked too,
    // and a column counts from the line's real start.
    Err line(std::uint64_t n, std::string_view raw) {
        const LineScan scan = scan_line(raw);
        if (scan.non_printable) {
            TdmWarning w;
            w.kind = TdmWarningKind::NonPrintableCharacter;
            w.line = n;
            w.column = scan.non_printable->first;
            w.character = scan.non_printable->second;
            w.keyword = std::string(first_word(raw));
            if (auto e = forgive_or_refuse(policy_.non_printable, std::move(w), warnings_)) return e;
        }
        // The limit is on characters, not bytes: a line of 200 two-byte characters counts as 200.
        if (scan.length > kTdmLineLimit) {
            TdmWarning w;
            w.kind = TdmWarningKind::LineTooLong;
            w.line = n;
            w.length = scan.length;
            w.keyword = std::string(first_word(raw));
            if (auto e = forgive_or_refuse(policy_.long_lines, std::move(w), warnings_)) return e;
        }
        const std::string_view t = validate::trim_white_space(raw);
        if (t.empty()) return std::nullopt;
        // Trimming has already removed trailing blanks, so a comment without text arrives as the
        // bare keyword and is kept with empty text.
        if (t == "COMMENT") return comment(n, {});
        if (t.starts_with("COMMENT ")) {
            // The next line glued onto a comment would be read as its text.
            const std::string_view text = t.substr(8);
            if (ndm::keyword_types::mistyped({ndm::kvn::KvnLine::Kind::Comment, {}, text})) return malformed(n, t);
            return comment(n, text);
        }
        if (is_marker(t)) return marker(n, t);
        return field(n, t);
    }

    // A comment's position is the number of fields or records read so far in its section, which is
    // the index of the one that will follow: after three fields it gets 3.
    Err comment(std::uint64_t n, std::string_view text) {
        switch (state_) {
            case State::InData: {
                const std::uint64_t at = records_.size();
                // Comments belong before the first record. A later one is a departure in keyword
                // order, and if forgiven it keeps its place among the records.
                if (at != 0) {
                    TdmWarning w;
                    w.kind = TdmWarningKind::KeywordOutOfOrder;
                    w.line = n;
                    w.keyword = "COMMENT";
                    w.section = kData;
                    if (auto e = forgive_or_refuse(policy_.keyword_order, std::move(w), warnings_)) return e;
                }
                data_comments_.push_back(TdmComment{std::string(text), at});
                return std::nullopt;
            }
            case State::InMetadata:
                if (auto e = check_keyword_order(n, "COMMENT", kMetadata, metadata_order_table(), meta_highest_,
                                                 policy_, warnings_)) {
                    return e;
                }
                block_.comments.push_back(TdmComment{std::string(text), block_.fields.size()});
                return std::nullopt;
            case State::MetadataWaiting: return TdmError::section_error(n, "comment between metadata and data");
            case State::BetweenSegments: return TdmError::section_error(n, "comment after a segment");
            case State::Header:
                if (auto e = check_keyword_order(n, "COMMENT", kHeader, header_order_table(), header_highest_,
                                                 policy_, warnings_)) {
                    return e;
                }
                tdm_.comments.push_back(TdmComment{std::string(text), header_fields_.size()});
                return std::nullopt;
        }
        return std::nullopt;
    }

    // A metadata block still open at line n lost its META_STOP somewhere in
    // its lines (glued onto one, or deleted): its span, to name with the
    // line that found it open.
    std::string unclosed_metadata(std::uint64_t n) const {
        if (n <= meta_start_line_ + 1) {
            return "; the metadata block at line " + std::to_string(meta_start_line_) + " has no META_STOP";
        }
        return "; the metadata block of lines " + std::to_string(meta_start_line_) + "-" + std::to_string(n - 1) +
               " has no META_STOP";
    }

    // Moves the state machine. The caller has checked that `t` is one of the four markers, so what
    // is left after the first three tests is DATA_STOP.
    Err marker(std::uint64_t n, std::string_view t) {
        if (t == "META_START") {
            if (state_ == State::InMetadata) {
                return TdmError::section_error(n, "nested metadata block" + unclosed_metadata(n));
            }
            if (state_ == State::InData || state_ == State::MetadataWaiting) {
                return TdmError::section_error(n, "nested metadata block");
            }
            state_ = State::InMetadata;
            meta_start_line_ = n;
            // Set once, by the first block; finish() takes the line before it as the end of the
            // header. Zero means no block has started.
            if (first_meta_start_line_ == 0) first_meta_start_line_ = n;
            // Fields, their line numbers and the keyword order progress start afresh together,
            // since `block_lines_` is read by the index of a field in `block_`.
            block_ = {};
            block_lines_.clear();
            meta_highest_ = 0;
            return std::nullopt;
        }
        if (t == "META_STOP") {
            if (state_ != State::InMetadata) return TdmError::section_error(n, "metadata stop without metadata start");
            // The keywords' lines, which the block no longer holds once built.
            std::vector<std::pair<std::string, std::uint64_t>> keyword_lines;
            // This copy must be made before `block_` is moved into build_metadata.
            for (std::size_t k = 0; k < block_.fields.size(); ++k) {
                keyword_lines.emplace_back(block_.fields[k].key, block_lines_[k]);
            }
            // The segment is numbered from 1 and not pushed yet, hence the current count plus one.
            auto built = build_metadata(std::move(block_), tdm_.segments.size() + 1, policy_, warnings_);
            if (!built) {
                // A refusal of a keyword names its line; of a keyword missing, the block's first.
                TdmError& e = built.error();
                if (e.kind == TdmErrorKind::MissingKeyword) {
                    e.line = meta_start_line_;
                    e.end_line = n;
                }
                // The first field with the refused keyword gives the line. If none matches, the
                // line stays unset and run() uses that of META_STOP.
                for (const auto& [keyword, at] : keyword_lines) {
                    if (!e.line && keyword == e.keyword) e.line = at;
                }
                return std::move(e);
            }
            // Kept apart from the message until DATA_STOP, because record() reads its range units
            // and time system.
            metadata_ = std::move(*built);
            state_ = State::MetadataWaiting;
            return std::nullopt;
        }
        if (t == "DATA_START") {
            if (state_ != State::MetadataWaiting) {
                return TdmError::section_error(
                    n, "data start without completed metadata" +
                           (state_ == State::InMetadata ? unclosed_metadata(n) : std::string()));
            }
            state_ = State::InData;
            // Blocks of one message tend to be alike in size.
            records_.reserve(last_block_records_);
            keys_.reserve(last_block_records_);
            return std::nullopt;
        }
        if (state_ != State::InData) return TdmError::section_error(n, "data stop without data start");
        const std::uint64_t segment = tdm_.segments.size() + 1;
        // This warning carries a segment and no line; if the policy refuses it, run() adds the
        // line of DATA_STOP.
        if (records_.empty()) {
            TdmWarning w;
            w.kind = TdmWarningKind::EmptyDataSection;
            w.segment = segment;
            if (auto e = forgive_or_refuse(policy_.empty_data_sections, std::move(w), warnings_)) return e;
        }
        // Needs the whole section, so it runs here and not as the records come in. `keys_` holds
        // the parsed epoch of the record at the same index.
        if (auto e = check_record_order(records_, keys_, segment, policy_, warnings_)) return e;
        // Must be read before `records_` is moved away below.
        last_block_records_ = records_.size();
        TdmSegment s;
        s.metadata = std::move(metadata_);
        s.data.comments = std::move(data_comments_);
        s.data.records = CowList<TdmDataRecord>(std::move(records_));
        tdm_.segments.push_back(std::move(s));
        // The new segment has to be in the list already, as the index looks at it there. `keys_`
        // and `record_lines_` are still full at this point: a hit is reported at the line of its
        // record, not at DATA_STOP.
        if (const auto hit = restatements_.add(tdm_.segments, tdm_.segments.size() - 1, keys_)) {
            return TdmError::section_error(record_lines_[hit->record],
                                           restated_record_text(tdm_.segments, *hit));
        }
        // The per-segment lists are emptied so that the next block starts at index 0 in each of
        // them. Those just moved from are assigned a fresh value, which puts them in a known empty
        // state.
        record_lines_.clear();
        metadata_ = {};
        data_comments_ = {};
        records_ = {};
        keys_.clear();
        state_ = State::BetweenSegments;
        return std::nullopt;
    }

    Err field(std::uint64_t n, std::string_view t) {
        // The split is at the first '=', so a value may hold more of them: "A = b=c" gives the
        // value "b=c".
        const std::size_t eq = t.find('=');
        if (eq == std::string_view::npos) return malformed(n, t);
        const std::string_view key = validate::trim_white_space(t.substr(0, eq));
        const std::string_view value = validate::trim_white_space(t.substr(eq + 1));
        // A marker or COMMENT in front of '=' is refused as a malformed line, whatever the
        // section, instead of being looked up as a keyword.
        if (is_marker(key) || key == "COMMENT") return malformed(n, t);
        if (value.empty()) {
            TdmError e;
            e.kind = TdmErrorKind::EmptyValue;
            e.line = n;
            e.keyword = key;
            return e;
        }
        // Data records hold a timetag and a value under their own keywords;
        // everything else is one value of its keyword's type.
        if (state_ != State::InData && ndm::keyword_types::kvn_value_faulty(key, value)) return malformed(n, t);
        switch (state_) {
            case State::InData: return record(n, key, value);
            case State::InMetadata: {
                // There are three outcomes: an error from the lookup itself, false for a keyword
                // that is not defined for metadata, and true to go on.
                auto known = known_metadata_keyword(key);
                if (!known) return std::move(known.error());
                if (!*known) return undefined(n, key, kMetadata);
                if (auto e = check_keyword_order(n, key, kMetadata, metadata_order_table(), meta_highest_, policy_,
                                                 warnings_)) {
                    return e;
                }
                if (auto e = check_repeated_field(n, kMetadata, key, value, block_.fields, policy_.duplicate_records,
                                                  warnings_)) {
                    return e;
                }
                // The field and its line are appended together to keep the two lists in step.
                // Repeats are appended as well, unlike in the header, and are left to
                // build_metadata.
                block_.fields.push_back(TdmField{std::string(key), std::string(value)});
                block_lines_.push_back(n);
                return std::nullopt;
            }
            case State::MetadataWaiting: return TdmError::section_error(n, "field between metadata and data");
            case State::BetweenSegments: return TdmError::section_error(n, "header field after a segment");
            case State::Header: break;
        }
        if (!is_header_keyword(key)) return undefined(n, key, kHeader);
        if (auto e = check_keyword_order(n, key, kHeader, header_order_table(), header_highest_, policy_, warnings_)) {
            return e;
        }
        if (auto e = check_repeated_field(n, kHeader, key, value, header_fields_, policy_.duplicate_records,
                                          warnings_)) {
            return e;
        }
        // The message keeps a repeated header line once, so a comment after
        // it counts it once: its position then names the same place when
        // the header is written back.
        const bool repeat = std::any_of(header_fields_.begin(), header_fields_.end(),
                                        [&](const TdmField& f) { return f.key == key; });
        if (!repeat) header_fields_.push_back(TdmField{std::string(key), std::string(value)});
        // A repeat that passed the check still sets the value below, although its field is not
        // stored a second time.
        std::string v(value);
        if (key == "CCSDS_TDM_VERS") {
            version_line_ = n;
            version_ = std::move(v);
        } else if (key == "CREATION_DATE") {
            tdm_.creation_date = std::move(v);
        } else if (key == "ORIGINATOR") {
            tdm_.originator = std::move(v);
        } else {
            // Takes whichever header keyword passed is_header_keyword and is not one of the three
            // above.
            tdm_.message_id = std::move(v);
        }
        return std::nullopt;
    }

    // Turns one data line into a record. Nothing is stored until the unit, token, value and epoch
    // checks have passed, so a refused line leaves the lists as they were.
    Err record(std::uint64_t n, std::string_view key, std::string_view value) {
        if (carries_unit(key) || carries_unit(value)) {
            return TdmError::invalid_field(key, TdmInputErrorKind::UnexpectedUnit);
        }
        std::string_view tokens[2];
        // Exactly two tokens are wanted, the epoch and the number. One token gives a count of 1
        // and three or more give 3, so both are refused, and `tokens` is read only when both its
        // places are filled.
        if (split_white_space(value, tokens, 2) != 2) {
            TdmError e;
            e.kind = TdmErrorKind::MalformedRecord;
            e.keyword = key;
            e.line = n;
            return e;
        }
        auto observable = observables_.lookup(key);
        if (!observable) return std::move(observable.error());
        // This refers into the cache. It stays valid through this call because no other lookup is
        // made before the record copies it.
        const TdmObservable& obs = **observable;
        auto scalar = parse_scalar(key, tokens[1], obs);
        if (!scalar) return std::move(scalar.error());
        if (auto e = validate_record_value(key, obs, *scalar)) return e;
        // Range units come from the metadata block built at META_STOP, so the same keyword can
        // have another unit in the next segment.
        TdmUnit unit = unit_for_keyword(key, obs, metadata_.range_units);
        auto epoch = parse_epoch_key(tokens[0], metadata_.time_system);
        if (!epoch) {
            TdmError e;
            e.kind = TdmErrorKind::MalformedEpoch;
            e.line = n;
            e.keyword = key;
            e.text = tokens[0];
            return e;
        }
        // Record, epoch key and line number are pushed together; the checks at DATA_STOP use one
        // index for all three lists.
        records_.push_back(TdmDataRecord{obs, std::string(key), std::string(tokens[0]), std::move(*scalar),
                                         std::move(unit)});
        keys_.push_back(*epoch);
        record_lines_.push_back(n);
        return std::nullopt;
    }

    Err finish(std::uint64_t last_line) {
        const std::uint64_t past = last_line + 1;
        if (state_ == State::InMetadata) return TdmError::section_error(past, "unclosed metadata block");
        if (state_ == State::InData) return TdmError::section_error(past, "unclosed data block");
        if (state_ == State::MetadataWaiting) return TdmError::section_error(past, "metadata without data block");
        // The header runs up to the first metadata block, or to the end.
        const std::uint64_t header_end = first_meta_start_line_ > 1 ? first_meta_start_line_ - 1 : last_line;
        if (!version_) {
            TdmError e;
            e.kind = TdmErrorKind::MissingKeyword;
            e.keyword = "CCSDS_TDM_VERS";
            if (last_line > 0) {
                e.line = 1;
                e.end_line = header_end;
            }
            return e;
        }
        if (auto e = check_version(version_line_, *version_)) return e;
        // The header, which a keyword missing from it is named by, begins the message.
        if (auto e = require_keyword(tdm_.creation_date.has_value(), "CREATION_DATE", std::nullopt, policy_,
                                     warnings_)) {
            if (last_line > 0) {
                e->line = 1;
                e->end_line = header_end;
            }
            return e;
        }
        if (auto e = require_keyword(tdm_.originator.has_value(), "ORIGINATOR", std::nullopt, policy_, warnings_)) {
            if (last_line > 0) {
                e->line = 1;
                e->end_line = header_end;
            }
            return e;
        }
        if (tdm_.segments.empty()) {
            TdmError e;
            e.kind = TdmErrorKind::NoSegments;
            if (last_line > 0) e.end_line = last_line;
            return e;
        }
        // Either a line feed or a carriage return counts as a terminator.
        if (!text_.empty() && text_.back() != '\n' && text_.back() != '\r') {
            TdmWarning w;
            w.kind = TdmWarningKind::UnterminatedFinalLine;
            w.line = last_line;
            if (auto e = forgive_or_refuse(policy_.final_terminator, std::move(w), warnings_)) return e;
        }
        // The version reaches the message only here, after its check and the others have passed.
        tdm_.version = std::move(*version_);
        return std::nullopt;
    }

    static TdmError malformed(std::uint64_t n, std::string_view t) {
        TdmError e;
        e.kind = TdmErrorKind::MalformedLine;
        e.line = n;
        e.text = t;
        return e;
    }

    static TdmError undefined(std::uint64_t n, std::string_view key, std::string_view section) {
        TdmError e;
        e.kind = TdmErrorKind::UndefinedKeyword;
        e.keyword = key;
        e.section = section;
        e.line = n;
        return e;
    }

    std::string_view text_;
    TdmPolicy policy_;
    State state_ = State::Header;
    Tdm tdm_;
    std::vector<TdmWarning> warnings_;
    std::optional<std::string> version_;
    std::uint64_t version_line_ = 0;
    std::vector<TdmField> header_fields_;
    std::size_t header_highest_ = 0;
    MetadataBlock block_;
    std::size_t meta_highest_ = 0;
    std::uint64_t meta_start_line_ = 0;
    std::uint64_t first_meta_start_line_ = 0;
    // The line of each field of `block_`.
    std::vector<std::uint64_t> block_lines_;
    // The block built at META_STOP, held until DATA_STOP moves it into its segment.
    TdmMetadata metadata_;
    std::vector<TdmComment> data_comments_;
    std::vector<TdmDataRecord> records_;
    std::vector<EpochKey> keys_;
    // The line of each record of `records_`.
    std::vector<std::uint64_t> record_lines_;
    // The record count of the previous segment, used to reserve space for the next; 0 before the
    // first, which reserves nothing.
    std::size_t last_block_records_ = 0;
    ObservableCache observables_;
    // Lives for the whole read, so that a new segment can be compared with those before it.
    RestatementIndex restatements_;
};

}  // namespace

std::expected<TdmRead, TdmError> parse_kvn_with_policy(std::string_view text, const TdmPolicy& policy) {
    // A byte-order mark carries no data: read past and noted (format/text_intake.hpp).
    const bool marked = format::skip_byte_order_mark(text);
    auto read = Reader(text, policy).run();
    // The mark is noted on the message itself, so the note exists only when the read succeeded.
    if (read) format::note_text_intake(format::TextNotes{marked, {}}, read->message.diagnostics);
    return read;
}

// The strict form: apart from the final terminator it keeps the strict policy, and it returns the
// message without the list of warnings.
std::expected<Tdm, TdmError> parse_kvn(std::string_view text) {
    // A last line that an editor saved without its line feed is whole, and
    // every other reader takes it so.
    TdmPolicy policy = TdmPolicy::strict();
    policy.final_terminator = TdmLeniency::Forgive;
    auto read = parse_kvn_with_policy(text, policy);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::move(read->message);
}

}  // namespace veldrian_core::astro::tdm
