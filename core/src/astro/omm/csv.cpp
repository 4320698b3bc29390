/*
 * Reads and writes records as CSV with a header row. Reading cuts the text into a Table in one
 * pass, takes the first row as column names and turns each later row into keyword pairs for
 * Omm::from_fields; a row that fails is set aside with its error and line while the rest go on.
 * Writing checks all records first, merges their user-defined names into one column order, then
 * prints the columns of kColumns. The reader trims cells and treats an empty one as absent, which
 * is why the writer refuses surrounding white space.
 */
#include "astro/omm/csv.hpp"
#include "astro/omm/try.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "astro/ndm/covariance_block.hpp"
#include "astro/omm/comments.hpp"
#include "astro/xml/escape.hpp"
#include "error/text_forms.hpp"
#include "validate/numbers.hpp"
#include "astro/ndm/intake.hpp"

namespace veldrian_core::astro::omm {

namespace {

using ndm::text::TextIssue;

// The cut document: every cell's bytes in one buffer, so a feed of many
// thousand rows costs a few allocations rather than one per cell.
struct Table {
    // Cell contents joined end to end, without separators or enclosing quotes. Cells are described
    // by offset rather than by pointer, so they stay valid when the table is moved.
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> cells;  // offset, length
    std::vector<std::size_t> row_ends;                       // one past each row's last cell
    std::vector<std::size_t> row_lines;                      // 1-based line where each row begins

    std::size_t rows() const { return row_ends.size(); }
    // With row_ends of 17 and 34, row 1 starts at cell 17 and stops before cell 34.
    std::size_t row_begin(std::size_t row) const { return row == 0 ? 0 : row_ends[row - 1]; }
    // The view points into bytes, so it must not be used after the table is gone or its buffer has
    // changed.
    std::string_view cell(std::size_t index) const {
        return std::string_view(bytes).substr(cells[index].first, cells[index].second);
    }
};

// The dialect in one pass over the bytes: every byte it acts on is ASCII, so
// UTF-8 sequences pass through whole.
std::expected<Table, OmmError> cut_rows(std::string_view text) {
    Table table;
    // Each byte stored comes from at least one byte read, so this size is enough and the buffer
    // does not grow during the pass. The cell count below is an estimate that may be exceeded.
    table.bytes.reserve(text.size());
    table.cells.reserve(text.size() / 6 + 1);
    std::string& bytes = table.bytes;
    std::size_t cell_start = 0;
    std::size_t row_start = 0;  // index of the row's first cell
    std::size_t line = 1;       // of the byte being read
    std::size_t row_line = 1;   // where the row being read began
    bool in_quotes = false;
    bool quoted = false;
    // A cell is whatever has been added to bytes since cell_start, so quoted and plain parts need
    // no separate handling. Clearing quoted readies the state for the next cell.
    const auto end_cell = [&] {
        table.cells.emplace_back(cell_start, bytes.size() - cell_start);
        cell_start = bytes.size();
        quoted = false;
    };
    const auto end_record = [&] {
        poll_at_record(table.row_ends.size());
        end_cell();
        // A row of one zero-length cell is dropped, leaving no entry in row_ends or row_lines. A
        // line holding a lone comma has two cells and is kept, and so is a line of spaces, since
        // its cell has a length.
        const bool blank = table.cells.size() - row_start == 1 && table.cells.back().second == 0;
        if (blank) {
            table.cells.pop_back();
        } else {
            table.row_ends.push_back(table.cells.size());
            table.row_lines.push_back(row_line);
        }
        row_start = table.cells.size();
        // line still counts the line just ended, as the callers raise it after this returns; hence
        // the added one.
        row_line = line + 1;
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c != '"') {
                // Line breaks inside quotes belong to the cell but still count as lines, so later
                // rows report the right line. A carriage return followed by a line feed is counted
                // once, at the line feed.
                if (c == '\n' || (c == '\r' && (i + 1 == n || text[i + 1] != '\n'))) ++line;
                bytes += c;
                continue;
            }
            // Two quotes inside a quoted cell stand for one. The text "a""b" is stored as a"b, and
            // the extra step of i keeps the second quote from closing the cell.
            if (i + 1 < n && text[i + 1] == '"') {
                bytes += '"';
                ++i;
                continue;
            }
            // The cell stays open after its closing quote: "ab"cd followed by a comma is stored as
            // abcd.
            in_quotes = false;  // the next byte is read outside quotes
            continue;
        }
        switch (c) {
            case ',': end_cell(); break;
            case '\n':
                end_record();
                ++line;
                break;
            case '\r':
                end_record();
                ++line;
                // Swallows the line feed of a pair, which would otherwise end a second, blank row
                // and raise line twice.
                if (i + 1 < n && text[i + 1] == '\n') ++i;
                break;
            case '"':
                // A quote opens a quoted cell when it is the cell's first byte. Further in it is
                // ordinary text, so 5" stays as written.
                if (bytes.size() == cell_start && !quoted) {
                    in_quotes = true;
                    quoted = true;
                } else {
                    bytes += c;
                }
                break;
            default: {
                // Copy the run of ordinary bytes at once.
                std::size_t j = i + 1;
                while (j < n && text[j] != ',' && text[j] != '\n' && text[j] != '\r' && text[j] != '"') ++j;
                bytes.append(text.substr(i, j - i));
                // Leaves i on the last copied byte, because the loop's own increment steps past
                // it. For ab,c at i = 0, j stops at 2, ab is appended and i becomes 1, so the
                // comma is read next.
                i = j - 1;
            }
        }
    }
    // Fails the whole document, since an open quote has taken in every row after it and no row
    // boundary there can be relied on.
    if (in_quotes) return std::unexpected(OmmError::field_error("malformed GP CSV: unclosed quoted field"));
    // Finishes a last row that has no line break after it. With a, at the end of the text no bytes
    // are pending, but the first cell is, so the empty second cell is still added. After a final
    // line break all three tests are false and no extra row appears.
    if (table.cells.size() > row_start || bytes.size() > cell_start || quoted) end_record();
    return table;
}

// The row must have as many cells as the header, which read_csv_array checks first; with fewer,
// first + c would run on into the next row.
std::expected<Omm, OmmError> read_row(const std::vector<std::string>& header, const Table& table,
                                      std::size_t row) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(header.size());
    const std::size_t first = table.row_begin(row);
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string_view trimmed = validate::trim_white_space(table.cell(first + c));
        // An empty or blank cell means the value is absent, and its keyword is left out rather
        // than passed on with an empty text.
        if (trimmed.empty()) continue;
        pairs.emplace_back(header[c], std::string(trimmed));
    }
    auto fields = OmmFields::from_flat_pairs(std::move(pairs));
    if (!fields) return std::unexpected(std::move(fields.error()));
    return Omm::from_fields(std::move(*fields));
}

// ---- writer ----

constexpr std::size_t kFixedColumns = 17;
// The fixed columns, then the columns written only when some record gives
// them a value, in header order.
constexpr std::array<std::string_view, kFixedColumns + 42> kColumns = {
    "OBJECT_NAME", "OBJECT_ID", "EPOCH", "MEAN_MOTION", "ECCENTRICITY", "INCLINATION", "RA_OF_ASC_NODE",
    "ARG_OF_PERICENTER", "MEAN_ANOMALY", "EPHEMERIS_TYPE", "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
    "ELEMENT_SET_NO", "REV_AT_EPOCH", "BSTAR", "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT",
    // optional
    "CCSDS_OMM_VERS", "COMMENT", "CLASSIFICATION", "CREATION_DATE", "ORIGINATOR", "MESSAGE_ID", "CENTER_NAME",
    "REF_FRAME", "REF_FRAME_EPOCH", "TIME_SYSTEM", "MEAN_ELEMENT_THEORY", "SEMI_MAJOR_AXIS", "GM", "MASS",
    "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF", "DRAG_AREA", "DRAG_COEFF", "BTERM", "AGOM", "COV_REF_FRAME",
    // the 21 covariance keywords follow
    "CX_X", "CY_X", "CY_Y", "CZ_X", "CZ_Y", "CZ_Z", "CX_DOT_X", "CX_DOT_Y", "CX_DOT_Z", "CX_DOT_X_DOT",
    "CY_DOT_X", "CY_DOT_Y", "CY_DOT_Z", "CY_DOT_X_DOT", "CY_DOT_Y_DOT", "CZ_DOT_X", "CZ_DOT_Y", "CZ_DOT_Z",
    "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"};
// 59 columns less 21 gives 38, the index of CX_X, directly after COV_REF_FRAME at 37.
constexpr std::size_t kFirstCovarianceColumn = kColumns.size() - 21;

// Absent and empty texts both append nothing, so write_csv_records sees no difference between them
// when it looks for columns in use.
void put_text(std::string& out, const std::optional<std::string>& value) {
    if (value) out += *value;
}
void put_number(std::string& out, const std::optional<double>& value) {
    if (value) error::append_display_f64(out, *value);
}
template <typename I>
void put_integer(std::string& out, const std::optional<I>& value) {
    if (value) out += std::to_string(*value);
}

// The cell text of column `column` (an index into kColumns) for a record
// that passed the checks; nothing is appended for a value not held.
void put_cell(std::string& out, const Omm& m, const std::string& epoch, std::size_t column) {
    const auto& sc = m.spacecraft;
    // Reads one number through a member pointer, with a missing block counting as a missing
    // number.
    const auto sc_value = [&sc](std::optional<double> OmmSpacecraft::*member) {
        return sc ? (*sc).*member : std::nullopt;
    };
    // The case labels are positions in kColumns, so inserting or moving a column name means
    // renumbering them too. The compiler does not notice a mismatch; values would appear under the
    // wrong header.
    switch (column) {
        case 0: return put_text(out, m.object_name);
        case 1: return put_text(out, m.object_id);
        case 2: out += epoch; return;
        case 3: return put_number(out, m.mean_motion);
        case 4: return put_number(out, m.eccentricity);
        case 5: return put_number(out, m.inclination_deg);
        case 6: return put_number(out, m.ra_of_asc_node_deg);
        case 7: return put_number(out, m.arg_of_pericenter_deg);
        case 8: return put_number(out, m.mean_anomaly_deg);
        case 9: return put_integer(out, m.ephemeris_type);
        case 10: return put_text(out, m.classification_type);
        case 11: return put_integer(out, m.norad_cat_id);
        case 12: return put_integer(out, m.element_set_no);
        case 13: return put_integer(out, m.rev_at_epoch);
        case 14: return put_number(out, m.bstar);
        case 15: return put_number(out, m.mean_motion_dot);
        case 16: return put_number(out, m.mean_motion_ddot);
        case 17: return put_text(out, m.ccsds_omm_vers);
        case 18:
            // check_record has already refused a record with more than this one comment, so
            // nothing is left behind here.
            if (!m.comments.header.empty()) out += m.comments.header.front();
            return;
        case 19: return put_text(out, m.classification);
        case 20: return put_text(out, m.creation_date);
        case 21: return put_text(out, m.originator);
        case 22: return put_text(out, m.message_id);
        case 23: return put_text(out, m.center_name);
        case 24: return put_text(out, m.ref_frame);
        case 25: return put_text(out, m.ref_frame_epoch);
        case 26: return put_text(out, m.time_system);
        case 27: return put_text(out, m.mean_element_theory);
        case 28: return put_number(out, m.semi_major_axis_km);
        case 29: return put_number(out, m.gm_km3_s2);
        case 30: return put_number(out, sc_value(&OmmSpacecraft::mass_kg));
        case 31: return put_number(out, sc_value(&OmmSpacecraft::solar_rad_area_m2));
        case 32: return put_number(out, sc_value(&OmmSpacecraft::solar_rad_coeff));
        case 33: return put_number(out, sc_value(&OmmSpacecraft::drag_area_m2));
        case 34: return put_number(out, sc_value(&OmmSpacecraft::drag_coeff));
        case 35: return put_number(out, m.bterm_m2_kg);
        case 36: return put_number(out, m.agom_m2_kg);
        case 37:
            if (m.covariance) put_text(out, m.covariance->cov_ref_frame);
            return;
        default:
            // Column 40 gives lower_triangle[2], matching the name CY_Y at index 40.
            if (m.covariance) error::append_display_f64(out, m.covariance->lower_triangle[column - kFirstCovarianceColumn]);
            return;
    }
}

std::unexpected<OmmError> unwritable(std::string field, std::string_view value, TextIssue issue) {
    return std::unexpected(OmmError::unwritable_text(std::move(field), std::string(value), issue));
}

// Refuses NaN and both infinities, naming the keyword. Range is not judged here.
std::expected<void, OmmError> finite(std::string_view keyword, double value) {
    if (std::isfinite(value)) return {};
    return std::unexpected(OmmError::invalid_field(std::string(keyword), OmmInputErrorKind::NonFinite));
}

// An absent number passes. The inner call passes a plain double and so picks the overload above
// instead of calling itself.
std::expected<void, OmmError> finite(std::string_view keyword, const std::optional<double>& value) {
    if (!value) return {};
    return finite(keyword, *value);
}

std::expected<void, OmmError> held_text(std::string_view keyword, const std::optional<std::string>& value) {
    if (!value) return {};
    return check_csv_text(keyword, *value);
}

// Every check of one record, in the writer's order; the epoch text on
// success.
std::expected<std::string, OmmError> check_record(const Omm& m) {
    // Carries the first comment or nothing; a comment that has no place in the row ends the checks
    // here.
    auto carried = carried_comment(m);
    if (!carried) return std::unexpected(std::move(carried.error()));
    if (const auto& sc = m.spacecraft;
        sc && !sc->mass_kg && !sc->solar_rad_area_m2 && !sc->solar_rad_coeff && !sc->drag_area_m2 && !sc->drag_coeff) {
        // A block without numbers would fill no cell and so vanish when read back. Zero is a value
        // here: a mass of 0.0 keeps the block writable.
        return std::unexpected(OmmError::csv_empty_block("spacecraft parameters"));
    }
    OMM_TRY(check_user_defined_names(m.user_defined));
    auto epoch = epoch_text(m);
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    if (m.ccsds_omm_vers) {
        // The reader takes an empty cell for an absent value, so a version held as an empty text
        // would not return as it was.
        if (m.ccsds_omm_vers->empty()) return unwritable("CCSDS_OMM_VERS", "", TextIssue::Empty);
        OMM_TRY(check_csv_text("CCSDS_OMM_VERS", *m.ccsds_omm_vers));
    }
    if (*carried) {
        if ((*carried)->empty()) return unwritable("COMMENT", "", TextIssue::Empty);
        // The first star opens the result, the second the optional comment inside it.
        OMM_TRY(check_csv_text("COMMENT", **carried));
    }
    OMM_TRY(held_text("CLASSIFICATION", m.classification));
    OMM_TRY(held_text("CREATION_DATE", m.creation_date));
    OMM_TRY(held_text("ORIGINATOR", m.originator));
    OMM_TRY(held_text("MESSAGE_ID", m.message_id));
    OMM_TRY(held_text("OBJECT_NAME", m.object_name));
    OMM_TRY(held_text("OBJECT_ID", m.object_id));
    OMM_TRY(held_text("CENTER_NAME", m.center_name));
    OMM_TRY(held_text("REF_FRAME", m.ref_frame));
    OMM_TRY(held_text("REF_FRAME_EPOCH", m.ref_frame_epoch));
    OMM_TRY(held_text("TIME_SYSTEM", m.time_system));
    OMM_TRY(held_text("MEAN_ELEMENT_THEORY", m.mean_element_theory));
    OMM_TRY(held_text("CLASSIFICATION_TYPE", m.classification_type));
    if (m.covariance) OMM_TRY(held_text("COV_REF_FRAME", m.covariance->cov_ref_frame));
    OMM_TRY(finite("ECCENTRICITY", m.eccentricity));
    OMM_TRY(finite("INCLINATION", m.inclination_deg));
    OMM_TRY(finite("RA_OF_ASC_NODE", m.ra_of_asc_node_deg));
    OMM_TRY(finite("ARG_OF_PERICENTER", m.arg_of_pericenter_deg));
    OMM_TRY(finite("MEAN_ANOMALY", m.mean_anomaly_deg));
    OMM_TRY(finite("SEMI_MAJOR_AXIS", m.semi_major_axis_km));
    OMM_TRY(finite("MEAN_MOTION", m.mean_motion));
    OMM_TRY(finite("GM", m.gm_km3_s2));
    OMM_TRY(finite("BSTAR", m.bstar));
    OMM_TRY(finite("BTERM", m.bterm_m2_kg));
    OMM_TRY(finite("MEAN_MOTION_DOT", m.mean_motion_dot));
    OMM_TRY(finite("MEAN_MOTION_DDOT", m.mean_motion_ddot));
    OMM_TRY(finite("AGOM", m.agom_m2_kg));
    if (const auto& sc = m.spacecraft) {
        OMM_TRY(finite("MASS", sc->mass_kg));
        OMM_TRY(finite("SOLAR_RAD_AREA", sc->solar_rad_area_m2));
        OMM_TRY(finite("SOLAR_RAD_COEFF", sc->solar_rad_coeff));
        OMM_TRY(finite("DRAG_AREA", sc->drag_area_m2));
        OMM_TRY(finite("DRAG_COEFF", sc->drag_coeff));
    }
    if (const auto& cov = m.covariance) {
        // Comes ahead of the loop, which indexes 21 entries, and put_cell indexes the same entries
        // later without a check of its own.
        OMM_TRY(check_covariance_size(*cov));
        for (std::size_t i = 0; i < 21; ++i) {
            OMM_TRY(finite(kColumns[kFirstCovarianceColumn + i], cov->lower_triangle[i]));
        }
    }
    for (const OmmUserDefined& parameter : m.user_defined) {
        std::string field = "USER_DEFINED_" + parameter.name;
        // Looks at the end of the name alone because USER_DEFINED_ is put in front of it: a
        // leading space ends up inside the header cell and survives, while a trailing one would be
        // trimmed by read_csv_array.
        if (ndm::text::ends_in_white_space(parameter.name)) {
            return unwritable(std::move(field), parameter.name, TextIssue::SurroundingWhitespace);
        }
        if (xml::first_illegal_xml_1_0_char(parameter.name)) {
            return unwritable(std::move(field), parameter.name, TextIssue::XmlIllegalCharacter);
        }
        // An empty value would read back as if this record did not hold the parameter.
        if (parameter.value.empty()) return unwritable(std::move(field), "", TextIssue::Empty);
        OMM_TRY(check_csv_text(field, parameter.value));
    }
    return std::move(*epoch);
}

// The user-defined names of all records in one order that keeps each
// record's own order: a graph of "comes before" edges, refused when a record
// would close a cycle, then taken by first appearance among the names whose
// predecessors are all taken.
std::expected<std::vector<std::string>, OmmError> merged_user_defined_order(std::span<const Omm* const> omms) {
    // A name's index here is its id, shared by names, position and successors. Ids are given out
    // by first appearance, which later settles ties.
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> position;
    std::vector<std::vector<std::size_t>> successors;
    const auto id_of = [&](const std::string& name) {
        // names.size() is the id the name gets if it is new. names and successors must then grow
        // together, or ids would stop matching their edge lists.
        const auto [it, fresh] = position.try_emplace(name, names.size());
        if (fresh) {
            names.push_back(name);
            successors.emplace_back();
        }
        return it->second;
    };
    std::vector<std::size_t> stack;
    std::vector<char> seen;
    // Searches with an explicit stack instead of recursion and reuses both buffers between calls.
    // from equal to to answers true at once, so a name directly followed by itself counts as a
    // cycle.
    const auto reaches = [&](std::size_t from, std::size_t to) {
        seen.assign(names.size(), 0);
        stack.assign(1, from);
        seen[from] = 1;
        while (!stack.empty()) {
            const std::size_t node = stack.back();
            stack.pop_back();
            if (node == to) return true;
            for (const std::size_t next : successors[node]) {
                if (!seen[next]) {
                    seen[next] = 1;
                    stack.push_back(next);
                }
            }
        }
        return false;
    };
    for (std::size_t r = 0; r < omms.size(); ++r) {
        const auto& parameters = omms[r]->user_defined;
        std::size_t previous = 0;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const std::size_t current = id_of(parameters[i].name);
            if (i > 0) {
                // Taken after id_of, which may grow successors and would leave an earlier
                // reference dangling. Edges between neighbours are enough, since order carries
                // over: A before B and B before C puts A before C.
                auto& edges = successors[previous];
                // An edge already present was checked when it was added.
                if (std::find(edges.begin(), edges.end(), current) == edges.end()) {
                    // An edge from previous to current closes a cycle if current already leads to
                    // previous. Records A, B and then B, A: the first adds A to B, the second asks
                    // whether A reaches B, finds it does, and is refused as record 1 with the pair
                    // B, A.
                    if (reaches(current, previous)) {
                        return std::unexpected(OmmError::in_record(
                            r, OmmError::csv_column_order(parameters[i - 1].name, parameters[i].name)));
                    }
                    successors[previous].push_back(current);
                }
            }
            previous = current;
        }
    }
    // Each edge is stored once, so these counts fall to exactly zero when the last predecessor is
    // taken.
    std::vector<std::size_t> pending_predecessors(names.size(), 0);
    for (const auto& edges : successors) {
        for (const std::size_t next : edges) ++pending_predecessors[next];
    }
    std::vector<std::string> order;
    order.reserve(names.size());
    std::vector<char> taken(names.size(), 0);
    for (std::size_t round = 0; round < names.size(); ++round) {
        // The scan restarts at id 0 each round, so the earliest seen name that is free wins.
        // Records A, C and A, B, C give ids A 0, C 1, B 2: A goes first, C still waits for B, so B
        // follows and C comes last.
        std::size_t pick = 0;
        while (taken[pick] || pending_predecessors[pick] != 0) ++pick;  // the graph is acyclic
        taken[pick] = 1;
        for (const std::size_t next : successors[pick]) --pending_predecessors[next];
        order.push_back(names[pick]);
    }
    return order;
}

// These are the four bytes cut_rows treats specially. Spaces need no quotes, since check_csv_text
// refuses them at the edges of a value.
bool needs_quotes(std::string_view text) {
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
    }
    return false;
}

void write_csv_field(std::string& out, std::string_view text) {
    if (!needs_quotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        // Doubles a quote inside the cell, which cut_rows turns back into one: a"b is written as
        // "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// A cell written straight into the output, quoted afterwards in the rare
// case its text calls for it.
void write_cell(std::string& out, std::string& scratch, const Omm& m, const std::string& epoch, std::size_t column) {
    // Marks where the cell begins, so that a cell needing quotes can be copied to scratch, cut off
    // and written again. scratch must be a different string from out.
    const std::size_t start = out.size();
    put_cell(out, m, epoch, column);
    if (!needs_quotes(std::string_view(out).substr(start))) return;
    scratch.assign(out, start);
    out.resize(start);
    write_csv_field(out, scratch);
}

std::string write_csv_records(std::span<const Omm* const> omms, const std::vector<std::string>& epochs,
                              const std::vector<std::string>& user_names) {
    std::vector<std::size_t> columns;
    // The fixed columns are written even if no record has a value for them, so with no records the
    // output is a header of 17 names.
    for (std::size_t c = 0; c < kFixedColumns; ++c) columns.push_back(c);
    std::string scratch;
    for (std::size_t c = kFixedColumns; c < kColumns.size(); ++c) {
        for (std::size_t r = 0; r < omms.size(); ++r) {
            scratch.clear();
            // An optional column is in use when put_cell yields text for some record, so the same
            // function decides on the column and fills it. The search for a column stops at the
            // first such record.
            put_cell(scratch, *omms[r], epochs[r], c);
            if (!scratch.empty()) {
                columns.push_back(c);
                break;
            }
        }
    }
    std::string out;
    out.reserve(omms.size() * 160 + 256);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += ',';
        write_csv_field(out, kColumns[columns[i]]);
    }
    for (const std::string& name : user_names) {
        out += ',';
        write_csv_field(out, "USER_DEFINED_" + name);
    }
    for (std::size_t r = 0; r < omms.size(); ++r) {
        const Omm& m = *omms[r];
        // The break goes before each row, so the output does not end in one; cut_rows accepts a
        // last row without it.
        out += '\n';
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) out += ',';
            write_cell(out, scratch, m, epochs[r], columns[i]);
        }
        for (const std::string& name : user_names) {
            out += ',';
            // Columns follow the merged order, so each is looked up by name in the record. A
            // record without that name leaves the cell empty, but its comma is written all the
            // same to keep the column count equal.
            for (const OmmUserDefined& parameter : m.user_defined) {
                if (parameter.name == name) {
                    write_csv_field(out, parameter.value);
                    break;
                }
            }
        }
    }
    return out;
}

}  // namespace

// Quoting would not protect outer white space, because the reader trims a cell after its quotes
// are gone. An empty value passes; callers that must refuse one test for it themselves.
std::expected<void, OmmError> check_csv_text(std::string_view field, std::string_view value) {
    if (validate::trim_white_space(value).size() != value.size()) {
        return unwritable(std::string(field), value, TextIssue::SurroundingWhitespace);
    }
    if (xml::first_illegal_xml_1_0_char(value)) {
        return unwritable(std::string(field), value, TextIssue::XmlIllegalCharacter);
    }
    return {};
}

namespace {

std::expected<OmmArray, OmmError> read_csv_array(std::string_view text) {
    auto table = cut_rows(text);
    if (!table) return std::unexpected(std::move(table.error()));
    std::vector<std::string> header;
    if (table->rows() > 0) {
        // Row 0 is the first row that is not blank, so row_ends[0] is also the number of columns.
        for (std::size_t c = 0; c < table->row_ends[0]; ++c) header.emplace_back(validate::trim_white_space(table->cell(c)));
    }
    bool named = false;
    // One name that is not empty is enough. An empty document and a header such as ,, both fail
    // here.
    for (const std::string& name : header) named = named || !name.empty();
    if (!named) return std::unexpected(OmmError::field_error("missing GP CSV header"));
    OmmArray out;
    // The header test above guarantees at least one row; without it this unsigned subtraction
    // would wrap for an empty table.
    out.omms.reserve(table->rows() - 1);
    for (const std::string& name : header) {
        // Unrecognised columns are noted once, at the header's line, and do not stop the read.
        if (!name.empty() && !flat_name_read(name)) note_passed_over(out, name, table->row_lines[0]);
    }
    for (std::size_t k = 0; k + 1 < table->rows(); ++k) {
        const std::size_t row = k + 1;
        const std::size_t width = table->row_ends[row] - table->row_begin(row);
        // Checked before read_row, which trusts the width. With a header of 17 names, a row of 16
        // cells is set aside under its record index and line, and reading goes on with the next
        // row.
        if (width != header.size()) {
            out.skipped.push_back(
                OmmSkippedRecord{k, OmmError::csv_column_count(width, header.size()), table->row_lines[row]});
            continue;
        }
        push_record(out, k, table->row_lines[row], read_row(header, *table, row));
    }
    // Record indexes start after the header, so record 0 is row 1. The line is looked up rather
    // than counted, since blank lines and quoted line breaks shift it.
    note_record_conflicts(out, [&](std::size_t index) { return table->row_lines[index + 1]; });
    return out;
}

}  // namespace

std::expected<OmmArray, OmmError> parse_csv_array(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_csv_array);
}

namespace {

std::expected<Omm, OmmError> read_csv(std::string_view text) {
    auto all = parse_csv_array(text);
    if (!all) return std::unexpected(std::move(all.error()));
    // Skipped rows count as messages too, so one readable row beside one broken row is refused as
    // two. A single broken row returns its own error instead of a general one.
    const std::size_t count = all->omms.size() + all->skipped.size();
    if (count == 0) return std::unexpected(OmmError::field_error("empty GP CSV"));
    if (count > 1) return std::unexpected(OmmError::multiple_messages(count));
    if (!all->omms.empty()) return std::move(all->omms.front());
    return std::unexpected(std::move(all->skipped.front().error));
}

}  // namespace

std::expected<Omm, OmmError> parse_csv(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_csv);
}

std::expected<std::string, OmmError> encode_csv(std::span<const Omm* const> omms) {
    std::vector<std::string> epochs;
    epochs.reserve(omms.size());
    // Checks run over all records before any output is made, so a refusal yields no partial text.
    // The returned epoch texts stay in step with omms by index, as write_csv_records expects.
    for (std::size_t r = 0; r < omms.size(); ++r) {
        auto epoch = check_record(*omms[r]);
        if (!epoch) return std::unexpected(OmmError::in_record(r, std::move(epoch.error())));
        epochs.push_back(std::move(*epoch));
    }
    auto user_names = merged_user_defined_order(omms);
    // Passed on without adding a record number, because merged_user_defined_order has already put
    // one in.
    if (!user_names) return std::unexpected(std::move(user_names.error()));
    return write_csv_records(omms, epochs, *user_names);
}

std::expected<std::string, OmmError> encode_csv(const std::vector<Omm>& omms) {
    return encode_csv(pointers_to(omms));
}

std::expected<std::string, OmmError> encode_csv_discarding_comments(std::span<const Omm* const> omms) {
    std::vector<Omm> copies;
    copies.reserve(omms.size());
    // The copies are owned by this function and outlast the encoding, which works on pointers to
    // them. Each loses the comments CSV cannot carry, and a spacecraft block that held nothing but
    // comments.
    for (const Omm* m : omms) copies.push_back(without_comments(*m));
    return encode_csv(copies);
}

std::expected<std::string, OmmError> encode_csv_discarding_comments(const std::vector<Omm>& omms) {
    return encode_csv_discarding_comments(pointers_to(omms));
}

}  // namespace veldrian_core::astro::omm
