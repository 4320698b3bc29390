/*
 * Decodes the header and segment list of a binary DAF/SPK file and indexes the segments by target
 * body. Parsing settles the byte order first, then follows a linked chain of summary records,
 * pairing each summary with the name at the same position in the record after it. The first
 * failure ends the parse with an error and no partial result. Spk keeps its own copy of the bytes
 * beside the parsed segments, and its lookups return positions in that segment list.
 */
#include "astro/spk/daf.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "format/utf8.hpp"
#include "astro/spk/words.hpp"
#include "validate/numbers.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::astro::spk {

namespace {

constexpr std::uint64_t kRecordBytes = 1024;
// Two doubles and six 32-bit integers: 2 * 8 + 6 * 4 = 40. A name entry takes the same width.
constexpr std::uint64_t kSummaryBytes = 40;
// Summaries start after three doubles: the next link, the previous link and the count.
constexpr std::uint64_t kSummaryOffset = 24;
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

// A record link or count held in a double: finite, whole and within the
// signed 32-bit range.
std::optional<std::int32_t> whole_i32(double value) noexcept {
    // The range test has to come before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (!std::isfinite(value) || value != std::trunc(value) || value < -2147483648.0 || value > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Does no bounds check: the caller must have shown that the 40 bytes from `at` lie inside the
// buffer.
SpkSegmentDescriptor read_summary(std::span<const std::uint8_t> bytes, bool big, std::uint64_t at) {
    const std::uint8_t* p = bytes.data() + at;
    SpkSegmentDescriptor d;
    d.start_et = words::load_f64(p, big);
    d.stop_et = words::load_f64(p + 8, big);
    d.target = words::load_i32(p + 16, big);
    d.center = words::load_i32(p + 20, big);
    d.frame = words::load_i32(p + 24, big);
    d.data_type = words::load_i32(p + 28, big);
    d.start_address = words::load_i32(p + 32, big);
    d.end_address = words::load_i32(p + 36, big);
    return d;
}

}  // namespace

// Cuts NUL and space padding off the end before decoding, so a NUL further in, with text after it,
// stays.
std::string trim_ascii(std::span<const std::uint8_t> field) {
    std::size_t end = field.size();
    while (end > 0 && (field[end - 1] == 0x00 || field[end - 1] == 0x20)) --end;
    std::string decoded;
    format::append_utf8_lossy(decoded, std::string_view(reinterpret_cast<const char*>(field.data()), end));
    return std::string(validate::trim_white_space(decoded));
}

// Addresses count 8-byte words from 1, so address 1 is bytes 0 to 7 and needs a buffer of at least
// 8 bytes.
std::expected<double, SpkError> read_daf_f64(std::span<const std::uint8_t> bytes, bool big_endian,
                                             std::uint64_t address, const char* context) {
    if (address == 0) return std::unexpected(SpkInvalidSegmentLayout{"DAF addresses are one-based"});
    // 2^61 itself would need 2^64 bytes, which no 64-bit count holds.
    if (address > words::kMaxAddress) {
        return std::unexpected(SpkInvalidSegmentLayout{"DAF address byte offset overflow"});
    }
    const std::uint64_t needed = address * 8;
    if (bytes.size() < needed) return std::unexpected(SpkTruncated{context, needed, bytes.size()});
    return words::word(bytes, big_endian, address);
}

std::expected<DafSpk, SpkError> parse_daf_spk(std::span<const std::uint8_t> bytes) {
    const std::uint64_t length = bytes.size();
    if (length < kRecordBytes) return std::unexpected(SpkTruncated{"DAF file record", kRecordBytes, length});

    DafSpk out;
    DafFileRecord& fr = out.file_record;
    fr.id_word = trim_ascii(bytes.subspan(0, 8));
    if (fr.id_word != "DAF/SPK") return std::unexpected(SpkUnsupportedDafId{fr.id_word});
    fr.file_type = std::string(validate::trim_white_space(std::string_view(fr.id_word).substr(fr.id_word.find('/') + 1)));

    // The byte order must be known before any integer or double is loaded, so this text field is
    // read ahead of the numbers stored before it.
    fr.binary_format = trim_ascii(bytes.subspan(88, 8));
    if (fr.binary_format == "LTL-IEEE") {
        fr.big_endian = false;
    } else if (fr.binary_format == "BIG-IEEE") {
        fr.big_endian = true;
    } else {
        return std::unexpected(SpkUnsupportedBinaryFormat{fr.binary_format});
    }
    const bool big = fr.big_endian;

    fr.nd = words::load_i32(bytes.data() + 8, big);
    fr.ni = words::load_i32(bytes.data() + 12, big);
    fr.internal_name = trim_ascii(bytes.subspan(16, 60));
    fr.fward = words::load_i32(bytes.data() + 76, big);
    fr.bward = words::load_i32(bytes.data() + 80, big);
    fr.free = words::load_i32(bytes.data() + 84, big);

    if (fr.fward < 0) return std::unexpected(SpkInvalidField{"FWARD", fr.fward});
    if (fr.bward < 0) return std::unexpected(SpkInvalidField{"BWARD", fr.bward});
    // read_summary has the offsets for two doubles and six integers built in, so no other shape
    // can go on.
    if (fr.nd != 2 || fr.ni != 6) return std::unexpected(SpkUnsupportedSummaryShape{fr.nd, fr.ni});
    if (fr.fward == kI32Max) return std::unexpected(SpkInvalidField{"FWARD", kI32Max});
    // No first summary record means a valid file without segments.
    if (fr.fward == 0) return out;

    // Only records that lie inside the file can have been visited: a record
    // beyond it fails the length check on its first visit.
    const std::uint64_t records_in_file = length / kRecordBytes;
    // One extra slot lets record numbers, which start at 1, index directly; slot 0 stays unused.
    std::vector<bool> visited(records_in_file + 1, false);
    std::int32_t r = fr.fward;
    while (r != 0) {
        if (r >= 1 && static_cast<std::uint64_t>(r) <= records_in_file) {
            // A link back to a visited record would loop forever, so it is an error; this bounds
            // the walk by the records in the file.
            if (visited[static_cast<std::size_t>(r)]) return std::unexpected(SpkInvalidField{"summary record chain", r});
            visited[static_cast<std::size_t>(r)] = true;
        }
        if (r < 1) return std::unexpected(SpkInvalidField{"summary record", r});
        // Widened to 64 bits so that the byte offsets below cannot overflow.
        const std::uint64_t rec = static_cast<std::uint64_t>(r);
        if (length < rec * kRecordBytes) return std::unexpected(SpkTruncated{"summary record", rec * kRecordBytes, length});
        // The names fill the record right after the summaries. For record 2, summaries take bytes
        // 1024 to 2047 and names 2048 to 3071, so the file needs 3072 bytes.
        if (length < (rec + 1) * kRecordBytes) {
            return std::unexpected(SpkTruncated{"name record", (rec + 1) * kRecordBytes, length});
        }
        const std::uint64_t base = (rec - 1) * kRecordBytes;
        const std::optional<std::int32_t> next = whole_i32(words::load_f64(bytes.data() + base, big));
        // The value may not fit the error's integer, so 0 is reported in its place.
        if (!next) return std::unexpected(SpkInvalidField{"next summary record", 0});
        if (*next == kI32Max) return std::unexpected(SpkInvalidField{"next summary record", kI32Max});
        const std::optional<std::int32_t> nsum = whole_i32(words::load_f64(bytes.data() + base + 16, big));
        if (!nsum) return std::unexpected(SpkInvalidField{"summary count", 0});
        if (*nsum < 0) return std::unexpected(SpkInvalidField{"summary count", *nsum});
        const std::uint64_t count = static_cast<std::uint64_t>(*nsum);
        // At most 25 summaries fit: 24 + 40 * 25 = 1024, while 26 would need 1064.
        if (kSummaryOffset + kSummaryBytes * count > kRecordBytes) {
            return std::unexpected(
                SpkTruncated{"summary record entries", base + kSummaryOffset + kSummaryBytes * count, rec * kRecordBytes});
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            SpkSegmentDescriptor d = read_summary(bytes, big, base + kSummaryOffset + kSummaryBytes * i);
            // Records count from 1, so rec * kRecordBytes is the start of the following record,
            // the one with the names.
            d.name = trim_ascii(bytes.subspan(rec * kRecordBytes + kSummaryBytes * i, kSummaryBytes));
            out.segments.push_back(std::move(d));
        }
        r = *next;
    }
    return out;
}

Spk::Spk(std::vector<std::uint8_t> bytes, DafSpk daf) : bytes_(std::move(bytes)), daf_(std::move(daf)) {
    // Group the segments by target once, so that a lookup is a binary search
    // and a walk over the few segments of one body, latest first.
    const auto n = static_cast<std::uint32_t>(daf_.segments.size());
    by_target_.resize(n);
    // Filled from last to first so that the stable sort leaves later segments ahead of earlier
    // ones with the same target. Targets 399, 301, 399 start as 2, 1, 0 and sort to 1, 2, 0.
    for (std::uint32_t i = 0; i < n; ++i) by_target_[i] = n - 1 - i;
    veldrian_core::algorithm::stable_sort(by_target_.begin(), by_target_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return daf_.segments[a].target < daf_.segments[b].target;
    });
    // Each run of equal targets becomes one range, in ascending target order, which the binary
    // search in segments_of_target relies on. The example gives {301, 0, 1} and {399, 1, 2}.
    for (std::uint32_t i = 0; i < n;) {
        const std::int32_t target = daf_.segments[by_target_[i]].target;
        std::uint32_t j = i;
        while (j < n && daf_.segments[by_target_[j]].target == target) ++j;
        targets_.push_back(TargetRange{target, i, j - i});
        i = j;
    }
}

std::expected<Spk, SpkError> Spk::from_bytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    auto daf = parse_daf_spk(copy);
    if (!daf) return std::unexpected(std::move(daf.error()));
    return Spk(std::move(copy), std::move(*daf));
}

// Returns indices into the segment list, latest segment first, or an empty span for a body with no
// segments. The span views by_target_, so it must not outlive this object.
std::span<const std::uint32_t> Spk::segments_of_target(std::int32_t body) const noexcept {
    const auto it = std::lower_bound(targets_.begin(), targets_.end(), body,
                                     [](const TargetRange& range, std::int32_t b) { return range.target < b; });
    if (it == targets_.end() || it->target != body) return {};
    return std::span<const std::uint32_t>(by_target_).subspan(it->first, it->count);
}

}  // namespace veldrian_core::astro::spk
