// A design window's labelled tables: "Open table...", "Paste table" (a block
// copied from a spreadsheet), "Export data as a design file..." and "Show
// data", with the role dialog between a table and its run.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "import/table.h"
#include "ui/dialogs.h"
#include "ui/role_dialog.h"

class QAction;
class QMenu;

namespace orvane::ui {

// Whether a file, by its name's ending, is a labelled table (.csv, .tsv,
// .xlsx, .ods) rather than a data file of numbers in reading order.
bool IsTableFile(const QString& path);

class DataView;
class DesignWindow;

class TableActions : public QObject {
    Q_OBJECT

public:
    explicit TableActions(DesignWindow* window);

    // Into the menu before its last separator, or at its end.
    void AddTo(QMenu* menu) const;

    // Replaceable, so that tests never block on a dialog.
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetErrorBox(ErrorBox box) { showError_ = std::move(box); }
    void SetRoleChooser(RoleChooser chooser) { chooseRoles_ = std::move(chooser); }
    void SetClipboardText(std::function<QString()> text) { clipboardText_ = std::move(text); }

    void OpenTable();
    // A table named by a drop or the Recent Files menu: opened as Open
    // table opens a chosen one, once the event that named it is handled
    // (a modal dialog inside a drop would hold the program it came from).
    // False, and nothing done, for a file that is no table.
    bool OpenFile(const QString& path);
    void PasteTable();
    void ExportData();
    void ShowData();

    QAction* openAction() const { return open_; }
    QAction* pasteAction() const { return paste_; }
    QAction* exportAction() const { return export_; }
    QAction* showAction() const { return show_; }
    DataView* dataView() const { return view_; }

private:
    void Open(const QString& path);
    // Asks for the roles, arranges the table and runs it in the window.
    // `planOrder`: the levels' order of the plan whose book the table is.
    // `path`: the table's file, whose roles the next opening offers again.
    void Run(const import::TextTable& table, const std::map<std::string, std::vector<std::string>>& planOrder = {},
             const QString& path = {});
    void Refresh();

    DesignWindow* window_;
    FileChooser chooseFile_;
    ErrorBox showError_;
    RoleChooser chooseRoles_;
    std::function<QString()> clipboardText_;
    QAction* open_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* export_ = nullptr;
    QAction* show_ = nullptr;
    DataView* view_ = nullptr;
};

}  // namespace orvane::ui
