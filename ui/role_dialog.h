// The role dialog: which column of a labelled table is the response, which
// the treatment, the blocks, and so on; guessed from the column names and
// the table's balance, and corrected by the user. Beside a table it shows
// the table's first rows, each role's column and levels, what decided a
// guess the names did not, and whether the table holds what the design
// needs, so that two roles swapped show before OK. A choice the table does
// not fit is told inside the dialog, which stays open for the correction;
// labels spelled two ways are taken as one, or kept apart, by a button there.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/table.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace orvane::ui {

struct RoleChoice {
    import::Roles roles;
    bool sortLevels = false;
    bool mergeSpellings = false;
    bool exactSpellings = false;
};

// Tries a choice on the table; throws (import::ImportError, or any standard
// exception) with the reason when the table does not fit it.
using RoleCheck = std::function<void(const RoleChoice&)>;

class RoleDialog : public QDialog {
    Q_OBJECT

public:
    // One choice per role, set to `guessed`: a list of the columns for a
    // role of one column ("role_treatment"), a checkable list for a role of
    // several ("role_factors").
    // OK closes the dialog once `check` takes the choice.
    RoleDialog(std::string_view design, const std::vector<std::string>& header, const import::Roles& guessed,
               RoleCheck check, QWidget* parent = nullptr);
    // For `table`, which outlives the dialog: its roles guessed, its first
    // rows shown ("TablePreview"), and the roles' levels and the design's
    // needs told as the choice changes ("RoleFit").
    // The roles `remembered` from the table's last run stand in place of the
    // guess for the columns the table still has.
    RoleDialog(std::string_view design, const import::TextTable& table, RoleCheck check, QWidget* parent = nullptr,
               const import::Roles& remembered = {});

    RoleChoice Choice() const;
    // Why the last choice was refused; empty when none was.
    QString Error() const;

    void accept() override;

    // Tables of more rows are checked only on OK: a check is a whole arrangement.
    static constexpr std::size_t kLiveCheckRows = 200'000;

private:
    void Build(const std::vector<std::string>& header, const import::Roles& guessed);
    void AddPreview(QLayout* layout);
    // The roles' columns and levels, and whether the table fits the design.
    void Refresh();
    std::size_t LevelCount(std::size_t column);
    // Shows why a choice was refused, with the merge button where merging settles it.
    void ShowRefusal(const std::exception& error);

    std::string design_;
    const import::TextTable* table_ = nullptr;
    import::RoleGuess guess_;
    std::map<std::size_t, std::size_t> levelCounts_;  // by column
    QLabel* fit_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* keep_ = nullptr;
    QComboBox* spellings_ = nullptr;  // refuse, merge, keep apart
    RoleCheck check_;
    QLabel* error_ = nullptr;
    std::vector<import::RoleInfo> roles_;
    std::vector<std::string> header_;
    std::vector<QComboBox*> single_;    // by role; null for a list role
    std::vector<QListWidget*> several_;  // by role; null for a role of one column
    QCheckBox* sort_ = nullptr;
};

// The roles the user settles on for the table, once `check` has taken them,
// or nothing when the dialog is cancelled.
// `remembered`: the roles this table was last run with (empty: none).
using RoleChooser = std::function<std::optional<RoleChoice>(QWidget* parent, std::string_view design,
                                                            const import::TextTable& table, const RoleCheck& check,
                                                            const import::Roles& remembered)>;

// Guesses the roles and shows the dialog, modal.
std::optional<RoleChoice> ShowRoleDialog(QWidget* parent, std::string_view design, const import::TextTable& table,
                                         const RoleCheck& check, const import::Roles& remembered);

}  // namespace orvane::ui
