// Linear mixed models with fixed factors and independent random factors
// (variance components), fitted by REML on the sparse mixed-model
// equations. Standard C++ with Eigen and CHOLMOD; no dense matrix of the
// size of the data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace orvane::model::mixed {

class MixedModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A factor's level at each observation, 0-based.
struct Factor {
    std::string name;
    std::vector<std::int32_t> level;
    std::int32_t levels = 0;
};

// A fixed term: one factor, or the interaction of several, coded by
// treatment contrasts (each factor's first level the reference), after the
// intercept.
struct FixedTerm {
    std::string name;
    std::vector<std::size_t> factors;  // indices into MixedInputs::factors
};

struct MixedInputs {
    std::vector<double> y;  // observed values only
    std::vector<Factor> factors;        // the fixed terms' factors
    std::vector<FixedTerm> fixed;       // in the order of the model formula
    std::vector<Factor> random;         // one variance component each
    std::function<void()> checkpoint{};  // called between steps; throws to cancel
    // The fixed effects' covariance (p x p) and the BLUPs' prediction
    // covariances (levels x levels), which Kenward-Roger, Satterthwaite and
    // the marginal means need: of 20 000 entries they would take 3.2 GB, so
    // a fit for Wald's test alone leaves them out.
    bool covariances = true;
    // The random factors (indices into `random`) whose prediction
    // covariance is made; empty for every one. An interaction of entries
    // with environments has levels enough for its own to outweigh the fit.
    std::vector<std::size_t> predictionCovarianceOf{};
};

struct VarianceComponent {
    std::string name;  // a random factor's, or "Residual"
    double variance = 0;
    bool boundary = false;  // estimated as exactly 0
};

struct MixedFit {
    std::int64_t n = 0, p = 0;  // observations, fixed-effect columns
    std::vector<VarianceComponent> components;  // the random factors', then the residual
    double logLikelihood = 0;  // the REML log-likelihood, as lme4's logLik()
    Eigen::VectorXd beta;      // intercept, then each term's columns
    Eigen::MatrixXd vcov;      // of beta; empty without MixedInputs::covariances
    std::vector<std::size_t> termStart;  // first column of each fixed term; one more at the end (= p)
    // Each random factor's predicted effects (BLUPs) and their prediction
    // error covariance, levels x levels.
    std::vector<Eigen::VectorXd> blups;
    // Empty without MixedInputs::covariances; a factor's own empty where
    // MixedInputs::predictionCovarianceOf leaves it out.
    std::vector<Eigen::MatrixXd> predictionCovariance;
    int iterations = 0;
};

// The REML fit; a MixedModelError names what makes it impossible (a fixed
// part of deficient rank, too few observations) or says that it did not
// converge.
MixedFit FitReml(const MixedInputs& inputs);

struct FixedTest {
    std::string term;
    double dfNum = 0, dfDen = 0, F = 0, p = 1;
    std::string method;  // "Kenward-Roger" or "Satterthwaite"
};

// The test of a fixed term (all its columns = 0) with Kenward and Roger's
// (1997) scaled F and denominator df, or Satterthwaite's df for the Wald F.
FixedTest KenwardRoger(const MixedInputs& inputs, const MixedFit& fit, std::size_t term);
FixedTest Satterthwaite(const MixedInputs& inputs, const MixedFit& fit, std::size_t term);
// Wald's test of a fixed term, from the penalised residual sums of squares
// of the model with and without it at the fit's variance components (two
// sparse factors, no p x p matrix): F = (pwrss0 - pwrss) / (l sigma^2),
// referred to chi-square on l df (dfDen infinite, method "Wald"): the test
// of a fit of breeding-trial size without its covariances.
FixedTest Wald(const MixedInputs& inputs, const MixedFit& fit, std::size_t term);
// The same of the hypothesis L beta = 0, L of full row rank with a column
// per fixed-effect column: a main effect averaged over the factors it
// interacts with (type III), named `name`.
FixedTest KenwardRoger(const MixedInputs& inputs, const MixedFit& fit, const Eigen::MatrixXd& L, std::string name);
FixedTest Satterthwaite(const MixedInputs& inputs, const MixedFit& fit, const Eigen::MatrixXd& L, std::string name);

// A term's level means averaged over the other fixed factors' levels with
// equal weights (as emmeans gives them): the contrast rows, levels x p.
Eigen::MatrixXd MarginalMeanRows(const MixedInputs& inputs, const MixedFit& fit, std::size_t factor);

}  // namespace orvane::model::mixed
