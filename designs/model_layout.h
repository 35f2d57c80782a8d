// How the accurate model (model/) sees a design: which of its paths analyses
// it and, for a balanced layout of crossed indices, the layout in reading
// order, the report's rows as sums of factorial terms, the factors compared
// and their strata, the rules for lost values, and the rank test that
// applies. Data only, held by the design's catalogue entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

// A factorial term: a set of the layout's indices, index i as bit i, the
// indices in reading order (the last fastest).
using LayoutTerm = unsigned;
namespace layout_index {
inline constexpr LayoutTerm I0 = 1, I1 = 2, I2 = 4, I3 = 8;
}

struct LayoutRow {
    std::string_view label;         // the report's row
    std::vector<LayoutTerm> terms;  // whose sums of squares and df it adds
    int testedAgainst = -1;         // the row of its error; -1: not tested
    bool total = false;             // TOTAL: no mean square
};

// A factor the report's LSD compares: its name (FactorAnalysis::name, the
// factor of LevelLabels), its index in the layout, and the row whose mean
// square its comparisons use (its stratum's error).
struct LayoutFactor {
    std::string_view name;
    int index;
    int errorRow;
};

// Two margins whose cells the observed values must link into `parts` parts
// for both to be estimable: one part, or as many as the levels of layout
// index `partsIndex`.
struct LinkedMargins {
    LayoutTerm a, b;
    int partsIndex = -1;  // -1: one part
};

struct LostValueRules {
    std::vector<std::string_view> indexNames;  // each layout index's name in a lost value's place
    std::vector<LayoutTerm> notWhollyLost;     // margins none of whose cells may be wholly lost
    std::vector<LinkedMargins> linked;
    // A split plot's strata: blocks, main treatments and error (a) (its first
    // three rows) are those of the completed table, the sub-treatments come
    // after the main plots alone, and the main treatments' means keep the
    // balanced standard error.
    bool mainPlotStratum = false;
};

struct ModelLayout {
    // Layout index i has the size of the design's size field sizeField[i]
    // (-1: a size of 1).
    std::array<int, 4> sizeField;
    std::vector<LayoutRow> rows;
    std::vector<LayoutFactor> factors;
    LayoutTerm groups;                     // the treatment cells, for the checks of equal variances
    std::vector<LayoutTerm> residualTerms;  // the last error line's
    int rowFactor = -1, columnFactor = -1;  // of `factors`, for the table of cell means
    LostValueRules lost{};                  // for designs whose entry takes lost values
};

// The model's path: a balanced layout (model/model.cpp), the orthogonal
// design's contrasts (model/fits/orthogonal.cpp), the Latin square's rows,
// columns and treatments (model/runs/latin_square.cpp), the multi-environment
// trial's environments and their combined analysis
// (model/fits/multi_environment.cpp).
enum class ModelPath { Layout, Orthogonal, LatinSquare, MultiEnvironment };

// The rank test of the treatments that applies: Kruskal-Wallis with Dunn's
// pairs (one-way layout), Friedman with Conover's (treatments within blocks).
enum class RankTestKind { None, KruskalWallis, Friedman };

// The product of the sizes of the size fields listed, times `times`.
struct SizeProduct {
    std::vector<int> fields;
    std::int64_t times = 1;
};

// Level codes read among the values, which are no responses and which a
// transformation leaves as they are (the orthogonal design's columns, a
// Latin square's layout): the first `codes` values of every period of
// values as long as the sum of the size fields `period`; without `period`,
// the first `codes` of all.
struct LevelCodes {
    SizeProduct codes;
    std::vector<int> period = {};
};

// How the analysis of covariance (model/doses/covariance.cpp) takes a
// design of the Layout path: its factors, each an index of the layout (its
// level that of the observation there, in reading order), the rows of the
// design's table as sets of those factors, the factors whose means it
// adjusts and those whose cells may each have a slope of their own, and
// whether the table ends with TOTAL.
struct CovarianceFactor {
    std::string_view name;  // as FactorAnalysis::name
    int index;
};
struct CovarianceTerm {
    std::string_view label;
    std::vector<std::size_t> factors;  // of CovarianceLayout::factors
};
struct CovarianceLayout {
    std::vector<CovarianceFactor> factors;
    std::vector<CovarianceTerm> terms;
    std::vector<std::size_t> compared, slopeGroups;
    bool total = true;
};

// A factor the report of lost values compares: the model's factor, the row
// that tests it, the heading of its means and the noun of its sentence.
struct LostReportFactor {
    std::size_t factor;
    std::string_view row, title, noun;
};

// How the report of a run with lost values lays the design out
// (model/runs/lost_report.cpp): its data as `rows` rows of `columns` values, an
// empty line after every `group` rows (0: none), rules `ruleWidth` wide, the
// sentence under the data ("{i}" stands for size i), the factors compared
// and the interaction that, when significant, makes their comparisons moot.
struct LostValueReport {
    SizeProduct rows, columns, group, ruleWidth;
    std::string_view sentence;
    std::vector<LostReportFactor> compared;
    std::string_view interaction{}, between{};
};

struct DesignModel {
    ModelPath path = ModelPath::Layout;
    ModelLayout layout{};  // the Layout path's
    RankTestKind rankTest = RankTestKind::None;
    LostValueReport lostReport{};  // for designs whose entry takes lost values
    std::optional<LevelCodes> levelCodes = {};
    std::optional<CovarianceLayout> covariance = {};  // none: the design takes no covariate
};

}  // namespace orvane
