// The Plan window: a design and its sizes, the level labels, the plots'
// numbering and the seed give a randomised plan, shown as its map; the book
// and the map are saved, and the book, its responses filled in, opened for
// analysis in the design's window.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import/table.h"
#include "planning/plan.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvane::ui {

class PlanWindow : public QWidget {
    Q_OBJECT

public:
    explicit PlanWindow(QWidget* parent = nullptr);

    // Runs the design's analysis on a book read back: the design's id and the table.
    using Analyser = std::function<void(const std::string& design, const import::ImportedTable& table)>;
    void SetAnalyser(Analyser analyser) { analyse_ = std::move(analyser); }
    // Asks where to save or what to open (a dialog unless a test sets its own);
    // an empty answer is a cancel.
    using FileChooser = std::function<QString(bool save, const QString& caption, const QString& filter)>;
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    using ErrorBox = std::function<void(const QString& message)>;
    void SetErrorBox(ErrorBox box) { showError_ = std::move(box); }

    // The window's controls, for the tests and the keyboard.
    void ChooseDesign(const std::string& design);
    void SetSizes(const std::vector<std::int32_t>& sizes);
    void SetLabels(const std::string& role, const QString& labels);
    void SetSeed(std::uint64_t seed);
    void SetFactorName(const std::string& role, const QString& name);
    void SetTitleAndSite(const QString& title, const QString& site);

    // Makes the plan from the controls; false (the reason shown) when it cannot.
    bool MakePlan();
    const std::optional<planning::Plan>& Plan() const { return plan_; }
    // The book and its plan (BOOK.plan.json beside it), both or neither.
    bool SaveBook(const QString& path);
    bool SaveMap(const QString& path);
    // Reads the filled-in book and hands it to the analyser: its columns and
    // levels' order from the plan beside it, or from the plan made here.
    bool OpenForAnalysis(const QString& path);

private:
    void DesignChanged();
    void ShowPlan();
    void Fail(const QString& message);

    QComboBox* design_ = nullptr;
    QFormLayout* form_ = nullptr;
    std::vector<QSpinBox*> sizes_;
    std::vector<QLabel*> sizeLabels_;
    std::vector<std::pair<std::string, QLineEdit*>> labels_;
    std::vector<QLabel*> labelCaptions_;
    std::vector<QLineEdit*> names_;  // by factor, beside its labels
    QLineEdit* title_ = nullptr;
    QLineEdit* site_ = nullptr;
    QComboBox* paper_ = nullptr;
    QComboBox* numbering_ = nullptr;
    QCheckBox* serpentine_ = nullptr;
    QLineEdit* seed_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* map_ = nullptr;
    QPushButton* saveBook_ = nullptr;
    QPushButton* saveMap_ = nullptr;
    std::optional<planning::Plan> plan_;
    QString savedBook_;
    Analyser analyse_;
    FileChooser chooseFile_;
    ErrorBox showError_;
};

}  // namespace orvane::ui
