// REML by the profiled criterion of Bates, Mächler, Bolker and Walker
// (2015, lme4): the residual variance profiled out, each component's
// relative standard deviation theta_k = sigma_k / sigma found by Brent's
// search one component at a time until none moves, then the fit's figures
// at that optimum.
#include <algorithm>
#include <cmath>
#include <limits>

#include "model/inference/distributions.h"
#include "model/mixed/brent_minimum.h"
#include "model/mixed/mixed_model.h"
#include "model/mixed/mixed_system.h"

namespace orvane::model::mixed {
namespace {

// theta = t / (1 - t) maps [0, 1) onto [0, infinity): one bracket for every scale.
constexpr double kLastT = 1 - 1e-9;

double Theta(double t)
{
    return t / (1 - t);
}

}  // namespace

MixedFit FitReml(const MixedInputs& in)
{
    detail::MixedSystem system(in);
    const std::size_t k = system.components();
    auto check = [&] {
        if (in.checkpoint)
            in.checkpoint();
    };
    std::vector<double> theta(k, 1.0);
    MixedFit fit;
    if (k > 0) {
        double best = system.Criterion(theta);
        bool settled = false;
        for (int cycle = 0; cycle < 200 && !settled; ++cycle) {
            const double before = best;
            for (std::size_t c = 0; c < k; ++c) {
                check();
                auto along = [&](double t) {
                    std::vector<double> trial = theta;
                    trial[c] = Theta(t);
                    return system.Criterion(trial);
                };
                const Minimum found = BrentMinimum(along, 0.0, kLastT, 1e-13);
                double next = Theta(found.x);
                double value = found.value;
                // A component on the boundary is exactly 0: the criterion, even in
                // theta, rises from 0 along gamma = theta^2 (tested at gamma = 1e-8).
                if (next < 1e-4) {
                    const double atZero = along(0.0);
                    if (along(1e-4 / (1 + 1e-4)) >= atZero) {
                        next = 0;
                        value = atZero;
                    }
                }
                if (value <= best) {
                    theta[c] = next;
                    best = value;
                }
            }
            fit.iterations = cycle + 1;
            // A cycle that gains nothing the criterion's rounding can show ends the search.
            settled = k == 1 || before - best <= 1e-12 * (1 + std::abs(best));
        }
        if (!settled)
            throw MixedModelError("the REML fit did not converge in " + std::to_string(fit.iterations) +
                                  " cycles over the variance components");
    }
    check();
    const double criterion = system.Criterion(theta);
    const std::int64_t n = system.n(), p = system.p(), q = system.q();
    const double sigma2 = system.pwrss() / static_cast<double>(n - p);
    fit.n = n;
    fit.p = p;
    fit.logLikelihood = -0.5 * criterion;
    for (std::size_t c = 0; c < k; ++c)
        fit.components.push_back({in.random[c].name, theta[c] * theta[c] * sigma2, theta[c] == 0});
    fit.components.push_back({"Residual", sigma2, false});
    fit.termStart = system.termStart();
    fit.beta = system.solution().tail(p);

    for (std::size_t c = 0; c < k; ++c)
        fit.blups.push_back(theta[c] * system.solution().segment(system.start(c), system.start(c + 1) - system.start(c)));
    if (!in.covariances)
        return fit;
    // Var(beta) = sigma^2 times the fixed block of A's inverse; the
    // prediction errors of u = theta u~ likewise from its random blocks.
    check();
    Eigen::MatrixXd unit = Eigen::MatrixXd::Zero(q + p, p);
    for (std::int64_t j = 0; j < p; ++j)
        unit(q + j, j) = 1;
    fit.vcov = sigma2 * system.Solve(unit).bottomRows(p);
    for (std::size_t c = 0; c < k; ++c) {
        check();
        const std::vector<std::size_t>& wanted = in.predictionCovarianceOf;
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c) == wanted.end()) {
            fit.predictionCovariance.emplace_back();
            continue;
        }
        const std::int64_t from = system.start(c), levels = system.start(c + 1) - from;
        Eigen::MatrixXd columns = Eigen::MatrixXd::Zero(q + p, levels);
        for (std::int64_t j = 0; j < levels; ++j)
            columns(from + j, j) = 1;
        fit.predictionCovariance.push_back(sigma2 * theta[c] * theta[c] *
                                           system.Solve(columns).middleRows(from, levels));
    }
    return fit;
}

Eigen::MatrixXd MarginalMeanRows(const MixedInputs& in, const MixedFit& fit, std::size_t factor)
{
    // Each row averages the model over the levels of every other fixed factor
    // (equal weights), so a term that does not hold `factor` adds its mean
    // coefficient and a term that holds it adds its column at that level.
    const std::int32_t levels = in.factors.at(factor).levels;
    const Eigen::Index p = static_cast<Eigen::Index>(fit.beta.size());
    Eigen::MatrixXd rows = Eigen::MatrixXd::Zero(levels, p);
    rows.col(0).setOnes();
    for (std::size_t t = 0; t < in.fixed.size(); ++t) {
        const FixedTerm& term = in.fixed[t];
        const std::size_t start = fit.termStart[t];
        // Every combination of the term's levels, weighted by 1 / (product of
        // the levels of the term's factors other than `factor`).
        std::vector<std::int32_t> counts;
        for (const std::size_t f : term.factors)
            counts.push_back(in.factors[f].levels);
        std::vector<std::int32_t> at(term.factors.size(), 0);
        double weight = 1;
        for (std::size_t i = 0; i < term.factors.size(); ++i)
            if (term.factors[i] != factor)
                weight /= counts[i];
        for (;;) {
            bool reference = false;
            std::size_t offset = 0, radix = 1;
            for (std::size_t i = 0; i < at.size(); ++i) {
                if (at[i] == 0)
                    reference = true;
                offset += static_cast<std::size_t>(std::max(at[i] - 1, 0)) * radix;
                radix *= static_cast<std::size_t>(counts[i] - 1);
            }
            if (!reference) {
                for (std::int32_t level = 0; level < levels; ++level) {
                    bool matches = true;
                    for (std::size_t i = 0; i < at.size(); ++i)
                        if (term.factors[i] == factor && at[i] != level)
                            matches = false;
                    if (matches)
                        rows(level, static_cast<Eigen::Index>(start + offset)) += weight;
                }
            }
            std::size_t i = 0;
            while (i < at.size() && ++at[i] == counts[i])
                at[i++] = 0;
            if (i == at.size())
                break;
        }
    }
    return rows;
}

}  // namespace orvane::model::mixed

namespace orvane::model::mixed {

FixedTest Wald(const MixedInputs& in, const MixedFit& fit, std::size_t term)
{
    if (term >= in.fixed.size())
        throw MixedModelError("the mixed model has no fixed term " + std::to_string(term + 1));
    // Without the term, an interaction that holds its factors would still
    // carry part of it under treatment contrasts: the test would be of
    // nothing the user named.
    for (std::size_t other = 0; other < in.fixed.size(); ++other) {
        const std::vector<std::size_t>& holds = in.fixed[other].factors;
        if (other != term && holds.size() > in.fixed[term].factors.size() &&
            std::all_of(in.fixed[term].factors.begin(), in.fixed[term].factors.end(), [&](std::size_t f) {
                return std::find(holds.begin(), holds.end(), f) != holds.end();
            }))
            throw MixedModelError("Wald's test of " + in.fixed[term].name + " needs a model without " +
                                  in.fixed[other].name + ", which holds it");
    }
    const double sigma2 = fit.components.back().variance;
    std::vector<double> theta;
    for (std::size_t c = 0; c + 1 < fit.components.size(); ++c)
        theta.push_back(std::sqrt(fit.components[c].variance / sigma2));
    auto pwrss = [&](const MixedInputs& inputs) {
        detail::MixedSystem system(inputs);
        system.Criterion(theta);
        return system.pwrss();
    };
    MixedInputs reduced;
    reduced.y = in.y;
    reduced.factors = in.factors;
    reduced.random = in.random;
    reduced.fixed = in.fixed;
    reduced.fixed.erase(reduced.fixed.begin() + static_cast<std::ptrdiff_t>(term));
    const double l = static_cast<double>(fit.termStart.at(term + 1) - fit.termStart.at(term));
    const double chi = (pwrss(reduced) - pwrss(in)) / sigma2;
    return {in.fixed[term].name, l, std::numeric_limits<double>::infinity(), chi / l,
            model::detail::ChiSquareUpper(chi, l), "Wald"};
}

}  // namespace orvane::model::mixed
