/*
 * Checks the shared layers between raw message bytes and parsed values, mostly with tables of
 * input and expected result. On the KVN side text is split into lines, each line classified, and
 * values parted from their units; on the XML side a document is loaded under strict rules, then
 * queried by element and line. Other tests cover the checks and escapes applied to text, the
 * covariance block, number forms, and the counts for one real message file.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/kvn.hpp"
#include "astro/ndm/text.hpp"
#include "astro/ndm/xml_tree.hpp"
#include "astro/oem/blocks.hpp"
#include "astro/xml/escape.hpp"
#include "error/text_forms.hpp"
#include "fixtures.hpp"
#include "validate/numbers.hpp"

namespace ndm = veldrian_core::astro::ndm;
using ndm::kvn::KvnLine;
using ndm::text::TextIssue;
using veldrian_core::validate::FieldErrorKind;

namespace {

using Lines = std::vector<std::string_view>;

}  // namespace

TEST(KvnLines, BreaksPairOnlyAcrossDifferentBytes) {
    // CR LF and LF CR each count as one break, while two equal bytes are two breaks. A break ends
    // a line and does not open another, so "a\n" gives one line and "\r\r" two empty ones; empty
    // text has no lines.
    const std::pair<std::string_view, Lines> rows[] = {
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r", {"a"}},
        {"\r\r", {"", ""}},
        {"\n\n", {"", ""}},
        {"just one", {"just one"}},
        {"", {}},
        {"a\n", {"a"}},
        {"a\r\nb\n\rc", {"a", "b", "c"}},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(ndm::kvn::kvn_lines(text), expected) << text;
}

TEST(KvnClassify, TellsLineKindsApart) {
    using K = KvnLine::Kind;
    struct Row {
        std::string_view line;
        KvnLine expected;
    };
    // COMMENT is a keyword only at the end of the line or before a space or tab; one such
    // separator is dropped and further ones stay, hence " word". Before '=' it is an ordinary key.
    // The first '=' splits key from value, so "A = B = C" keeps "B = C", and an empty key or value
    // is still a KeyValue. Trimming includes Unicode blanks such as U+00A0 and U+3000.
    const Row rows[] = {
        {"   \t ", {K::Blank, {}, {}}},
        {"COMMENT", {K::Comment, {}, ""}},
        {"  COMMENT  word  ", {K::Comment, {}, " word"}},
        {"COMMENT\tword", {K::Comment, {}, "word"}},
        {"COMMENT\vword", {K::Other, {}, "COMMENT\vword"}},
        {"= value", {K::KeyValue, "", "value"}},
        {"KEY =", {K::KeyValue, "KEY", ""}},
        {"A = B = C", {K::KeyValue, "A", "B = C"}},
        {"META_START", {K::Other, {}, "META_START"}},
        {"COMMENTS = x", {K::KeyValue, "COMMENTS", "x"}},
        {"COMMENT=x", {K::KeyValue, "COMMENT", "x"}},
        {"COMMENTARY", {K::Other, {}, "COMMENTARY"}},
        {"\u00a0KEY\u3000=\u2003v\u00a0", {K::KeyValue, "KEY", "v"}},
    };
    for (const auto& row : rows) EXPECT_EQ(ndm::kvn::classify(row.line), row.expected) << row.line;
}

TEST(KvnSplitUnit, MatchesTheFinalBracket) {
    using VU = ndm::kvn::ValueUnit;
    // The unit is the bracket group that closes at the end of the text, matched by nesting: in "a
    // [b [c]]" it opens at the first bracket, while "[x]]" has no opening partner and stays whole.
    // "x []" has an empty unit, which differs from having none. Blanks ahead of the value are
    // kept.
    const std::pair<std::string_view, VU> rows[] = {
        {"7000.0 [km]", {"7000.0", "km"}},
        {"[km]", {"", "km"}},
        {"x []", {"x", ""}},
        {"a [b [c]]", {"a", "b [c]"}},
        {"1 [km] x", {"1 [km] x", std::nullopt}},
        {"[x]]", {"[x]]", std::nullopt}},
        {"  5 [ km/s ]  ", {"  5", "km/s"}},
        {"", {"", std::nullopt}},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(ndm::kvn::split_unit(text), expected) << text;
}

TEST(NdmTextChecks, FindWhatWouldNotReadBack) {
    using ndm::text::kvn_parameter_issue;
    using ndm::text::kvn_required_issue;
    using ndm::text::xml_attribute_issue;
    using ndm::text::xml_comment_issue;
    using ndm::text::xml_value_issue;
    using Check = std::optional<TextIssue> (*)(std::string_view);
    struct Row {
        // Plain function pointers let one table cover five checks with the same signature.
        Check check;
        std::string_view text;
        std::optional<TextIssue> expected;
    };
    // When several issues apply, the order matters: "a=\n" reports the line break before the
    // separator, and "a=b " the separator before the blank. Leading blanks are allowed in
    // parameters and XML comments but not in required KVN values. The bytes EF BF BE are U+FFFE,
    // which XML 1.0 forbids.
    const Row rows[] = {
        {kvn_required_issue, "", TextIssue::Empty},
        {kvn_required_issue, "a\nb", TextIssue::LineBreak},
        {kvn_required_issue, "a\rb", TextIssue::LineBreak},
        {kvn_required_issue, " a", TextIssue::SurroundingWhitespace},
        {kvn_required_issue, "a\u00a0", TextIssue::SurroundingWhitespace},
        {kvn_required_issue, "a b", std::nullopt},
        {kvn_parameter_issue, " a", std::nullopt},
        {kvn_parameter_issue, "", std::nullopt},
        {kvn_parameter_issue, "a ", TextIssue::SurroundingWhitespace},
        {kvn_parameter_issue, "a=b ", TextIssue::KeywordSeparator},
        {kvn_parameter_issue, "a=\n", TextIssue::LineBreak},
        {xml_value_issue, "a\x01", TextIssue::XmlIllegalCharacter},
        {xml_value_issue, "a\tb", std::nullopt},
        {xml_value_issue, "\U0001F600", std::nullopt},
        {xml_value_issue, "a\n", TextIssue::SurroundingWhitespace},
        {xml_value_issue, "\xEF\xBF\xBE", TextIssue::XmlIllegalCharacter},
        {xml_comment_issue, "  a", std::nullopt},
        {xml_comment_issue, "a ", TextIssue::SurroundingWhitespace},
        {xml_comment_issue, "\x1f", TextIssue::XmlIllegalCharacter},
        {xml_attribute_issue, " a\n", std::nullopt},
        {xml_attribute_issue, "\x0b", TextIssue::XmlIllegalCharacter},
    };
    for (const auto& row : rows) EXPECT_EQ(row.check(row.text), row.expected) << row.text;
}

TEST(NdmTextChecks, EscapesAttributesAndElementTextInOnePass) {
    // The & of an existing &amp; is escaped again, but the escapes just written are not. Tab, LF
    // and CR become character references because an XML reader turns them into spaces inside an
    // attribute; that is why xml_attribute_issue accepts " a\n".
    EXPECT_EQ(ndm::text::escape_attribute("a\tb\nc\rd&amp;<>\"'"), "a&#x9;b&#xA;c&#xD;d&amp;amp;&lt;&gt;&quot;&apos;");
    for (const std::string_view text : {"", "plain", "&<>\"'\r\t\n", "x&&y<<", "\u00e9&"}) {
        // The prefix shows that append_escaped adds to the string and does not overwrite it.
        std::string out = "pre";
        veldrian_core::astro::xml::append_escaped(out, text);
        EXPECT_EQ(out, "pre" + veldrian_core::astro::xml::escape(text)) << text;
    }
}

TEST(CovarianceBlock, ReadsTheFirstPairOfEachKeyword) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    Pairs pairs;
    // A symmetric 6x6 matrix has 6 * 7 / 2 = 21 entries in its lower triangle. Giving keyword k
    // the value k.5 makes a swapped slot visible.
    for (std::size_t k = 0; k < 21; ++k) {
        pairs.emplace_back(std::string(ndm::covariance_block::kCovariance6Keywords[k]), std::to_string(k) + ".5");
    }
    // A repeat of the first keyword: the value read must stay 0.5, not 99.
    pairs.emplace_back("CX_X", "99");
    pairs.emplace_back("EPOCH", "ignored");
    const auto values = ndm::covariance_block::read_lower_triangle6(pairs);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ((*values)[0], 0.5);
    EXPECT_EQ((*values)[20], 20.5);

    const auto empty = ndm::covariance_block::read_lower_triangle6(Pairs{});
    ASSERT_FALSE(empty.has_value());
    // With nothing to read, the first keyword in table order is the one reported.
    EXPECT_EQ(empty.error().field_name(), "CX_X");
    EXPECT_EQ(empty.error().kind, FieldErrorKind::Missing);

    Pairs blank = pairs;
    blank[1].second = "";
    // The good value comes after a blank one for the same keyword and does not rescue it, because
    // only the first pair counts.
    blank.emplace_back("CY_X", "1");
    const auto missing = ndm::covariance_block::read_lower_triangle6(blank);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().field_name(), "CY_X");
    EXPECT_EQ(missing.error().kind, FieldErrorKind::Missing);

    Pairs bad = pairs;
    // Index 4 is CZ_Y, and 1e999 overflows a double. Index 7 is bad as well, but the earlier
    // keyword is reported.
    bad[4].second = "1e999";
    bad[7].second = "word";
    const auto non_finite = ndm::covariance_block::read_lower_triangle6(bad);
    ASSERT_FALSE(non_finite.has_value());
    EXPECT_EQ(non_finite.error().field_name(), "CZ_Y");
    EXPECT_EQ(non_finite.error().kind, FieldErrorKind::NonFinite);

    EXPECT_EQ(ndm::covariance_block::covariance6_unit("CZ_DOT_Z_DOT"), "km**2/s**2");
    EXPECT_EQ(ndm::covariance_block::covariance6_unit("CX_DOT_X"), "km**2/s");
    EXPECT_EQ(ndm::covariance_block::covariance6_unit("CZ_Z"), "km**2");
    EXPECT_EQ(ndm::covariance_block::covariance6_unit("EPOCH"), std::nullopt);
    EXPECT_EQ(ndm::covariance_block::covariance6_unit("cx_x"), std::nullopt);
}

namespace {

namespace tree = ndm::xml_tree;

// Hands over ownership of the document. Nodes are only handles into it, so keep the pointer alive
// while any node is in use.
std::unique_ptr<pugi::xml_document> load(std::string_view text) {
    auto document = tree::load_document(text);
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error());
    return std::move(*document);
}

// at(0) throws when nothing matches, so a misspelled name fails the test at once.
tree::Node first_named(const pugi::xml_document& document, std::string_view name) {
    return tree::message_elements(document, name).at(0);
}

}  // namespace

TEST(XmlTree, AnswersElementQuestions) {
    const auto doc = load(
        "<r xmlns:q='urn:q'>"
        "<ws>  <!-- c --> <?pi x?> </ws><empty><e/></empty>"
        "<MIX>a<!-- c -->b<x>inner</x></MIX>"
        "<com>  word\n</com><leaf>v</leaf><nest><b/><c/></nest>"
        "<u q:units='km' UNITS='m'/><big UNITS='m'/>"
        "<cd> x<![CDATA[<y>]]>z </cd>"
        "</r>");
    // Blanks, comments and processing instructions are not data, but a child element is, even an
    // empty one.
    EXPECT_FALSE(tree::carries_data(first_named(*doc, "ws")));
    EXPECT_TRUE(tree::carries_data(first_named(*doc, "empty")));
    // Text on both sides of the comment is joined, and the text of the child x is left out.
    EXPECT_EQ(tree::leaf_text(first_named(*doc, "MIX")), "ab");
    // Leading blanks are part of a comment and trailing ones are not, the same rule
    // xml_comment_issue applies.
    EXPECT_EQ(tree::comment_text(first_named(*doc, "com")), "  word");
    EXPECT_EQ(tree::nested_element(first_named(*doc, "leaf")), std::nullopt);
    // The answer is a path to the first child element; the second one, c, is not mentioned.
    EXPECT_EQ(tree::nested_element(first_named(*doc, "nest")), "nest/b");
    // A namespace prefix is ignored but case is not: q:units counts, UNITS does not.
    EXPECT_EQ(tree::units_attribute(first_named(*doc, "u")), "km");
    EXPECT_EQ(tree::units_attribute(first_named(*doc, "big")), std::nullopt);
    EXPECT_EQ(tree::leaf_text(first_named(*doc, "cd")), "x<y>z");
    // Text that comes in pieces, like x, the CDATA part and z, needs storage to be joined in.
    // Treat a returned view as valid only until scratch is used again.
    std::string scratch;
    EXPECT_EQ(tree::leaf_text_view(first_named(*doc, "cd"), scratch), "x<y>z");
    EXPECT_EQ(tree::leaf_text_view(first_named(*doc, "leaf"), scratch), "v");
    EXPECT_EQ(tree::element_children(first_named(*doc, "nest")).size(), 2u);
}

// Text among the elements of a container is in no keyword: refused with
// its place, as is a second root; a keyword holding text and an element
// is left to the readers, which name the nested element.
TEST(XmlTree, RefusesTextBetweenElementsAndASecondRoot) {
    const auto stray = tree::load_document("<r>\n  <a>1</a>\n  stray 12.5\n  <b>2</b>\n</r>");
    ASSERT_FALSE(stray.has_value());
    // The position is that of the first character that is not blank: two spaces precede "stray",
    // hence column 3.
    EXPECT_EQ(stray.error(), "malformed XML: text \"stray 12.5\" at line 3, column 3 stands between the elements of r");
    const auto twice = tree::load_document("<r><a>1</a></r>\n<r><a>1</a></r>");
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), "malformed XML: a second root element r at line 2, column 1");
    EXPECT_TRUE(tree::load_document("<r><KEY>a<x/></KEY></r>").has_value());
}

TEST(XmlTree, FindsOutermostMessagesOnly) {
    // The search goes down through x to reach m 2, but does not enter a match, so the m inside m 1
    // is not listed.
    const auto doc = load("<w><m id='1'><m id='inner'/></m><x><m id='2'/></x></w>");
    const auto found = tree::message_elements(*doc, "m");
    ASSERT_EQ(found.size(), 2u);
    // value() returns a char pointer; without the string_view the comparison would be between
    // addresses.
    EXPECT_EQ(std::string_view(found[0].attribute("id").value()), "1");
    EXPECT_EQ(std::string_view(found[1].attribute("id").value()), "2");
}

// A block's span runs to its own end tag: past namesakes nested in it (one
// written empty), a '>' inside a quoted attribute and an end tag inside
// CDATA; an element written empty ends on its own line.
TEST(XmlTree, NamesTheLineOfAnElementsEndTag) {
    const std::string text =
        "<r>\n"                          // 1
        "<b a='x>y'>\n"                  // 2
        "  <b>\n"                        // 3
        "    <b/>\n"                     // 4
        "  </b>\n"                       // 5
        "  <c><![CDATA[</c>\n"           // 6
        "]]></c>\n"                      // 7
        "  <d/>\n"                       // 8
        "</b >\n"                        // 9
        "<e/>\n"                         // 10
        "<f q=\"/>\"\n"                  // 11
        "/>\n"                           // 12
        "<g></g>\n"                      // 13
        "</r>";                          // 14
    const auto doc = load(text);
    const tree::Lines lines(text);
    const tree::Node outer = first_named(*doc, "b");
    EXPECT_EQ(lines.of(outer), 2u);
    EXPECT_EQ(lines.last_of(outer), 9u);
    EXPECT_EQ(lines.last_of(outer.child("b")), 5u);
    EXPECT_EQ(lines.last_of(outer.child("b").child("b")), 4u);
    EXPECT_EQ(lines.last_of(outer.child("c")), 7u);
    EXPECT_EQ(lines.last_of(outer.child("d")), 8u);
    EXPECT_EQ(lines.last_of(first_named(*doc, "e")), 10u);
    EXPECT_EQ(lines.last_of(first_named(*doc, "f")), 12u);
    EXPECT_EQ(lines.last_of(first_named(*doc, "g")), 13u);
    EXPECT_EQ(lines.last_of(first_named(*doc, "r")), 14u);
}

TEST(XmlTree, LoaderRefusesDoctypeAndKeepsUtf8) {
    const auto doctype = tree::load_document("<?xml version='1.0'?><!DOCTYPE m [<!ENTITY e 'x'>]><m>&e;</m>");
    ASSERT_FALSE(doctype.has_value());
    // The XML declaration takes 21 characters, which puts the DOCTYPE at column 22. It is refused
    // outright, so the entity it declares is never expanded.
    EXPECT_EQ(doctype.error(), "malformed XML: document type declaration at line 1, column 22 is not allowed");
    const auto broken = tree::load_document("<m>");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("malformed XML: ")) << broken.error();
    // The declared encoding is ignored: the two UTF-8 bytes of the letter would turn into two
    // characters if read as ISO-8859-1.
    const auto latin = load("<?xml version='1.0' encoding='ISO-8859-1'?><m>\u00e9</m>");
    EXPECT_EQ(tree::leaf_text(first_named(*latin, "m")), "\u00e9");
}

TEST(XmlTree, LoaderRefusesWhatXml10ForbidsAndSaysWhere) {
    const struct {
        // Columns count characters, not bytes: after "<m>", the two-byte and four-byte characters
        // take columns 4 and 5, so U+000C is at 6. A reference is placed at its '&', and a number
        // too large for Unicode is shown as U+110000, one past the last code point. Inside
        // comments and CDATA "&#1;" is plain text and loads.
        std::string_view text;
        std::string_view error;  // empty: the document loads
    } cases[] = {
        {"<m>\n<a>x\x1by</a></m>", "character U+001B at line 2, column 5 is not allowed in XML 1.0"},
        {"<m>\u00e9\U0001F600\x0c</m>", "character U+000C at line 1, column 6 is not allowed in XML 1.0"},
        {"<m>\xef\xbf\xbe</m>", "character U+FFFE at line 1, column 4 is not allowed in XML 1.0"},
        {"<m>a\xffz</m>", "byte 0xFF at line 1, column 5 does not start a UTF-8 character"},
        {"<m a='&#x19;'/>", "character U+0019 referenced at line 1, column 7 is not allowed in XML 1.0"},
        {"<m>&#0;</m>", "character U+0000 referenced at line 1, column 4 is not allowed in XML 1.0"},
        {"<m>&#x99999999;</m>", "character U+110000 referenced at line 1, column 4 is not allowed in XML 1.0"},
        {"<m>&#x9;&#13;&#xE000;&#x10FFFF;\t\x7f\u0085</m>", ""},
        {"<m><!-- &#1; --><![CDATA[&#1;]]></m>", ""},
    };
    for (const auto& c : cases) {
        const auto loaded = tree::load_document(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(loaded.has_value()) << c.text << ": " << loaded.error();
        } else {
            ASSERT_FALSE(loaded.has_value()) << c.text;
            EXPECT_EQ(loaded.error(), "malformed XML: " + std::string(c.error));
        }
    }
}

TEST(TextForms, AppendedDisplayMatchesAndQuotedFormEscapes) {
    // Covers both zeros, the smallest double 5e-324 and large exponents, where the two forms could
    // drift apart.
    for (const double v : {0.0, -0.0, 7000.0, 1e-7, -1.5e300, 0.1, 123456.789, 5e-324, 1e21}) {
        std::string out = "x";
        veldrian_core::error::append_display_f64(out, v);
        EXPECT_EQ(out, "x" + veldrian_core::error::display_f64(v)) << v;
    }
    // Small values are written out in full, without an exponent, and negative zero keeps its sign.
    EXPECT_EQ(veldrian_core::error::display_f64(1e-7), "0.0000001");
    EXPECT_EQ(veldrian_core::error::display_f64(-0.0), "-0");
    using veldrian_core::error::quoted_str;
    EXPECT_EQ(quoted_str("a\"b\\c\t\r\n"), "\"a\\\"b\\\\c\\t\\r\\n\"");
    // A digit after NUL must not turn its escape into a different one.
    EXPECT_EQ(quoted_str(std::string_view("\0" "14", 3)), "\"\\x0014\"");
    // Delete, the no-break space, the zero-width space, the line separator and a private-use
    // character are not visible in print, so they appear as code points; a visible letter or emoji
    // stays as it is.
    EXPECT_EQ(quoted_str("\x7f\u00a0\u200b\u2028\ue000"), "\"\\u{7f}\\u{a0}\\u{200b}\\u{2028}\\u{e000}\"");
    EXPECT_EQ(quoted_str("\u00e9 \U0001F600"), "\"\u00e9 \U0001F600\"");
    // A byte that is not UTF-8 shows up as the replacement character U+FFFD.
    EXPECT_EQ(quoted_str("\xff"), "\"\\u{fffd}\"");
}

TEST(OemNumbers, FastPathAgreesWithStrictReading) {
    using veldrian_core::astro::oem::blocks::fast_f64;
    using veldrian_core::validate::strict_f64;
    // The table does not say which texts are valid, only that both readers must agree. It mixes D
    // exponents, overflow, underflow, special names and broken forms.
    for (const std::string_view text : {"1", "-1.5", ".5", "5.", "-.5", "+1", "1e5", "1E+05", "1.5D3", "1d-3",
                                        "1e400", "1e-400", "4.9e-324", "inf", "-Infinity", "nan", "NaN", "0x10",
                                        "1.2.3", "-", ".", "", "1e", "e5", "00012", "-0"}) {
        const auto fast = fast_f64(text, "v");
        const auto strict = strict_f64(text, "v");
        // Must stop the test on a mismatch, because the lines below read the value or the error of
        // both results.
        ASSERT_EQ(fast.has_value(), strict.has_value()) << text;
        if (fast) {
            // Bits are compared because NaN is not equal to itself, and because -0 equals 0 and
            // would hide a lost sign.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*fast), std::bit_cast<std::uint64_t>(*strict)) << text;
        } else {
            EXPECT_EQ(fast.error().kind, strict.error().kind) << text;
        }
    }
}

TEST(KvnClassify, CountsTheLinesOfARealMessage) {
    // Binary mode keeps the line break bytes as they are in the file, which kvn_lines has to see.
    std::ifstream in(veldrian_test::fixtures_dir() / "ccsds/odmv2-testcase6_abbrev.kvn", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::array<std::size_t, 4> counts{};
    // The lines are views into text, so text must stay alive and unchanged while they are used.
    const auto lines = ndm::kvn::kvn_lines(text);
    // The numeric value of Kind is the index, so the expected counts depend on the order of its
    // enumerators; a fifth one would need a larger array.
    for (const std::string_view line : lines) ++counts[static_cast<std::size_t>(ndm::kvn::classify(line).kind)];
    // Every line lands in one count: 12 + 0 + 25 + 38 = 75.
    EXPECT_EQ(lines.size(), 75u);
    // Blank, Comment, KeyValue, Other.
    EXPECT_EQ(counts, (std::array<std::size_t, 4>{12, 0, 25, 38}));
}
