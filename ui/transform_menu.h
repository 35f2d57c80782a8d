// The transformation of the responses the further analyses are made of:
// chosen in a design window's Options menu, remembered between sessions and
// taken by the further analyses of each run, and of the run shown when it changes.
#pragma once

#include <functional>
#include <string>

class QMenuBar;

namespace orvane::ui {

// Adds "Options > Transformation of the Data" to the bar, its choice checked.
// `changed` is called once a new choice is remembered.
void AddTransformMenu(QMenuBar* bar, std::function<void()> changed = {});

// The name the further analyses are given (model::TransformNames), empty for none.
std::string ChosenTransform();

}  // namespace orvane::ui
