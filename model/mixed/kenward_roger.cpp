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
#include <functional>

#include <Eigen/SparseCholesky>

#include "model/inference/distributions.h"
#include "model/mixed/mixed_model.h"
#include "model/mixed/mixed_system.h"

namespace orvane::model::mixed {
namespace {

using detail::Sparse;
using Eigen::MatrixXd;

// The parameters' derivatives in factored form, so that a test's
// contrasts meet them without a p x p product: P_c = -A_c'A_c / s^2 and
// P_e = -XH2X / s^2; Q_cd = A_c' M_cd A_d / s^3, Q_ce = A_c'B_c / s^3,
// Q_ee = (XH2X - F1'F2) / s^3 (s the residual variance). Since
// Phi = s (X'H^-1X)^-1 and XH2X = X'H^-1X - F1'F1, Phi XH2X = s I - Phi F1'F1:
// each product with Phi is one with a p x q matrix, and those come from
// Phi X'Z (X'Z sparse) and sparse solves with D alone, as
// Phi F1' = Phi G' D^-1 and Phi F2' = Phi F1' D^-1.
struct Derivatives {
    double s = 0;
    std::vector<MatrixXd> A;               // Z_c'H^-1X, q_c x p
    std::vector<std::vector<MatrixXd>> M;  // Z_c'H^-1Z_d
    MatrixXd PA, PB, PF, PF2;              // Phi times A', B', F1', F2' (p x q)
    MatrixXd F1PF;                         // F1 Phi F1'
    std::vector<MatrixXd> APF;             // A_c Phi F1'
    std::vector<std::vector<MatrixXd>> APA;  // A_c Phi A_d'
    std::vector<Eigen::Index> start;       // each component's first random column; q at the end
    MatrixXd W;  // inverse of the information
    Eigen::Index width(std::size_t c) const { return start[c + 1] - start[c]; }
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
    const Sparse XtZ = X.transpose() * Z;
    const Sparse ZtZ = Z.transpose() * Z;
    const Sparse E = scale.asDiagonal() * ZtZ;
    Sparse D = E * scale.asDiagonal();
    for (Eigen::Index j = 0; j < q; ++j)
        D.coeffRef(j, j) += 1;
    Eigen::SimplicialLLT<Sparse> Dfactor(D);
    const MatrixXd ZtX = MatrixXd(XtZ.transpose());
    const MatrixXd G = scale.asDiagonal() * ZtX;
    const MatrixXd F1 = Dfactor.solve(G);
    const MatrixXd ZH1X = ZtX - E.transpose() * F1;
    const MatrixXd M = MatrixXd(ZtZ) - E.transpose() * Dfactor.solve(MatrixXd(E));
    const MatrixXd& phi = fit.vcov;

    const std::size_t r = k + 1;  // the residual last
    Derivatives d;
    d.s = s;
    for (std::size_t c = 0; c <= k; ++c)
        d.start.push_back(system.start(c));
    const MatrixXd PZ = phi * XtZ;
    d.PF = Dfactor.solve(MatrixXd((PZ * scale.asDiagonal()).transpose())).transpose();
    d.PA = PZ - d.PF * E;
    d.M.assign(k, std::vector<MatrixXd>(k));
    d.APA.assign(k, std::vector<MatrixXd>(k));
    for (std::size_t a = 0; a < k; ++a) {
        d.A.push_back(ZH1X.middleRows(d.start[a], d.width(a)));
        for (std::size_t b = 0; b < k; ++b) {
            d.M[a][b] = M.block(d.start[a], d.start[b], d.width(a), d.width(b));
            d.APA[a][b] = d.A[a] * d.PA.middleCols(d.start[b], d.width(b));
        }
    }
    if (withQ) {
        d.PF2 = Dfactor.solve(MatrixXd(d.PF.transpose())).transpose();
        d.PB = d.PA - d.PF2 * E;
        d.F1PF = F1 * d.PF;
        for (std::size_t a = 0; a < k; ++a)
            d.APF.push_back(d.A[a] * d.PF);
    }

    // The expected information, 1/2 tr(P~ G_i P~ G_j), P~ = R / sigma^2.
    std::vector<std::vector<MatrixXd>> S(k, std::vector<MatrixXd>(k));
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b)
            S[a][b] = d.M[a][b] - d.APA[a][b] / s;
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
        const Eigen::VectorXd w2 = (hw - hInverse(X * (phi * (X.transpose() * hw)) / s)) / s;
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

void RequireCovariance(const MixedFit& fit)
{
    if (fit.vcov.rows() != fit.p)
        throw MixedModelError("the test of a fixed term by its df needs the fit's covariances, which it left out");
}

TermBlock Block(const MixedFit& fit, std::size_t term)
{
    RequireCovariance(fit);
    if (term + 1 >= fit.termStart.size())
        throw MixedModelError("the mixed model has no fixed term " + std::to_string(term + 1));
    const auto from = static_cast<Eigen::Index>(fit.termStart[term]);
    return {from, static_cast<Eigen::Index>(fit.termStart[term + 1]) - from};
}

// A hypothesis L beta = 0 as the tests meet it: L by its product with a
// p x m matrix (a term's own columns: the rows of that matrix), L Phi L'
// and L beta.
struct Hypothesis {
    std::string name;
    std::function<MatrixXd(const MatrixXd&)> apply;
    MatrixXd LPhiL;
    Eigen::VectorXd Lbeta;
    Eigen::Index width() const { return Lbeta.size(); }
};

Hypothesis TermHypothesis(const MixedInputs& in, const MixedFit& fit, std::size_t term)
{
    const TermBlock t = Block(fit, term);
    return {in.fixed.at(term).name, [t](const MatrixXd& m) -> MatrixXd { return m.middleRows(t.from, t.width); },
            fit.vcov.block(t.from, t.from, t.width, t.width), fit.beta.segment(t.from, t.width)};
}

Hypothesis ContrastHypothesis(const MixedFit& fit, const MatrixXd& L, std::string name)
{
    RequireCovariance(fit);
    if (L.cols() != fit.beta.size() || L.rows() < 1)
        throw MixedModelError("the contrasts of " + name + " have " + std::to_string(L.cols()) +
                              " columns; the fixed part has " + std::to_string(fit.beta.size()));
    return {std::move(name), [L](const MatrixXd& m) -> MatrixXd { return L * m; },
            L * fit.vcov * L.transpose(), L * fit.beta};
}

// m^-1 v for m symmetric: Cholesky's blocked factor where m is positive
// definite, as these covariances are but for rounding; else LDL'.
Eigen::VectorXd Solved(const MatrixXd& m, const Eigen::VectorXd& v)
{
    const Eigen::LLT<MatrixXd> llt(m);
    return llt.info() == Eigen::Success ? Eigen::VectorXd(llt.solve(v)) : Eigen::VectorXd(m.ldlt().solve(v));
}

// T_i = L Phi P_i Phi L' as alpha N + beta Y Y' (N = L Phi L'): for a
// component, -(L Phi A_c')(L Phi A_c)' / s^2; for the residual, by
// Phi XH2X = s I - Phi F1'F1, -N / s + (L Phi F1')(L Phi F1')' / s^2.
struct LowRank {
    double alpha, beta;
    MatrixXd Y;
};

std::vector<LowRank> Ts(const Derivatives& d, const std::vector<MatrixXd>& UA, const MatrixXd& W)
{
    std::vector<LowRank> T;
    for (const MatrixXd& Y : UA)
        T.push_back({0, -1 / (d.s * d.s), Y});
    T.push_back({-1 / d.s, 1 / (d.s * d.s), W});
    return T;
}

FixedTest KenwardRogerOf(const MixedInputs& in, const MixedFit& fit, const Hypothesis& h)
{
    const Derivatives d = Make(in, fit, true, false);
    const std::size_t k = d.A.size(), r = k + 1;
    const double s = d.s, s3 = s * s * s, s4 = s3 * s;
    const Eigen::Index width = h.width();
    const double l = static_cast<double>(width);
    // Everything below is of the hypothesis' size times a component's.
    std::vector<MatrixXd> UA(k), UB(k);
    for (std::size_t c = 0; c < k; ++c) {
        UA[c] = h.apply(d.PA.middleCols(d.start[c], d.width(c)));
        UB[c] = h.apply(d.PB.middleCols(d.start[c], d.width(c)));
    }
    const MatrixXd W = h.apply(d.PF), W2 = h.apply(d.PF2);
    // sum_ij W_ij L Phi (Q_ij - P_i Phi P_j) Phi L' = Y H + (Y H)', Y the
    // UA_c and W side by side and H half of each pair's other side (the
    // residual's own pair loses its terms in N, which cancel): one product
    // of the hypothesis' size.
    const Eigen::Index widthY = d.start[k] + W.cols();
    MatrixXd Y(width, widthY), H = MatrixXd::Zero(widthY, width);
    for (std::size_t a = 0; a < k; ++a) {
        const Eigen::Index from = d.start[a], q = d.width(a);
        Y.middleCols(from, q) = UA[a];
        for (std::size_t b = 0; b < k; ++b)
            H.middleRows(from, q).noalias() +=
                0.5 * d.W(a, b) * (d.M[a][b] / s3 - d.APA[a][b] / s4) * UA[b].transpose();
        // W_ak (Qe - PPe) + W_ka (Qe - PPe)', Qe - PPe = UA_a V_a', W symmetric
        const MatrixXd V = (UB[a] - UA[a]) / s3 + W * d.APF[a].transpose() / s4;
        H.middleRows(from, q) += d.W(a, k) * V.transpose();
    }
    Y.rightCols(W.cols()) = W;
    H.bottomRows(W.cols()) = 0.5 * d.W(k, k) * ((W - W2).transpose() / s3 - d.F1PF * W.transpose() / s4);
    MatrixXd lambda = Y * H;
    lambda += lambda.transpose().eval();
    const MatrixXd adjusted = h.LPhiL + 2 * lambda;

    // tr(N^-1 T_i) and tr(N^-1 T_i N^-1 T_j) from C^-1 Y_i alone, N = C C'.
    const Eigen::LLT<MatrixXd> N(h.LPhiL);
    const std::vector<LowRank> T = Ts(d, UA, W);
    std::vector<MatrixXd> CY(r);
    std::vector<double> traceYNY(r), traceNT(r);
    for (std::size_t i = 0; i < r; ++i) {
        CY[i] = N.matrixL().solve(T[i].Y);
        traceYNY[i] = CY[i].squaredNorm();
        traceNT[i] = T[i].alpha * l + T[i].beta * traceYNY[i];
    }
    double a1 = 0, a2 = 0;
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < r; ++j) {
            a1 += d.W(i, j) * traceNT[i] * traceNT[j];
            // tr(Y_i'N^-1Y_j Y_j'N^-1Y_i)
            const double cross = (CY[i].transpose() * CY[j]).squaredNorm();
            a2 += d.W(i, j) * (T[i].alpha * T[j].alpha * l + T[i].alpha * T[j].beta * traceYNY[j] +
                               T[j].alpha * T[i].beta * traceYNY[i] + T[i].beta * T[j].beta * cross);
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
    const double wald = h.Lbeta.dot(Solved(adjusted, h.Lbeta)) / l;
    FixedTest test{h.name, l, m, scale * wald, 1, "Kenward-Roger"};
    test.p = model::detail::FUpper(test.F, test.dfNum, test.dfDen);
    return test;
}

FixedTest SatterthwaiteOf(const MixedInputs& in, const MixedFit& fit, const Hypothesis& h)
{
    const Derivatives d = Make(in, fit, false, true);
    const std::size_t k = d.A.size(), r = k + 1;
    std::vector<MatrixXd> UA(k);
    for (std::size_t c = 0; c < k; ++c)
        UA[c] = h.apply(d.PA.middleCols(d.start[c], d.width(c)));
    const std::vector<LowRank> T = Ts(d, UA, h.apply(d.PF));
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(h.LPhiL);
    // u'T_i u for every eigenvector u at once: alpha v + beta |Y'u|^2.
    MatrixXd gradients(static_cast<Eigen::Index>(r), h.width());
    for (std::size_t i = 0; i < r; ++i)
        gradients.row(static_cast<Eigen::Index>(i)) =
            -(T[i].alpha * eigen.eigenvalues().transpose() +
              T[i].beta * (T[i].Y.transpose() * eigen.eigenvectors()).colwise().squaredNorm());
    double sum = 0;
    for (Eigen::Index m = 0; m < h.width(); ++m) {
        const Eigen::VectorXd gradient = gradients.col(m);
        const double v = eigen.eigenvalues()(m);
        const double nu = 2 * v * v / gradient.dot(d.W * gradient);
        sum += nu > 2 ? nu / (nu - 2) : 0;
    }
    const double l = static_cast<double>(h.width());
    FixedTest test{h.name, l, sum > l ? 2 * sum / (sum - l) : 0, h.Lbeta.dot(Solved(h.LPhiL, h.Lbeta)) / l, 1,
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
