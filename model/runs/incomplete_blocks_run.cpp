// The alpha-lattice's and the augmented design's runs: the data read and
// checked before the first line, echoed block by block, then the
// intra-block table, the means and the REML fit in the report's
// conventions, every figure the model's double.
#include <cctype>
#include <cmath>
#include <string>

#include "designs/catalogue.h"
#include "designs/common.h"
#include "model/runs/field_designs.h"
#include "model/outputs/field_report.h"
#include "model/fits/incomplete_blocks.h"
#include "model/internal.h"
#include "model/mixed/mixed_model.h"
#include "model/outputs/result_tables.h"
#include "stats/checked.h"
#include "stats/data_file.h"
#include "stats/text.h"

namespace orvane::model {
namespace {

// Right-aligns the text in its column. A text that fills the width or overruns it is kept whole
// and followed by a space, so figures are not cut and do not run into the next column: with width
// 6, "12.5" becomes "  12.5" and "123456" becomes "123456 ".
std::string Column(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : std::string(width - text.size(), ' ') + text;
}

// The left-aligned counterpart of Column, for names: the result ends in at least one space, also
// when the name is as long as the width or longer.
std::string Left(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// A treatment code must be one of 1..t; the message names the plot.
std::int32_t TreatmentCode(double code, std::int32_t t, const std::string& where)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The floor test then refuses fractions such as 2.5.
    if (!(code >= 1 && code <= t) || code != std::floor(code))
        throw InputError(where + " has the treatment code " + Shortest(code) + ", not one of 1 to " +
                         std::to_string(t));
    // Codes are 1-based in the data and 0-based from here on: 3 becomes 2. The range check above
    // has to come first, since it keeps the value within what the cast can hold.
    return static_cast<std::int32_t>(code) - 1;
}

std::string Upper(std::string text)
{
    // std::toupper is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes beyond ASCII, hence the cast to unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string PText(const Report& report, double p)
{
    // Exactly 0.0001 still goes to Rounded; smaller values are told as a bound, so that a tiny p
    // is not printed as zero.
    return p < 0.0001 ? std::string("<0.0001") : report.Rounded(p);
}

// The user's labels are taken from the first set for "treatments" that holds exactly t of them. A
// set of another length is passed over without a message, and the codes "1" to "t" serve instead.
// Index i of the result belongs to the treatment code i + 1.
std::vector<std::string> TreatmentLabels(const std::vector<LevelLabels>& labels, std::int32_t t)
{
    for (const LevelLabels& given : labels)
        if (given.factor == "treatments" && static_cast<std::int32_t>(given.labels.size()) == t)
            return given.labels;
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= t; ++i)
        out.push_back(std::to_string(i));
    return out;
}

// Runs either design's analysis with the mixed-model choices of the inputs. Both kinds of model
// error are turned into AnalysisError with their text kept; other exceptions pass through
// unchanged.
IncompleteBlocks Analysed(IncompleteBlocks (*analyse)(const BlockPlots&, const MixedChoices&), const BlockPlots& plots,
                          const RunInputs& in)
{
    try {
        return analyse(plots, {.randomTreatments = in.randomTreatments, .satterthwaite = in.satterthwaite});
    } catch (const ModelError& error) {
        throw AnalysisError(error.what());
    } catch (const mixed::MixedModelError& error) {
        throw AnalysisError(error.what());
    }
}

// The result every output shares: the intra-block table as the model's
// table, the treatments compared on their BLUEs with each pair's own SED.
AccurateAnalysis Model(const RunInputs& in, std::string_view design, double alpha, const BlockPlots& plots,
                       IncompleteBlocks blocks, bool further)
{
    AccurateAnalysis model;
    model.design = std::string(design);
    model.sizes = in.sizes;
    model.alpha = alpha;
    for (const BlockSource& row : blocks.intraBlock) {
        // The error term is named just for rows that have an F, the ones tested against it.
        SourceLine line{row.source, row.ss, row.df, row.ms, row.F, row.p, row.F ? "ERROR" : ""};
        // The total is not a source with a mean square of its own, so whatever the row carries
        // there is cleared.
        if (row.source == "TOTAL")
            line.ms.reset();
        model.table.push_back(std::move(line));
    }
    // Relies on the total being the last row of the intra-block table, which therefore must not be
    // empty.
    model.totalSs = blocks.intraBlock.back().ss;
    model.observed = plots.y;
    // This reference points into `blocks`, so the move of `blocks` into the model has to stay
    // after its last use.
    const MixedSummary& m = blocks.mixed;
    // Random treatments have BLUPs, not means to compare: their own table shows them.
    if (!m.randomTreatments) {
        FactorAnalysis treatments;
        treatments.name = "treatments";
        treatments.error = "RESIDUAL";
        // The last variance component is taken as the residual one; a change in the order of the
        // components would put another variance here.
        treatments.errorMs = m.components.back().variance;
        treatments.count = design == kAlphaLatticeId ? plots.replicates : 1;
        for (std::size_t i = 0; i < blocks.labels.size(); ++i)
            treatments.levels.push_back({static_cast<std::int32_t>(i + 1), blocks.labels[i], m.blue[i], 0, m.blueSe[i],
                                         treatments.count});
        // The comparisons' df: the treatments' Kenward-Roger (or Satterthwaite)
        // denominator; none beyond what one pairwise table holds.
        if (static_cast<std::int64_t>(treatments.levels.size()) <= kMaxPairwiseLevels) {
            // The denominator may be fractional while errorDf is whole. Rounding down keeps the
            // comparisons on the cautious side: 17.8 becomes 17, and 0.6 is raised to 1 so that
            // there is at least one degree of freedom.
            treatments.errorDf = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(m.tests.back().dfDen)));
            // The covariances of the BLUEs are stored per unit of error variance: multiplied by
            // errorMs they give the fitted covariances back. With errorMs 4, a variance of 2 is
            // kept as 0.5. Both fields must therefore change together.
            treatments.meanCovariance = m.blueCovariance;
            for (double& v : treatments.meanCovariance)
                v /= treatments.errorMs;
            // The letters are asked for even without `further`, because BlueSection prints them in
            // the report; the other methods are left to the further analyses.
            detail::ComparePairs(treatments,
                                 FurtherOptions{.methods = further ? PairMethods::Every : PairMethods::Letters});
        }
        model.factors.push_back(std::move(treatments));
    }
    // Moved last, since the factor above was filled from it. The report sections read it from the
    // model afterwards.
    model.incompleteBlocks = std::move(blocks);
    return model;
}

// Writes the variance components and the tests of the fixed terms, for fixed and random treatments
// alike. It needs at least one test, because the heading takes its method from the first and lets
// it stand for the whole table.
void MixedSection(Report& report, const std::string& rule, const IncompleteBlocks& b, std::string_view model)
{
    const MixedSummary& m = b.mixed;
    report.Add("  MIXED MODEL BY REML (" + std::string(model) + ")");
    report.Add(rule);
    report.Add("  VARIANCE COMPONENT" + Column("VARIANCE", 22));
    // A component estimated at the edge of its range is marked, so that the reader does not take
    // the figure for an ordinary estimate.
    for (const ComponentEstimate& c : m.components)
        report.Add("  " + Left(Upper(c.name), 30) + Column(report.Rounded(c.variance), 10) +
                   (c.boundary ? "  (on the boundary)" : ""));
    report.Add(rule);
    report.Add("REML log-likelihood " + report.Rounded(m.logLikelihood) + ".");
    report.AddBlank();
    report.Add("  TESTS OF THE FIXED TERMS (" + m.tests.front().method + ")");
    report.Add(rule);
    report.Add("  TERM" + Column("DF", 22) + Column("DEN. DF", 12) + Column("F", 12) + Column("P", 10));
    for (const MixedTermTest& test : m.tests)
        report.Add("  " + Left(Upper(test.term), 20) + Column(report.Rounded(test.dfNum), 6) +
                   Column(report.Rounded(test.dfDen), 12) + Column(report.Rounded(test.F), 12) +
                   Column(PText(report, test.p), 10));
    report.Add(rule);
    report.AddBlank();
}

// Prints the fixed treatments' estimates with the letters that Model had computed in `factor`;
// `alpha` goes into the heading and changes no letter here. Rows are named x1, x2 and so on by
// code, not by the user's labels.
void BlueSection(Report& report, const std::string& rule, const IncompleteBlocks& b, const FactorAnalysis& factor,
                 double alpha)
{
    const MixedSummary& m = b.mixed;
    report.Add("  BLUES OF THE TREATMENTS (letters: Tukey's at " + Shortest(alpha, report.DecimalSeparator()) +
               ", each pair's own SED)");
    report.Add(rule);
    report.Add("  TREATMENT" + Column("BLUE", 14) + Column("SE", 12) + "   LETTERS");
    for (std::size_t i = 0; i < m.blue.size(); ++i)
        report.Add(Column("x" + std::to_string(i + 1), 8) + std::string(3, ' ') + Column(report.Rounded(m.blue[i]), 14) +
                   Column(report.Rounded(m.blueSe[i]), 12) + "   " +
                   (i < factor.tukeyLetters.size() ? factor.tukeyLetters[i] : std::string()));
    report.Add(rule);
    // Model leaves the letters empty when there are more treatments than pairwise comparisons are
    // made for. The reason is told here, except for a single treatment, which has nothing to be
    // compared with.
    if (factor.tukeyLetters.empty() && m.blue.size() >= 2)
        report.Add("No letters: " + std::to_string(m.blue.size()) + " treatments are more than the " +
                   std::to_string(kMaxPairwiseLevels) + " that pairwise comparisons are made for.");
    if (m.sed)
        report.Add("SED over the pairs: mean " + report.Rounded(m.sed->mean) + ", least " + report.Rounded(m.sed->min) +
                   ", greatest " + report.Rounded(m.sed->max) + ".");
    if (m.efficiency)
        report.Add("Efficiency relative to a randomized complete block design: " + report.Rounded(*m.efficiency) + ".");
    report.AddBlank();
}

void BlupSection(Report& report, const std::string& rule, const IncompleteBlocks& b)
{
    const MixedSummary& m = b.mixed;
    // BLUPs may cover just the last treatments, when the checks are fixed and the entries random.
    // With 3 checks and 20 entries there are 23 labels and 20 BLUPs, so `first` is 3 and the first
    // row is x4. When all treatments are random it is 0. The subtraction is unsigned: there must
    // not be more BLUPs than labels.
    const std::size_t first = b.labels.size() - m.blup.size();
    report.Add("  BLUPS OF THE TREATMENTS (predicted effects, and the mean " + report.Rounded(m.overallMean) +
               " plus each)");
    report.Add(rule);
    report.Add("  TREATMENT" + Column("BLUP", 14) + Column("MEAN", 14));
    for (std::size_t i = 0; i < m.blup.size(); ++i)
        report.Add(Column("x" + std::to_string(first + i + 1), 8) + std::string(3, ' ') +
                   Column(report.Rounded(m.blup[i]), 14) + Column(report.Rounded(m.overallMean + m.blup[i]), 14));
    report.Add(rule);
    // Cullis's figure is printed as an addition to the standard one, and so not at all when the
    // standard one is absent.
    if (m.heritabilityStandard)
        report.Add("Heritability: standard " + report.Rounded(*m.heritabilityStandard) +
                   (m.heritabilityCullis ? ", Cullis " + report.Rounded(*m.heritabilityCullis) : std::string()) + ".");
    report.AddBlank();
}

// An empty `se` drops the SE column from the heading and the rows together; otherwise it must hold
// one figure for each mean.
void MeansSection(Report& report, const std::string& rule, std::string_view title, const std::vector<double>& mean,
                  const std::vector<double>& se)
{
    report.Add("  " + std::string(title));
    report.Add(rule);
    report.Add("  TREATMENT" + Column("MEAN", 14) + (se.empty() ? "" : Column("SE", 12)));
    for (std::size_t i = 0; i < mean.size(); ++i)
        report.Add(Column("x" + std::to_string(i + 1), 8) + std::string(3, ' ') + Column(report.Rounded(mean[i]), 14) +
                   (se.empty() ? std::string() : Column(report.Rounded(se[i]), 12)));
    report.Add(rule);
    report.AddBlank();
}

}  // namespace

// The sizes come as treatments, plots in a block, replicates. The data are one pair of numbers a
// plot, treatment code then value, block after block within replicate after replicate; the block
// and replicate are not in the file but follow from a plot's position.
AccurateAnalysis RunAlphaLatticeDesign(const RunInputs& in, Report& report, std::vector<LevelLabels> labels,
                                       double alpha, bool further)
{
    const std::int32_t t = in.sizes.at(0), k = in.sizes.at(1), r = in.sizes.at(2);
    // k is checked before the others because the limit on t is built from it, and because the
    // remainder and the quotient below divide by it.
    detail::RequireAtLeast(k, 2, 'k', "plots in a block", "or the blocks are single plots");
    detail::RequireAtLeast(t, 2 * k, 'n', "treatments", "twice the plots in a block, or a replicate is one block");
    detail::RequireAtLeast(r, 2, 'r', "replicates", "or the blocks cannot be told from the treatments");
    if (t % k != 0)
        throw SizeError("the size n is " + std::to_string(t) + ", not a multiple of k = " + std::to_string(k) +
                        ": every block of a replicate holds k treatments");
    const std::int32_t s = t / k;
    // Widened before the multiplication, so that large sizes do not overflow 32 bits. With 12
    // treatments in 3 replicates there are 36 plots and 72 numbers.
    const std::int64_t plotsCount = static_cast<std::int64_t>(t) * r, count = 2 * plotsCount;
    std::vector<float> shown;
    AllocateValues(count, [&] { shown.resize(static_cast<std::size_t>(count)); });
    {
        DataFile file(in.dataFile, in.dataText, in.tally);
        for (std::int64_t i = 0; i < count; ++i) {
            // What is kept here is single precision and serves the echo; the analysis takes its
            // values from `read` below.
            shown[static_cast<std::size_t>(i)] = Store(file.ReadNumber());
            // Progress is told at the end of each block, which is 2k numbers: with k = 4, after 8,
            // 16, 24 and so on.
            if ((i + 1) % (2 * k) == 0)
                report.ValuesRead(i + 1);
        }
    }
    const std::span<const double> read = detail::ValuesRead(in, count);
    BlockPlots plots;
    plots.replicates = r;
    // Blocks are numbered straight through the replicates, so that two blocks in different
    // replicates do not share a number.
    plots.blocks = r * s;
    plots.treatments = t;
    plots.labels = TreatmentLabels(labels, t);
    // Holds, for each treatment, the last replicate it was seen in. It needs no reset between
    // replicates, and -1 matches none of them. Missing treatments need no check of their own: a
    // replicate has t plots and t possible codes, so without a repeat each code is there.
    std::vector<std::int32_t> seen(static_cast<std::size_t>(t), -1);
    for (std::int64_t p = 0; p < plotsCount; ++p) {
        // Both are 0-based and come from the plot's position. With t = 12 and k = 4, plot index 17
        // is in replicate 1 and block 4, which the message calls plot 2 of block 2 in replicate 2.
        // This holds because k divides t.
        const std::int32_t rep = static_cast<std::int32_t>(p / t), block = static_cast<std::int32_t>(p / k);
        const std::string where = "plot " + std::to_string(p % k + 1) + " of block " + std::to_string(block % s + 1) +
                                  " in replicate " + std::to_string(rep + 1);
        const std::int32_t code = TreatmentCode(read[static_cast<std::size_t>(2 * p)], t, where);
        if (seen[static_cast<std::size_t>(code)] == rep)
            throw InputError(where + " holds treatment " + std::to_string(code + 1) +
                             " a second time in its replicate: each replicate holds every treatment once");
        seen[static_cast<std::size_t>(code)] = rep;
        plots.replicate.push_back(rep);
        plots.block.push_back(block);
        plots.treatment.push_back(code);
        plots.y.push_back(read[static_cast<std::size_t>(2 * p + 1)]);
    }
    // The model is made before anything is added to the report, so an analysis that fails leaves
    // no half-written report behind.
    AccurateAnalysis model = Model(in, kAlphaLatticeId, alpha, plots, Analysed(&AnalyseAlphaLattice, plots, in), further);
    const IncompleteBlocks& b = *model.incompleteBlocks;

    // One line a block, its k pairs of treatment code and value; an empty line after each replicate.
    DataHeading(report);
    const std::span<const float> all(shown);
    // Each block takes 2k consecutive numbers of `shown`: with k = 4, block 2 is the eight that
    // start at index 16.
    for (std::int64_t block = 0; block < static_cast<std::int64_t>(r) * s; ++block) {
        report.Add(EchoLine(all.subspan(static_cast<std::size_t>(block * 2 * k), static_cast<std::size_t>(2 * k)),
                            report.DecimalSeparator()));
        if ((block + 1) % s == 0)
            report.AddBlank();
    }
    const std::string Q = DashRule(80);
    report.Add(Q);
    report.Add("There are " + std::to_string(t) + " treatments in " + std::to_string(r) + " replicates, each of " +
               std::to_string(s) + " blocks of " + std::to_string(k) + " plots.");
    report.Add(Q);
    report.AddBlank();
    report.Add("  INTRA-BLOCK ANALYSIS (blocks fixed)");
    detail::FieldVarianceTable(report, model, in.alpha);
    MeansSection(report, Q, "LEAST-SQUARES MEANS OF THE TREATMENTS", b.lsMean, b.lsSe);
    MixedSection(report, Q, b,
                 std::string("replicates fixed, blocks within replicates random, treatments ") +
                     (b.mixed.randomTreatments ? "random" : "fixed"));
    // With random treatments Model adds no factor, so `factors.front()` may be read in the other
    // branch alone.
    if (b.mixed.randomTreatments)
        BlupSection(report, Q, b);
    else
        BlueSection(report, Q, b, model.factors.front(), 0.05);
    return model;
}

// Blocks may differ in length here, so each one starts with its number of plots. The counts are
// checked while reading, the codes in a second pass, and the total last; the model and the
// report's lines follow after that.
AccurateAnalysis RunAugmentedDesign(const RunInputs& in, Report& report, std::vector<LevelLabels> labels, double alpha,
                                    bool further)
{
    const std::int32_t c = in.sizes.at(0), e = in.sizes.at(1), bCount = in.sizes.at(2);
    detail::RequireAtLeast(c, 2, 'c', "checks", "or the error, (b-1)(c-1), has no degrees of freedom");
    detail::RequireAtLeast(e, 1, 'e', "entries", "or it is a randomized block design");
    detail::RequireAtLeast(bCount, 2, 'm', "blocks", "or the error, (b-1)(c-1), has no degrees of freedom");
    // Codes 1 to c are the checks and c + 1 to t the entries; the tests below tell them apart by
    // this order.
    const std::int32_t t = c + e;
    // Checks stand once in each block and entries once in all: 3 checks, 4 blocks and 20 entries
    // make 32 plots.
    const std::int64_t plotsCount = static_cast<std::int64_t>(c) * bCount + e;
    // Each block: its number of plots, then that many pairs of treatment code and value.
    std::vector<std::vector<float>> shown(static_cast<std::size_t>(bCount));
    std::vector<std::int64_t> blockPlots(static_cast<std::size_t>(bCount));
    std::span<const double> read;
    std::int64_t total = 0;
    {
        DataFile file(in.dataFile, in.dataText, in.tally);
        for (std::int32_t j = 0; j < bCount; ++j) {
            const ext size = file.ReadNumber();
            const double m = static_cast<double>(size);
            // Refuses NaN, fractions, blocks too small for the checks and counts beyond the plots
            // left, before the count is cast or used to read on. With 32 plots, 3 checks and two
            // blocks of 8 already read, the next may hold 3 to 16.
            if (!(m >= c && m == std::floor(m) && total + m <= static_cast<double>(plotsCount)))
                throw InputError("block " + std::to_string(j + 1) + " is said to hold " + Shortest(m) +
                                     " plots: at least the " + std::to_string(c) + " checks, and no more than the " +
                                     std::to_string(plotsCount - total) + " plots left of the " +
                                     std::to_string(plotsCount));
            blockPlots[static_cast<std::size_t>(j)] = static_cast<std::int64_t>(m);
            total += static_cast<std::int64_t>(m);
            // The count is kept in front of the block's pairs, so the echoed line has the same
            // layout as the data.
            shown[static_cast<std::size_t>(j)].push_back(Store(size));
            for (std::int64_t i = 0; i < 2 * static_cast<std::int64_t>(m); ++i)
                shown[static_cast<std::size_t>(j)].push_back(Store(file.ReadNumber()));
            // One count for each block so far and two numbers a plot: after two blocks of 8 plots,
            // 2 + 32 = 34.
            report.ValuesRead(static_cast<std::int64_t>(j + 1) + 2 * total);
        }
        // How many numbers there are is known only now that all the counts have been added up.
        read = detail::ValuesRead(in, bCount + 2 * total);
    }
    BlockPlots plots;
    plots.blocks = bCount;
    plots.treatments = t;
    plots.checks = c;
    plots.labels = TreatmentLabels(labels, t);
    // The block in which each entry was found, -1 while it has not been. It spans the blocks,
    // unlike `checkSeen`, because an entry may occur once in the whole design. The checks' places
    // stay at -1.
    std::vector<std::int32_t> entryBlock(static_cast<std::size_t>(t), -1);
    // The position in `read`, carried across the blocks: it steps over one count at the start of a
    // block and then two numbers a plot, so it must move in step with how the file was read.
    std::size_t at = 0;
    for (std::int32_t j = 0; j < bCount; ++j) {
        ++at;  // the block's count
        std::vector<bool> checkSeen(static_cast<std::size_t>(c));
        for (std::int64_t p = 0; p < blockPlots[static_cast<std::size_t>(j)]; ++p, at += 2) {
            const std::string where = "plot " + std::to_string(p + 1) + " of block " + std::to_string(j + 1);
            const std::int32_t code = TreatmentCode(read[at], t, where);
            // The code is 0-based here, so the checks are those below c: with 3 checks, codes 0 to
            // 2.
            if (code < c) {
                if (checkSeen[static_cast<std::size_t>(code)])
                    throw InputError(where + " holds check " + std::to_string(code + 1) +
                                     " a second time: each block holds each check once");
                checkSeen[static_cast<std::size_t>(code)] = true;
            } else if (const std::int32_t before = entryBlock[static_cast<std::size_t>(code)]; before >= 0) {
                throw InputError(where + " holds entry " + std::to_string(code + 1) + ", already in block " +
                                 std::to_string(before + 1) + ": each entry is in one plot");
            } else {
                entryBlock[static_cast<std::size_t>(code)] = j;
            }
            // This design has no replicates, so its plots all get the same number.
            plots.replicate.push_back(0);
            plots.block.push_back(j);
            plots.treatment.push_back(code);
            plots.y.push_back(read[at + 1]);
        }
        // Repeats were refused above, so a block that passes holds each check exactly once.
        // Together with the right total below, this leaves e plots for e different entries, which
        // proves that no entry is missing.
        for (std::int32_t i = 0; i < c; ++i)
            if (!checkSeen[static_cast<std::size_t>(i)])
                throw InputError("block " + std::to_string(j + 1) + " lacks check " + std::to_string(i + 1) +
                                 ": each block holds every check");
    }
    // The blocks' own faults are the more telling: a block short of a check
    // leaves the total short too.
    if (total != plotsCount)
        throw InputError("the blocks hold " + std::to_string(total) + " plots, not the " + std::to_string(plotsCount) +
                         " of " + std::to_string(c) + " checks in each of " + std::to_string(bCount) + " blocks and " +
                         std::to_string(e) + " entries once each");
    // Comes after all the checks of the data and before the first line, as in the alpha-lattice's
    // run.
    AccurateAnalysis model = Model(in, kAugmentedId, alpha, plots, Analysed(&AnalyseAugmented, plots, in), further);
    const IncompleteBlocks& b = *model.incompleteBlocks;

    DataHeading(report);
    for (const std::vector<float>& block : shown)
        report.Add(EchoLine(block, report.DecimalSeparator()));
    report.AddBlank();
    const std::string Q = DashRule(80);
    report.Add(Q);
    report.Add("There are " + std::to_string(c) + " checks in each of " + std::to_string(bCount) + " blocks and " +
               std::to_string(e) + " entries, each in one block.");
    report.Add(Q);
    report.AddBlank();
    report.Add("  INTRA-BLOCK ANALYSIS (blocks fixed; the error from the checks alone)");
    detail::FieldVarianceTable(report, model, in.alpha);
    // No standard errors are passed, which leaves out their column; the error of a difference
    // depends on the kind of pair and is told in the sentence after the table.
    MeansSection(report, Q, "MEANS: THE CHECKS', AND THE ENTRIES' ADJUSTED FOR THEIR BLOCKS", b.adjustedMean, {});
    // Read without a test, so the augmented analysis has to fill it whether the entries are fixed
    // or random.
    const AugmentedSed& sed = *b.augmentedSed;
    report.Add("Standard errors of a difference: between two checks " + report.Rounded(sed.checks) +
               "; two entries in one block " + report.Rounded(sed.entriesSameBlock) + "; two entries in different blocks " +
               report.Rounded(sed.entriesDifferentBlocks) + "; an entry and a check " + report.Rounded(sed.entryCheck) +
               ".");
    report.AddBlank();
    MixedSection(report, Q, b,
                 std::string("blocks random, ") + (b.mixed.randomTreatments ? "checks fixed, entries random"
                                                                            : "treatments fixed"));
    if (b.mixed.randomTreatments)
        BlupSection(report, Q, b);
    else
        BlueSection(report, Q, b, model.factors.front(), 0.05);
    return model;
}

// A const at namespace scope has internal linkage by default; the extern declarations in the
// included header are what let other files link to these two.
const FieldDesign kAlphaLatticeRun{kAlphaLatticeId, &RunAlphaLatticeDesign};
const FieldDesign kAugmentedRun{kAugmentedId, &RunAugmentedDesign};

}  // namespace orvane::model
