// orvane-cli's side of the plan's map: it draws none itself.
#include <stdexcept>

#include "cli/plan.h"
#include "stats/checked.h"
#include "stats/shown_text.h"

namespace orvane::cli {

void WritePlanMap(const planning::Plan&, const std::string& path, const std::vector<std::string>&)
{
    throw OutputError("no map written to " + ShownText(path, 200) + ": orvane-cli-charts draws it");
}

}  // namespace orvane::cli
