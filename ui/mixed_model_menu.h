// The incomplete-block designs' and the multi-environment trial's mixed
// model, chosen in their windows'
// Options menu: treatments fixed (BLUEs) or random (BLUPs and
// heritability), and Kenward and Roger's or Satterthwaite's df.
#pragma once

#include <string_view>

#include "stats/run_inputs.h"

class QMenuBar;
class QWidget;

namespace orvane::ui {

// Adds the choices to the bar's Options menu for the designs whose catalogue
// entry offers them (`randomTreatments`); nothing for the others.
void AddMixedModelMenu(QMenuBar* bar, std::string_view design);

// The choices of `window`'s menu into a run's inputs.
void TakeMixedModelChoices(const QWidget* window, RunInputs& inputs);

}  // namespace orvane::ui
