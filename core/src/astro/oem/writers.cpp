// The two writers. Each checks every text before it emits it, so that the
// matching reader returns the message unchanged, and refuses the whole
// message at the first value that would not read back.
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/text.hpp"
#include "astro/oem/blocks.hpp"
#include "astro/oem/oem.hpp"
#include "astro/xml/escape.hpp"
#include "error/text_forms.hpp"
#include "format/tokens.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::oem {
namespace {

using ndm::covariance_block::kCovariance6Keywords;
using ndm::text::TextIssue;

// With the default, `Result<>` carries no value, only success or an OemError. The writer helpers
// append to a shared buffer instead of returning text, so each caller has to test the result and
// pass a failure on at once.
template <typename T = void>
using Result = std::expected<T, OemError>;

// Copies field and value into the error, so the error stays valid after the message is gone.
// Returning a bare std::unexpected lets the same call serve functions that return `Result<>` and
// encode_xml, which returns a string.
std::unexpected<OemError> unwritable(std::string_view field, std::string_view value, TextIssue issue) {
    return std::unexpected(OemError::unwritable_text(std::string(field), std::string(value), issue));
}

// Positions never decrease and never pass the item count.
Result<> check_positions(std::span<const OemComment> comments, std::size_t items) {
    // A position says how many items come before the comment, so one equal to the item count is
    // valid and means after the last item. With 3 items, positions 0, 2, 2, 3 pass, while 2, 1
    // fails on the order and 4 fails on the range. Several comments may share a position and then
    // keep their list order.
    std::uint64_t previous = 0;
    for (const OemComment& comment : comments) {
        if (comment.position > items || comment.position < previous) {
            return unwritable("COMMENT", comment.text, TextIssue::DetachedComment);
        }
        previous = comment.position;
    }
    return {};
}

// The named values of a state in line order.
std::size_t state_values(const OemState& state, std::array<double, 9>& values) {
    // Slots 0 to 2 hold the position, 3 to 5 the velocity and 6 to 8 the acceleration, the order
    // in which both writers pair them with blocks::kStateValueNames. The returned count is 6 or 9.
    // When it is 6, the last three slots are left as the caller set them, so callers loop to the
    // count and not to the array size.
    for (std::size_t k = 0; k < 3; ++k) {
        values[k] = state.position_km[k];
        values[k + 3] = state.velocity_km_s[k];
    }
    if (!state.acceleration_km_s2) return 6;
    for (std::size_t k = 0; k < 3; ++k) values[k + 6] = (*state.acceleration_km_s2)[k];
    return 9;
}

// Refuses NaN and both infinities under the given keyword. Callers run it before the number is
// formatted, so no such value reaches the output text.
Result<> finite(double value, const char* name) {
    if (std::isfinite(value)) return {};
    return std::unexpected(OemError::invalid_field(name, OemInputErrorKind::NonFinite));
}

// Walks a checked comment list in step with the items it is placed among.
class CommentCursor {
public:
    // Keeps a view of the list and not a copy, so the segment must outlive the cursor. Run
    // check_positions on the same list first, because emit relies on the order and range it
    // establishes.
    explicit CommentCursor(std::span<const OemComment> comments) : comments_(comments) {}
    // The comments at `position`, in list order.
    template <typename Emit>
    Result<> emit(std::uint64_t position, Emit&& emit_one) {
        // Stops at the first comment whose position differs from the one asked for. Callers
        // therefore have to ask for 0, 1, 2 and so on up to and including the item count. If a
        // position were skipped, the cursor would stay on its comment and the rest of the list
        // would be left out without an error.
        while (next_ < comments_.size() && comments_[next_].position == position) {
            if (auto done = emit_one(comments_[next_].text); !done) return done;
            ++next_;
        }
        return {};
    }

private:
    std::span<const OemComment> comments_;
    std::size_t next_ = 0;
};

// ------------------------------------------------------------------ KVN

class KvnWriter {
public:
    // Callable only on an expiring writer, as in `std::move(w).take()`, because it moves the
    // buffer out. The writer is finished after that.
    std::string take() && { return std::move(out_); }

    // Appends the line with no text check. It is meant for fixed markers and text built from
    // integers; text taken from the message goes through the checked methods instead.
    void raw(std::string_view line) {
        begin_line();
        out_.append(line);
    }

    Result<> comment(std::string_view text) {
        if (auto issue = ndm::text::kvn_comment_issue(text)) return unwritable("COMMENT", text, *issue);
        begin_line();
        out_ += "COMMENT";
        // An empty comment is written as the bare keyword, without a trailing space. The text "a"
        // gives "COMMENT a".
        if (!text.empty()) {
            out_ += ' ';
            out_.append(text);
        }
        return {};
    }

    Result<> comments(std::span<const std::string> texts) {
        for (const std::string& text : texts) {
            if (auto done = comment(text); !done) return done;
        }
        return {};
    }

    Result<> positioned_comments(CommentCursor& cursor, std::uint64_t position) {
        return cursor.emit(position, [this](std::string_view text) { return comment(text); });
    }

    Result<> required(std::string_view keyword, std::string_view value) {
        if (auto issue = ndm::text::kvn_required_issue(value)) return unwritable(keyword, value, *issue);
        keyword_line(keyword, value);
        return {};
    }

    Result<> optional(std::string_view keyword, const std::optional<std::string>& value) {
        // An absent value is treated as empty text. If the check accepts that, the line is still
        // written with nothing after the equals sign, as in "ORIGINATOR = ". Callers that want an
        // absent keyword left out must test for it before calling.
        const std::string_view text = value ? std::string_view(*value) : std::string_view();
        if (auto issue = ndm::text::kvn_optional_issue(text)) return unwritable(keyword, text, *issue);
        keyword_line(keyword, text);
        return {};
    }

    // Writes one ephemeris line, which is the epoch followed by 6 or 9 numbers separated by single
    // spaces. The epoch has no keyword in front of it here, so it faces stricter checks than an
    // epoch written through required.
    Result<> state(const OemState& state) {
        const std::string_view epoch = state.epoch;
        if (epoch.empty()) return unwritable("EPOCH", epoch, TextIssue::Empty);
        if (ndm::text::has_line_break(epoch)) return unwritable("EPOCH", epoch, TextIssue::LineBreak);
        if (ndm::text::has_surrounding_white_space(epoch)) {
            return unwritable("EPOCH", epoch, TextIssue::SurroundingWhitespace);
        }
        // Must come after the checks for empty text and surrounding white space, since the helper
        // assumes both have passed. An epoch such as "A B" would put an extra item on the line and
        // shift the numbers that follow.
        if (has_interior_white_space(epoch)) return unwritable("EPOCH", epoch, TextIssue::InteriorWhitespace);
        // A line holding '=' reads as an assignment, and one whose first
        // item is the comment keyword as a comment: either would lose the
        // state.
        if (epoch.find('=') != std::string_view::npos) return unwritable("EPOCH", epoch, TextIssue::KeywordSeparator);
        if (epoch == "COMMENT") return unwritable("EPOCH", epoch, TextIssue::CommentNotCarried);
        std::array<double, 9> values{};
        const std::size_t count = state_values(state, values);
        // Every number is checked before the line is begun, so a refusal names the first bad value
        // and leaves no half-written line in the buffer.
        for (std::size_t k = 0; k < count; ++k) {
            if (auto ok = finite(values[k], blocks::kStateValueNames[k]); !ok) return ok;
        }
        begin_line();
        out_.append(epoch);
        for (std::size_t k = 0; k < count; ++k) {
            out_ += ' ';
            error::append_display_f64(out_, values[k]);
        }
        return {};
    }

    Result<> covariance_rows(const std::array<double, 21>& values) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (auto ok = finite(values[k], kCovariance6Keywords[k].data()); !ok) return ok;
        }
        // `k` runs on across the rows and is not reset. Row 1 takes value 0, row 2 takes values 1
        // and 2, row 3 takes 3 to 5, and row 6 ends with value 20, so the 1 + 2 + ... + 6 = 21
        // values are used once each.
        std::size_t k = 0;
        for (std::size_t row = 1; row <= 6; ++row) {
            begin_line();
            for (std::size_t column = 0; column < row; ++column, ++k) {
                if (column > 0) out_ += ' ';
                error::append_display_f64(out_, values[k]);
            }
        }
        return {};
    }

private:
    // On a text without white space at its ends: whether white space
    // separates it into several items.
    static bool has_interior_white_space(std::string_view text) {
        // Takes the first item and then asks whether a second one exists. The tokenizer decides
        // what separates items, so the answer follows its notion of white space.
        format::tokens::Tokenizer items(text);
        items.next_str();
        return items.next_str().has_value();
    }

    void begin_line() {
        // The line break goes in front of each line except the first, so the finished message has
        // no line break at its end. Two lines A and B give "A\nB".
        if (!first_) out_ += '\n';
        first_ = false;
    }

    void keyword_line(std::string_view keyword, std::string_view value) {
        begin_line();
        out_.append(keyword);
        out_ += " = ";
        out_.append(value);
    }

    std::string out_;
    bool first_ = true;
};

// ------------------------------------------------------------------ XML

class XmlWriter {
public:
    std::string take() && { return std::move(out_); }

    void raw(std::string_view line) {
        begin_line();
        out_.append(line);
    }

    Result<> comment(std::size_t indent, std::string_view text) {
        // The check runs on the raw text. Escaping happens afterwards in element_line, so an error
        // quotes the comment as the caller gave it.
        if (auto issue = ndm::text::xml_comment_issue(text)) return unwritable("COMMENT", text, *issue);
        element_line(indent, "COMMENT", text);
        return {};
    }

    Result<> comments(std::size_t indent, std::span<const std::string> texts) {
        for (const std::string& text : texts) {
            if (auto done = comment(indent, text); !done) return done;
        }
        return {};
    }

    Result<> positioned_comments(std::size_t indent, CommentCursor& cursor, std::uint64_t position) {
        return cursor.emit(position, [this, indent](std::string_view text) { return comment(indent, text); });
    }

    Result<> required(std::size_t indent, std::string_view keyword, std::string_view value) {
        // The empty check is the one difference from optional, which applies the same
        // xml_value_issue without it. A required keyword is thus refused when it has no text.
        if (value.empty()) return unwritable(keyword, value, TextIssue::Empty);
        if (auto issue = ndm::text::xml_value_issue(value)) return unwritable(keyword, value, *issue);
        element_line(indent, keyword, value);
        return {};
    }

    Result<> optional(std::size_t indent, std::string_view keyword, const std::optional<std::string>& value) {
        // An absent value becomes empty text here too. If the check accepts it, an element with no
        // content is written, so callers test for presence first where the keyword should be left
        // out.
        const std::string_view text = value ? std::string_view(*value) : std::string_view();
        if (auto issue = ndm::text::xml_value_issue(text)) return unwritable(keyword, text, *issue);
        element_line(indent, keyword, text);
        return {};
    }

    // The indent is fixed at 10 because numbers are written only as children of a stateVector or a
    // covarianceMatrix, which sit at 8. The value is appended straight to the buffer between the
    // tags, without the escaping that element_line applies to texts.
    Result<> number(const char* name, double value) {
        if (auto ok = finite(value, name); !ok) return ok;
        open(10, name);
        error::append_display_f64(out_, value);
        close(name);
        return {};
    }

    // Writes the interpolation degree as a child of the metadata element, hence the indent of 8.
    // An unsigned integer turns into digits alone, so there is nothing to check or escape and no
    // result to return.
    void element(std::uint32_t degree) {
        open(8, "INTERPOLATION_DEGREE");
        out_ += std::to_string(degree);
        close("INTERPOLATION_DEGREE");
    }

private:
    void begin_line() {
        if (!first_) out_ += '\n';
        first_ = false;
    }

    void open(std::size_t indent, std::string_view keyword) {
        begin_line();
        out_.append(indent, ' ');
        out_ += '<';
        out_.append(keyword);
        out_ += '>';
    }

    void close(std::string_view keyword) {
        out_ += "</";
        out_.append(keyword);
        out_ += '>';
    }

    void element_line(std::size_t indent, std::string_view keyword, std::string_view text) {
        open(indent, keyword);
        xml::append_escaped(out_, text);
        close(keyword);
    }

    std::string out_;
    bool first_ = true;
};

// The metadata keywords in writing order, with the same required and
// optional rules in both encodings.
template <typename Writer, typename Required, typename Optional>
Result<> metadata_fields(const OemMetadata& m, Required&& required, Optional&& optional) {
    if (auto r = required("OBJECT_NAME", m.object_name); !r) return r;
    if (auto r = required("OBJECT_ID", m.object_id); !r) return r;
    if (auto r = required("CENTER_NAME", m.center_name); !r) return r;
    if (auto r = required("REF_FRAME", m.ref_frame); !r) return r;
    // Handled apart from the optional keywords below because it has to stand between REF_FRAME and
    // TIME_SYSTEM.
    if (m.ref_frame_epoch) {
        if (auto r = optional("REF_FRAME_EPOCH", m.ref_frame_epoch); !r) return r;
    }
    if (auto r = required("TIME_SYSTEM", m.time_system); !r) return r;
    if (auto r = required("START_TIME", m.start_time); !r) return r;
    if (auto r = required("STOP_TIME", m.stop_time); !r) return r;
    // Holds pointers so that the optional strings are not copied. Absent ones are skipped before
    // the callback runs, so within the metadata neither writer produces an empty line or element
    // for a keyword that was not given. INTERPOLATION stays last because the callers write
    // INTERPOLATION_DEGREE directly after this function returns.
    const std::pair<const char*, const std::optional<std::string>*> optionals[] = {
        {"USEABLE_START_TIME", &m.useable_start_time},
        {"USEABLE_STOP_TIME", &m.useable_stop_time},
        {"INTERPOLATION", &m.interpolation}};
    for (const auto& [keyword, value] : optionals) {
        if (!*value) continue;
        if (auto r = optional(keyword, *value); !r) return r;
    }
    return {};
}

// The header's optional texts: CLASSIFICATION and MESSAGE_ID when present,
// CREATION_DATE and ORIGINATOR always.
template <typename Optional>
Result<> header_fields(const Oem& oem, Optional&& optional) {
    if (oem.classification) {
        if (auto r = optional("CLASSIFICATION", oem.classification); !r) return r;
    }
    if (auto r = optional("CREATION_DATE", oem.creation_date); !r) return r;
    if (auto r = optional("ORIGINATOR", oem.originator); !r) return r;
    if (oem.message_id) {
        if (auto r = optional("MESSAGE_ID", oem.message_id); !r) return r;
    }
    return {};
}

// Both readers refuse a message without segments, so neither writer
// states one.
Result<> has_segment(const Oem& oem) {
    if (!oem.segments.empty()) return {};
    return std::unexpected(OemError::field_error("OEM contains no segment"));
}

Result<> kvn_segment(KvnWriter& w, const OemSegment& segment) {
    w.raw("META_START");
    if (auto r = w.comments(segment.metadata.comments); !r) return r;
    // These two lambdas adapt the writer to metadata_fields, which knows nothing of indents. The
    // XML version binds an indent of 8 in the same place, so the keyword order and presence rules
    // stay in one function for both encodings.
    auto required = [&w](std::string_view k, std::string_view v) { return w.required(k, v); };
    auto optional = [&w](std::string_view k, const std::optional<std::string>& v) { return w.optional(k, v); };
    if (auto r = metadata_fields<KvnWriter>(segment.metadata, required, optional); !r) return r;
    if (segment.metadata.interpolation_degree) {
        w.raw("INTERPOLATION_DEGREE = " + std::to_string(*segment.metadata.interpolation_degree));
    }
    w.raw("META_STOP");

    // Has to pass before the cursor is built, for the cursor does not notice a comment that is out
    // of order or out of range.
    if (auto r = check_positions(segment.data_comments, segment.states.size()); !r) return r;
    CommentCursor data_comments(segment.data_comments);
    for (std::size_t i = 0; i < segment.states.size(); ++i) {
        interrupt::poll_at_line(i);
        // Comments at position i go before state i. With two states, the loop covers positions 0
        // and 1, and the call after the loop writes those at position 2, behind the last state.
        if (auto r = w.positioned_comments(data_comments, i); !r) return r;
        if (auto r = w.state(segment.states[i]); !r) return r;
    }
    if (auto r = w.positioned_comments(data_comments, segment.states.size()); !r) return r;

    if (auto r = check_positions(segment.covariance_comments, segment.covariances.size()); !r) return r;
    // The block is omitted only when there are neither matrices nor comments. Comments alone still
    // produce a COVARIANCE_START and COVARIANCE_STOP pair around them, so they stay apart from the
    // data comments. The XML writer has no such container and refuses that case.
    if (segment.covariances.empty() && segment.covariance_comments.empty()) return {};
    w.raw("COVARIANCE_START");
    CommentCursor covariance_comments(segment.covariance_comments);
    for (std::size_t i = 0; i < segment.covariances.size(); ++i) {
        interrupt::poll_at_line(i);
        const OemCovariance& matrix = segment.covariances[i];
        if (auto r = w.positioned_comments(covariance_comments, i); !r) return r;
        if (auto r = w.required("EPOCH", matrix.epoch); !r) return r;
        if (matrix.cov_ref_frame) {
            if (auto r = w.optional("COV_REF_FRAME", matrix.cov_ref_frame); !r) return r;
        }
        if (auto r = w.covariance_rows(matrix.lower_triangle); !r) return r;
    }
    if (auto r = w.positioned_comments(covariance_comments, segment.covariances.size()); !r) return r;
    w.raw("COVARIANCE_STOP");
    return {};
}

Result<> xml_segment(XmlWriter& w, const OemSegment& segment) {
    w.raw("    <segment>");
    w.raw("      <metadata>");
    if (auto r = w.comments(8, segment.metadata.comments); !r) return r;
    auto required = [&w](std::string_view k, std::string_view v) { return w.required(8, k, v); };
    auto optional = [&w](std::string_view k, const std::optional<std::string>& v) { return w.optional(8, k, v); };
    if (auto r = metadata_fields<XmlWriter>(segment.metadata, required, optional); !r) return r;
    if (segment.metadata.interpolation_degree) w.element(*segment.metadata.interpolation_degree);
    w.raw("      </metadata>");
    w.raw("      <data>");

    // Both lists are checked before either cursor is created, so a misplaced covariance comment is
    // refused before a possibly long run of states is written.
    if (auto r = check_positions(segment.data_comments, segment.states.size()); !r) return r;
    if (auto r = check_positions(segment.covariance_comments, segment.covariances.size()); !r) return r;
    // Without a matrix to hold them, covariance comments would read back as
    // data comments.
    if (segment.covariances.empty() && !segment.covariance_comments.empty()) {
        return unwritable("COMMENT", segment.covariance_comments.front().text, TextIssue::DetachedComment);
    }
    CommentCursor data_comments(segment.data_comments);
    for (std::size_t i = 0; i < segment.states.size(); ++i) {
        interrupt::poll_at_line(i);
        const OemState& state = segment.states[i];
        // Data comments are written beside the state vectors, not inside them. The reader gives
        // such a comment the number of states read so far, so one written just before state i
        // comes back with position i.
        if (auto r = w.positioned_comments(8, data_comments, i); !r) return r;
        w.raw("        <stateVector>");
        if (auto r = w.required(10, "EPOCH", state.epoch); !r) return r;
        std::array<double, 9> values{};
        const std::size_t count = state_values(state, values);
        for (std::size_t k = 0; k < count; ++k) {
            if (auto r = w.number(blocks::kStateValueNames[k], values[k]); !r) return r;
        }
        w.raw("        </stateVector>");
    }
    // Must stay ahead of the first covarianceMatrix. Once a matrix has been read, the reader files
    // a COMMENT directly under data as a covariance comment, and a trailing data comment would
    // change lists.
    if (auto r = w.positioned_comments(8, data_comments, segment.states.size()); !r) return r;

    CommentCursor covariance_comments(segment.covariance_comments);
    for (std::size_t i = 0; i < segment.covariances.size(); ++i) {
        interrupt::poll_at_line(i);
        const OemCovariance& matrix = segment.covariances[i];
        w.raw("        <covarianceMatrix>");
        // Written inside the matrix, unlike data comments. Beside it, a comment for matrix 0 would
        // be met while no matrix had been read yet, and the reader would file it under the states.
        if (auto r = w.positioned_comments(10, covariance_comments, i); !r) return r;
        if (auto r = w.required(10, "EPOCH", matrix.epoch); !r) return r;
        if (matrix.cov_ref_frame) {
            if (auto r = w.optional(10, "COV_REF_FRAME", matrix.cov_ref_frame); !r) return r;
        }
        // Value k of the lower triangle belongs to keyword k, so the order of kCovariance6Keywords
        // fixes the element order as well as the meaning of each slot.
        for (std::size_t k = 0; k < kCovariance6Keywords.size(); ++k) {
            if (auto r = w.number(kCovariance6Keywords[k].data(), matrix.lower_triangle[k]); !r) return r;
        }
        w.raw("        </covarianceMatrix>");
    }
    // Comments behind the last matrix can stand directly under data, because the reader already
    // holds at least one matrix by then and files them as covariance comments.
    if (auto r = w.positioned_comments(8, covariance_comments, segment.covariances.size()); !r) return r;
    w.raw("      </data>");
    w.raw("    </segment>");
    return {};
}

// A message the readers would refuse as restating itself is not written.
Result<> not_restated(const Oem& oem) {
    // Uses the same blocks::first_restatement test as the XML reader, so writer and reader agree
    // on what counts as restated. The encoders call this before they write anything.
    if (const auto restated = blocks::first_restatement(oem)) {
        return std::unexpected(blocks::restatement_error(oem, *restated));
    }
    return {};
}

}  // namespace

// Checks for restatements, then writes version, comments, header fields and segments in that
// order. The first failure is returned and the partial buffer is dropped with the writer, so a
// caller gets either the whole message or an error.
std::expected<std::string, OemError> encode_kvn(const Oem& oem) {
    if (auto r = not_restated(oem); !r) return std::unexpected(std::move(r.error()));
    KvnWriter w;
    if (auto r = w.required("CCSDS_OEM_VERS", oem.ccsds_oem_vers); !r) return std::unexpected(std::move(r.error()));
    if (auto r = w.comments(oem.comments); !r) return std::unexpected(std::move(r.error()));
    auto optional = [&w](std::string_view k, const std::optional<std::string>& v) { return w.optional(k, v); };
    if (auto r = header_fields(oem, optional); !r) return std::unexpected(std::move(r.error()));
    if (auto r = has_segment(oem); !r) return std::unexpected(std::move(r.error()));
    for (const OemSegment& segment : oem.segments) {
        if (auto r = kvn_segment(w, segment); !r) return std::unexpected(std::move(r.error()));
    }
    return std::move(w).take();
}

std::expected<std::string, OemError> encode_xml(const Oem& oem) {
    if (auto r = not_restated(oem); !r) return std::unexpected(std::move(r.error()));
    XmlWriter w;
    w.raw(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    // The version is an attribute here and not an element, so XmlWriter::required cannot write it.
    // These two tests repeat its rules, and escape_attribute then takes the place of the escaping
    // used for element text.
    if (oem.ccsds_oem_vers.empty()) return unwritable("CCSDS_OEM_VERS", oem.ccsds_oem_vers, TextIssue::Empty);
    if (auto issue = ndm::text::xml_value_issue(oem.ccsds_oem_vers)) {
        return unwritable("CCSDS_OEM_VERS", oem.ccsds_oem_vers, *issue);
    }
    w.raw(R"(<oem id="CCSDS_OEM_VERS" version=")" + ndm::text::escape_attribute(oem.ccsds_oem_vers) + R"(">)");
    w.raw("  <header>");
    if (auto r = w.comments(4, oem.comments); !r) return std::unexpected(std::move(r.error()));
    // Header children sit at indent 4, and CREATION_DATE and ORIGINATOR reach this callback even
    // when absent. XmlWriter::optional then handles them as empty text.
    auto optional = [&w](std::string_view k, const std::optional<std::string>& v) { return w.optional(4, k, v); };
    if (auto r = header_fields(oem, optional); !r) return std::unexpected(std::move(r.error()));
    if (auto r = has_segment(oem); !r) return std::unexpected(std::move(r.error()));
    w.raw("  </header>");
    w.raw("  <body>");
    for (const OemSegment& segment : oem.segments) {
        if (auto r = xml_segment(w, segment); !r) return std::unexpected(std::move(r.error()));
    }
    w.raw("  </body>");
    w.raw("</oem>");
    return std::move(w).take();
}

}  // namespace veldrian_core::astro::oem
