// The element-set file reader on raw text, under both checksum policies:
// every non-blank line ends in a satellite (its two lines and any name line)
// or in a rejection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "astro/sgp4/file.hpp"

namespace sgp4 = veldrian_core::astro::sgp4;

namespace {

bool blank(std::string_view line) {
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t non_blank = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        non_blank += blank(rest.substr(0, lf)) ? 0 : 1;
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    // STRICT is what a caller gets by default; LENIENT accepts more sets.
    for (const auto policy : {veldrian_core::astro::tle::TlePolicy::Strict, veldrian_core::astro::tle::TlePolicy::Lenient}) {
        const auto read = sgp4::parse_tle_file_with_policy(text, sgp4::OpsMode::Afspc, policy);
        // No text is refused whole: a leading byte-order mark is read past.
        if (!read) std::abort();
        const sgp4::TleFile& file = *read;
        std::size_t accounted = 0;
        for (const auto& s : file.satellites) accounted += 2 + (s.name.empty() ? 0 : 1);
        for (const auto& r : file.rejected) {
            static_cast<void>(r.issue.display());
            // A run-on or a field off its columns names a line of a
            // satellite read, counted there.
            const auto kind = r.issue.kind;
            const bool kept = kind == sgp4::TleRecordIssue::Kind::RunOn || kind == sgp4::TleRecordIssue::Kind::OffColumns ||
                              kind == sgp4::TleRecordIssue::Kind::Repeated;
            const std::size_t own = kind == sgp4::TleRecordIssue::Kind::Invalid ? 2
                                    : kind == sgp4::TleRecordIssue::Kind::OrphanName || kept ? 0
                                                                                           : 1;
            accounted += own + (r.name.empty() ? 0 : 1);
        }
        if (accounted != non_blank) std::abort();
    }
    return 0;
}
