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

TEST(Tokenize, SpanAndViewAgree) {
    const std::string text = "q 1 0 0 1 72 720 cm /Im1 Do Q";
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(show(tokenize(bytes)), show(tokenize(text)));
    EXPECT_TRUE(tokenize(""s).empty());
}

}  // namespace
}  // namespace brinvel
