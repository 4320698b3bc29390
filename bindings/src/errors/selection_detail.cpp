/*
 * Turns a product-selection refusal into a Python dictionary by writing the common keys first and
 * then visiting the error's variant for the rest. The visitor writes into the same dictionary, so
 * the variant's keys follow the common ones, while an IONEX epoch refusal gets a dictionary of its
 * own.
 */
#include "errors/selection_detail.hpp"

#include <variant>

#include "astro/time/time_scale.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind::fallback {

namespace {

namespace se = veldrian_core::staleness::selection_error;
using veldrian_core::ionex::IonexEpochError;

py::dict epoch_cause(const IonexEpochError& error) {
    py::dict d;
    d["family"] = "IonexEpochError";
    d["kind"] = utf8_str(error.kind_name());
    // The kind decides which key exists: a year out of field gives the integer "utc_j2000_s", any
    // other kind gives "scale".
    if (error.kind == IonexEpochError::Kind::YearOutOfField) {
        d["utc_j2000_s"] = py::int_(error.utc_j2000_s);
    } else {
        d["scale"] = utf8_str(veldrian_core::astro::time::time_scale_name(error.scale));
    }
    d["message"] = utf8_str(error.display());
    return d;
}

// Has no catch-all overload, so an alternative added to the variant fails to compile until its
// keys are written here.
struct Fields {
    py::dict& d;
    void operator()(const se::EmptyProductSet&) const {}
    void operator()(const se::InvalidRange& e) const {
        d["start_epoch_j2000_s"] = py::float_(e.start_epoch_j2000_s);
        d["end_epoch_j2000_s"] = py::float_(e.end_epoch_j2000_s);
    }
    void operator()(const se::NoPriorProduct& e) const {
        d["requested_epoch_j2000_s"] = py::float_(e.requested_epoch_j2000_s);
    }
    void operator()(const se::BeyondStalenessCap& e) const {
        d["requested_epoch_j2000_s"] = py::float_(e.requested_epoch_j2000_s);
        d["source_epoch_j2000_s"] = py::float_(e.source_epoch_j2000_s);
        d["staleness_s"] = py::float_(e.staleness_s);
        d["max_staleness_s"] = py::float_(e.max_staleness_s);
    }
    // Needs a key of its own: "message" already holds the display text, and a second assignment
    // would replace it.
    void operator()(const se::InvalidProduct& e) const { d["message_detail"] = utf8_str(e.message); }
    void operator()(const se::InvalidPolicy& e) const { d["max_staleness_s"] = py::float_(e.max_staleness_s); }
    void operator()(const se::Overflow& e) const { d["context"] = utf8_str(e.context); }
    void operator()(const se::IonexEpoch& e) const { d["cause"] = epoch_cause(e.error); }
};

}  // namespace

py::dict selection_error_detail(const veldrian_core::staleness::SelectionError& error) {
    py::dict d;
    d["family"] = "SelectionError";
    d["message"] = utf8_str(error.display());
    d["kind"] = utf8_str(error.kind_name());
    std::visit(Fields{d}, error.value);
    return d;
}

}  // namespace veldrian::bind::fallback
