#include "lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "pdf.h"

namespace brinvel {
namespace {

using namespace std::string_literals;

// A compact text form of a token list: N12 /F1 (Hello) [ ] << >> K:Tj.
std::string show(const std::vector<Token>& tokens) {
    std::ostringstream out;
    for (const Token& t : tokens) {
        if (out.tellp() > 0) out << ' ';
        switch (t.kind) {
            case TokenKind::Number:
                if (std::isnan(t.number)) {
                    out << "Nnan";
                } else {
                    out << 'N' << t.number;
                }
                break;
            case TokenKind::Name: out << '/' << t.text; break;
            case TokenKind::Str: out << '(' << std::string(t.bytes.begin(), t.bytes.end()) << ')'; break;
            case TokenKind::ArrayOpen: out << '['; break;
            case TokenKind::ArrayClose: out << ']'; break;
            case TokenKind::DictOpen: out << "<<"; break;
            case TokenKind::DictClose: out << ">>"; break;
            case TokenKind::Keyword: out << "K:" << t.text; break;
        }
    }
    return out.str();
}

TEST(Tokenize, Table) {
    struct Case {
        std::string input;
        std::string tokens;
    };
    const Case cases[] = {
        {"BT /F1 12 Tf (Hello) Tj ET", "K:BT /F1 N12 K:Tf (Hello) K:Tj K:ET"},
        {"[(a) -120 (b)] TJ", "[ (a) N-120 (b) ] K:TJ"},
        {"<< /A 1 >>", "<< /A N1 >>"},
        {"/Name/Other", "/Name /Other"},
        {"/ x", "/ K:x"},
        {"/", "/"},
        {"<48656C6C6F>", "(Hello)"},
        {"<48 65 6c\n6c 6f>", "(Hello)"},
        {"<4>", "(@)"},
        {"<", "()"},
        {"<4x1>", "(A)"},
        {"(a\\)b)", "(a)b)"},
        {"(a(b)c)", "(a(b)c)"},
        {"(x\\101y)", "(xAy)"},
        {"(\\0053)", "(\x05" "3)"},
        {"(a\\\nb\\\r\nc\\\rd)", "(abcd)"},
        {"(\\n\\q)", "(\nq)"},
        {"(unterminated", "(unterminated)"},
        {"(tail\\", "(tail)"},
        {"12.5.", "N12.5"},
        {"5..", "N5"},
        {"1.2.3", "K:1.2.3"},
        {"...", "K:..."},
        {"-.", "K:-."},
        {"+5 5. .5 1e3", "N5 N5 N0.5 N1000"},
        {"true null R -", "K:true K:null K:R K:-"},
        {"% comment\n5", "N5"},
        {"1%c\r2", "N1 N2"},
        {"ab\0cd"s, "K:ab K:cd"},
        {") > { }", ""},
        {"a{b}c", "K:a K:b K:c"},
        {"[1]<</A/B>>", "[ N1 ] << /A /B >>"},
        {"\xFF\xFE Tj", "K: K:Tj"},
        {"/A\xFF", "/A\xEF\xBF\xBD"},
        {"1,5", "K:1,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(show(tokenize(c.input)), c.tokens);
    }
}

TEST(Tokenize, SpecialNumbers) {
    const auto tokens = tokenize("nan inf Infinity -INF");
    ASSERT_EQ(tokens.size(), 4u);
    for (const Token& t : tokens) EXPECT_EQ(t.kind, TokenKind::Number);
    EXPECT_TRUE(std::isnan(tokens[0].number));
    EXPECT_EQ(tokens[1].number, std::numeric_limits<double>::infinity());
    EXPECT_EQ(tokens[2].number, std::numeric_limits<double>::infinity());
    EXPECT_EQ(tokens[3].number, -std::numeric_limits<double>::infinity());
}

TEST(Tokenize, OctalEscapesWrap) {
    const auto tokens = tokenize("(\\777\\1012)");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].bytes, (Bytes{0xFF, 'A', '2'}));
}

// The bytes of an inline image are skipped up to white space, EI and a
// delimiter, so a "(" or "%" in them does not swallow what follows.
TEST(Tokenize, InlineImages) {
    struct Case {
        std::string input;
        std::string tokens;
    };
    const Case cases[] = {
        {"BI /W 2 ID \x28\x25\xff EI Q (after) Tj", "K:BI /W N2 K:ID K:EI K:Q (after) K:Tj"},
        {"ID a EIx EI\nQ", "K:ID K:EI K:Q"},         // EIx is not the end
        {"ID aEI b EI", "K:ID K:EI"},               // EI must follow white space
        {"ID EI Q", "K:ID K:EI K:Q"},               // no data at all
        {"ID (((( never ends", "K:ID"},             // no EI: the rest is image data
        {"ID xx EI", "K:ID K:EI"},                  // EI at the very end
        {"IDx (a)", "K:IDx (a)"},                   // only the keyword ID starts image data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(show(tokenize(c.input)), c.tokens);
    }
}

TEST(Tokenize, InlineImageFixture) {
    std::ifstream in(BRINVEL_FIXTURES "/pdf/inline-image-with-delimiters.pdf", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    const Document doc = load_document(file, "");
    ASSERT_EQ(page_list(doc), (std::vector<std::uint32_t>{3}));
    const auto content = stream_bytes(doc, 4);
    ASSERT_TRUE(content);
    std::vector<std::string> shown;
    for (const Token& t : tokenize(*content)) {
        if (t.kind == TokenKind::Str) shown.emplace_back(t.bytes.begin(), t.bytes.end());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"before", "after"}));
}

// The pull tokenizer gives what tokenize() lists, and names, keywords and
// strings without escapes view the input rather than a copy.
TEST(Lexer, PullsTheListedTokensAndViewsTheInput) {
    const std::string text = "BT /F1 12 Tf (plain) Tj (esc\\aped) Tj <4142> Tj [(a(b)c) -5] TJ ET";
    const std::vector<Token> listed = tokenize(text);
    Lexer lexer(text);
    TokenView t;
    std::size_t n = 0;
    const auto in_input = [&](std::string_view v) {
        return v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size();
    };
    while (lexer.next(t)) {
        ASSERT_LT(n, listed.size());
        const Token& want = listed[n++];
        ASSERT_EQ(t.kind, want.kind);
        if (t.kind == TokenKind::Str) {
            EXPECT_EQ(Bytes(t.bytes().begin(), t.bytes().end()), want.bytes);
            const std::string bytes(want.bytes.begin(), want.bytes.end());
            EXPECT_EQ(in_input(t.text), bytes == "plain" || bytes == "a(b)c") << bytes;
        } else if (t.kind == TokenKind::Name || t.kind == TokenKind::Keyword) {
            EXPECT_EQ(t.text, want.text);
            EXPECT_TRUE(in_input(t.text)) << t.text;
        }
    }
    EXPECT_EQ(n, listed.size());
}

// Content strings and raw values share one set of string rules; they part
// only where their Parts say, at an unterminated literal's end.
TEST(Lexer, ContentStringsAndRawValuesAgree) {
    const char* const strings[] = {
        "(a\\053b)", "(\\101\\1012)", "(\\777)", "(x\\\ny)", "(x\\\r\ny)", "(a(b)c)", "(a\\)b)",
        "(\\n\\r\\t\\b\\f\\q)", "<48 65 6C 6C 6F>", "<4>", "<4x1>", "()", "<>",
    };
    for (const char* s : strings) {
        SCOPED_TRACE(s);
        const std::vector<Token> tokens = tokenize(std::string_view(s));
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].bytes, string_bytes(s));
    }
    // Unterminated: content runs to the end of the input for a content
    // string, and stops before the value's last byte for a raw value, where
    // a lone backslash is kept rather than dropped.
    EXPECT_EQ(tokenize(std::string_view("(a\\x"))[0].bytes, (Bytes{'a', 'x'}));
    EXPECT_EQ(string_bytes("(a\\x"), (Bytes{'a', '\\'}));
    EXPECT_EQ(tokenize(std::string_view("(ab\\"))[0].bytes, (Bytes{'a', 'b'}));
    EXPECT_EQ(string_bytes("(abc"), (Bytes{'a', 'b'}));
}

TEST(Tokenize, SpanAndViewAgree) {
    const std::string text = "q 1 0 0 1 72 720 cm /Im1 Do Q";
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(show(tokenize(bytes)), show(tokenize(text)));
    EXPECT_TRUE(tokenize(""s).empty());
}

}  // namespace
}  // namespace brinvel
