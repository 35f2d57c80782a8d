/*
 * Shrinks a bracket [a, b] around the lowest point found so far, calling f once at the start and
 * once per pass. Each pass tries a parabola through x, w and v (best, second best and earlier
 * point) and falls back to a golden section of the longer side. The new value then moves one end
 * of the bracket and reorders the three points.
 */
#include "model/mixed/brent_minimum.h"

#include <cmath>
#include <limits>

namespace orvane::model::mixed {

// Brent, Algorithms for Minimization without Derivatives (1973), ch. 5,
// procedure localmin.
Minimum BrentMinimum(const std::function<double(double)>& f, double a, double b, double tolerance)
{
    const double golden = 0.5 * (3.0 - std::sqrt(5.0));
    const double eps = std::sqrt(std::numeric_limits<double>::epsilon());
    double v = a + golden * (b - a), w = v, x = v;
    double d = 0, e = 0;
    double fx = f(x), fv = fx, fw = fx;
    for (int iteration = 0; iteration < 500; ++iteration) {
        const double middle = 0.5 * (a + b);
        const double tol1 = eps * std::abs(x) + tolerance / 3, tol2 = 2 * tol1;
        // Equivalent to both ends lying within tol2 of x.
        if (std::abs(x - middle) <= tol2 - 0.5 * (b - a))
            break;
        bool parabolic = false;
        if (std::abs(e) > tol1) {
            double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw), p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0)
                p = -p;
            else
                q = -q;
            r = e;
            e = d;
            // The step must be under half the one before last and land strictly inside (a, b); q =
            // 0 fails here, so p / q is never a division by zero.
            if (std::abs(p) < std::abs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
                d = p / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2)
                    d = x < middle ? tol1 : -tol1;
                parabolic = true;
            }
        }
        if (!parabolic) {
            e = (x < middle ? b : a) - x;
            d = golden * e;
        }
        // Moves at least tol1, since closer values of f would differ mainly by rounding.
        const double u = std::abs(d) >= tol1 ? x + d : x + (d > 0 ? tol1 : -tol1);
        const double fu = f(u);
        if (fu <= fx) {
            (u < x ? b : a) = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            (u < x ? a : b) = u;
            // The equality tests let u replace points that still coincide, as all three do at the
            // start.
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    // Also reached after 500 passes without convergence, which the caller is not told.
    return {x, fx};
}

}  // namespace orvane::model::mixed
