// The clock writer. A product read from text restates every line no edit
// touched, byte for byte with its own ending, and renders only its typed
// records; a built product has no text and is rendered whole under a
// four-line header composed from its time scale.
#include <array>
#include <string>

#include "interrupt/interrupt.hpp"
#include "rinex_clock/product.hpp"
#include "rinex_clock/product_internal.hpp"

namespace veldrian_core::rinex_clock {
namespace {

using Error = RinexClockError;

// Pads the payload with spaces so the label starts at the zero-based label_column. A payload
// already that long is not cut: the label then follows it directly, further right.
std::string header_line(std::string payload, std::size_t label_column, std::string_view label) {
    if (payload.size() < label_column) payload.append(label_column - payload.size(), ' ');
    payload += label;
    return payload;
}

// The line separator of rendered lines: the ending of the first source line
// that has one, "\n" when none does.
std::string_view separator_of(std::string_view source, std::span<const std::size_t> starts) {
    // Only the first line that ends in a newline decides, so in a source of mixed endings the
    // later ones have no say. The length test before the '\r' check keeps a line holding just "\n"
    // from looking at a byte before its own start.
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : source.size();
        if (end > starts[k] && source[end - 1] == '\n') {
            return end - starts[k] >= 2 && source[end - 2] == '\r' ? "\r\n" : "\n";
        }
    }
    return "\n";
}

}  // namespace

// A product read from text gets a layout in every case: V304 stays V304, and V300 or none at all
// gives V300. Only a constructed product can answer none.
std::optional<ClockLayout> RinexClock::write_layout() const {
    if (constructed_) return layout_;
    return layout_ == ClockLayout::V304 ? ClockLayout::V304 : ClockLayout::V300;
}

// A trial rendering whose text is thrown away: the renderer's own refusal is the answer. The final
// false asks for no rounding, so a record that needs it is held to the strict rule. Without a
// layout there is nothing to render against, and the record passes.
std::expected<void, RinexClockError> RinexClock::check_writable(const TypedRecord& record) const {
    const auto layout = write_layout();
    if (!layout) return {};
    auto rendered = render_record_with(record, *layout, time_scale_, last_column_85_, false);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    return {};
}

// Hands on only the text; the list of departures is dropped here.
std::expected<std::string, RinexClockError> RinexClock::to_rinex_string() const {
    auto written = to_rinex_string_with_policy(policy::ClockWritePolicy::strict());
    if (!written) return std::unexpected(std::move(written.error()));
    return std::move(written->text);
}

std::expected<policy::ClockWriteResult, RinexClockError> RinexClock::to_rinex_string_with_policy(
    const policy::ClockWritePolicy& policy) const {
    const bool allow = policy.nearest_microsecond_epochs == policy::ClockWriteLeniency::Allow;
    policy::ClockWriteResult out;

    if (constructed_) {
        const auto mapped = detail::built_system(*constructed_);
        if (!mapped) return std::unexpected(Error{Error::UnsupportedTimeScale{*constructed_}});
        const ClockLayout layout = mapped->layout;
        const bool wide = layout == ClockLayout::V304;
        const std::size_t label_col = header::label_column(layout);
        const EpochReading reading = detail::epoch_reading_of(constructed_, mapped->system);
        // The body is rendered before the header because the header's type list and system letter
        // depend on the records met on the way.
        std::string body;
        std::array<bool, 5> types{};
        std::optional<char> letter;
        bool several = false;
        std::size_t counter = 0;
        for (std::size_t k = 0; k < body_.size(); ++k) {
            interrupt::poll_at_line(k);
            const BodyEntry& entry = body_[k];
            if (entry.kind != BodyEntry::Kind::Typed) continue;
            const TypedRecord& record = *entry.typed;
            auto rendered = render_record_with(record, layout, constructed_, false, allow);
            if (!rendered) return std::unexpected(std::move(rendered.error()));
            if (rendered->rounded) {
                // The counter is the record's zero-based place among the typed entries, and it
                // moves on only after this use.
                out.departures.push_back(epoch_departure(counter, record, reading, layout, rendered->lines.front()));
            }
            for (const std::string& line : rendered->lines) {
                body += line;
                body += '\n';
            }
            types[static_cast<std::size_t>(record.record_type)] = true;
            // Only AS names carry a system letter. The first one is kept, and a different one
            // later sets several: G01, G02, E05 leaves the letter G with several true.
            if (record.record_type == ClockRecordType::AS && !record.name.empty()) {
                if (letter && *letter != record.name.front()) several = true;
                if (!letter) letter = record.name.front();
            }
            ++counter;
        }
        // Stays blank without AS records. One letter the layout knows is written as it is; mixed
        // letters, or one missing from the layout's list, give M. Satellites of C alone give C in
        // V304 but M in V300.
        char system = ' ';
        if (letter) {
            const std::string_view known = wide ? "GRECIJS" : "GRES";
            system = (!several && known.find(*letter) != std::string_view::npos) ? *letter : 'M';
        }
        // The letter appended next must land on its fixed column: 4 + 17 + 1 + 20 puts it at
        // zero-based column 42 in V304, 9 + 11 + 1 + 19 at column 40 in V300.
        std::string version = wide ? "3.04" + std::string(17, ' ') + "C" + std::string(20, ' ')
                                   : "     3.00" + std::string(11, ' ') + "C" + std::string(19, ' ');
        version += system;
        std::size_t type_count = 0;
        std::string type_list;
        // Types are listed in enum order, whatever order the body has them in.
        for (std::size_t k = 0; k < types.size(); ++k) {
            if (!types[k]) continue;
            ++type_count;
            type_list += "    ";
            type_list += record_type_code(static_cast<ClockRecordType>(k));
        }
        std::string count = std::to_string(type_count);
        // At most five types exist, so the count is one digit and the subtraction cannot wrap. AR
        // and AS together give "     2    AR    AS".
        count.insert(0, 6 - count.size(), ' ');
        out.text.reserve(body.size() + 4 * 86);
        out.text += header_line(version, label_col, "RINEX VERSION / TYPE");
        out.text += '\n';
        out.text += header::render_time_system_line(mapped->system, layout);
        out.text += '\n';
        out.text += header_line(count + type_list, label_col, "# / TYPES OF DATA");
        out.text += '\n';
        out.text += header_line("", label_col, "END OF HEADER");
        out.text += '\n';
        out.text += body;
        return out;
    }

    const std::string_view separator = separator_of(source_, line_starts_);
    // Safe to dereference: past the constructed branch, write_layout has a value.
    const ClockLayout layout = *write_layout();
    std::string& text = out.text;
    text.reserve(source_.size() + 128);
    // Set while the text still lacks the line ending that must come before the next line. Whoever
    // writes a rendered line has to add it first and clear the flag, or that line would run on
    // from the previous one.
    bool pending = false;
    for (const HeaderEntry& entry : header_) {
        if (!entry.edited) {
            push_source(text, pending, entry.index, separator);
        } else {
            if (pending) text += separator;
            text += entry.text;
            text += separator;
            pending = false;
        }
    }
    std::size_t counter = 0;
    for (std::size_t k = 0; k < body_.size(); ++k) {
        // A product of weeks at 5 s is millions of lines.
        interrupt::poll_at_line(k);
        const BodyEntry& entry = body_[k];
        switch (entry.kind) {
            case BodyEntry::Kind::Blank: push_source(text, pending, entry.index, separator); break;
            case BodyEntry::Kind::Source:
            case BodyEntry::Kind::Skipped:
                for (std::size_t k = 0; k < entry.line_count; ++k) {
                    push_source(text, pending, entry.index + k, separator);
                }
                break;
            case BodyEntry::Kind::Typed: {
                auto rendered = render_record_with(*entry.typed, layout, time_scale_, last_column_85_, allow);
                // An error abandons the whole write, and the text gathered so far is not returned.
                if (!rendered) return std::unexpected(std::move(rendered.error()));
                if (rendered->rounded) {
                    out.departures.push_back(
                        epoch_departure(counter, *entry.typed, epoch_reading_, layout, rendered->lines.front()));
                }
                for (const std::string& line : rendered->lines) {
                    // Can hold only for the first rendered line, as each one ends with its own
                    // separator.
                    if (pending) text += separator;
                    pending = false;
                    text += line;
                    text += separator;
                }
                break;
            }
        }
        // Counts records restated from source as well as rendered ones, so a departure's index is
        // a place among all of them.
        if (entry.is_record()) ++counter;
    }
    // A separator still pending here is not written, so the text does not gain a final line
    // ending.
    return out;
}

}  // namespace veldrian_core::rinex_clock
