/*
 * Carries BLQ station blocks between Python and the core library, in both directions. Text goes
 * through the core parser to block values that Python sees as class instances; the writers take
 * such blocks and return a `str`. The core reports failure through `std::expected`, and `or_blq`
 * is where a failed result becomes a thrown exception, built by `to_blq_err` with a `BlqRefusal`
 * attached as its `detail`. Building that exception creates Python objects, so it must happen with
 * the interpreter lock held. `add_blq_bindings` registers the classes and functions, and has to
 * run before any of these values is cast to Python.
 */
#include "tides/blq.hpp"

#include <string>
#include <utility>
#include <vector>

#include "error/text_forms.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "tides/ocean_loading_blq.hpp"
#include "tides/error.hpp"
#include "tides/ocean_blq.hpp"

namespace veldrian::bind {
namespace {

namespace td = veldrian_core::tides;
namespace oc = veldrian_core::tides::ocean;
using Placement = oc::OceanLoadingBlqCommentPlacement;

// The refusal a BlqError carries.
struct BlqRefusal {
    // The whole core error is kept, and every property of the Python class is worked out from it
    // on access. `to_blq_err` wraps only the BlqParse and BlqWrite variants, which is why code
    // below tests for one of the two and takes the other for granted.
    td::TideError error;
    friend bool operator==(const BlqRefusal& a, const BlqRefusal& b) { return a.error == b.error; }
};

// Unwraps a core result or throws. The argument is taken by value so that the payload, possibly a
// large vector of blocks, can be moved out instead of copied. Call it with the interpreter lock
// held, since the error path creates a Python exception.
template <typename T>
T or_blq(std::expected<T, td::TideError> r) {
    if (!r) throw to_blq_err(r.error());
    return std::move(*r);
}

// The reverse of the name matching in `make_comment`: the three strings must stay the same in
// both, or a comment's `placement` could not be passed back to the constructor.
std::string_view placement_name(const Placement& p) {
    switch (p.kind) {
        case Placement::Kind::BeforeStation: return "before_station";
        case Placement::Kind::BeforeRow: return "before_row";
        case Placement::Kind::AfterRows: return "after_rows";
    }
    // Reached only if `kind` holds a value outside the three enumerators; the switch has no
    // default label, so a compiler that warns about unhandled enumerators can point out a new one.
    return "before_station";
}

// Constructor of the Python comment class. It checks that placement and row fit together; the
// content of the line and the size of the row are not examined here, and `kCommentDoc` leaves
// their refusal to the writer.
oc::OceanLoadingBlqComment make_comment(py::object line, py::object placement, py::object row) {
    oc::OceanLoadingBlqComment c;
    c.line = arg_str(line, "line");
    const std::string name = arg_str(placement, "placement");
    const bool has_row = !row.is_none();
    // Only the two known names that take no row are tested, so a misspelt name given with a row
    // falls through to the last branch: placement "after_row" with row 2 is reported as an unknown
    // placement, not as a surplus row.
    if ((name == "before_station" || name == "after_rows") && has_row) {
        throw py::value_error("placement " + veldrian_core::error::debug_str(name) + " takes no row");
    }
    if (name == "before_row") {
        if (!has_row) throw py::value_error("placement \"before_row\" needs a row");
        // No upper bound is applied at this point, so a row beyond the documented 0 to 5 is not
        // refused by this function itself.
        c.placement = Placement::before_row(arg_u64(row, "row"));
    } else if (name == "before_station") {
        c.placement = Placement::before_station();
    } else if (name == "after_rows") {
        c.placement = Placement::after_rows();
    } else {
        throw py::value_error("unknown BLQ comment placement " + veldrian_core::error::debug_str(name) +
                              "; expected \"before_station\", \"before_row\" or \"after_rows\"");
    }
    return c;
}

// None and an empty list both give a block without comments, which lets the constructor default to
// None.
std::vector<oc::OceanLoadingBlqComment> comments_from_py(py::handle obj) {
    if (obj.is_none()) return {};
    return arg_list<oc::OceanLoadingBlqComment>(obj, "comments", [](py::handle item) {
        return value_from_py<oc::OceanLoadingBlqComment>(item, "OceanLoadingBlqComment");
    });
}

oc::OceanLoadingBlqBlock make_block(py::object station, py::object coefficients, py::object comments) {
    oc::OceanLoadingBlqBlock b;
    b.station = arg_str(station, "station");
    // The conversion is passed as a lambda so that it runs inside `arg_convert`, which is also
    // given the argument's name.
    b.coefficients = arg_convert("coefficients", [&] { return ocean_loading_blq_from_py(coefficients); });
    b.comments = comments_from_py(comments);
    return b;
}

// A large table takes a while to read: without the interpreter lock, and
// Ctrl-C stops it.
py::list read_blocks(std::string_view text) {
    // The order matters: only the parse runs without the lock, while `or_blq` and `owned_objects`
    // run after it has returned, because both work with Python objects. The view must stay valid
    // for the whole parse, so the caller has to keep the text's owner alive.
    return owned_objects(or_blq(interruptible_without_gil([&] { return oc::parse_ocean_loading_blq_blocks(text); })));
}

py::object parse_blocks(py::object text) {
    // A str keeps its UTF-8 form for its lifetime, so a whole table is read
    // in place rather than copied first; anything else takes the checked
    // conversion and its refusal.
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t size = 0;
        // The length comes back separately, so a NUL character inside the text does not cut the
        // view short. `text` is held by value in this function, which keeps the buffer alive while
        // the parse runs without the lock.
        if (const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
            return read_blocks(std::string_view(data, static_cast<std::size_t>(size)));
        }
        // The call fails for a `str` with no UTF-8 form, such as one holding a lone surrogate, and
        // leaves a Python exception set. That has to be cleared before further Python calls are
        // made.
        PyErr_Clear();
    }
    // The temporary that `arg_str` returns lives until the end of the full expression, so it
    // outlasts the read.
    return read_blocks(arg_str(text, "text"));
}

// Each item is converted to a core block before writing starts, so a wrong item stops the call
// before any text is produced. An empty list is passed on as it is; the writer decides about it.
py::str write_blocks(py::object blocks) {
    const auto values = arg_list<oc::OceanLoadingBlqBlock>(blocks, "blocks", [](py::handle item) {
        return value_from_py<oc::OceanLoadingBlqBlock>(item, "OceanLoadingBlqBlock");
    });
    return utf8_str(or_blq(oc::write_ocean_loading_blq_blocks(values)));
}

// ---- detail ---------------------------------------------------------------

void parse_fields(py::dict& out, const td::BlqParseErrorKind& k) {
    switch (k.reason) {
        case td::BlqParseReason::MissingCoefficientRows:
            out["station"] = utf8_str(k.text);
            out["expected"] = py::int_(k.expected);
            out["found"] = py::int_(k.found);
            break;
        case td::BlqParseReason::WrongColumnCount:
            out["expected"] = py::int_(k.expected);
            out["found"] = py::int_(k.found);
            break;
        case td::BlqParseReason::InvalidNumber:
        case td::BlqParseReason::NonFiniteNumber: out["token"] = utf8_str(k.text); break;
        case td::BlqParseReason::UnsupportedConstituent:
        case td::BlqParseReason::DuplicateConstituent: out["constituent"] = utf8_str(k.text); break;
        case td::BlqParseReason::MultipleBlocks: out["found"] = py::int_(k.found); break;
        case td::BlqParseReason::RowCutShort:
            out["token"] = utf8_str(k.text);
            out["expected"] = py::int_(k.expected);
            out["found"] = py::int_(k.found);
            break;
        case td::BlqParseReason::StationLineGlued: out["station"] = utf8_str(k.text); break;
        // These reasons carry no fields, so the caller's dict gains nothing here.
        case td::BlqParseReason::ByteOrderMark:
        case td::BlqParseReason::Empty:
        case td::BlqParseReason::MissingStation: break;
    }
}

// Builds a new dict on each call, so a change made to it in Python does not reach the stored
// error. Anything that is not BlqParse is read as a write refusal.
py::dict refusal_details(const BlqRefusal& r) {
    py::dict out;
    const auto& e = r.error;
    if (e.variant == td::TideError::Variant::BlqParse) {
        out["line"] = py::int_(e.line);
        parse_fields(out, e.blq_parse);
        out["reason"] = utf8_str(e.blq_parse.name());
        return out;
    }
    const auto& k = e.blq_write;
    out["block"] = py::int_(e.block);
    switch (k.reason) {
        case td::BlqWriteReason::NonFiniteCoefficient:
            out["row"] = py::int_(k.row);
            // The remainder keeps the lookup inside the table for any index value; an index equal
            // to the count would give the first label.
            out["constituent"] = utf8_str(oc::label(oc::kOceanConstituents[k.constituent % oc::kOceanConstituentCount]));
            break;
        // The braces give `header` its own scope; without them the later case labels would jump
        // past its initialisation, which C++ does not allow.
        case td::BlqWriteReason::InvalidHeader: {
            out["index"] = py::int_(k.index);
            // The header's parse fields go into a dict of their own because they bring a second
            // `reason`, which would otherwise collide with the write reason set at the end.
            py::dict header;
            parse_fields(header, k.header);
            header["reason"] = utf8_str(k.header.name());
            out["header"] = header;
            break;
        }
        case td::BlqWriteReason::CommentLineBreak:
        case td::BlqWriteReason::NotACommentLine:
        case td::BlqWriteReason::CommentPlacementOutOfRange:
        case td::BlqWriteReason::AfterRowsBeforeAnotherBlock:
        case td::BlqWriteReason::CommentsOutOfPlacementOrder: out["index"] = py::int_(k.index); break;
        // The remaining reasons are described by `block` and `reason` alone.
        default: break;
    }
    out["reason"] = utf8_str(k.name());
    return out;
}

constexpr const char* kCommentDoc =
    "One comment or column-order header line retained from a BLQ block.\n\n"
    "`placement` is \"before_station\", \"before_row\" (before the zero-based coefficient\n"
    "`row`, 0 to 5; `row` is None for the other placements) or \"after_rows\"; `line` is\n"
    "the line exactly as read, without its terminator. The writer refuses, as\n"
    "`BlqError`, a line or placement the reader would not read back unchanged.";

constexpr const char* kBlockDoc =
    "One BLQ station block: the station name, its coefficients in the standard\n"
    "column order, and every comment and column-order header line of the block\n"
    "with its place.";

constexpr const char* kToBlqDoc =
    "to_blq_block(self)\n--\n\n"
    "Writes the block as standard BLQ text that reads back to an equal block, with\n"
    "the retained comments at their placements, the station from the third column\n"
    "and each row in the column order its retained header declares. A station,\n"
    "comment or coefficient the reader would not read back unchanged raises\n"
    "`BlqError`.";

constexpr const char* kDetailDoc =
    "The typed payload a `BlqError` carries on its `detail` attribute.\n\n"
    "`kind` is `BlqParse` (with the one-based `line`, zero for a whole-input\n"
    "failure) or `BlqWrite` (with the zero-based `block` index); `reason` is the core\n"
    "reason variant name; `details()` holds `line` or `block`, `reason`, and the\n"
    "reason's fields under their own keys; an `InvalidHeader` write reason nests the\n"
    "parse reason the header was refused with under `header`.";

constexpr const char* kParseOneDoc =
    "parse_ocean_loading_blq_block(text)\n--\n\n"
    "Parses one standard BLQ station block, keeping its comment and header lines.\n"
    "A refusal raises `BlqError`.";

constexpr const char* kParseDoc =
    "parse_ocean_loading_blq_blocks(text)\n--\n\n"
    "Parses every station block of a BLQ file. A column-order header stays in force\n"
    "for the rows and blocks after it. A refusal raises `BlqError`, among them a text\n"
    "without a station block, comments alone included, a row whose numbers stand in the\n"
    "columns of the row before but whose last one the line ends inside (`RowCutShort`),\n"
    "and a station line that runs on into a coefficient row or a comment\n"
    "(`StationLineGlued`).";

constexpr const char* kWriteDoc =
    "write_ocean_loading_blq_blocks(blocks)\n--\n\n"
    "Writes station blocks as one BLQ file that parses back to equal blocks. A\n"
    "column-order header retained on one block stays in force for the blocks after\n"
    "it, as it does for the reader; a comment after the rows of any block but the\n"
    "last is refused, as is an empty list, which no BLQ text stands for. A refusal\n"
    "raises `BlqError`.";

}  // namespace

PendingError to_blq_err(const td::TideError& error) {
    if (error.variant != td::TideError::Variant::BlqParse && error.variant != td::TideError::Variant::BlqWrite) {
        return tides::tide_err(error);
    }
    // An exception raised by Python while the instance is being built is packaged and returned
    // like the intended one, so callers get a `PendingError` in either case.
    try {
        py::object instance = blq_error_type()(utf8_str(error.display()));
        instance.attr("detail") = py::cast(BlqRefusal{error});
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// Backs both the module function and the static `from_blq_block`. Unlike `read_blocks`, it copies
// the text and keeps the lock while parsing.
py::object blq_block_from_text(py::handle text) {
    const std::string s = arg_str(text, "text");
    return py::cast(or_blq(oc::parse_ocean_loading_blq_block(s)));
}

void add_blq_bindings(py::module_& module) {
    auto detail = add_class<BlqRefusal>(module, "BlqErrorDetail", kDetailDoc);
    // Python code cannot make a detail object itself; instances come from `to_blq_err`.
    no_constructor(detail);
    detail.def_property_readonly("kind", [](const BlqRefusal& r) {
        return py::str(r.error.variant == td::TideError::Variant::BlqParse ? "BlqParse" : "BlqWrite");
    });
    // The return type is spelled out because the two branches return different types, None and an
    // int. The same holds for `block` and for a comment's `row`.
    detail.def_property_readonly("line", [](const BlqRefusal& r) -> py::object {
        if (r.error.variant != td::TideError::Variant::BlqParse) return py::none();
        return py::int_(r.error.line);
    });
    detail.def_property_readonly("block", [](const BlqRefusal& r) -> py::object {
        if (r.error.variant != td::TideError::Variant::BlqWrite) return py::none();
        return py::int_(r.error.block);
    });
    detail.def_property_readonly("reason", [](const BlqRefusal& r) {
        return utf8_str(r.error.variant == td::TideError::Variant::BlqParse ? r.error.blq_parse.name()
                                                                              : r.error.blq_write.name());
    });
    detail.def_property_readonly("message", [](const BlqRefusal& r) { return utf8_str(r.error.display()); });
    detail.def("details", &refusal_details, "details(self)\n--\n\n");
    detail.def("__repr__", [](const BlqRefusal& r) {
        const char* kind = r.error.variant == td::TideError::Variant::BlqParse ? "BlqParse" : "BlqWrite";
        return utf8_str(std::string("BlqErrorDetail(kind=\"") + kind +
                        "\", message=" + veldrian_core::error::debug_str(r.error.display()) + ")");
    });
    value_equality(detail);

    auto comment = add_class<oc::OceanLoadingBlqComment>(module, "OceanLoadingBlqComment", kCommentDoc);
    comment.def(py::init(&make_comment), "__init__(self, line, placement, row=None)\n--\n\n", py::arg("line"),
                py::arg("placement"), py::arg("row") = py::none());
    comment.def_property_readonly("line", [](const oc::OceanLoadingBlqComment& c) { return utf8_str(c.line); });
    comment.def_property_readonly("placement",
                                  [](const oc::OceanLoadingBlqComment& c) { return utf8_str(placement_name(c.placement)); });
    comment.def_property_readonly("row", [](const oc::OceanLoadingBlqComment& c) -> py::object {
        if (c.placement.kind != Placement::Kind::BeforeRow) return py::none();
        return py::int_(c.placement.row);
    });
    comment.def("__repr__", [](const oc::OceanLoadingBlqComment& c) {
        // The repr writes a row as Some(2) or None, so it is a description and not an expression
        // that Python could evaluate.
        std::string row = "None";
        if (c.placement.kind == Placement::Kind::BeforeRow) row = "Some(" + std::to_string(c.placement.row) + ")";
        return utf8_str("OceanLoadingBlqComment(line=" + veldrian_core::error::debug_str(c.line) + ", placement=" +
                        veldrian_core::error::debug_str(placement_name(c.placement)) + ", row=" + row + ")");
    });
    value_equality(comment);

    auto block = add_class<oc::OceanLoadingBlqBlock>(module, "OceanLoadingBlqBlock", kBlockDoc);
    block.def(py::init(&make_block), "__init__(self, station, coefficients, comments=None)\n--\n\n",
              py::arg("station"), py::arg("coefficients"), py::arg("comments") = py::none());
    block.def_property_readonly("station", [](const oc::OceanLoadingBlqBlock& b) { return utf8_str(b.station); });
    // Returns a new list holding copies of the comments. Appending to it leaves the block as it
    // was; a changed block has to be constructed anew.
    block.def_property_readonly("comments", [](const oc::OceanLoadingBlqBlock& b) {
        py::list out;
        for (const auto& c : b.comments) out.append(py::cast(c));
        return out;
    });
    block.def_property_readonly("coefficients",
                                [](const oc::OceanLoadingBlqBlock& b) { return ocean_loading_blq_to_py(b.coefficients); });
    block.def(
        "to_blq_block", [](const oc::OceanLoadingBlqBlock& b) { return utf8_str(or_blq(b.to_blq_block())); },
        kToBlqDoc);
    block.def_static("from_blq_block", &blq_block_from_text, "from_blq_block(text)\n--\n\n", py::arg("text"));
    block.def("__repr__", [](const oc::OceanLoadingBlqBlock& b) {
        // Only the number of comments is shown, and the coefficients are left out, so two unequal
        // blocks can have the same repr.
        return utf8_str("OceanLoadingBlqBlock(station=" + veldrian_core::error::debug_str(b.station) +
                        ", comments=" + std::to_string(b.comments.size()) + ")");
    });
    value_equality(block);

    add_function(module, "parse_ocean_loading_blq_block", &blq_block_from_text, kParseOneDoc, py::arg("text"));
    add_function(module, "parse_ocean_loading_blq_blocks", &parse_blocks, kParseDoc, py::arg("text"));
    add_function(module, "write_ocean_loading_blq_blocks", &write_blocks, kWriteDoc, py::arg("blocks"));
}

}  // namespace veldrian::bind
