// orvane-cli's side of the plan's map: it draws none itself.
#include <stdexcept>

#include "cli/plan.h"
#include "stats/checked.h"
#include "stats/shown_text.h"

namespace orvane::cli {

std::string PlanMapBytes(const planning::Plan&, const std::string& path, const planning::MapPaper&)
{
    throw OutputError("no map written to " + ShownText(path, 200) + ": orvane-cli-charts draws it");
}

}  // namespace orvane::cli
