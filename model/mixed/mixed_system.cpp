/*
 * Evaluates the REML criterion of a mixed model repeatedly without going back to the observations.
 * The constructor checks the input, builds the sparse fixed and random columns, and keeps their
 * cross products with each other and with y. Criterion then scales those products by theta,
 * refactors the matrix and leaves the solution and the penalised residual sum of squares in
 * members. Solve and the accessors to those results therefore refer to the theta evaluated last,
 * and need a Criterion call before them. Random columns come before fixed ones in every joint
 * matrix and vector here.
 */
#include "model/mixed/mixed_system.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>

// OpenBLAS, where it is the BLAS: its thread count, set only if present.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace orvane::model::mixed::detail {
namespace {

using Triplet = Eigen::Triplet<double>;

// The fixed part's columns: the intercept, then each term's treatment
// contrasts, its first factor's level varying fastest (as R's model.matrix).
Sparse FixedColumns(const MixedInputs& in, std::vector<std::size_t>& termStart)
{
    const std::size_t n = in.y.size();
    std::vector<Triplet> entries;
    for (std::size_t i = 0; i < n; ++i)
        entries.emplace_back(static_cast<int>(i), 0, 1.0);
    std::size_t column = 1;
    for (const FixedTerm& term : in.fixed) {
        termStart.push_back(column);
        std::size_t width = 1;
        // The reference level has no column, so factors of 3 and 4 levels give an interaction 2 *
        // 3 = 6 columns. The at() here also checks each index for the unchecked in.factors[f] in
        // the loop below.
        for (const std::size_t f : term.factors)
            width *= static_cast<std::size_t>(in.factors.at(f).levels - 1);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t offset = 0, radix = 1;
            bool reference = false;
            for (const std::size_t f : term.factors) {
                const std::int32_t level = in.factors[f].level[i];
                if (level == 0) {
                    reference = true;
                    break;
                }
                // The offset is a mixed-radix number with the first factor as its lowest digit:
                // for factors of 3 and 4 levels, the 0-based levels 1 and 2 give 0 + 1 * 2 = 2.
                offset += static_cast<std::size_t>(level - 1) * radix;
                radix *= static_cast<std::size_t>(in.factors[f].levels - 1);
            }
            if (!reference)
                entries.emplace_back(static_cast<int>(i), static_cast<int>(column + offset), 1.0);
        }
        column += width;
    }
    termStart.push_back(column);
    Sparse X(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(column));
    X.setFromTriplets(entries.begin(), entries.end());
    return X;
}

// The factors' supernodes and the tests' products are small beside what
// OpenBLAS splits over every core: on a machine whose cores are busy its
// default (one thread per core) took the 6 000-plot fit from 0.4 s to 17 s
// (tests/mixed_benchmark.cpp), and no size measured gained beyond two.
void BoundBlasThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The weak symbol is null when another BLAS is linked, so it must be tested before the
        // call. hardware_concurrency may return 0 when the count is unknown, which the inner max
        // turns into 1.
        if (openblas_set_num_threads != nullptr)
            openblas_set_num_threads(static_cast<int>(std::min(2u, std::max(1u, std::thread::hardware_concurrency()))));
    });
}

}  // namespace

MixedSystem::MixedSystem(const MixedInputs& in) : n_(static_cast<std::int64_t>(in.y.size()))
{
    BoundBlasThreads();
    auto checkLevels = [&](const Factor& factor, bool random) {
        if (factor.level.size() != in.y.size())
            throw MixedModelError("the factor " + factor.name + " has " + std::to_string(factor.level.size()) +
                                  " levels for " + std::to_string(in.y.size()) + " observations");
        std::vector<char> seen(static_cast<std::size_t>(factor.levels), 0);
        for (const std::int32_t level : factor.level) {
            if (level < 0 || level >= factor.levels)
                throw MixedModelError("the factor " + factor.name + " has a level " + std::to_string(level + 1) +
                                      " beyond its " + std::to_string(factor.levels));
            seen[static_cast<std::size_t>(level)] = 1;
        }
        for (std::size_t l = 0; l < seen.size(); ++l) {
            if (!seen[l])
                throw MixedModelError("level " + std::to_string(l + 1) + " of the " + (random ? "random" : "fixed") +
                                      " factor " + factor.name + " has no observation");
        }
    };
    // These checks must come before the design columns are built: FixedColumns and the loop for Z
    // read one level per observation and turn it straight into a column index.
    for (const Factor& factor : in.factors)
        checkLevels(factor, false);
    for (const Factor& factor : in.random)
        checkLevels(factor, true);
    for (const double y : in.y) {
        if (!std::isfinite(y))
            throw MixedModelError("an observation of the mixed model is not a finite number");
    }

    X_ = FixedColumns(in, termStart_);
    std::vector<Triplet> entries;
    // Running column offsets, one more than there are factors: random factors of 10 and 4 levels
    // give 0, 10, 14. components() and ColumnScales rely on that closing entry.
    start_.push_back(0);
    for (const Factor& factor : in.random) {
        const std::int64_t offset = start_.back();
        for (std::size_t i = 0; i < in.y.size(); ++i)
            entries.emplace_back(static_cast<int>(i), static_cast<int>(offset + factor.level[i]), 1.0);
        start_.push_back(offset + factor.levels);
    }
    Z_.resize(static_cast<Eigen::Index>(n_), static_cast<Eigen::Index>(start_.back()));
    Z_.setFromTriplets(entries.begin(), entries.end());
    // Criterion divides by n - p, so at least one residual degree of freedom must remain.
    if (n_ <= p())
        throw MixedModelError("the mixed model has " + std::to_string(n_) + " observations for " +
                              std::to_string(p()) + " fixed effects: its residual has no degrees of freedom");

    Sparse W(static_cast<Eigen::Index>(n_), static_cast<Eigen::Index>(q() + p()));
    {
        std::vector<Triplet> all;
        for (int k = 0; k < Z_.outerSize(); ++k)
            for (Sparse::InnerIterator it(Z_, k); it; ++it)
                all.emplace_back(static_cast<int>(it.row()), static_cast<int>(it.col()), it.value());
        for (int k = 0; k < X_.outerSize(); ++k)
            for (Sparse::InnerIterator it(X_, k); it; ++it)
                all.emplace_back(static_cast<int>(it.row()), static_cast<int>(q() + it.col()), it.value());
        W.setFromTriplets(all.begin(), all.end());
    }
    // Only the lower triangle is kept, which is the half the Cholesky factor is declared to read.
    template_ = Sparse(W.transpose() * W).triangularView<Eigen::Lower>();
    // Every diagonal entry is stored, so that the pattern holds whatever theta.
    for (Eigen::Index j = 0; j < template_.cols(); ++j)
        template_.coeffRef(j, j) += 0.0;
    template_.makeCompressed();
    const Eigen::Map<const Eigen::VectorXd> y(in.y.data(), static_cast<Eigen::Index>(in.y.size()));
    crossY_ = W.transpose() * y;
    yy_ = y.squaredNorm();
    // a_ starts as a copy so that it has the same stored entries in the same order as template_;
    // Criterion steps through both together and replaces values only.
    a_ = template_;
}

Eigen::VectorXd MixedSystem::ColumnScales(const std::vector<double>& theta) const
{
    // The fixed columns keep the scale 1; theta touches the random ones alone.
    Eigen::VectorXd s = Eigen::VectorXd::Ones(q() + p());
    for (std::size_t k = 0; k < components(); ++k)
        s.segment(start_[k], start_[k + 1] - start_[k]).setConstant(theta[k]);
    return s;
}

double MixedSystem::Criterion(const std::vector<double>& theta)
{
    const Eigen::VectorXd s = ColumnScales(theta);
    const std::int64_t random = q();
    for (Eigen::Index j = 0; j < a_.outerSize(); ++j) {
        Sparse::InnerIterator source(template_, j);
        for (Sparse::InnerIterator it(a_, j); it; ++it, ++source) {
            // Each product is scaled by its row's and its column's theta, and the random diagonal
            // gains the 1 of the identity. A level with 5 observations at theta = 2 gets 5 * 2 * 2
            // + 1 = 21. At theta = 0 the scaled entries become stored zeros and the diagonal 1, so
            // the pattern is unchanged and the random block stays positive definite.
            double value = source.value() * s(it.row()) * s(j);
            if (it.row() == j && j < random)
                value += 1;
            it.valueRef() = value;
        }
    }
    // The symbolic analysis depends on the pattern alone, which no theta changes, so it is done at
    // the first call and reused.
    if (!factor_) {
        factor_ = std::make_unique<Eigen::CholmodSupernodalLLT<Sparse, Eigen::Lower>>();
        factor_->analyzePattern(a_);
    }
    factor_->factorize(a_);
    if (factor_->info() != Eigen::Success)
        throw MixedModelError("the fixed effects of the mixed model cannot all be estimated: its fixed part is of "
                              "deficient rank (a level confounded with another)");
    const Eigen::VectorXd rhs = s.cwiseProduct(crossY_);
    solution_ = factor_->solve(rhs);
    // At the solution the penalised sum of squares reduces to y'y - rhs'x, with no pass over the
    // observations. For an intercept alone and y = 1, 3: 10 - 4 * 2 = 2.
    pwrss_ = yy_ - rhs.dot(solution_);
    const double df = static_cast<double>(n_ - p());
    // Written as a negation so that a NaN is refused as well as zero or a negative rounding
    // result; the logarithm below needs a positive value.
    if (!(pwrss_ > 0))
        throw MixedModelError("the mixed model fits the observations exactly: nothing is left for the residual");
    return factor_->logDeterminant() + df * (1 + std::log(2 * std::numbers::pi * pwrss_ / df));
}

// The random rows of the result are on the scale before theta, so a caller multiplies them by
// theta to get effects. The factor exists once Criterion has run.
Eigen::MatrixXd MixedSystem::Solve(const Eigen::MatrixXd& b) const
{
    return factor_->solve(b);
}

}  // namespace orvane::model::mixed::detail
