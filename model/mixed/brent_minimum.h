// Brent's (1973) minimisation of a function of one variable on [a, b]
// without derivatives: golden sections and parabolic steps, as R's
// optimize (fmin) takes them.
#pragma once

#include <functional>

namespace orvane::model::mixed {

struct Minimum {
    double x, value;
};

// The least value of f on [a, b] to within `tolerance` in x (plus the
// relative precision of a double).
Minimum BrentMinimum(const std::function<double(double)>& f, double a, double b, double tolerance);

}  // namespace orvane::model::mixed
