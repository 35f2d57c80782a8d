// Labelled tables: CSV reading, the roles of each design, the balance checks
// and the reading-order text, whose report must be the positional file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory_resource>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "designs/catalogue.h"
#include "import/data_grid.h"
#include "import/table.h"
#include "run_case.h"
#include "table_cells.h"

namespace orvane {
namespace {

using testing::Cells;

using import::ArrangeOptions;
using import::CsvOptions;
using import::ImportError;
using import::ReadCsv;
using import::Roles;
using import::TextTable;

struct CsvCase {
    const char* name;
    std::string text;
    CsvOptions options;
    std::vector<std::vector<std::string>> cells;  // header first
    std::vector<std::int64_t> lines;              // of the data rows
    bool decimalComma;
};

TEST(Csv, ReadsSeparatorsQuotesAndLineEnds)
{
    const std::vector<CsvCase> cases{
        {"comma", "t,y\na,1.5\nb,2\n", {}, {{"t", "y"}, {"a", "1.5"}, {"b", "2"}}, {2, 3}, false},
        {"semicolon_crlf_bom", "\xEF\xBB\xBFt;y\r\na;1,5\r\n", {}, {{"t", "y"}, {"a", "1,5"}}, {2}, true},
        {"tab_no_final_break", "t\ty\na\t1", {}, {{"t", "y"}, {"a", "1"}}, {2}, true},
        {"more_commas_than_semicolons_in_header", "a,b,c;d\n1,2,3;4\n", {}, {{"a", "b", "c;d"}, {"1", "2", "3;4"}}, {2}, false},
        {"quoted_separator_quote_and_break", "t,y\n\"a,\"\"b\"\"\nc\",1\nd,2\n", {},
         {{"t", "y"}, {"a,\"b\"\nc", "1"}, {"d", "2"}}, {2, 4}, false},
        {"blank_lines_skipped", "t,y\n\na,1\n\r\n\nb,2\n\n", {}, {{"t", "y"}, {"a", "1"}, {"b", "2"}}, {3, 6}, false},
        // A spreadsheet's formatted empty rows: passed over as blank lines are, before and after the header.
        {"empty_records_passed_over", ",,\nt,y\n,\n \t,\"\"\na,\n,\n", {}, {{"t", "y"}, {"a", ""}}, {5}, false},
        {"separator_forced", "t;y,z\na;1,2\n", {',', false}, {{"t;y", "z"}, {"a;1", "2"}}, {2}, false},
        {"decimal_comma_never_separates", "t,y;z\n", {0, true}, {{"t,y", "z"}}, {}, true},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextTable table = ReadCsv(c.text, "t.csv", c.options);
        EXPECT_EQ(Cells(table), c.cells);
        std::vector<std::int64_t> lines;
        for (std::size_t row = 0; row < table.Rows(); ++row)
            lines.push_back(table.RowNumber(row));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(table.decimalComma, c.decimalComma);
    }
}

TEST(Csv, RefusesMalformedRecords)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"t,y\na,1\n\"b,2\n", "t.csv: the quoted field that starts in line 3 is not closed"},
        {"t,y\n\"a\"x,1\n", "t.csv, line 2: text after the closing quote of a field"},
        {"t,y\na,1\n\"b\nc\",2\nd,3,4\n", "t.csv, line 5: 3 fields where the header has 2 (the separator is ',')"},
        {"t;y\na\n", "t.csv, line 2: 1 field where the header has 2 (the separator is ';')"},
        {"\n\n", "t.csv is empty: a table needs a header and rows"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            ReadCsv(text, "t.csv");
            ADD_FAILURE() << "read";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

struct ArrangeCase {
    const char* name;
    const char* design;
    std::string csv;
    Roles roles;
    std::vector<std::int32_t> sizes;  // empty: refused with `result`
    std::string result;               // the data text, or the error
    bool sort = false;
    std::vector<std::string> checks = {};  // the augmented design's, by label
};

TEST(Arrange, EachDesignsRolesAndChecks)
{
    const std::string kLostValueDesigns = "Randomized Complete Design, Randomized Block Design, Two-Factor "
                                          "Classification, Two-Factor Randomized Complete Block Design, Split Design, "
                                          "Latin Square Design, Multi-Environment Trial";
    const Roles block{{"response", {"Yield"}}, {"treatment", {"N"}}, {"block", {"B"}}};
    const Roles twoFactor{{"response", {"y"}}, {"a", {"a"}}, {"b", {"b"}}};
    const Roles metRoles{{"response", {"y"}}, {"environment", {"env"}}, {"treatment", {"t"}}, {"block", {"b"}}};
    const Roles siteYearRoles{
        {"response", {"y"}}, {"environment", {"site"}}, {"year", {"year"}}, {"treatment", {"t"}}, {"block", {"b"}}};
    const std::vector<ArrangeCase> cases{
        {"complete_first_appearance", "complete", "T,Y\nb,1\na,2\nb,3\na,4\n",
         {{"response", {"y"}}, {"treatment", {"t"}}}, {2, 2}, "1 3\n2 4\n"},
        {"complete_sorted_by_number", "complete", "T,Y\n10,1\n9,2\n10,3\n9,4\n",
         {{"response", {"y"}}, {"treatment", {"t"}}}, {2, 2}, "2 4\n1 3\n", true},
        // A cell with fewer rows than the others, or none, has lost plots.
        {"complete_unequal_lost", "complete", "T,Y\nb,1\na,2\nb,3\na,4\nb,5\n",
         {{"response", {"y"}}, {"treatment", {"t"}}}, {2, 3}, "1 3 5\n2 4 NA\n"},
        {"block_in_any_order", "block", "N;B;Yield\nN0;2;1,5\nN50;1;3\nN0;1;-2e1\nN50;2;4\n", block, {2, 2},
         "1.5 -2e1\n4 3\n"},
        {"block_absent_cell_lost", "block", "N,B,Yield\nN0,1,1\nN0,3,2\nN50,1,3\nN0,2,4\nN50,2,5\n", block, {2, 3},
         "1 2 4\n3 NA 5\n"},
        {"block_lost_cells", "block", "N,B,Yield\nN0,1,*\nN0,2,\nN50,1,3\nN50,2,NA\n", block, {2, 2},
         "NA NA\n3 NA\n"},
        {"block_surplus_cell", "block", "N,B,Yield\nN0,1,1\nN0,2,2\nN50,1,3\nN50,2,4\nN0,2,5\n", block, {},
         "treatment 'N0' in block '2' has 2 observations (line 3, line 6); it takes one"},
        {"block_doubled_cell_beside_a_lost_one", "block", "N,B,Yield\nx,1,1\nx,1,2\ny,2,3\n", block, {},
         "treatment 'x' in block '1' has 2 observations (line 2, line 3); it takes one"},
        {"block_missing_beyond_the_rows", "block", "N,B,Yield\nx,1,1\ny,2,2\nz,3,3\n", block, {},
         "treatment 'x' in block '2' has no observation"},
        {"subsamples", "subsamples", "t,b,y\nA,1,1\nA,2,2\nA,1,3\nA,2,4\nB,1,5\nB,2,6\nB,2,7\nB,1,8\n",
         {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}}, {2, 2, 2}, "1 2\n3 4\n5 6\n8 7\n"},
        {"nested_blocks_within_treatments", "nested", "t,b,y\nA,1,1\nA,2,2\nB,1,3\nB,2,4\nA,1,5\nA,2,6\nB,1,7\nB,2,8\n",
         {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}}, {2, 2, 2}, "1 5\n2 6\n3 7\n4 8\n"},
        {"nested_unequal_blocks", "nested", "t,b,y\nA,1,1\nA,2,2\nB,1,3\nB,1,4\nA,1,5\nA,2,6\nC,1,1\nC,2,1\nC,1,1\nC,2,1\n",
         {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}}, {}, "treatment 'B' has 1 block, the others have 2"},
        {"two_factor", "two-factor", "a,b,y\nlow,dry,1\nlow,wet,2\nhigh,dry,3\nhigh,wet,4\nlow,dry,5\nlow,wet,6\nhigh,dry,7\nhigh,wet,8\n",
         twoFactor, {2, 2, 2}, "1 2\n5 6\n3 4\n7 8\n"},
        {"two_factor_unequal_lost", "two-factor", "a,b,y\nlow,dry,1\nlow,wet,2\nhigh,dry,3\nhigh,wet,4\nlow,dry,5\nhigh,dry,7\nhigh,wet,8\n",
         twoFactor, {2, 2, 2}, "1 2\n5 NA\n3 4\n7 8\n"},
        {"two_factor_block", "two-factor-block", "a\tb\tblock\ty\nx\tp\t1\t1\nx\tq\t1\t2\nz\tp\t1\t3\nz\tq\t1\t4\nx\tp\t2\t5\nx\tq\t2\t6\nz\tp\t2\t7\nz\tq\t2\t8\n",
         {{"response", {"y"}}, {"a", {"a"}}, {"b", {"b"}}, {"block", {"block"}}}, {2, 2, 2}, "1 5\n2 6\n3 7\n4 8\n"},
        {"two_factor_block_missing", "two-factor-block", "a,b,block,y\nx,p,1,1\nx,q,1,2\nz,p,1,3\nz,q,1,4\nx,p,2,5\nx,q,2,6\nz,q,2,8\n",
         {{"response", {"y"}}, {"a", {"a"}}, {"b", {"b"}}, {"block", {"block"}}}, {2, 2, 2}, "1 5\n2 6\n3 NA\n4 8\n"},
        {"strip_lost_refused", "strip", "a,b,block,y\nA1,B1,1,1\nA1,B2,1,2\nA2,B1,1,3\nA2,B2,1,\n",
         {{"response", {"y"}}, {"a", {"a"}}, {"b", {"b"}}, {"block", {"block"}}}, {},
         "t.csv, line 5, column 'y': the value is lost, and the Strip Plot Design cannot analyse lost values; the "
         "designs that can are the " + kLostValueDesigns},
        {"strip_absent_refused", "strip", "a,b,block,y\nA1,B1,1,1\nA1,B2,1,2\nA2,B1,1,3\nA1,B1,2,5\nA1,B2,2,6\n"
         "A2,B1,2,7\nA2,B2,2,8\n",
         {{"response", {"y"}}, {"a", {"a"}}, {"b", {"b"}}, {"block", {"block"}}}, {},
         "a 'A2' x b 'B2' in block '1', absent from the table, is lost, and the Strip Plot Design cannot analyse "
         "lost values; the designs that can are the " + kLostValueDesigns},
        {"split", "split", "main,sub,block,y\nM1,S1,1,1\nM1,S2,1,2\nM2,S1,1,3\nM2,S2,1,4\nM1,S1,2,5\nM1,S2,2,6\nM2,S1,2,7\nM2,S2,2,8\n",
         {{"response", {"y"}}, {"main", {"main"}}, {"sub", {"sub"}}, {"block", {"block"}}}, {2, 2, 2}, "1 5\n2 6\n3 7\n4 8\n"},
        {"latin_square_codes_before_observations", "latin-square", "r,c,t,y\n2,2,A,4\n1,1,A,1\n2,1,B,3\n1,2,B,2\n",
         {{"response", {"y"}}, {"row", {"r"}}, {"column", {"c"}}, {"treatment", {"t"}}}, {2},
         "1 2\n2 1\n1 2\n3 4\n", true},
        {"latin_square_not_square", "latin-square", "r,c,t,y\n1,1,A,1\n1,2,B,2\n2,1,C,3\n2,2,A,4\n",
         {{"response", {"y"}}, {"row", {"r"}}, {"column", {"c"}}, {"treatment", {"t"}}}, {},
         "a Latin square has as many columns and treatments as rows: the table has 2 rows, 2 columns and 3 treatments"},
        {"strip", "strip", "a,b,block,y\nA1,B1,1,1\nA1,B2,1,2\nA2,B1,1,3\nA2,B2,1,4\nA1,B1,2,5\nA1,B2,2,6\nA2,B1,2,7\nA2,B2,2,8\n",
         {{"response", {"y"}}, {"a", {"a"}}, {"b", {"b"}}, {"block", {"block"}}}, {2, 2, 2}, "1 5\n2 6\n3 7\n4 8\n"},
        {"split_split", "split-split",
         "main,sub,subsub,block,y\nM2,S1,C1,1,5\nM1,S1,C2,1,2\nM1,S2,C1,1,3\nM2,S2,C2,1,8\nM1,S1,C1,1,1\n"
         "M2,S1,C2,1,6\nM1,S2,C2,1,4\nM2,S2,C1,1,7\n",
         {{"response", {"y"}}, {"main", {"main"}}, {"sub", {"sub"}}, {"subsub", {"subsub"}}, {"block", {"block"}}},
         {2, 2, 2, 1}, "1\n2\n3\n4\n5\n6\n7\n8\n", true},
        {"orthogonal", "orthogonal", "A,B,C,y\nlo,lo,x,1\nlo,hi,y,2\nhi,lo,y,3\nhi,hi,x,4\nlo,lo,x,5\nlo,hi,y,6\nhi,lo,y,7\nhi,hi,x,8\n",
         {{"response", {"y"}}, {"factors", {"A", "B"}}, {"columns", {"C"}}}, {4, 2, 2, 3, 2},
         "1 1 1 1 5\n1 2 2 2 6\n2 1 2 3 7\n2 2 1 4 8\n"},
        // Each block a line of treatment code and value pairs, blocks within their replicate.
        {"alpha_lattice", "alpha-lattice", "rep,blk,g,y\nR1,B1,a,1\nR1,B1,b,2\nR1,B2,c,3\nR1,B2,d,4\n"
         "R2,B1,c,5\nR2,B2,b,6\nR2,B1,a,7\nR2,B2,d,8\n",
         {{"response", {"y"}}, {"replicate", {"rep"}}, {"block", {"blk"}}, {"treatment", {"g"}}}, {4, 2, 2},
         "1 1 2 2\n3 3 4 4\n3 5 1 7\n2 6 4 8\n"},
        {"alpha_lattice_unequal_blocks", "alpha-lattice", "rep,blk,g,y\nR1,B1,a,1\nR1,B1,b,2\nR1,B2,c,3\nR1,B2,d,4\n"
         "R2,B1,c,5\nR2,B2,b,6\nR2,B1,a,7\nR2,B1,d,8\n",
         {{"response", {"y"}}, {"replicate", {"rep"}}, {"block", {"blk"}}, {"treatment", {"g"}}}, {},
         "block 'B1' of replicate 'R2' has 3 plots, the first block has 2: an alpha-lattice's blocks are all of one size"},
        // The checks coded first: found in more than one plot, or marked in the check column.
        {"augmented_checks_found", "augmented", "b,t,y\n1,E1,5\n1,A,1\n1,B,2\n2,B,3\n2,A,4\n2,E2,6\n",
         {{"response", {"y"}}, {"block", {"b"}}, {"treatment", {"t"}}}, {2, 2, 2}, "3\n3 5 1 1 2 2\n3\n2 3 1 4 4 6\n"},
        {"augmented_checks_marked", "augmented", "b,t,y,c\n1,E1,5,no\n1,A,1,yes\n2,A,4,Yes\n2,E2,6,no\n",
         {{"response", {"y"}}, {"block", {"b"}}, {"treatment", {"t"}}, {"check", {"c"}}}, {1, 2, 2}, "2\n2 5 1 1\n2\n1 4 3 6\n"},
        {"augmented_checks_named", "augmented", "b,t,y\n1,E1,5\n1,A,1\n2,A,4\n2,E2,6\n",
         {{"response", {"y"}}, {"block", {"b"}}, {"treatment", {"t"}}}, {1, 2, 2}, "2\n2 5 1 1\n2\n1 4 3 6\n",
         false, {"A"}},
        {"augmented_check_named_absent", "augmented", "b,t,y\n1,E1,5\n1,A,1\n2,A,4\n2,E2,6\n",
         {{"response", {"y"}}, {"block", {"b"}}, {"treatment", {"t"}}}, {},
         "the check 'Z' is not a treatment of the column 't'", false, {"Z"}},
        {"augmented_check_marked_both_ways", "augmented", "b,t,y,c\n1,E1,5,no\n1,A,1,yes\n2,A,4,no\n",
         {{"response", {"y"}}, {"block", {"b"}}, {"treatment", {"t"}}, {"check", {"c"}}}, {},
         "t.csv, line 4, column 'c': treatment 'A' is marked a check on one row and not on another"},
        {"orthogonal_unequal_levels", "orthogonal", "A,B,y\n1,1,1\n1,2,2\n2,3,3\n",
         {{"response", {"y"}}, {"factors", {"A", "B"}}}, {}, "column 'B' has 3 levels, column 'A' has 2: every column of the layout takes the same number"},
        {"orthogonal_unequal_replications", "orthogonal", "A,y\n1,1\n2,2\n1,3\n",
         {{"response", {"y"}}, {"factors", {"A"}}}, {}, "treatment A '2' has 1 replication, the others have 2"},
        // Blocks numbered within their environment: block 'I' of E1 and block '1' of E2 are both block 1.
        {"multi_environment_blocks_within", "multi-environment",
         "env,t,b,y\nE1,a,I,1\nE1,b,I,3\nE1,c,I,5\nE1,a,II,2\nE1,b,II,4\nE1,c,II,6\nE2,c,1,11\nE2,a,1,7\n"
         "E2,b,1,9\nE2,a,2,8\nE2,b,2,10\nE2,c,2,12\n",
         metRoles, {3, 2, 2}, "1 2\n3 4\n5 6\n7 8\n9 10\n11 12\n"},
        // Rows year by year; the environments site-major (S1/2001, S1/2002, S2/2001, S2/2002), the sites a 4th size.
        {"multi_environment_sites_by_years", "multi-environment",
         "site,year,t,b,y\nS1,2001,a,1,1\nS1,2001,a,2,2\nS1,2001,b,1,3\nS1,2001,b,2,4\nS2,2001,a,1,9\n"
         "S2,2001,a,2,10\nS2,2001,b,1,11\nS2,2001,b,2,12\nS1,2002,a,1,5\nS1,2002,a,2,6\nS1,2002,b,1,7\n"
         "S1,2002,b,2,8\nS2,2002,a,1,13\nS2,2002,a,2,14\nS2,2002,b,1,15\nS2,2002,b,2,16\n",
         siteYearRoles, {2, 4, 2, 2}, "1 2\n3 4\n5 6\n7 8\n9 10\n11 12\n13 14\n15 16\n"},
        {"multi_environment_site_without_a_year", "multi-environment",
         "site,year,t,b,y\nS1,2001,a,1,1\nS1,2001,b,1,2\nS2,2002,a,1,3\nS2,2002,b,1,4\n", siteYearRoles, {},
         "site 'S1' has no plot in year '2002': with a year column the environment column names the sites, and "
         "each site takes every year"},
        {"multi_environment_unequal_blocks", "multi-environment",
         "env,t,b,y\nE1,a,1,1\nE1,b,1,2\nE1,a,2,3\nE1,b,2,4\nE2,a,1,5\nE2,b,1,6\n", metRoles, {},
         "environment 'E2' has 1 block, the others have 2"},
        {"multi_environment_block_absent", "multi-environment",
         "env,t,b,y\nE1,a,1,1\nE1,b,1,2\nE1,a,2,3\nE1,b,2,4\nE2,a,1,5\nE2,b,1,6\nE2,a,2,7\n", metRoles,
         {2, 2, 2}, "1 3\n2 4\n5 7\n6 NA\n"},
        {"point_is_not_lost", "complete", "t,y\na,1\na,.\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 3, column 'y': missing value '.'"},
        {"missing_label", "complete", "t,y\na,1\n ,2\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 3, column 't': missing value"},
        {"not_a_number", "complete", "t,y\na,1\na,1 2\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 3, column 'y': '1 2' is not a number"},
        {"comma_not_decimal_in_comma_file", "complete", "t,y\na,\"1,5\"\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 2, column 'y': '1,5' is not a number"},
        {"beyond_single", "complete", "t,y\na,1e39\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 2, column 'y': '1e39' is beyond single precision"},
        {"no_column", "complete", "t,y\na,1\n", {{"response", {"yield"}}, {"treatment", {"t"}}}, {},
         "t.csv has no column 'yield' for the response; its columns: 't', 'y'"},
        {"two_roles", "block", "t,y\na,1\n", {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"T"}}}, {},
         "column 't' is given two roles"},
        {"role_of_another_design", "complete", "t,y\na,1\n", {{"response", {"y"}}, {"treatment", {"t"}}, {"a", {"t"}}}, {},
         "the complete design has no a column"},
        {"no_rows", "complete", "t,y\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {}, "t.csv has no rows below its header"},
        // Labels reach JSON, charts and the window: their bytes must be UTF-8,
        // and in messages they are escaped and cut.
        {"label_not_utf8", "complete", "t,y\na,1\n\xff\xfe,2\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 3, column 't': the label '\\xff\\xfe' is not valid UTF-8 (save the table as UTF-8)"},
        {"response_name_not_utf8", "complete", "\nt,y\xc3\na,1\n", {{"response", {"y\xc3"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 2 (the header), column 2: the name 'y\\xc3' is not valid UTF-8 (save the table as UTF-8)"},
        {"layout_column_name_not_utf8", "orthogonal", "A\xed\xa0\x80,y\n1,1\n2,2\n",
         {{"response", {"y"}}, {"factors", {"A\xed\xa0\x80"}}}, {},
         "t.csv, line 1 (the header), column 1: the name 'A\\xed\\xa0\\x80' is not valid UTF-8 (save the table as UTF-8)"},
        {"label_escaped_and_cut", "block", "N,B,Yield\n\x1b[2J0123456789012345678901234567890123456789,1,1\n"
         "\x1b[2J0123456789012345678901234567890123456789,1,2\n", block, {},
         "treatment '\\x1b[2J012345678901234567890123456789012345...' in block '1' has 2 observations (line 2, line 3); "
         "it takes one"},
        {"column_list_cut", "complete", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v\n", {{"response", {"y"}}, {"treatment", {"t"}}},
         {}, "t.csv has no column 'y' for the response; its columns: 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', "
             "'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't' and 2 more"},
        // With semicolons a comma is the decimal separator, and a point beside it may separate thousands.
        {"point_beside_decimal_comma", "complete", "t;y\na;1.234\na;12,5\n", {{"response", {"y"}}, {"treatment", {"t"}}}, {},
         "t.csv, line 2, column 'y': '1.234' has a point, but line 3 has '12,5' with a decimal comma: is the point a "
         "thousands separator? Write every number of the column with one decimal separator"},
    };
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextTable table = ReadCsv(c.csv, "t.csv");
        try {
            import::ArrangeOptions options{c.sort};
            options.checks = c.checks;
            const import::ImportedTable imported = import::Arrange(c.design, table, c.roles, options);
            EXPECT_EQ(imported.sizes, c.sizes);
            EXPECT_EQ(*imported.dataText, c.result);
        } catch (const ImportError& error) {
            EXPECT_TRUE(c.sizes.empty()) << error.what();
            EXPECT_EQ(error.what(), c.result);
        }
    }
}

// The model reads a trial's labels by factor: the environments as site/year
// pairs, site-major, and the blocks environment by environment.
TEST(Arrange, MultiEnvironmentLabelsEachFactor)
{
    const TextTable table = ReadCsv("site,year,t,b,y\nS2,01,a,1,1\nS2,01,b,1,2\nS2,01,a,2,3\nS2,01,b,2,4\n"
                                    "S1,02,a,I,5\nS1,02,b,I,6\nS1,02,a,II,7\nS1,02,b,II,8\nS1,01,a,I,1\n"
                                    "S1,01,b,I,2\nS1,01,a,II,3\nS1,01,b,II,4\nS2,02,a,1,5\nS2,02,b,1,6\n"
                                    "S2,02,a,2,7\nS2,02,b,2,8\n",
                                    "t.csv");
    const import::ImportedTable imported = import::Arrange(
        "multi-environment", table,
        {{"response", {"y"}}, {"environment", {"site"}}, {"year", {"year"}}, {"treatment", {"t"}}, {"block", {"b"}}});
    std::map<std::string, std::vector<std::string>> labels;
    for (const import::FactorLabels& factor : imported.labels)
        labels[factor.factor] = factor.labels;
    EXPECT_EQ(labels["environments"], (std::vector<std::string>{"S2/01", "S2/02", "S1/01", "S1/02"}));
    EXPECT_EQ(labels["treatments"], (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(labels["blocks"], (std::vector<std::string>{"1", "2", "1", "2", "I", "II", "I", "II"}));
    EXPECT_EQ(imported.sizes, (std::vector<std::int32_t>{2, 4, 2, 2}));
}

TEST(Arrange, PointRefusedWhenTheUserSaysDecimalComma)
{
    const TextTable table = ReadCsv("t;y\na;1.234\n", "t.csv", {0, true});
    EXPECT_THROW(
        {
            try {
                import::Arrange("complete", table, {{"response", {"y"}}, {"treatment", {"t"}}});
            } catch (const ImportError& error) {
                EXPECT_STREQ(error.what(), "t.csv, line 2, column 'y': '1.234' has a point where numbers have a decimal comma");
                throw;
            }
        },
        ImportError);
}

// Nothing beyond 1 MB at a time, as on a system out of memory.
class ScantMemory final : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (bytes > (1 << 20))
            throw std::bad_alloc();
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override
    {
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

TEST(Tables, RunningOutOfMemoryIsAnImportError)
{
    std::string csv = "t,y\n";
    for (int row = 0; row < 200000; ++row)
        csv += "a,1\n";
    const TextTable table = ReadCsv(csv, "big.csv");
    ScantMemory scant;
    std::pmr::memory_resource* const earlier = std::pmr::set_default_resource(&scant);
    const auto message = [](auto read) {
        try {
            read();
        } catch (const ImportError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { ReadCsv(csv, "big.csv"); }), "not enough memory to read big.csv");
    EXPECT_EQ(message([&] { import::Arrange("complete", table, {{"response", {"y"}}, {"treatment", {"t"}}}); }),
              "not enough memory to read big.csv");
    std::pmr::set_default_resource(earlier);
}

TEST(Arrange, LabelsFollowTheLevelNumbers)
{
    const TextTable table = ReadCsv("t,b,y\nB,2,1\nA,1,2\nB,1,3\nA,2,4\n", "t.csv");
    const auto first = import::Arrange("nested", table, {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}});
    ASSERT_EQ(first.labels.size(), 2u);
    EXPECT_EQ(first.labels[0].factor, "treatments");
    EXPECT_EQ(first.labels[0].labels, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(first.labels[1].labels, (std::vector<std::string>{"2", "1", "1", "2"}));
    const auto sorted =
        import::Arrange("nested", table, {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}}, {true});
    EXPECT_EQ(sorted.labels[1].labels, (std::vector<std::string>{"1", "2", "1", "2"}));
    EXPECT_EQ(*sorted.dataText, "2\n4\n3\n1\n");
}

// The covariate's cells follow their responses into the reading order
// (treatment, then block, each numbered as first met: B before A, block 2
// before 1), each with its line; a lost response's cell, and
// an absent plot's place, are not read.
TEST(Arrange, CovariateCellsFollowTheirResponses)
{
    const TextTable table = ReadCsv("t,b,y,x\nB,2,1,b2\nA,1,2,a1\nB,1,NA,n/a\nA,2,4, a2 \n", "t.csv");
    const import::Roles roles{{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}, {"covariate", {"x"}}};
    const import::ImportedTable arranged = import::Arrange("block", table, roles);
    EXPECT_EQ(*arranged.dataText, "1 NA\n4 2\n");
    ASSERT_TRUE(arranged.covariate);
    EXPECT_EQ(arranged.covariate->name, "x");
    EXPECT_EQ(arranged.covariate->cells, (std::vector<std::string>{"b2", "", "a2", "a1"}));
    EXPECT_EQ(arranged.covariate->rows, (std::vector<std::int64_t>{2, 0, 5, 3}));
    // A block with an absent plot in a two-factor design: nothing to read there.
    const TextTable absent = ReadCsv("a,b,y,x\n1,1,5,7\n1,2,6,8\n2,1,7,9\n", "t.csv");
    const import::ImportedTable lost =
        import::Arrange("two-factor", absent, {{"response", {"y"}}, {"a", {"a"}}, {"b", {"b"}}, {"covariate", {"x"}}});
    EXPECT_EQ(lost.covariate->rows, (std::vector<std::int64_t>{2, 3, 4, 0}));
    // Without the role, no covariate; a column given two roles is refused.
    EXPECT_FALSE(import::Arrange("block", table, {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}}).covariate);
    EXPECT_THROW(import::Arrange("block", table, {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}},
                                                  {"covariate", {"y"}}}),
                 import::ImportError);
}

TEST(Arrange, GuessesRolesFromNames)
{
    EXPECT_EQ(import::GuessRoles("block", {"Plot", "Yield", "Variety", "Rep"}),
              (Roles{{"response", {"Yield"}}, {"treatment", {"Variety"}}, {"block", {"Rep"}}}));
    EXPECT_EQ(import::GuessRoles("split", {"p", "q", "r", "s"}),
              (Roles{{"response", {"s"}}, {"main", {"p"}}, {"sub", {"q"}}, {"block", {"r"}}}));
    EXPECT_EQ(import::GuessRoles("orthogonal", {"A", "B", "C", "yield"}),
              (Roles{{"response", {"yield"}}, {"factors", {"A", "B", "C"}}}));
}

// A 5-variety, 4-block trial (rows 2 to 21) with one label respelled: the
// rows it is on, and what the respelling is.
std::string TrialWith(const std::map<int, std::string>& respelled)
{
    const std::vector<std::string> varieties{"Local check", "Tugela", "Kariega", "Duzi", "Elands"};
    std::string csv = "variety,block,yield\n";
    int line = 2;
    for (int block = 1; block <= 4; ++block) {
        for (const std::string& variety : varieties) {
            const auto other = respelled.find(line);
            csv += (other != respelled.end() && variety == "Local check" ? other->second : variety) + "," +
                   std::to_string(block) + "," + std::to_string(line) + "\n";
            ++line;
        }
    }
    return csv;
}

// Labels that differ only in how they were typed are refused, naming both
// spellings, or merged into the spelling most rows have; labels that differ
// in any other way are levels of their own.
TEST(Arrange, LabelsSpelledTwoWays)
{
    const Roles roles{{"response", {"yield"}}, {"treatment", {"variety"}}, {"block", {"block"}}};
    struct Case {
        const char* name;
        std::string other;  // the spelling on line 12 (block 3's first plot)
        std::string refusal;  // empty: a level of its own, or the same one
    };
    const std::string bom = "\xEF\xBB\xBF", zeroWidth = "\xE2\x80\x8B", noBreak = "\xC2\xA0";
    const std::vector<Case> cases{
        {"case", "Local Check", "treatment 'Local Check' (line 12, 1 plot) and 'Local check' (lines 2, 7, 17, 3 plots)"},
        {"inner_blanks", "Local  check", "treatment 'Local  check' (line 12, 1 plot) and 'Local check' (lines 2, 7, 17, 3 plots)"},
        {"trailing_dot", "Local check.", "treatment 'Local check.' (line 12, 1 plot) and 'Local check' (lines 2, 7, 17, 3 plots)"},
        {"zero_width_inside", "Local" + zeroWidth + " check",
         "treatment 'Local<U+200B> check' (line 12, 1 plot) and 'Local check' (lines 2, 7, 17, 3 plots)"},
        {"all_capitals", "LOCAL CHECK", "treatment 'LOCAL CHECK' (line 12, 1 plot) and 'Local check' (lines 2, 7, 17, 3 plots)"},
        // Marks at a label's edge are no part of it: the same level, not refused.
        {"byte_order_mark_before", bom + "Local check", ""},
        {"no_break_space_after", "Local check" + noBreak, ""},
        {"zero_width_space_before", zeroWidth + "Local check", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextTable table = ReadCsv(TrialWith({{12, c.other}}), "t.csv");
        const std::string full =
            c.refusal + ": spell them alike or use --merge-case (--exact-case if they are different levels)";
        try {
            const import::ImportedTable imported = import::Arrange("block", table, roles);
            EXPECT_EQ(c.refusal, "");
            EXPECT_EQ(imported.sizes, (std::vector<std::int32_t>{5, 4}));
            EXPECT_EQ(imported.labels[0].labels.front(), "Local check");
        } catch (const import::SpellingError& error) {
            EXPECT_EQ(error.what(), full);
            EXPECT_EQ(error.Conflict(), c.refusal);
            EXPECT_TRUE(error.Mergeable());
        }
        ArrangeOptions merge;
        merge.mergeSpellings = true;
        const import::ImportedTable merged = import::Arrange("block", table, roles, merge);
        EXPECT_EQ(merged.sizes, (std::vector<std::int32_t>{5, 4}));
        EXPECT_EQ(merged.labels[0].labels, (std::vector<std::string>{"Local check", "Tugela", "Kariega", "Duzi", "Elands"}));
        // Line 12 (block 3) keeps its value in the merged level's place.
        EXPECT_EQ(merged.dataText->substr(0, 10), "2 7 12 17\n");
    }
    // Three spellings, the rarer first (equally rare ones as they come); blocks within a treatment.
    {
        const TextTable table = ReadCsv(TrialWith({{7, "local check"}, {12, "LOCAL CHECK"}, {17, "LOCAL CHECK"}}), "t.csv");
        try {
            import::Arrange("block", table, roles);
            ADD_FAILURE() << "arranged";
        } catch (const import::SpellingError& error) {
            EXPECT_EQ(error.Conflict(), "treatment 'Local check' (line 2, 1 plot), 'local check' (line 7, 1 plot) "
                                        "and 'LOCAL CHECK' (lines 12, 17, 2 plots)");
        }
        ArrangeOptions merge;
        merge.mergeSpellings = true;
        EXPECT_EQ(import::Arrange("block", table, roles, merge).labels[0].labels.front(), "LOCAL CHECK");
    }
    // Genotypes whose case is their meaning: refused as they stand, levels of their own when exact.
    {
        const TextTable genotypes = ReadCsv("g,b,y\nAA,1,1\nAa,1,2\naa,1,3\nAA,2,4\nAa,2,5\naa,2,6\n", "t.csv");
        const Roles byGenotype{{"response", {"y"}}, {"treatment", {"g"}}, {"block", {"b"}}};
        EXPECT_THROW(import::Arrange("block", genotypes, byGenotype), import::SpellingError);
        ArrangeOptions exact;
        exact.exactSpellings = true;
        const import::ImportedTable imported = import::Arrange("block", genotypes, byGenotype, exact);
        EXPECT_EQ(imported.labels[0].labels, (std::vector<std::string>{"AA", "Aa", "aa"}));
        EXPECT_EQ(*imported.dataText, "1 4\n2 5\n3 6\n");
    }
    // Letter case beyond ASCII: Latin-1, Greek, Cyrillic.
    for (const auto& [one, other] : std::vector<std::pair<std::string, std::string>>{
             {"Élevé", "éLEVÉ"}, {"Ωμέγα", "ΩΜΈΓΑ"}, {"Пшеница", "пшеница"}}) {
        SCOPED_TRACE(one);
        const TextTable table = ReadCsv("t,y\n" + one + ",1\n" + other + ",2\n" + one + ",3\n", "t.csv");
        EXPECT_THROW(import::Arrange("complete", table, {{"response", {"y"}}, {"treatment", {"t"}}}), import::SpellingError);
    }
    const TextTable nested = ReadCsv("t,b,y\nA,b1,1\nA,B1,2\nB,b1,3\nB,b2,4\n", "t.csv");
    EXPECT_THROW(
        try {
            import::Arrange("nested", nested, {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}});
        } catch (const import::SpellingError& error) {
            EXPECT_EQ(error.Conflict(), "block 'b1' (line 2, 1 plot) and 'B1' (line 3, 1 plot) of treatment 'A'");
            throw;
        },
        import::SpellingError);
}

// Marks a copy leaves at a cell's edge are no part of a column's name or a
// number either; inside a number they are no number.
TEST(Arrange, InvisibleMarksAtCellEdges)
{
    const TextTable table = ReadCsv("t,\xE2\x80\x8By\na,1\xC2\xA0\na,\xEF\xBB\xBF" "2\nb,3\nb,4\n", "t.csv");
    EXPECT_EQ(*import::Arrange("complete", table, {{"response", {"y"}}, {"treatment", {"t"}}}).dataText, "1 2\n3 4\n");
    const TextTable inside = ReadCsv("t,y\na,1\xE2\x80\x8B" "5\na,2\n", "t.csv");
    EXPECT_THROW(import::Arrange("complete", inside, {{"response", {"y"}}, {"treatment", {"t"}}}), ImportError);
}

// A label mistyped beyond its case makes a level of one plot where each has
// several: refused in the designs that would take the others as lost; not
// where a factor has only two plots a level (a block of two treatments with
// one plot lost is the classic missing plot).
TEST(Arrange, LevelOfOnePlotWhereEachHasSeveral)
{
    const Roles roles{{"response", {"yield"}}, {"treatment", {"variety"}}, {"block", {"block"}}};
    const TextTable table = ReadCsv(TrialWith({{12, "Lcal check"}}), "t.csv");
    try {
        import::Arrange("block", table, roles);
        ADD_FAILURE() << "arranged";
    } catch (const import::SpellingError& error) {
        EXPECT_EQ(error.Conflict(), "treatment 'Lcal check' (line 12, 1 plot) where others have up to 4 plots: it "
                                    "would have 3 of its 4 plots lost");
        EXPECT_FALSE(error.Mergeable());
    }
    // Its lost plots given rows of their own: a level the user means.
    std::string kept = TrialWith({{12, "Lcal check"}});
    kept += "Lcal check,1,\nLcal check,2,\nLcal check,4,\n";
    EXPECT_EQ(import::Arrange("block", ReadCsv(kept, "t.csv"), roles).sizes, (std::vector<std::int32_t>{6, 4}));
    // Where absent plots cannot be lost, the mistyped level is named rather than the cells it lacks.
    try {
        import::Arrange("subsamples", table, roles);
        ADD_FAILURE() << "arranged";
    } catch (const import::SpellingError& error) {
        EXPECT_STREQ(error.what(), "treatment 'Lcal check' (line 12, 1 plot) where others have up to 4 plots: spell it "
                                   "as the level it belongs to");
    }
    const TextTable two = ReadCsv("t,b,y\nA,1,1\nB,1,2\nA,2,3\nB,2,4\nA,3,5\n", "t.csv");
    EXPECT_EQ(import::Arrange("block", two, {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}}).sizes,
              (std::vector<std::int32_t>{2, 3}));
}

// Column names in six languages, in any case and with or without accents;
// a site, a year or a plot number is never taken for a role.
TEST(Arrange, GuessesRolesFromNamesInSixLanguages)
{
    struct Case {
        const char* design;
        std::vector<std::string> header;
        Roles roles;
    };
    const std::vector<Case> cases{
        {"block", {"Parzelle", "Wiederholung", "Sorte", "Ertrag (dt/ha)"},
         {{"response", {"Ertrag (dt/ha)"}}, {"treatment", {"Sorte"}}, {"block", {"Wiederholung"}}}},
        {"block", {"Parcelle", "Répétition", "Variété", "Rendement"},
         {{"response", {"Rendement"}}, {"treatment", {"Variété"}}, {"block", {"Répétition"}}}},
        {"block", {"PARCELA", "REPETICIÓN", "TRATAMIENTO", "RENDIMIENTO"},
         {{"response", {"RENDIMIENTO"}}, {"treatment", {"TRATAMIENTO"}}, {"block", {"REPETICIÓN"}}}},
        {"block", {"parcela", "bloco", "tratamento", "produtividade"},
         {{"response", {"produtividade"}}, {"treatment", {"tratamento"}}, {"block", {"bloco"}}}},
        {"block", {"Parcella", "Blocco", "Varietà", "Resa"},
         {{"response", {"Resa"}}, {"treatment", {"Varietà"}}, {"block", {"Blocco"}}}},
        {"block", {"Site", "Year", "Entry", "Rep", "Yield"},
         {{"response", {"Yield"}}, {"treatment", {"Entry"}}, {"block", {"Rep"}}}},
        {"complete", {"Ort", "Jahr", "Genotyp", "Messwert"}, {{"response", {"Messwert"}}, {"treatment", {"Genotyp"}}}},
        {"block", {"Behandlung", "Bloque", "Rendimento"},
         {{"response", {"Rendimento"}}, {"treatment", {"Behandlung"}}, {"block", {"Bloque"}}}},
        {"latin-square", {"Ligne", "Colonne", "Traitement", "Rendement"},
         {{"response", {"Rendement"}}, {"row", {"Ligne"}}, {"column", {"Colonne"}}, {"treatment", {"Traitement"}}}},
        {"split", {"Bloque", "Parcela principal", "Subparcela", "Rendimiento"},
         {{"response", {"Rendimiento"}}, {"main", {"Parcela principal"}}, {"sub", {"Subparcela"}}, {"block", {"Bloque"}}}},
        {"two-factor", {"Faktor A", "Faktor B", "Wert"}, {{"response", {"Wert"}}, {"a", {"Faktor A"}}, {"b", {"Faktor B"}}}},
        // A trial's year is its environment, unless a site column is the environment and the year crosses it.
        {"multi-environment", {"year", "block", "plot", "variety", "yield"},
         {{"response", {"yield"}}, {"environment", {"year"}}, {"treatment", {"variety"}}, {"block", {"block"}}}},
        {"multi-environment", {"Standort", "Jahr", "Sorte", "Wiederholung", "Ertrag"},
         {{"response", {"Ertrag"}}, {"environment", {"Standort"}}, {"year", {"Jahr"}}, {"treatment", {"Sorte"}},
          {"block", {"Wiederholung"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.front());
        EXPECT_EQ(import::GuessRoles(c.design, c.header), c.roles);
    }
}

// Where the names decide nothing, the guess says what decided it.
TEST(Arrange, GuessTellsWhatDecidedEachRole)
{
    using import::GuessBasis;
    const TextTable named = ReadCsv("Sorte,Wdh,Ertrag\na,1,5\nb,1,6\na,2,7\nb,2,8\n", "t.csv");
    EXPECT_EQ(import::GuessRolesWithBasis("block", named).basis,
              (std::map<std::string, GuessBasis>{
                  {"response", GuessBasis::name}, {"treatment", GuessBasis::name}, {"block", GuessBasis::name}}));
    const TextTable unnamed = ReadCsv("p,q,r\na,1,5\nb,1,6\na,2,7\nb,2,8\n", "t.csv");
    const import::RoleGuess guess = import::GuessRolesWithBasis("block", unnamed);
    EXPECT_EQ(guess.roles, (Roles{{"response", {"r"}}, {"treatment", {"p"}}, {"block", {"q"}}}));
    EXPECT_EQ(guess.basis, (std::map<std::string, GuessBasis>{
                               {"response", GuessBasis::content}, {"treatment", GuessBasis::content}, {"block", GuessBasis::content}}));
    TextTable header;
    header.header = {"p", "q", "r"};
    EXPECT_EQ(import::GuessRolesWithBasis("block", header).basis.at("block"), GuessBasis::order);
}

// The data view's margins, from each design's layout: labels where the run
// came from a table, numbers where it did not.
TEST(DataGrid, MarginsOfEachLayout)
{
    struct Case {
        const char* design;
        std::vector<std::int32_t> sizes;
        std::vector<import::FactorLabels> labels;
        std::string rowTitle, columnTitle;
        std::vector<std::string> rows, columns;
    };
    const std::vector<Case> cases{
        {"complete", {2, 3}, {}, "treatment", "replication", {"1", "2"}, {"1", "2", "3"}},
        {"block", {2, 2}, {{"treatments", {"N0", "N50"}}, {"blocks", {"I", "II"}}}, "treatment", "block",
         {"N0", "N50"}, {"I", "II"}},
        {"subsamples", {2, 2, 2}, {}, "treatment / subsample", "block", {"1 / 1", "1 / 2", "2 / 1", "2 / 2"}, {"1", "2"}},
        {"nested", {2, 2, 3}, {{"treatments", {"A", "B"}}, {"blocks", {"a1", "a2", "b1", "b2"}}}, "treatment / block",
         "subsample", {"A / a1", "A / a2", "B / b1", "B / b2"}, {"1", "2", "3"}},
        {"nested", {2, 2, 1}, {}, "treatment / block", "subsample", {"1 / 1", "1 / 2", "2 / 1", "2 / 2"}, {"1"}},
        {"two-factor", {2, 2, 2}, {{"A", {"lo", "hi"}}, {"B", {"dry", "wet"}}}, "A / replication", "B",
         {"lo / 1", "lo / 2", "hi / 1", "hi / 2"}, {"dry", "wet"}},
        {"split-split", {2, 1, 2, 2}, {}, "main / sub / sub-sub-treatment", "block",
         {"1 / 1 / 1", "1 / 1 / 2", "2 / 1 / 1", "2 / 1 / 2"}, {"1", "2"}},
        {"latin-square", {2}, {{"rows", {"r1", "r2"}}, {"columns", {"c1", "c2"}}}, "layout row, then observation row",
         "column", {"layout r1", "layout r2", "r1", "r2"}, {"c1", "c2"}},
        {"orthogonal", {2, 1, 2, 2, 1}, {{"treatments", {"1/1", "2/2"}}, {"A", {"1", "2"}}, {"D", {"1", "2"}}},
         "treatment", "level codes, then replications", {"1/1", "2/2"}, {"A", "D", "replication 1"}},
        {"multi-environment", {2, 2, 3}, {{"treatments", {"a", "b"}}, {"environments", {"1996", "1997"}}},
         "environment / treatment", "block", {"1996 / a", "1996 / b", "1997 / a", "1997 / b"}, {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        import::ReadData data{c.design, c.sizes, {}, c.labels, nullptr};
        const import::DataGrid grid = import::MakeGrid(data);
        EXPECT_EQ(grid.rowTitle, c.rowTitle);
        EXPECT_EQ(grid.columnTitle, c.columnTitle);
        EXPECT_EQ(grid.rowLabels, c.rows);
        EXPECT_EQ(grid.columnLabels, c.columns);
    }
}

// A table's labels reach the model's factors by name: every factor the model
// compares is the factor of one of the design's table roles.
TEST(Catalogue, ModelFactorsAreTableFactors)
{
    for (const DesignInfo& design : Designs()) {
        SCOPED_TRACE(design.id);
        ASSERT_FALSE(design.table.roles.empty());
        if (design.model == nullptr || design.model->path != ModelPath::Layout)
            continue;
        for (const LayoutFactor& factor : design.model->layout.factors) {
            EXPECT_TRUE(std::any_of(design.table.roles.begin(), design.table.roles.end(),
                                    [&](const TableRole& role) { return role.factor == factor.name; }))
                << factor.name;
        }
    }
}

// The worked examples written as long tables: the report must be the
// positional file's, line for line.
struct Example {
    std::string design;
    std::vector<std::int32_t> sizes;
    std::vector<std::string> numbers;  // the data file's words, in its reading order
};

Example ReadExample(const std::string& design)
{
    const std::filesystem::path directory = std::filesystem::path(ORVANE_TEST_DATA) / design / "worked_example";
    Example example{design, {}, {}};
    std::ifstream settings(directory / "case.txt");
    for (std::string line; std::getline(settings, line);) {
        if (line.starts_with("sizes ")) {
            std::istringstream sizes(line.substr(6));
            for (std::int32_t size; sizes >> size;)
                example.sizes.push_back(size);
        }
    }
    std::ifstream data(directory / "data.txt");
    for (std::string word; data >> word;)
        example.numbers.push_back(word);
    return example;
}

// Rows of role labels and a response, and the roles that name the columns.
struct LongTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    Roles roles;
};

// Level numbers as labels: "10" after "9" once sorted.
LongTable Lengthen(const Example& e)
{
    const auto& s = e.sizes;
    LongTable table;
    const auto label = [](std::int64_t level) { return std::to_string(level + 1); };
    // Each number's levels by the design's reading order, outer first.
    const auto add = [&](std::vector<std::int64_t> levels, std::size_t k) {
        std::vector<std::string> row;
        for (const std::int64_t level : levels)
            row.push_back(label(level));
        row.push_back(e.numbers[k]);
        table.rows.push_back(std::move(row));
    };
    const std::string& d = e.design;
    if (d == "orthogonal") {
        const std::int64_t m = s[3], r = s[4], width = m + r;
        for (std::int64_t c = 0; c < m; ++c)
            table.header.push_back("C" + std::to_string(c + 1));
        for (std::size_t t = 0; t * width < e.numbers.size(); ++t) {
            for (std::int64_t k = 0; k < r; ++k) {
                std::vector<std::string> row(e.numbers.begin() + static_cast<std::ptrdiff_t>(t * width),
                                             e.numbers.begin() + static_cast<std::ptrdiff_t>(t * width + m));
                row.push_back(e.numbers[t * width + m + k]);
                table.rows.push_back(std::move(row));
            }
        }
        table.header.push_back("yield");
        table.roles = {{"response", {"yield"}}, {"factors", {}}, {"columns", {}}};
        for (std::int64_t c = 0; c < m; ++c)
            table.roles[c < s[1] ? "factors" : "columns"].push_back("C" + std::to_string(c + 1));
        return table;
    }
    for (std::size_t k = 0; k < e.numbers.size(); ++k) {
        const auto p = static_cast<std::int64_t>(k);
        if (d == "complete")
            add({p / s[1]}, k);
        else if (d == "block")
            add({p / s[1], p % s[1]}, k);
        else if (d == "subsamples")  // n, m, h: treatment, subsample, block
            add({p / (s[2] * s[1]), p % s[1]}, k);
        else if (d == "nested")  // n, h, m: treatment, block, subsample
            add({p / (s[1] * s[2]), (p / s[2]) % s[1]}, k);
        else if (d == "two-factor")  // n, m, r: A, replication, B
            add({p / (s[2] * s[1]), p % s[1]}, k);
        else if (d == "two-factor-block")  // n, m, r: A, B, block
            add({p / (s[1] * s[2]), (p / s[2]) % s[1], p % s[2]}, k);
        else if (d == "split")  // n, h, m: main, sub, block
            add({p / (s[1] * s[2]), (p / s[2]) % s[1], p % s[2]}, k);
    }
    std::vector<std::string> roles;
    for (const import::RoleInfo& role : import::DesignRoles(d)) {
        if (role.name != "response" && !role.optional)
            roles.push_back(role.name);
    }
    table.header = roles;
    table.header.push_back("yield");
    table.roles = {{"response", {"yield"}}};
    for (const std::string& role : roles)
        table.roles[role] = {role};
    return table;
}

// Rows reordered as a user might keep them: the k-th rows of all cells
// together, the cells' order scrambled, each cell's own rows in order.
std::vector<std::vector<std::string>> Scramble(std::vector<std::vector<std::string>> rows, std::size_t labels)
{
    std::map<std::vector<std::string>, int> seen;
    std::vector<std::pair<std::pair<int, std::size_t>, std::vector<std::string>>> keyed;
    for (auto& row : rows) {
        const std::vector<std::string> cell(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(labels));
        const int k = seen[cell]++;
        keyed.push_back({{k, std::hash<std::string>{}(cell.back() + cell.front()) % 7}, std::move(row)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<std::string>> scrambled;
    for (auto& [key, row] : keyed)
        scrambled.push_back(std::move(row));
    return scrambled;
}

std::string Csv(const LongTable& table, const std::vector<std::vector<std::string>>& rows, char separator,
                bool decimalComma)
{
    std::string text;
    const auto line = [&](const std::vector<std::string>& cells, bool numbers) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::string cell = cells[i];
            if (numbers && decimalComma && i + 1 == cells.size())
                std::replace(cell.begin(), cell.end(), '.', ',');
            text += (i > 0 ? std::string(1, separator) : "") + "\"" + cell + "\"";
        }
        text += "\r\n";
    };
    line(table.header, false);
    for (const auto& row : rows)
        line(row, true);
    return text;
}

class SameReport : public ::testing::TestWithParam<std::string> {};

TEST_P(SameReport, AsThePositionalFile)
{
    const Example example = ReadExample(GetParam());
    const std::string path =
        (std::filesystem::path(ORVANE_TEST_DATA) / GetParam() / "worked_example" / "data.txt").string();
    const testing::Outcome expected = testing::RunOnFile(GetParam(), example.sizes, path);
    const LongTable table = Lengthen(example);
    const std::size_t labels = table.header.size() - 1;
    struct Variant {
        char separator;
        bool decimalComma;
        bool scrambled;
    };
    for (const Variant variant : {Variant{',', false, false}, Variant{';', true, true}, Variant{'\t', true, false}}) {
        SCOPED_TRACE(std::string(1, variant.separator));
        const auto rows = variant.scrambled ? Scramble(table.rows, labels) : table.rows;
        const TextTable text = ReadCsv(Csv(table, rows, variant.separator, variant.decimalComma), "long.csv");
        const import::ImportedTable imported = import::Arrange(GetParam(), text, table.roles, {variant.scrambled});
        EXPECT_EQ(imported.sizes, example.sizes);

        Report report(".");
        RunInputs inputs;
        inputs.sizes = imported.sizes;
        inputs.dataFile = imported.name;
        inputs.dataText = imported.dataText;
        RunAnalysis(*FindDesign(GetParam()), inputs, report);
        EXPECT_EQ(report.Warnings(), expected.warnings);
        EXPECT_EQ(report.TakeLines(), expected.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, SameReport,
                         ::testing::Values("complete", "block", "subsamples", "nested", "two-factor",
                                           "two-factor-block", "split", "orthogonal"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace orvane
