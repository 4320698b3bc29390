/*
 * Reads a mapping function code and turns map kinds and reader findings into text. A finding is
 * one flat record whose kind picks the fields that display puts into its sentence, while kind_name
 * gives the fixed name of the same kind. The functions keep no state and report no errors.
 */
#include "ionex/header.hpp"

#include "error/text_forms.hpp"
#include "format/text_intake.hpp"
#include "ionex/ionex.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::ionex::header {

// Compares after trimming and with exact case: " COSZ " gives CosZ, while "cosz" gives Other with
// that text. A blank code gives no function at all, so an Other made here has a non-empty text.
std::optional<IonexMappingFunction> IonexMappingFunction::from_code(std::string_view code) {
    const std::string_view trimmed = validate::trim_white_space(code);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (trimmed == "NONE") return IonexMappingFunction{Kind::NoMapping, {}};
    if (trimmed == "COSZ") return IonexMappingFunction{Kind::CosZ, {}};
    if (trimmed == "QFAC") return IonexMappingFunction{Kind::QFactor, {}};
    return IonexMappingFunction{Kind::Other, std::string(trimmed)};
}

IonexHeader IonexHeader::with_mapping(IonexMappingFunction mapping_function) {
    IonexHeader header;
    header.mapping_declaration = std::move(mapping_function);
    return header;
}

const char* map_kind_name(IonexMapKind kind) {
    switch (kind) {
        case IonexMapKind::Tec: return "TEC";
        case IonexMapKind::Rms: return "RMS";
        case IonexMapKind::Height: return "HEIGHT";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can still warn when a new enumerator lacks its case.
    return "TEC";
}

const char* IonexWarning::kind_name() const {
    switch (kind) {
        case Kind::MissingRecord: return "MISSING_RECORD";
        case Kind::VersionRecordNotFirst: return "VERSION_RECORD_NOT_FIRST";
        case Kind::EpochMismatch: return "EPOCH_MISMATCH";
        case Kind::MapCountMismatch: return "MAP_COUNT_MISMATCH";
        case Kind::NotANumberValue: return "NOT_A_NUMBER_VALUE";
        case Kind::IntervalMismatch: return "INTERVAL_MISMATCH";
        case Kind::ExponentCarriedIntoMap: return "EXPONENT_CARRIED_INTO_MAP";
        case Kind::ByteOrderMark: return "BYTE_ORDER_MARK";
        case Kind::Latin1Text: return "LATIN1_TEXT";
    }
    return "";
}

// Reads just the fields that belong to the kind; values left in the others do not show.
std::string IonexWarning::display() const {
    const std::string l = std::to_string(line);
    switch (kind) {
        case Kind::MissingRecord:
            return "IONEX has no " + label + " record" + (line ? "; the text ends at line " + l : std::string());
        case Kind::VersionRecordNotFirst: return "IONEX VERSION / TYPE at line " + l + " is not the first record";
        case Kind::EpochMismatch:
            return "IONEX " + label + " at line " + l + " names " + instant_debug(declared) + ", but the maps give " +
                   instant_debug(maps);
        case Kind::MapCountMismatch:
            return "IONEX # OF MAPS IN FILE at line " + l + " gives " + std::to_string(declared_count) +
                   ", but the file has " + std::to_string(tec_maps) + " TEC maps and " + std::to_string(all_maps) +
                   " maps in all";
        case Kind::NotANumberValue:
            return "IONEX " + data_kind + " map " + std::to_string(map_number) + " gives nan at latitude " +
                   error::display_f64(lat_deg) + " longitude " + error::display_f64(lon_deg) + " (line " + l +
                   "); it reads as non-available";
        case Kind::IntervalMismatch:
            return "IONEX INTERVAL at line " + l + " gives " + std::to_string(declared_s) + " s, but TEC map " +
                   std::to_string(map_number) + " follows the one before it by " + std::to_string(spacing_s) + " s";
        case Kind::ExponentCarriedIntoMap:
            return "IONEX " + data_kind + " map " + std::to_string(map_number) + " gives no EXPONENT before its band at line " +
                   l + ", so it reads at the EXPONENT " + std::to_string(exponent) + " the map at line " +
                   std::to_string(set_by_line) + " set, which remains valid until another record changes it";
        // Gives no line number, unlike the Latin-1 note below, as a byte order mark stands at the
        // start of the text.
        case Kind::ByteOrderMark: return "IONEX " + std::string(format::kByteOrderMarkNote);
        case Kind::Latin1Text: return "IONEX line " + l + ": " + std::string(format::kLatin1Note);
    }
    return "";
}

}  // namespace veldrian_core::ionex::header
