#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "csv.h"

namespace brinvel {
namespace {

TEST(Csv, FieldsAndAmountsAreWrittenAsTheFileFormatSays) {
    struct Case {
        std::string text;
        std::string field;
    };
    const std::vector<Case> fields = {
        {"Smith, J", "\"Smith, J\""},
        {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"bare\rreturn", "\"bare\rreturn\""},
        {"", ""},
        {"plain; text", "plain; text"},
    };
    for (const Case& c : fields) EXPECT_EQ(csv_field(c.text), c.field);

    struct Amount {
        double value;
        std::string text;
    };
    const std::vector<Amount> amounts = {
        {0.125, "0.12"}, {0.375, "0.38"}, {1.005, "1.00"}, {-12.3, "-12.30"}, {-0.0, "-0.00"},
        {-0.001, "-0.00"}, {1234567.89, "1234567.89"}, {1e22, "10000000000000000000000.00"},
    };
    for (const Amount& a : amounts) EXPECT_EQ(format_amount(a.value), a.text);

    Analysis analysis;
    analysis.rows = {
        {"5 Jan 2024", "DD", "Council Tax", {}, 120.0, 1034.5},
        {"6 Jan 2024", "", "Smith, J", 5.0, {}, -0.0},
    };
    EXPECT_EQ(write_csv(analysis),
              "date,type,details,paid_in,paid_out,balance\n"
              "5 Jan 2024,DD,Council Tax,,120.00,1034.50\n"
              "6 Jan 2024,,\"Smith, J\",5.00,,-0.00\n");
}

// Type and details are statement text that a payer may choose; a spreadsheet
// would run one that begins with these characters as a formula.
TEST(Csv, TextThatASpreadsheetWouldRunIsWrittenAsText) {
    struct Case {
        std::string text;
        std::string guarded;
    };
    const std::vector<Case> cases = {
        {"=HYPERLINK(\"http://x.test\",\"Refund\")", "'=HYPERLINK(\"http://x.test\",\"Refund\")"},
        {"+44 20 7946 0000", "'+44 20 7946 0000"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "'\rcmd"},
        {"'quoted already", "'quoted already"},
        {"Ref =1+1", "Ref =1+1"},
        {" =1", " =1"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(spreadsheet_text(c.text), c.guarded) << c.text;

    // Both text columns are guarded; dates and amounts, negative ones too, never change.
    Analysis analysis;
    analysis.rows = {
        {"5 Jan 2024", "=cmd|' /C calc'!A0", "-Council Tax", {}, 120.0, -1034.5},
        {"6 Jan 2024", "+DD", "@Smith, J", -5.0, {}, 0.0},
        {"7 Jan 2024", "DD", "\rnew line", {}, {}, {}},
    };
    EXPECT_EQ(write_csv(analysis),
              "date,type,details,paid_in,paid_out,balance\n"
              "5 Jan 2024,'=cmd|' /C calc'!A0,'-Council Tax,,120.00,-1034.50\n"
              "6 Jan 2024,'+DD,\"'@Smith, J\",-5.00,,0.00\n"
              "7 Jan 2024,DD,\"'\rnew line\",,,\n");
}

// The file is handed on in pieces as it is made, never held whole: joined,
// they are the whole text; each is some tens of kilobytes, and no piece
// follows one that was refused.
TEST(Csv, TheFileIsHandedOnInPieces) {
    Analysis analysis;
    for (int i = 0; i < 20000; ++i)
        analysis.rows.push_back({"5 Jan 2024", "DD", "Shop " + std::to_string(i), {}, 1.0 * i, 100.5});
    std::vector<std::string> pieces;
    write_csv(analysis, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    ASSERT_GT(pieces.size(), 5u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), std::size_t{65} << 10);
        joined += piece;
    }
    EXPECT_EQ(joined, write_csv(analysis));
    std::size_t calls = 0;
    write_csv(analysis, [&](std::string_view) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1u);
    // A statement without rows is its header line, in one piece.
    pieces.clear();
    write_csv(Analysis{}, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    EXPECT_EQ(pieces, std::vector<std::string>{"date,type,details,paid_in,paid_out,balance\n"});
}

}  // namespace
}  // namespace brinvel
