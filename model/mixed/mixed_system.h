// The mixed-model equations of one model, kept between evaluations of the
// REML criterion: the fixed and random design matrices (sparse), their cross
// products, and a sparse Cholesky factor (CHOLMOD) whose pattern is
// analysed once.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/CholmodSupport>
#include <Eigen/Sparse>

#include "model/mixed/mixed_model.h"

namespace orvane::model::mixed::detail {

using Sparse = Eigen::SparseMatrix<double>;

class MixedSystem {
public:
    explicit MixedSystem(const MixedInputs& inputs);

    std::int64_t n() const { return n_; }
    std::int64_t p() const { return X_.cols(); }
    std::int64_t q() const { return Z_.cols(); }
    std::size_t components() const { return start_.size() - 1; }
    // The random columns of component k: [start(k), start(k + 1)).
    std::int64_t start(std::size_t k) const { return start_[k]; }
    const std::vector<std::size_t>& termStart() const { return termStart_; }

    const Sparse& X() const { return X_; }
    const Sparse& Z() const { return Z_; }

    // Factors A(theta) = [L'Z'ZL + I, L'Z'X; X'ZL, X'X], L = diag(theta by
    // component), and solves for the right-hand side [L'Z'y; X'y]. Returns
    // REML's -2 log-likelihood (lme4's REML criterion).
    double Criterion(const std::vector<double>& theta);
    // After Criterion: the solution (random part scaled by theta first,
    // then the fixed effects), the penalised residual sum of squares.
    const Eigen::VectorXd& solution() const { return solution_; }
    double pwrss() const { return pwrss_; }
    // Solves A(theta) x = b with the factor of the last Criterion.
    Eigen::MatrixXd Solve(const Eigen::MatrixXd& b) const;
    // The scale of each random column, theta of its component.
    Eigen::VectorXd ColumnScales(const std::vector<double>& theta) const;

private:
    std::int64_t n_;
    Sparse X_, Z_;
    std::vector<std::int64_t> start_;
    std::vector<std::size_t> termStart_;
    Sparse template_;  // [Z'Z, Z'X; X'Z, X'X], lower triangle
    Eigen::VectorXd crossY_;  // [Z'y; X'y]
    double yy_ = 0;
    Sparse a_;
    std::unique_ptr<Eigen::CholmodSupernodalLLT<Sparse, Eigen::Lower>> factor_;
    Eigen::VectorXd solution_;
    double pwrss_ = 0;
};

}  // namespace orvane::model::mixed::detail
