#include "ui/analysis_run.h"

#include "model/runs/checked_run.h"

namespace orvane::ui {

AnalysisRun::AnalysisRun(const DesignInfo& design, RunInputs inputs, std::string decimalSeparator,
                         std::vector<import::FactorLabels> labels, std::shared_ptr<const std::string> tableText,
                         QObject* parent)
    : QObject(parent),
      design_(design),
      inputs_(std::move(inputs)),
      report_(std::move(decimalSeparator)),
      sizes_(inputs_.sizes),
      labels_(std::move(labels)),
      tableText_(std::move(tableText))
{
    report_.Follow(&monitor_);
    tally_.keepValues = true;
    inputs_.tally = &tally_;
    if (design_.figures != nullptr)
        valuesToRead_ = design_.figures(inputs_.sizes).valuesRead;
}

void AnalysisRun::Start()
{
    clock_.start();
    worker_ = std::thread([this] {
        try {
            std::vector<model::LevelLabels> levelLabels;
            for (const import::FactorLabels& factor : labels_)
                levelLabels.push_back({factor.factor, factor.labels, factor.column});
            // A report stopped by its single-precision arithmetic still has the model of its data.
            std::exception_ptr stopped;
            analysis_ = model::RunChecked(design_, inputs_, report_, std::move(levelLabels), false, &stopped);
            error_ = stopped;
        } catch (const std::exception&) {
            error_ = std::current_exception();
        }
        emit Ended();
    });
}

AnalysisRun::~AnalysisRun()
{
    Cancel();
    if (worker_.joinable())
        worker_.join();
}

void AnalysisRun::Cancel()
{
    monitor_.cancel = true;
}

AnalysisRun::Outcome AnalysisRun::Take()
{
    if (worker_.joinable())
        worker_.join();
    std::vector<std::pair<std::int64_t, double>> estimates;
    if (analysis_) {
        for (const model::LostValue& lost : analysis_->lost)
            estimates.emplace_back(lost.position, lost.estimate);
    }
    std::vector<model::LevelLabels> levelLabels;
    for (const import::FactorLabels& factor : labels_)
        levelLabels.push_back({factor.factor, factor.labels});
    std::vector<float> singles(tally_.values.begin(), tally_.values.end());
    return {report_.TakeLines(),
            report_.Warnings(),
            error_,
            std::move(analysis_),
            {std::string(design_.id), sizes_, std::move(singles), labels_, tableText_, std::move(estimates)},
            std::make_shared<const std::vector<double>>(std::move(tally_.values)),
            std::move(levelLabels)};
}

}  // namespace orvane::ui
