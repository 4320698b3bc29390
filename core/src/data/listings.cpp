/*
 * Reads the listings that product archives publish and picks products out of them. The body is
 * recognised as autoindex markup, semicolon-separated rows or FTP LIST output, and a reader for
 * that form passes each file to a recorder, which drops repeated names through a hash index. The
 * resulting view points into the body, so the body must outlive it; parse_archive_listing copies
 * the texts for callers that need to keep them. Other functions name the pages to fetch, find the
 * first published candidate or the newest product in the parsed objects, and build ultra-rapid SP3
 * locations without a listing.
 */
#include "data/listings.hpp"

#include <algorithm>
#include <functional>

#include "astro/time/civil.hpp"
#include "data/identity_encoding.hpp"
#include "data/names.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::data {

namespace {

using A = AnalysisCenter;
using T = ProductType;
using E = DataCatalogError;

std::int64_t day_number(const ProductDate& date) {
    return astro::time::civil::day_number(date.year, date.month, date.day);
}

std::unexpected<DataCatalogError> unrecognized(std::string_view reason) {
    return std::unexpected<DataCatalogError>(E::UnrecognizedArchiveListing{std::string(reason)});
}

// Carriage return counts as space, so lines ending in CRLF lose it when Lines trims them. The test
// does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Serves the in-memory index only. The values of std::hash may differ between library
// implementations, so they must not be stored.
std::uint64_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// "2024-03-10 12:34".
bool is_stamp(std::string_view text) {
    // The text must have at least 16 characters, which first_stamp ensures. Only the shape is
    // checked, so 2024-99-99 99:99 passes too.
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd";
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !is_digit(text[i]) : text[i] != kShape[i]) return false;
    }
    return true;
}

std::optional<std::string_view> first_stamp(std::string_view rest) {
    // Adding 16 to the index, rather than subtracting it from the size, keeps the unsigned
    // arithmetic from wrapping when the text is shorter than a stamp.
    for (std::size_t i = 0; i + 16 <= rest.size(); ++i) {
        if (is_stamp(rest.substr(i, 16))) return rest.substr(i, 16);
    }
    return std::nullopt;
}

// Records the objects of one parse a few rows behind the reading: a name
// is hashed and its index slot asked for when its row is read, and it is
// recorded once kAhead more objects have been read, by when the slot has
// arrived from memory. Objects are recorded in the order they are read,
// so the result is that of recording each one at once.
class Recorder {
public:
    // The listing is held by reference and must outlive the recorder. The expected count only
    // sizes the index and is no limit.
    Recorder(ListingView& listing, std::size_t expected_names) : listing_(listing), index_(expected_names) {}

    void record(std::string_view name, std::optional<std::string_view> modified) {
        Pending& pending = pending_[read_ % kAhead];
        // The oldest waiting object must be recorded before its place is overwritten. The 17th
        // call, with read_ at 16, comes back to place 0 and records the first object there.
        if (read_ >= kAhead) index_.push_hashed(listing_.objects, pending.name, pending.hash, pending.modified);
        pending = Pending{name, modified, ListingIndex::hash(name)};
        index_.prefetch(pending.hash);
        ++read_;
    }

    // Records the objects still waiting.
    void finish() {
        // Starts at the oldest object not yet recorded, which keeps the reading order. After 40
        // reads, objects 0 to 23 are recorded and 24 to 39 still wait; with 16 or fewer reads all
        // of them wait.
        for (std::size_t i = read_ > kAhead ? read_ - kAhead : 0; i < read_; ++i) {
            const Pending& pending = pending_[i % kAhead];
            index_.push_hashed(listing_.objects, pending.name, pending.hash, pending.modified);
        }
        // With the count back at zero, a second call records nothing twice.
        read_ = 0;
    }

    // A text the reader assembled, kept for as long as the listing.
    std::string_view keep(std::string text) { return listing_.assembled.emplace_back(std::move(text)); }

private:
    // This is both the delay and the size of the ring, so the place about to be reused holds the
    // object read exactly kAhead calls earlier.
    static constexpr std::size_t kAhead = 16;
    struct Pending {
        std::string_view name;
        std::optional<std::string_view> modified;
        std::uint64_t hash = 0;
    };
    ListingView& listing_;
    ListingIndex index_;
    Pending pending_[kAhead];
    std::size_t read_ = 0;
};

// One line may hold several links, and each is judged by itself. This reader never fails; it
// returns an expected only to match the other two, which each_line calls in the same way.
std::expected<void, DataCatalogError> markup_line(std::string_view line, Recorder& out) {
    static constexpr std::string_view kOpen = "<a href=\"";
    std::size_t at = 0;
    while (true) {
        const std::size_t open = line.find(kOpen, at);
        if (open == std::string_view::npos) return {};
        const std::size_t start = open + kOpen.size();
        const std::size_t close = line.find('"', start);
        if (close == std::string_view::npos) return {};  // the rest of the line is not a link
        // Moves past the closing quote before any continue, so that a skipped link cannot be found
        // again in an endless loop.
        at = close + 1;
        const std::string_view value = line.substr(start, close - start);
        // An empty value has to be dropped before front() and back() are used on it.
        if (value.empty()) continue;
        // Keeps only relative links to files. Page anchors, rooted paths, sort links that begin
        // with a question mark, full addresses and directories, the parent ../ among them, are
        // skipped.
        if (value.front() == '#' || value.front() == '/' || value.front() == '?' ||
            value.find("://") != std::string_view::npos || value.back() == '/') {
            continue;
        }
        // The search starts at the closing quote, so a date within the link's own address is not
        // taken for its time.
        out.record(value, first_stamp(line.substr(close)));
    }
}

std::expected<void, DataCatalogError> csv_line(std::string_view line, Recorder& out) {
    std::size_t separators[3];
    std::size_t from = 0;
    // Three separators bound the four required fields, of which only the first and the fourth are
    // used. A row with fewer fails, and with it the whole listing.
    for (std::size_t& separator : separators) {
        separator = line.find(';', from);
        if (separator == std::string_view::npos) return unrecognized("CSV row without its four fields");
        from = separator + 1;
    }
    const std::string_view path = line.substr(0, separators[0]);
    if (path.empty()) return unrecognized("CSV row without an archive path");
    // Directory rows are well formed but name no file, so they are passed over without an error.
    if (path.back() == '/') return {};
    std::string_view modified = line.substr(separators[2] + 1);
    // Cuts off any fifth and later fields. Without another separator find gives npos and the whole
    // rest is kept.
    modified = modified.substr(0, modified.find(';'));
    // An empty time or -1 means that none is known; the object is still recorded.
    out.record(path, modified.empty() || modified == "-1" ? std::nullopt : std::optional<std::string_view>(modified));
    return {};
}

bool mode_char(char c) { return c == 'r' || c == 'w' || c == 'x' || c == 's' || c == 't' || c == '-'; }

std::expected<void, DataCatalogError> ftp_line(std::string_view line, Recorder& out) {
    const auto valid_mode = [&] {
        // Needs the type, nine permission characters and one more. That last one is not examined,
        // so a mode field followed by a plus sign is accepted.
        if (line.size() < 11) return false;
        if (line[0] != '-' && line[0] != 'd' && line[0] != 'l') return false;
        for (std::size_t i = 1; i <= 9; ++i) {
            if (!mode_char(line[i])) return false;
        }
        return true;
    };
    if (!valid_mode()) return unrecognized("FTP LIST row without a Unix mode field");
    // Directories and links need a valid mode field but are skipped before the fields are counted,
    // so a short row of theirs is no error.
    if (line[0] != '-') return {};
    // Only the first nine fields are stored, though the count goes on. For "-rw-r--r-- 1 ftp ftp
    // 512 Mar 10 12:34 a b.gz" the count is 10 and name_start points at a, so the name has two
    // pieces.
    std::string_view fields[9];
    std::size_t count = 0;
    std::size_t name_start = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (count < 9) {
            if (count == 8) name_start = start;
            fields[count] = line.substr(start, i - start);
        }
        ++count;
    }
    if (count < 9) return unrecognized("FTP LIST file row without nine fields");
    // The name is the ninth field and every later one joined by single
    // spaces, the time the sixth to eighth likewise: where the row already
    // separates them by single spaces they are read in place.
    const auto joined = [&](std::string_view first_field, std::string_view last_field, std::size_t pieces,
                            const std::string_view* fields_in_order) -> std::string_view {
        // Both views must lie in the same line, the first before the last, since the span is
        // measured between their pointers.
        const std::string_view span(first_field.data(),
                                    static_cast<std::size_t>(last_field.data() + last_field.size() - first_field.data()));
        std::size_t spaces = 0;
        bool single = true;
        for (std::size_t k = 0; k < span.size(); ++k) {
            if (is_space(span[k])) {
                ++spaces;
                // A gap counts as single only if it is one plain space with a non-space after it;
                // a tab or a double space forces assembly.
                single = single && span[k] == ' ' && k + 1 < span.size() && !is_space(span[k + 1]);
            }
        }
        // "Mar 10 12:34" has two spaces for three pieces and is used in place. "Mar  5 12:34" has
        // a double space and is rebuilt with single ones.
        if (single && spaces + 1 == pieces) return span;
        std::string text;
        if (fields_in_order != nullptr) {
            for (std::size_t k = 0; k < pieces; ++k) {
                if (k > 0) text += ' ';
                text.append(fields_in_order[k]);
            }
        } else {
            // The pieces of a name were not stored beyond the ninth field, so here the span is
            // split again.
            std::size_t j = 0;
            while (j < span.size()) {
                while (j < span.size() && is_space(span[j])) ++j;
                if (j >= span.size()) break;
                const std::size_t start = j;
                while (j < span.size() && !is_space(span[j])) ++j;
                if (!text.empty()) text += ' ';
                text.append(span.substr(start, j - start));
            }
        }
        // The text is local to this call, so it must be handed to the listing before a view of it
        // is recorded.
        return out.keep(std::move(text));
    };
    // Lines has already trimmed the end of the row, so the tail ends with the last piece of the
    // name.
    const std::string_view tail = line.substr(name_start);
    const std::string_view name = joined(fields[8], tail, count - 8, nullptr);
    const std::string_view modified = joined(fields[5], fields[7], 3, fields + 5);
    out.record(name, modified);
    return {};
}

// Under CODE's directory of predicted ionosphere maps.
bool under_predicted_maps(std::string_view name) {
    // The directory must start the path or follow a slash, so a longer directory name that merely
    // ends in IONO does not match.
    if (name.starts_with("IONO/PRD/")) return true;
    return name.find("/IONO/PRD/") != std::string_view::npos;
}

// For these two centres both search functions below consider only objects under the predicted maps
// directory.
bool predicted_center(AnalysisCenter center) { return center == A::CodPrd1 || center == A::CodPrd2; }

// A name without a slash is returned whole; one that ends in a slash gives an empty segment.
std::string_view last_segment(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Plain decimal with an optional sign, as the stamps are read.
template <class Int>
std::optional<Int> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        // There is no range check here: callers pass pieces of three or four characters, which fit
        // both this sum and the result type.
        value = value * 10 + (c - '0');
    }
    return static_cast<Int>(negative ? -value : value);
}

}  // namespace

ListingIndex::ListingIndex(std::size_t expected_names) {
    // The size must stay a power of two, because positions are found by masking the hash. 3000
    // expected names need 6000 slots, which doubling from 1024 rounds up to 8192.
    std::size_t size = 1024;
    while (size < 2 * expected_names) size *= 2;
    slots_.resize(size);
}

void ListingIndex::grow(const std::vector<ListedObject>& objects) {
    // The slots keep only half of each hash, so the names are hashed again.
    std::vector<Slot> larger(slots_.empty() ? 1024 : slots_.size() * 2);
    const std::size_t mask = larger.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.position_plus_one == 0) continue;
        // The mask has grown by one bit, so each place is computed afresh. The tag and the
        // position in the list stay valid and are copied as they are.
        std::size_t at = name_hash(objects[slot.position_plus_one - 1].name) & mask;
        while (larger[at].position_plus_one != 0) at = (at + 1) & mask;
        // The names in the table are already distinct, so the first free slot will do and no
        // comparison is needed.
        larger[at] = slot;
    }
    slots_ = std::move(larger);
}

std::uint64_t ListingIndex::hash(std::string_view name) { return name_hash(name); }

void ListingIndex::prefetch(std::uint64_t hash) const {
    // This is only a hint. If the table grows before the name is pushed, the result is the same
    // and only the time gained is lost. An empty table has no slot to ask for.
    if (!slots_.empty()) __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1)));
}

void ListingIndex::push(std::vector<ListedObject>& objects, std::string_view name,
                        std::optional<std::string_view> modified) {
    push_hashed(objects, name, name_hash(name), modified);
}

void ListingIndex::push_hashed(std::vector<ListedObject>& objects, std::string_view name, std::uint64_t hash,
                               std::optional<std::string_view> modified) {
    // Keeps the table at most half full, so the probing below always meets a free slot and ends.
    // With 1024 slots, 512 names fit and the next push doubles the table. An empty table is also
    // given its first slots here, before the mask is taken.
    if ((used_ + 1) * 2 > slots_.size()) grow(objects);
    // The tag is the upper half of the hash while the place comes from the low bits, so it sorts
    // out names that merely share a place. Equal tags are still settled by comparing the names.
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].position_plus_one != 0) {
        if (slots_[at].tag == tag) {
            ListedObject& listed = objects[slots_[at].position_plus_one - 1];
            if (listed.name == name) {
                // A repeated name keeps its first position and its first known time; a later row
                // only fills in a time that was missing.
                if (!listed.modified && modified) listed.modified = modified;
                return;
            }
        }
        at = (at + 1) & mask;
    }
    // Positions are stored plus one so that zero can mark a free slot. This has to happen before
    // push_back, while size() is still the new object's position. The list must grow only through
    // this index, or the stored positions no longer fit.
    slots_[at] = Slot{tag, static_cast<std::uint32_t>(objects.size() + 1)};
    ++used_;
    // Asks for the entry eight objects on for writing: the list is written
    // once, and its stores otherwise wait for each line to be read in.
    if (objects.size() + 8 < objects.capacity()) __builtin_prefetch(objects.data() + objects.size() + 8, 1);
    objects.push_back(ListedObject{name, modified});
}

std::expected<std::vector<std::string>, DataCatalogError> publication_listing_urls(AnalysisCenter center,
                                                                                   ProductType product_type,
                                                                                   const ProductDate& date) {
    auto row = product_convention(center, product_type);
    if (!row) return std::unexpected(row.error());
    const std::string base(center_catalog(center).base_url);
    using L = ArchiveLayout;
    // These layouts share one listing file for the whole archive, so the date is neither used nor
    // checked for them.
    if (row->layout == L::CodeMgexYear || row->layout == L::CodeYear || row->layout == L::CodeRoot) {
        return std::vector<std::string>{base + "/full_listing.csv"};
    }
    if (!is_valid_product_date(date.year, date.month, date.day)) {
        return std::unexpected(E::InvalidDate{date.year, date.month, date.day});
    }
    auto dir = dir_path(row->layout, date);
    if (!dir) return std::unexpected(dir.error());
    std::vector<std::string> out{base + "/" + *dir + "/"};
    // The directory of seven days earlier is added as well. For 2024-03-10 that is the one that
    // holds 2024-03-03.
    auto week_before = product_date_from_jdn(day_number(date) - 7);
    if (!week_before) return std::unexpected(week_before.error());
    auto earlier = dir_path(row->layout, *week_before);
    if (!earlier) return std::unexpected(earlier.error());
    // Layouts that put both dates in one directory give a single address; otherwise the directory
    // of the requested date comes first.
    if (*earlier != *dir) out.push_back(base + "/" + *earlier + "/");
    return out;
}

namespace {

// The non-blank lines of a body, without their ends and trailing white
// space, read one at a time in a single pass.
class Lines {
public:
    explicit Lines(std::string_view body) : body_(body) {}
    std::optional<std::string_view> next() {
        while (at_ <= body_.size() && !done_) {
            std::size_t end = body_.find('\n', at_);
            if (end == std::string_view::npos) {
                end = body_.size();
                // A last line without a newline is still returned, and the flag then ends the loop
                // on the following call.
                done_ = true;
            }
            std::string_view line = body_.substr(at_, end - at_);
            // Steps past the newline. A blank line is dropped by the test below and the loop reads
            // on, so "a", an empty line and "b" give two results.
            at_ = end + 1;
            while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
            if (!line.empty()) return line;
        }
        return std::nullopt;
    }

private:
    std::string_view body_;
    std::size_t at_ = 0;
    bool done_ = false;
};

template <class Row>
std::expected<ListingView, DataCatalogError> each_line(std::string_view body, Lines lines, Row row) {
    // Sized up front from the body for rows of about 64 bytes, so that a
    // large listing is not rehashed and moved over and over as it grows.
    const std::size_t expected_rows = body.size() / 64;
    ListingView listing;
    listing.objects.reserve(expected_rows);
    Recorder out(listing, expected_rows);
    while (auto line = lines.next()) {
        // The first bad row ends the reading, and the objects read so far are dropped with the
        // listing.
        if (auto ok = row(*line, out); !ok) return std::unexpected(ok.error());
    }
    // Without this call the last objects, up to 16 of them, would be missing from the listing.
    out.finish();
    return listing;
}

}  // namespace

std::expected<ListingView, DataCatalogError> read_archive_listing(std::string_view body) {
    Lines lines(body);
    // Peeks with a separate reader, so that lines still stands at the beginning when it is passed
    // on.
    const std::optional<std::string_view> first = Lines(body).next();
    if (!first) return unrecognized("empty body");
    // Markup is tested first, since its rows may also contain semicolons. A web page that is not a
    // directory index is refused instead of being read as an empty listing.
    if (body.find('<') != std::string_view::npos) {
        if (body.find("Index of") == std::string_view::npos) return unrecognized("markup without an autoindex marker");
        return each_line(body, lines, markup_line);
    }
    // Three separators are what csv_line demands of each row, so the first line decides the form
    // for the whole body.
    if (std::count(first->begin(), first->end(), ';') >= 3) return each_line(body, lines, csv_line);
    const bool total = first->starts_with("total ");
    // The first line is never blank, because Lines skips such lines, so front() is valid here.
    if (!total && first->front() != '-' && first->front() != 'd' && first->front() != 'l') {
        return unrecognized("no known listing grammar");
    }
    if (total) lines.next();  // only the first line may be the block count
    return each_line(body, lines, ftp_line);
}

std::expected<std::vector<PublishedObject>, DataCatalogError> parse_archive_listing(std::string_view body) {
    auto listing = read_archive_listing(body);
    if (!listing) return std::unexpected(listing.error());
    std::vector<PublishedObject> objects;
    objects.reserve(listing->objects.size());
    // The view and its assembled texts end with this function, so names and times are copied into
    // strings of their own.
    for (const ListedObject& object : listing->objects) {
        objects.push_back(PublishedObject{
            std::string(object.name),
            object.modified ? std::optional<std::string>(std::string(*object.modified)) : std::nullopt});
    }
    return objects;
}

std::expected<std::optional<std::size_t>, DataCatalogError> resolve_first_published(
    const std::vector<ProductSpec>& candidates, const std::vector<PublishedObject>& objects) {
    // The order of the candidates decides, not that of the listing: a later candidate is tried
    // only when no object matches the earlier one.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const ProductSpec& spec = candidates[c];
        auto canonical = spec.canonical_filename();
        if (!canonical) return std::unexpected(canonical.error());
        auto row = product_convention(spec.center(), spec.product_type());
        if (!row) return std::unexpected(row.error());
        auto compression = product_archive_compression(spec.center(), spec.product_type(), spec.date(), row->compression);
        if (!compression) return std::unexpected(compression.error());
        // An object may be listed with or without the compression suffix, so both spellings are
        // compared below.
        const std::string archive = *canonical + std::string(archive_compression_suffix(*compression));
        auto legacy = uses_legacy_code_name(spec.center(), spec.product_type(), spec.date());
        if (!legacy) return std::unexpected(legacy.error());
        std::optional<std::string> legacy_dir;
        // For legacy names the directory counts as well, so it is worked out once for the
        // candidate before the objects are searched.
        if (*legacy) {
            auto dir = dir_path(row->layout, spec.date());
            if (!dir) return std::unexpected(dir.error());
            legacy_dir = std::move(*dir);
        }
        const bool predicted = predicted_center(spec.center());
        for (const PublishedObject& object : objects) {
            std::string_view name = object.name;
            if (predicted && !under_predicted_maps(name)) continue;
            if (legacy_dir) {
                while (!name.empty() && name.front() == '/') name.remove_prefix(1);
                // An object with a path must match directory and name in full, after its leading
                // slashes are removed. The continue keeps an equal name in another directory from
                // matching by its last segment; a bare name is still compared below.
                if (name.find('/') != std::string_view::npos) {
                    if (name == *legacy_dir + "/" + archive || name == *legacy_dir + "/" + *canonical) return c;
                    continue;
                }
            }
            const std::string_view segment = last_segment(name);
            if (segment == archive || segment == *canonical) return c;
        }
    }
    // Finding nothing is a success that holds no index, distinct from the errors returned above.
    return std::optional<std::size_t>();
}

std::expected<std::optional<PublishedProduct>, DataCatalogError> newest_published_product(
    AnalysisCenter center, ProductType product_type, const std::vector<PublishedObject>& objects) {
    auto row = product_convention(center, product_type);
    if (!row) return std::unexpected(row.error());
    const ProductTypeConvention& type = product_type_convention(product_type);
    const std::string head = std::string(row->prefix) + "_";
    const std::string ending = "_" + std::string(type.content) + "." + std::string(type.format);
    const bool listed_issues = !center_issues(center).empty();
    const bool predicted = predicted_center(center);

    std::optional<PublishedProduct> best;
    std::int64_t best_key = 0;
    for (const PublishedObject& object : objects) {
        if (predicted && !under_predicted_maps(object.name)) continue;
        std::string_view stem = last_segment(object.name);
        if (stem.ends_with(".gz")) {
            stem.remove_suffix(3);
        } else if (stem.ends_with(".Z")) {
            stem.remove_suffix(2);
        }
        // The length is checked first, so that head and ending cannot overlap and the subtraction
        // for the middle cannot wrap below zero.
        if (stem.size() < head.size() + ending.size() || !stem.starts_with(head) || !stem.ends_with(ending)) continue;
        const std::string_view middle = stem.substr(head.size(), stem.size() - head.size() - ending.size());
        const std::size_t first = middle.find('_');
        if (first == std::string_view::npos) continue;
        const std::size_t second = middle.find('_', first + 1);
        // The middle must hold exactly two underscores. "20240700000_01D_05M" splits into the
        // stamp 20240700000, the span 01D and the sample 05M.
        if (second == std::string_view::npos || middle.find('_', second + 1) != std::string_view::npos) continue;
        const std::string_view stamp = middle.substr(0, first);
        const std::string_view span = middle.substr(first + 1, second - first - 1);
        const std::string_view sample = middle.substr(second + 1);
        if (stamp.size() != 11 || span != row->span) continue;
        // The 11 characters of the stamp are a year of four, a day of the year of three and an
        // issue of four: 20240700000 is day 70 of 2024, issue 0000.
        const auto year = parse_signed<std::int32_t>(stamp.substr(0, 4));
        const auto doy = parse_signed<std::int32_t>(stamp.substr(4, 3));
        const std::string_view issue = stamp.substr(7, 4);
        if (!year || *year < 1 || *year > 9999 || !doy || *doy < 1) continue;
        const std::int64_t january_first = astro::time::civil::day_number(*year, 1, 1);
        // The length of the year is the distance to the next January 1, so day 366 passes for 2024
        // and is refused for 2023.
        if (*doy > astro::time::civil::day_number(*year + 1, 1, 1) - january_first) continue;
        if (!validate_issue(issue)) continue;
        // Days of the year count from one, hence the minus one: day 70 of 2024 is January 1 plus
        // 69 days, March 10.
        auto date = product_date_from_jdn(january_first + *doy - 1);
        if (!date) continue;
        // The issue is passed on only for centres that list issues. A name whose parts make no
        // valid spec is skipped and does not end the search.
        auto spec = ProductSpec::make(center, product_type, *date, sample,
                                      listed_issues ? std::optional<std::string>(std::string(issue)) : std::nullopt);
        if (!spec) continue;
        auto canonical = spec->canonical_filename();
        if (!canonical) return std::unexpected(canonical.error());
        // The name is built again from the parsed parts and must equal the listed one, so a name
        // that parses but is spelt differently is dropped.
        if (*canonical != stem) continue;
        // The result is used without a test, so the checks of date and issue above must stay ahead
        // of this line.
        const std::int64_t key = *issue_ordering_minutes(*date, issue);
        // Equal keys keep the object listed first, as when one product is listed with both a .gz
        // and a .Z suffix.
        if (best && key <= best_key) continue;
        best_key = key;
        // The stored file name is the stem, without compression suffix or directory.
        best = PublishedProduct{std::string(issue), std::string(stem), object.modified, *date};
    }
    return best;
}

std::expected<std::vector<UltraSp3Location>, DataCatalogError> ultra_sp3_locations(
    AnalysisCenter center, const ProductDate& date, const std::optional<std::string>& issue) {
    if (!is_valid_product_date(date.year, date.month, date.day)) {
        return std::unexpected(E::InvalidDate{date.year, date.month, date.day});
    }
    if (auto ok = validate_issue_for_center(center, issue); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_product_date(center, T::Sp3, date); !ok) return std::unexpected(ok.error());
    // Only these five centres are served; the date and issue checks come first, so their errors
    // take precedence over this one.
    if (center != A::IgsUlt && center != A::CodUlt && center != A::EsaUlt && center != A::GfzUlt &&
        center != A::WumNrt) {
        return std::unexpected(E::UnsupportedProduct{center, T::Sp3});
    }
    auto fallback = default_sample_for_product_issue(center, T::Sp3, date, issue);
    if (!fallback) return std::unexpected(fallback.error());
    auto samples = supported_samples(center, T::Sp3, date, issue);
    if (!samples) return std::unexpected(samples.error());
    // Moves the default sample to the front and leaves the others in their order: 05M, 15M with
    // the default 15M becomes 15M, 05M.
    veldrian_core::algorithm::stable_partition(samples->begin(), samples->end(), [&](std::string_view s) { return s == *fallback; });

    std::vector<UltraSp3Location> out;
    for (const std::string_view sample : *samples) {
        // An error for one sample ends the whole call, so the caller gets either all locations or
        // none.
        auto spec = ProductSpec::make(center, T::Sp3, date, sample, issue);
        if (!spec) return std::unexpected(spec.error());
        auto identity = spec->identity();
        if (!identity) return std::unexpected(identity.error());
        auto filename = spec->canonical_filename();
        if (!filename) return std::unexpected(filename.error());
        auto url = spec->archive_url();
        if (!url) return std::unexpected(url.error());
        auto row = product_convention(center, T::Sp3);
        if (!row) return std::unexpected(row.error());
        auto compression = product_archive_compression(center, T::Sp3, date, row->compression);
        if (!compression) return std::unexpected(compression.error());
        // The default sample is labelled primary and the others alternate: span 02D with the
        // default sample 15M gives primary_02D_15M.
        const std::string label = std::string(sample == *fallback ? "primary_" : "alternate_") + identity->span + "_" +
                                  std::string(sample);
        out.push_back(UltraSp3Location{label, identity->span, std::string(sample), std::move(*filename),
                                       std::move(*url), *compression});
    }
    return out;
}

}  // namespace veldrian_core::data
