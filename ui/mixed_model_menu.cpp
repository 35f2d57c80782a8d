/*
 * Offers two mixed-model choices as checkable menu entries and reads them back for a run. The
 * entries themselves hold the state: AddMixedModelMenu gives them object names, and
 * TakeMixedModelChoices looks for those names among the window's descendants, so the bar has to
 * belong to that window.
 */
#include "ui/mixed_model_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "designs/catalogue.h"

namespace orvane::ui {
namespace {

const QString kRandom = QStringLiteral("RandomTreatmentsAction");
const QString kSatterthwaite = QStringLiteral("SatterthwaiteAction");

bool Checked(const QWidget* window, const QString& name)
{
    // A window without the entry counts as not checked, so both inputs become false for designs
    // that do not offer the choices.
    const auto* action = window->findChild<QAction*>(name);
    return action != nullptr && action->isChecked();
}

}  // namespace

void AddMixedModelMenu(QMenuBar* bar, std::string_view design)
{
    if (const DesignInfo* info = FindDesign(design); info == nullptr || info->randomTreatments == kNoSize)
        return;
    QMenu* options = nullptr;
    for (QAction* action : bar->actions()) {
        // The text is compared with its ampersand, so a menu spelt otherwise is not joined and a
        // new one is added.
        if (action->menu() != nullptr && action->text() == QStringLiteral("&Options"))
            options = action->menu();
    }
    if (options == nullptr)
        options = bar->addMenu(QStringLiteral("&Options"));
    options->addSeparator();
    QAction* random = options->addAction(QStringLiteral("&Random Treatments (BLUPs and heritability)"));
    random->setObjectName(kRandom);
    random->setCheckable(true);
    QAction* satterthwaite = options->addAction(QStringLiteral("&Satterthwaite's Degrees of Freedom"));
    satterthwaite->setObjectName(kSatterthwaite);
    satterthwaite->setCheckable(true);
}

void TakeMixedModelChoices(const QWidget* window, RunInputs& inputs)
{
    inputs.randomTreatments = Checked(window, kRandom);
    inputs.satterthwaite = Checked(window, kSatterthwaite);
}

}  // namespace orvane::ui
