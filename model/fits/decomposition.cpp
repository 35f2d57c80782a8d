#include "model/fits/decomposition.h"

#include <bit>

namespace orvane::model::detail {

template <class Visit>
void Decomposition::ForEachObservation(Visit visit) const
{
    std::array<std::int64_t, kIndices> at{};
    std::int64_t index = 0;
    for (at[0] = 0; at[0] < size_[0]; ++at[0]) {
        for (at[1] = 0; at[1] < size_[1]; ++at[1]) {
            for (at[2] = 0; at[2] < size_[2]; ++at[2]) {
                for (at[3] = 0; at[3] < size_[3]; ++at[3], ++index)
                    visit(at, index, y_[static_cast<std::size_t>(index)] - shift_);
            }
        }
    }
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
        if (size_[d] > 1)
            varying_ |= 1u << d;
    }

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
    ForEachObservation([&](const std::array<std::int64_t, kIndices>& at, std::int64_t, double deviation) {
        for (const Mask mask : margins)
            deviationMean_[mask][CellOf(mask, at)] += deviation;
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
        std::array<std::int64_t, kIndices> at{};
        for (std::int64_t cell = 0; cell < Cells(term); ++cell) {
            std::int64_t rest = cell;
            for (int d = kIndices - 1; d >= 0; --d) {
                if (term & (1u << d)) {
                    at[d] = rest % size_[d];
                    rest /= size_[d];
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
    ForEachObservation([&](const std::array<std::int64_t, kIndices>& at, std::int64_t, double deviation) {
        total += (deviation - grand) * (deviation - grand);
        const double effect = ObservationEffect(at, deviation);
        last += effect * effect;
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

double Decomposition::ObservationEffect(const std::array<std::int64_t, kIndices>& at, double deviation) const
{
    double value = deviation;
    for (Mask subset = (varying_ - 1) & varying_;; subset = (subset - 1) & varying_) {
        const double mean = deviationMean_[subset][CellOf(subset, at)];
        value += (std::popcount(varying_ ^ subset) % 2 == 0) ? mean : -mean;
        if (subset == 0)
            break;
    }
    return value;
}

double Decomposition::Effect(Mask term, const std::array<std::int64_t, kIndices>& at, double deviation) const
{
    if ((term & ~varying_) != 0)
        return 0;
    return term == varying_ ? ObservationEffect(at, deviation) : effect_[term][CellOf(term, at)];
}

std::vector<double> Decomposition::WithinSs(Mask mask) const
{
    const Mask kept = mask & varying_;
    std::vector<double> ss(static_cast<std::size_t>(Cells(mask)), 0.0);
    if (kept == varying_)
        return ss;
    const std::vector<double>& mean = deviationMean_[kept];
    ForEachObservation([&](const std::array<std::int64_t, kIndices>& at, std::int64_t, double deviation) {
        const std::int64_t cell = CellOf(kept, at);
        const double away = deviation - mean[cell];
        ss[cell] += away * away;
    });
    return ss;
}

std::vector<double> Decomposition::Residuals(std::span<const Mask> terms) const
{
    std::vector<double> residuals(static_cast<std::size_t>(observations_), 0.0);
    ForEachObservation([&](const std::array<std::int64_t, kIndices>& at, std::int64_t index, double deviation) {
        double sum = 0;
        for (const Mask term : terms)
            sum += Effect(term, at, deviation);
        residuals[index] = sum;
    });
    return residuals;
}

}  // namespace orvane::model::detail
