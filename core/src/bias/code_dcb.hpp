// Legacy monthly CODE DCB products: one differential code bias per
// satellite or receiver for one month and one legacy code pair. Read into
// the same bias set as Bias-SINEX, every line kept so that an unedited set is
// restated byte for byte; written back either restated or generated.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bias/model.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::bias {

// What the label word of a generated title means.
struct DcbTitleScale {
    struct Direct { TimeScale scale; friend bool operator==(const Direct&, const Direct&) = default; };
    struct Alias { std::string label; TimeScale scale; friend bool operator==(const Alias&, const Alias&) = default; };
    struct Unknown { std::string label; friend bool operator==(const Unknown&, const Unknown&) = default; };
    std::variant<Direct, Alias, Unknown> value;
    friend bool operator==(const DcbTitleScale&, const DcbTitleScale&) = default;
};

struct DcbTitle {
    std::string obs1;
    std::string obs2;
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::optional<DcbTitleScale> scale;
    std::uint64_t line = 0;
    friend bool operator==(const DcbTitle&, const DcbTitle&) = default;
};

// What becomes of a row that would be passed over because its satellite
// field does not read or the line ends inside one of its numbers: listed as
// a skip, or refused as UnreadDcbRow.
enum class DcbUnreadRows : std::uint8_t { List, Refuse };

std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> parse_code_dcb_input(
    std::span<const std::uint8_t> input, const std::optional<CodeDcbOptions>& options, BiasReadPolicy policy,
    DcbUnreadRows unread = DcbUnreadRows::List);

std::expected<void, BiasError> validate_dcb_options(const CodeDcbOptions& options);
std::expected<std::pair<BiasEpoch, BiasEpoch>, BiasError> dcb_month_interval(std::int32_t year, std::uint8_t month);
std::optional<std::string_view> map_legacy_dcb_label(GnssSystem system, std::string_view label);
std::optional<std::pair<std::string, std::string>> map_legacy_dcb_pair(GnssSystem system, std::string_view label1,
                                                                       std::string_view label2);

DcbTitleScale dcb_title_label(std::string_view word);
// The free-text title form: a pair, a year and a month found among the words.
std::optional<DcbTitle> parse_dcb_title_metadata(std::string_view line);

bool is_known_dcb_header_or_comment(std::string_view line);
std::optional<std::string> satellite_field(std::string_view line);
std::optional<GnssSystem> system_letter_field(std::string_view line);
std::optional<std::string> receiver_station_candidate(std::string_view line);
bool looks_like_station_target(std::string_view text);

std::expected<std::string, BiasError> write_code_dcb(const BiasSet& set);
std::expected<std::vector<std::uint8_t>, BiasError> write_code_dcb_bytes(const BiasSet& set);
std::expected<void, BiasError> check_dcb_records(const BiasSet& set, const CodeDcbOptions& metadata);
std::expected<std::string, BiasError> write_generated_code_dcb(std::span<const BiasRecord> records,
                                                               const CodeDcbOptions& metadata);
// The nine-character value field, or why x cannot be written exactly.
std::expected<std::string, BiasError> validate_dcb_numeric(std::string_view name, double seconds);

}  // namespace veldrian_core::bias
