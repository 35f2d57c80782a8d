// A design window's File > Export Report...: the last complete run as a
// document (HTML, ODT, PDF, LaTeX, Markdown) with its tables and charts.
#pragma once

#include <QObject>
#include <functional>

#include "export/document.h"
#include "ui/dialogs.h"

class QAction;
class QMenu;

namespace orvane::ui {

class DesignWindow;

// Asks what the document holds beyond the analysis (the report as an
// appendix, every pairwise table, the means' order), starting from
// `options`; false when the user cancels.
using ExportOptionsChooser = std::function<bool(QWidget* parent, exporting::Options& options)>;
bool ShowExportOptions(QWidget* parent, exporting::Options& options);

class ReportExport : public QObject {
    Q_OBJECT

public:
    explicit ReportExport(DesignWindow* window);

    // Into the menu after Save Report As (the action of Ctrl+S), or at its
    // end; enabled as the menu opens.
    void AddTo(QMenu* menu);

    // Replaceable, so that tests never block on a dialog.
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetErrorBox(ErrorBox box) { showError_ = std::move(box); }
    void SetOptionsChooser(ExportOptionsChooser chooser) { chooseOptions_ = std::move(chooser); }

    // Asks what to include and for a file, and writes the document there,
    // by its extension.
    void Export();

private:
    void Refresh();

    DesignWindow* window_;
    FileChooser chooseFile_;
    ErrorBox showError_;
    ExportOptionsChooser chooseOptions_;
    // The last choices, offered again by the next export.
    exporting::Options chosen_;
    QAction* action_;
};

}  // namespace orvane::ui
