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

}  // namespace

std::string StopExplained(const std::exception& error)
{
    if (const auto* fault = dynamic_cast<const FloatingPointError*>(&error);
        fault != nullptr && fault->fault() == FloatingPointError::Fault::DivisionByZero &&
        dynamic_cast<const ZeroDivisorError*>(&error) == nullptr)
        return std::string(error.what()) + ": a design size of 1 or a variance of 0 leaves nothing to test";
    return error.what();
}

namespace fault {

void DivisionByZero()
{
    Fail(FloatingPointError::Fault::DivisionByZero, "division by zero");
}

void ZeroDivisor(const char* reason)
{
    throw ZeroDivisorError(reason);
}

void Overflow(const char* operation, ext argument)
{
    Fail(FloatingPointError::Fault::Overflow, std::string("overflow in ") + operation + " of " + Show(argument));
}

// The report takes roots only of variances and mean squares, which come out
// below zero only when their sums of squares cancel: values whose spread is
// a few units of single precision at their size.
void NegativeRoot(ext x)
{
    Fail(FloatingPointError::Fault::InvalidOperation,
         "a variance came out negative (" + Show(x) +
             "): the values' spread is below single precision at their size; subtract a constant near their "
             "mean from every value and run again");
}

void NegativeLogarithm(ext x)
{
    Fail(FloatingPointError::Fault::InvalidOperation, "logarithm of a negative number (" + Show(x) + ")");
}

void LogarithmOfZero()
{
    Fail(FloatingPointError::Fault::DivisionByZero, "logarithm of zero");
}

void InvalidStore()
{
    Fail(FloatingPointError::Fault::InvalidOperation, "invalid operation");
}

void StoreOverflow(ext x)
{
    Fail(FloatingPointError::Fault::Overflow, "overflow: " + Show(x) +
                                                  " is beyond single precision (about 3.4E38); rescale the data "
                                                  "(for example to thousands) and run again");
}

// Only a report figure, scaled by 10000 for its 4 decimals, ever comes near
// the 64-bit range: 2^63 ten-thousandths.
void NotAWholeNumber(ext x)
{
    Fail(FloatingPointError::Fault::InvalidOperation,
         "a figure is too large to print: " + Show(x / 10000) +
             " lies beyond the 922337203685477 that a figure with 4 decimals can reach; rescale the data (for "
             "example to thousands) and run again");
}

}  // namespace fault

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
