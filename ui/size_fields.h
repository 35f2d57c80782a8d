// Why a design window's size fields do not allow a run, told where the
// user looks: the open button is greyed, and a dropped data file refused.
#pragma once

#include <QString>
#include <vector>

#include "designs/catalogue.h"

class QLabel;
class QLineEdit;

namespace orvane::ui {

// The first field whose text is no size, and why, as a sentence; empty when
// every field holds one, and while every field is still empty.
QString SizesProblem(const DesignInfo& design, const std::vector<QLineEdit*>& fields);

// Why a dropped data file was not opened, for a window whose sizes are not
// all there: SizesProblem, or with every field empty, that a table would
// have been.
QString DropRefusal(const DesignInfo& design, const std::vector<QLineEdit*>& fields);

// Shows SizesProblem in the status line, unless it tells of a refused drop
// whose reason still holds.
void ShowSizesProblem(QLabel* status, const DesignInfo& design, const std::vector<QLineEdit*>& fields);

}  // namespace orvane::ui
