/*
 * Turns core tide errors into Python exceptions or into flat lists of text pairs. `tide_err` fills
 * a dict and sets it on the exception, while `tide_error_details` fills a `DetailPairs`; both
 * choose their entries by the error's variant. Overloads of `put` hide the difference between the
 * two outputs, so the templates for coverage and frame causes are written once. Sun and Moon
 * causes need separate code for each form, since a dict can nest and a pair list cannot.
 */
#include "tides/error.hpp"

#include "exceptions.hpp"

namespace veldrian::bind::tides {

namespace {

using veldrian_core::astro::frames::FrameTransformError;
using veldrian_core::astro::time::degrade_reason_label;
using veldrian_core::astro::time::eop::CoverageError;
using veldrian_core::astro::time::eop::time_scale_input_error_kind_debug_name;
using veldrian_core::tides::TideError;
using SunMoonError = veldrian_core::astro::bodies::sun_moon::SunMoonError;

// Both overloads must stay above the templates that call them: argument-dependent lookup searches
// the namespaces of the argument types, not this one, so a later overload would not be found. Here
// a repeated key replaces the earlier value.
void put(py::dict& out, const char* key, std::string_view value) { out[key] = utf8_str(value); }
// Appends, so entries keep the order of the calls and a repeated key would appear twice. The text
// is copied, so the pairs may outlive the error.
void put(DetailPairs& out, const char* key, std::string_view value) { out.emplace_back(key, std::string(value)); }

// `reason` is present only for a time outside coverage; invalid input gives `field` and
// `input_kind` instead.
template <typename Sink>
void coverage(Sink& out, const CoverageError& e) {
    if (e.variant == CoverageError::Variant::OutsideCoverage) {
        put(out, "source_kind", "OutsideCoverage");
        put(out, "reason", degrade_reason_label(e.reason));
    } else {
        put(out, "source_kind", "InvalidInput");
        put(out, "field", e.field);
        put(out, "input_kind", time_scale_input_error_kind_debug_name(e.kind));
    }
}

// Both branches write `reason`, but from different sources: a label for the degrade reason in one,
// the error's own reason in the other. Readers should look at `source_kind` first.
template <typename Sink>
void frame(Sink& out, const FrameTransformError& e) {
    if (e.variant == FrameTransformError::Variant::Ut1OutsideCoverage) {
        put(out, "source_kind", "Ut1OutsideCoverage");
        put(out, "reason", degrade_reason_label(e.ut1_reason));
    } else {
        put(out, "source_kind", "InvalidInput");
        put(out, "field", e.field);
        put(out, "reason", e.reason);
    }
}

}  // namespace

// These plain overloads are what other files can call; the templates stay private to this one.
void set_coverage_details(py::dict& out, const CoverageError& error) { coverage(out, error); }
void set_coverage_details(DetailPairs& out, const CoverageError& error) { coverage(out, error); }
void set_frame_transform_details(py::dict& out, const FrameTransformError& error) { frame(out, error); }
void set_frame_transform_details(DetailPairs& out, const FrameTransformError& error) { frame(out, error); }

void set_sun_moon_details(py::dict& out, const SunMoonError& error) {
    if (error.variant == SunMoonError::Variant::FrameTransform) {
        put(out, "source_kind", "FrameTransform");
        // The frame cause has a `source_kind` of its own, so it gets a nested dict. A UT1 failure
        // gives source_kind "FrameTransform" outside and "Ut1OutsideCoverage" inside
        // `frame_transform`.
        py::dict nested;
        frame(nested, error.frame);
        out["frame_transform"] = nested;
    } else {
        put(out, "source_kind", "InvalidInput");
        put(out, "field", error.field);
        put(out, "reason", error.reason);
    }
}

// The flat form of the same entries. Calling `frame` here would append a second `source_kind`
// pair, so the inner kind goes under `frame_transform_kind` and the branches are written out.
void set_sun_moon_details(DetailPairs& out, const SunMoonError& error) {
    if (error.variant == SunMoonError::Variant::FrameTransform) {
        put(out, "source_kind", "FrameTransform");
        const auto& f = error.frame;
        if (f.variant == FrameTransformError::Variant::Ut1OutsideCoverage) {
            put(out, "frame_transform_kind", "Ut1OutsideCoverage");
            put(out, "reason", degrade_reason_label(f.ut1_reason));
        } else {
            put(out, "frame_transform_kind", "InvalidInput");
            put(out, "field", f.field);
            put(out, "reason", f.reason);
        }
    } else {
        put(out, "source_kind", "InvalidInput");
        put(out, "field", error.field);
        put(out, "reason", error.reason);
    }
}

std::string_view tide_error_kind(const TideError& error) noexcept {
    switch (error.variant) {
        case TideError::Variant::InvalidInput: return "invalid_input";
        case TideError::Variant::TimeScale: return "time_scale";
        case TideError::Variant::FrameTransform: return "frame_transform";
        case TideError::Variant::SunMoon: return "sun_moon";
        case TideError::Variant::MissingInput: return "missing_input";
        case TideError::Variant::BlqParse: return "blq_parse";
        case TideError::Variant::BlqWrite: return "blq_write";
    }
    // Reached only for a value outside the enumerators; the function is noexcept and so still has
    // to return a name.
    return "invalid_input";
}

// Returns the exception instead of throwing it, and needs the interpreter lock. If building it
// fails in Python, that failure is returned in its place.
PendingError tide_err(const TideError& error) {
    try {
        py::object instance = tide_evaluation_error_type()(utf8_str(error.display()));
        py::dict details;
        switch (error.variant) {
            case TideError::Variant::InvalidInput:
                put(details, "field", error.field);
                put(details, "reason", veldrian_core::tides::tide_input_error_kind_name(error.kind));
                break;
            case TideError::Variant::TimeScale: set_coverage_details(details, error.time_scale); break;
            case TideError::Variant::FrameTransform: set_frame_transform_details(details, error.frame); break;
            case TideError::Variant::SunMoon: set_sun_moon_details(details, error.sun_moon); break;
            case TideError::Variant::MissingInput: put(details, "field", error.field); break;
            // `to_blq_err` handles BLQ errors itself, so these two cases serve code that calls
            // `tide_err` directly. They give the position and reason without the reason's own
            // fields.
            case TideError::Variant::BlqParse:
                details["line"] = py::int_(error.line);
                put(details, "reason", error.blq_parse.name());
                break;
            case TideError::Variant::BlqWrite:
                details["block"] = py::int_(error.block);
                put(details, "reason", error.blq_write.name());
                break;
        }
        instance.attr("kind") = utf8_str(tide_error_kind(error));
        instance.attr("details") = details;
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

DetailPairs tide_error_details(const TideError& error) {
    DetailPairs out;
    switch (error.variant) {
        case TideError::Variant::InvalidInput:
            put(out, "field", error.field);
            put(out, "reason", veldrian_core::tides::tide_input_error_kind_name(error.kind));
            break;
        case TideError::Variant::TimeScale: set_coverage_details(out, error.time_scale); break;
        case TideError::Variant::FrameTransform: set_frame_transform_details(out, error.frame); break;
        case TideError::Variant::SunMoon: set_sun_moon_details(out, error.sun_moon); break;
        case TideError::Variant::MissingInput: put(out, "field", error.field); break;
        case TideError::Variant::BlqParse:
            put(out, "line", std::to_string(error.line));
            put(out, "reason", error.blq_parse.name());
            break;
        case TideError::Variant::BlqWrite:
            put(out, "block", std::to_string(error.block));
            put(out, "reason", error.blq_write.name());
            break;
    }
    return out;
}

// Keeps the order of the pairs and any repeated keys, which a dict would lose; no pairs give an
// empty list.
py::list detail_pairs_to_py(const DetailPairs& pairs) {
    py::list out;
    for (const auto& [key, value] : pairs) out.append(py::make_tuple(utf8_str(key), utf8_str(value)));
    return out;
}

}  // namespace veldrian::bind::tides
