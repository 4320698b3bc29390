// The facade's error: one case per failing stage, each holding the stage's
// own error by value and displayed behind a prefix naming the stage.
//
// Cases in stage order.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "antex/antex.hpp"
#include "bias/model.hpp"
#include "compression.hpp"
#include "error/error.hpp"
#include "ppp/types.hpp"
#include "rinex_clock/error.hpp"
#include "rinex_nav/mod.hpp"
#include "rtk_filter/fixed_error.hpp"
#include "rtk_filter/float.hpp"
#include "spp/inputs.hpp"
#include "velocity/solve.hpp"

namespace veldrian {

namespace error_case {
struct Sp3Parse {
    veldrian_core::error::Error error;
    bool operator==(const Sp3Parse&) const = default;
};
struct AntexParse {
    veldrian_core::antex::AntexError error;
    bool operator==(const AntexParse&) const = default;
};
struct RinexNavParse {
    veldrian_core::rinex_nav::NavParseError error;
    bool operator==(const RinexNavParse&) const = default;
};
struct RinexObsParse {
    veldrian_core::error::Error error;
    bool operator==(const RinexObsParse&) const = default;
};
struct RinexClockParse {
    veldrian_core::rinex_clock::RinexClockError error;
    bool operator==(const RinexClockParse&) const = default;
};
struct BiasParse {
    veldrian_core::bias::BiasError error;
    bool operator==(const BiasParse&) const = default;
};
struct SsrIngest {
    veldrian_core::error::Error error;
    bool operator==(const SsrIngest&) const = default;
};
struct CrinexDecode {
    veldrian_core::error::Error error;
    bool operator==(const CrinexDecode&) const = default;
};
struct Spp {
    veldrian_core::spp::SolvePolicyError error;
    bool operator==(const Spp&) const = default;
};
struct FileRead {
    IoError error;
    bool operator==(const FileRead&) const = default;
};
struct VelocitySolve {
    veldrian_core::velocity::VelocityError error;
    bool operator==(const VelocitySolve&) const = default;
};
struct RtkFloatSolve {
    veldrian_core::rtk_filter::float_baseline::FloatSolveError error;
    bool operator==(const RtkFloatSolve&) const = default;
};
struct RtkFixedSolve {
    veldrian_core::rtk_filter::fixed::ValidatedFixedSolveError error;
    bool operator==(const RtkFixedSolve&) const = default;
};
struct PppFloatSolve {
    veldrian_core::ppp::FloatSolveError error;
    bool operator==(const PppFloatSolve&) const = default;
};
struct PppFixedSolve {
    veldrian_core::ppp::FixedSolveError error;
    bool operator==(const PppFixedSolve&) const = default;
};
}  // namespace error_case

struct Error {
    using Variant = std::variant<error_case::Sp3Parse, error_case::AntexParse, error_case::RinexNavParse,
                                 error_case::RinexObsParse, error_case::RinexClockParse, error_case::BiasParse,
                                 error_case::SsrIngest, error_case::CrinexDecode, error_case::FileRead,
                                 error_case::Spp, error_case::VelocitySolve, error_case::RtkFloatSolve,
                                 error_case::RtkFixedSolve, error_case::PppFloatSolve, error_case::PppFixedSolve>;
    Variant value;

    // "SP3 parse failed: {}", "ANTEX parse failed: {}", "RINEX NAV parse
    // failed: {}", "RINEX OBS parse failed: {}", "RINEX clock parse failed:
    // {}", "bias product parse failed: {}", "SSR ingest failed: {}", "CRINEX
    // decode failed: {}", "product file read failed: {}", the solve policy
    // error's own text, "velocity solve failed: {}", the RTK float and fixed
    // solve errors' own texts, "PPP float solve failed: {}" and "PPP fixed
    // solve failed: {}".
    std::string display() const;
    // The case name with the inner error's debug form, e.g. Sp3Parse(Parse("x")).
    std::string debug() const;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace veldrian
