// The transformation of the responses the further analyses are made of:
// chosen in a design window's Options menu, remembered between sessions and
// taken by each run as it starts.
#pragma once

#include <string>

class QMenuBar;

namespace orvane::ui {

// Adds "Options > Transformation of the Data" to the bar, its choice checked.
void AddTransformMenu(QMenuBar* bar);

// The name the further analyses are given (model::TransformNames), empty for none.
std::string ChosenTransform();

}  // namespace orvane::ui
