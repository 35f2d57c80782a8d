#include "ui/transform_menu.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include "model/model.h"

namespace orvane::ui {
namespace {

const QString kTransformKey = QStringLiteral("further/transform");

struct Choice {
    const char* name;  // empty: none
    const char* text;
};

constexpr Choice kChoices[] = {{"", "&None"},
                               {"log", "&Logarithm, log y"},
                               {"log10", "Logarithm to base 1&0"},
                               {"log+1", "Log&arithm of y + 1 (counts with zeros)"},
                               {"sqrt", "&Square root (counts)"},
                               {"arcsine", "Arc&sine of the root (proportions 0 to 1)"},
                               {"arcsine-percent", "Arcsine of the root (&percentages 0 to 100)"},
                               {"boxcox", "&Box-Cox, lambda estimated"}};

}  // namespace

std::string ChosenTransform()
{
    const std::string saved = QSettings().value(kTransformKey).toString().toStdString();
    for (const std::string_view name : model::TransformNames()) {
        if (name == saved)
            return saved;
    }
    // A setting from elsewhere that names no transformation is none.
    return {};
}

void AddTransformMenu(QMenuBar* bar, std::function<void()> changed)
{
    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    QMenu* menu = options->addMenu(QStringLiteral("&Transformation of the Data (further analyses)"));
    auto* group = new QActionGroup(menu);
    const std::string chosen = ChosenTransform();
    for (const Choice& choice : kChoices) {
        QAction* action = menu->addAction(QString::fromUtf8(choice.text));
        action->setObjectName(QStringLiteral("TransformAction_") +
                              (*choice.name == 0 ? QStringLiteral("none") : QString::fromUtf8(choice.name)));
        action->setCheckable(true);
        action->setChecked(chosen == choice.name);
        group->addAction(action);
        const QString name = QString::fromUtf8(choice.name);
        QObject::connect(action, &QAction::triggered, menu, [name, changed] {
            if (QSettings().value(kTransformKey).toString() == name)
                return;
            QSettings().setValue(kTransformKey, name);
            if (changed)
                changed();
        });
    }
}

}  // namespace orvane::ui
