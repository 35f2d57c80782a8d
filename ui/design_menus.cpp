#include "ui/design_menus.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "designs/catalogue.h"
#include "ui/mixed_model_menu.h"
#include "ui/transform_menu.h"

namespace orvane::ui {

DesignMenus::DesignMenus(QWidget* window, std::string_view design) : QObject(window), design_(design)
{
    bar_ = new QMenuBar(window);
    bar_->setObjectName(QStringLiteral("MenuBar"));
    const auto add = [this](QMenu* menu, const QString& text, const QKeySequence& keys, auto signal) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, signal);
        return action;
    };

    file_ = bar_->addMenu(QStringLiteral("&File"));
    open_ = add(file_, QStringLiteral("&Open Data File..."), QKeySequence(Qt::CTRL | Qt::Key_O),
                &DesignMenus::OpenWanted);
    save_ = add(file_, QStringLiteral("&Save Report As..."), QKeySequence(Qt::CTRL | Qt::Key_S),
                &DesignMenus::SaveWanted);
    open_->setEnabled(false);
    save_->setEnabled(false);
    recent_ = file_->addMenu(QStringLiteral("&Recent Files"));
    connect(recent_, &QMenu::aboutToShow, this, &DesignMenus::FillRecent);
    file_->addSeparator();
    QAction* close = file_->addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, window, &QWidget::close);

    // Greyed while it holds nothing.
    analysis_ = bar_->addMenu(QStringLiteral("&Analysis"));
    analysis_->menuAction()->setEnabled(false);
    analysis_->installEventFilter(this);
    further_ = add(analysis_, QStringLiteral("&Further Analyses..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
                   &DesignMenus::FurtherWanted);
    further_->setObjectName(QStringLiteral("FurtherAnalysesAction"));
    charts_ = add(analysis_, QStringLiteral("&Charts..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                  &DesignMenus::ChartsWanted);
    charts_->setObjectName(QStringLiteral("ChartsAction"));
    OfferFurther(false);

    AddTransformMenu(bar_, [this] { emit TransformChanged(); });
    AddMixedModelMenu(bar_, design);

    QMenu* help = bar_->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("&Manual"), QKeySequence(Qt::Key_F1), &DesignMenus::ManualWanted);
}

void DesignMenus::Follow(QPushButton* open, QPushButton* save)
{
    openButton_ = open;
    saveButton_ = save;
    open->installEventFilter(this);
    save->installEventFilter(this);
    open_->setEnabled(open->isEnabled());
    save_->setEnabled(save->isEnabled());
}

void DesignMenus::OfferFurther(bool offered)
{
    further_->setEnabled(offered);
    charts_->setEnabled(offered);
}

bool DesignMenus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && watched == openButton_) {
        open_->setEnabled(openButton_->isEnabled());
    } else if (event->type() == QEvent::EnabledChange && watched == saveButton_) {
        save_->setEnabled(saveButton_->isEnabled());
    } else if (watched == analysis_ &&
               (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)) {
        // The action is counted once the event is handled.
        QTimer::singleShot(0, this, [this] { analysis_->menuAction()->setEnabled(!analysis_->isEmpty()); });
    }
    return QObject::eventFilter(watched, event);
}

// A file last run in another design's window says which.
void DesignMenus::FillRecent()
{
    recent_->clear();
    for (const QString& file : RecentFiles()) {
        QString text = QString(file).replace(QLatin1Char('&'), QLatin1String("&&"));
        const std::optional<RecentRun> run = RecentRunOf(file);
        const DesignInfo* design = run ? FindDesign(run->design) : nullptr;
        if (design != nullptr && design->id != design_)
            text += QStringLiteral(" (") +
                    QString::fromUtf8(design->title.data(), static_cast<qsizetype>(design->title.size())) +
                    QLatin1Char(')');
        QAction* action = recent_->addAction(text);
        connect(action, &QAction::triggered, this, [this, file, run] { emit RecentChosen(file, run); });
    }
    if (recent_->isEmpty())
        recent_->addAction(QStringLiteral("No recent files"))->setEnabled(false);
}

}  // namespace orvane::ui
