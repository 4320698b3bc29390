/*
 * Turns Compact RINEX text into plain RINEX text and back for Python. Each function first gets its
 * input as UTF-8 text, runs the core codec without the interpreter lock, and builds Python objects
 * only once the lock is held again. Core failures come back as values and are raised through
 * to_crinex_err. decode_crinex and load_crinex share decode_text and differ only in where the text
 * comes from.
 */
#include "rinex/crinex.hpp"

#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "crinex/decode.hpp"
#include "crinex/encode.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/source_text.hpp"

namespace veldrian::bind {

namespace crinex = veldrian_core::crinex;

PendingError to_crinex_err(const veldrian_core::error::Error& error) {
    return PendingError(&crinex_parse_error_type, error.display());
}

namespace {

// With "replace", bytes that are not valid UTF-8 become U+FFFD instead of raising, so a null
// result means another failure, such as lack of memory. The call returns a new reference, which is
// why it is stolen rather than borrowed.
py::str str_of(std::string_view text) {
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// Decoding and encoding a day of 1 Hz data take seconds: without the
// interpreter lock, and Ctrl-C stops them.
py::str decode_text(std::string_view text) {
    auto decoded = interruptible_without_gil([&] { return crinex::decode(text); });
    if (!decoded) throw to_crinex_err(decoded.error());
    return str_of(*decoded);
}

// The converted text is a temporary that lives until the full expression ends, so the view that
// decode_text holds stays valid throughout the decode.
py::str decode_crinex(py::object text) { return decode_text(arg_str(text, "text")); }

py::list decode_crinex_lines(py::object text) {
    const std::string input = arg_str(text, "text");
    // Every line is gathered before the list is built, so a failure part way
    // returns nothing at all.
    std::vector<std::string> lines;
    // The callback runs without the interpreter lock, so it stores C++ strings and creates no
    // Python ones. Each view is copied, which frees the lines from the decoder's own storage.
    auto done = interruptible_without_gil(
        [&] { return crinex::decode_to(input, [&](std::string_view line) { lines.emplace_back(line); }); });
    if (!done) throw to_crinex_err(done.error());
    // The list starts with null slots. Should a conversion below throw, destroying the partly
    // filled list is still fine, because CPython skips null entries.
    py::list out(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The lock is held in this loop, and a day of data has very many lines, so signals are
        // looked at here for Ctrl-C to take effect.
        check_signals_at(i);
        // PyList_SET_ITEM takes over the reference and does not drop an old entry, so the string
        // is released to it and each slot is written exactly once.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), str_of(lines[i]).release().ptr());
    }
    return out;
}

py::str encode_crinex(py::object text) {
    const std::string input = arg_str(text, "text");
    auto encoded = interruptible_without_gil([&] { return crinex::encode_crinex(input); });
    if (!encoded) throw to_crinex_err(encoded.error());
    return str_of(*encoded);
}

py::str load_crinex(py::object source) {
    return decode_text(text_from_source(source, "load_crinex"));
}

}  // namespace

void add_crinex_functions(py::module_& module) {
    add_function(module, "decode_crinex", &decode_crinex,
                 "decode_crinex(text)\n--\n\n"
                 "Decode Compact RINEX observation text (CRINEX 1.x or 3.x) into plain RINEX observation text.\n\n"
                 "Raises CrinexParseError when the text is not a well-formed Compact RINEX stream.",
                 py::arg("text"));
    add_function(module, "decode_crinex_lines", &decode_crinex_lines,
                 "decode_crinex_lines(text)\n--\n\n"
                 "Decode Compact RINEX observation text into the plain RINEX observation lines, mirroring the\n"
                 "core streaming decoder; each returned line excludes its trailing newline.\n\n"
                 "Raises CrinexParseError when the text is not a well-formed Compact RINEX stream; no partial\n"
                 "list is returned.",
                 py::arg("text"));
    add_function(module, "encode_crinex", &encode_crinex,
                 "encode_crinex(text)\n--\n\n"
                 "The inverse of decode_crinex: parse RINEX 2 or RINEX 3 observation text and emit the canonical\n"
                 "all-reset Compact RINEX stream, so decoding its output gives the text back.\n\n"
                 "Raises CrinexParseError on malformed input.",
                 py::arg("text"));
    add_function(module, "load_crinex", &load_crinex,
                 "load_crinex(source)\n--\n\n"
                 "Load and decode a Compact RINEX observation file from bytes, a bytearray or a path (str or\n"
                 "os.PathLike); the file is read whole and not decompressed.\n\n"
                 "Raises CrinexParseError for content that is not UTF-8 or not Compact RINEX, ValueError for\n"
                 "a source of another type and OSError when the path cannot be read.",
                 py::arg("source"));
}

}  // namespace veldrian::bind
