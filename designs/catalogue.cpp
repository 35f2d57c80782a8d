#include "designs/catalogue.h"

#include <new>
#include <stdexcept>

#include "designs/analyses.h"

namespace orvane {

const std::vector<DesignInfo>& Designs()
{
    static const std::vector<DesignInfo> designs{
        {"complete", "Randomized Complete Design",
         {{'n', "Number of Treatments (n):"}, {'m', "Number of Replications (m):"}}, true, &RunCompleteDesign},
        {"block", "Randomized Block Design",
         {{'n', "Number of Treatments (n):"}, {'m', "Number of Blocks (m):"}}, true, &RunBlockDesign},
        {"subsamples", "Randomized Block Design with Subsamples",
         {{'n', "Number of Treatments (n):"}, {'m', "Number of Blocks (m):"}, {'h', "Number of Subsamples (h):"}},
         true, &RunSubsamplesDesign},
        {"nested", "Nested Design",
         {{'n', "Number of Treatments (n):"}, {'h', "Number of Blocks (h):"}, {'m', "Number of Subsamples (m):"}},
         true, &RunNestedDesign},
        {"two-factor", "Two-Factor Classification",
         {{'n', "Number of Levels of Factor A (n):"},
          {'m', "Number of Levels of Factor B (m):"},
          {'r', "Number of Replications (r):"}},
         true, &RunTwoFactorDesign},
        {"two-factor-block", "Two-Factor Randomized Complete Block Design",
         {{'n', "Number of Levels of Factor A (n):"},
          {'m', "Number of Levels of Factor B (m):"},
          {'r', "Number of Replications (r):"}},
         true, &RunTwoFactorBlockDesign},
        {"split", "Split Design",
         {{'n', "Number of Levels of Main Treaments (n):"},
          {'h', "Number of Levels of Sub-Treatments (h):"},
          {'m', "Number of Blocks (m):"}},
         false, &RunSplitDesign},
        {"orthogonal", "Orthogonal Design",
         {{'n', "Number of Treaments (n):"},
          {'w', "Number of Factors (w):"},
          {'q', "Number of Factor's Levels (q):"},
          {'m', "Number of Columns (m):"},
          {'r', "Number of Replications (r):"}},
         false, &RunOrthogonalDesign},
    };
    return designs;
}

const DesignInfo* FindDesign(std::string_view id)
{
    for (const DesignInfo& design : Designs()) {
        if (design.id == id)
            return &design;
    }
    return nullptr;
}

void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report)
{
    if (design.analysis == nullptr)
        throw AnalysisError("the " + std::string(design.title) + " is not available yet");
    try {
        design.analysis(inputs, report);
    } catch (const std::bad_alloc&) {
        throw SizeError("not enough memory for designs of these sizes");
    } catch (const std::length_error&) {
        throw SizeError("not enough memory for designs of these sizes");
    }
}

}  // namespace orvane
