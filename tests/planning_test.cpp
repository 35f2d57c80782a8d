// Field plans: layouts, numbering, the stored book of a seed, the book read
// back through the table import, label errors and the randomisation's
// uniformity.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <set>
#include <sstream>

#include "import/table.h"
#include "planning/plan.h"
#include "test_size.h"

namespace orvane::planning {
namespace {

Plan Make(std::string design, std::vector<std::int32_t> sizes, std::uint64_t seed = 1, std::int32_t first = 101,
          bool serpentine = false, std::map<std::string, std::vector<std::string>> levels = {})
{
    PlanRequest request;
    request.design = std::move(design);
    request.sizes = std::move(sizes);
    request.seed = seed;
    request.firstPlot = first;
    request.serpentine = serpentine;
    request.levels = std::move(levels);
    return MakePlan(request);
}

// Each group of plots (by `key`) holds every combination of the factors at
// `factors` exactly once, and every plot of a group agrees on `fixed`.
template <typename Key>
void ExpectEachOnce(const Plan& plan, Key key, std::vector<std::size_t> factors, std::int64_t combinations,
                    std::vector<std::size_t> fixed = {})
{
    std::map<decltype(key(plan.plots[0])), std::set<std::vector<std::int32_t>>> seen;
    std::map<decltype(key(plan.plots[0])), std::vector<std::int32_t>> agreed;
    for (const Plot& plot : plan.plots) {
        std::vector<std::int32_t> combination, same;
        for (const std::size_t f : factors)
            combination.push_back(plot.levels[f]);
        for (const std::size_t f : fixed)
            same.push_back(plot.levels[f]);
        EXPECT_TRUE(seen[key(plot)].insert(combination).second) << plan.design << ": a combination twice";
        const auto [at, fresh] = agreed.emplace(key(plot), same);
        EXPECT_EQ(at->second, same) << plan.design << ": a group mixes what it must hold fixed";
    }
    for (const auto& [group, combinations_] : seen)
        EXPECT_EQ(static_cast<std::int64_t>(combinations_.size()), combinations) << plan.design;
}

TEST(Planning, EachDesignLaysOutItsRandomisation)
{
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const Plan complete = Make("complete", {4, 3}, seed);
        ExpectEachOnce(complete, [](const Plot& p) { return p.replication; }, {0}, 4);
        const Plan twoFactor = Make("two-factor", {2, 3, 2}, seed);
        ExpectEachOnce(twoFactor, [](const Plot& p) { return p.replication; }, {0, 1}, 6);
        const Plan nested = Make("nested", {3, 4, 2}, seed);
        ExpectEachOnce(nested, [](const Plot& p) { return p.unit; }, {0}, 3);
        EXPECT_EQ(nested.plots.size(), 12u);
        ExpectEachOnce(Make("block", {5, 3}, seed), [](const Plot& p) { return p.block; }, {0}, 5);
        ExpectEachOnce(Make("subsamples", {3, 2, 4}, seed), [](const Plot& p) { return p.block; }, {0}, 3);
        ExpectEachOnce(Make("two-factor-block", {2, 3, 2}, seed), [](const Plot& p) { return p.block; }, {0, 1}, 6);
        const Plan split = Make("split", {3, 4, 2}, seed);
        ExpectEachOnce(split, [](const Plot& p) { return p.block; }, {0, 1}, 12);
        ExpectEachOnce(split, [](const Plot& p) { return std::pair(p.block, p.unit); }, {1}, 4, {0});
        const Plan splitSplit = Make("split-split", {2, 3, 2, 2}, seed);
        ExpectEachOnce(splitSplit, [](const Plot& p) { return std::tuple(p.block, p.unit, p.subUnit); }, {2}, 2,
                       {0, 1});
        ExpectEachOnce(splitSplit, [](const Plot& p) { return std::pair(p.block, p.unit); }, {1, 2}, 6, {0});
        const Plan strip = Make("strip", {3, 4, 2}, seed);
        ExpectEachOnce(strip, [](const Plot& p) { return p.block; }, {0, 1}, 12);
        ExpectEachOnce(strip, [](const Plot& p) { return p.y; }, {1}, 4, {0});                     // A's strips
        ExpectEachOnce(strip, [](const Plot& p) { return std::pair(p.block, p.x); }, {0}, 3, {1});  // B's strips
        // Each environment's blocks, numbered within it, each randomised apart.
        const Plan met = Make("multi-environment", {4, 3, 2}, seed);
        const auto environmentBlock = [&met](const Plot& p) {
            return std::pair(p.environment, BlockInEnvironment(met, p));
        };
        ExpectEachOnce(met, environmentBlock, {0}, 4);
        std::set<std::pair<std::int32_t, std::int32_t>> blocks;
        for (const Plot& plot : met.plots)
            blocks.insert(environmentBlock(plot));
        EXPECT_EQ(blocks, (std::set<std::pair<std::int32_t, std::int32_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}));
        const Plan latin = Make("latin-square", {seed % 2 == 0 ? 5 : 8}, seed);
        const std::int64_t n = latin.sizes[0];
        ExpectEachOnce(latin, [](const Plot& p) { return p.y; }, {0}, n);
        ExpectEachOnce(latin, [](const Plot& p) { return p.x; }, {0}, n);
        // Main plots and sub-plots lie side by side in their block.
        for (std::size_t i = 1; i < splitSplit.plots.size(); ++i) {
            const Plot &a = splitSplit.plots[i - 1], &b = splitSplit.plots[i];
            if (a.block == b.block && a.unit == b.unit) {
                EXPECT_EQ(b.x, a.x + 1);
            }
        }
    }
}

TEST(Planning, NumbersPlotsByBlockAndRow)
{
    struct Case {
        std::string design;
        std::vector<std::int32_t> sizes;
        std::int32_t first;
        bool serpentine;
        std::vector<std::int64_t> numbers;  // by place: block after block, left to right
    };
    const std::vector<Case> cases{
        {"block", {3, 3}, 101, false, {101, 102, 103, 201, 202, 203, 301, 302, 303}},
        {"block", {3, 3}, 101, true, {101, 102, 103, 203, 202, 201, 301, 302, 303}},
        {"block", {3, 2}, 1001, true, {1001, 1002, 1003, 2003, 2002, 2001}},
        {"block", {3, 2}, 1, true, {1, 2, 3, 6, 5, 4}},
        {"latin-square", {2}, 101, true, {101, 102, 202, 201}},
        {"latin-square", {2}, 1, false, {1, 2, 3, 4}},
        // Without blocks: rows of a near-square field, the last one short.
        {"complete", {5, 1}, 101, true, {101, 102, 103, 105, 104}},
        {"complete", {5, 1}, 1, false, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const Plan plan = Make(c.design, c.sizes, 7, c.first, c.serpentine);
        std::vector<Plot> byPlace = plan.plots;
        std::sort(byPlace.begin(), byPlace.end(),
                  [](const Plot& a, const Plot& b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); });
        std::vector<std::int64_t> numbers;
        for (const Plot& plot : byPlace)
            numbers.push_back(plot.number);
        EXPECT_EQ(numbers, c.numbers) << c.design << " " << c.first << (c.serpentine ? " serpentine" : "");
    }
    EXPECT_THROW(Make("two-factor-block", {10, 10, 2}), PlanError);  // 100 plots in a block
    EXPECT_NO_THROW(Make("two-factor-block", {10, 10, 2}, 1, 1001));
    EXPECT_THROW(Make("block", {3, 3}, 1, 100), PlanError);
}

// The generators' incomplete blocks as the book's plots: an alpha-design's
// replicates each complete, its blocks numbered within them; an augmented
// design's checks in every block and its entries once, labelled after them.
TEST(Planning, IncompleteBlocksKeepTheirGeneratorsLayout)
{
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        const Plan alpha = Make("alpha-lattice", {12, 3, 2}, seed);
        ExpectEachOnce(alpha, [](const Plot& p) { return p.replicate; }, {0}, 12);
        std::map<std::pair<std::int32_t, std::int32_t>, int> perBlock;
        for (const Plot& plot : alpha.plots)
            ++perBlock[{plot.replicate, BlockInEnvironment(alpha, plot)}];
        EXPECT_EQ(perBlock.size(), 8u);
        for (const auto& [block, plots] : perBlock) {
            EXPECT_GE(block.second, 1);
            EXPECT_LE(block.second, 4);
            EXPECT_EQ(plots, 3);
        }
        EXPECT_GT(alpha.efficiency, 0);
        EXPECT_LE(alpha.efficiency, alpha.efficiencyBound);

        const Plan augmented = Make("augmented", {3, 7, 3}, seed, 101, false, {{"treatment", {"A", "B", "C"}}});
        EXPECT_EQ(augmented.labels[0], (std::vector<std::string>{"A", "B", "C", "E1", "E2", "E3", "E4", "E5", "E6", "E7"}));
        std::map<std::int32_t, std::set<std::int32_t>> checksIn;
        std::map<std::int32_t, int> entries;
        for (const Plot& plot : augmented.plots) {
            if (plot.levels[0] <= 3)
                EXPECT_TRUE(checksIn[plot.block].insert(plot.levels[0]).second) << "a check twice in a block";
            else
                ++entries[plot.levels[0]];
        }
        EXPECT_EQ(checksIn.size(), 3u);
        for (const auto& [block, checks] : checksIn)
            EXPECT_EQ(checks.size(), 3u);
        EXPECT_EQ(entries.size(), 7u);
        for (const auto& [entry, count] : entries)
            EXPECT_EQ(count, 1);
    }
    const Plan alpha = Make("alpha-lattice", {12, 3, 2}, 1);
    EXPECT_EQ(BookColumns(alpha),
              (std::vector<std::string>{"plot", "replicate", "block", "treatment", "row", "column", "response"}));
    EXPECT_NE(CompanionJson(alpha).find("\"upper-bound\""), std::string::npos);
    // 100 000 plots from sizes whose product is far beyond a book's rows.
    EXPECT_EQ(Make("alpha-lattice", {20000, 20, 5}, 1, 1001).plots.size(), 100000u);
    EXPECT_THROW(Make("augmented", {2, 4, 2}, 1, 101, false, {{"treatment", {"A", "E3"}}}), PlanError);
}

// Made by this program when the plans were written, kept so that a seed
// given in a report keeps giving the same field on every machine and build.
TEST(Planning, SeedGivesTheStoredBook)
{
    std::ifstream stored(std::string(ORVANE_TEST_DATA) + "/plan_split_seed_20261216.csv", std::ios::binary);
    std::stringstream expected;
    expected << stored.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    const Plan plan =
        Make("split", {3, 2, 3}, 20261216, 101, true, {{"main", {"N0", "N50", "N100"}}, {"sub", {"early", "late"}}});
    // The stored book's columns, as they were; the book has gained the
    // plots' rows and columns in the field since.
    const import::TextTable stored_ = import::ReadCsv(expected.str(), "stored.csv");
    const import::TextTable made = import::ReadCsv(BookCsv(plan), "made.csv");
    ASSERT_EQ(made.Rows(), stored_.Rows());
    for (std::size_t c = 0; c < stored_.Columns(); ++c) {
        const auto at = std::find(made.header.begin(), made.header.end(), stored_.header[c]);
        ASSERT_NE(at, made.header.end()) << stored_.header[c];
        for (std::size_t r = 0; r < made.Rows(); ++r)
            EXPECT_EQ(made.Cell(r, static_cast<std::size_t>(at - made.header.begin())), stored_.Cell(r, c))
                << stored_.header[c] << ", line " << r + 2;
    }
    EXPECT_EQ(made.header, (std::vector<std::string>{"plot", "block", "main", "sub", "row", "column", "response"}));
    EXPECT_NE(BookCsv(Make("split", {3, 2, 3}, 20261217)), BookCsv(Make("split", {3, 2, 3}, 20261216)));
}

// A filled-in book reads through the table import exactly as the same
// observations in the design's order, so it gives the positional report.
TEST(Planning, FilledBookReadsBackAsTheDesignsTable)
{
    const std::vector<std::pair<std::string, std::vector<std::int32_t>>> designs{
        {"complete", {3, 2}},   {"block", {4, 3}},         {"subsamples", {3, 2, 2}},  {"nested", {3, 2, 2}},
        {"two-factor", {2, 3, 2}}, {"two-factor-block", {2, 3, 2}}, {"split", {3, 2, 2}}, {"strip", {2, 3, 2}},
        {"split-split", {2, 2, 2, 2}}, {"latin-square", {4}}, {"multi-environment", {3, 2, 2}}};
    for (const auto& [design, sizes] : designs) {
        const Plan plan = Make(design, sizes, 99);
        const std::vector<std::string> columns = BookColumns(plan);
        // The columns the import reads as levels (the response apart).
        std::vector<std::size_t> levelColumns;
        const std::vector<BookColumnRole> bookRoles = BookColumnRoles(plan);
        for (std::size_t c = 0; c < bookRoles.size(); ++c) {
            if (!bookRoles[c].role.empty() && bookRoles[c].role != "response")
                levelColumns.push_back(c);
        }
        std::vector<std::vector<std::string>> rows = BookRows(plan);
        // A response made of the row's levels (the replication apart, whose
        // copies are interchangeable), so any misplaced row shows.
        for (auto& row : rows) {
            double response = 0;
            for (const std::size_t c : levelColumns)
                response = response * 10 + std::stod(row[c]);
            row.back() = std::to_string(response);
        }
        auto tableOf = [&](const std::vector<std::vector<std::string>>& body) {
            std::string csv;
            for (const auto& row : body)
                for (std::size_t c = 0; c < row.size(); ++c)
                    csv += row[c] + (c + 1 < row.size() ? "," : "\r\n");
            return import::ReadCsv(csv, "book.csv");
        };
        std::vector<std::vector<std::string>> book{columns};
        book.insert(book.end(), rows.begin(), rows.end());
        // The same observations sorted by their levels: the design's order.
        std::vector<std::vector<std::string>> ordered = rows;
        std::sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
            for (const std::size_t c : levelColumns) {
                if (std::stod(a[c]) != std::stod(b[c]))
                    return std::stod(a[c]) < std::stod(b[c]);
            }
            return false;
        });
        ordered.insert(ordered.begin(), columns);
        import::Roles roles;
        for (const import::RoleInfo& role : import::DesignRoles(design))
            if (!role.optional)
                roles[role.name] = {role.name};
        const import::ImportedTable fromBook = import::Arrange(design, tableOf(book), roles, {true});
        const import::ImportedTable fromOrder = import::Arrange(design, tableOf(ordered), roles, {true});
        EXPECT_EQ(fromBook.sizes, sizes) << design;
        EXPECT_EQ(*fromBook.dataText, *fromOrder.dataText) << design;
    }
    // Labels, quotes and commas included, come back as they were given.
    const std::vector<std::string> labels{"N \"50\", high", "-5", "Süd"};
    const Plan labelled = Make("block", {3, 2}, 3, 101, false, {{"treatment", labels}});
    std::string csv = BookCsv(labelled);
    const import::TextTable table = import::ReadCsv(csv, "book.csv");
    std::set<std::string> read;
    for (std::size_t r = 0; r < table.Rows(); ++r)
        read.insert(std::string(table.Cell(r, 2)));
    EXPECT_EQ(read, std::set<std::string>(labels.begin(), labels.end()));
    // Numbered in the plan's order, not in the order of their first rows.
    csv = "plot,block,treatment,response\r\n";
    for (const auto& row : BookRows(labelled)) {
        const auto at = std::find(labels.begin(), labels.end(), row[2]) - labels.begin();
        csv += row[0] + "," + row[1] + ",L" + std::to_string(at) + "," + std::to_string(at * 10 + std::stoi(row[1])) +
               "\r\n";
    }
    import::ArrangeOptions order;
    order.levelOrder["treatment"] = {"L0", "L1", "L2"};
    const import::ImportedTable imported = import::Arrange(
        "block", import::ReadCsv(csv, "book.csv"), {{"response", {"response"}}, {"treatment", {"treatment"}},
                                                     {"block", {"block"}}}, order);
    EXPECT_EQ(imported.labels.at(0).labels, order.levelOrder["treatment"]);
    // Treatment by treatment, its blocks in turn: 1, 2, then 11, 12, then 21, 22.
    EXPECT_EQ(*imported.dataText, *import::Arrange("block", import::ReadCsv("t,b,y\r\n0,1,1\r\n0,2,2\r\n1,1,11\r\n"
                                                                            "1,2,12\r\n2,1,21\r\n2,2,22\r\n", "o.csv"),
                                                   {{"response", {"y"}}, {"treatment", {"t"}}, {"block", {"b"}}})
                                       .dataText);
}

// The book tells where each plot lies (the map's grid) in every design,
// and every subsample row has an id of its own.
TEST(Planning, BookPlacesEveryPlotAndNamesEverySample)
{
    const std::vector<std::pair<std::string, std::vector<std::int32_t>>> designs{
        {"complete", {3, 3}},   {"block", {4, 3}},         {"subsamples", {3, 2, 3}},  {"nested", {3, 2, 2}},
        {"two-factor", {2, 3, 2}}, {"two-factor-block", {2, 3, 2}}, {"split", {3, 2, 2}}, {"strip", {2, 3, 2}},
        {"split-split", {2, 2, 2, 2}}, {"latin-square", {4}}, {"multi-environment", {3, 2, 2}}};
    for (const auto& [design, sizes] : designs) {
        const Plan plan = Make(design, sizes, 5, 1, true);
        const std::vector<std::string> columns = BookColumns(plan);
        auto at = [&](const std::string& name) {
            return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
        };
        ASSERT_LT(at("row"), columns.size()) << design;
        ASSERT_LT(at("column"), columns.size()) << design;
        std::map<std::string, const Plot*> byNumber;
        for (const Plot& plot : plan.plots)
            byNumber[std::to_string(plot.number)] = &plot;
        std::set<std::pair<std::string, std::string>> places;
        std::set<std::string> samples;
        const auto rows = BookRows(plan);
        for (const auto& row : rows) {
            const Plot& plot = *byNumber.at(row[at("plot")]);
            EXPECT_EQ(row[at("row")], std::to_string(plot.y + 1)) << design << " plot " << plot.number;
            EXPECT_EQ(row[at("column")], std::to_string(plot.x + 1)) << design << " plot " << plot.number;
            places.insert({row[at("row")], row[at("column")]});
            if (plan.rowsPerPlot > 1)
                samples.insert(row.at(at("sample")));
        }
        EXPECT_EQ(places.size(), plan.plots.size()) << design << ": two plots in one place";
        if (plan.rowsPerPlot > 1) {
            EXPECT_EQ(samples.size(), rows.size()) << design << ": two subsample rows share an id";
        }
    }
}

// The companion file beside a book, as the command line and the windows
// read it: a book of an N-rate trial opened for analysis numbers its levels
// N0, N40, ... as the plan does, whatever order the randomisation gave
// their first rows.
TEST(Planning, CompanionKeepsThePlansLevelOrder)
{
    const std::vector<std::string> rates{"N0", "N40", "N80", "N120", "N160"};
    PlanRequest request;
    request.design = "block";
    request.sizes = {5, 3};
    request.seed = 4;
    request.levels = {{"treatment", rates}};
    request.names = {{"treatment", "nitrogen"}};
    const Plan plan = MakePlan(request);
    const std::string dir = ::testing::TempDir() + "/companion-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string book = dir + "/trial.csv";
    EXPECT_EQ(CompanionPath(book), dir + "/trial.plan.json");
    std::ofstream(CompanionPath(book), std::ios::binary) << CompanionJson(plan);
    const std::optional<Companion> companion = ReadCompanion(book);
    ASSERT_TRUE(companion.has_value());
    EXPECT_EQ(companion->design, "block");
    EXPECT_EQ(companion->columns, (std::map<std::string, std::string>{
                                      {"block", "block"}, {"treatment", "nitrogen"}, {"response", "response"}}));
    std::string csv;
    std::vector<std::vector<std::string>> rows = BookRows(plan);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rows[r].back() = std::to_string(r + 1);
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            csv += rows[r][c] + (c + 1 < rows[r].size() ? "," : "\r\n");
    }
    const std::vector<std::string> columns = BookColumns(plan);
    std::string header;
    for (std::size_t c = 0; c < columns.size(); ++c)
        header += columns[c] + (c + 1 < columns.size() ? "," : "\r\n");
    const import::TextTable table = import::ReadCsv(header + csv, "trial.csv");
    import::Roles roles;
    for (const auto& [role, column] : companion->columns)
        roles[role] = {column};
    import::ArrangeOptions order;
    order.levelOrder = companion->levels;
    EXPECT_EQ(import::Arrange("block", table, roles, order).labels.at(0).labels, rates);
    // Without it the levels come in the order of their first rows, which
    // this seed does not give as N0, N40, ...
    ASSERT_NE(import::Arrange("block", table, roles).labels.at(0).labels, rates);
    // Sorted, the numbers inside the labels count as numbers: as text,
    // N120 would come before N40.
    EXPECT_EQ(import::Arrange("block", table, roles, {true}).labels.at(0).labels, rates);

    // A damaged companion is refused, naming it, rather than passed over.
    for (const std::string& text : {std::string("{"), std::string("{\"a\": 1}"), std::string("[1]")}) {
        std::ofstream(CompanionPath(book), std::ios::binary | std::ios::trunc) << text;
        try {
            ReadCompanion(book);
            ADD_FAILURE() << text << ": read";
        } catch (const PlanError& error) {
            EXPECT_NE(std::string(error.what()).find("trial.plan.json"), std::string::npos) << error.what();
        }
    }
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(ReadCompanion(book).has_value());
}

TEST(Planning, RefusesLabelsAndSizesItCannotKeep)
{
    struct Case {
        std::string design;
        std::vector<std::int32_t> sizes;
        std::map<std::string, std::vector<std::string>> levels;
        std::string message;  // a part of it
        std::map<std::string, std::string> names = {};
        std::string title = {};
    };
    const std::vector<Case> cases{
        // What the table import would read back as lost values.
        {"block", {2, 2}, {{"treatment", {"NA", "b"}}}, "label 1 'NA' is what the table import reads as a lost value"},
        {"block", {2, 2}, {{"treatment", {"a", "."}}}, "label 2 '.' is what the table import reads as a lost value"},
        // Factor names that would be taken for another column, or are no column name.
        {"block", {2, 2}, {}, "two columns named 'block'", {{"treatment", "block"}}},
        {"split", {2, 2, 2}, {}, "two columns named 'Row' and 'row' (one name in any case)", {{"main", "Row"}}},
        {"split", {2, 2, 2}, {}, "two columns named 'x'", {{"main", "x"}, {"sub", "x"}}},
        {"split", {2, 2, 2}, {}, "--factor-name main='': the name is empty", {{"main", ""}}},
        {"block", {2, 2}, {}, "--factor-name 'a': the Randomized Block Design labels treatment", {{"a", "x"}}},
        {"block", {2, 2}, {}, "--factor-name treatment='a\\x1b': the name holds a control character",
         {{"treatment", "a\x1b"}}},
        {"block", {2, 2}, {}, "--title 'Trial\\x01' holds a control character", {}, "Trial\x01"},
        {"block", {3, 2}, {{"treatment", {"a", "b"}}}, "gives 2 labels for 3 treatments"},
        {"block", {2, 2}, {{"treatment", {"-low", "high"}}}, "label 1 '-low' begins with '-'"},
        {"block", {2, 2}, {{"treatment", {"=1+1", "b"}}}, "opens as a formula"},
        {"block", {2, 2}, {{"treatment", {"a", " b"}}}, "begins or ends with a space"},
        {"block", {2, 2}, {{"treatment", {"a", ""}}}, "is empty"},
        {"block", {2, 2}, {{"treatment", {"a", "a"}}}, "'a' is given twice"},
        {"block", {2, 2}, {{"treatment", {"a", "b\x01"}}}, "control character"},
        {"block", {2, 2}, {{"a", {"x", "y"}}}, "labels treatment"},
        {"split", {2, 2, 2}, {{"subsub", {"x", "y"}}}, "labels main, sub"},
        {"block", {0, 2}, {}, "-n must be positive"},
        {"subsamples", {100, 500, 3}, {}, "more than 100000 rows"},
        {"latin-square", {100}, {}, "order 100"},
        {"orthogonal", {2, 2, 2, 2, 2}, {}, "no design"},
    };
    for (const Case& c : cases) {
        try {
            PlanRequest request;
            request.design = c.design;
            request.sizes = c.sizes;
            request.levels = c.levels;
            request.names = c.names;
            request.title = c.title;
            MakePlan(request);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const PlanError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Chi-squared against uniform over a fixed range of seeds; the critical
// values at p = 0.001 are R's qchisq(0.999, df).
double ChiSquared(const std::map<std::vector<std::int32_t>, std::int64_t>& counts, std::int64_t cells, double expected)
{
    double sum = 0;
    for (const auto& [key, count] : counts)
        sum += (count - expected) * (count - expected) / expected;
    return sum + static_cast<double>(cells - static_cast<std::int64_t>(counts.size())) * expected;
}

// The sanitizer builds draw a few of each, for the memory faults, and judge
// no uniformity from them.
TEST(Planning, RandomisesUniformly)
{
    using testing::kShortLoops;
    // Two blocks of three: 36 pairs of orders, uniform and independent.
    std::map<std::vector<std::int32_t>, std::int64_t> orders;
    for (std::uint64_t seed = 1; seed <= (kShortLoops ? 100 : 7200); ++seed) {
        std::vector<std::int32_t> key;
        for (const Plot& plot : Make("block", {3, 2}, seed).plots)
            key.push_back(plot.levels[0]);
        ++orders[key];
    }
    if (!kShortLoops) {
        EXPECT_EQ(orders.size(), 36u);
        EXPECT_LT(ChiSquared(orders, 36, 200.0), 66.618829);
    }

    // Every one of the 576 Latin squares of order 4, as often as the others,
    // by both ways of drawing one.
    auto squares = [](std::int64_t draws, auto draw) {
        std::map<std::vector<std::int32_t>, std::int64_t> counts;
        for (std::int64_t seed = 1; seed <= draws; ++seed) {
            Generator random(static_cast<std::uint64_t>(seed));
            std::vector<std::int32_t> key;
            for (const auto& row : draw(random))
                key.insert(key.end(), row.begin(), row.end());
            ++counts[key];
        }
        return counts;
    };
    const auto small =
        squares(kShortLoops ? 100 : 57600, [](Generator& random) { return RandomLatinSquare(4, random); });
    const auto chain =
        squares(kShortLoops ? 20 : 11520, [](Generator& random) { return JacobsonMatthewsSquare(4, random); });
    if (!kShortLoops) {
        EXPECT_EQ(small.size(), 576u);
        EXPECT_LT(ChiSquared(small, 576, 100.0), 685.517685);
        EXPECT_EQ(chain.size(), 576u);
        EXPECT_LT(ChiSquared(chain, 576, 20.0), 685.517685);
    }
}

}  // namespace
}  // namespace orvane::planning
