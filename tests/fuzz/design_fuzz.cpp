// Fuzz target of one design's analysis (kFuzzDesign names it). The
// input's first bytes give the sizes (1 to 12 each), the significance level
// and the effect-size threshold; the rest is the data file. A run must end
// with a complete report or an AnalysisError, a division by zero must name
// its cause, and no line may show an infinity or not-a-number other than the
// unbounded Cohen's d of two levels without spread, "Inf(L)".
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "designs/catalogue.h"
#include "stats/checked.h"
#include "scratch_file.h"
#include "stats/report.h"

// Defined by each target apart (design_name.cpp), so that this file is
// compiled once for them all.
extern const char* const kFuzzDesign;

namespace {

constexpr int kMaxSize = 12;

const orvane::DesignInfo& Design()
{
    static const orvane::DesignInfo* design = [] {
        const orvane::DesignInfo* found = orvane::FindDesign(kFuzzDesign);
        if (found == nullptr) {
            std::fprintf(stderr, "no design %s\n", kFuzzDesign);
            std::abort();
        }
        return found;
    }();
    return *design;
}

// A run of letters reading "inf", "infinity" or "nan" in any case is a
// non-finite number's text; no word of the report is one of those.
bool ShowsNonFinite(const std::string& line)
{
    std::string word;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const unsigned char c = i < line.size() ? static_cast<unsigned char>(line[i]) : ' ';
        if (std::isalpha(c)) {
            word.push_back(static_cast<char>(std::tolower(c)));
            continue;
        }
        const bool unboundedD = word == "inf" && line.compare(i, 3, "(L)") == 0;
        if ((word == "inf" && !unboundedD) || word == "infinity" || word == "nan")
            return true;
        word.clear();
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const orvane::DesignInfo& design = Design();
    const std::size_t header = design.fields.size() + 2;
    if (size < header)
        return 0;
    orvane::RunInputs inputs;
    for (std::size_t i = 0; i < design.fields.size(); ++i)
        inputs.sizes.push_back(1 + data[i] % kMaxSize);
    inputs.alpha = orvane::kSignificanceLevels[data[header - 2] % orvane::kSignificanceLevels.size()].value;
    inputs.effectThreshold = orvane::kEffectSizeThresholds[data[header - 1] % orvane::kEffectSizeThresholds.size()].value;
    inputs.dataFile = orvane::fuzz::WriteScratch(data + header, size - header);

    orvane::Report report(".");
    try {
        orvane::RunAnalysis(design, inputs, report);
    } catch (const orvane::ZeroDivisorError&) {
    } catch (const orvane::FloatingPointError& error) {
        if (error.fault() == orvane::FloatingPointError::Fault::DivisionByZero) {
            std::fprintf(stderr, "a division by zero without its cause: %s\n", error.what());
            std::abort();
        }
    } catch (const orvane::AnalysisError&) {
    }
    for (const auto* lines : {&report.Lines(), &report.Warnings()}) {
        for (const std::string& line : *lines) {
            if (ShowsNonFinite(line)) {
                std::fprintf(stderr, "non-finite number in \"%s\"\n", line.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
