/*
 * Turns RINEX 4 data frames, a marker line plus the lines under it, into system time offset, earth
 * orientation and ionosphere entries, and folds the ionosphere frames over the header's
 * coefficients. The decoder reads the marker, settles how many lines the layout has, then reads
 * the epoch and the values; a refusal also comes back as an entry, not as an error. For a whole
 * text, the header is read first, then the body's ionosphere frames are collected, sorted by time
 * and applied in that order. The last step depends on the sort, because it stops at the first
 * frame that is too late and lets later frames overwrite earlier ones. Nothing is kept between
 * calls.
 */
#include "rinex_nav/frames.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "astro/time/civil.hpp"
#include "format/columns.hpp"
#include "validate/numbers.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rinex_nav {

namespace columns = format::columns;

namespace {

// The range from tab to carriage return covers codes 9 to 13. Plain comparisons keep this
// independent of the locale and well defined for negative char values.
bool is_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Splits at ASCII white space into at most `n` words, remembering where each starts.
struct Words {
    // Views into the split text, so they must not outlive the line they came from.
    std::string_view word[6];
    std::size_t count = 0;
};

Words split_words(std::string_view s) {
    Words w;
    std::size_t i = 0;
    // Words past the sixth are dropped without notice; the marker parser needs four at most.
    while (i < s.size() && w.count < 6) {
        while (i < s.size() && is_space(s[i])) ++i;
        // Trailing blanks bring the scan to the end here; without this exit an empty word would be
        // recorded.
        if (i >= s.size()) break;
        const std::size_t b = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        w.word[w.count++] = s.substr(b, i - b);
    }
    return w;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Names a frame whose marker did not read by the first three columns of the line after it, or by
// nothing when there is no such line.
std::string fallback_token(Lines rest) {
    if (rest.empty()) return {};
    const auto f = columns::field(rest[0], 0, 3);
    return f ? std::string(*f) : std::string();
}

// A non-blank value that does not read (or fails the presence rule) refuses.
std::expected<std::optional<double>, NavParseError> frame_value(std::string_view line, std::size_t a, std::size_t b,
                                                                const char* field, std::string_view token) {
    const std::string_view raw = columns::raw_field(line, a, b);
    if (is_blank(raw)) return std::optional<double>{};
    auto v = present_number(raw);
    if (!v) return std::unexpected(NavParseError::bad_field(field, token));
    return v;
}

// None means that no model is decoded for the pair of system and message, which is not an error.
enum class IonKind { Klobuchar, NeQuickG, Bdgim, None };

// The system has to be tested before the token: CNVX selects Klobuchar for GPS and QZSS but Bdgim
// for BeiDou. Tokens match exactly, case included.
IonKind ion_model_kind(GnssSystem system, std::string_view token) {
    switch (system) {
        case GnssSystem::Gps:
        case GnssSystem::Qzss:
            return (token == "LNAV" || token == "CNVX") ? IonKind::Klobuchar : IonKind::None;
        case GnssSystem::BeiDou:
            if (token == "D1D2") return IonKind::Klobuchar;
            if (token == "CNVX") return IonKind::Bdgim;
            return IonKind::None;
        case GnssSystem::Navic: return token == "LNAV" ? IonKind::Klobuchar : IonKind::None;
        case GnssSystem::Galileo: return token == "IFNV" ? IonKind::NeQuickG : IonKind::None;
        default: return IonKind::None;
    }
}

}  // namespace

// Takes the kind, satellite and message words after the '>'. The satellite may be written with a
// blank for its leading zero, which splits it into two words and moves the message one word on.
// The views returned point into `line`.
std::optional<V4Marker> parse_v4_marker(std::string_view line) {
    if (line.empty() || line[0] != '>') return std::nullopt;
    const std::string_view rest = line.substr(1);
    const Words w = split_words(rest);
    if (w.count < 3) return std::nullopt;
    V4Marker m;
    m.kind = w.word[0];
    // For "> ION G 1 LNAV" the words are ION, G, 1 and LNAV, so the satellite becomes "G 1" and
    // the message is word 3. With "G01" the second word has three characters and the other branch
    // runs.
    if (w.word[1].size() == 1 && is_ascii_letter(w.word[1][0]) && w.word[2].size() <= 2 && all_digits(w.word[2])) {
        if (w.count < 4) return std::nullopt;
        // Both words are views into the same line, so the span from the start of one to the end of
        // the other is valid and keeps the blanks between them.
        const char* begin = w.word[1].data();
        const char* end = w.word[2].data() + w.word[2].size();
        m.satellite = std::string_view(begin, static_cast<std::size_t>(end - begin));
        m.message = w.word[3];
    } else {
        m.satellite = w.word[1];
        m.message = w.word[2];
    }
    return m;
}

// Flattens the lines into one list, with blanks kept as empty slots so that an index always means
// the same column. The first line gives three values, because the epoch takes its leading columns,
// and each further line gives four: three lines make 3 + 4 + 4 = 11. The first unreadable value
// refuses the whole list.
std::expected<std::vector<std::optional<double>>, NavParseError> frame_values(Lines lines, std::string_view token,
                                                                              const char* field) {
    std::vector<std::optional<double>> out;
    out.reserve(lines.size() * 4);
    static constexpr std::size_t kFirst[3][2] = {{23, 42}, {42, 61}, {61, 80}};
    static constexpr std::size_t kOther[4][2] = {{4, 23}, {23, 42}, {42, 61}, {61, 80}};
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::size_t n = k == 0 ? 3 : 4;
        for (std::size_t f = 0; f < n; ++f) {
            const auto& r = k == 0 ? kFirst[f] : kOther[f];
            auto v = frame_value(lines[k], r[0], r[1], field, token);
            if (!v) return std::unexpected(v.error());
            out.push_back(*v);
        }
    }
    return out;
}

// Any `kind` other than the time offset and earth orientation ones is handled as ionospheric, so
// the caller must pass the kind that matches the marker; the marker's own kind word is not checked
// here.
NavEntry decode_v4_data_frame(std::uint8_t kind, std::string_view first_line, Lines rest) {
    const auto marker = parse_v4_marker(first_line);
    if (!marker) {
        std::string token = fallback_token(rest);
        return malformed(kind, kNoSystem, token, std::nullopt, NavParseError::bad_field("frame marker", token));
    }
    const std::string satellite(marker->satellite);
    const std::string message(marker->message);
    const auto letter_system = system_from_block_letter(satellite.empty() ? '\0' : satellite[0]);
    const std::uint8_t system = letter_system ? static_cast<std::uint8_t>(*letter_system) : kNoSystem;
    const auto id = GnssSatelliteId::parse(satellite);
    if (!id || !letter_system) {
        return malformed(kind, system, satellite, message, NavParseError::bad_field("prn", satellite));
    }
    // The frame's layout after its marker line; 0 until it is known.
    std::size_t layout_lines = 0;
    // Captures `layout_lines` by reference, so a refusal after it is set also reports the frame's
    // length, counting the marker line. The truncation refusals return before it is set.
    const auto fail = [&](NavParseError e) {
        NavEntry failed = malformed(kind, system, satellite, message, std::move(e));
        if (layout_lines > 0) failed.layout_lines = 1 + layout_lines;
        return failed;
    };
    const char* field = kind == kStoBlock ? "system time offset"
                        : kind == kEopBlock ? "earth orientation"
                                            : "ionospheric correction";
    IonKind ion = IonKind::None;
    if (kind == kStoBlock) {
        // This check and the one for earth orientation guard the fixed line accesses further down.
        if (rest.size() < 2) return fail(NavParseError::truncated(satellite));
        layout_lines = 2;
    } else if (kind == kEopBlock) {
        if (rest.size() < 3) return fail(NavParseError::truncated(satellite));
        layout_lines = 3;
    } else {
        ion = ion_model_kind(id->system, message);
        // Comes before the line check, so an unsupported message is reported as not decoded even
        // when no lines follow it.
        if (ion == IonKind::None) return not_decoded(kind, system, satellite, message);
        // One line is enough to go on, since the epoch is on it; whether the values suffice is
        // decided after they are read.
        if (rest.empty()) return fail(NavParseError::truncated(satellite));
        layout_lines = ion == IonKind::NeQuickG ? 2 : 3;
    }
    Departures departures;
    check_extra_lines(rest, layout_lines, satellite, departures);
    auto epoch = parse_record_epoch(rest[0], 0, satellite, field, true);
    if (!epoch) return fail(epoch.error());

    NavEntry entry;
    entry.block_kind = kind;
    entry.system = system;
    entry.departures = std::move(departures);
    entry.layout_lines = 1 + layout_lines;
    if (kind == kStoBlock) {
        SystemTimeOffsetFrame f;
        f.satellite = *id;
        f.message_token = message;
        f.epoch = *epoch;
        // Only the code is required. The other two identifiers stay unset when their columns yield
        // nothing.
        const auto code = columns::field(rest[0], 24, 42);
        if (!code) return fail(NavParseError::bad_field(field, satellite));
        f.code = std::string(*code);
        if (const auto s = columns::field(rest[0], 43, 61)) f.sbas_id = std::string(*s);
        if (const auto s = columns::field(rest[0], 62, 80)) f.utc_id = std::string(*s);
        auto tt = frame_value(rest[1], 4, 23, field, satellite);
        auto a0 = frame_value(rest[1], 23, 42, field, satellite);
        auto a1 = frame_value(rest[1], 42, 61, field, satellite);
        auto a2 = frame_value(rest[1], 61, 80, field, satellite);
        // The outer test catches text that does not read, the inner one a blank. Blank `a1` and
        // `a2` are accepted and stay empty, while `transmission_time` and `a0` must be there
        // before they are dereferenced.
        if (!tt || !*tt || !a0 || !*a0 || !a1 || !a2) return fail(NavParseError::bad_field(field, satellite));
        f.transmission_time = **tt;
        f.a0 = **a0;
        f.a1 = *a1;
        f.a2 = *a2;
        entry.item = std::move(f);
    } else if (kind == kEopBlock) {
        auto values = frame_values(rest.first(3), satellite, field);
        if (!values) return fail(values.error());
        const auto& v = *values;
        EarthOrientationFrame f;
        f.satellite = *id;
        f.message_token = message;
        f.epoch = *epoch;
        f.xp = v[0], f.xp_rate = v[1], f.xp_accel = v[2];
        // Slots 0 to 2 come from the first line, 3 to 6 from the second and 7 to 10 from the
        // third. Slot 3, the first field of the second line, is not stored, so `yp` starts at 4.
        f.yp = v[4], f.yp_rate = v[5], f.yp_accel = v[6];
        f.transmission_time = v[7], f.dut1 = v[8], f.dut1_rate = v[9], f.dut1_accel = v[10];
        if (!f.xp || !f.yp || !f.transmission_time || !f.dut1) return fail(NavParseError::bad_field(field, satellite));
        entry.item = std::move(f);
    } else {
        // A frame may have fewer lines than its layout, and `first` must not be asked for more
        // than exist. A Klobuchar frame of two lines gives 7 values and is then refused for
        // lacking 8.
        const std::size_t available = std::min(rest.size(), layout_lines);
        auto values = frame_values(rest.first(available), satellite, field);
        if (!values) return fail(values.error());
        std::vector<std::optional<double>> v = std::move(*values);
        const std::size_t slots = ion == IonKind::NeQuickG ? 4 : 9;
        // Drops columns beyond the model's own, then the loop below strips trailing blanks. Three
        // Klobuchar lines give 11 values, cut to 9, and a blank last one leaves 8, so a size above
        // 8 means the region is present.
        if (v.size() > slots) v.resize(slots);
        while (!v.empty() && !v.back()) v.pop_back();
        // Blanks in the middle survive the trimming, so the size alone does not prove that the
        // first `n` values can be dereferenced.
        const auto need = [&](std::size_t n) {
            if (v.size() < n) return false;
            for (std::size_t i = 0; i < n; ++i) {
                if (!v[i]) return false;
            }
            return true;
        };
        IonosphereFrame f;
        if (ion == IonKind::Klobuchar) {
            if (!need(8)) return fail(NavParseError::bad_field(field, satellite));
            KlobucharModel m;
            // The alphas are values 0 to 3 and the betas 4 to 7, so the last alpha sits at the
            // start of the second line.
            for (std::size_t i = 0; i < 4; ++i) m.alpha[i] = *v[i], m.beta[i] = *v[4 + i];
            if (v.size() > 8) m.region = v[8];
            f.model = m;
        } else if (ion == IonKind::NeQuickG) {
            if (!need(3)) return fail(NavParseError::bad_field(field, satellite));
            NeQuickGModel m;
            for (std::size_t i = 0; i < 3; ++i) m.ai[i] = *v[i];
            if (v.size() > 3) m.flags = v[3];
            f.model = m;
        } else {
            if (!need(9)) return fail(NavParseError::bad_field(field, satellite));
            BdgimModel m;
            for (std::size_t i = 0; i < 9; ++i) m.coefficients[i] = *v[i];
            f.model = m;
        }
        f.message_token = message;
        // Must follow the model's construction, which still reads `v`.
        f.values = std::move(v);
        f.epoch = *epoch;
        f.system = static_cast<std::uint8_t>(id->system);
        f.prn = id->prn;
        entry.item = std::move(f);
    }
    return entry;
}

// Seconds since J2000 of the frame's epoch. BeiDou time runs 14 seconds behind GPS time, so its
// frames are shifted to compare on one scale with the others.
double transmission_key(const IonosphereFrame& frame) noexcept {
    const NavEpoch& e = frame.epoch;
    double key = astro::time::civil::j2000_seconds(e.year, e.month, e.day, e.hour, e.minute, e.second);
    if (frame.system == static_cast<std::uint8_t>(GnssSystem::BeiDou)) key += 14.0;
    return key;
}

// Sorts pairs of key and index, so each key is computed once and each frame is moved once into its
// place. Frames with equal keys keep their order, which lets the later one in the file win when
// they are applied.
void sort_by_transmission(std::vector<IonosphereFrame>& frames) {
    std::vector<std::pair<double, std::size_t>> keys;
    keys.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) keys.emplace_back(transmission_key(frames[i]), i);
    // `strong_order` ranks NaN as well, so the comparison stays a valid ordering for any key; a
    // plain `<` would not.
    veldrian_core::algorithm::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
    std::vector<IonosphereFrame> sorted;
    sorted.reserve(frames.size());
    for (const auto& k : keys) sorted.push_back(std::move(frames[k.second]));
    frames = std::move(sorted);
}

// Starts from the header's values and lets each frame replace those of its own system, so `frames`
// must be sorted by transmission. With `at` given, only frames sent at or before it count; without
// it, the last frame of each system wins.
IonoCorrections ionosphere_in_effect(const IonoCorrections& header_iono, std::span<const IonosphereFrame> frames,
                                     std::optional<double> at) noexcept {
    IonoCorrections out = header_iono;
    for (const IonosphereFrame& f : frames) {
        if (at) {
            // A NaN key would compare false with `>` and let the frame through, hence the separate
            // test. Stopping instead of skipping relies on the sort order.
            if (!std::isfinite(f.epoch.second) || transmission_key(f) > *at) break;
        }
        if (const auto* k = std::get_if<KlobucharModel>(&f.model)) {
            const KlobucharAlphaBeta ab{k->alpha, k->beta};
            switch (static_cast<GnssSystem>(f.system)) {
                case GnssSystem::Gps: out.gps = ab; break;
                case GnssSystem::BeiDou: out.beidou = ab; break;
                case GnssSystem::Qzss: out.qzss = ab; break;
                case GnssSystem::Navic: out.navic = ab; break;
                default: break;
            }
        } else if (const auto* g = std::get_if<NeQuickGModel>(&f.model)) {
            // Coefficients and flags are replaced together, so they always come from the same
            // frame.
            out.galileo = g->ai;
            out.galileo_flags = g->flags;
        } else if (const auto* b = std::get_if<BdgimModel>(&f.model)) {
            out.bdgim = b->coefficients;
        }
    }
    return out;
}

// Walks from marker to marker and decodes only the ION frames, in file order. Lines before the
// first marker are skipped, so a body without markers gives an empty list.
std::expected<std::vector<IonosphereFrame>, NavParseError> body_ionosphere_frames(Lines body) {
    std::vector<IonosphereFrame> frames;
    std::size_t i = 0;
    while (i < body.size() && !body[i].starts_with("> ")) ++i;
    while (i < body.size()) {
        std::size_t end = i + 1;
        while (end < body.size() && !body[end].starts_with("> ")) ++end;
        const Words w = split_words(body[i].substr(1));
        if (w.count > 0 && w.word[0] == "ION") {
            NavEntry e = decode_v4_data_frame(kIonBlock, body[i], body.subspan(i + 1, end - i - 1));
            if (auto* f = std::get_if<IonosphereFrame>(&e.item)) {
                frames.push_back(std::move(*f));
            } else if (const auto* o = std::get_if<OtherBlock>(&e.item)) {
                // Only a failed frame ends the read with its error; an entry with another reason,
                // such as an undecoded message, is passed over.
                if (const auto* failed = std::get_if<Failed>(&o->reason)) return std::unexpected(failed->error);
            }
        }
        i = end;
    }
    return frames;
}

std::expected<IonoCorrections, NavParseError> parse_iono_corrections(std::string_view text) {
    std::string storage;
    auto taken = taken_nav_text(text, storage);
    if (!taken) return std::unexpected(std::move(taken.error()));
    const auto lines = split_parse_lines(taken->text);
    auto read = read_header_inner(lines, false);
    if (!read) return std::unexpected(read.error());
    // Header issues of other kinds do not stop the corrections from being read.
    for (const HeaderIssue& issue : read->issues) {
        if (issue.kind == kIonoIssue) return std::unexpected(issue.error);
    }
    const Lines body = Lines(lines).subspan(read->body_start);
    auto frames = body_ionosphere_frames(body);
    if (!frames) return std::unexpected(frames.error());
    sort_by_transmission(*frames);
    // With no time given, every frame is applied, so the result holds the latest values per system
    // and the header's where no frame replaced them.
    return ionosphere_in_effect(read->header.iono, *frames, std::nullopt);
}

}  // namespace veldrian_core::rinex_nav
