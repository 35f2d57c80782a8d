// What the layouts that lost values and the Latin square that lost values
// share: the operator I - P_MM of the lost places, the links that tell
// whether two margins are estimable together, and the messages of both.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/model.h"

namespace orvane::model::detail {

// The lost places' cells in each margin of a layout, renumbered among
// themselves, and the operator I - P_MM of a model given by its margins'
// coefficients.
class LostSystem {
public:
    // cell[s][i]: the cell of margin s holding lost place i; plots[s]: the
    // plots of each cell of margin s in the complete layout.
    LostSystem(const std::vector<std::vector<std::int64_t>>& cell, std::vector<double> plots)
        : plots_(std::move(plots)), local_(cell.size()), distinct_(cell.size())
    {
        for (std::size_t s = 0; s < cell.size(); ++s) {
            std::unordered_map<std::int64_t, std::int32_t> number;
            local_[s].reserve(cell[s].size());
            for (const std::int64_t c : cell[s]) {
                const auto [at, added] = number.try_emplace(c, static_cast<std::int32_t>(number.size()));
                local_[s].push_back(at->second);
            }
            distinct_[s] = static_cast<std::int32_t>(number.size());
        }
    }

    std::size_t Lost() const { return local_.empty() ? 0 : local_[0].size(); }

    // out = (I - P_MM) x for the model P = sum of c[s] A_s.
    void Apply(const std::vector<double>& c, std::span<const double> x, std::vector<double>& out) const
    {
        out.assign(x.begin(), x.end());
        for (std::size_t s = 0; s < c.size(); ++s) {
            if (c[s] == 0)
                continue;
            sums_.assign(static_cast<std::size_t>(distinct_[s]), 0.0);
            const std::vector<std::int32_t>& local = local_[s];
            for (std::size_t i = 0; i < x.size(); ++i)
                sums_[local[i]] += x[i];
            const double factor = c[s] / plots_[s];
            for (std::size_t i = 0; i < x.size(); ++i)
                out[i] -= factor * sums_[local[i]];
        }
    }

    // x with (I - P_MM) x = b, by conjugate gradients: I - P_MM is symmetric
    // and positive definite wherever the model is estimable from the
    // observed values, which the callers check before.
    std::vector<double> Solve(const std::vector<double>& c, const std::vector<double>& b,
                              const std::function<void()>& check) const
    {
        const std::size_t m = b.size();
        std::vector<double> x(m, 0.0), r = b, p = r, q;
        double rr = std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
        const double target = rr * 1e-28;
        // In exact arithmetic the solution comes within as many steps as
        // I - P_MM has distinct eigenvalues, at most m; rounding may ask a
        // few more. The layouts here take 7 to 20 (10^4 lost of 10^6 in a
        // randomized block: 7): the bound keeps a nearly singular system,
        // whose residual stalls, from running for hours.
        const std::size_t most = std::min<std::size_t>(2 * m + 100, 5000);
        for (std::size_t step = 0; rr > target && rr > 0; ++step) {
            if (step == most) {
                if (rr <= target * 1e10)
                    break;
                throw ModelError("the estimates of the " + std::to_string(m) +
                                 " lost values did not settle: the observed values hardly determine the model");
            }
            if (check && step % 32 == 31)
                check();
            Apply(c, p, q);
            const double pq = std::inner_product(p.begin(), p.end(), q.begin(), 0.0);
            if (!(pq > 0))
                throw ModelError("the observed values do not determine the model's estimates of the " +
                                 std::to_string(m) + " lost values");
            const double alpha = rr / pq;
            for (std::size_t i = 0; i < m; ++i) {
                x[i] += alpha * p[i];
                r[i] -= alpha * q[i];
            }
            const double next = std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
            for (std::size_t i = 0; i < m; ++i)
                p[i] = r[i] + next / rr * p[i];
            rr = next;
        }
        return x;
    }

    // The covariance over sigma^2 of the least-squares means of a factor
    // whose levels are the cells of margin s, k x k row after row.
    std::vector<double> MeanCovariance(const std::vector<double>& c, std::size_t s, std::int64_t levels,
                                       const std::vector<std::int64_t>& levelOf,
                                       const std::function<void()>& check) const
    {
        const std::size_t k = static_cast<std::size_t>(levels), m = Lost();
        const double r = plots_[s];
        std::vector<double> v(k * k, 0.0);
        for (std::size_t a = 0; a < k; ++a)
            v[a * k + a] = 1 / r;
        std::vector<bool> holds(k, false);
        for (const std::int64_t level : levelOf)
            holds[static_cast<std::size_t>(level)] = true;
        std::vector<double> g(m);
        for (std::size_t b = 0; b < k; ++b) {
            if (!holds[b])
                continue;
            if (check)
                check();
            for (std::size_t i = 0; i < m; ++i)
                g[i] = static_cast<std::size_t>(levelOf[i]) == b ? 1 / r : 0.0;
            const std::vector<double> w = Solve(c, g, check);
            for (std::size_t i = 0; i < m; ++i)
                v[static_cast<std::size_t>(levelOf[i]) * k + b] += w[i] / r;
        }
        // The solves' rounding aside, the matrix is symmetric.
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = a + 1; b < k; ++b)
                v[a * k + b] = v[b * k + a] = (v[a * k + b] + v[b * k + a]) / 2;
        }
        return v;
    }

private:
    std::vector<double> plots_;
    std::vector<std::vector<std::int32_t>> local_;
    std::vector<std::int32_t> distinct_;
    mutable std::vector<double> sums_;
};

// Joins the cells of two margins that share an observed plot; the model
// with both is estimable exactly when they fall into `expected` parts.
class Links {
public:
    explicit Links(std::int64_t nodes) : parent_(static_cast<std::size_t>(nodes))
    {
        std::iota(parent_.begin(), parent_.end(), 0);
    }
    void Join(std::int64_t a, std::int64_t b) { parent_[Root(a)] = Root(b); }
    std::int64_t Parts()
    {
        std::int64_t parts = 0;
        for (std::size_t i = 0; i < parent_.size(); ++i)
            parts += Root(static_cast<std::int64_t>(i)) == static_cast<std::int64_t>(i);
        return parts;
    }

private:
    std::int64_t Root(std::int64_t i)
    {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    std::vector<std::int64_t> parent_;
};

// A label within a message: its control bytes escaped, a long one cut.
std::string Quoted(const std::string& label);

// The warning of many lost values, the refusal of an error left without
// degrees of freedom: the same for every design.
void CheckLostShare(AccurateAnalysis& analysis, std::int64_t lost, std::int64_t plots);
void CheckErrorDf(const std::string& error, std::int64_t balancedDf, std::int64_t lost);

}  // namespace orvane::model::detail
