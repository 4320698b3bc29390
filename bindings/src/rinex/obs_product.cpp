// The RinexObs class, the two reading functions and the conversions the
// observation queries share.
#include <pybind11/pybind11.h>

#include <string>

#include "crinex/observations_lossy.hpp"
#include "exceptions.hpp"
#include "format/format_diagnostics.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/source_text.hpp"
#include "kit/value_class.hpp"
#include "rinex/crinex.hpp"
#include "rinex/obs_classes.hpp"
#include "rinex/obs_series.hpp"

namespace veldrian::bind::rinex_obs {

// Builds the exception without throwing it, so call sites write the throw themselves and the
// control flow stays visible there. The policy, reading and query bindings all pass core errors
// through here, which gives them one Python exception type and the core's own message.
PendingError to_obs_err(const veldrian_core::error::Error& error) {
    return PendingError(&rinex_obs_parse_error_type, error.display());
}

// Shared bounds check for the methods that look up one epoch. With 3 epochs, indexes 0 to 2 pass
// and 3 raises ValueError; with no epochs every index raises. The result refers into the caller's
// vector, so it is valid only while that vector lives and is not resized.
const core::ObsEpoch& check_epoch_index(const std::vector<core::ObsEpoch>& epochs, std::uint64_t epoch_index) {
    if (epoch_index >= epochs.size()) {
        throw py::value_error("epoch_index " + std::to_string(epoch_index) + " out of range for " +
                              std::to_string(epochs.size()) + " epochs");
    }
    return epochs[epoch_index];
}

namespace {

// A day of 1 Hz multi-GNSS data takes seconds to read: without the
// interpreter lock, and Ctrl-C stops it.
core::RinexObs parse_or_raise(std::string_view text, bool lossy = false) {
    // The lambda runs without the interpreter lock, so it must not touch Python objects; it reads
    // nothing but the text view and the flag. The view does not own its characters, so the caller
    // has to keep them alive until this returns.
    auto parsed = interruptible_without_gil(
        [&] { return lossy ? core::RinexObs::parse_lossy(text) : core::RinexObs::parse(text); });
    // The failure is carried out of the lambda as a value and turned into an exception here, after
    // the call that gives up the lock has returned.
    if (!parsed) throw to_obs_err(parsed.error());
    // Moving out of the result avoids copying every epoch of a large file.
    return std::move(*parsed);
}

}  // namespace

void add_rinex_obs(py::module_& module) {
    using R = core::RinexObs;
    auto cls = add_class<R>(module, "RinexObs",
                            "A parsed RINEX observation product of major version 2, 3 or 4.\n\n"
                            "Epochs stay in file order with event and cycle-slip records among them, so an epoch "
                            "index names the same record for good. Use observation_values, carrier_phase_rows and "
                            "pseudoranges for row-aligned series, header_at or header_timeline for the header in "
                            "effect at an epoch, and to_rinex_string or downgrade_to_rinex2 for writing.");
    // Products come from the reading functions, not from calling the class in Python.
    no_constructor(cls);
    // The lambda's deduced return type is a plain value, which is what makes this a copy: changing
    // the returned header does not change the product.
    cls.def_property_readonly("header", [](const R& r) { return r.header; },
                              "A copy of the file header (not the header in effect at a later epoch).");
    cls.def_property_readonly(
        "epochs",
        [](const R& r) {
            py::list out(r.epochs.size());
            for (std::size_t i = 0; i < r.epochs.size(); ++i) {
                // Copying the epochs holds the interpreter lock and can take long, as a full day
                // at 1 Hz is 86400 records. Checking for signals inside the loop lets Ctrl-C end
                // it; the partly filled list is then released as the exception unwinds.
                check_signals_at(i);
                out[i] = py::cast(r.epochs[i]);
            }
            return out;
        },
        "A copy of every epoch record, in file order.");
    // Reads the size directly. Taking the length of `epochs` in Python would copy every record
    // first.
    cls.def_property_readonly("epoch_count", [](const R& r) { return r.epochs.size(); },
                              "Number of epoch records, event and cycle-slip records included.");
    cls.def_property_readonly("skipped_records", [](const R& r) { return r.skipped_records; },
                              "Number of records the reader passed over: satellites no identifier can hold, and "
                              "stretches of lines between epochs that no epoch reads. `diagnostics` lists them.");
    cls.def_property_readonly(
        "diagnostics", [](const R& r) { return format_diagnostics_to_py(r.diagnostics); },
        "The records the reader passed over, as `FormatDiagnostics`, each skip at its line where known: an "
        "unrepresentable satellite (its token as `satellite`), or the first line of a stretch of non-blank lines "
        "that no epoch reads, such as an epoch whose '>' marker does not read or satellite records past an "
        "epoch's count (an `UNKNOWN_BLOCK` skip naming the line's text). Its `warnings` hold an `OVERLAP` at "
        "the line of each observation epoch whose instant an earlier one already has; both are kept. A file "
        "whose observation epochs all stop short of the TIME OF LAST OBS its header states (a download cut "
        "between two epochs, or an excerpt under its day's header) gets a `MISMATCH` warning at the line the "
        "file ends at, its record_index the last observation epoch read; nothing is dropped.");
    // The range check returns a reference, but the lambda returns by value, so one record is
    // copied. In a loop this is far cheaper than indexing `epochs`, which copies the whole list on
    // each access.
    cls.def(
        "epoch", [](const R& r, py::object i) { return check_epoch_index(r.epochs, arg_u64(i, "epoch_index")); },
        "epoch($self, epoch_index)\n--\n\nA copy of one epoch record.", py::arg("epoch_index"));
    cls.def(
        "header_at",
        [](const R& r, py::object i) {
            // The index goes straight to the core here, without check_epoch_index, so an error
            // reported by header_at is raised through to_obs_err and not as the ValueError that
            // `epoch` gives.
            auto header = r.header_at(arg_u64(i, "epoch_index"));
            if (!header) throw to_obs_err(header.error());
            return std::move(*header);
        },
        "header_at($self, epoch_index)\n--\n\nThe header in effect at one epoch: the file header with the records of "
        "every event at or before it laid over it. For many epochs use header_timeline.",
        py::arg("epoch_index"));
    cls.def(
        "header_timeline",
        [](const R& r) {
            auto timeline = r.header_timeline();
            if (!timeline) throw to_obs_err(timeline.error());
            return std::move(*timeline);
        },
        "header_timeline($self)\n--\n\nThe header in effect at every epoch, built once.");
    cls.def(
        "obs_codes",
        [](const R& r, py::object system) {
            py::list out;
            // A null pointer means the system has no code list, and the list then stays empty
            // instead of raising. The codes are copied into new strings, so the caller may change
            // the list freely.
            if (const auto* codes = r.obs_codes(arg_gnss_system(system, "system"))) {
                for (const auto& c : *codes) out.append(py::str(c));
            }
            return out;
        },
        "obs_codes($self, system)\n--\n\nThe union code list of a constellation, which epoch values are "
        "index-aligned to; empty when it has none.",
        py::arg("system"));
    // The query and writing methods are defined elsewhere but attached to this same class object,
    // so they have to be added while cls is at hand.
    add_obs_query_methods(cls);
    add_obs_write_methods(cls);
    cls.def("__repr__", [](const R& r) {
        return Repr("RinexObs")
            .field("version", plain(r.header.version))
            .field("epoch_count", plain(r.epochs.size()))
            .field("skipped_records", plain(r.skipped_records))
            .str();
    });
}

void add_obs_reading_functions(py::module_& module) {
    // The converted text is used inside a single expression, so even a temporary lasts until
    // parse_or_raise has finished with its view.
    add_function(
        module, "parse_rinex_obs",
        [](py::object text) { return parse_or_raise(arg_str(text, "text")); },
        "parse_rinex_obs(text)\n--\n\nParses RINEX OBS text into a typed observation product.", py::arg("text"));
    add_function(
        module, "load_rinex_obs",
        [](py::object source) {
            // The text needs a named local because parse_or_raise takes a view and does not own
            // what it reads.
            const std::string text =
                text_from_source(source, "load_rinex_obs");
            return parse_or_raise(text);
        },
        "load_rinex_obs(source)\n--\n\nLoads a RINEX OBS file from bytes, bytearray or a path.", py::arg("source"));
    // Starts with a blank line so that it can be appended to the one-line summary of either lossy
    // reader as a separate paragraph.
    static constexpr const char* kLossyDoc =
        "\n\nFor a download that may be cut short: a file that ends inside its last epoch (the refused line "
        "followed only by blank lines) gives every epoch before that one, and `diagnostics` lists the cut as a "
        "TRUNCATED skip at the refused line, its record_index the number of epochs kept. Any other fault is "
        "refused as the strict reader refuses it.";
    // The joined docstrings are static because add_function is given a bare character pointer; a
    // static string keeps that pointer valid after this function returns.
    static const std::string parse_lossy_doc =
        std::string("parse_rinex_obs_lossy(text)\n--\n\nParses RINEX OBS text into a typed observation product.") +
        kLossyDoc;
    static const std::string load_lossy_doc =
        std::string("load_rinex_obs_lossy(source)\n--\n\nLoads a RINEX OBS file from bytes, bytearray or a path.") +
        kLossyDoc;
    // The true argument selects parse_lossy; everything else, including how errors are raised, is
    // shared with the strict reader.
    add_function(
        module, "parse_rinex_obs_lossy", [](py::object text) { return parse_or_raise(arg_str(text, "text"), true); },
        parse_lossy_doc.c_str(), py::arg("text"));
    add_function(
        module, "load_rinex_obs_lossy",
        [](py::object source) {
            const std::string text =
                text_from_source(source, "load_rinex_obs_lossy");
            return parse_or_raise(text, true);
        },
        load_lossy_doc.c_str(), py::arg("source"));
    add_function(
        module, "load_crinex_lossy",
        [](py::object source) {
            const std::string text = text_from_source(source, "load_crinex_lossy");
            // Decoding and reading happen in one core call, so parse_or_raise does not fit here.
            // The same rule holds as there: the lambda works on the local text alone, since the
            // interpreter lock is released.
            auto read = interruptible_without_gil([&] { return veldrian_core::crinex::read_observations_lossy(text); });
            // The error records which stage failed. With decoding set, the Compact RINEX layer
            // refused the stream and its own exception type is raised; otherwise the decoded
            // observations were refused and the usual observation error is raised. The throw
            // applies to whichever branch is chosen.
            if (!read) throw read.error().decoding ? to_crinex_err(read.error().error) : to_obs_err(read.error().error);
            return std::move(*read);
        },
        "load_crinex_lossy(source)\n--\n\nLoads a Compact RINEX observation file from bytes, bytearray or a path "
        "into a typed observation product.\n\nFor a download that may be cut short: a stream that ends inside its "
        "last epoch (the refused line followed only by blank lines) gives every epoch before that one, and "
        "`diagnostics` lists the cut as a TRUNCATED skip at the refused line of the stream, its record_index the "
        "number of epochs kept. Any other fault is refused as load_crinex (CrinexParseError) or the observation "
        "reader (RinexObsParseError) refuses it.",
        py::arg("source"));
}

}  // namespace veldrian::bind::rinex_obs
