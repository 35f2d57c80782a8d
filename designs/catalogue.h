// The designs as the windows and the command line present them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "designs/design.h"
#include "designs/model_layout.h"

namespace orvane {

struct SizeField {
    char letter;        // the size's symbol, also its command-line option
    std::string label;  // the caption beside the field
    std::string noun;   // what the size counts, plural ("treatments")
};

// What a run of given sizes asks for, whatever its data: the numbers it reads
// from the data file (level codes included) and the levels of the largest
// Cohen's d or LSD table it can write (0 when it writes none).
struct RunFigures {
    std::int64_t valuesRead;
    std::int64_t pairwiseLevels;
};
using SizeFigures = RunFigures (*)(const std::vector<std::int32_t>& sizes);

// Limits that keep a run's arrays and report well inside a desktop's memory
// and its time in seconds: checked before the report's first line.
inline constexpr std::int64_t kMaxValuesRead = 10'000'000;
inline constexpr std::int64_t kMaxPairwiseLevels = 2'000;

struct DesignInfo {
    std::string_view id;     // command-line name
    std::string_view group;  // the main window's heading above its button
    std::string_view title;  // as the main window offers it
    std::vector<SizeField> fields;
    bool effectSizes;        // whether an effect-size threshold is chosen
    // Null for a design the accurate model runs (model/field_designs.h, by
    // model::RunChecked); RunAnalysis finds it not available.
    Analysis analysis;
    SizeFigures figures = nullptr;  // null: no limits
    // The main window's button and the design window's caption where their
    // fixed texts differ from the title and from "<group>: <title>".
    std::string_view buttonText = {};
    std::string_view caption = {};
    // Whether lost values (NA or * in place of a number) are analysed, by
    // the accurate model's least squares (model/lost_values.cpp).
    bool lostValues = false;
    // How the accurate model analyses the design (designs/model_layout.h);
    // null for a design it does not know.
    const DesignModel* model = nullptr;
};

std::string ButtonText(const DesignInfo& design);
std::string WindowCaption(const DesignInfo& design);

// In the order of the main window's buttons.
const std::vector<DesignInfo>& Designs();
const DesignInfo* FindDesign(std::string_view id);

// Whether the design of this command-line name analyses lost values.
bool AcceptsLostValues(std::string_view id);

// The titles of the designs that analyse lost values, joined by ", ", each
// followed by its command-line name in brackets when asked: what a refusal
// of a lost value tells the user to choose from.
std::string LostValueDesignTitles(bool withIds = false);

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

// The name of `value` among `choices`, as the command line takes it.
constexpr std::string_view ChoiceName(const std::array<ThresholdChoice, 3>& choices, float value)
{
    for (const ThresholdChoice& choice : choices) {
        if (choice.value == value)
            return choice.name;
    }
    return {};
}

// Runs a design's analysis. Sizes beyond the limits, and a run that cannot get
// its memory, end with a SizeError.
void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report);
// The same checks and warnings about a run made by `analysis` in place of the design's own.
void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report,
                 const std::function<void(const RunInputs&, Report&)>& analysis);

}  // namespace orvane
