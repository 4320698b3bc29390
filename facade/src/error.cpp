/*
 * Turns the facade error into text in two forms, one for people and one for diagnostics. Both
 * visit the variant and choose a branch at compile time from the type of the held case, then build
 * the string from the inner error's own text. They keep no state and change nothing, so they can
 * be called in either order. The last branch of each chain has no type test and serves the
 * file-read case, so a new case needs its own branch in both chains.
 */
#include "error.hpp"

#include <type_traits>

#include "error/text_forms.hpp"

namespace veldrian {

// Prefixes name the stage only where this function adds them. The single-point and both RTK cases
// pass the inner text through as it is, so their wording comes wholly from the inner error.
std::string Error::display() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            // The inner errors have different interfaces, some offering display() and others
            // message(). With `if constexpr` the branches not taken are discarded for each case
            // type; a plain `if` would have to compile all of them for every case. The decay above
            // strips the const reference from `c`, without which no comparison would match.
            if constexpr (std::is_same_v<T, error_case::Sp3Parse>) {
                return "SP3 parse failed: " + c.error.display();
            } else if constexpr (std::is_same_v<T, error_case::AntexParse>) {
                return "ANTEX parse failed: " + c.error.message();
            } else if constexpr (std::is_same_v<T, error_case::RinexNavParse>) {
                return "RINEX NAV parse failed: " + c.error.display();
            } else if constexpr (std::is_same_v<T, error_case::RinexObsParse>) {
                return "RINEX OBS parse failed: " + c.error.display();
            } else if constexpr (std::is_same_v<T, error_case::RinexClockParse>) {
                return "RINEX clock parse failed: " + c.error.message();
            } else if constexpr (std::is_same_v<T, error_case::BiasParse>) {
                return "bias product parse failed: " + c.error.message();
            } else if constexpr (std::is_same_v<T, error_case::SsrIngest>) {
                return "SSR ingest failed: " + c.error.display();
            } else if constexpr (std::is_same_v<T, error_case::CrinexDecode>) {
                return "CRINEX decode failed: " + c.error.display();
            } else if constexpr (std::is_same_v<T, error_case::Spp>) {
                return c.error.message();
            } else if constexpr (std::is_same_v<T, error_case::VelocitySolve>) {
                return "velocity solve failed: " + c.error.message();
            } else if constexpr (std::is_same_v<T, error_case::RtkFloatSolve> ||
                                 std::is_same_v<T, error_case::RtkFixedSolve>) {
                // Float and fixed share a branch here because neither adds a prefix; debug() keeps
                // them apart by case name.
                return c.error.message();
            } else if constexpr (std::is_same_v<T, error_case::PppFloatSolve>) {
                return "PPP float solve failed: " + c.error.message();
            } else if constexpr (std::is_same_v<T, error_case::PppFixedSolve>) {
                return "PPP fixed solve failed: " + c.error.message();
            } else {
                // Reached by elimination, by FileRead alone. A new case whose error has message()
                // would still compile here and be reported as a failed file read.
                return "product file read failed: " + c.error.message();
            }
        },
        value);
}

// Nesting follows what the inner error offers: its own debug() text, or a kind name around the
// quoted message, or the quoted message alone.
std::string Error::debug() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, error_case::Sp3Parse>) {
                return "Sp3Parse(" + c.error.debug() + ")";
            } else if constexpr (std::is_same_v<T, error_case::AntexParse>) {
                // Two levels, hence the two closing brackets: kind K with message m gives
                // AntexParse(K(q)), where q is debug_str of m.
                return "AntexParse(" + std::string(c.error.kind_name()) + "(" +
                       veldrian_core::error::debug_str(c.error.message()) + "))";
            } else if constexpr (std::is_same_v<T, error_case::RinexNavParse>) {
                return "RinexNavParse(" + c.error.debug() + ")";
            } else if constexpr (std::is_same_v<T, error_case::RinexObsParse>) {
                return "RinexObsParse(" + c.error.debug() + ")";
            } else if constexpr (std::is_same_v<T, error_case::RinexClockParse>) {
                return "RinexClockParse(" + std::string(c.error.variant_name()) + "(" +
                       veldrian_core::error::debug_str(c.error.message()) + "))";
            } else if constexpr (std::is_same_v<T, error_case::BiasParse>) {
                // No kind name is written for this error, so there is one level and one closing
                // bracket.
                return "BiasParse(" + veldrian_core::error::debug_str(c.error.message()) + ")";
            } else if constexpr (std::is_same_v<T, error_case::SsrIngest>) {
                return "SsrIngest(" + c.error.debug() + ")";
            } else if constexpr (std::is_same_v<T, error_case::CrinexDecode>) {
                return "CrinexDecode(" + c.error.debug() + ")";
            } else if constexpr (std::is_same_v<T, error_case::Spp>) {
                return "Spp(" + veldrian_core::error::debug_str(c.error.message()) + ")";
            } else if constexpr (std::is_same_v<T, error_case::VelocitySolve>) {
                return "VelocitySolve(" + veldrian_core::error::debug_str(c.error.message()) + ")";
            } else if constexpr (std::is_same_v<T, error_case::RtkFloatSolve>) {
                return "RtkFloatSolve(" + std::string(c.error.kind_name()) + "(" +
                       veldrian_core::error::debug_str(c.error.message()) + "))";
            } else if constexpr (std::is_same_v<T, error_case::RtkFixedSolve>) {
                return "RtkFixedSolve(" + std::string(c.error.kind_name()) + "(" +
                       veldrian_core::error::debug_str(c.error.message()) + "))";
            } else if constexpr (std::is_same_v<T, error_case::PppFloatSolve>) {
                return "PppFloatSolve(" + std::string(c.error.kind_name()) + "(" +
                       veldrian_core::error::debug_str(c.error.message()) + "))";
            } else if constexpr (std::is_same_v<T, error_case::PppFixedSolve>) {
                return "PppFixedSolve(" + std::string(c.error.kind_name()) + "(" +
                       veldrian_core::error::debug_str(c.error.message()) + "))";
            } else {
                return "FileRead(" + veldrian_core::error::debug_str(c.error.message()) + ")";
            }
        },
        value);
}

}  // namespace veldrian
