// Fault-checked arithmetic and the typed errors of an analysis run.
//
// Every report quantity is computed in x87 extended precision and stored in
// single precision. Floating-point faults are never masked: a division by
// zero, 0/0, the root or logarithm of a negative number, an overflow on store
// or a rounding that does not fit 64 bits raises an error at the operation,
// so no infinity or not-a-number can reach a stored value or the report.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace orvane {

using ext = long double;
static_assert(std::numeric_limits<ext>::digits == 64,
              "the printed figures need x87 extended precision (64-bit significand)");
static_assert(std::numeric_limits<float>::digits == 24, "single precision must be IEEE binary32");

// Base of everything that ends an analysis run early.
class AnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FloatingPointError : public AnalysisError {
public:
    enum class Fault { DivisionByZero, InvalidOperation, Overflow };
    FloatingPointError(Fault fault, const std::string& message)
        : AnalysisError(message), fault_(fault) {}
    Fault fault() const { return fault_; }

private:
    Fault fault_;
};

// A division by zero whose cause the analysis knows: the message names the
// quantity in the design's own terms, and what to do about it.
class ZeroDivisorError : public FloatingPointError {
public:
    explicit ZeroDivisorError(const std::string& reason) : FloatingPointError(Fault::DivisionByZero, reason) {}
};

// The data file cannot be opened or holds something that is not a number.
class InputError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

// Sizes whose counts or arrays do not fit, or a layout the design cannot analyse.
class SizeError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

// An output that could not be made (a file, a folder, a document, a drawing
// left to the program that draws); the message names it.
class OutputError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

// What a front end says of a run stopped by `error`: its message, and after a
// division by zero (or logarithm of zero) whose cause the design did not
// name, the likely one.
std::string StopExplained(const std::exception& error);

// The checks are inline because they sit inside every loop over the data; the
// failures, which end the run, are not.
namespace fault {
[[noreturn]] void DivisionByZero();
[[noreturn]] void ZeroDivisor(const char* reason);
[[noreturn]] void Overflow(const char* operation, ext argument);
[[noreturn]] void NegativeRoot(ext x);
[[noreturn]] void NegativeLogarithm(ext x);
[[noreturn]] void LogarithmOfZero();
[[noreturn]] void InvalidStore();
[[noreturn]] void StoreOverflow(ext x);
[[noreturn]] void NotAWholeNumber(ext x);
}  // namespace fault

inline ext Div(ext numerator, ext denominator)
{
    if (denominator == 0)
        fault::DivisionByZero();
    const ext q = numerator / denominator;
    if (!std::isfinite(q))
        fault::Overflow("division", numerator);
    return q;
}

// Div where a zero denominator has a cause worth naming: `reason` says
// which quantity is 0 and what the user can do.
inline ext Div(ext numerator, ext denominator, const char* reason)
{
    if (denominator == 0)
        fault::ZeroDivisor(reason);
    return Div(numerator, denominator);
}

inline ext Sqrt(ext x)
{
    if (x < 0)
        fault::NegativeRoot(x);
    return std::sqrt(x);
}

inline ext Ln(ext x)
{
    if (x < 0)
        fault::NegativeLogarithm(x);
    if (x == 0)
        fault::LogarithmOfZero();
    return std::log(x);
}

inline ext Exp(ext x)
{
    const ext y = std::exp(x);
    if (!std::isfinite(y))
        fault::Overflow("exponential", x);
    return y;
}

// Rounds to single precision; raises on a value beyond the single range.
inline float Store(ext x)
{
    if (std::isnan(x))
        fault::InvalidStore();
    const float f = static_cast<float>(x);
    if (std::isinf(f))
        fault::StoreOverflow(x);
    return f;
}

// Rounds to a whole number, ties to even; raises when it does not fit 64 bits.
inline std::int64_t RoundToInt64(ext x)
{
    // 2^63 is exact in extended precision; anything at or beyond it (or NaN) does not fit.
    constexpr ext limit = 9223372036854775808.0L;
    if (!(x > -limit - 1 && x < limit))
        fault::NotAWholeNumber(x);
    return std::llrint(x);
}

// 32-bit counts and degrees of freedom formed from the design sizes.
std::int32_t CountProduct(std::int32_t a, std::int32_t b);
std::int32_t CountSum(std::int32_t a, std::int32_t b);
std::int32_t CountDifference(std::int32_t a, std::int32_t b);

}  // namespace orvane
