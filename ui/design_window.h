// The shape every design window shares: the size fields and their poll, the
// threshold choices, the results list and Save As; the run itself is an
// AnalysisRun (ui/analysis_run.*) shown by a RunProgress (ui/run_progress.*).
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "designs/catalogue.h"
#include "import/data_grid.h"
#include "model/model.h"
#include "ui/design_menus.h"
#include "ui/dialogs.h"
#include "ui/further_run.h"
#include "ui/window_table.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace orvane::ui {

class AnalysisRun;
class FurtherView;
class ChartsView;
class ReportView;
class RunProgress;
class TableActions;

class DesignWindow : public QWidget {
    Q_OBJECT

public:
    // The poll starts at once, whether the window is shown or not.
    DesignWindow(const DesignInfo& design, const WindowFrame& frame, QWidget* parent = nullptr);
    // A run still going is cancelled and waited for.
    ~DesignWindow() override;

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetErrorBox(ErrorBox box) { showError_ = std::move(box); }
    // The regional decimal separator by default.
    void SetDecimalSeparator(std::string separator) { decimalSeparator_ = std::move(separator); }

    // The further analyses of the last complete run as shown, with the
    // comparisons' threshold, control and transformation chosen: what every
    // view and export of them takes. Nothing until they are made (FurtherReady).
    const std::optional<model::AccurateAnalysis>& LastAnalysis() const { return lastAnalysis_; }
    // The report is shown and its further analyses are being made.
    bool FurtherPending() const { return furtherRun_ != nullptr; }
    // The comparisons made again at these options, for every view and export.
    void SetComparisons(const model::FurtherOptions& options);

    // The area below the menu bar that holds the controls, of the size the
    // window's table gives.
    QWidget* ClientArea() const { return client_; }
    // For the actions of further features; the File menu ends with Close.
    QMenu* fileMenu() const { return menus_->FileMenu(); }
    QMenu* analysisMenu() const { return menus_->AnalysisMenu(); }

    // Runs the analysis on `file` as the open button does once its dialog
    // has answered; while that button is disabled, the status line says
    // why. A table (by its name's ending) is opened as Open table opens it.
    void OpenDataFile(const QString& file);
    // Recent Files: the file with the sizes it was run at in this window.
    void OpenRecent(const QString& file, const std::vector<std::int32_t>& sizes);
    bool Running() const { return run_ != nullptr; }

    // ---- Labelled tables (ui/table_actions.*) reach the window through these.
    const DesignInfo& Design() const { return design_; }
    const std::string& DecimalSeparator() const { return decimalSeparator_; }
    // Fills the size fields from the table and runs the analysis on its data;
    // nothing while a run lasts.
    void RunWithTable(const import::ImportedTable& table);
    // The numbers the last run read, as the data view and the export take them.
    const import::ReadData& LastData() const { return lastData_; }
    TableActions* Tables() const { return tables_; }
    // The report's lines shown, and the data file or table they come from (File > Export Report).
    const std::vector<std::string>& ReportLines() const;
    const std::string& ReportName() const { return reportName_; }

signals:
    // A run has read its data: LastData() changed.
    void DataRead();
    // The Help menu's Manual: the manual at this design's section.
    void ManualWanted(const QString& section);
    // A run has ended and the results list, buttons and status line show how.
    void RunEnded();
    // The further analyses of the report shown are made (LastAnalysis()), or could not be.
    void FurtherReady();
    // Recent Files named a file last run in another design's window.
    void RecentElsewhere(const std::string& design, const QString& file, const std::vector<std::int32_t>& sizes);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    void RadioButtonClick(bool checked);

    void BuildMenus();
    int BuildFields(const DesignInfo& design, std::optional<int> designedLeft);
    int BuildThresholds(int top);
    void PlaceAtBottom();
    QString SignificanceKey() const;
    QString EffectKey() const;
    int SavedChoice(const QString& key, int fallback) const;
    void RememberThresholds() const;
    void RememberGeometry() const;
    void OpenChosenRecent(const QString& file, const std::optional<RecentRun>& run);
    QString ChooseFile(const QString& dialog, FileRequest request, QWidget* parent = nullptr);

    RunInputs FixInputs() const;
    void StartRun(RunInputs inputs, const QString& file);
    void StartRun(RunInputs inputs, std::vector<import::FactorLabels> labels,
                  std::shared_ptr<const std::string> tableText);
    void EndRun();
    void SetRunning(bool running);
    void ShowReport(std::vector<std::string> lines);
    void ShowWarnings(const std::vector<std::string>& warnings);
    void ClearReport();
    void SaveReport(const QString& path);
    // The data file or table and the level key above the report, and in the title.
    void ShowSourceOfRun();
    // The run shown made again at the window's thresholds, from its file or table.
    bool RunAgain();

    void StartFurther();
    void EndFurther();
    void MakeCancelledFurther();

    // The window of further analyses follows the last complete run.
    void ShowFurtherAnalyses();
    void FollowFurtherAnalyses();
    void ShowCharts();

    DesignInfo design_;
    std::vector<std::int32_t> sizes_;
    model::FurtherOptions tableOptions_;  // what the last table gives the further analyses: its covariate
    std::string reportName_;
    std::optional<model::AccurateAnalysis> lastAnalysis_;
    std::string decimalSeparator_;
    FileChooser chooseFile_;
    ErrorBox showError_;
    std::unique_ptr<AnalysisRun> run_;
    bool saveEnabledBeforeRun_ = false;
    // What the report shown was made from: a data file, or a table.
    QString sourceFile_;
    std::optional<import::ImportedTable> sourceTable_;
    // What its further analyses are made of, and the run making them.
    std::optional<FurtherSource> furtherSource_;
    std::unique_ptr<FurtherRun> furtherRun_;
    std::uint64_t furtherNumber_ = 0;  // of the run whose end is awaited
    model::FurtherOptions furtherOptions_;  // the comparisons' threshold and control chosen
    std::string controlLabel_;              // the control chosen, found again by its label in later runs
    bool furtherCancelled_ = false;         // the report's further analyses were cancelled

    QWidget* client_ = nullptr;
    DesignMenus* menus_ = nullptr;
    QPointer<FurtherView> further_;  // deleted when closed: it holds a copy of the analysis
    QPointer<ChartsView> charts_;  // deleted when closed, as the further analyses' view

    // Labelled tables.
    import::ReadData lastData_;
    TableActions* tables_ = nullptr;
    std::vector<QLineEdit*> edits_;
    std::vector<QRadioButton*> significanceButtons_;
    std::vector<QRadioButton*> effectButtons_;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;
    ReportView* memo1_ = nullptr;  // the results list
    int memoTop_ = 0;              // of the results list, or of the warnings above it
    QLabel* warningBanner_ = nullptr;
    QLabel* source_ = nullptr;  // above the report: what it was made from
    QStringList warnings_;  // the last run's, as the banner shows them
    QLabel* status_ = nullptr;
    QTimer* timer1_ = nullptr;
    QTimer* rerun_ = nullptr;  // a threshold changed: the report made again
    RunProgress* progress_ = nullptr;
};

}  // namespace orvane::ui
