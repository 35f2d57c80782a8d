// The split design as a mixed model: blocks and main plots random, the
// main treatments, sub-treatments and their interaction fixed, fitted by
// REML and tested with Kenward and Roger's df, beside the least-squares
// analysis. Lost sub-plots simply drop out of the fit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/fits/incomplete_blocks.h"

namespace orvane::model {

struct ModelInputs;
struct AccurateAnalysis;

struct SplitComponent {
    std::string name;
    double variance = 0;
};

struct SplitBlue {
    std::string label;  // "main / sub"
    double mean = 0, se = 0;
};

struct SplitMixedModel {
    std::string method = "REML";
    double logLikelihood = 0;
    std::vector<SplitComponent> components;  // blocks, main plots, residual
    std::vector<MixedTermTest> tests;        // main, sub, interaction (incomplete_blocks.h)
    std::vector<SplitBlue> blues;            // by main treatment, then sub-treatment
};

namespace detail {

// The fit of a split design's values (reading order: main treatment, sub-
// treatment, block, the last fastest; NaN for a lost value) as the
// analysis' `mixed`; a fit the data cannot give (one that does not
// converge) is a warning, the least-squares analyses kept. Throws
// ModelError for another design.
void AddSplitMixed(const ModelInputs& inputs, AccurateAnalysis& analysis);

}  // namespace detail
}  // namespace orvane::model
