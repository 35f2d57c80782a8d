#include "ui/further_run.h"

#include "stats/report.h"

namespace orvane::ui {

FurtherRun::FurtherRun(FurtherSource source, model::FurtherOptions options, QObject* parent)
    : QObject(parent), source_(std::move(source)), options_(std::move(options))
{
}

FurtherRun::~FurtherRun()
{
    Cancel();
    if (worker_.joinable())
        worker_.join();
}

void FurtherRun::Start()
{
    worker_ = std::thread([this] {
        try {
            model::AccurateAnalysis analysis = model::Analyse({.design = source_.design,
                                                               .sizes = source_.sizes,
                                                               .values = *source_.values,
                                                               .alpha = source_.alpha,
                                                               .labels = source_.labels,
                                                               .checkpoint =
                                                                   [this] {
                                                                       if (cancel_.load(std::memory_order_relaxed))
                                                                           throw Cancelled();
                                                                   },
                                                               .options = options_});
            // The untransformed model's own warnings are those of the checked
            // table; transformed values add theirs after the report's checks.
            if (options_.transform.empty())
                analysis.warnings = source_.warnings;
            else
                analysis.warnings.insert(analysis.warnings.begin(), source_.warnings.begin(), source_.warnings.end());
            analysis.response = source_.response;
            outcome_.analysis = std::move(analysis);
        } catch (const Cancelled&) {
        } catch (const std::exception& error) {
            outcome_.error = std::string("the further analyses could not be made: ") + error.what();
        }
        emit Ended();
    });
}

FurtherRun::Outcome FurtherRun::Take()
{
    if (worker_.joinable())
        worker_.join();
    return std::move(outcome_);
}

}  // namespace orvane::ui
