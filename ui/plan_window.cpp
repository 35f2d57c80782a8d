/*
 * Lets the user describe an experiment, see its randomised plan, save it and open the filled-in
 * book for analysis. DesignChanged fits the form's rows to the design and then calls MakePlan,
 * which gathers the controls into a request and keeps the result in plan_; ShowPlan describes and
 * draws it. SaveBook and SaveMap write plan_ as it stands and do nothing without one.
 * OpenForAnalysis reads a table, works out which column plays which role and hands the result to
 * analyse_. The path in savedBook_ links the steps: dialogs start from it and SaveMap passes it
 * on.
 */
#include "ui/plan_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include "designs/catalogue.h"
#include "import/spreadsheet.h"
#include "planning/plan_map.h"
#include "stats/output_file.h"

namespace orvane::ui {
namespace {

// MakePlan reads a spin box for each of a design's fields, so this must be no smaller than the
// most fields of a design that can be planned.
constexpr int kMostSizes = 4;
// A factor beyond this count would have no row, and so neither a name nor labels in the request.
constexpr int kMostFactors = 3;

// Encoded as the system's file names are, which need not be the UTF-8 that QString::toStdString
// gives.
std::string PathText(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Pieces are passed on as typed, with blanks and empty pieces kept: "A, B,,C" gives "A", " B", an
// empty label and "C".
std::vector<std::string> SplitLabels(const QString& text)
{
    std::vector<std::string> labels;
    for (const QString& label : text.split(QLatin1Char(',')))
        labels.push_back(label.toStdString());
    return labels;
}

}  // namespace

PlanWindow::PlanWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Plan an Experiment"));
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);

    design_ = new QComboBox(this);
    design_->setObjectName(QStringLiteral("PlanDesign"));
    // The title is what the user sees; the id goes along as the item's data, and the other methods
    // look the design up by it.
    for (const DesignInfo& design : Designs()) {
        if (planning::CanPlan(design.id))
            design_->addItem(QString::fromStdString(std::string(design.title)),
                             QString::fromStdString(std::string(design.id)));
    }
    form_->addRow(QStringLiteral("&Design:"), design_);
    // The rows are made once, for the largest design, and DesignChanged shows or hides them. This
    // way the connections below are needed only once.
    for (int i = 0; i < kMostSizes; ++i) {
        auto* size = new QSpinBox(this);
        size->setRange(1, 9999);
        size->setValue(3);
        auto* caption = new QLabel(this);
        caption->setBuddy(size);
        form_->addRow(caption, size);
        sizes_.push_back(size);
        sizeLabels_.push_back(caption);
    }
    for (int i = 0; i < kMostFactors; ++i) {
        auto* row = new QHBoxLayout;
        auto* name = new QLineEdit(this);
        name->setToolTip(QStringLiteral("The factor's name: its column in the book"));
        name->setMaximumWidth(160);
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(QStringLiteral("comma-separated; blank: 1, 2, 3, ..."));
        row->addWidget(name);
        row->addWidget(edit, 1);
        auto* caption = new QLabel(this);
        caption->setBuddy(name);
        form_->addRow(caption, row);
        // The role stays empty until DesignChanged fills it in. labels_, names_ and labelCaptions_
        // run in parallel: one index means one row in all three.
        labels_.emplace_back(std::string(), edit);
        labelCaptions_.push_back(caption);
        names_.push_back(name);
    }
    title_ = new QLineEdit(this);
    form_->addRow(QStringLiteral("&Title:"), title_);
    site_ = new QLineEdit(this);
    form_->addRow(QStringLiteral("S&ite:"), site_);
    // Each item's data is the number of the first plot, which MakePlan passes on as firstPlot.
    numbering_ = new QComboBox(this);
    numbering_->addItem(QStringLiteral("101, 102, ... in block 1; 201, ... in block 2"), 101);
    numbering_->addItem(QStringLiteral("1001, 1002, ... in block 1; 2001, ... in block 2"), 1001);
    numbering_->addItem(QStringLiteral("1, 2, 3, ... through the field"), 1);
    form_->addRow(QStringLiteral("&Numbering:"), numbering_);
    serpentine_ = new QCheckBox(QStringLiteral("&Serpentine: every second block (or row) numbered backwards"), this);
    form_->addRow(QString(), serpentine_);
    // Each item's data is a pair of texts: the size, then "landscape" or an empty text, which
    // SaveMap reads as portrait. The paper does not affect the plan, so changing it makes no new
    // one.
    paper_ = new QComboBox(this);
    const std::pair<const char*, const char*> papers[] = {{"A4", "a4"}, {"A3", "a3"}, {"Letter", "letter"}};
    for (const auto& [caption, size] : papers)
        for (const bool landscape : {false, true})
            paper_->addItem(
                QString::fromLatin1(caption) + (landscape ? QStringLiteral(", landscape") : QString()),
                QStringList{QString::fromLatin1(size), landscape ? QStringLiteral("landscape") : QString()});
    form_->addRow(QStringLiteral("&Paper of a PDF map:"), paper_);
    auto* seedRow = new QHBoxLayout;
    seed_ = new QLineEdit(this);
    // Twenty digits are as many as the largest 64-bit number has, but some numbers of twenty
    // digits are larger still, so MakePlan checks the range again.
    seed_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,20}")), seed_));
    auto* newSeed = new QPushButton(QStringLiteral("Ne&w Seed"), this);
    seedRow->addWidget(seed_);
    seedRow->addWidget(newSeed);
    auto* seedCaption = new QLabel(QStringLiteral("S&eed:"), this);
    seedCaption->setBuddy(seed_);
    form_->addRow(seedCaption, seedRow);
    SetSeed(planning::FreshSeed());

    auto* buttons = new QHBoxLayout;
    auto* make = new QPushButton(QStringLiteral("&Make Plan"), this);
    make->setDefault(true);
    saveBook_ = new QPushButton(QStringLiteral("Save &Book..."), this);
    saveMap_ = new QPushButton(QStringLiteral("Save M&ap..."), this);
    auto* analyse = new QPushButton(QStringLiteral("&Open This Book for Analysis..."), this);
    for (QPushButton* button : {make, saveBook_, saveMap_, analyse})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("PlanSummary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary_);
    auto* scroll = new QScrollArea(this);
    map_ = new QLabel(scroll);
    // The scroll area is not told to resize its widget, so the label keeps the size that ShowPlan
    // gives it and a large map can be scrolled.
    scroll->setWidget(map_);
    scroll->setMinimumSize(520, 260);
    layout->addWidget(scroll, 1);

    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, [this] { MakePlan(); });
    // Goes through the button, because click() does nothing on a disabled one: without a plan the
    // shortcut has no effect.
    new QShortcut(QKeySequence::Save, this, [this] { saveBook_->click(); });
    new QShortcut(QKeySequence::Close, this, [this] { close(); });
    // Connected only after the box is filled. The first item added changes the current index, and
    // DesignChanged would then run before the widgets it uses exist.
    connect(design_, &QComboBox::currentIndexChanged, this, &PlanWindow::DesignChanged);
    // Setting the text from code does not raise editingFinished, so the plan has to be asked for
    // here.
    connect(newSeed, &QPushButton::clicked, this, [this] {
        SetSeed(planning::FreshSeed());
        MakePlan();
    });
    connect(make, &QPushButton::clicked, this, [this] { MakePlan(); });
    // The plan shown is always the one the controls give, so the book saved is the one seen.
    for (QSpinBox* size : sizes_)
        connect(size, &QSpinBox::valueChanged, this, [this] { MakePlan(); });
    for (auto& [role, edit] : labels_)
        connect(edit, &QLineEdit::editingFinished, this, [this] { MakePlan(); });
    for (QLineEdit* edit : names_)
        connect(edit, &QLineEdit::editingFinished, this, [this] { MakePlan(); });
    for (QLineEdit* edit : {title_, site_})
        connect(edit, &QLineEdit::editingFinished, this, [this] { MakePlan(); });
    connect(seed_, &QLineEdit::editingFinished, this, [this] { MakePlan(); });
    connect(numbering_, &QComboBox::currentIndexChanged, this, [this] { MakePlan(); });
    connect(serpentine_, &QCheckBox::toggled, this, [this] { MakePlan(); });
    connect(saveBook_, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile_(true, QStringLiteral("Save the Field Book"),
                                         QStringLiteral("Field books (*.csv)"));
        if (!path.isEmpty())
            SaveBook(path);
    });
    connect(saveMap_, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile_(true, QStringLiteral("Save the Map"),
                                         QStringLiteral("SVG (*.svg);;PDF (*.pdf);;PNG (*.png)"));
        if (!path.isEmpty())
            SaveMap(path);
    });
    connect(analyse, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile_(false, QStringLiteral("Open the Filled-in Field Book"),
                                         QStringLiteral("Tables (*.csv *.xlsx *.ods);;All files (*)"));
        if (!path.isEmpty())
            OpenForAnalysis(path);
    });
    // The dialogs and the error box are called through function objects at the time of use, so
    // assigning another one takes effect from the next call. An empty path means that the user
    // cancelled, and the callers then do nothing. Once a book is saved, the dialogs open at its
    // path.
    chooseFile_ = [this](bool save, const QString& caption, const QString& filter) {
        return save ? QFileDialog::getSaveFileName(this, caption, savedBook_, filter)
                    : QFileDialog::getOpenFileName(this, caption, savedBook_, filter);
    };
    showError_ = [this](const QString& message) { QMessageBox::warning(this, windowTitle(), message); };
    // Sets up the rows for the design first in the box and makes the first plan, so the window
    // does not open empty.
    DesignChanged();
}

// Numbers and texts already entered stay in their rows when the design changes, and MakePlan uses
// them for whatever the row now stands for.
void PlanWindow::DesignChanged()
{
    const std::string id = design_->currentData().toString().toStdString();
    const DesignInfo& design = *FindDesign(id);
    for (int i = 0; i < kMostSizes; ++i) {
        const bool used = static_cast<std::size_t>(i) < design.fields.size();
        sizes_[i]->setVisible(used);
        sizeLabels_[i]->setVisible(used);
        if (used)
            sizeLabels_[i]->setText(QString::fromStdString(design.fields[i].label));
    }
    const std::vector<PlanFactor>& roles = planning::FactorRoles(id);
    for (int i = 0; i < kMostFactors; ++i) {
        const bool used = static_cast<std::size_t>(i) < roles.size();
        labels_[i].second->setVisible(used);
        names_[i]->setVisible(used);
        labelCaptions_[i]->setVisible(used);
        // An empty role marks a row that the design does not use; MakePlan skips such a row even
        // if text is left in it.
        labels_[i].first = used ? std::string(roles[i].role) : std::string();
        if (used) {
            // The role's size is an index into the design's fields, and that field's noun says
            // what is being labelled.
            labelCaptions_[i]->setText(QStringLiteral("Name and labels of %1:")
                                           .arg(QString::fromStdString(design.fields[roles[i].size].noun)));
            names_[i]->setPlaceholderText(QString::fromStdString(std::string(roles[i].role)));
        }
    }
    // Last, because MakePlan reads the roles that were just assigned to the rows.
    MakePlan();
}

void PlanWindow::ChooseDesign(const std::string& design)
{
    // A change of index runs DesignChanged and with it MakePlan; choosing the design already shown
    // changes nothing.
    design_->setCurrentIndex(design_->findData(QString::fromStdString(design)));
}

// Values beyond the spin boxes are ignored, and the boxes limit the others to 1 to 9999. Each
// value that changes makes a plan at once: going from 3, 3 to 4, 2 passes through a plan for 4, 3,
// which may fail without harm to the last one.
void PlanWindow::SetSizes(const std::vector<std::int32_t>& sizes)
{
    for (std::size_t i = 0; i < sizes.size() && i < sizes_.size(); ++i)
        sizes_[i]->setValue(sizes[i]);
}

// Only fills in the row. setText does not raise editingFinished, so the plan takes up the labels
// at the next MakePlan; the same holds for the seed, factor names, title and site set below.
void PlanWindow::SetLabels(const std::string& role, const QString& labels)
{
    for (auto& [name, edit] : labels_) {
        if (name == role)
            edit->setText(labels);
    }
}

void PlanWindow::SetSeed(std::uint64_t seed)
{
    seed_->setText(QString::number(seed));
}

void PlanWindow::SetFactorName(const std::string& role, const QString& name)
{
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        if (labels_[i].first == role)
            names_[i]->setText(name);
    }
}

void PlanWindow::SetTitleAndSite(const QString& title, const QString& site)
{
    title_->setText(title);
    site_->setText(site);
}

void PlanWindow::Fail(const QString& message)
{
    showError_(message);
}

// Returns true only when plan_ holds a plan for the controls as they are now. Failures are told in
// the summary line, not in a message box, as this runs whenever a control changes.
bool PlanWindow::MakePlan()
{
    planning::PlanRequest request;
    request.design = design_->currentData().toString().toStdString();
    const DesignInfo& design = *FindDesign(request.design);
    for (std::size_t i = 0; i < design.fields.size(); ++i)
        request.sizes.push_back(sizes_[i]->value());
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const auto& [role, edit] = labels_[i];
        // A row left blank is left out of the request, so that planning supplies the labels
        // itself.
        if (!role.empty() && !edit->text().trimmed().isEmpty())
            request.levels[role] = SplitLabels(edit->text());
        if (!role.empty() && !names_[i]->text().isEmpty())
            request.names[role] = names_[i]->text().toStdString();
    }
    request.title = title_->text().toStdString();
    request.site = site_->text().toStdString();
    request.date = QDate::currentDate().toString(Qt::ISODate).toStdString();
    request.firstPlot = numbering_->currentData().toInt();
    request.serpentine = serpentine_->isChecked();
    bool ok = false;
    // The flag is false for an empty text and for a number too large, such as
    // 18446744073709551616.
    request.seed = seed_->text().toULongLong(&ok);
    // The old plan, its map and both save buttons go before anything can fail, so that after a
    // failure no earlier plan can be saved as if it fitted the controls.
    plan_.reset();
    saveBook_->setEnabled(false);
    saveMap_->setEnabled(false);
    map_->clear();
    if (!ok) {
        summary_->setText(QStringLiteral("The seed is a whole number from 0 to 18446744073709551615."));
        return false;
    }
    try {
        plan_ = planning::MakePlan(request);
    } catch (const planning::PlanError& error) {
        summary_->setText(QString::fromStdString(error.what()));
        return false;
    }
    // Only the book is released here; ShowPlan releases the map once it is drawn.
    saveBook_->setEnabled(true);
    ShowPlan();
    return true;
}

// Needs plan_ to hold a plan. The text is gathered piece by piece and set at the end, so that a
// reason for a missing map can still be added.
void PlanWindow::ShowPlan()
{
    const planning::Plan& plan = *plan_;
    QString text = QStringLiteral("%1 plots").arg(plan.plots.size());
    if (plan.rowsPerPlot > 1)
        text += QStringLiteral(" of %1 subsamples").arg(plan.rowsPerPlot);
    text += QStringLiteral(", seed %1: the same seed gives the same plan.").arg(plan.seed);
    if (planning::FactsOf(plan.design).layout == PlanLayout::AlphaDesign)
        text += QStringLiteral(" Efficiency factor %1 (upper bound %2); treatments meet in at most %3 %4.")
                    .arg(plan.efficiency, 0, 'f', 4)
                    .arg(plan.efficiencyBound, 0, 'f', 4)
                    .arg(plan.maxConcurrence)
                    .arg(plan.maxConcurrence == 1 ? QStringLiteral("block") : QStringLiteral("blocks"));
    // A map that cannot be drawn does not undo the plan: the book can still be saved, while the
    // map's button stays disabled.
    try {
        const QSize size = planning::MapSize(plan);
        QImage image(size, QImage::Format_RGB32);
        // The image is null when its size is empty or its memory cannot be had; painting on it
        // would not work, so the map is left out.
        if (!image.isNull()) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            planning::DrawMap(painter, plan);
            // The painter has to let go of the image before it is turned into a pixmap.
            painter.end();
            map_->setPixmap(QPixmap::fromImage(image));
            map_->resize(size);
            saveMap_->setEnabled(true);
        }
    } catch (const planning::PlanError& error) {
        text += QStringLiteral(" No map: %1").arg(QString::fromStdString(error.what()));
    }
    summary_->setText(text);
}

bool PlanWindow::SaveBook(const QString& path)
{
    if (!plan_)
        return false;
    try {
        const std::string book = PathText(path);
        OutputFile bookFile(book);
        // Both files are written before either is committed, so a companion that cannot be written
        // keeps the book from being committed too.
        bookFile.Write(planning::BookCsv(*plan_));
        const std::vector<std::string> kept{book};
        OutputFile companion(planning::CompanionPath(book), kept);
        companion.Write(planning::CompanionJson(*plan_));
        bookFile.Commit();
        companion.Commit();
    } catch (const OutputFileError& error) {
        Fail(QString::fromStdString(error.what()));
        return false;
    }
    // Set only after both commits, so a failed attempt leaves the path of the last book saved in
    // full.
    savedBook_ = path;
    return true;
}

bool PlanWindow::SaveMap(const QString& path)
{
    if (!plan_)
        return false;
    try {
        // The last saved book and its companion are named to planning::SaveMap along with the
        // map's own path; before a book is saved the list is empty.
        std::vector<std::string> kept;
        if (!savedBook_.isEmpty())
            kept = {PathText(savedBook_), planning::CompanionPath(PathText(savedBook_))};
        const QStringList paper = paper_->currentData().toStringList();
        planning::SaveMap(*plan_, PathText(path), kept, {paper.at(0).toStdString(), !paper.at(1).isEmpty()});
    } catch (const std::exception& error) {
        Fail(QString::fromStdString(error.what()));
        return false;
    }
    return true;
}

// Returns false after showing the message if reading, arranging or the analysis callback throws a
// std::exception, since all three run inside the try.
bool PlanWindow::OpenForAnalysis(const QString& path)
{
    std::string design = design_->currentData().toString().toStdString();
    try {
        const std::string file = PathText(path);
        const import::TextTable table = import::ReadTableFile(file);
        // The levels keep the plan's order, not the order the randomisation
        // gave their first rows: the book's own plan, or the one made here.
        import::ArrangeOptions options;
        import::Roles roles;
        // A companion found for the file decides everything: the design, the columns and the order
        // of levels come from it, whatever the window shows. The design chosen in the box counts
        // only without one.
        if (const std::optional<planning::Companion> companion = planning::ReadCompanion(file)) {
            design = companion->design;
            for (const auto& [role, column] : companion->columns)
                roles[role] = {column};
            options.levelOrder = companion->levels;
        } else {
            // Without a companion, each required role is first looked for in a column of the same
            // name. Optional roles are left out, as their columns may not be there.
            for (const import::RoleInfo& role : import::DesignRoles(design))
                if (!role.optional)
                    roles[role.name] = {role.name};
            // A plan of the same design in the window knows better: where the user named a factor
            // "Variety", its role now points to that column. A plan of another design says nothing
            // about this table and is passed over.
            if (plan_ && plan_->design == design) {
                for (const planning::BookColumnRole& column : planning::BookColumnRoles(*plan_)) {
                    if (!column.role.empty())
                        roles[column.role] = {column.column};
                }
                // The plan's roles and labels run in parallel, one list of labels for each role.
                for (std::size_t f = 0; f < plan_->roles.size(); ++f)
                    options.levelOrder[plan_->roles[f]] = plan_->labels[f];
            }
        }
        const import::ImportedTable imported = import::Arrange(design, table, roles, options);
        // With no callback set, the table is still read and arranged, and success means that it
        // could be.
        if (analyse_)
            analyse_(design, imported);
    } catch (const std::exception& error) {
        Fail(QString::fromStdString(error.what()));
        return false;
    }
    return true;
}

}  // namespace orvane::ui
