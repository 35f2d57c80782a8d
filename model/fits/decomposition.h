// A balanced layout of up to four crossed indices split into its factorial
// terms (main effects and interactions), in double precision and in
// deviation form: each term's effects are formed from means of the
// observations' deviations about the grand mean, so that large, nearly equal
// values lose no digits to the squaring.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::model::detail {

// A set of indices: bit d stands for index d.
using Mask = unsigned;
inline constexpr int kIndices = 4;
inline constexpr Mask kAllIndices = (1u << kIndices) - 1;

class Decomposition {
public:
    // y holds size[0]·size[1]·size[2]·size[3] observations, index 3 fastest.
    Decomposition(std::span<const double> y, std::array<std::int64_t, kIndices> size);

    std::int64_t Observations() const { return observations_; }
    std::int64_t Size(int index) const { return size_[index]; }
    double GrandMean() const { return shift_ + deviationMean_[0][0]; }
    // Sum of squares about the grand mean.
    double TotalSs() const { return totalSs_; }

    // The sum of squares and degrees of freedom of the term whose indices are `term` (not 0).
    double TermSs(Mask term) const { return termSs_[term]; }
    std::int64_t TermDf(Mask term) const;

    // The cells of a set of indices, numbered with the highest index fastest.
    std::int64_t Cells(Mask mask) const;
    std::int64_t CellOf(Mask mask, std::int64_t observation) const;
    double CellMean(Mask mask, std::int64_t cell) const;

    // Sum of squares of the observations about their cell's mean, per cell,
    // for each set of indices.
    std::vector<std::vector<double>> WithinSs(std::span<const Mask> masks) const;

    // Each observation's part in the given terms (their effects summed).
    // The terms of an error line give the residuals under the model with
    // every other term.
    std::vector<double> Residuals(std::span<const Mask> terms) const;

private:
    std::int64_t CellOf(Mask mask, const std::array<std::int64_t, kIndices>& at) const
    {
        const std::array<std::int64_t, kIndices>& stride = stride_[mask];
        return at[0] * stride[0] + at[1] * stride[1] + at[2] * stride[2] + at[3] * stride[3];
    }
    // Visits the observations a row at a time, at[] naming the row's first:
    // a row runs along the last index with more than one level, whose
    // observations lie side by side, so that a set of indices without it
    // keeps one cell along the row and a set with it steps one cell a value.
    template <class Visit>
    void ForEachRow(Visit visit) const;
    // The row's deviations from shift_, from observation `start` on.
    void RowDeviations(std::int64_t start, std::span<double> deviation) const;
    // The effect of the term of every index with more than one level, whose
    // cells are the observations, for the row's deviations, in place.
    void RowObservationEffects(const std::array<std::int64_t, kIndices>& at, std::span<double> value) const;

    int rowIndex_ = kIndices - 1;  // the index a row runs along

    std::span<const double> y_;
    std::array<std::int64_t, kIndices> size_;
    std::int64_t observations_;
    // Cell numbers of every set of indices: the sum of index times stride.
    std::array<std::array<std::int64_t, kIndices>, kAllIndices + 1> stride_{};
    double shift_ = 0;
    double totalSs_ = 0;
    // The indices with more than one level. Terms with any other index
    // have no degrees of freedom and no effect; a set of indices holding
    // all of these has the observations as its cells.
    Mask varying_ = 0;
    // Means of the deviations from shift_ over the cells of every proper
    // subset of varying_, and the effects of its proper terms.
    std::array<std::vector<double>, kAllIndices> deviationMean_;
    std::array<std::vector<double>, kAllIndices> effect_;
    std::array<double, kAllIndices + 1> termSs_{};
};

}  // namespace orvane::model::detail
