#include "designs/catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>

#include "designs/analyses.h"

namespace orvane {
namespace {

constexpr std::int64_t kBeyond = std::numeric_limits<std::int64_t>::max();

// Held at the 64-bit maximum once it passes it: three 32-bit sizes can.
std::int64_t Product(std::initializer_list<std::int64_t> factors)
{
    std::int64_t product = 1;
    for (const std::int64_t factor : factors) {
        if (__builtin_mul_overflow(product, factor, &product))
            return kBeyond;
    }
    return product;
}

// Designs that read one number for every combination of their sizes and
// write pairwise tables between the levels of the sizes at `Levels`.
template <std::size_t... Levels>
RunFigures EveryCombination(const std::vector<std::int32_t>& sizes)
{
    std::int64_t values = 1;
    for (const std::int32_t size : sizes)
        values = Product({values, size});
    return {values, std::max<std::int64_t>({0, sizes.at(Levels)...})};
}

// t treatments x e environments x m blocks (a 4th size, the sites, divides
// the environments and reads nothing); a pairwise table between the treatments.
RunFigures MultiEnvironmentFigures(const std::vector<std::int32_t>& sizes)
{
    return {Product({sizes.at(0), sizes.at(1), sizes.at(2)}), sizes.at(0)};
}

// The layout's n·n treatment codes and the n·n observations; a pairwise
// table between the n treatments.
RunFigures LatinSquareFigures(const std::vector<std::int32_t>& sizes)
{
    return {Product({2, sizes.at(0), sizes.at(0)}), sizes.at(0)};
}

// Breeding trials outgrow one pairwise table: beyond its limit their
// treatments are compared by no table (the runs say so), not refused.
std::int64_t ComparedLevels(std::int64_t levels)
{
    return levels <= kMaxPairwiseLevels ? levels : 0;
}

// The alpha-lattice's pair of treatment code and value for each of its
// n·r plots; a pairwise table between the n treatments.
RunFigures AlphaLatticeFigures(const std::vector<std::int32_t>& sizes)
{
    return {Product({2, sizes.at(0), sizes.at(2)}), ComparedLevels(sizes.at(0))};
}

// The augmented design's count of plots for each of its m blocks and a pair
// of treatment code and value for each of its c·m + e plots; a pairwise
// table between the c + e treatments.
RunFigures AugmentedFigures(const std::vector<std::int32_t>& sizes)
{
    // c·m of two 32-bit sizes, plus e, fits; twice it may not (Product says kBeyond).
    const std::int64_t twice = Product({2, Product({sizes.at(0), sizes.at(2)}) + sizes.at(1)});
    const std::int64_t values = twice > kBeyond - sizes.at(2) ? kBeyond : twice + sizes.at(2);
    return {values, ComparedLevels(static_cast<std::int64_t>(sizes.at(0)) + sizes.at(1))};
}

// n rows of m level codes and r observations; no pairwise tables.
RunFigures OrthogonalFigures(const std::vector<std::int32_t>& sizes)
{
    return {Product({sizes.at(0), static_cast<std::int64_t>(sizes.at(3)) + sizes.at(4)}), 0};
}

std::string SizesText(const DesignInfo& design, const std::vector<std::int32_t>& sizes)
{
    std::string text;
    for (std::size_t i = 0; i < design.fields.size() && i < sizes.size(); ++i)
        text += (i > 0 ? ", " : "") + std::string(1, design.fields[i].letter) + " = " + std::to_string(sizes[i]);
    return text;
}

std::string CountText(std::int64_t count)
{
    return count == kBeyond ? "more than " + std::to_string(kBeyond) : std::to_string(count);
}

void CheckLimits(const DesignInfo& design, const std::vector<std::int32_t>& sizes)
{
    if (design.figures == nullptr)
        return;
    const RunFigures figures = design.figures(sizes);
    if (figures.valuesRead > kMaxValuesRead)
        throw SizeError("the sizes " + SizesText(design, sizes) + " ask for " + CountText(figures.valuesRead) +
                        " numbers from the data file, more than the " + std::to_string(kMaxValuesRead) +
                        " that one run reads");
    if (figures.pairwiseLevels > kMaxPairwiseLevels)
        throw SizeError("the sizes " + SizesText(design, sizes) + " ask for a pairwise table of " +
                        std::to_string(figures.pairwiseLevels) + " levels, more than the " +
                        std::to_string(kMaxPairwiseLevels) + " that one table holds");
}

// How the numbers a run reads come from its sizes: "3 treatments x 4 replications".
std::string ReadingBreakdown(const DesignInfo& design, const std::vector<std::int32_t>& sizes)
{
    if (design.id == "orthogonal")
        return Counted(sizes.at(0), design.fields[0].noun) + " x (" + Counted(sizes.at(3), "level codes") + " + " +
               Counted(sizes.at(4), design.fields[4].noun) + ")";
    if (design.id == "latin-square")
        return "2 x " + Counted(sizes.at(0), "rows") + " x " + Counted(sizes.at(0), "columns") +
               " (the layout, then the observations)";
    std::string text;
    for (std::size_t i = 0; i < design.fields.size() && i < sizes.size(); ++i)
        text += (i > 0 ? " x " : "") + Counted(sizes[i], design.fields[i].noun);
    return text;
}

// A file that ends early or goes on after the last number read changes
// nothing in the report, but the user must know.
void WarnAboutLength(const DesignInfo& design, const RunInputs& inputs, const DataTally& tally, bool finished,
                     Report& report)
{
    if (tally.supplied < tally.read)
        report.Warn("the file holds " + Counted(tally.supplied, "numbers") + "; this design reads " +
                    std::to_string(design.figures != nullptr ? design.figures(inputs.sizes).valuesRead : tally.read) +
                    " (" +
                    ReadingBreakdown(design, inputs.sizes) + "): " +
                    (tally.read - tally.supplied == 1 ? std::string("the last one was")
                                                       : "the last " + std::to_string(tally.read - tally.supplied) +
                                                             " were") +
                    " taken as 0");
    if (!finished || tally.supplied < tally.read)
        return;
    if (const std::int64_t unread = CountNumbersFrom(inputs.dataFile, inputs.dataText, tally.stoppedAt); unread > 0)
        report.Warn(Counted(unread, "numbers") + " after the last one this design reads (" +
                    ReadingBreakdown(design, inputs.sizes) + ") " + (unread == 1 ? "was" : "were") + " not read");
}

using namespace layout_index;
namespace names = factor_names;

// What the reports of lost values share.
const LostReportFactor kTreatmentsCompared{0, "TREATMENTS", "TREATMENT", "treatment"};
const std::vector<LostReportFactor> kFactorsAB{{0, "FACTOR A", "FACTOR A", "factor A"},
                                               {1, "FACTOR B", "FACTOR B", "factor B"}};
constexpr std::string_view kTwoFactorSentence =
    "There are {0} levels in factor A, {1} levels in factor B, {2} replications.";

// The designs that take a covariate: their factors by layout index and
// their tables' rows.
const CovarianceLayout kCompleteCovariance{{{names::kTreatments, 0}}, {{"TREATMENTS", {0}}}, {0}, {0}, false};
const CovarianceLayout kBlockCovariance{{{names::kTreatments, 0}, {names::kBlocks, 1}},
                                        {{"BLOCKS", {1}}, {"TREATMENTS", {0}}},
                                        {0},
                                        {0}};
// Read A level, replication, B level.
const CovarianceLayout kTwoFactorCovariance{
    {{names::kA, 0}, {names::kB, 2}},
    {{"FACTOR A", {0}}, {"FACTOR B", {1}}, {"A-B INTERACTIONS", {0, 1}}},
    {0, 1},
    {0, 1}};
// Read A level, B level, block.
const CovarianceLayout kTwoFactorBlockCovariance{
    {{names::kA, 0}, {names::kB, 1}, {names::kBlocks, 2}},
    {{"BLOCK", {2}}, {"FACTOR A", {0}}, {"FACTOR B", {1}}, {"A-B INTERACTIONS", {0, 1}}},
    {0, 1},
    {0, 1}};

// The model's layouts, each index in the design's reading order; the rows
// and strata are those of R's aov: for the strip plot
// y ~ A*B + Error(block + block:A + block:B), for the split-split plot
// y ~ A*B*C + Error(block/A/B).
const DesignModel kCompleteModel{
    ModelPath::Layout,
    {{0, 1, -1, -1},
     {{"TREATMENTS", {I0}, 1}, {"ERROR", {I1, I0 | I1}}},
     {{"treatments", 0, 1}},
     I0,
     {I1, I0 | I1},
     -1,
     -1,
     {{"treatments", "replications"}, {I0}, {}}},
    RankTestKind::KruskalWallis,
    {{{0}}, {{1}}, {{}, 0}, {{1}, 40}, "There are {0} treatments, {1} replications.", {kTreatmentsCompared}},
    {},
    kCompleteCovariance};

const DesignModel kBlockModel{
    ModelPath::Layout,
    {{0, 1, -1, -1},
     {{"BLOCKS", {I1}, 2}, {"TREATMENTS", {I0}, 2}, {"ERROR", {I0 | I1}}, {"TOTAL", {}, -1, true}},
     {{"treatments", 0, 2}},
     I0,
     {I0 | I1},
     -1,
     -1,
     {{"treatments", "blocks"}, {I0, I1}, {{I0, I1}}}},
    RankTestKind::Friedman,
    {{{0}}, {{1}}, {{}, 0}, {{1}, 40}, "There are {0} treatments, {1} blocks.", {kTreatmentsCompared}},
    {},
    kBlockCovariance};

// Read treatment, subsample, block.
const DesignModel kSubsamplesModel{
    ModelPath::Layout,
    {{0, 2, 1, -1},
     {{"BLOCKS", {I2}, 2},
      {"TREATMENTS", {I0}, 2},
      {"EXPERIM. ERROR", {I0 | I2}, 3},
      {"SAMP. ERROR", {I1, I0 | I1, I1 | I2, I0 | I1 | I2}}},
     {{"treatments", 0, 2}},
     I0,
     {I1, I0 | I1, I1 | I2, I0 | I1 | I2}}};

// Read treatment, block within it, subsample.
const DesignModel kNestedModel{
    ModelPath::Layout,
    {{0, 1, 2, -1},
     {{"BLOCKS", {I1, I0 | I1}, 2},
      {"TREATMENTS", {I0}, 0},
      {"ERROR", {I2, I0 | I2, I1 | I2, I0 | I1 | I2}},
      {"TOTAL", {}, -1, true}},
     {{"treatments", 0, 0}},
     I0,
     {I2, I0 | I2, I1 | I2, I0 | I1 | I2}}};

// Read A level, replication, B level.
const DesignModel kTwoFactorModel{
    ModelPath::Layout,
    {{0, 2, 1, -1},
     {{"FACTOR A", {I0}, 3},
      {"FACTOR B", {I2}, 3},
      {"A-B INTERACTIONS", {I0 | I2}, 3},
      {"ERROR", {I1, I0 | I1, I1 | I2, I0 | I1 | I2}},
      {"TOTAL", {}, -1, true}},
     {{"A", 0, 3}, {"B", 2, 3}},
     I0 | I2,
     {I1, I0 | I1, I1 | I2, I0 | I1 | I2},
     0,
     1,
     {{"A", "replications", "B"}, {I0, I2, I0 | I2}, {}}},
    RankTestKind::None,
    {{{0, 2}}, {{1}}, {{2}}, {{1}, 40}, kTwoFactorSentence, kFactorsAB, "A-B INTERACTIONS", "A and B"},
    {},
    kTwoFactorCovariance};

// Read A level, B level, block.
const DesignModel kTwoFactorBlockModel{
    ModelPath::Layout,
    {{0, 1, 2, -1},
     {{"BLOCK", {I2}, 4},
      {"FACTOR A", {I0}, 4},
      {"FACTOR B", {I1}, 4},
      {"A-B INTERACTIONS", {I0 | I1}, 4},
      {"ERROR", {I0 | I2, I1 | I2, I0 | I1 | I2}},
      {"TOTAL", {}, -1, true}},
     {{"A", 0, 4}, {"B", 1, 4}},
     I0 | I1,
     {I0 | I2, I1 | I2, I0 | I1 | I2},
     0,
     1,
     {{"A", "B", "blocks"}, {I0, I1, I2, I0 | I1}, {{I0 | I1, I2}}}},
    RankTestKind::None,
    {{{0, 1}}, {{2}}, {{1}}, {{1}, 40}, kTwoFactorSentence, kFactorsAB, "A-B INTERACTIONS", "A and B"},
    {},
    kTwoFactorBlockCovariance};

// Read main treatment, sub-treatment, block.
const DesignModel kSplitModel{
    ModelPath::Layout,
    {{0, 1, 2, -1},
     {{"BLOCK", {I2}},
      {"MAIN-TREATMENT", {I0}, 2},
      {"MAIN-ERROR", {I0 | I2}},
      {"SUB-TREATMENT", {I1}, 4},
      {"SUB-ERROR", {I1 | I2, I0 | I1 | I2}},
      {"MAIN-SUB INTERACTIONS", {I0 | I1}, 4},
      {"TOTAL", {}, -1, true}},
     {{"main-treatments", 0, 2}, {"sub-treatments", 1, 4}},
     I0 | I1,
     {I1 | I2, I0 | I1 | I2},
     0,
     1,
     {{"main-treatments", "sub-treatments", "blocks"},
      {I0, I1, I2, I0 | I2, I0 | I1},
      {{I0 | I2, I0 | I1, 0}},
      true}},
    RankTestKind::None,
    {{{0, 1}},
     {{2}},
     {{1}},
     {{1}, 40},
     "There are {0} main treatments, {1} sub-treatments, {2} blocks.",
     {{0, "MAIN-TREATMENT", "MAIN-TREATMENT", "main-treatment"}, {1, "SUB-TREATMENT", "SUB-TREATMENT", "sub-treatment"}},
     "MAIN-SUB INTERACTIONS",
     "main-treatments and sub-treatments"}};

// Each of the n rows holds m level codes, then r observations.
const DesignModel kOrthogonalModel{.path = ModelPath::Orthogonal, .levelCodes = LevelCodes{{{3}}, {3, 4}}};
const DesignModel kMultiEnvironmentModel{ModelPath::MultiEnvironment};
// The layout's n rows of treatment codes, then n rows of observations.
const DesignModel kLatinSquareModel{ModelPath::LatinSquare,
                                    {},
                                    RankTestKind::None,
                                    {{{0}, 2},
                                     {{0}},
                                     {{0}},
                                     {{}, 80},
                                     "There are {0} treatments in {0} rows and {0} columns.",
                                     {kTreatmentsCompared}},
                                    LevelCodes{{{0, 0}}}};

// Read A level, B level, block. Each factor's strips are its own plots
// within the blocks.
const DesignModel kStripModel{
    ModelPath::Layout,
    {{0, 1, 2, -1},
     {{"BLOCK", {I2}},
      {"FACTOR A", {I0}, 2},
      {"ERROR (A)", {I0 | I2}},
      {"FACTOR B", {I1}, 4},
      {"ERROR (B)", {I1 | I2}},
      {"A-B INTERACTIONS", {I0 | I1}, 6},
      {"ERROR (C)", {I0 | I1 | I2}},
      {"TOTAL", {}, -1, true}},
     {{"A", 0, 2}, {"B", 1, 4}},
     I0 | I1,
     {I0 | I1 | I2},
     0,
     1}};

// Read main treatment, sub-treatment, sub-sub-treatment, block.
const DesignModel kSplitSplitModel{
    ModelPath::Layout,
    {{0, 1, 2, 3},
     {{"BLOCK", {I3}},
      {"MAIN-TREATMENT", {I0}, 2},
      {"MAIN-ERROR", {I0 | I3}},
      {"SUB-TREATMENT", {I1}, 5},
      {"MAIN-SUB INTERACTIONS", {I0 | I1}, 5},
      {"SUB-ERROR", {I1 | I3, I0 | I1 | I3}},
      {"SUB-SUB-TREATMENT", {I2}, 10},
      {"MAIN-SUBSUB INTERACTIONS", {I0 | I2}, 10},
      {"SUB-SUBSUB INTERACTIONS", {I1 | I2}, 10},
      {"MAIN-SUB-SUBSUB INTERACTIONS", {I0 | I1 | I2}, 10},
      {"SUBSUB-ERROR", {I2 | I3, I0 | I2 | I3, I1 | I2 | I3, I0 | I1 | I2 | I3}},
      {"TOTAL", {}, -1, true}},
     {{"main-treatments", 0, 2}, {"sub-treatments", 1, 5}, {"sub-sub-treatments", 2, 10}},
     I0 | I1 | I2,
     {I2 | I3, I0 | I2 | I3, I1 | I2 | I3, I0 | I1 | I2 | I3},
     0,
     1}};

constexpr std::string_view kOneFactor = "One-Factor ANOVA";
constexpr std::string_view kTwoFactor = "Two-Factor ANOVA";
constexpr std::string_view kMultiFactor = "Multi-Factor ANOVA";
constexpr std::string_view kIncompleteBlocks = "Incomplete Blocks (REML)";

// ---- Labelled tables: the roles of each design's columns and how they are read.


constexpr TableRole kResponse{"response", "Response (the observations)"};
constexpr TableRole kTreatment{"treatment", "Treatment", "treatment", names::kTreatments};
constexpr TableRole kBlock{"block", "Block", "block", names::kBlocks, false, false, true};
constexpr TableRole kFactorA{"a", "Factor A", "a", names::kA};
constexpr TableRole kFactorB{"b", "Factor B", "b", names::kB};
constexpr TableRole kMain{"main", "Main treatment", "main", names::kMainTreatments};
constexpr TableRole kSub{"sub", "Sub-treatment", "sub", names::kSubTreatments};
constexpr TableRole kCovariate{"covariate", "Covariate (measured on each plot, optional)", "covariate", {},
                               false, true, false, true};

TableLayout CompleteTable()
{
    return {.roles = {kResponse, kTreatment, kCovariate},
            .occurrenceAt = 1,
            .occurrenceNoun = "replications",
            .sizeOrder = {0, 1},
            .needs = "every treatment in equally many rows",
            .gridRows = {"treatment", {{names::kTreatments, 0}}},
            .gridColumns = {"replication", {{{}, 1}}}};
}

TableLayout BlockTable()
{
    return {.roles = {kResponse, kTreatment, kBlock, kCovariate},
            .sizeOrder = {0, 1},
            .needs = "each treatment once in each block",
            .gridRows = {"treatment", {{names::kTreatments, 0}}},
            .gridColumns = {"block", {{names::kBlocks, 1}}}};
}

TableLayout SubsamplesTable()
{
    return {.roles = {kResponse, kTreatment, kBlock},
            .occurrenceAt = 1,
            .occurrenceNoun = "subsamples",
            .sizeOrder = {0, 2, 1},
            .needs = "each treatment in each block, with equally many subsamples",
            .gridRows = {"treatment / subsample", {{names::kTreatments, 0}, {{}, 2}}},
            .gridColumns = {"block", {{names::kBlocks, 1}}}};
}

TableLayout NestedTable()
{
    return {.roles = {kResponse, kTreatment, {"block", "Block (within its treatment)", "block", names::kBlocks, false, false, true}},
            .within = {-1, 0},
            .occurrenceAt = 2,
            .occurrenceNoun = "subsamples",
            .sizeOrder = {0, 1, 2},
            .needs = "equally many blocks in each treatment and equally many subsamples in each block",
            .gridRows = {"treatment / block", {{names::kTreatments, 0}, {names::kBlocks, 1, true}}},
            .gridColumns = {"subsample", {{{}, 2}}}};
}

// Environment, treatment, block: each environment's randomized block in its
// reading order; a year column makes the environments sites x years.
TableLayout MultiEnvironmentTable()
{
    return {.roles = {kResponse, {"environment", "Environment (the site, with a year column)", "environment",
                                  names::kEnvironments},
                      kTreatment,
                      {"block", "Block (within its environment)", "block", names::kBlocks, false, false, true},
                      {"year", "Year (environments are sites x years)", "year", names::kYears, false, true}},
            .readingRoles = 3,
            .within = {-1, -1, 0},
            .crossesFirst = "year",
            .sizeOrder = {1, 0, 2},
            .needs = "each treatment once in each block of each environment",
            .gridRows = {"environment / treatment", {{names::kEnvironments, 1}, {names::kTreatments, 0}}},
            .gridColumns = {"block", {{{}, 2}}}};
}

TableLayout TwoFactorTable()
{
    return {.roles = {kResponse, kFactorA, kFactorB, kCovariate},
            .occurrenceAt = 1,
            .occurrenceNoun = "replications",
            .sizeOrder = {0, 2, 1},
            .needs = "each combination of A and B in equally many rows",
            .gridRows = {"A / replication", {{names::kA, 0}, {{}, 2}}},
            .gridColumns = {"B", {{names::kB, 1}}}};
}

// Two factors crossed in blocks: the two-factor block design's (with a
// covariate) and the strip plot's.
TableLayout CrossedInBlocksTable(const TableRole& a, const TableRole& b, bool covariate = false)
{
    std::vector<TableRole> roles{kResponse, a, b, kBlock};
    if (covariate)
        roles.push_back(kCovariate);
    return {.roles = std::move(roles),
            .sizeOrder = {0, 1, 2},
            .needs = "each combination of A and B once in each block",
            .gridRows = {"A / B", {{names::kA, 0}, {names::kB, 1}}},
            .gridColumns = {"block", {{names::kBlocks, 2}}}};
}

TableLayout SplitTable()
{
    return {.roles = {kResponse, kMain, kSub, kBlock},
            .sizeOrder = {0, 1, 2},
            .needs = "each main treatment with each sub-treatment once in each block",
            .gridRows = {"main / sub-treatment", {{names::kMainTreatments, 0}, {names::kSubTreatments, 1}}},
            .gridColumns = {"block", {{names::kBlocks, 2}}}};
}

TableLayout SplitSplitTable()
{
    return {.roles = {kResponse, kMain, kSub, {"subsub", "Sub-sub-treatment", "subsub", names::kSubSubTreatments},
                      kBlock},
            .sizeOrder = {0, 1, 2, 3},
            .needs = "each combination of main, sub- and sub-sub-treatment once in each block",
            .gridRows = {"main / sub / sub-sub-treatment",
                         {{names::kMainTreatments, 0}, {names::kSubTreatments, 1}, {names::kSubSubTreatments, 2}}},
            .gridColumns = {"block", {{names::kBlocks, 3}}}};
}

// The observations' places by row and column; the treatments apart.
TableLayout LatinSquareTable()
{
    return {.shape = TableShape::latinSquare,
            .roles = {kResponse, {"row", "Row", "row", names::kRows}, {"column", "Column", "column", names::kColumns},
                      kTreatment},
            .readingRoles = 2,
            .sizeOrder = {0, 1},
            .needs = "each treatment once in each row and each column",
            .gridRows = {"layout row, then observation row", {{names::kRows, 0}}},
            .gridColumns = {"column", {{names::kColumns, 0}}}};
}

// Each block's plots as pairs of treatment code and value.
TableLayout AlphaLatticeTable()
{
    return {.shape = TableShape::alphaLattice,
            .roles = {kResponse, {"replicate", "Replicate", "replicate", "replicates"},
                      {"block", "Block (within its replicate)", "block", names::kBlocks, false, false, true}, kTreatment},
            .needs = "each treatment once in each replicate, the replicates' blocks all of one size"};
}

TableLayout AugmentedTable()
{
    return {.shape = TableShape::augmented,
            .roles = {kResponse, kBlock, kTreatment,
                      {"check", "Check (yes or no; else the treatments in more than one plot)", "check", {}, false,
                       true}},
            .needs = "every check once in each block, each entry in one plot"};
}

TableLayout OrthogonalTable()
{
    return {.shape = TableShape::orthogonal,
            .roles = {kResponse, {"factors", "Factor columns", {}, {}, true, false},
                      {"columns", "Free columns of the layout", {}, {}, true, true}},
            .needs = "each combination of the columns' codes in equally many rows",
            .gridRows = {"treatment", {{names::kTreatments, 0}}},
            .gridColumns = {"level codes, then replications", {}}};
}

using enum BookField;
const PlanFacts kCompletePlan{PlanLayout::WholeField, {{"treatment", 0}}, 1, kNoSize, kNoSize, kNoSize,
                              {Plot, Factor1, Replication, Row, Column, Response}};
const PlanFacts kBlockPlan{PlanLayout::Blocks, {{"treatment", 0}}, kNoSize, 1, kNoSize, kNoSize,
                           {Plot, Block, Factor1, Row, Column, Response}};
const PlanFacts kSubsamplesPlan{PlanLayout::Blocks, {{"treatment", 0}}, kNoSize, 1, kNoSize, 2,
                                {Plot, Block, Factor1, Subsample, Sample, Row, Column, Response}};
const PlanFacts kNestedPlan{PlanLayout::WholeField, {{"treatment", 0}}, kNoSize, kNoSize, 1, 2,
                            {Plot, Factor1, Unit, Subsample, Sample, Row, Column, Response}};
const PlanFacts kTwoFactorPlan{PlanLayout::WholeField, {{"a", 0}, {"b", 1}}, 2, kNoSize, kNoSize, kNoSize,
                               {Plot, Factor1, Factor2, Replication, Row, Column, Response}};
const PlanFacts kTwoFactorBlockPlan{PlanLayout::CellsInBlocks, {{"a", 0}, {"b", 1}}, kNoSize, 2, kNoSize, kNoSize,
                                    {Plot, Block, Factor1, Factor2, Row, Column, Response}};
const PlanFacts kSplitPlan{PlanLayout::SplitPlots, {{"main", 0}, {"sub", 1}}, kNoSize, 2, kNoSize, kNoSize,
                           {Plot, Block, Factor1, Factor2, Row, Column, Response}};
const PlanFacts kLatinSquarePlan{PlanLayout::LatinSquare, {{"treatment", 0}}, kNoSize, 0, kNoSize, kNoSize,
                                 {Plot, Row, Column, Factor1, Response}};
const PlanFacts kStripPlan{PlanLayout::Strips, {{"a", 0}, {"b", 1}}, kNoSize, 2, kNoSize, kNoSize,
                           {Plot, Block, Factor1, Factor2, Row, Column, Response}};
const PlanFacts kSplitSplitPlan{PlanLayout::SplitPlots, {{"main", 0}, {"sub", 1}, {"subsub", 2}}, kNoSize, 3, kNoSize,
                                kNoSize, {Plot, Block, Factor1, Factor2, Factor3, Row, Column, Response}};
const PlanFacts kMultiEnvironmentPlan{PlanLayout::Blocks, {{"treatment", 0}}, kNoSize, 2, kNoSize, kNoSize,
                                      {Plot, Environment, Block, Factor1, Row, Column, Response}, 1};
const PlanFacts kAlphaLatticePlan{PlanLayout::AlphaDesign, {{"treatment", 0}}, 2, kNoSize, kNoSize, kNoSize,
                                  {Plot, Replicate, Block, Factor1, Row, Column, Response}};
// The factor's labels are the checks' (size c); the entries are E1 ... after them.
const PlanFacts kAugmentedPlan{PlanLayout::Augmented, {{"treatment", 0}}, kNoSize, 2, kNoSize, kNoSize,
                               {Plot, Block, Factor1, Row, Column, Response}};

}  // namespace

const std::vector<DesignInfo>& Designs()
{
    static const std::vector<DesignInfo> designs{
        {"complete", kOneFactor, "Randomized Complete Design",
         {{'n', "Number of Treatments (n):", "treatments"}, {'m', "Number of Replications (m):", "replications"}}, true, &RunCompleteDesign,
         &EveryCombination<0>, {}, {}, true, CompleteTable(), kCompletePlan, &kCompleteModel,
         {.form = "TForm2", .width = 458, .height = 542, .fieldLeft = 168, .button = "Button1", .buttonTop = 48,
          .heading = "Label1", .headingAt = {136, 24}}},
        {"block", kOneFactor, "Randomized Block Design",
         {{'n', "Number of Treatments (n):", "treatments"}, {'m', "Number of Blocks (m):", "blocks"}}, true, &RunBlockDesign,
         &EveryCombination<0>, " Randomized Block Design", {}, true, BlockTable(), kBlockPlan, &kBlockModel,
         {.form = "TForm3", .width = 458, .height = 542, .fieldLeft = 168, .button = "Button2", .buttonTop = 80}},
        {"subsamples", kOneFactor, "Randomized Block Design with Subsamples",
         {{'n', "Number of Treatments (n):", "treatments"}, {'m', "Number of Blocks (m):", "blocks"}, {'h', "Number of Subsamples (h):", "subsamples"}},
         true, &RunSubsamplesDesign, &EveryCombination<0>, {}, {}, false, SubsamplesTable(), kSubsamplesPlan, &kSubsamplesModel,
         {.form = "TForm4", .width = 480, .height = 556, .button = "Button3", .buttonTop = 112}},
        {"nested", kOneFactor, "Nested Design",
         {{'n', "Number of Treatments (n):", "treatments"}, {'h', "Number of Blocks (h):", "blocks"}, {'m', "Number of Subsamples (m):", "subsamples"}},
         true, &RunNestedDesign, &EveryCombination<0>, {}, {}, false, NestedTable(), kNestedPlan, &kNestedModel,
         {.form = "TForm5", .width = 472, .height = 555, .button = "Button4", .buttonTop = 144}},
        {"two-factor", kTwoFactor, "Two-Factor Classification",
         {{'n', "Number of Levels of Factor A (n):", "levels of A"},
          {'m', "Number of Levels of Factor B (m):", "levels of B"},
          {'r', "Number of Replications (r):", "replications"}},
         true, &RunTwoFactorDesign, &EveryCombination<0, 1>, {}, {}, true, TwoFactorTable(), kTwoFactorPlan, &kTwoFactorModel,
         {.form = "TForm6", .width = 472, .height = 555, .maximiseBox = true, .button = "Button5", .buttonTop = 240,
          .heading = "Label6", .headingAt = {136, 216}}},
        {"two-factor-block", kTwoFactor, "Two-Factor Randomized Complete Block Design",
         {{'n', "Number of Levels of Factor A (n):", "levels of A"},
          {'m', "Number of Levels of Factor B (m):", "levels of B"},
          {'r', "Number of Replications (r):", "replications"}},
         true, &RunTwoFactorBlockDesign, &EveryCombination<0, 1>, {}, {}, true, CrossedInBlocksTable(kFactorA, kFactorB, true), kTwoFactorBlockPlan, &kTwoFactorBlockModel,
         {.form = "TForm7", .width = 524, .height = 555, .maximiseBox = true, .designedPosition = WindowPoint{192, 114},
          .button = "Button6", .buttonTop = 272}},
        {"split", kMultiFactor, "Split Design",
         {{'n', "Number of Levels of Main Treaments (n):", "main treatments"},
          {'h', "Number of Levels of Sub-Treatments (h):", "sub-treatments"},
          {'m', "Number of Blocks (m):", "blocks"}},
         false, &RunSplitDesign, &EveryCombination<0, 1>, {}, "Multi-Factor ANOVA:  Split Design", true, SplitTable(), kSplitPlan, &kSplitModel,
         {.form = "TForm8", .width = 524, .height = 555, .button = "Button7", .buttonTop = 336, .heading = "Label5",
          .headingAt = {136, 312}}},
        {"orthogonal", kMultiFactor, "Orthogonal Design",
         {{'n', "Number of Treaments (n):", "treatments"},
          {'w', "Number of Factors (w):", "factors"},
          {'q', "Number of Factor's Levels (q):", "levels"},
          {'m', "Number of Columns (m):", "columns"},
          {'r', "Number of Replications (r):", "replications"}},
         false, &RunOrthogonalDesign, &OrthogonalFigures, {}, {}, false, OrthogonalTable(), {}, &kOrthogonalModel,
         {.form = "TForm9", .width = 524, .height = 619, .button = "Button8", .buttonTop = 368}},
        // The three below are computed by the accurate model alone
        // (model/runs/field_designs.h), which gives their run.
        {"latin-square", kOneFactor, "Latin Square Design",
         {{'n', "Number of Treatments, Rows and Columns (n):", "treatments"}}, false, nullptr, &LatinSquareFigures, {}, {}, true,
         LatinSquareTable(), kLatinSquarePlan, &kLatinSquareModel,
         {.form = "TForm10", .width = 458, .height = 510, .button = "Button9", .buttonTop = 176}},
        {"strip", kMultiFactor, "Strip Plot Design",
         {{'n', "Number of Levels of Factor A (n):", "levels of A"},
          {'h', "Number of Levels of Factor B (h):", "levels of B"},
          {'m', "Number of Blocks (m):", "blocks"}},
         false, nullptr, &EveryCombination<0, 1>, {}, {}, false,
         CrossedInBlocksTable({"a", "Factor A (horizontal strips)", "a", names::kA},
                              {"b", "Factor B (vertical strips)", "b", names::kB}), kStripPlan, &kStripModel,
         {.form = "TForm11", .width = 524, .height = 555, .button = "Button10", .buttonTop = 400}},
        {"split-split", kMultiFactor, "Split-Split Plot Design",
         {{'n', "Number of Main Treatments (n):", "main treatments"},
          {'h', "Number of Sub-Treatments (h):", "sub-treatments"},
          {'s', "Number of Sub-Sub-Treatments (s):", "sub-sub-treatments"},
          {'m', "Number of Blocks (m):", "blocks"}},
         false, nullptr, &EveryCombination<0, 1, 2>, {}, {}, false, SplitSplitTable(), kSplitSplitPlan, &kSplitSplitModel,
         {.form = "TForm12", .width = 524, .height = 587, .button = "Button11", .buttonTop = 432}},
        {"multi-environment", kMultiFactor, "Multi-Environment Trial",
         {{'n', "Number of Treatments (n):", "treatments"},
          {'e', "Number of Environments (e):", "environments"},
          {'m', "Number of Blocks in each Environment (m):", "blocks"}},
         false, nullptr, &MultiEnvironmentFigures, {}, {}, true, MultiEnvironmentTable(), kMultiEnvironmentPlan,
         &kMultiEnvironmentModel,
         {.form = "TForm13", .width = 524, .height = 555, .button = "Button12", .buttonTop = 464}, 0},
        {"alpha-lattice", kIncompleteBlocks, "Alpha-Lattice Design",
         {{'n', "Number of Treatments (n):", "treatments"},
          {'k', "Number of Plots in a Block (k):", "plots in a block"},
          {'r', "Number of Replicates (r):", "replicates"}},
         false, nullptr, &AlphaLatticeFigures, {}, {}, false, AlphaLatticeTable(), kAlphaLatticePlan, nullptr,
         {.form = "TForm14", .width = 524, .height = 555}, 0},
        {"augmented", kIncompleteBlocks, "Augmented Block Design",
         {{'c', "Number of Checks (c):", "checks"},
          {'e', "Number of Entries (e):", "entries"},
          {'m', "Number of Blocks (m):", "blocks"}},
         false, nullptr, &AugmentedFigures, {}, {}, false, AugmentedTable(), kAugmentedPlan, nullptr,
         {.form = "TForm15", .width = 524, .height = 555}, 1},
    };
    return designs;
}

std::string ButtonText(const DesignInfo& design)
{
    return std::string(design.buttonText.empty() ? design.title : design.buttonText);
}

std::string WindowCaption(const DesignInfo& design)
{
    if (!design.caption.empty())
        return std::string(design.caption);
    return std::string(design.group) + ": " + std::string(design.title);
}

const DesignInfo* FindDesign(std::string_view id)
{
    for (const DesignInfo& design : Designs()) {
        if (design.id == id)
            return &design;
    }
    return nullptr;
}

bool AcceptsLostValues(std::string_view id)
{
    const DesignInfo* design = FindDesign(id);
    return design != nullptr && design->lostValues;
}

std::string LostValueDesignTitles(bool withIds)
{
    std::string titles;
    for (const DesignInfo& design : Designs()) {
        if (!design.lostValues)
            continue;
        titles += (titles.empty() ? "" : ", ") + std::string(design.title);
        if (withIds)
            titles += " (" + std::string(design.id) + ")";
    }
    return titles;
}

void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report)
{
    if (design.analysis == nullptr)
        throw AnalysisError("the " + std::string(design.title) + " is not available yet");
    RunAnalysis(design, inputs, report, design.analysis);
}

void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report,
                 const std::function<void(const RunInputs&, Report&)>& analysis)
{
    CheckLimits(design, inputs.sizes);
    DataTally ownTally;
    RunInputs in = inputs;
    if (in.tally == nullptr)
        in.tally = &ownTally;
    try {
        analysis(in, report);
    } catch (...) {
        WarnAboutLength(design, in, *in.tally, false, report);
        try {
            throw;
        } catch (const std::bad_alloc&) {
            throw SizeError("not enough memory for designs of these sizes");
        } catch (const std::length_error&) {
            throw SizeError("not enough memory for designs of these sizes");
        }
    }
    WarnAboutLength(design, in, *in.tally, true, report);
}

std::string Counted(std::int64_t count, std::string_view noun)
{
    std::string text(noun);
    if (count == 1) {
        const std::size_t plural = text.find("s of ");
        text.erase(plural != std::string::npos ? plural : text.size() - 1, 1);
    }
    return std::to_string(count) + " " + text;
}

}  // namespace orvane
