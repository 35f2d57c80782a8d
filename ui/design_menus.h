// A design window's menu bar: File (open, save, Recent Files, close),
// Analysis (the further analyses and the charts), Options (the
// transformation) and Help. It holds the actions and says what was asked
// for; the window decides what that does.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string_view>

#include "ui/settings.h"

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

namespace orvane::ui {

class DesignMenus : public QObject {
    Q_OBJECT

public:
    // On `window`, whose design is `design` (a catalogue id).
    DesignMenus(QWidget* window, std::string_view design);

    QMenuBar* Bar() const { return bar_; }
    QMenu* FileMenu() const { return file_; }
    QMenu* AnalysisMenu() const { return analysis_; }
    // The open and save actions are enabled as these buttons are.
    void Follow(QPushButton* open, QPushButton* save);
    // The further analyses' and the charts' actions.
    void OfferFurther(bool offered);

signals:
    void OpenWanted();
    void SaveWanted();
    // A file of Recent Files, with what it was last run as, if anything.
    void RecentChosen(const QString& file, const std::optional<RecentRun>& run);
    void FurtherWanted();
    void ChartsWanted();
    void TransformChanged();
    void ManualWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRecent();

    std::string_view design_;
    QMenuBar* bar_ = nullptr;
    QMenu* file_ = nullptr;
    QMenu* recent_ = nullptr;
    QMenu* analysis_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* further_ = nullptr;
    QAction* charts_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

}  // namespace orvane::ui
