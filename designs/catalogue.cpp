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

}  // namespace

const std::vector<DesignInfo>& Designs()
{
    static const std::vector<DesignInfo> designs{
        {"complete", "Randomized Complete Design",
         {{'n', "Number of Treatments (n):"}, {'m', "Number of Replications (m):"}}, true, &RunCompleteDesign,
         &EveryCombination<0>},
        {"block", "Randomized Block Design",
         {{'n', "Number of Treatments (n):"}, {'m', "Number of Blocks (m):"}}, true, &RunBlockDesign,
         &EveryCombination<0>},
        {"subsamples", "Randomized Block Design with Subsamples",
         {{'n', "Number of Treatments (n):"}, {'m', "Number of Blocks (m):"}, {'h', "Number of Subsamples (h):"}},
         true, &RunSubsamplesDesign, &EveryCombination<0>},
        {"nested", "Nested Design",
         {{'n', "Number of Treatments (n):"}, {'h', "Number of Blocks (h):"}, {'m', "Number of Subsamples (m):"}},
         true, &RunNestedDesign, &EveryCombination<0>},
        {"two-factor", "Two-Factor Classification",
         {{'n', "Number of Levels of Factor A (n):"},
          {'m', "Number of Levels of Factor B (m):"},
          {'r', "Number of Replications (r):"}},
         true, &RunTwoFactorDesign, &EveryCombination<0, 1>},
        {"two-factor-block", "Two-Factor Randomized Complete Block Design",
         {{'n', "Number of Levels of Factor A (n):"},
          {'m', "Number of Levels of Factor B (m):"},
          {'r', "Number of Replications (r):"}},
         true, &RunTwoFactorBlockDesign, &EveryCombination<0, 1>},
        {"split", "Split Design",
         {{'n', "Number of Levels of Main Treaments (n):"},
          {'h', "Number of Levels of Sub-Treatments (h):"},
          {'m', "Number of Blocks (m):"}},
         false, &RunSplitDesign, &EveryCombination<0, 1>},
        {"orthogonal", "Orthogonal Design",
         {{'n', "Number of Treaments (n):"},
          {'w', "Number of Factors (w):"},
          {'q', "Number of Factor's Levels (q):"},
          {'m', "Number of Columns (m):"},
          {'r', "Number of Replications (r):"}},
         false, &RunOrthogonalDesign, &OrthogonalFigures},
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
    CheckLimits(design, inputs.sizes);
    try {
        design.analysis(inputs, report);
    } catch (const std::bad_alloc&) {
        throw SizeError("not enough memory for designs of these sizes");
    } catch (const std::length_error&) {
        throw SizeError("not enough memory for designs of these sizes");
    }
}

}  // namespace orvane
