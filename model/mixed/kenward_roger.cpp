// Tests of fixed terms in the REML fit: Kenward and Roger's (1997) scaled F
// with its denominator df, and the Wald F with Satterthwaite's df (Fai and
// Cornelius 1996, as lmerTest makes it). Both need, for each variance
// parameter sigma_i (the components', then the residual's, V = sum sigma_i
// G_i with G = ZZ' or I), P_i = X' dV^-1/dsigma_i X and the inverse W of
// the expected information; Kenward-Roger also Q_ij = X'V^-1 G_i V^-1 G_j
// V^-1 X. They are made here from H = V / sigma^2 = I + sum gamma_k Z_k Z_k'
// by Woodbury's identity with D = L'Z'ZL + I, never from an n x n matrix:
// with G = LZ'X, F1 = D^-1 G, F2 = D^-1 F1 and E = LZ'Z,
//   X'H^-1X = X'X - G'F1, X'H^-2X = X'X - G'F1 - F1'F1,
//   X'H^-3X = X'X - G'F1 - F1'F1 - F1'F2, Z'H^-1X = Z'X - E'F1,
//   Z'H^-2X = Z'X - E'F1 - E'F2, Z'H^-1Z = Z'Z - E'D^-1E,
// and the traces of the information from S = Z'RZ, R = H^-1 - H^-1X
// (X'H^-1X)^-1 X'H^-1, since RHR = R and tr(RH) = n - p.
#include <cmath>

#include <Eigen/SparseCholesky>

#include "model/distributions.h"
#include "model/mixed/mixed_model.h"
#include "model/mixed/mixed_system.h"

namespace orvane::model::mixed {
namespace {

using detail::Sparse;
using Eigen::MatrixXd;

struct Derivatives {
    std::vector<MatrixXd> P;              // one per variance parameter, p x p
    std::vector<std::vector<MatrixXd>> Q;  // [i][j], p x p (Kenward-Roger only)
    MatrixXd W;                            // inverse of the expected information
};

// Kenward-Roger takes the expected information, as pbkrtest does;
// Satterthwaite's df the observed one at the optimum, as lmerTest does:
// minus the second derivatives of the REML log-likelihood, which add
// y'P~G_iP~G_jP~y to minus the expected information.
Derivatives Make(const MixedInputs& in, const MixedFit& fit, bool withQ, bool observed)
{
    const detail::MixedSystem system(in);
    const std::size_t k = system.components();
    const double s = fit.components.back().variance;
    std::vector<double> theta, gamma;
    for (std::size_t c = 0; c < k; ++c) {
        gamma.push_back(fit.components[c].variance / s);
        theta.push_back(std::sqrt(gamma.back()));
    }
    const Eigen::Index q = system.q(), p = system.p();
    const Eigen::VectorXd scale = system.ColumnScales(theta).head(q);
    const Sparse& X = system.X();
    const Sparse& Z = system.Z();
    const MatrixXd ZtX = MatrixXd(Z.transpose() * X);
    const MatrixXd XtX = MatrixXd(X.transpose() * X);
    const Sparse ZtZ = Z.transpose() * Z;
    Sparse D = scale.asDiagonal() * ZtZ * scale.asDiagonal();
    for (Eigen::Index j = 0; j < q; ++j)
        D.coeffRef(j, j) += 1;
    Eigen::SimplicialLLT<Sparse> Dfactor(D);
    const MatrixXd G = scale.asDiagonal() * ZtX;
    const MatrixXd F1 = Dfactor.solve(G), F2 = Dfactor.solve(F1);
    const MatrixXd E = scale.asDiagonal() * MatrixXd(ZtZ);
    const MatrixXd ZH1X = ZtX - E.transpose() * F1;
    const MatrixXd ZH2X = ZH1X - E.transpose() * F2;
    const MatrixXd XH2X = XtX - G.transpose() * F1 - F1.transpose() * F1;
    const MatrixXd M = MatrixXd(ZtZ) - E.transpose() * Dfactor.solve(E);
    const MatrixXd C22 = fit.vcov / s;

    const std::size_t r = k + 1;  // the residual last
    Derivatives d;
    auto rows = [&](const MatrixXd& m, std::size_t c) {
        return m.middleRows(system.start(c), system.start(c + 1) - system.start(c));
    };
    for (std::size_t c = 0; c < k; ++c)
        d.P.push_back(-(rows(ZH1X, c).transpose() * rows(ZH1X, c)) / (s * s));
    d.P.push_back(-XH2X / (s * s));
    if (withQ) {
        const MatrixXd XH3X = XH2X - F1.transpose() * F2;
        d.Q.assign(r, std::vector<MatrixXd>(r));
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b) {
                const MatrixXd block = M.block(system.start(a), system.start(b), system.start(a + 1) - system.start(a),
                                               system.start(b + 1) - system.start(b));
                d.Q[a][b] = rows(ZH1X, a).transpose() * block * rows(ZH1X, b) / (s * s * s);
            }
            d.Q[a][k] = rows(ZH1X, a).transpose() * rows(ZH2X, a) / (s * s * s);
            d.Q[k][a] = d.Q[a][k].transpose();
        }
        d.Q[k][k] = XH3X / (s * s * s);
    }

    // The expected information, 1/2 tr(P~ G_i P~ G_j), P~ = R / sigma^2.
    std::vector<std::vector<MatrixXd>> S(k, std::vector<MatrixXd>(k));
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b)
            S[a][b] = M.block(system.start(a), system.start(b), system.start(a + 1) - system.start(a),
                              system.start(b + 1) - system.start(b)) -
                      rows(ZH1X, a) * C22 * rows(ZH1X, b).transpose();
    MatrixXd info(r, r);
    std::vector<double> squaredR(k);  // tr(Z_a' R R Z_a)
    double traceR = static_cast<double>(system.n() - p);
    for (std::size_t a = 0; a < k; ++a)
        traceR -= gamma[a] * S[a][a].trace();
    for (std::size_t a = 0; a < k; ++a) {
        squaredR[a] = S[a][a].trace();
        for (std::size_t b = 0; b < k; ++b) {
            info(a, b) = 0.5 * S[a][b].squaredNorm() / (s * s);
            squaredR[a] -= gamma[b] * S[a][b].squaredNorm();
        }
        info(a, k) = info(k, a) = 0.5 * squaredR[a] / (s * s);
    }
    double traceRR = traceR;
    for (std::size_t a = 0; a < k; ++a)
        traceRR -= gamma[a] * squaredR[a];
    info(k, k) = 0.5 * traceRR / (s * s);
    if (observed) {
        // w = P~y = V^-1 (y - X beta - Z u), w2 = P~w.
        const Eigen::Map<const Eigen::VectorXd> y(in.y.data(), static_cast<Eigen::Index>(in.y.size()));
        Eigen::VectorXd u(q);
        for (std::size_t c = 0; c < k; ++c)
            u.segment(system.start(c), system.start(c + 1) - system.start(c)) = fit.blups[c];
        const Eigen::VectorXd w = (y - X * fit.beta - Z * u) / s;
        auto hInverse = [&](const Eigen::VectorXd& v) -> Eigen::VectorXd {
            const Eigen::VectorXd zv = scale.asDiagonal() * (Z.transpose() * v);
            return v - Z * (scale.asDiagonal() * Dfactor.solve(zv));
        };
        const Eigen::VectorXd hw = hInverse(w);
        const Eigen::VectorXd w2 = (hw - hInverse(X * (C22 * (X.transpose() * hw)))) / s;
        std::vector<Eigen::VectorXd> zw, zw2;
        for (std::size_t c = 0; c < k; ++c) {
            const Sparse Zc = Z.middleCols(system.start(c), system.start(c + 1) - system.start(c));
            zw.push_back(Zc.transpose() * w);
            zw2.push_back(Zc.transpose() * w2);
        }
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b)
                info(a, b) = -info(a, b) + zw[a].dot(S[a][b] * zw[b]) / s;
            info(a, k) = info(k, a) = -info(a, k) + zw[a].dot(zw2[a]);
        }
        info(k, k) = -info(k, k) + w.dot(w2);
    }
    d.W = info.inverse();
    return d;
}

struct TermBlock {
    Eigen::Index from, width;
};

TermBlock Block(const MixedFit& fit, std::size_t term)
{
    if (term + 1 >= fit.termStart.size())
        throw MixedModelError("the mixed model has no fixed term " + std::to_string(term + 1));
    const auto from = static_cast<Eigen::Index>(fit.termStart[term]);
    return {from, static_cast<Eigen::Index>(fit.termStart[term + 1]) - from};
}

}  // namespace

FixedTest KenwardRoger(const MixedInputs& in, const MixedFit& fit, std::size_t term)
{
    const Derivatives d = Make(in, fit, true, false);
    const MatrixXd& phi = fit.vcov;
    const std::size_t r = d.P.size();
    MatrixXd lambda = MatrixXd::Zero(phi.rows(), phi.cols());
    std::vector<MatrixXd> phiP(r);
    for (std::size_t i = 0; i < r; ++i)
        phiP[i] = phi * d.P[i];
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < r; ++j)
            lambda += d.W(i, j) * (d.Q[i][j] - d.P[i] * phiP[j]);
    const MatrixXd adjusted = phi + 2 * phi * lambda * phi;

    const TermBlock t = Block(fit, term);
    const double l = static_cast<double>(t.width);
    const MatrixXd Lphi = phi.middleRows(t.from, t.width);
    const MatrixXd N = phi.block(t.from, t.from, t.width, t.width).inverse();
    std::vector<MatrixXd> NT(r);
    for (std::size_t i = 0; i < r; ++i)
        NT[i] = N * (Lphi * d.P[i] * Lphi.transpose());
    double a1 = 0, a2 = 0;
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < r; ++j) {
            a1 += d.W(i, j) * NT[i].trace() * NT[j].trace();
            a2 += d.W(i, j) * (NT[i] * NT[j]).trace();
        }
    const double b = (a1 + 6 * a2) / (2 * l);
    const double g = ((l + 1) * a1 - (l + 4) * a2) / ((l + 2) * a2);
    const double denominator = 3 * l + 2 * (1 - g);
    const double c1 = g / denominator, c2 = (l - g) / denominator, c3 = (l + 2 - g) / denominator;
    const double expected = 1 / (1 - a2 / l);
    const double variance = 2 / l * (1 + c1 * b) / ((1 - c2 * b) * (1 - c2 * b) * (1 - c3 * b));
    const double rho = variance / (2 * expected * expected);
    const double m = 4 + (l + 2) / (l * rho - 1);
    const double scale = m / (expected * (m - 2));
    const Eigen::VectorXd beta = fit.beta.segment(t.from, t.width);
    const double wald = beta.dot(adjusted.block(t.from, t.from, t.width, t.width).ldlt().solve(beta)) / l;
    FixedTest test{in.fixed.at(term).name, l, m, scale * wald, 1, "Kenward-Roger"};
    test.p = model::detail::FUpper(test.F, test.dfNum, test.dfDen);
    return test;
}

FixedTest Satterthwaite(const MixedInputs& in, const MixedFit& fit, std::size_t term)
{
    const Derivatives d = Make(in, fit, false, true);
    const MatrixXd& phi = fit.vcov;
    const TermBlock t = Block(fit, term);
    const MatrixXd Lphi = phi.middleRows(t.from, t.width);
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(phi.block(t.from, t.from, t.width, t.width));
    const std::size_t r = d.P.size();
    std::vector<MatrixXd> T(r);
    for (std::size_t i = 0; i < r; ++i)
        T[i] = Lphi * d.P[i] * Lphi.transpose();
    double sum = 0;
    for (Eigen::Index m = 0; m < t.width; ++m) {
        const Eigen::VectorXd u = eigen.eigenvectors().col(m);
        Eigen::VectorXd gradient(static_cast<Eigen::Index>(r));
        for (std::size_t i = 0; i < r; ++i)
            gradient(static_cast<Eigen::Index>(i)) = -u.dot(T[i] * u);
        const double v = eigen.eigenvalues()(m);
        const double nu = 2 * v * v / gradient.dot(d.W * gradient);
        sum += nu > 2 ? nu / (nu - 2) : 0;
    }
    const double l = static_cast<double>(t.width);
    const Eigen::VectorXd beta = fit.beta.segment(t.from, t.width);
    FixedTest test{in.fixed.at(term).name, l, sum > l ? 2 * sum / (sum - l) : 0,
                   beta.dot(phi.block(t.from, t.from, t.width, t.width).ldlt().solve(beta)) / l, 1, "Satterthwaite"};
    test.p = test.dfDen > 0 ? model::detail::FUpper(test.F, test.dfNum, test.dfDen) : 1;
    return test;
}

}  // namespace orvane::model::mixed
