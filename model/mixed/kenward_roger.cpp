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

// The parameters' derivatives in factored form, so that a test's
// contrasts meet them without a p x p product where one can be avoided:
// P_c = -A_c'A_c / s^2 and P_e = -XH2X / s^2; Q_cd = A_c' M_cd A_d / s^3,
// Q_ce = A_c'B_c / s^3, Q_ee = (XH2X - F1'F2) / s^3 (s the residual variance).
struct Derivatives {
    double s = 0;
    std::vector<MatrixXd> A, B;            // Z_c'H^-1X and Z_c'H^-2X, q_c x p
    std::vector<std::vector<MatrixXd>> M;  // Z_c'H^-1Z_d
    MatrixXd XH2X, F1, F2;
    MatrixXd W;  // inverse of the information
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
    d.s = s;
    auto rows = [&](const MatrixXd& m, std::size_t c) {
        return m.middleRows(system.start(c), system.start(c + 1) - system.start(c));
    };
    d.M.assign(k, std::vector<MatrixXd>(k));
    for (std::size_t a = 0; a < k; ++a) {
        d.A.push_back(rows(ZH1X, a));
        d.B.push_back(rows(ZH2X, a));
        for (std::size_t b = 0; b < k; ++b)
            d.M[a][b] = M.block(system.start(a), system.start(b), system.start(a + 1) - system.start(a),
                                system.start(b + 1) - system.start(b));
    }
    d.XH2X = XH2X;
    if (withQ) {
        d.F1 = F1;
        d.F2 = F2;
    }

    // The expected information, 1/2 tr(P~ G_i P~ G_j), P~ = R / sigma^2.
    std::vector<std::vector<MatrixXd>> S(k, std::vector<MatrixXd>(k));
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b)
            S[a][b] = d.M[a][b] - d.A[a] * C22 * d.A[b].transpose();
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

// A hypothesis L beta = 0 as the tests meet it: U = L Phi, L Phi L' and
// L beta. A term's own columns give U as rows of Phi, with no product.
struct Hypothesis {
    std::string name;
    MatrixXd U, LPhiL;
    Eigen::VectorXd Lbeta;
    Eigen::Index width() const { return U.rows(); }
};

Hypothesis TermHypothesis(const MixedInputs& in, const MixedFit& fit, std::size_t term)
{
    const TermBlock t = Block(fit, term);
    return {in.fixed.at(term).name, fit.vcov.middleRows(t.from, t.width),
            fit.vcov.block(t.from, t.from, t.width, t.width), fit.beta.segment(t.from, t.width)};
}

Hypothesis ContrastHypothesis(const MixedFit& fit, const MatrixXd& L, std::string name)
{
    if (L.cols() != fit.beta.size() || L.rows() < 1)
        throw MixedModelError("the contrasts of " + name + " have " + std::to_string(L.cols()) +
                              " columns; the fixed part has " + std::to_string(fit.beta.size()));
    MatrixXd U = L * fit.vcov;
    MatrixXd LPhiL = U * L.transpose();
    return {std::move(name), std::move(U), std::move(LPhiL), L * fit.beta};
}

FixedTest KenwardRogerOf(const MixedInputs& in, const MixedFit& fit, const Hypothesis& h)
{
    const Derivatives d = Make(in, fit, true, false);
    const MatrixXd& phi = fit.vcov;
    const std::size_t k = d.A.size(), r = k + 1;
    const double s = d.s;
    const Eigen::Index width = h.width();
    const double l = static_cast<double>(width);
    // U = L Phi; everything below is U's size or a component's, but U XH2X,
    // its product with U' and with Phi.
    const MatrixXd& U = h.U;
    std::vector<MatrixXd> UA(k), UB(k);
    for (std::size_t c = 0; c < k; ++c) {
        UA[c] = U * d.A[c].transpose();
        UB[c] = U * d.B[c].transpose();
    }
    const MatrixXd UXH2 = U * d.XH2X;
    // T_i = U P_i U'
    std::vector<MatrixXd> T(r);
    for (std::size_t c = 0; c < k; ++c)
        T[c] = -(UA[c] * UA[c].transpose()) / (s * s);
    const MatrixXd UXH2U = UXH2 * U.transpose();
    T[k] = -UXH2U / (s * s);
    // sum_ij W_ij U (Q_ij - P_i Phi P_j) U'
    MatrixXd lambda = MatrixXd::Zero(width, width);
    const MatrixXd Ye = -UXH2 / (s * s);
    const MatrixXd YePhi = Ye * phi;
    std::vector<MatrixXd> APhi(k);
    for (std::size_t c = 0; c < k; ++c)
        APhi[c] = d.A[c] * phi;
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            const MatrixXd Q = UA[a] * d.M[a][b] * UA[b].transpose() / (s * s * s);
            const MatrixXd PP = UA[a] * (APhi[a] * d.A[b].transpose()) * UA[b].transpose() / (s * s * s * s);
            lambda += d.W(a, b) * (Q - PP);
        }
        const MatrixXd Qe = UA[a] * UB[a].transpose() / (s * s * s);
        const MatrixXd PPe = -UA[a] * (APhi[a] * Ye.transpose()) / (s * s);
        lambda += d.W(a, k) * (Qe - PPe) + d.W(k, a) * (Qe - PPe).transpose();
    }
    const MatrixXd Qee = (UXH2U - (U * d.F1.transpose()) * (U * d.F2.transpose()).transpose()) / (s * s * s);
    lambda += d.W(k, k) * (Qee - YePhi * Ye.transpose());
    const MatrixXd adjusted = h.LPhiL + 2 * lambda;

    const Eigen::LLT<MatrixXd> N(h.LPhiL);
    std::vector<MatrixXd> NT(r);
    for (std::size_t i = 0; i < r; ++i)
        NT[i] = N.solve(T[i]);
    double a1 = 0, a2 = 0;
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < r; ++j) {
            a1 += d.W(i, j) * NT[i].trace() * NT[j].trace();
            // tr(AB) without the product
            a2 += d.W(i, j) * NT[i].cwiseProduct(NT[j].transpose()).sum();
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
    const double wald = h.Lbeta.dot(adjusted.ldlt().solve(h.Lbeta)) / l;
    FixedTest test{h.name, l, m, scale * wald, 1, "Kenward-Roger"};
    test.p = model::detail::FUpper(test.F, test.dfNum, test.dfDen);
    return test;
}

FixedTest SatterthwaiteOf(const MixedInputs& in, const MixedFit& fit, const Hypothesis& h)
{
    const Derivatives d = Make(in, fit, false, true);
    const MatrixXd& U = h.U;
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(h.LPhiL);
    const std::size_t k = d.A.size(), r = k + 1;
    std::vector<MatrixXd> T(r);
    for (std::size_t c = 0; c < k; ++c) {
        const MatrixXd UA = U * d.A[c].transpose();
        T[c] = -(UA * UA.transpose()) / (d.s * d.s);
    }
    T[k] = -(U * d.XH2X * U.transpose()) / (d.s * d.s);
    double sum = 0;
    for (Eigen::Index m = 0; m < h.width(); ++m) {
        const Eigen::VectorXd u = eigen.eigenvectors().col(m);
        Eigen::VectorXd gradient(static_cast<Eigen::Index>(r));
        for (std::size_t i = 0; i < r; ++i)
            gradient(static_cast<Eigen::Index>(i)) = -u.dot(T[i] * u);
        const double v = eigen.eigenvalues()(m);
        const double nu = 2 * v * v / gradient.dot(d.W * gradient);
        sum += nu > 2 ? nu / (nu - 2) : 0;
    }
    const double l = static_cast<double>(h.width());
    FixedTest test{h.name, l, sum > l ? 2 * sum / (sum - l) : 0, h.Lbeta.dot(h.LPhiL.ldlt().solve(h.Lbeta)) / l, 1,
                   "Satterthwaite"};
    test.p = test.dfDen > 0 ? model::detail::FUpper(test.F, test.dfNum, test.dfDen) : 1;
    return test;
}

}  // namespace

FixedTest KenwardRoger(const MixedInputs& in, const MixedFit& fit, std::size_t term)
{
    return KenwardRogerOf(in, fit, TermHypothesis(in, fit, term));
}

FixedTest KenwardRoger(const MixedInputs& in, const MixedFit& fit, const MatrixXd& L, std::string name)
{
    return KenwardRogerOf(in, fit, ContrastHypothesis(fit, L, std::move(name)));
}

FixedTest Satterthwaite(const MixedInputs& in, const MixedFit& fit, std::size_t term)
{
    return SatterthwaiteOf(in, fit, TermHypothesis(in, fit, term));
}

FixedTest Satterthwaite(const MixedInputs& in, const MixedFit& fit, const MatrixXd& L, std::string name)
{
    return SatterthwaiteOf(in, fit, ContrastHypothesis(fit, L, std::move(name)));
}

}  // namespace orvane::model::mixed
