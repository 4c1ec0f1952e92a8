/*
 * GoogleTest checks for a PDF reader's lowest layer: number and text parsing, lookups in raw
 * dictionary and array text, the object scan that builds a Document, stream extraction and
 * decoding, object streams and the page-tree walk. load_document turns file bytes into
 * Document.objects keyed by object number, along with their generations. It picks a root from
 * trailers, cross-reference streams or catalogs, and adds the members of object streams.
 * object_bytes, stream_bytes and page_list then read from that Document. stream_bytes meters every
 * byte it takes and produces in the Document, even through a const Document. Several tests build
 * inputs with millions of entries to hold the scan and the walks to linear time and bounded
 * counts, and a parameterized suite compares results on fixture files with what a helper script
 * extracts from their qpdf rewrites.
 */
#include "pdf_internal.h"
#include "pdf.h"

#include "hostile_pdf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Bytes and std::string convert byte for byte in both directions, so expected results in the cases
// can be written as string literals and compared with decoded output.
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Compresses at level 9 into a buffer of compressBound's worst-case size, then shrinks the buffer
// to the size compress2 writes back; a failed compression is recorded as a test failure, and the
// buffer is still returned.
Bytes zlib_compress(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// One stream object's stored text, as the scan keeps it.
std::string stream_object(std::string_view dict, std::string_view data, std::string_view eol = "\n") {
    // The leading space stands for the gap after "obj", because a stored object text is what lies
    // between "obj" and "endobj". eol picks the line end after the keyword, and a LF always
    // follows the data before "endstream".
    return " "s + std::string(dict) + "\nstream" + std::string(eol) + std::string(data) + "\nendstream\n";
}

// Builds a Document straight from object texts without running the scan, so stream tests depend
// only on the stored text; root and generations keep their defaults.
Document with_objects(std::map<std::uint32_t, std::string> objects) {
    Document doc;
    for (auto& [n, text] : objects) doc.objects[n] = std::move(text);
    return doc;
}

// ---------------------------------------------------------------------------
// Text rules

TEST(TextRules, NumberTexts) {
    // Each case pairs a text with the value parse_number must give, or with nullopt when the whole
    // text must be refused. Texts with surrounding spaces, a hex prefix, a comma, a second point
    // or a trailing fragment such as "infin" are refused rather than read in part.
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Out-of-range exponents follow IEEE rounding: 1e400 overflows to infinity and 1e-400
    // underflows to zero, while 1e-310 stays a subnormal, so the parser must neither clamp nor
    // reject them.
    const Case cases[] = {
        {"12", 12.0},     {"+5", 5.0},      {"-3.25", -3.25}, {"5.", 5.0},       {".5", 0.5},
        {"1e3", 1000.0},  {"1E-2", 0.01},   {"-.5e+1", -5.0}, {"inf", inf},      {"Infinity", inf},
        {"-INF", -inf},   {"1e400", inf},   {"1e-400", 0.0},  {"1e-310", 1e-310}, {".", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"1e", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"1.2.3", std::nullopt},
        {"e5", std::nullopt}, {"infin", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse_number(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            // EXPECT_EQ is enough here because no case in the table expects NaN; NaN is checked
            // apart below, since it never compares equal to itself.
            EXPECT_EQ(*v, *c.value);
        }
    }
    // Any spelling of NaN is accepted and yields a NaN. "-0" must keep its sign bit, which
    // equality cannot show because -0.0 == 0.0.
    ASSERT_TRUE(parse_number("NaN"));
    EXPECT_TRUE(std::isnan(*parse_number("nan")));
    EXPECT_TRUE(std::signbit(*parse_number("-0")));
}

// Short decimals take a quicker path than the rest; every one must still be
// the double that from_chars rounds to, bit for bit.
TEST(TextRules, NumbersRoundAsFromChars) {
    // 9007199254740993 is 2^53 + 1, which has no exact double and must round to even, and
    // 0.12345678901234567 has more digits than a double holds, so these texts test rounding near
    // the edge of each path.
    const char* const texts[] = {
        "0.1",         "0.7",          "123456789012345", "1234567890.12345", "-0.000000000000001",
        "99999999999999.9", "0.3333333333333", "2.675",   "1.005",            "-792.00",
        "9007199254740993", "1234567890123456", "0.12345678901234567", "36.75", "-0",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string_view body(text);
        // The sign is stripped and reapplied by hand, so the expected value comes from from_chars
        // on the bare digits; for "-0" this gives negative zero.
        const bool negative = body.front() == '-';
        if (negative) body.remove_prefix(1);
        double expected = 0.0;
        std::from_chars(body.data(), body.data() + body.size(), expected);
        if (negative) expected = -expected;
        const auto got = parse_number(text);
        ASSERT_TRUE(got.has_value());
        // memcmp compares bit patterns, so a one-ulp difference or -0 against +0 fails here, where
        // EXPECT_EQ on the doubles would let -0 == 0 pass.
        EXPECT_EQ(std::memcmp(&*got, &expected, sizeof expected), 0) << *got << " " << expected;
    }
}

TEST(TextRules, WholeNumbersSaturate) {
    // whole_number truncates toward zero, maps NaN to 0 and clamps anything outside int64 to the
    // nearer end. 9223372036854775808.0 is 2^63, one past the maximum, and clamps to it; -2^63 is
    // exactly the minimum.
    EXPECT_EQ(whole_number(4.9), 4);
    EXPECT_EQ(whole_number(-4.9), -4);
    EXPECT_EQ(whole_number(std::nan("")), 0);
    EXPECT_EQ(whole_number(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(whole_number(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(whole_number(9223372036854775808.0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(whole_number(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(whole_number(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());
}

TEST(TextRules, UnsignedDecimalTexts) {
    // The second argument is a width in bits: 32 allows up to 4294967295, 16 up to 65535 and 64 up
    // to 18446744073709551615, and one more fails each time. A leading '+' and any number of
    // leading zeros are accepted; a '-', a space, a fraction or a trailing letter makes the text
    // fail.
    EXPECT_EQ(parse_unsigned("+12", 32), 12u);
    EXPECT_EQ(parse_unsigned("4294967295", 32), 4294967295u);
    EXPECT_FALSE(parse_unsigned("4294967296", 32));
    EXPECT_EQ(parse_unsigned("65535", 16), 65535u);
    EXPECT_FALSE(parse_unsigned("65536", 16));
    EXPECT_EQ(parse_unsigned("18446744073709551615", 64), 18446744073709551615u);
    EXPECT_FALSE(parse_unsigned("18446744073709551616", 64));
    EXPECT_EQ(parse_unsigned("000000000000000000000012", 32), 12u);
    for (const char* bad : {"", "+", "-", "-1", "1 ", "1.0", "12a"}) EXPECT_FALSE(parse_unsigned(bad, 64)) << bad;
}

// ---------------------------------------------------------------------------
// Raw values

TEST(RawValues, DictValue) {
    struct Case {
        std::string text;
        const char* key;
        std::optional<std::string> value;
    };
    // dict_value matches a key only as a whole name, so "/Length" passes over "/Length1 10". A key
    // with nothing after it, or only ">>", gives nullopt, while "/A )" gives an empty value rather
    // than none.
    const Case cases[] = {
        {"<< /Type /Page /Parent 3 0 R >>", "/Parent", "3 0 R"},
        {"<< /Type /Page /Parent 3 0 R >>", "/Type", "/Page"},
        {"/Length1 10 /Length 20", "/Length", "20"},
        {"<</Foo>>", "/Foo", std::nullopt},
        {"/Foo   ", "/Foo", std::nullopt},
        {"/Foo", "/Foo", std::nullopt},
        {"/A ) /B 1", "/A", ""},
        {"/DecodeParms << /Predictor 12 /Columns 5 >>", "/Columns", "5"},
        {"/DecodeParms << /Predictor 12 /Columns 5 >>", "/DecodeParms", "<< /Predictor 12 /Columns 5 >>"},
        {"/S (a(b)c) /T 1", "/S", "(a(b)c)"},
        {"/S (a\\) /T 1", "/S", "(a\\) /T 1"},
        {"/P x 0 R", "/P", "x 0 R"},
        {"/P 12 0R /Q", "/P", "12 0R"},
        {"/P 12 0 Rx", "/P", "12 0 R"},
        {"/P 12 0 /Q", "/P", "12"},
        {"/K [1 (]) [2]] /L", "/K", "[1 (]) [2]]"},
        {"/H <41 42> /L", "/H", "<41 42>"},
        {"/N/Name/M", "/N", "/Name"},
        {"/ID[<01><02>]", "/ID", "[<01><02>]"},
        {"/K", "/Key", std::nullopt},
    };
    // The reference-like cases fix where a value ends: "12 0 Rx" stops after the R, "12 0R" stays
    // joined, and "12 0 /Q" keeps only the first number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + c.key);
        // Strings, arrays, hex strings and nested dictionaries come back whole with their
        // delimiters, balancing nested brackets and parentheses and stepping over brackets inside
        // strings. An unterminated string such as "(a\\) /T 1" runs to the end of the text.
        const auto v = dict_value(c.text, c.key);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_EQ(std::string(*v), *c.value);
        }
    }
}

// A dictionary's own entry, never one of a dictionary or array nested in it.
TEST(RawValues, OwnEntries) {
    struct Case {
        std::string text;
        const char* key;
        std::optional<std::string> value;
    };
    // own_dict_value reads only the top-level entries of the dictionary the text starts with. It
    // steps over nested dictionaries, arrays, strings and % comments, and stops at that
    // dictionary's ">>". Only when the text does not open with a dictionary does it fall back to
    // the first occurrence anywhere.
    const Case cases[] = {
        {"<< /DescendantFonts [<< /Subtype /CIDFontType2 >>] /Subtype /Type0 >>", "/Subtype", "/Type0"},
        {"<< /Annots [<< /Contents (note) >>] /Contents 5 0 R >>", "/Contents", "5 0 R"},
        {"<< /A << /W 1 >> /B (/W 2) >>", "/W", std::nullopt},
        {" % comment /W 3\n<< /W 4 >>", "/W", "4"},
        {"<< /A 1 >> /W 5", "/W", std::nullopt},  // after the dictionary's end
        // No dictionary at the start: the first occurrence anywhere.
        {"[<< /W 6 >>]", "/W", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + c.key);
        const auto v = own_dict_value(c.text, c.key);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_EQ(std::string(*v), *c.value);
        }
    }
    // /Subtype and /DW appear both in the nested descendant dictionary and at the top level. The
    // own_ lookups must return the outer Type0 and 2 (2.5 truncated). name_value and whole_entry
    // take the first occurrence and return the nested CIDFontType2 and 700.
    const std::string font = "<< /DescendantFonts [<< /Subtype /CIDFontType2 /DW 700 >>] /Subtype /Type0 /DW 2.5 >>";
    EXPECT_EQ(own_name_value(font, "/Subtype"), "Type0");
    EXPECT_EQ(name_value(font, "/Subtype"), "CIDFontType2");
    EXPECT_EQ(own_whole_entry(font, "/DW"), 2);
    EXPECT_EQ(whole_entry(font, "/DW"), 700);
    // The typed lookups fail on a value of the wrong kind instead of converting it: a number is
    // not a name, and a name is not a whole number.
    EXPECT_FALSE(own_name_value("<< /S 12 >>", "/S"));
    EXPECT_FALSE(own_whole_entry("<< /N /Twelve >>", "/N"));
}

TEST(RawValues, DictEnd) {
    // dict_end returns the offset just past the closing ">>". "<< /A << /B 1 >> >>" is 19 bytes,
    // so 19 is the index after the outer end; the inner ">>" only closes the nested level.
    EXPECT_EQ(dict_end("<< /A << /B 1 >> >> tail", 0), 19u);
    // The ">>" inside the string (>>) does not close the dictionary, so the result is the full
    // length 13. Without any ">>", as in "<< /A 1", the result is the text's length, 7.
    EXPECT_EQ(dict_end("<< /S (>>) >>", 0), 13u);
    EXPECT_EQ(dict_end("<< /A 1", 0), 7u);
    // The hex string's ">" pairs with the first ">" of the dictionary's end.
    EXPECT_EQ(dict_end("<< /H <41>>>", 0), 11u);
}

// The items of an array, and the object numbers of those that are references.
TEST(RawValues, ArrayItems) {
    struct Case {
        const char* value;
        std::vector<std::string> items;
        std::vector<std::uint32_t> references;
    };
    // array_items splits top-level items and joins each "n g R" triple into one item. A negative
    // first number, as in "[-1 0 R]", breaks the triple into three items. A text that does not
    // start with "[" or has nothing after it gives no items, and stray "R" or ")" tokens stand as
    // items of their own.
    const Case cases[] = {
        {"[4 0 R 5 0 R]", {"4 0 R", "5 0 R"}, {4, 5}},
        {"[1 2 3 0 R]", {"1", "2", "3 0 R"}, {3}},
        {"[/A 1 0 R (x y) [1 2]]", {"/A", "1 0 R", "(x y)", "[1 2]"}, {1}},
        {"[-1 0 R]", {"-1", "0", "R"}, {}},
        {"5", {}, {}},
        {"[", {}, {}},
        {"[<< /A [1] >> <41>]", {"<< /A [1] >>", "<41>"}, {}},
        {"[1  0\nR]", {"1  0\nR"}, {1}},
        {"[R 5 0 R)R]", {"R", "5 0 R", ")", "R"}, {5}},
        {"[4294967296 0 R 7 0 R (8 0 R) [9 0 R]]", {"4294967296 0 R", "7 0 R", "(8 0 R)", "[9 0 R]"}, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> got;
        for (const RawValue item : array_items(c.value)) got.emplace_back(item);
        EXPECT_EQ(got, c.items);
        // array_references keeps only top-level references whose object number fits 32 bits.
        // "4294967296 0 R" stays an item but is not listed, and references inside "(8 0 R)" or "[9
        // 0 R]" are not listed either.
        EXPECT_EQ(array_references(c.value), c.references);
    }
}

// A bound on the items reads no further than it needs: a reference at the
// bound stays whole, and a huge array costs no more than its first items.
TEST(RawValues, ArrayItemsUpToABound) {
    struct Case {
        const char* value;
        std::size_t max_items;
        std::vector<std::string> items;
    };
    // With a bound, items stop at that count, and "3 0 R" still counts as one item when it fills
    // the last slot. A bound of 0 gives nothing, and a bound above the count gives all.
    const Case cases[] = {
        {"[4 0 R 5 0 R 6 0 R]", 2, {"4 0 R", "5 0 R"}},
        {"[1 2 3 0 R]", 3, {"1", "2", "3 0 R"}},
        {"[1 2 3]", 0, {}},
        {"[(a) [1 2] /B]", 1, {"(a)"}},
        {"[1 2]", 5, {"1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> got;
        for (const RawValue item : array_items(c.value, c.max_items)) got.emplace_back(item);
        EXPECT_EQ(got, c.items);
    }
    // Two million items of "500 " make an array of about eight million bytes. Asking for 256 items
    // must not split all of it first, while the unbounded call returns every item.
    std::string huge = "[";
    for (int i = 0; i < 2000000; ++i) huge += "500 ";
    huge += "]";
    EXPECT_EQ(array_items(huge, 256).size(), 256u);
    EXPECT_EQ(array_items(huge).size(), 2000000u);
    // Inserting "7 0 R " right after "[" puts a single reference first, so array_references must
    // find exactly 7 among two million plain numbers.
    huge.insert(1, "7 0 R ");
    EXPECT_EQ(array_references(huge), std::vector<std::uint32_t>{7});
}

TEST(RawValues, StringBytes) {
    struct Case {
        std::string value;
        std::string bytes;
    };
    // An octal escape takes at most three digits, so "\\1012" gives 'A' then '2', and "\\777"
    // (511) keeps its low byte 0xFF. A backslash before LF or CR LF is dropped together with the
    // line end, and an unknown escape such as "\\q" keeps only the letter. An odd count of hex
    // digits is padded with 0, so "<4>" is 0x40. Leading spaces are skipped, and a value that is
    // not a string gives no bytes.
    const Case cases[] = {
        {"(a\\053b)", "a+b"},
        {"(\\101\\1012)", "AA2"},
        {"(\\777)", "\xFF"},
        {"(x\\\ny)", "xy"},
        {"(x\\\r\ny)", "xy"},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", "\n\r\t\b\f()\\q"},
        {"(a\\)", "a\\"},  // unterminated: the value's last byte is dropped
        {"<48 65 6C 6C 6F>", "Hello"},
        {"<4>", "\x40"},
        {"  <41>", "A"},
        {"/Name", ""},
        {"(", ""},
        {"(a(b)c)", "a(b)c"},
        {"(tail\\", "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(text_of(string_bytes(c.value)), c.bytes);
    }
}

TEST(RawValues, ReferencesNamesAndColumns) {
    // A reference needs an object number, a generation and R, with any whitespace between and
    // around them and an optional '+' on the number. Anything after the R, a negative number, a
    // value over 32 bits in either place, or "obj" in place of R fails.
    EXPECT_EQ(parse_reference("12 0 R"), 12u);
    EXPECT_EQ(parse_reference("+12 0 R"), 12u);
    EXPECT_EQ(parse_reference("\n 12\t0  R \r"), 12u);
    for (const char* bad : {"12 R", "12 0 R 5", "4294967296 0 R", "12 0 obj", "-1 0 R", "12 0 4294967296 R", "",
                            "12 0 R\xFF"}) {
        EXPECT_FALSE(parse_reference(bad)) << bad;
    }
    // name_value returns the name without its slash and leaves "#20" escapes as written. A byte
    // that is not valid UTF-8, such as 0xFF, becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(name_value("/BaseFont /ABCDEF+Arial#20Bold", "/BaseFont"), "ABCDEF+Arial#20Bold");
    EXPECT_EQ(name_value("/F /A\xFFZ", "/F"), "A\xEF\xBF\xBDZ");
    EXPECT_FALSE(name_value("/F 12", "/F"));
    // predictor_columns passes /Columns through whole_number: 4.9 truncates to 4, nan gives 0 and
    // 1e30 saturates at the int64 maximum. A value that is not a number, or no /Columns key at
    // all, gives nullopt.
    EXPECT_EQ(predictor_columns("<< /Columns 4.9 >>"), 4);
    EXPECT_EQ(predictor_columns("<< /Columns nan >>"), 0);
    EXPECT_EQ(predictor_columns("<< /Columns 1e30 >>"), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(predictor_columns("<< /Columns x >>"));
    EXPECT_FALSE(predictor_columns("<< /Predictor 12 >>"));
}

// ---------------------------------------------------------------------------
// Object map

// "%PDF-" counts anywhere in the first kilobyte, after junk that some
// producers and mail gateways put before it, but only whole within it.
TEST(PdfHeader, LiesWholeWithinTheFirstKilobyte) {
    // With a window of W bytes, W - 5 spaces put "%PDF-" at bytes W-5 through W-1, so its dash is
    // the window's last byte; W - 4 spaces push the dash to byte W, outside the window.
    const std::string spaces(kPdfHeaderWindow, ' ');
    struct Case {
        std::string bytes;
        bool header;
    };
    const Case cases[] = {
        {"%PDF-1.7\n", true},
        {"Content-Type: application/pdf\r\n\r\n%PDF-1.4\n", true},
        {spaces.substr(5) + "%PDF-1.4\n", true},   // its dash is the window's last byte
        {spaces.substr(4) + "%PDF-1.4\n", false},  // its dash falls just beyond
        {spaces + "%PDF-1.4\n", false},
        {"%PDF1.4", false},
        {"%pdf-1.4", false},
        {"%PDF", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // Every case runs through both overloads, one on a string and one on a byte span, so the
        // two must agree.
        EXPECT_EQ(has_pdf_header(c.bytes), c.header);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(has_pdf_header(std::span<const std::uint8_t>(data, c.bytes.size())), c.header);
    }
}

TEST(ObjectScan, HeaderRecognition) {
    struct Case {
        std::string file;
        std::vector<std::uint32_t> numbers;
    };
    // A header is two numbers, whitespace, then "obj". A letter directly before the digits rejects
    // it, while '/', '-' or a line start do not. "10 obj" has only one number and is no header.
    // The object number must fit 32 bits: 4294967295 is kept and 4294967296 dropped.
    const Case cases[] = {
        {"1 0 obj\n<<>>\nendobj", {1}},
        {"x\n12 0 obj <<>> endobj", {12}},
        {"/12 0 obj <<>> endobj", {12}},
        {"-12 0 obj <<>> endobj", {12}},
        {"x12 0 obj <<>> endobj", {}},
        {"1 0  obj <<>> endobj", {1}},
        {"1 0\n obj <<>> endobj", {1}},
        {"1 0\nobj <<>> endobj", {}},
        {"1 0obj <<>> endobj", {}},
        {"1 0 obj 1 endobj\n10 obj 2 endobj", {1}},
        {"4294967296 0 obj <<>> endobj", {}},
        {"4294967295 0 obj <<>> endobj", {4294967295u}},
        {"5 99999 obj <<>> endobj", {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Document doc = load_document(c.file, "");
        std::vector<std::uint32_t> got;
        for (const auto& [n, text] : doc.objects) got.push_back(n);
        EXPECT_EQ(got, c.numbers);
    }
    // An out-of-range generation such as 99999 still yields the object, but is stored as 0; 7 is
    // kept as written.
    EXPECT_EQ(load_document("5 99999 obj <<>> endobj"s, "").generations.at(5), 0);
    EXPECT_EQ(load_document("5 7 obj <<>> endobj"s, "").generations.at(5), 7);
}

TEST(ObjectScan, BodiesAndReplacement) {
    // An object's text is everything between "obj" and "endobj", line ends included. When a number
    // appears twice, the later object replaces the earlier one along with its generation, 3 here.
    const Document doc = load_document(
        "1 0 obj\n<< /A 1 >>\nendobj\n7 0 obj (old) endobj\n7 3 obj (new) endobj\n"s, "");
    EXPECT_EQ(object_bytes(doc, 1), "\n<< /A 1 >>\n");
    EXPECT_EQ(object_bytes(doc, 7), " (new) ");
    EXPECT_EQ(doc.generations.at(7), 3);
    EXPECT_FALSE(object_bytes(doc, 2));

    // Without its endobj, an object runs on through the next one's.
    const Document run_on = load_document("1 0 obj << /A 1 >>\n2 0 obj << /B 2 >> endobj"s, "");
    // The second header lies inside object 1's text, so object 2 is never recorded.
    EXPECT_EQ(object_bytes(run_on, 1), " << /A 1 >>\n2 0 obj << /B 2 >> ");
    EXPECT_FALSE(object_bytes(run_on, 2));

    // The data of a stream may hold "endobj".
    const Document stream = load_document(
        "3 0 obj << /Length 6 >>\nstream\nendobj\nendstream\nendobj\n4 0 obj 4 endobj"s, "");
    // After the stream keyword, "endobj" in the data is passed over until "endstream", so object 3
    // ends only at the endobj that follows it, and object 4 is still found.
    EXPECT_EQ(object_bytes(stream, 3), " << /Length 6 >>\nstream\nendobj\nendstream\n");
    EXPECT_EQ(object_bytes(stream, 4), " 4 ");

    // With no endobj at all, the body runs to the end of the file.
    EXPECT_EQ(object_bytes(load_document("9 0 obj (tail"s, ""), 9), " (tail");
}

// A string that holds "stream" is not the keyword: the object must not run on
// to a later endstream and swallow the objects between.
TEST(ObjectScan, StreamKeywordOnlyAsKeyword) {
    // The first object's strings contain "stream" twice, in "Upstream" and "\\showstream". Taking
    // either as the keyword would send the scan to the later endstream, swallowing object 2, the
    // only catalog.
    const std::string file =
        "1 0 obj << /Producer (Upstream Bank) /T (\\showstream) >> endobj\n"
        "2 0 obj << /Type /Catalog >> endobj\n"
        "3 0 obj << /Length 2 >>\nstream\nab\nendstream\nendobj\n";
    const Document doc = load_document(file, "");
    EXPECT_EQ(object_bytes(doc, 1), " << /Producer (Upstream Bank) /T (\\showstream) >> ");
    ASSERT_TRUE(object_bytes(doc, 2));
    // With no trailer in the file, root 2 shows that object 2 survived as its own object and was
    // found as the catalog.
    EXPECT_EQ(doc.root, 2u);
    EXPECT_EQ(stream_bytes(doc, 3), bytes_of("ab"));
    // Nor in stream_bytes: "Upstream" in the dictionary is not where data starts.
    const Document named = with_objects({{5, stream_object("<< /Subtype /Upstream /Length 3 >>", "xyz")}});
    EXPECT_EQ(stream_bytes(named, 5), bytes_of("xyz"));
}

TEST(ObjectScan, FixtureStreamKeywordInsideString) {
    // BRINVEL_FIXTURES is a path given at build time; the fixture is read in binary mode into a
    // string so that its stream bytes pass unchanged.
    std::ifstream in(BRINVEL_FIXTURES "/pdf/stream-keyword-inside-string.pdf", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    const Document doc = load_document(file, "");
    // Page 3 and its content stream, object 4, must both come through, and the content must still
    // hold the show operation for the string that contains "Upstream".
    EXPECT_EQ(page_list(doc), (std::vector<std::uint32_t>{3}));
    const auto content = stream_bytes(doc, 4);
    ASSERT_TRUE(content);
    EXPECT_NE(text_of(*content).find("(Upstream Bank) Tj"), std::string::npos);
}

// Many stream keywords without any endstream: the scan must stay linear
// (a quadratic search would not finish within the test's timeout).
TEST(ObjectScan, ManyUnterminatedStreams) {
    std::string file;
    // Each of the 60000 objects opens a stream that has no endstream. A search for endstream
    // restarted from every keyword would rescan the rest of the file each time; instead, every
    // object must be found, each ending at its own endobj.
    for (int i = 1; i <= 60000; ++i) file += std::to_string(i) + " 0 obj << >> stream\nxx\nendobj\n";
    const Document doc = load_document(file, "");
    EXPECT_EQ(doc.objects.size(), 60000u);
    EXPECT_EQ(object_bytes(doc, 5), " << >> stream\nxx\n");

    // Many objects without a stream before one that has one.
    std::string late;
    // The 60000 stream-free objects come first, so searching again for the next "stream" keyword
    // at every object would also cost quadratic time before object 70000 is reached.
    for (int i = 1; i <= 60000; ++i) late += std::to_string(i) + " 0 obj << /A 1 >> endobj\n";
    late += "70000 0 obj << /Length 2 >>\nstream\nab\nendstream\nendobj\n";
    const Document late_doc = load_document(late, "");
    EXPECT_EQ(late_doc.objects.size(), 60001u);
    EXPECT_EQ(stream_bytes(late_doc, 70000), bytes_of("ab"));
}

TEST(TrailerKeys, RootFromWindowsAndCandidates) {
    // The first trailer has no /Root; its window reaches the second one's.
    std::string file = "1 0 obj << /Type /Catalog >> endobj\n2 0 obj << /Type /Catalog >> endobj\n";
    // Objects 1 and 2 are both catalogs, so a root of 2 can only come from the second trailer's
    // /Root, not from the lowest-numbered-catalog fallback; the 80 spaces keep that trailer inside
    // the first one's search window.
    file += "trailer << /Size 3 >>" + std::string(80, ' ') + "trailer << /Root 2 0 R >>\n";
    EXPECT_EQ(load_document(file, "").root, 2u);

    // Only a cross-reference stream holds the keys.
    const std::string xref =
        "1 0 obj << /Type /Catalog >> endobj\n5 0 obj << /Type /Catalog >> endobj\n"
        "9 0 obj << /Type /XRef /Root 5 0 R /Size 10 >>\nstream\n\nendstream\nendobj\n";
    // The file has no trailer keyword, so /Root 5 0 R must come from the dictionary of the object
    // with /Type /XRef, ahead of catalog 1.
    EXPECT_EQ(load_document(xref, "").root, 5u);

    // Neither: the lowest-numbered catalog; none at all: no root.
    EXPECT_EQ(load_document("8 0 obj << /Type /Catalog >> endobj 3 0 obj << /Type /Catalog >> endobj"s, "").root,
              3u);
    // With catalogs 8 and 3 the lower number, 3, was chosen above. A file with only a /Pages
    // object, or with no bytes at all, leaves root empty.
    EXPECT_FALSE(load_document("3 0 obj << /Type /Pages >> endobj"s, "").root);
    EXPECT_FALSE(load_document(""s, "").root);
    // A /Root that is not a reference is passed over for the next candidate.
    EXPECT_EQ(load_document("1 0 obj << /Type /Catalog >> endobj trailer << /Root 7 >>"s, "").root, 1u);
}

TEST(TrailerKeys, TrailerAtTheVeryEnd) {
    // A trailer keyword with nothing after it must be read without going past the text, and the
    // root then falls back to catalog 1.
    EXPECT_EQ(load_document("1 0 obj << /Type /Catalog >> endobj trailer"s, "").root, 1u);
    // A trailer without a closing ">>" still yields its /Root, but a /Root key with no value
    // yields no root.
    EXPECT_EQ(load_document("trailer << /Root 4 0 R"s, "").root, 4u);
    EXPECT_EQ(load_document("trailer << /Root"s, "").root, std::nullopt);
}

// ---------------------------------------------------------------------------
// Stream data

TEST(StreamData, LengthAndFallbackEnd) {
    // The data is 17 bytes and holds "endstream" at offset 4, so a search from the start would cut
    // it short; only /Length 17 or the fallback to the last endstream gives the whole data.
    const std::string data = "abc endstream def";  // the data itself holds endstream
    struct Case {
        std::string dict;
        std::string expected;
    };
    const Case cases[] = {
        {"<< /Length 17 >>", data},
        {"<< /Length 12 >>", data},    // 5 short: no endstream there, fallback
        {"<< /Length 12.0 >>", data},  // not an unsigned decimal text
        {"<< /Length -3 >>", data},
        {"<< >>", data},
        {"<< /Length 18446744073709551615 >>", data},  // end would overflow
        {"<< /Length 7 0 R >>", data},                 // missing object: fallback
    };
    // /Length 12 leaves "m def" before the real endstream, more than three bytes, so the length is
    // rejected. That case, and each other unusable length in the table, must give the same whole
    // data through the fallback.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        const Document doc = with_objects({{1, stream_object(c.dict, data)}});
        EXPECT_EQ(stream_bytes(doc, 1), bytes_of(c.expected));
    }
    // The fallback drops one LF and then one CR before the last endstream.
    const Document crlf = with_objects({{1, " << >>\nstream\r\nxy\r\nendstream\n"}});
    EXPECT_EQ(stream_bytes(crlf, 1), bytes_of("xy"));
    // The length keeps a CR that ends the data; the fallback would drop it.
    const Document cr = with_objects({{1, " << /Length 3 >>\nstream\nab\r\nendstream\n"}});
    EXPECT_EQ(stream_bytes(cr, 1), bytes_of("ab\r"));
    const Document cr_fallback = with_objects({{1, " << >>\nstream\nab\r\nendstream\n"}});
    EXPECT_EQ(stream_bytes(cr_fallback, 1), bytes_of("ab"));
    // An exact length with up to three bytes before endstream.
    const Document gap = with_objects({{1, " << /Length 2 >>\nstream\nxy \r\nendstream"}});
    EXPECT_EQ(stream_bytes(gap, 1), bytes_of("xy"));
    // A length given by reference.
    const Document ref = with_objects({{1, stream_object("<< /Length 2 0 R >>", "wxyz")}, {2, "\n4\n"}});
    EXPECT_EQ(stream_bytes(ref, 1), bytes_of("wxyz"));
    const Document ref_short = with_objects({{1, stream_object("<< /Length 2 0 R >>", "wxyz")}, {2, "\n3\n"}});
    EXPECT_EQ(stream_bytes(ref_short, 1), bytes_of("wxy"));  // endstream within 3 bytes
    // No endstream and no usable length: to the end of the object text.
    const Document open = with_objects({{1, " << >>\nstream\nrest of text"}});
    EXPECT_EQ(stream_bytes(open, 1), bytes_of("rest of text"));
}

TEST(StreamData, LineEndAfterKeyword) {
    // CR LF, LF and CR are each skipped as a single line end after the keyword, so the data always
    // begins at "abc".
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        const Document doc = with_objects({{1, stream_object("<< /Length 3 >>", "abc", eol)}});
        EXPECT_EQ(stream_bytes(doc, 1), bytes_of("abc")) << int(eol[0]);
    }
    // A space after the keyword is no line end: the data starts right after "stream" and keeps "
    // \n", while the fallback still drops the LF before endstream.
    const Document space = with_objects({{1, " << >>\nstream \nabc\nendstream"}});
    EXPECT_EQ(stream_bytes(space, 1), bytes_of(" \nabc"));
    // An object without the stream keyword, or a document without the object, gives nullopt.
    EXPECT_FALSE(stream_bytes(with_objects({{1, " << /Length 3 >> "}}), 1));
    EXPECT_FALSE(stream_bytes(Document{}, 1));
}

TEST(StreamData, Filters) {
    const std::string plain = "BT /F1 12 Tf (Hello) Tj ET";
    const Bytes packed = zlib_compress(plain);
    const std::string packed_text = text_of(packed);
    const std::string length = "/Length " + std::to_string(packed.size());
    struct Case {
        std::string filter;
        bool readable;
    };
    // /FlateDecode is found as a bare name or in an array, with or without spaces. Any other
    // filter, a partial name such as /Fl, or a chain whose first step cannot read the data gives
    // nullopt rather than the stored bytes.
    const Case cases[] = {
        {"/Filter /FlateDecode", true},
        {"/Filter [/FlateDecode]", true},
        {"/Filter [ /FlateDecode ]", true},
        {"/Filter /DCTDecode", false},
        {"/Filter /Fl", false},
        // ASCII85 before Flate expects base-85 text, which raw zlib bytes are not.
        {"/Filter [/ASCII85Decode /FlateDecode]", false},
        {"/Filter /ASCII85Decode", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const Document doc = with_objects({{1, stream_object("<< " + length + " " + c.filter + " >>", packed_text)}});
        const auto got = stream_bytes(doc, 1);
        ASSERT_EQ(got.has_value(), c.readable);
        if (got) {
            EXPECT_EQ(text_of(*got), plain);
        }
    }
    // Without /Filter the stored bytes come back unchanged, here the compressed bytes themselves,
    // while five bytes that are not zlib data under /FlateDecode give nullopt.
    const Document none = with_objects({{1, stream_object("<< " + length + " >>", packed_text)}});
    EXPECT_EQ(stream_bytes(none, 1), packed);
    const Document corrupt = with_objects({{1, stream_object("<< /Length 5 /Filter /FlateDecode >>", "xxxxx")}});
    EXPECT_FALSE(stream_bytes(corrupt, 1));
}

TEST(StreamData, Ascii85ThenFlate) {
    // The encoded text is Python's base64.a85encode of zlib's output, as
    // reportlab writes its page content.
    const std::string encoded = "Garg^;:'MC<%p.,#Y@\ntAn4:gGak'Jta\\m'e!<?\n)u#.=~>";
    // The ASCII85 step runs first, and its output, zlib data, feeds the Flate step. The whole
    // encoded text, including "~>", is the stream data, and /Length covers all of it.
    const std::string object = "<< /Length " + std::to_string(encoded.size()) +
                               " /Filter [ /ASCII85Decode /FlateDecode ] >>";
    const Document doc = with_objects({{1, stream_object(object, encoded)}});
    EXPECT_EQ(stream_bytes(doc, 1), bytes_of("BT /F1 12 Tf (Hello) Tj ET"));
}

TEST(StreamData, Ascii85Decode) {
    struct Case {
        std::string encoded;
        std::optional<std::string> decoded;
    };
    // 'z' stands for four zero bytes and is allowed only between groups. A final group of n
    // characters, n from 2 to 4, yields n - 1 bytes. Whitespace is ignored and a leading "<~" is
    // skipped. A group worth more than 2^32 - 1, a single final character, or a character outside
    // '!' through 'u' fails the whole decode.
    const Case cases[] = {
        {"9jqo^BlbD-BleB1DJ+*+F(f,q~>", std::string("Man is distinguished")},
        {"<~9jqo~>", std::string("Man")},
        {"z!<~>", std::string("\0\0\0\0\x01", 5)},
        {"s8W-!~>", std::string("\xff\xff\xff\xff")},
        {"9j qo\r\n^Bl bD~>", std::string("Man is ")},
        {"~>", std::string()},
        {"9jqo^", std::string("Man ")},  // no end marker: what was read stands
        {"s8W-\"~>", std::nullopt},      // a group above 2^32 - 1
        {"9jqo^B~>", std::nullopt},        // a lone last digit
        {"9jz~>", std::nullopt},           // z inside a group
        {"9jqo{~>", std::nullopt},         // outside the alphabet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        const auto got = ascii85_decode(bytes_of(c.encoded));
        ASSERT_EQ(got.has_value(), c.decoded.has_value());
        if (got) {
            EXPECT_EQ(text_of(*got), *c.decoded);
        }
    }
}

TEST(StreamData, InflateLimit) {
    // kMaxStreamBytes is the most one inflate may produce: exactly that many bytes decode, while
    // one byte more makes the stream unreadable instead of cut short.
    const std::string exact(kMaxStreamBytes, 'a');
    const Bytes packed = zlib_compress(exact);
    const Document at_limit = with_objects(
        {{1, stream_object("<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>", text_of(packed))}});
    const auto whole = stream_bytes(at_limit, 1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), kMaxStreamBytes);

    const Bytes over = zlib_compress(exact + "a");
    const Document beyond = with_objects(
        {{1, stream_object("<< /Filter /FlateDecode /Length " + std::to_string(over.size()) + " >>", text_of(over))}});
    EXPECT_FALSE(stream_bytes(beyond, 1));
}

// Stream data taken out of one document is metered, decoded or not, and
// once the document's limit is spent no stream is read.
TEST(StreamData, EveryReadCountsAgainstTheDocumentsLimit) {
    const std::string data(1000, 'x');
    const Bytes packed = zlib_compress(data);
    Document doc = with_objects(
        {{1, stream_object("<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>", text_of(packed))},
         {2, stream_object("<< /Length 1000 >>", data)},
         {3, stream_object("<< /Filter /FlateDecode /Length 1000 >>", data)}});  // not Flate data
    // decoded_bytes counts the raw bytes read and then each decode step's output. Stream 1 adds
    // its packed size plus 1000 inflated bytes; stream 2 adds 1000 raw bytes; stream 3 adds its
    // 1000 raw bytes although inflating them fails.
    const std::uint64_t packed_size = packed.size();
    ASSERT_TRUE(stream_bytes(doc, 1));
    EXPECT_EQ(doc.decoded_bytes, packed_size + 1000);
    ASSERT_TRUE(stream_bytes(doc, 2));
    EXPECT_EQ(doc.decoded_bytes, packed_size + 2000);
    EXPECT_FALSE(stream_bytes(doc, 3));
    EXPECT_EQ(doc.decoded_bytes, packed_size + 3000);
    EXPECT_FALSE(doc.decode_refused);

    // Each step's output counts: what the inflater wrote before the data
    // failed, and the rows a predictor made.
    Bytes broken = packed;
    // Flipping the low bit of the last byte spoils zlib's trailing Adler-32 checksum, so the
    // inflater writes all 1000 bytes before failing, and those bytes are counted on a const
    // Document.
    broken.back() ^= 1;
    const Document with_broken = with_objects(
        {{1, stream_object("<< /Filter /FlateDecode /Length " + std::to_string(broken.size()) + " >>", text_of(broken))}});
    EXPECT_FALSE(stream_bytes(with_broken, 1));
    EXPECT_EQ(with_broken.decoded_bytes, packed_size + 1000);
    // With /Columns 99, each row is a type byte plus 99 data bytes, so the 1000 inflated bytes
    // make 10 rows and the predictor adds 10 × 99 = 990.
    const Document predicted = with_objects(
        {{1, stream_object("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 99 >> /Length " +
                               std::to_string(packed.size()) + " >>",
                           text_of(packed))}});
    ASSERT_TRUE(stream_bytes(predicted, 1));
    EXPECT_EQ(predicted.decoded_bytes, packed_size + 1000 + 990);

    // A limit equal to what is already counted leaves no room, so the next read is refused before
    // any byte is taken: decode_refused is set and the count stays at packed_size + 3000.
    doc.decode_limit = doc.decoded_bytes;
    EXPECT_FALSE(stream_bytes(doc, 2));
    EXPECT_TRUE(doc.decode_refused);
    EXPECT_EQ(doc.decoded_bytes, packed_size + 3000);
    // A default Document starts with kMaxDocumentDecodedBytes as its limit.
    EXPECT_EQ(Document{}.decode_limit, kMaxDocumentDecodedBytes);
}

TEST(StreamData, Predictor) {
    // Two rows of a type byte and four data bytes: Sub then Up.
    const std::string rows = "\x01\x01\x01\x01\x01"
                             "\x02\x01\x01\x01\x01"s;
    // Row one is type 1, Sub, so each byte adds its left neighbour: 1, 2, 3, 4. Row two is type 2,
    // Up, so each byte adds the one above: 2, 3, 4, 5.
    const Bytes packed = zlib_compress(rows);
    // make packs the rows with Flate and inserts the given parameter text into the stream
    // dictionary.
    const auto make = [&](const std::string& parms) {
        return with_objects({{1, stream_object("<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                                                   " " + parms + " >>",
                                               text_of(packed))}});
    };
    EXPECT_EQ(stream_bytes(make("/DecodeParms << /Predictor 12 /Columns 4 >>"), 1),
              (Bytes{1, 2, 3, 4, 2, 3, 4, 5}));
    // A one-element array of /DecodeParms is read like the bare dictionary; Predictor 2 and no
    // parameters at all leave the inflated rows as they are.
    EXPECT_EQ(stream_bytes(make("/DecodeParms [<< /Predictor 12 /Columns 4 >>]"), 1),
              (Bytes{1, 2, 3, 4, 2, 3, 4, 5}));
    EXPECT_EQ(stream_bytes(make("/DecodeParms << /Predictor 2 /Columns 4 >>"), 1), bytes_of(rows));
    EXPECT_EQ(stream_bytes(make(""), 1), bytes_of(rows));
    // One column when /Columns is missing or below 2.
    for (const char* parms : {"<< /Predictor 12 >>", "<< /Predictor 12 /Columns 1 >>",
                              "<< /Predictor 12 /Columns 0 >>", "<< /Predictor 12 /Columns -3 >>"}) {
        EXPECT_EQ(stream_bytes(make("/DecodeParms "s + parms), 1), png_unpredict(bytes_of(rows), 1)) << parms;
    }
    // A row as wide as the data is read; a row wider than all the data is
    // damage, whatever the width, rather than a huge row built and undone.
    EXPECT_EQ(stream_bytes(make("/DecodeParms << /Predictor 12 /Columns 10 >>"), 1), png_unpredict(bytes_of(rows), 10));
    for (const char* columns : {"11", "67108864", "67108865", "9223372036854775807"}) {
        EXPECT_FALSE(stream_bytes(make("/DecodeParms << /Predictor 12 /Columns "s + columns + " >>"), 1)) << columns;
    }
    // Without a filter the predictor does not run.
    const Document raw = with_objects({{1, stream_object("<< /DecodeParms << /Predictor 12 /Columns 4 >> >>", rows)}});
    EXPECT_EQ(stream_bytes(raw, 1), bytes_of(rows));
}

TEST(StreamData, PngUnpredict) {
    struct Case {
        Bytes data;
        std::size_t columns;
        Bytes out;
    };
    // Paeth, row two, first byte: left 0, up 10, upper-left 0, so the estimate 10 is nearest to up
    // and 1 + 10 = 11. Second byte: left 11, up 20, upper-left 10, so the estimate 21 is nearest
    // to up and 1 + 20 = 21. In the one-column Average case, 200 + (0 + 100) / 2 = 250.
    const Case cases[] = {
        {{7, 9, 8, 7, 6}, 4, {9, 8, 7, 6}},                     // unknown type: unchanged
        {{0, 1, 2}, 4, {1, 2, 0, 0}},                           // short last row padded
        {{0, 1, 2, 3, 4, 0}, 4, {1, 2, 3, 4}},                  // lone final byte dropped
        {{1, 5, 1}, 2, {5, 6}},                                 // Sub adds 0 first
        {{0, 10, 20, 4, 1, 1}, 2, {10, 20, 11, 21}},            // Paeth on first byte adds up
        {{0, 100, 3, 200}, 1, {100, 250}},                      // Average of left 0 and up 100
        {{0, 0, 100, 3, 200, 0}, 2, {0, 100, 200, 150}},        // (200 + 100) / 2 = 150
        {{}, 3, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(png_unpredict(c.data, c.columns), c.out);
    // A width of 2^40 columns over two bytes of data gives an empty result instead of a row of
    // that size.
    EXPECT_TRUE(png_unpredict(Bytes{0, 1}, std::size_t{1} << 40).empty());
}

// ---------------------------------------------------------------------------
// Page list

std::string page_tree_file(const std::string& extra) {
    // Every page-tree case shares catalog 1, whose /Pages is 2, and a trailer naming it, so each
    // case supplies object 2 and whatever hangs below it.
    return "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n" + extra + "trailer << /Root 1 0 R >>\n";
}

TEST(PageList, Trees) {
    struct Case {
        const char* name;
        std::string objects;
        std::vector<std::uint32_t> pages;
    };
    std::string deep;
    // Node 2 at depth 0, nodes 100.. below it; the page sits 65 levels down
    // and is listed all the same (it was once dropped, and the tree's
    // pages left to the fallback).
    deep += "2 0 obj << /Kids [100 0 R] >> endobj\n";
    // Nodes 100 to 163 each hold one kid, the next number, so page 164 lies 65 steps below node 2.
    // Object 9 is a page that no node names and must not be listed.
    for (int i = 0; i < 64; ++i) {
        deep += std::to_string(100 + i) + " 0 obj << /Kids [" + std::to_string(101 + i) + " 0 R] >> endobj\n";
    }
    deep += "164 0 obj << /Type /Page >> endobj\n9 0 obj << /Type /Page >> endobj\n";
    // Pages are listed depth-first in /Kids order, not by object number. A page reached twice is
    // listed once, and a kid leading back to an ancestor is skipped. /Kids given as a reference to
    // an array object is followed. Only a node's own /Type and /Kids count, never those in nested
    // dictionaries.
    const Case cases[] = {
        {"plain", "2 0 obj << /Type /Pages /Kids [7 0 R 5 0 R 6 0 R] >> endobj\n"
                  "5 0 obj << /Type /Page >> endobj 6 0 obj << /Type /Page >> endobj 7 0 obj << /Type /Page >> endobj\n",
         {7, 5, 6}},
        {"nested", "2 0 obj << /Type /Pages /Kids [3 0 R 6 0 R] >> endobj\n"
                   "3 0 obj << /Type /Pages /Kids [5 0 R 4 0 R] >> endobj\n"
                   "4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj 6 0 obj << /Type /Page >> endobj\n",
         {5, 4, 6}},
        {"twice and cycle", "2 0 obj << /Kids [4 0 R 4 0 R 2 0 R 3 0 R] >> endobj\n"
                            "3 0 obj << /Kids [2 0 R 5 0 R] >> endobj\n"
                            "4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj\n",
         {4, 5}},
        {"kids by reference", "2 0 obj << /Kids 3 0 R >> endobj\n3 0 obj\n[5 0 R 4 0 R]\nendobj\n"
                              "4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj\n",
         {5, 4}},
        {"deep", deep, {164}},
        // Only the page's own /Type counts, not one of a nested dictionary.
        {"nested /Type first", "2 0 obj << /Kids [4 0 R 5 0 R] >> endobj\n"
                               "4 0 obj << /Group << /S /Transparency /Type /Group >> /Type /Page >> endobj\n"
                               "5 0 obj << /Resources << /Font << /F1 << /Type /Font >> >> >> % note\n /Type /Page >> endobj\n"
                               "6 0 obj << /Resources << /Type /Page >> >> endobj\n",
         {4, 5}},
        // The dictionary ends at its ">>", even after a key without a value.
        {"key without value", "2 0 obj << /Kids [4 0 R] >> endobj 4 0 obj << /A >> /Type /Page endobj\n", {}},
        {"nested /Type first, fallback", "2 0 obj << >> endobj 5 0 obj << /Group << /Type /Group >> /Type /Page >> endobj\n"
                                         "4 0 obj << /Resources << /Type /Page >> >> endobj\n",
         {5}},
        {"missing /Pages node", "8 0 obj << /Type /Page >> endobj 3 0 obj << /Type /Page >> endobj\n", {3, 8}},
        // A node's own /Kids, not those of a dictionary nested before them.
        {"nested /Kids first", "2 0 obj << /A << /Kids [5 0 R] >> /Kids [4 0 R] >> endobj\n"
                               "4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj\n",
         {4}},
    };
    // When there is no /Pages node, the list falls back to every object whose own /Type is /Page,
    // in ascending object number, so the missing-node case gives 3 before 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = load_document(page_tree_file(c.objects), "");
        EXPECT_EQ(page_list(doc), c.pages);
    }
    // Without any catalog, the same ascending fallback applies to the whole file.
    EXPECT_EQ(page_list(load_document("4 0 obj << /Type /Page >> endobj 2 0 obj << /Type /Page >> endobj"s, "")),
              (std::vector<std::uint32_t>{2, 4}));
    // The catalog's own /Pages.
    const Document doc = load_document(
        "1 0 obj << /AcroForm << /Pages 3 0 R >> /Pages 2 0 R /Type /Catalog >> endobj\n"
        "2 0 obj << /Kids [4 0 R] >> endobj 3 0 obj << /Kids [5 0 R] >> endobj\n"
        "4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj trailer << /Root 1 0 R >>\n"s,
        "");
    // The /Pages inside /AcroForm comes first in the text, but only the catalog's top-level /Pages
    // 2 counts, so page 5 under node 3 is left out.
    EXPECT_EQ(page_list(doc), (std::vector<std::uint32_t>{4}));
}

// Many nodes sharing one large kids array must not be walked once per node.
TEST(PageList, SharedKidsArrayIsWalkedOnce) {
    // Object 3 is an array of page 9 followed by references to all 20000 nodes, and each node's
    // /Kids points back to it. Rereading the array at each node would take about 20000 × 20001
    // steps.
    std::string file = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Kids 3 0 R >> endobj\n3 0 obj [9 0 R ";
    const int nodes = 20000;
    for (int i = 0; i < nodes; ++i) file += std::to_string(10 + i) + " 0 R ";
    file += "] endobj\n";
    for (int i = 0; i < nodes; ++i) file += std::to_string(10 + i) + " 0 obj << /Kids 3 0 R >> endobj\n";
    file += "9 0 obj << /Type /Page >> endobj\n";
    const Document doc = load_document(file, "");
    EXPECT_EQ(page_list(doc), (std::vector<std::uint32_t>{9}));
}

// Pages deep down the tree are listed where they stand, however deep: a
// statement's second page 71 levels down, between two shallow ones, and a
// page at the end of a chain far deeper than any call stack would allow.
TEST(PageList, PagesAtAnyDepthAreListedWhereTheyStand) {
    // Node 2 lists page 5, the chain head 100 and page 6. The chain 100 to 169 ends at page 170,
    // 71 levels below node 2, which must come out between 5 and 6.
    std::string file = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Kids [5 0 R 100 0 R 6 0 R] >> endobj\n"
                       "5 0 obj << /Type /Page >> endobj 6 0 obj << /Type /Page >> endobj\n";
    for (int i = 0; i < 70; ++i)
        file += std::to_string(100 + i) + " 0 obj << /Kids [" + std::to_string(101 + i) + " 0 R] >> endobj\n";
    file += "170 0 obj << /Type /Page >> endobj\n";
    // Beside the pages, the result carries missing and cut, which must stay empty and false for
    // this tree.
    const PageTree tree = read_page_tree(load_document(file, ""));
    EXPECT_EQ(tree.pages, (std::vector<std::uint32_t>{5, 170, 6}));
    EXPECT_TRUE(tree.missing.empty());
    EXPECT_FALSE(tree.cut);

    // The 200000-level chain comes from the helpers in hostile_pdf.h. Its page must come through
    // as kFirstFree, so the walk cannot take a call frame per level.
    const std::string chain = testing::deep_page_tree(200000);
    EXPECT_EQ(page_list(load_document(chain, "")), (std::vector<std::uint32_t>{testing::kFirstFree}));
}

// ---------------------------------------------------------------------------
// Object streams

std::string objstm(std::uint32_t number, const std::string& dict, const std::string& data) {
    // Writes a whole object stream with /Type /ObjStm, the caller's /N and /First, and the exact
    // /Length of the unfiltered data, so the data is read by its length.
    return std::to_string(number) + " 0 obj << /Type /ObjStm " + dict + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

TEST(ObjectStreams, MembersJoinTheObjects) {
    // The header "12 0 13 11 " is 11 bytes, matching /First 11. Member 12 runs from offset 0 to
    // 11, the next pair's offset, which gives "<< /A 1 >> ".
    const std::string data = "12 0 13 11 << /A 1 >> [1 2] ";
    const std::string file = "1 0 obj << /Type /Catalog >> endobj\n" + objstm(10, "/N 2 /First 11", data) +
                             "13 0 obj (direct) endobj\n";
    const Document doc = load_document(file, "");
    EXPECT_EQ(object_bytes(doc, 12), "<< /A 1 >> ");
    // Object 13 also exists as a directly scanned object, whose text is kept, so only 12 is
    // recorded as a member; members get no generation entry.
    EXPECT_EQ(object_bytes(doc, 13), " (direct) ");  // the scanned copy stays
    EXPECT_EQ(doc.objstm_members, (std::set<std::uint32_t>{12}));
    EXPECT_FALSE(doc.generations.count(12));
}

TEST(ObjectStreams, LaterStreamWins) {
    // Both streams hold object 5, and the one later in the file replaces the earlier.
    const std::string file = objstm(10, "/N 1 /First 4", "5 0 (ten)") + objstm(20, "/N 1 /First 4", "5 0 (twenty)");
    const Document doc = load_document(file, "");
    EXPECT_EQ(object_bytes(doc, 5), "(twenty)");
    EXPECT_EQ(doc.objstm_members, (std::set<std::uint32_t>{5}));
}

TEST(ObjectStreams, Headers) {
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        std::map<std::uint32_t, std::string> members;
    };
    // Only the first /N pairs are used, yet each member still ends at the next pair's offset, so
    // member 2 is cut at 4 in the first case. Tokens that are not numbers are skipped. A missing
    // or non-numeric /N or /First, a negative /N, or offsets past the data give no members. A
    // single overflowing offset is dropped alone, and a repeated number keeps the range that ends
    // where the repeat begins.
    const Case cases[] = {
        {"N below the pairs", "/N 2 /First 14", "1 0 2 2 3 4   abcdef", {{1, "ab"}, {2, "cd"}}},
        {"N missing", "/First 14", "1 0 2 2 3 4   abcdef", {}},
        {"N not a number", "/N x /First 14", "1 0 2 2 3 4   abcdef", {}},
        {"First missing", "/N 3", "1 0 2 2 3 4   abcdef", {}},
        {"stray piece", "/N 2 /First 14", "12 0 13 x 4   abcdefgh", {{12, "abcd"}, {13, "efgh"}}},
        {"offsets beyond the data", "/N 2 /First 8", "1 0 2 99abc", {}},
        {"offset overflow", "/N 2 /First 28", "1 18446744073709551615 2 0  ab", {{2, "ab"}}},
        {"repeated number", "/N 2 /First 8", "4 0 4 2 ab", {{4, "ab"}}},
        {"overlapping ranges", "/N 3 /First 12", "4 0 5 1 6 0 abcd", {{4, "a"}}},
        {"empty member", "/N 2 /First 8", "4 0 5 0 abcd", {{4, ""}, {5, "abcd"}}},
        {"negative N", "/N -2 /First 8", "4 0 5 0 abcd", {}},
        // Only the pairs the header holds, however many /N claims.
        {"N far beyond the pairs", "/N 2147483647 /First 12", "4 0 5 1 6 3 abcdef", {{4, "a"}, {5, "bc"}, {6, "def"}}},
        {"N beyond the pairs, none after the last", "/N 9 /First 11", "4 0 5 1 6 3abcdef",
         {{4, "a"}, {5, "bc"}, {6, "def"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = load_document(objstm(50, c.dict, c.data), "");
        std::map<std::uint32_t, std::string> got;
        // Every listed member is read back through object_bytes, so each must resolve to text. In
        // the "far beyond" cases, three pairs are taken whatever /N claims, and the last member
        // runs to the end of the data.
        for (const std::uint32_t n : doc.objstm_members) got[n] = std::string(*object_bytes(doc, n));
        EXPECT_EQ(got, c.members);
    }
}

TEST(ObjectStreams, UnreadableStreamIsSkipped) {
    // Stream 10 has a filter that cannot be decoded, so its member 5 is lost, while stream 11
    // still contributes member 6.
    const std::string file = objstm(10, "/N 1 /First 4 /Filter /DCTDecode", "5 0 (five)") +
                             objstm(11, "/N 1 /First 4", "6 0 (six)");
    const Document doc = load_document(file, "");
    EXPECT_FALSE(object_bytes(doc, 5));
    EXPECT_EQ(object_bytes(doc, 6), "(six)");
}

// A /Kids array can name one page millions of times; the walk reads a
// bounded number of entries and the document says it stopped.
TEST(PageTree, KidsEntriesAreBounded) {
    // Each "3 0 R " is six bytes, which sizes the reserve. The final kid, after all the repeats,
    // is page 4.
    const auto file_with_kids = [](std::size_t count) {
        std::string kids;
        kids.reserve(count * 6);
        for (std::size_t i = 0; i < count; ++i) kids += "3 0 R ";
        return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [" + kids +
               "4 0 R] >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
               "4 0 obj << /Type /Page /Parent 2 0 R >> endobj\n%%EOF\n";
    };
    // With 2^21 repeated references to page 3 before page 4, the walk stops reading before it
    // reaches 4 and sets cut. Page 3 is listed only once.
    const PageTree many = read_page_tree(load_document(file_with_kids(std::size_t{1} << 21), ""));
    EXPECT_EQ(many.pages, (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(many.cut);
    const PageTree few = read_page_tree(load_document(file_with_kids(1000), ""));
    EXPECT_EQ(few.pages, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_FALSE(few.cut);
}

// A file of millions of tiny objects would cost several times its size in
// memory; the scan takes a bounded number and says so.
TEST(Scan, ObjectCountIsBounded) {
    // The file holds 2^20 + 1 objects. The scan keeps 2^20 of them, sets objects_cut, and does not
    // keep object 2^20 + 1, the last in the file. A one-object file leaves objects_cut false.
    const std::size_t limit = std::size_t{1} << 20;
    std::string file = "%PDF-1.4\n";
    file.reserve((limit + 2) * 24);
    for (std::size_t i = 1; i <= limit + 1; ++i) file += std::to_string(i) + " 0 obj null endobj\n";
    file += "%%EOF\n";
    const Document doc = load_document(file, "");
    EXPECT_EQ(doc.objects.size(), limit);
    EXPECT_TRUE(doc.objects_cut);
    EXPECT_FALSE(object_bytes(doc, static_cast<std::uint32_t>(limit + 1)));
    EXPECT_FALSE(load_document(std::string("%PDF-1.4\n1 0 obj null endobj\n%%EOF\n"), "").objects_cut);
}

// A compressed header can name millions of empty members; their number is
// bounded, not only their bytes.
// The members beyond the bound are left out, and the document says so.
TEST(ObjectStreams, MemberCountIsBounded) {
    // Each header pair names a new number at offset 0, so every member is empty. 2^18 + 10 pairs
    // give 2^18 members: member 1 is the empty text, member 2^18 + 1 is left out, and
    // object_streams_cut is set.
    const std::size_t limit = std::size_t{1} << 18;
    std::string header;
    header.reserve((limit + 10) * 10);
    for (std::size_t i = 1; i <= limit + 10; ++i) header += std::to_string(i) + " 0 ";
    const std::string dict = "/N " + std::to_string(limit + 10) + " /First " + std::to_string(header.size());
    // The stream's own number, 2^30, lies far above every member number, so it cannot collide with
    // any of them.
    const Document doc = load_document(objstm(1 << 30, dict, header), "");
    EXPECT_EQ(doc.objstm_members.size(), limit);
    EXPECT_EQ(object_bytes(doc, 1), "");
    EXPECT_FALSE(object_bytes(doc, static_cast<std::uint32_t>(limit + 1)));
    EXPECT_TRUE(doc.object_streams_cut);

    // Two pairs stay under the bound and leave object_streams_cut false.
    const std::string few = "1 0 2 0 ";
    const Document whole = load_document(objstm(1 << 30, "/N 2 /First " + std::to_string(few.size()), few), "");
    EXPECT_EQ(whole.objstm_members.size(), 2u);
    EXPECT_FALSE(whole.object_streams_cut);
}

TEST(ObjectStreams, IntegerList) {
    // integer_list reads whitespace-separated unsigned numbers, accepts a leading '+', and skips
    // any token that is not one, such as "x" or "-1". The optional second argument caps how many
    // are returned.
    EXPECT_EQ(integer_list(" 12 0\n13 x 40 -1 +7 "), (std::vector<std::uint64_t>{12, 0, 13, 40, 7}));
    EXPECT_TRUE(integer_list("").empty());
    // At most as many as asked for.
    EXPECT_EQ(integer_list("1 x 2 3 4", 3), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_TRUE(integer_list("1 2", 0).empty());
}

// ---------------------------------------------------------------------------
// Against qpdf, on real files and on qpdf's rewrites of them.

std::string read_file(const fs::path& path) {
    // Reads the whole file in binary mode into a string, so bodies can be compared byte for byte
    // with the .bin files.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// std::system returns 0 only when the probe command exits with status 0, so any other status means
// the tool counts as absent and the test is skipped.
bool have_tool(const char* probe) { return std::system(probe) == 0; }

// Parameterized on a fixture's base name; the file is read from the pdf directory under
// BRINVEL_FIXTURES.
class AgainstQpdf : public ::testing::TestWithParam<std::string> {};

TEST_P(AgainstQpdf, ObjectsPagesAndStreams) {
    if (!have_tool("qpdf --version >/dev/null 2>&1") || !have_tool("python3 --version >/dev/null 2>&1")) {
        GTEST_SKIP() << "qpdf and python3 are needed";
    }
    const fs::path source = fs::path(BRINVEL_FIXTURES) / "pdf" / (GetParam() + ".pdf");
    // The process id in the directory name keeps concurrent test processes apart, and remove_all
    // clears anything left there before the script writes.
    const fs::path out = fs::temp_directory_path() / ("brinvel-qpdf-" + GetParam() + "-" + std::to_string(::getpid()));
    fs::remove_all(out);
    // The script takes the source file and the output directory. The test then expects, per
    // variant directory, a file.pdf, an expect.txt listing, and one .bin file for each listed
    // body, member or Flate stream.
    const std::string command = "python3 '" BRINVEL_SOURCE_DIR "/tools/qpdf_expect.py' '" + source.string() + "' '" +
                                out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::size_t flate_streams = 0;
    // Each variant is a different rewrite of the same source, so identical checks run over plain,
    // object-stream, linearized and QDF layouts.
    for (const char* variant : {"original", "objstm", "linearized", "qdf"}) {
        SCOPED_TRACE(variant);
        const fs::path dir = out / variant;
        const Document doc = load_document(read_file(dir / "file.pdf"), "");
        std::istringstream expect(read_file(dir / "expect.txt"));
        std::vector<std::uint32_t> pages;
        std::string kind;
        std::size_t objects = 0, members = 0;
        // expect.txt is read as tokens: a kind word and an object number, plus a generation for
        // "object". Object and member texts must match their .bin files exactly, "flate" streams
        // must decode to theirs, and "page" lines give the expected page order.
        while (expect >> kind) {
            std::uint32_t n = 0;
            expect >> n;
            const auto text = object_bytes(doc, n);
            if (kind == "object") {
                std::uint32_t g = 0;
                expect >> g;
                ASSERT_TRUE(text) << "object " << n;
                EXPECT_EQ(*text, read_file(dir / ("body-" + std::to_string(n) + ".bin"))) << "object " << n;
                EXPECT_EQ(doc.generations.at(n), g);
                ++objects;
            } else if (kind == "member") {
                ASSERT_TRUE(text) << "member " << n;
                EXPECT_EQ(*text, read_file(dir / ("member-" + std::to_string(n) + ".bin"))) << "member " << n;
                EXPECT_TRUE(doc.objstm_members.count(n));
                ++members;
            } else if (kind == "flate") {
                const auto data = stream_bytes(doc, n);
                ASSERT_TRUE(data) << "stream " << n;
                EXPECT_EQ(text_of(*data), read_file(dir / ("flate-" + std::to_string(n) + ".bin"))) << "stream " << n;
                ++flate_streams;
            } else if (kind == "page") {
                pages.push_back(n);
            }
        }
        // Each variant must list at least one object and one page, and the objstm variant at least
        // one member, so an empty expectation cannot pass unnoticed.
        EXPECT_GT(objects, 0u);
        if (std::string(variant) == "objstm") {
            EXPECT_GT(members, 0u);
        }
        EXPECT_FALSE(pages.empty());
        EXPECT_EQ(page_list(doc), pages);
    }
    // reportlab writes its streams through ASCII85 as well.
    if (GetParam() != "s01_R1_reportlab-std") {
        // flate_streams counts across all four variants, so a single decoded Flate stream in any
        // of them meets this check.
        EXPECT_GT(flate_streams, 0u);
    }
    fs::remove_all(out);
}

// The name generator turns each character that is not a letter or digit into '_', since GoogleTest
// parameter names may hold only letters, digits and underscores; "s01_R1_reportlab-std" becomes
// "s01_R1_reportlab_std".
INSTANTIATE_TEST_SUITE_P(Producers, AgainstQpdf,
                         ::testing::Values("s01_R1_reportlab-std", "s03_R3_cairo", "s05_T1_chromium-abs",
                                           "s07_R1_pdflatex-8r", "s19_R2_cairo_objstm",
                                           "s21_C1_lo-fodt_linearize", "ghostscript-two-pages"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace brinvel
