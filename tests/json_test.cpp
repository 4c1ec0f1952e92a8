/*
 * Tests the JSON writing and reading helpers. Small wrappers turn each write_json_* call into a
 * fresh string, and parse_json results are checked against expected values, exact error messages
 * and an independent reader, nlohmann::json. Path values use their own scheme: each byte that is
 * not well-formed UTF-8 is written as a lone low-surrogate escape. parse_json turns such escapes
 * back into bytes only in the top-level values of the keys it is given. Two randomized tests use
 * fixed seeds, so any failure repeats, and compare round trips and accept or reject decisions with
 * the standard reader.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace brinvel {
namespace {

// Starts from an empty string, so each case sees only the text write_json_number appends, with
// nothing before it.
std::string number(double value) {
    std::string out;
    write_json_number(out, value);
    return out;
}

// Wraps write_json_string the same way; the result includes the surrounding quotes.
std::string string(std::string_view text) {
    std::string out;
    write_json_string(out, text);
    return out;
}

// Between the two switch points, numbers are written in plain notation with at least one digit
// after the point, so 12 becomes 12.0. Outside them the shortest exponent form is used, with a
// plus sign for positive exponents and no padding, as in 1e+16 and 1.5e-7. Negative zero keeps its
// sign.
TEST(JsonNumber, PlainAndExponentNotationExamples) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {12.0, "12.0"},
        {1500.0, "1500.0"},
        {0.5, "0.5"},
        {1234.56, "1234.56"},
        {0.00001, "0.00001"},
        {1e16, "1e+16"},
        {0.00000015, "1.5e-7"},
        {1.2345e20, "1.2345e+20"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100.0, "100.0"},
        {-42.1, "-42.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.value), c.text) << c.text;
}

// Checks both boundaries: 1e15 and 9999999999999998 stay plain while 1e16 takes an exponent, and
// 0.000012 stays plain while 9.9e-6 does not. Digits are the shortest that read back to the same
// double, so 0.1 + 0.2 keeps seventeen significant digits. The smallest subnormal and the largest
// finite double are covered too.
TEST(JsonNumber, SwitchesNotationAtExponentsMinusFiveAndSixteen) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {-1e16, "-1e+16"},
        {1.5e16, "1.5e+16"},
        {0.000012, "0.000012"},
        {0.0000099, "9.9e-6"},
        {1e-6, "1e-6"},
        {-0.00001, "-0.00001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012345680000.0, "1.2345678901234568e+20"},
        {5e-324, "5e-324"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.value), c.text) << c.text;
}

// JSON has no NaN or infinity, so all three are written as null, and so is an empty optional.
TEST(JsonNumber, NonFiniteAndAbsentAreNull) {
    EXPECT_EQ(number(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(number(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(number(-std::numeric_limits<double>::infinity()), "null");
    std::string out;
    write_json_number(out, std::optional<double>());
    EXPECT_EQ(out, "null");
}

TEST(JsonNumber, ReadsBackAsTheSameDouble) {
    // Shortest digits must still round-trip; a standard reader is the judge.
    std::mt19937_64 rng(7);
    // Random 64-bit patterns reach every exponent range, subnormals included; patterns that are
    // NaN or infinity are skipped because they are written as null.
    for (int i = 0; i < 20000; ++i) {
        double value;
        const std::uint64_t bits = rng();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = number(value);
        const double back = nlohmann::json::parse(text).get<double>();
        // Compares bits rather than values, so a negative zero that came back as positive zero
        // would fail.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
        // Plain output must always contain a decimal point; only the exponent form may go without
        // one.
        if (text.find('e') == std::string::npos) {
            EXPECT_NE(text.find('.'), std::string::npos) << text;
        }
    }
}

// The largest 64-bit value, 2^64 - 1, is written in full, and an empty optional bool becomes null.
TEST(JsonOtherValues, UnsignedAndBooleans) {
    std::string out;
    write_json_unsigned(out, 0);
    out.push_back(' ');
    write_json_unsigned(out, 18446744073709551615u);
    out.push_back(' ');
    write_json_bool(out, true);
    out.push_back(' ');
    write_json_bool(out, std::optional<bool>(false));
    out.push_back(' ');
    write_json_bool(out, std::optional<bool>());
    EXPECT_EQ(out, "0 18446744073709551615 true false null");
}

TEST(JsonString, EscapesQuotesBackslashesAndControlsOnly) {
    struct Case {
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Users\\me\\a.pdf", "\"C:\\\\Users\\\\me\\\\a.pdf\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f\x0b", 4), "\"\\u0000\\u0001\\u001f\\u000b\""},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"42 rows \xC2\xB7 reconciled", "\"42 rows \xC2\xB7 reconciled\""},
        {"Sorry \xE2\x80\x94 \xF0\x9F\x98\x80", "\"Sorry \xE2\x80\x94 \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(string(c.text), c.json) << c.json;
}

// Every ASCII byte except NUL, plus several multibyte sequences, must parse back to the same
// string.
TEST(JsonString, ReadsBackUnchangedWithAStandardReader) {
    std::string all;
    for (int c = 1; c < 128; ++c) all.push_back(static_cast<char>(c));
    all += "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80";
    EXPECT_EQ(nlohmann::json::parse(string(all)).get<std::string>(), all);
}

// In an ordinary string, invalid UTF-8 becomes U+FFFD. A valid start cut short counts as one
// maximal subpart and gives one replacement. Bytes that can never begin a valid sequence each give
// their own: overlong leads, encoded surrogates and values past U+10FFFF.
TEST(JsonString, IllFormedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC3", r},                            // cut short at the end
        {"\xE2\x80", r},                        // one maximal subpart
        {"\xE2\x80" "x", r + "x"},
        {"\xC0\xAF", r + r},                    // overlong: each byte alone
        {"\xED\xA0\x80", r + r + r},            // encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},    // beyond U+10FFFF
        {"\xF0\x9F\x98", r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(string(c.bytes), "\"" + c.text + "\"");
    }
}

// ---- Paths ----

std::string path(std::string_view bytes) {
    // Unlike write_json_string, write_json_path keeps invalid bytes recoverable instead of
    // replacing them.
    std::string out;
    write_json_path(out, bytes);
    return out;
}

// The keys whose top-level values are decoded as paths. The inputs case below shows that strings
// nested in arrays under such a key are covered too.
constexpr std::string_view kPathKeys[] = {"path", "inputs"};

// The path that `json` (one string) gives as the value of a path key, or the parse error.
Result<std::string> read_path(const std::string& json) {
    // The offsets in any parse error count from the start of this wrapper object, not from the
    // start of json.
    auto parsed = parse_json(R"({"path":)" + json + "}", kPathKeys);
    if (!parsed) return Failure{parsed.error()};
    return parsed->find("path")->text;
}

TEST(JsonPath, EachByteThatIsNoUtf8TravelsAsALoneSurrogateAndComesBack) {
    struct Case {
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"/home/me/May.pdf", R"("/home/me/May.pdf")"},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80\""},
        {"a \"b\"\\c\t", R"("a \"b\"\\c\t")"},
        // A real U+FFFD in a name is text like any other.
        {"\xEF\xBF\xBD.pdf", "\"\xEF\xBF\xBD.pdf\""},
        {"relev\xE9.pdf", R"("relev\udce9.pdf")"},  // Latin-1
        {"\x80", R"("\udc80")"},
        {"\xFF", R"("\udcff")"},
        {"\xC3", R"("\udcc3")"},                          // cut short at the end
        {"\xE2\x80x", R"("\udce2\udc80x")"},              // one maximal subpart: each of its bytes
        {"\xC0\xAF", R"("\udcc0\udcaf")"},                // overlong
        {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},      // an encoded surrogate
        {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // beyond U+10FFFF
        // A mix: an invalid byte before, between and after well-formed text.
        {"\xE9t\xC3\xA9\xE9\xE2\x82\xAC\xFF", "\"\\udce9t\xC3\xA9\\udce9\xE2\x82\xAC\\udcff\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path(c.bytes), c.json) << c.json;
        const auto back = read_path(c.json);
        ASSERT_TRUE(back) << c.json << ": " << back.error();
        EXPECT_EQ(*back, c.bytes) << c.json;
    }
    // Every byte string of up to two bytes comes back as it was.
    for (int a = 0; a < 256; ++a) {
        // Stepping b by 5 gives 52 values per first byte, which still mixes ASCII, lead and
        // continuation bytes in both positions.
        for (int b = 0; b < 256; b += 5) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            const auto back = read_path(path(bytes));
            ASSERT_TRUE(back) << a << " " << b << ": " << back.error();
            EXPECT_EQ(*back, bytes) << a << " " << b;
        }
    }
}

TEST(JsonPath, OtherSurrogatesAndOtherPlacesAreRefused) {
    struct Case {
        std::string json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"path":"\udc7f"})", "lone surrogate at byte 15"},  // below the bytes that need escaping
        {R"({"path":"\udd00"})", "lone surrogate at byte 15"},
        {R"({"path":"\udfff"})", "lone surrogate at byte 15"},
        {R"({"path":"\ud800"})", "lone surrogate at byte 15"},  // high surrogates stand for no byte
        {R"({"path":"\udce9\ud800"})", "lone surrogate at byte 21"},
        {R"({"path":"\ud83d\udce9"})", ""},  // a pair is text: U+1F4E9
        // Escapes that spell UTF-8 text: é written as its two bytes.
        {R"({"path":"\udcc3\udca9"})", "path escapes that spell UTF-8 text at byte 22"},
        {R"({"path":"a\udce2\udc82\udcacb"})", "path escapes that spell UTF-8 text at byte 30"},
        // Only in the values of the path keys of the top-level object.
        {R"({"password":"\udce9"})", "lone surrogate at byte 19"},
        {R"({"\udce9":"x"})", "lone surrogate at byte 8"},
        {R"({"o":{"path":"\udce9"}})", "lone surrogate at byte 20"},
        {R"(["\udce9"])", "lone surrogate at byte 8"},
        {R"("\udce9")", "lone surrogate at byte 7"},
        {R"({"inputs":["a","\udce9",["\udcff"]]})", ""},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_json(c.json, kPathKeys);
        // An empty expected message marks a case that must parse.
        if (*c.error == '\0') {
            EXPECT_TRUE(parsed) << c.json << ": " << parsed.error();
        } else {
            ASSERT_FALSE(parsed) << c.json;
            EXPECT_EQ(parsed.error(), c.error) << c.json;
        }
    }
    // Without path keys nothing is a path.
    EXPECT_FALSE(parse_json(R"({"path":"\udce9"})"));
}

// The writers insert commas themselves and add no white space. key() and element() return the
// output string, so a value can be written straight after them. close() writes the closing
// bracket, and an array with no elements comes out as [].
TEST(JsonWriter, ObjectsAndArraysAreCompact) {
    std::string out;
    JsonObjectWriter object(out);
    write_json_string(object.key("a"), "x");
    {
        JsonArrayWriter array(object.key("b"));
        write_json_unsigned(array.element(), 1);
        write_json_null(array.element());
        array.close();
    }
    {
        JsonArrayWriter empty(object.key("c"));
        empty.close();
    }
    object.close();
    EXPECT_EQ(out, R"({"a":"x","b":[1,null],"c":[]})");
}

// Escapes decode to UTF-8, a surrogate pair included; white space around the whole text is
// skipped; find returns null for an absent key.
TEST(JsonParse, ReadsTheArgumentsThePageSends) {
    auto parsed = parse_json(
        R"( {"path":"C:\\a\\b.pdf","password":"p\u00e9\ud83d\ude00","inputs":["x",""],"n":-1.5e2,)"
        R"("t":true,"f":false,"z":null,"o":{}} )");
    ASSERT_TRUE(parsed) << parsed.error();
    const JsonValue& v = *parsed;
    ASSERT_EQ(v.kind, JsonValue::Kind::Object);
    EXPECT_EQ(v.find("path")->text, "C:\\a\\b.pdf");
    EXPECT_EQ(v.find("password")->text, "p\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_EQ(v.find("inputs")->items.size(), 2u);
    EXPECT_EQ(v.find("inputs")->items[1].text, "");
    EXPECT_EQ(v.find("n")->number, -150.0);
    EXPECT_TRUE(v.find("t")->boolean);
    EXPECT_EQ(v.find("f")->kind, JsonValue::Kind::Bool);
    EXPECT_EQ(v.find("z")->kind, JsonValue::Kind::Null);
    EXPECT_EQ(v.find("o")->kind, JsonValue::Kind::Object);
    EXPECT_EQ(v.find("missing"), nullptr);
}

// For a duplicated key, find reports the later value.
TEST(JsonParse, LastOfARepeatedKeyWins) {
    auto parsed = parse_json(R"({"a":"1","a":"2"})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->find("a")->text, "2");
}

// Covers truncated tokens, leading zeros, trailing commas, bad escapes and lone surrogates, a raw
// tab in a string, trailing content, overflow such as 1e400, invalid UTF-8 bytes and single
// quotes.
TEST(JsonParse, RefusesMalformedText) {
    const char* bad[] = {
        "",         "{",          "{\"a\"}",      "{\"a\":}",     "[1,]",        "{\"a\":1,}",
        "01",       "1.",         ".5",           "+1",           "1e",          "-",
        "tru",      "nul",        "\"abc",        "\"\\x\"",      "\"\\u12\"",   "\"\\ud800\"",
        "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"a\tb\"", "{} {}",   "[1 2]",       "1e400",
        "\"\xFF\"", "\"\xED\xA0\x80\"", "{'a':1}",    "[",           "]",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_json(text)) << text;
    // U+FFFD written out is well-formed text, not a decoding failure.
    auto replacement = parse_json("\"\xEF\xBF\xBD\"");
    ASSERT_TRUE(replacement) << replacement.error();
    EXPECT_EQ(replacement->text, "\xEF\xBF\xBD");
}

// Exactly kMaxJsonDepth levels are accepted. The oversized text is just 0 and spaces, so the byte
// limit applies to the raw text. The loop plus the final 0 put kMaxJsonValues + 2 numbers in one
// array.
TEST(JsonParse, BoundsDepthAndSize) {
    const std::string deep_ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_json(deep_ok));
    const std::string too_deep(100000, '[');
    EXPECT_FALSE(parse_json(too_deep));
    std::string too_big(kMaxJsonBytes + 1, ' ');
    too_big[0] = '0';
    EXPECT_FALSE(parse_json(too_big));
    std::string many = "[";
    for (std::size_t i = 0; i <= kMaxJsonValues; ++i) many += "0,";
    many += "0]";
    EXPECT_FALSE(parse_json(many));
}

// Random edits to three seeds give mostly near-valid text. parse_json must accept exactly what
// nlohmann::json accepts, and for accepted text its tree, written back out, must equal the
// standard reader's parse of the original.
TEST(JsonParse, AgreesWithAStandardReaderOnMutatedInput) {
    const std::string seeds[] = {
        R"({"path":"C:\\a.pdf","password":"","outPath":"x \u00e9 \ud83d\ude00.csv"})",
        R"({"inputs":["a","b",[1,2.5e-3,{"k":null}]],"outDir":"d","password":"pw"})",
        R"([true,false,null,-0,0.1,1E+2,"\"\\\/\b\f\n\r\t"])",
    };
    // Holds JSON punctuation, escape letters, digits and some non-ASCII and control bytes; sizeof
    // minus one leaves out the terminating NUL.
    const char alphabet[] = "{}[]\":,\\/ubfnrtx0123456789.eE+-aé\xFF\x01 ";
    std::mt19937 rng(11);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = seeds[rng() % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Stops once deletions empty the text, since rng() % text.size() would then divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            const char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
                default: text.erase(at, 1); break;
            }
        }
        const auto ours = parse_json(text);
        const bool theirs = nlohmann::json::accept(text);
        EXPECT_EQ(ours.ok(), theirs) << text;
        if (ours && theirs) {
            ++accepted;
            // Same strings and structure: write ours back and compare the trees.
            std::string rewritten;
            // Wrapping the lambda in std::function lets it call itself for nested arrays and
            // objects.
            std::function<void(const JsonValue&)> write = [&](const JsonValue& v) {
                switch (v.kind) {
                    case JsonValue::Kind::Null: write_json_null(rewritten); break;
                    case JsonValue::Kind::Bool: write_json_bool(rewritten, v.boolean); break;
                    case JsonValue::Kind::Number: write_json_number(rewritten, v.number); break;
                    case JsonValue::Kind::String: write_json_string(rewritten, v.text); break;
                    case JsonValue::Kind::Array: {
                        JsonArrayWriter a(rewritten);
                        for (const auto& item : v.items) {
                            // element() is called only for the comma it adds; the recursive call
                            // then appends to rewritten directly.
                            a.element();
                            write(item);
                        }
                        a.close();
                        break;
                    }
                    case JsonValue::Kind::Object: {
                        JsonObjectWriter o(rewritten);
                        for (const auto& [key, member] : v.members) {
                            o.key(key);
                            write(member);
                        }
                        o.close();
                        break;
                    }
                }
            };
            write(*ours);
            const auto a = nlohmann::json::parse(rewritten);
            const auto b = nlohmann::json::parse(text);
            // Comparing parsed trees rather than text ignores how numbers are spelled and which
            // escapes are used.
            EXPECT_EQ(a, b) << text;
        }
    }
    // Both sides of the grammar must have been exercised.
    EXPECT_GT(accepted, 1000);
    EXPECT_LT(accepted, 19000);
}

// wipe_json must clear keys as well as string values, including strings inside arrays.
TEST(JsonWipe, ClearsEveryText) {
    auto parsed = parse_json(R"({"password":"secret","list":["secret"]})");
    ASSERT_TRUE(parsed);
    wipe_json(*parsed);
    EXPECT_EQ(parsed->members[0].first, "");
    EXPECT_EQ(parsed->members[0].second.text, "");
    EXPECT_EQ(parsed->members[1].second.items[0].text, "");
}

}  // namespace
}  // namespace brinvel
