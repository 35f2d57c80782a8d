// The designs as the windows and the command line present them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "designs/model_layout.h"
#include "stats/run_inputs.h"

namespace orvane {

struct SizeField {
    char letter;        // the size's symbol, also its command-line option
    std::string label;  // the caption beside the field
    std::string noun;   // what the size counts, plural ("treatments")
};

// What a run of given sizes asks for, whatever its data: the numbers it reads
// from the data file (level codes included) and the levels of the largest
// Cohen's d or LSD table it can write (0 when it writes none).
struct RunFigures {
    std::int64_t valuesRead;
    std::int64_t pairwiseLevels;
};
using SizeFigures = RunFigures (*)(const std::vector<std::int32_t>& sizes);

// Limits that keep a run's arrays and report well inside a desktop's memory
// and its time in seconds: checked before the report's first line.
inline constexpr std::int64_t kMaxValuesRead = 10'000'000;
inline constexpr std::int64_t kMaxPairwiseLevels = 2'000;

// The factors' names, which a table's labels, the model's factors and the
// data view share: one spelling for each.
namespace factor_names {
inline constexpr std::string_view kTreatments = "treatments";
inline constexpr std::string_view kBlocks = "blocks";
inline constexpr std::string_view kA = "A";
inline constexpr std::string_view kB = "B";
inline constexpr std::string_view kMainTreatments = "main-treatments";
inline constexpr std::string_view kSubTreatments = "sub-treatments";
inline constexpr std::string_view kSubSubTreatments = "sub-sub-treatments";
inline constexpr std::string_view kRows = "rows";
inline constexpr std::string_view kColumns = "columns";
inline constexpr std::string_view kEnvironments = "environments";
inline constexpr std::string_view kYears = "years";
}  // namespace factor_names

// A column's role in a labelled table of the design (import/).
struct TableRole {
    std::string_view name;     // the command line's option and the role's key: "treatment"
    std::string_view caption;  // as the role dialog shows it
    std::string_view word = {};    // how messages name one of its levels: "treatment 'N50'"
    std::string_view factor = {};  // its factor's name (factor_names), empty for the response and lists
    bool list = false;             // takes several columns
    bool optional = false;
    bool groupsPlots = false;      // blocks: a cell is "treatment 'a' in block '1'", not "... x ..."
    // A number measured on each plot beside the response (a covariate):
    // carried in the reading order, never a factor of it.
    bool measured = false;
};

// How a table's rows become the design's reading order.
enum class TableShape {
    crossed,      // the factor roles crossed (some numbered within another's levels), in reading order
    latinSquare,  // the rows and columns crossed, each cell's treatment read before them as the layout
    orthogonal,   // the factor and free columns' codes, then each treatment's replications
    // Blocks of plots, each plot a pair of treatment code and value: the
    // alpha-lattice's blocks within replicates (roles response, replicate,
    // block, treatment), the augmented design's blocks each led by its count
    // of plots, checks coded first (roles response, block, treatment, check).
    alphaLattice,
    augmented,
};

// One margin of the data view's grid: its title and the factors crossed
// along it, outer first.
struct GridPart {
    std::string_view factor;  // its labels; empty: numbers 1, 2, ...
    int size;                 // the size field that counts its levels
    bool withinPrevious = false;  // labelled within each level of the part before (n·h labels)
};
struct GridAxis {
    std::string_view title;
    std::vector<GridPart> parts;
};

struct TableLayout {
    TableShape shape = TableShape::crossed;
    std::vector<TableRole> roles;  // in the order the role dialog asks for them, the response first
    // crossed: how many roles after the response make the reading order
    // (0: all); the Latin square's treatment is read apart.
    std::size_t readingRoles = 0;
    // By reading factor, the reading factor whose levels number its own
    // (block 1 of two treatments is two blocks); -1 or absent: none.
    std::vector<int> within = {};
    // An optional role whose levels cross the first reading factor's into
    // its levels, the first's slowest (sites x years: environment s * years
    // + y); the first's own count is then one more size, after the design's.
    std::string_view crossesFirst = {};
    int occurrenceAt = -1;    // where the rows sharing a cell stand in the reading order; -1: one each
    std::string_view occurrenceNoun = {};  // what those rows are: "replications"
    std::vector<int> sizeOrder = {};       // the size field of each reading dimension
    std::string_view needs = {};           // what the table must hold, as the role dialog says it
    GridAxis gridRows = {}, gridColumns = {};
};

// How a field plan randomises a design's treatments to plots (planning/).
enum class PlanLayout : std::uint8_t {
    Fixed,          // not randomised by a plan
    WholeField,     // every plot at random over the whole field, no blocks
    Blocks,         // the treatments at random within each block
    CellsInBlocks,  // every combination of the factors at random within each block
    SplitPlots,     // each factor at random within the plots of the factor above it, in each block
    Strips,         // the first factor's strips across each block, the second's down it
    LatinSquare,    // the field's rows and columns are both complete blocks
    AlphaDesign,    // resolvable incomplete blocks (planning/incomplete_blocks.h): sizes t, k, r
    Augmented,      // checks in every block, each entry once: sizes c, e, m; the checks label the factor
};

// A column of a plan's field book.
enum class BookField : std::uint8_t {
    Plot,
    Environment,  // the site or site-year the plot lies in
    Replicate,    // of a resolvable design, whose blocks are numbered within it
    Block,        // "row" where the blocks are the rows of a Latin square
    Factor1,      // the factors, named by --factor-name or by their roles
    Factor2,
    Factor3,
    Replication,  // which copy of its treatment
    Unit,         // the block within its treatment
    Subsample,
    Sample,       // the subsample row's own id: plot and subsample
    Row,          // the plot's place in the field (the map's grid), from the top
    Column,       // and from the left
    Response,
};

// A treatment factor of a plan: --levels and --factor-name name it by
// its role, which is also its column in the book and its role in the table
// import; its levels count is the design's size at `size`.
struct PlanFactor {
    std::string_view role;
    std::size_t size;
};

inline constexpr int kNoSize = -1;

struct PlanFacts {
    PlanLayout layout = PlanLayout::Fixed;
    std::vector<PlanFactor> factors;
    // Indexes into the design's sizes, kNoSize where it has none.
    int replications = kNoSize;  // copies of each treatment over the whole field
    int blocks = kNoSize;
    int units = kNoSize;  // blocks within each treatment, at random over the field
    int subsamples = kNoSize;
    std::vector<BookField> book;  // the field book's columns, in order
    // Environments, each with its own `blocks` (numbered within it): the
    // blocks of all are randomised one after another, environment by environment.
    int environments = kNoSize;
};

// A design's window (ui/) and its button in the main window (app/), as
// plain numbers that the front ends turn into Qt's.
struct WindowPoint {
    int x, y;
};
struct WindowFacts {
    std::string_view form;  // the window's object name
    int width = 0, height = 0;  // its client area; each size field adds 32 to the height
    bool maximiseBox = false;
    std::optional<WindowPoint> designedPosition = {};  // otherwise the window opens at the screen centre
    std::optional<int> fieldLeft = {};  // left edge of the size fields; otherwise just after the widest label
    // The main window's button (its object name and top edge); empty: the
    // Designs menu alone offers the design.
    std::string_view button = {};
    int buttonTop = 0;
    // The heading above the buttons of the design's group, on the design
    // that leads the group: its object name and place.
    std::string_view heading = {};
    WindowPoint headingAt = {};
};

struct DesignInfo {
    std::string_view id;     // command-line name
    std::string_view group;  // the main window's heading above its button
    std::string_view title;  // as the main window offers it
    std::vector<SizeField> fields;
    bool effectSizes;        // whether an effect-size threshold is chosen
    // Null for a design the accurate model runs (model/runs/field_designs.h, by
    // model::RunChecked); RunAnalysis finds it not available.
    Analysis analysis;
    SizeFigures figures = nullptr;  // null: no limits
    // The main window's button and the design window's caption where their
    // fixed texts differ from the title and from "<group>: <title>".
    std::string_view buttonText = {};
    std::string_view caption = {};
    // Whether lost values (NA or * in place of a number) are analysed, by
    // the accurate model's least squares (model/fits/lost_values.cpp).
    bool lostValues = false;
    // A labelled table of the design: its roles and how they are read.
    TableLayout table = {};
    // How a field plan lays the design out, and its book.
    PlanFacts plan = {};
    // How the accurate model analyses the design (designs/model_layout.h);
    // null for a design it does not know.
    const DesignModel* model = nullptr;
    WindowFacts window = {};
    // The size field that counts the treatments its mixed model may take as
    // random (BLUPs and heritability, with Satterthwaite's df offered beside
    // Kenward and Roger's); kNoSize for a design without the choice.
    int randomTreatments = kNoSize;
};

std::string ButtonText(const DesignInfo& design);
std::string WindowCaption(const DesignInfo& design);

// In the order of the main window's buttons.
const std::vector<DesignInfo>& Designs();
const DesignInfo* FindDesign(std::string_view id);

// Whether the design of this command-line name analyses lost values.
bool AcceptsLostValues(std::string_view id);

// The titles of the designs that analyse lost values, joined by ", ", each
// followed by its command-line name in brackets when asked: what a refusal
// of a lost value tells the user to choose from.
std::string LostValueDesignTitles(bool withIds = false);

struct ThresholdChoice {
    std::string_view name;
    float value;
};

inline constexpr std::array<ThresholdChoice, 3> kSignificanceLevels{
    {{"0.01", 0.01f}, {"0.001", 0.001f}, {"0.0001", 0.0001f}}};
inline constexpr std::array<ThresholdChoice, 3> kEffectSizeThresholds{
    {{"small", 0.1f}, {"intermediate", 0.3f}, {"large", 0.5f}}};
inline constexpr float kDefaultSignificanceLevel = 0.001f;
inline constexpr float kDefaultEffectSizeThreshold = 0.3f;

// The name of `value` among `choices`, as the command line takes it.
constexpr std::string_view ChoiceName(const std::array<ThresholdChoice, 3>& choices, float value)
{
    for (const ThresholdChoice& choice : choices) {
        if (choice.value == value)
            return choice.name;
    }
    return {};
}

// Runs a design's analysis. Sizes beyond the limits, and a run that cannot get
// its memory, end with a SizeError.
void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report);
// The same checks and warnings about a run made by `analysis` in place of the design's own.
void RunAnalysis(const DesignInfo& design, const RunInputs& inputs, Report& report,
                 const std::function<void(const RunInputs&, Report&)>& analysis);

// A count with its plural noun, made singular for one: "3 treatments",
// "1 replication", "1 level of A".
std::string Counted(std::int64_t count, std::string_view noun);

}  // namespace orvane
