// The charts of a run in a window of their own: a list to choose one, the
// choice of error bars, letters and the interaction's axis, and export as
// SVG, PNG (at a chosen resolution), PDF or to the clipboard.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "charts/chart_export.h"
#include "ui/dialogs.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace orvane::ui {

class ChartsView : public QWidget {
    Q_OBJECT

public:
    explicit ChartsView(std::vector<charts::ChartPlan> charts, QWidget* parent = nullptr);

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetErrorBox(ErrorBox box) { showError_ = std::move(box); }
    // The charts of a newer run; the first is shown.
    void SetCharts(std::vector<charts::ChartPlan> charts);
    // The axes' figures take the window's decimal separator ("." by default).
    void SetDecimalSeparator(std::string separator);
    // The chart shown, for its title and axes.
    QChart* ShownChart() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowChosen();
    // A title wider than the view breaks into lines rather than being cut.
    void FitTitle();
    void Export(charts::Format format);
    void Copy();
    charts::DrawOptions Options() const;
    const charts::ChartPlan* Chosen() const;

    std::vector<charts::ChartPlan> charts_;
    bool swapped_ = false;
    std::string decimalSeparator_ = ".";
    QString title_;  // the chart's title as drawn, before any break
    FileChooser chooseFile_;
    ErrorBox showError_;

    QListWidget* list_ = nullptr;
    QChartView* view_ = nullptr;
    QLabel* empty_ = nullptr;
    QComboBox* bars_ = nullptr;
    QComboBox* letters_ = nullptr;
    QPushButton* swap_ = nullptr;
    QSpinBox* resolution_ = nullptr;
    std::vector<QPushButton*> exports_;
};

}  // namespace orvane::ui
