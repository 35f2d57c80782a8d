// Why a design window's size fields do not allow a run, told where the
// user looks: the open button is greyed, and a data file dropped or chosen
// from Recent Files refused.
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

// Why a data file dropped or chosen from Recent Files was not opened, for a
// window whose sizes are not all there: SizesProblem, or with every field
// empty, that a table would have been.
QString DataFileRefusal(const DesignInfo& design, const std::vector<QLineEdit*>& fields);

// Shows SizesProblem in the status line, unless it tells of a refused data
// file whose reason still holds.
void ShowSizesProblem(QLabel* status, const DesignInfo& design, const std::vector<QLineEdit*>& fields);

}  // namespace orvane::ui
