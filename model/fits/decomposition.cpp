#include "model/fits/decomposition.h"

#include <algorithm>
#include <bit>

namespace orvane::model::detail {
namespace {

// Sums for up to four cells that keep one cell along a row, held in
// registers through the row so that their chains of additions overlap:
// sum = add(m, sum, d) for cell m and each value d, in the row's order.
constexpr std::size_t kTogether = 4;

template <class Add>
void SumAlongRow(const std::array<double*, kTogether>& cell, std::size_t count, std::span<const double> row, Add add)
{
    std::array<double, kTogether> running{};
    for (std::size_t m = 0; m < count; ++m)
        running[m] = *cell[m];
    for (const double d : row) {
        for (std::size_t m = 0; m < kTogether; ++m)
            running[m] = add(m, running[m], d);
    }
    for (std::size_t m = 0; m < count; ++m)
        *cell[m] = running[m];
}

}  // namespace

template <class Visit>
void Decomposition::ForEachRow(Visit visit) const
{
    const std::int64_t length = size_[rowIndex_];
    std::array<std::int64_t, kIndices> at{};
    for (std::int64_t start = 0; start < observations_; start += length) {
        visit(at, start, length);
        for (int d = rowIndex_ - 1; d >= 0; --d) {
            if (++at[d] < size_[d])
                break;
            at[d] = 0;
        }
    }
}

void Decomposition::RowDeviations(std::int64_t start, std::span<double> deviation) const
{
    for (std::size_t j = 0; j < deviation.size(); ++j)
        deviation[j] = y_[static_cast<std::size_t>(start) + j] - shift_;
}

Decomposition::Decomposition(std::span<const double> y, std::array<std::int64_t, kIndices> size)
    : y_(y), size_(size), observations_(size[0] * size[1] * size[2] * size[3])
{
    for (Mask mask = 0; mask <= kAllIndices; ++mask) {
        std::int64_t stride = 1;
        for (int d = kIndices - 1; d >= 0; --d) {
            if (mask & (1u << d)) {
                stride_[mask][d] = stride;
                stride *= size_[d];
            }
        }
    }
    for (int d = 0; d < kIndices; ++d) {
        if (size_[d] > 1) {
            varying_ |= 1u << d;
            rowIndex_ = d;
        }
    }
    // The indices past the row's have one level, so the row's own stride is 1.
    std::vector<double> row(static_cast<std::size_t>(size_[rowIndex_]));

    // The shift: the mean in extended precision, so that the deviations
    // below carry every digit that the data have about it.
    long double sum = 0;
    for (const double value : y_)
        sum += value;
    shift_ = static_cast<double>(sum / observations_);

    std::vector<Mask> margins;
    for (Mask mask = 0; mask < kAllIndices; ++mask) {
        if (mask == 0 || ((mask & ~varying_) == 0 && mask != varying_)) {
            deviationMean_[mask].assign(static_cast<std::size_t>(Cells(mask)), 0.0);
            margins.push_back(mask);
        }
    }
    // Each cell's sum takes the observations in their order, as one pass
    // over them one at a time would. The sets without the row's index keep
    // one cell along a row: their sums run side by side, each a chain of
    // additions the processor overlaps with the others'.
    std::vector<Mask> along, across;
    for (const Mask mask : margins)
        (stride_[mask][rowIndex_] == 0 ? across : along).push_back(mask);
    ForEachRow([&](const std::array<std::int64_t, kIndices>& at, std::int64_t start, std::int64_t length) {
        const std::span<double> deviation(row.data(), static_cast<std::size_t>(length));
        RowDeviations(start, deviation);
        for (std::size_t first = 0; first < across.size(); first += kTogether) {
            const std::size_t count = std::min(kTogether, across.size() - first);
            std::array<double*, kTogether> cell{};
            for (std::size_t m = 0; m < count; ++m)
                cell[m] = deviationMean_[across[first + m]].data() + CellOf(across[first + m], at);
            SumAlongRow(cell, count, deviation, [](std::size_t, double sum, double d) { return sum + d; });
        }
        for (const Mask mask : along) {
            double* first = deviationMean_[mask].data() + CellOf(mask, at);
            for (std::size_t j = 0; j < deviation.size(); ++j)
                first[j] += deviation[j];
        }
    });
    for (const Mask mask : margins) {
        const double count = static_cast<double>(observations_ / Cells(mask));
        for (double& mean : deviationMean_[mask])
            mean /= count;
    }

    // Effects of the proper terms by inclusion and exclusion over their subsets.
    for (const Mask term : margins) {
        if (term == 0)
            continue;
        std::vector<double>& effect = effect_[term];
        effect.assign(static_cast<std::size_t>(Cells(term)), 0.0);
        // The cells in their order, the term's highest index fastest, their
        // indices counted on rather than divided out of the cell's number.
        std::array<std::int64_t, kIndices> at{};
        for (std::int64_t cell = 0; cell < Cells(term); ++cell) {
            if (cell > 0) {
                for (int d = kIndices - 1; d >= 0; --d) {
                    if (!(term & (1u << d)))
                        continue;
                    if (++at[d] < size_[d])
                        break;
                    at[d] = 0;
                }
            }
            double value = 0;
            for (Mask subset = term;; subset = (subset - 1) & term) {
                const double mean = deviationMean_[subset][CellOf(subset, at)];
                value += (std::popcount(term ^ subset) % 2 == 0) ? mean : -mean;
                if (subset == 0)
                    break;
            }
            effect[cell] = value;
        }
        double ss = 0;
        for (const double value : effect)
            ss += value * value;
        termSs_[term] = ss * static_cast<double>(observations_ / Cells(term));
    }

    const double grand = deviationMean_[0][0];
    double total = 0, last = 0;
    std::vector<double> effect(row.size());
    ForEachRow([&](const std::array<std::int64_t, kIndices>& at, std::int64_t start, std::int64_t length) {
        const std::span<double> deviation(row.data(), static_cast<std::size_t>(length));
        RowDeviations(start, deviation);
        for (const double d : deviation)
            total += (d - grand) * (d - grand);
        const std::span<double> value(effect.data(), deviation.size());
        std::copy(deviation.begin(), deviation.end(), value.begin());
        RowObservationEffects(at, value);
        for (const double v : value)
            last += v * v;
    });
    totalSs_ = total;
    if (varying_ != 0)
        termSs_[varying_] = last;
}

std::int64_t Decomposition::TermDf(Mask term) const
{
    std::int64_t df = 1;
    for (int d = 0; d < kIndices; ++d) {
        if (term & (1u << d))
            df *= size_[d] - 1;
    }
    return df;
}

std::int64_t Decomposition::Cells(Mask mask) const
{
    std::int64_t cells = 1;
    for (int d = 0; d < kIndices; ++d) {
        if (mask & (1u << d))
            cells *= size_[d];
    }
    return cells;
}

std::int64_t Decomposition::CellOf(Mask mask, std::int64_t observation) const
{
    std::array<std::int64_t, kIndices> at{};
    for (int d = kIndices - 1; d >= 0; --d) {
        at[d] = observation % size_[d];
        observation /= size_[d];
    }
    return CellOf(mask, at);
}

double Decomposition::CellMean(Mask mask, std::int64_t cell) const
{
    // Indices of one level split nothing; with every varying index the
    // cells are the observations, numbered alike.
    const Mask kept = mask & varying_;
    if (kept == varying_)
        return y_[static_cast<std::size_t>(cell)];
    return shift_ + deviationMean_[kept][cell];
}

void Decomposition::RowObservationEffects(const std::array<std::int64_t, kIndices>& at, std::span<double> value) const
{
    // Each value adds the subsets' means in the same order whatever the row,
    // held in a register from the first to the last (a sign times a mean is
    // the mean or its negation, exactly).
    struct Part {
        const double* mean;
        std::size_t step;  // 0 where the subset keeps one cell along the row
        double sign;
    };
    std::array<Part, kAllIndices + 1> parts{};
    std::size_t count = 0;
    for (Mask subset = (varying_ - 1) & varying_;; subset = (subset - 1) & varying_) {
        parts[count++] = {deviationMean_[subset].data() + CellOf(subset, at),
                          stride_[subset][rowIndex_] == 0 ? std::size_t{0} : std::size_t{1},
                          std::popcount(varying_ ^ subset) % 2 == 0 ? 1.0 : -1.0};
        if (subset == 0)
            break;
    }
    // Four values at a time, so that their chains of additions overlap.
    std::size_t j = 0;
    for (; j + 4 <= value.size(); j += 4) {
        double v0 = value[j], v1 = value[j + 1], v2 = value[j + 2], v3 = value[j + 3];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t step = parts[i].step;
            const double* mean = parts[i].mean + j * step;
            const double sign = parts[i].sign;
            v0 += sign * mean[0];
            v1 += sign * mean[step];
            v2 += sign * mean[2 * step];
            v3 += sign * mean[3 * step];
        }
        value[j] = v0;
        value[j + 1] = v1;
        value[j + 2] = v2;
        value[j + 3] = v3;
    }
    for (; j < value.size(); ++j) {
        double v = value[j];
        for (std::size_t i = 0; i < count; ++i)
            v += parts[i].sign * parts[i].mean[j * parts[i].step];
        value[j] = v;
    }
}

std::vector<std::vector<double>> Decomposition::WithinSs(std::span<const Mask> masks) const
{
    std::vector<std::vector<double>> ss;
    std::vector<Mask> across, along;          // the kept indices of each mask that needs a pass
    std::vector<std::size_t> acrossOf, alongOf;  // and which mask's sums they are
    for (std::size_t i = 0; i < masks.size(); ++i) {
        ss.emplace_back(static_cast<std::size_t>(Cells(masks[i])), 0.0);
        const Mask kept = masks[i] & varying_;
        if (kept == varying_)
            continue;
        (stride_[kept][rowIndex_] == 0 ? across : along).push_back(kept);
        (stride_[kept][rowIndex_] == 0 ? acrossOf : alongOf).push_back(i);
    }
    if (across.empty() && along.empty())
        return ss;
    // One pass for them all; each cell's sum takes its values in their
    // order, the sets that keep one cell along a row four at a time in
    // registers, as the margins are summed.
    std::vector<double> deviation(static_cast<std::size_t>(size_[rowIndex_]));
    ForEachRow([&](const std::array<std::int64_t, kIndices>& at, std::int64_t start, std::int64_t length) {
        const std::span<double> row(deviation.data(), static_cast<std::size_t>(length));
        RowDeviations(start, row);
        for (std::size_t first = 0; first < across.size(); first += kTogether) {
            const std::size_t count = std::min(kTogether, across.size() - first);
            std::array<double*, kTogether> cell{};
            std::array<double, kTogether> mean{};
            for (std::size_t m = 0; m < count; ++m) {
                const std::int64_t c = CellOf(across[first + m], at);
                cell[m] = ss[acrossOf[first + m]].data() + c;
                mean[m] = deviationMean_[across[first + m]][static_cast<std::size_t>(c)];
            }
            SumAlongRow(cell, count, row,
                        [&mean](std::size_t m, double sum, double d) { return sum + (d - mean[m]) * (d - mean[m]); });
        }
        for (std::size_t m = 0; m < along.size(); ++m) {
            const std::int64_t c = CellOf(along[m], at);
            double* sum = ss[alongOf[m]].data() + c;
            const double* mean = deviationMean_[along[m]].data() + c;
            for (std::size_t j = 0; j < row.size(); ++j)
                sum[j] += (row[j] - mean[j]) * (row[j] - mean[j]);
        }
    });
    return ss;
}

std::vector<double> Decomposition::Residuals(std::span<const Mask> terms) const
{
    std::vector<double> residuals(static_cast<std::size_t>(observations_), 0.0);
    std::vector<double> deviation(static_cast<std::size_t>(size_[rowIndex_])), effect(deviation.size());
    ForEachRow([&](const std::array<std::int64_t, kIndices>& at, std::int64_t start, std::int64_t length) {
        const std::span<double> row(deviation.data(), static_cast<std::size_t>(length));
        RowDeviations(start, row);
        const std::span<double> sum(residuals.data() + start, row.size());
        for (const Mask term : terms) {
            if ((term & ~varying_) != 0) {
                for (double& s : sum)
                    s += 0.0;
            } else if (term == varying_) {
                const std::span<double> value(effect.data(), row.size());
                std::copy(row.begin(), row.end(), value.begin());
                RowObservationEffects(at, value);
                for (std::size_t j = 0; j < row.size(); ++j)
                    sum[j] += value[j];
            } else {
                const double* cell = effect_[term].data() + CellOf(term, at);
                const bool along = stride_[term][rowIndex_] != 0;
                for (std::size_t j = 0; j < row.size(); ++j)
                    sum[j] += along ? cell[j] : *cell;
            }
        }
    });
    return residuals;
}

}  // namespace orvane::model::detail
