#include "stats/checked.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace orvane {
namespace {

std::string Show(ext x)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10Lg", x);
    return buffer;
}

[[noreturn]] void Fail(FloatingPointError::Fault fault, const std::string& message)
{
    throw FloatingPointError(fault, message);
}

void CheckFinite(ext value, const char* operation, ext argument)
{
    if (!std::isfinite(value))
        Fail(FloatingPointError::Fault::Overflow,
             std::string("overflow in ") + operation + " of " + Show(argument));
}

}  // namespace

ext Div(ext numerator, ext denominator)
{
    if (denominator == 0) {
        Fail(FloatingPointError::Fault::DivisionByZero, "division by zero");
    }
    const ext q = numerator / denominator;
    CheckFinite(q, "division", numerator);
    return q;
}

ext Sqrt(ext x)
{
    if (x < 0)
        Fail(FloatingPointError::Fault::InvalidOperation, "square root of a negative number (" + Show(x) + ")");
    return std::sqrt(x);
}

ext Ln(ext x)
{
    if (x < 0)
        Fail(FloatingPointError::Fault::InvalidOperation, "logarithm of a negative number (" + Show(x) + ")");
    if (x == 0)
        Fail(FloatingPointError::Fault::DivisionByZero, "logarithm of zero");
    return std::log(x);
}

ext Exp(ext x)
{
    const ext y = std::exp(x);
    CheckFinite(y, "exponential", x);
    return y;
}

float Store(ext x)
{
    if (std::isnan(x))
        Fail(FloatingPointError::Fault::InvalidOperation, "invalid operation");
    const float f = static_cast<float>(x);
    if (std::isinf(f))
        Fail(FloatingPointError::Fault::Overflow, "overflow: " + Show(x) + " is beyond single precision");
    return f;
}

std::int64_t RoundToInt64(ext x)
{
    // 2^63 is exact in extended precision; anything at or beyond it (or NaN) does not fit.
    constexpr ext limit = 9223372036854775808.0L;
    if (!(x > -limit - 1 && x < limit))
        Fail(FloatingPointError::Fault::InvalidOperation,
             "invalid operation: " + Show(x) + " does not round to a 64-bit whole number");
    return std::llrint(x);
}

namespace {

std::int32_t CheckedCount(std::int64_t value, const char* what, std::int32_t a, std::int32_t b)
{
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        throw SizeError("the design sizes are too large: " + std::to_string(a) + what + std::to_string(b) +
                        " does not fit a 32-bit count");
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t CountProduct(std::int32_t a, std::int32_t b)
{
    return CheckedCount(static_cast<std::int64_t>(a) * b, " x ", a, b);
}

std::int32_t CountSum(std::int32_t a, std::int32_t b)
{
    return CheckedCount(static_cast<std::int64_t>(a) + b, " + ", a, b);
}

std::int32_t CountDifference(std::int32_t a, std::int32_t b)
{
    return CheckedCount(static_cast<std::int64_t>(a) - b, " - ", a, b);
}

}  // namespace orvane
