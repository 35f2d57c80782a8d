// Incomplete-block designs analysed by least squares within blocks and by
// REML on the sparse mixed-model engine (model/mixed/): the alpha-lattice
// (treatments in replicates of incomplete blocks) and the augmented
// randomized complete block (checks in every block, entries once each,
// Federer 1956). Standard C++ only in this header: the engine's Eigen
// figures are copied out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::model {

// The designs' names in the catalogue.
inline constexpr std::string_view kAlphaLatticeId = "alpha-lattice";
inline constexpr std::string_view kAugmentedId = "augmented";

// What the user chose for the mixed model.
struct MixedChoices {
    bool randomTreatments = false;  // BLUPs and heritability in place of BLUEs
    bool satterthwaite = false;     // the fixed terms' df by Satterthwaite, not Kenward-Roger
};

// The plots of a block design, each with its (0-based) replicate, block
// (numbered over the whole trial) and treatment. In an augmented design
// the first `checks` treatments are the checks and replicates are unused.
struct BlockPlots {
    std::vector<std::int32_t> replicate, block, treatment;
    std::vector<double> y;
    std::int32_t replicates = 1, blocks = 0, treatments = 0, checks = 0;
    std::vector<std::string> labels;  // one a treatment
};

// One row of a table of variance analysis; F and p against ERROR.
struct BlockSource {
    std::string source;
    double ss = 0;
    std::int32_t df = 0;
    std::optional<double> ms{}, F{}, p{};
};

struct ComponentEstimate {
    std::string name;
    double variance = 0;
    bool boundary = false;
};

struct MixedTermTest {
    std::string term, method;
    double dfNum = 0, dfDen = 0, F = 0, p = 1;
};

struct SedSummary {
    double mean = 0, min = 0, max = 0;
};

// The REML fit: treatments fixed (BLUEs) or random (BLUPs).
struct MixedSummary {
    bool randomTreatments = false;
    std::vector<ComponentEstimate> components;  // the random terms', then the residual
    double logLikelihood = 0;
    std::vector<MixedTermTest> tests;           // the fixed terms'
    // Fixed treatments: every treatment's BLUE, its SE and the BLUEs'
    // covariance, t x t row after row.
    std::vector<double> blue, blueSe, blueCovariance;
    std::optional<SedSummary> sed;
    // Relative to a randomized complete block: (s2e + s2b) / (mean SED^2 / 2).
    std::optional<double> efficiency;
    // Random treatments: the predicted effects of the treatments predicted
    // (every treatment of an alpha-lattice, an augmented design's entries),
    // and the mean they are added to.
    std::vector<std::string> predicted;
    std::vector<double> blup;
    double overallMean = 0;
    std::optional<double> heritabilityStandard, heritabilityCullis;
    double meanBlupDifferenceVariance = 0;  // v-bar of Cullis
};

// The augmented design's standard errors of a difference, from the
// checks' error mean square.
struct AugmentedSed {
    double checks = 0, entriesSameBlock = 0, entriesDifferentBlocks = 0, entryCheck = 0;
};

struct IncompleteBlocks {
    std::string design;  // kAlphaLatticeId or kAugmentedId
    std::vector<std::string> labels;
    std::int32_t checks = 0;
    std::vector<BlockSource> intraBlock;  // blocks fixed; ERROR and TOTAL last
    // The least-squares treatment means within blocks and their SEs (alpha-lattice).
    std::vector<double> lsMean, lsSe;
    // Augmented: the checks' means and the entries' means adjusted for
    // their blocks, in treatment order (checks first).
    std::vector<double> adjustedMean;
    std::optional<AugmentedSed> augmentedSed;
    MixedSummary mixed;
    // Random treatments: every treatment's BLUE and its SE from the same
    // data fitted with the treatments fixed, to set each BLUP beside what the
    // plots alone say of it; empty when the treatments are fixed.
    std::vector<double> fixedBlue, fixedBlueSe;
};

// Both throw ModelError naming what makes the analysis impossible.
IncompleteBlocks AnalyseAlphaLattice(const BlockPlots& plots, const MixedChoices& choices);
IncompleteBlocks AnalyseAugmented(const BlockPlots& plots, const MixedChoices& choices);

// A trial of complete blocks repeated in several environments with the
// entries random: environments fixed; blocks within environments, entries
// and entries x environments random. values[(j t + i) r + k] is entry i's
// plot in block k of environment j (the multi-environment design's order);
// a NaN is a lost plot, left out of the fit.
struct EnvironmentPlots {
    std::vector<double> values;
    std::int32_t treatments = 0, environments = 0, blocks = 0;
    std::vector<std::string> labels;  // one an entry
};

// The BLUPs of the entries over the environments, and the heritability of
// their means over environments, s2g / (s2g + s2ge / e + s2e / (e r)),
// beside Cullis'. The environments are tested by Kenward-Roger (or
// Satterthwaite) up to 6 500 random effects (t + t e + e r), by Wald's
// chi-square beyond. Throws ModelError as the designs above.
// `checkpoint` is called between the fit's steps and throws to cancel it.
MixedSummary AnalyseEntriesAcrossEnvironments(const EnvironmentPlots& plots, const MixedChoices& choices,
                                               std::function<void()> checkpoint = {});

}  // namespace orvane::model
