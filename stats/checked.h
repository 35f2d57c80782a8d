// Fault-checked arithmetic and the typed errors of an analysis run.
//
// Every report quantity is computed in x87 extended precision and stored in
// single precision. Floating-point faults are never masked: a division by
// zero, 0/0, the root or logarithm of a negative number, an overflow on store
// or a rounding that does not fit 64 bits raises an error at the operation,
// so no infinity or not-a-number can reach a stored value or the report.
#pragma once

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

ext Div(ext numerator, ext denominator);
ext Sqrt(ext x);
ext Ln(ext x);
ext Exp(ext x);

// Rounds to single precision; raises on a value beyond the single range.
float Store(ext x);

// Rounds to a whole number, ties to even; raises when it does not fit 64 bits.
std::int64_t RoundToInt64(ext x);

// 32-bit counts and degrees of freedom formed from the design sizes.
std::int32_t CountProduct(std::int32_t a, std::int32_t b);
std::int32_t CountSum(std::int32_t a, std::int32_t b);
std::int32_t CountDifference(std::int32_t a, std::int32_t b);

}  // namespace orvane
