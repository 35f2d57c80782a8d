// The further analyses of a design window's last complete run as tables,
// in a window of their own: copied to the clipboard as tab-separated text,
// LaTeX or Markdown, saved as JSON or CSV.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "export/document.h"
#include "model/model.h"
#include "model/outputs/result_tables.h"
#include "ui/dialogs.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace orvane::ui {

class FurtherView : public QWidget {
    Q_OBJECT

public:
    // A window of its own, closed with its parent; `designTitle` names it.
    explicit FurtherView(const QString& designTitle, QWidget* parent = nullptr);

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetErrorBox(ErrorBox box) { showError_ = std::move(box); }
    // Also chooses the CSV's field separator: a semicolon beside a decimal comma.
    void SetDecimalSeparator(std::string separator);

    // Shows the analysis in place of what was shown.
    void Update(const model::AccurateAnalysis& analysis);
    // Until a run completes, the view says so, or that its analyses are being made.
    void Clear(bool pending = false);
    // The analysis shown, as every copy and save of this view takes it.
    const std::optional<model::AccurateAnalysis>& Shown() const { return analysis_; }
    // Who makes the comparisons again when the threshold or control changes
    // here, and then calls Update: a design window, so that its exports and
    // charts take the choice too. Without one the view remakes its own copy.
    void SetComparer(std::function<void(const model::FurtherOptions&)> comparer) { comparer_ = std::move(comparer); }

    // The current table's selected cells, or the whole table with its
    // headers when nothing is selected, as tab-separated lines.
    QString SelectionText() const;
    QString TableText() const;

    void CopySelection();
    void CopyTable();
    // The table shown as a LaTeX tabular or a Markdown pipe table, figures
    // with '.' whatever the regional settings.
    QString LatexText() const;
    QString MarkdownText() const;
    void SaveJson();
    void SaveCsv();
    // The comparisons made again at the threshold and control chosen, from
    // the analysis shown, with no new run.
    void SetComparisons(const model::FurtherOptions& options);
    // Dunnett's control, chosen by its level's label.
    QComboBox* ControlChoice() const { return control_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    void FillControls();
    QTableView* CurrentTable() const;
    // The table shown, rounded as the document has it.
    std::optional<exporting::Table> ExportTable() const;
    void Save(const FileRequest& request, const std::string& contents);

    std::optional<model::AccurateAnalysis> analysis_;
    std::string decimalSeparator_ = ".";
    FileChooser chooseFile_;
    ErrorBox showError_;

    QLabel* heading_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* warnings_ = nullptr;
    QPushButton* copyTable_ = nullptr;
    QPushButton* copyLatex_ = nullptr;
    QPushButton* copyMarkdown_ = nullptr;
    QPushButton* saveJson_ = nullptr;
    QPushButton* saveCsv_ = nullptr;
    std::function<void(const model::FurtherOptions&)> comparer_;
    QComboBox* compareAlpha_ = nullptr;
    QComboBox* control_ = nullptr;
};

}  // namespace orvane::ui
