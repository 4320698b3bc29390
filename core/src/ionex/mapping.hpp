// The mapping function an IONEX header declares. Part of the header model;
// the slant delay decides under its mapping policy what each one means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldrian_core::ionex::header {

struct IonexMappingFunction {
    enum class Kind : std::uint8_t { NoMapping = 0, CosZ = 1, QFactor = 2, Other = 3 };
    Kind kind = Kind::NoMapping;
    std::string other;  // the trimmed code text, for Other only

    // "NONE", "COSZ", "QFAC" or the declared text.
    std::string code() const {
        switch (kind) {
            case Kind::NoMapping: return "NONE";
            case Kind::CosZ: return "COSZ";
            case Kind::QFactor: return "QFAC";
            case Kind::Other: return other;
        }
        return other;
    }
    std::string debug() const;

    // The declaration a header code names: blanks trimmed at both ends;
    // nothing left is Absent; exactly "NONE", "COSZ" or "QFAC" their kinds;
    // any other text (other letter cases included) Other.
    static std::optional<IonexMappingFunction> from_code(std::string_view code);

    friend bool operator==(const IonexMappingFunction& a, const IonexMappingFunction& b) {
        return a.kind == b.kind && (a.kind != Kind::Other || a.other == b.other);
    }
};

// Absent (no MAPPING FUNCTION record) or the declared function.
using IonexMappingDeclaration = std::optional<IonexMappingFunction>;

}  // namespace veldrian_core::ionex::header
