// Archive listings: where to list a product, the reading of listing bodies
// (autoindex pages, semicolon full listings, FTP LIST bodies) into
// de-duplicated objects, and the choice among the objects found of the
// first published candidate, the newest published issue and the candidate
// locations of an ultra-rapid SP3 product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalog.hpp"
#include "data/request.hpp"
#include "data/schedules.hpp"

namespace veldrian_core::data {

// One object of a listing: its name as the listing gives it and the
// listing's modification time, verbatim.
struct PublishedObject {
    std::string name;
    std::optional<std::string> modified;
    friend bool operator==(const PublishedObject&, const PublishedObject&) = default;
};

// One object of a listing as read: views into the listing body, or into
// texts the reader had to assemble (an FTP name or time whose fields were
// separated by more than single spaces).
struct ListedObject {
    std::string_view name;
    std::optional<std::string_view> modified;
};

// The objects of one listing body in order of first appearance. The views
// stay valid while the body and this value live (moving it keeps them).
struct ListingView {
    std::vector<ListedObject> objects;
    std::deque<std::string> assembled;
};

// The de-duplicating index of a parse: 64-bit name hashes to positions in
// the object list, names compared in full.
class ListingIndex {
public:
    ListingIndex() = default;
    // Room for about `expected_names` names before the table grows.
    explicit ListingIndex(std::size_t expected_names);

    // Appends a new name; a name already listed only supplies a missing
    // modification time and never replaces one.
    void push(std::vector<ListedObject>& objects, std::string_view name, std::optional<std::string_view> modified);

    // push in two halves, for a reader that hashes a name and asks for its
    // slot some rows before it records it: the slot is then in cache.
    static std::uint64_t hash(std::string_view name);
    void prefetch(std::uint64_t hash) const;
    void push_hashed(std::vector<ListedObject>& objects, std::string_view name, std::uint64_t hash,
                     std::optional<std::string_view> modified);

private:
    // A slot keeps the high half of the name's 64-bit hash (its low bits
    // choose the slot) and the object's position: eight bytes, so that a
    // large table stays as small as it can.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position_plus_one = 0;  // 0: empty
    };
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    void grow(const std::vector<ListedObject>& objects);
};

// The listing locations to fetch for a product on a date.
std::expected<std::vector<std::string>, DataCatalogError> publication_listing_urls(AnalysisCenter center,
                                                                                   ProductType product_type,
                                                                                   const ProductDate& date);

// The objects of a listing body in order of first appearance, or
// UnrecognizedArchiveListing with the reason.
std::expected<std::vector<PublishedObject>, DataCatalogError> parse_archive_listing(std::string_view body);
// The same objects as views, for callers that copy them out themselves.
std::expected<ListingView, DataCatalogError> read_archive_listing(std::string_view body);

// The position of the first candidate some object publishes.
std::expected<std::optional<std::size_t>, DataCatalogError> resolve_first_published(
    const std::vector<ProductSpec>& candidates, const std::vector<PublishedObject>& objects);

// The newest issue of the product among the objects, named as the centre
// names it.
std::expected<std::optional<PublishedProduct>, DataCatalogError> newest_published_product(
    AnalysisCenter center, ProductType product_type, const std::vector<PublishedObject>& objects);

struct UltraSp3Location {
    std::string label;
    std::string span;
    std::string sample;
    std::string filename;
    std::string url;
    ArchiveCompression compression = ArchiveCompression::Gzip;
    friend bool operator==(const UltraSp3Location&, const UltraSp3Location&) = default;
};

// One location per supported sample of the ultra-rapid SP3 issue, the
// default sample's first.
std::expected<std::vector<UltraSp3Location>, DataCatalogError> ultra_sp3_locations(
    AnalysisCenter center, const ProductDate& date, const std::optional<std::string>& issue);

}  // namespace veldrian_core::data
