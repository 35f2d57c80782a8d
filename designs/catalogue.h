// The eight designs as the windows and the command line present them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "designs/design.h"

namespace orvane {

struct SizeField {
    char letter;        // the size's symbol, also its command-line option
    std::string label;  // the caption beside the field
};

struct DesignInfo {
    std::string_view id;     // command-line name
    std::string_view title;  // as the main window offers it
    std::vector<SizeField> fields;
    bool effectSizes;        // whether an effect-size threshold is chosen
    Analysis analysis;       // null while the design is not available
};

// In the order of the main window's buttons.
const std::vector<DesignInfo>& Designs();
const DesignInfo* FindDesign(std::string_view id);

struct ThresholdChoice {
    std::string_view name;
    float value;
};

inline constexpr std::array<ThresholdChoice, 3> kSignificanceLevels{
    {{"0.01", 0.01f}, {"0.001", 0.001f}, {"0.0001", 0.0001f}}};
inline constexpr std::array<ThresholdChoice, 3> kEffectSizeThresholds{
    {{"small", 0.1f}, {"intermediate", 0.3f}, {"large", 0.5f}}};
inline constexpr float kDefaultSignificanceLevel = 0.001f;
inline constexpr float kDefaultEffectSizeThreshold = 0.3f;

// Runs a design's analysis; a run that cannot get its memory ends with a SizeError.
void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report);

}  // namespace orvane
