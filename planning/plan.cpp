#include "planning/plan.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "designs/catalogue.h"
#include "planning/incomplete_blocks.h"
#include "stats/shown_text.h"
#include "stats/spreadsheet_field.h"

namespace orvane::planning {
namespace {

using Square = std::vector<std::vector<std::int32_t>>;

constexpr std::size_t kMaxLabelBytes = 200;
constexpr std::size_t kMaxTextBytes = 1000;

std::size_t Size(std::int32_t value)
{
    return static_cast<std::size_t>(value);
}

// Every reduced Latin square of order n (first row and column 0, 1, ...),
// found by backtracking in lexicographic order; 9408 of order 6.
std::vector<Square> ReducedSquares(std::int32_t n)
{
    std::vector<Square> found;
    Square square(Size(n), std::vector<std::int32_t>(Size(n), -1));
    for (std::int32_t i = 0; i < n; ++i) {
        square[0][Size(i)] = i;
        square[Size(i)][0] = i;
    }
    auto fits = [&](std::int32_t r, std::int32_t c, std::int32_t s) {
        for (std::int32_t k = 0; k < n; ++k) {
            if ((k != c && square[Size(r)][Size(k)] == s) || (k != r && square[Size(k)][Size(c)] == s))
                return false;
        }
        return true;
    };
    auto fill = [&](auto& self, std::int32_t cell) -> void {
        if (cell == n * n) {
            found.push_back(square);
            return;
        }
        const std::int32_t r = cell / n, c = cell % n;
        if (r == 0 || c == 0) {
            self(self, cell + 1);
            return;
        }
        for (std::int32_t s = 0; s < n; ++s) {
            if (fits(r, c, s)) {
                square[Size(r)][Size(c)] = s;
                self(self, cell + 1);
                square[Size(r)][Size(c)] = -1;
            }
        }
    };
    fill(fill, 0);
    return found;
}

const std::vector<Square>& SmallReducedSquares(std::int32_t n)
{
    static const std::array<std::vector<Square>, 7> all = [] {
        std::array<std::vector<Square>, 7> squares;
        for (std::int32_t order = 1; order <= 6; ++order)
            squares[Size(order)] = ReducedSquares(order);
        return squares;
    }();
    return all.at(Size(n));
}

std::vector<std::int32_t> Permutation(std::int32_t n, Generator& random)
{
    std::vector<std::int32_t> order(Size(n));
    std::iota(order.begin(), order.end(), 0);
    random.Shuffle(order);
    return order;
}

std::int64_t Product(const std::vector<std::int32_t>& factors)
{
    std::int64_t product = 1;
    for (const std::int32_t factor : factors) {
        if (__builtin_mul_overflow(product, factor, &product) || product > kMaxBookRows)
            return kMaxBookRows + 1;
    }
    return product;
}

std::string Quoted(std::string_view text)
{
    return "'" + ShownText(text, 60) + "'";
}

// What the design's sizes make of the field.
struct Shape {
    std::int32_t blocks = 0;       // 0 without blocks (a Latin square's rows count here)
    std::int32_t perBlock = 0;     // plots in a block
    std::int32_t plots = 0;        // in all
    std::int32_t rowsPerPlot = 1;  // subsamples
};

std::int32_t SizeAt(const std::vector<std::int32_t>& s, int index, std::int32_t none)
{
    return index == kNoSize ? none : s[Size(index)];
}

// Within the limit CheckRequest keeps (kMaxBookRows): no product overflows.
Shape ShapeOf(const PlanFacts& facts, const std::vector<std::int32_t>& s)
{
    std::int32_t combinations = 1;
    for (const PlanFactor& factor : facts.factors)
        combinations *= s[factor.size];
    Shape shape;
    shape.rowsPerPlot = SizeAt(s, facts.subsamples, 1);
    if (facts.layout == PlanLayout::AlphaDesign || facts.layout == PlanLayout::Augmented)
        return shape;  // the generator's plan shapes the field
    if (facts.layout == PlanLayout::WholeField) {
        shape.plots = combinations * SizeAt(s, facts.replications, 1) * SizeAt(s, facts.units, 1);
        return shape;
    }
    shape.blocks = s[Size(facts.blocks)] * SizeAt(s, facts.environments, 1);
    shape.perBlock = combinations;
    shape.plots = shape.blocks * combinations;
    return shape;
}

std::string_view BlockWord(const PlanFacts& facts)
{
    return facts.layout == PlanLayout::LatinSquare ? "row" : "block";
}

std::string ColumnName(const Plan& plan, BookField field)
{
    switch (field) {
    case BookField::Plot: return "plot";
    case BookField::Environment: return "environment";
    case BookField::Replicate: return "replicate";
    case BookField::Block: return std::string(BlockWord(FactsOf(plan.design)));
    case BookField::Factor1: return plan.names.at(0);
    case BookField::Factor2: return plan.names.at(1);
    case BookField::Factor3: return plan.names.at(2);
    case BookField::Replication: return "replication";
    case BookField::Unit: return "block";
    case BookField::Subsample: return "subsample";
    case BookField::Sample: return "sample";
    case BookField::Row: return "row";
    case BookField::Column: return "column";
    case BookField::Response: return "response";
    }
    return {};
}

// The table import's role of a column: the factors' own, the blocks (a
// nested design's within their treatment), a Latin square's rows and
// columns, and the response.
std::string ImportRole(const Plan& plan, BookField field)
{
    const PlanFacts& facts = FactsOf(plan.design);
    switch (field) {
    case BookField::Factor1:
    case BookField::Factor2:
    case BookField::Factor3:
        return plan.roles.at(static_cast<std::size_t>(field) - static_cast<std::size_t>(BookField::Factor1));
    case BookField::Environment: return "environment";
    case BookField::Replicate: return "replicate";
    case BookField::Block:
    case BookField::Unit: return "block";
    case BookField::Row:
    case BookField::Column:
        return facts.layout == PlanLayout::LatinSquare ? ColumnName(plan, field) : std::string();
    case BookField::Response: return "response";
    default: return {};
    }
}

void CheckRequest(const PlanRequest& request, const DesignInfo& info)
{
    if (request.sizes.size() != info.fields.size())
        throw PlanError("the " + std::string(info.title) + " takes " + std::to_string(info.fields.size()) +
                        " sizes, not " + std::to_string(request.sizes.size()));
    for (std::size_t i = 0; i < request.sizes.size(); ++i) {
        if (request.sizes[i] < 1)
            throw PlanError("-" + std::string(1, info.fields[i].letter) + " must be positive, not " +
                            std::to_string(request.sizes[i]));
    }
    // The incomplete-block generators check their own plots, which are not
    // the product of their sizes.
    const bool incomplete = info.plan.layout == PlanLayout::AlphaDesign || info.plan.layout == PlanLayout::Augmented;
    if (const std::int64_t rows = Product(request.sizes); !incomplete && rows > kMaxBookRows)
        throw PlanError("the sizes ask for more than " + std::to_string(kMaxBookRows) +
                        " rows in the field book, more than one plan holds");
    if (info.plan.layout == PlanLayout::LatinSquare && request.sizes[0] > kMaxLatinOrder)
        throw PlanError("the " + std::string(info.title) + " of order " + std::to_string(request.sizes[0]) +
                        " is larger than the " + std::to_string(kMaxLatinOrder) + " rows and columns planned");
    if (request.firstPlot != 1 && request.firstPlot != 101 && request.firstPlot != 1001)
        throw PlanError("--first-plot is 1, 101 or 1001, not " + std::to_string(request.firstPlot));
    const std::vector<PlanFactor>& roles = info.plan.factors;
    std::string roleNames;
    for (const PlanFactor& r : roles)
        roleNames += (roleNames.empty() ? "" : ", ") + std::string(r.role);
    auto find = [&](const std::string& option, const std::string& role) {
        const auto known =
            std::find_if(roles.begin(), roles.end(), [&](const PlanFactor& r) { return r.role == role; });
        if (known == roles.end())
            throw PlanError(option + " " + Quoted(role) + ": the " + std::string(info.title) + " labels " + roleNames);
        return known;
    };
    for (const auto& [role, labels] : request.levels) {
        const auto known = find("--levels", role);
        const std::int32_t size = request.sizes[known->size];
        if (labels.size() != Size(size))
            throw PlanError("--levels " + role + " gives " + std::to_string(labels.size()) + " labels for " +
                            std::to_string(size) + " " + info.fields[known->size].noun);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (const std::string problem = LabelProblem(labels[i]); !problem.empty())
                throw PlanError("--levels " + role + ": label " + std::to_string(i + 1) + " " + Quoted(labels[i]) +
                                " " + problem);
            for (std::size_t j = 0; j < i; ++j) {
                if (labels[j] == labels[i])
                    throw PlanError("--levels " + role + ": label " + Quoted(labels[i]) + " is given twice");
            }
        }
    }
    for (const auto& [option, text] : {std::pair{"--title", &request.title}, std::pair{"--site", &request.site}}) {
        if (const std::string problem = TextProblem(*text); !problem.empty())
            throw PlanError(std::string(option) + " " + Quoted(*text) + " " + problem);
    }
    for (const auto& [role, name] : request.names) {
        find("--factor-name", role);
        if (const std::string problem = LabelProblem(name); !problem.empty())
            throw PlanError("--factor-name " + role + "=" + Quoted(name) + ": the name " + problem);
    }
}

// The factors' names must not be taken for another column of the book,
// nor for each other, in any case (the table import's guesses ignore it).
void CheckColumnNames(const Plan& plan)
{
    const std::vector<std::string> columns = BookColumns(plan);
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            if (lower(columns[i]) == lower(columns[j]))
                throw PlanError("--factor-name: the book would have two columns named " + Quoted(columns[j]) +
                                (columns[i] == columns[j] ? std::string()
                                                          : " and " + Quoted(columns[i]) + " (one name in any case)"));
        }
}

// The number of the plot at place `j` (from 0) of block `b` (from 0), each
// block holding `k` plots.
std::int64_t BlockNumber(const PlanRequest& request, std::int32_t b, std::int32_t j, std::int32_t k,
                         std::string_view unit)
{
    const std::int32_t walked = request.serpentine && b % 2 == 1 ? k - 1 - j : j;
    if (request.firstPlot == 1)
        return static_cast<std::int64_t>(b) * k + walked + 1;
    const std::int32_t step = request.firstPlot - 1;
    if (k >= step)
        throw PlanError("--first-plot " + std::to_string(request.firstPlot) + " numbers at most " +
                        std::to_string(step - 1) + " plots in a " + std::string(unit) + ", and each has " +
                        std::to_string(k) + ": choose " + (step == 100 ? "--first-plot 1001 or 1" : "--first-plot 1"));
    return static_cast<std::int64_t>(b + 1) * step + walked + 1;
}

// Designs without blocks: the plots in rows of a near-square field, numbered
// row by row (every second row backwards when serpentine).
void PlaceWithoutBlocks(const PlanRequest& request, Plan& plan, std::vector<Plot> units)
{
    const std::int32_t count = static_cast<std::int32_t>(units.size());
    std::int32_t width = 1;
    while (static_cast<std::int64_t>(width) * width < count)
        ++width;
    plan.width = width;
    plan.height = (count + width - 1) / width;
    for (std::int32_t i = 0; i < count; ++i) {
        Plot& plot = units[Size(i)];
        plot.x = i % width;
        plot.y = i / width;
        const std::int32_t rowLength = std::min(width, count - plot.y * width);
        const std::int32_t walked = request.serpentine && plot.y % 2 == 1 ? rowLength - 1 - plot.x : plot.x;
        plot.number = request.firstPlot + static_cast<std::int64_t>(plot.y) * width + walked;
    }
    plan.plots = std::move(units);
}

Plot NewPlot(std::int32_t block, std::vector<std::int32_t> levels)
{
    return Plot{0, block, 0, 0, std::move(levels), 0, 0, 0};
}

// The levels of combination `cell` (from 0), the last factor changing fastest.
std::vector<std::int32_t> CellLevels(std::int64_t cell, const PlanFacts& facts, const std::vector<std::int32_t>& s)
{
    std::vector<std::int32_t> levels(facts.factors.size());
    for (std::size_t f = facts.factors.size(); f-- > 0;) {
        const std::int32_t size = s[facts.factors[f].size];
        levels[f] = static_cast<std::int32_t>(cell % size) + 1;
        cell /= size;
    }
    return levels;
}

// A split-plot block: the first factor's plots in random order, each
// holding the next factor's in random order, drawn as they are laid down.
// `places`: the plot's place within its main plot, sub-plot, ... from 1.
void DrawSplitPlots(const PlanFacts& facts, const std::vector<std::int32_t>& s, Generator& random,
                    std::int32_t block, std::vector<std::int32_t>& levels, std::vector<std::int32_t>& places,
                    std::vector<Plot>& plots)
{
    const std::vector<std::int32_t> order = Permutation(s[facts.factors[levels.size()].size], random);
    for (std::size_t i = 0; i < order.size(); ++i) {
        levels.push_back(order[i] + 1);
        places.push_back(static_cast<std::int32_t>(i) + 1);
        if (levels.size() == facts.factors.size()) {
            Plot plot = NewPlot(block, levels);
            plot.unit = places[0];
            plot.subUnit = places.size() > 2 ? places[1] : 0;
            plots.push_back(std::move(plot));
        } else {
            DrawSplitPlots(facts, s, random, block, levels, places, plots);
        }
        places.pop_back();
        levels.pop_back();
    }
}

// The generators' plans (planning/incomplete_blocks.h) as the book's plots:
// numbered block by block as the other designs' blocks are, the replicates'
// blocks one after another. An augmented design's entries are labelled
// after its checks.
void PlaceIncompleteBlocks(const PlanRequest& request, Plan& plan)
{
    const std::vector<std::int32_t>& s = request.sizes;
    BlockPlan made;
    std::int32_t blocksPerReplicate = 1;
    const bool alpha = FactsOf(request.design).layout == PlanLayout::AlphaDesign;
    if (alpha) {
        const AlphaDesign design = MakeAlphaDesign(s[0], s[1], s[2]);
        made = RandomisedAlpha(design, request.seed, request.firstPlot);
        plan.efficiency = design.efficiency;
        plan.efficiencyBound = design.upperBound;
        plan.maxConcurrence = design.maxConcurrence;
        blocksPerReplicate = design.blocksPerReplicate;
        plan.blocks = design.blocksPerReplicate * design.replicates;
    } else {
        made = AugmentedPlan(plan.labels[0], s[1], s[2], request.seed, request.firstPlot);
        // A check named as an entry would merge the two in the table.
        for (std::size_t e = plan.labels[0].size(); e < made.labels.size(); ++e)
            if (std::find(plan.labels[0].begin(), plan.labels[0].end(), made.labels[e]) != plan.labels[0].end())
                throw PlanError("--checks: the check " + Quoted(made.labels[e]) + " has the name of entry " +
                                std::to_string(e + 1 - plan.labels[0].size()));
        plan.labels[0] = made.labels;
        plan.blocks = s[2];
    }
    std::vector<std::int32_t> sizes(Size(plan.blocks), 0);
    for (const BlockPlot& made1 : made.plots)
        ++sizes[Size((made1.replicate - 1) * blocksPerReplicate + made1.block - 1)];
    std::vector<std::int32_t> placed(Size(plan.blocks), 0);
    for (const BlockPlot& from : made.plots) {
        const std::int32_t b = (from.replicate - 1) * blocksPerReplicate + from.block - 1;
        Plot plot = NewPlot(b + 1, {from.treatment});
        plot.replicate = alpha ? from.replicate : 0;
        plot.x = from.column - 1;
        plot.y = from.row - 1;
        plot.number = BlockNumber(request, b, placed[Size(b)]++, sizes[Size(b)], "block");
        plan.width = std::max(plan.width, from.column);
        plan.height = std::max(plan.height, from.row);
        plan.plots.push_back(std::move(plot));
    }
}

}  // namespace

std::uint64_t Generator::Below(std::uint64_t bound)
{
    // 2^64 mod bound, computed without 2^64.
    const std::uint64_t rejected = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t word = engine_();
        if (word >= rejected)
            return word % bound;
    }
}

std::uint64_t FreshSeed()
{
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

bool CanPlan(std::string_view design)
{
    const DesignInfo* info = FindDesign(design);
    return info != nullptr && info->plan.layout != PlanLayout::Fixed;
}

const PlanFacts& FactsOf(std::string_view design)
{
    if (!CanPlan(design))
        throw PlanError("no design " + Quoted(design) + " to plan");
    return FindDesign(design)->plan;
}

const std::vector<PlanFactor>& FactorRoles(std::string_view design)
{
    return FactsOf(design).factors;
}

std::string TextProblem(std::string_view text)
{
    if (text.size() > kMaxTextBytes)
        return "is longer than " + std::to_string(kMaxTextBytes) + " bytes";
    if (!IsValidUtf8(text))
        return "is not UTF-8 text";
    // No text of a map (XML allows none of C0's) nor of a book.
    if (HoldsControl(text))
        return "holds a control character";
    return {};
}

std::string LabelProblem(std::string_view label)
{
    if (label.empty())
        return "is empty";
    if (label.size() > kMaxLabelBytes)
        return "is longer than " + std::to_string(kMaxLabelBytes) + " bytes";
    if (const std::string problem = TextProblem(label); !problem.empty())
        return problem;
    if (label == "NA" || label == ".")
        return "is what the table import reads as a lost value";
    if (label.front() == ' ' || label.back() == ' ')
        return "begins or ends with a space, which the table import drops";
    if (SpreadsheetField(label) != label)
        return "begins with '" + std::string(1, label.front()) +
               "', which a spreadsheet opens as a formula: the book would write it with a leading apostrophe";
    return {};
}

Square JacobsonMatthewsSquare(std::int32_t n, Generator& random)
{
    const std::size_t size = Size(n);
    std::vector<std::int8_t> cube(size * size * size, 0);
    auto at = [&](std::int32_t r, std::int32_t c, std::int32_t s) -> std::int8_t& {
        return cube[(Size(r) * size + Size(c)) * size + Size(s)];
    };
    for (std::int32_t r = 0; r < n; ++r) {
        for (std::int32_t c = 0; c < n; ++c)
            at(r, c, (r + c) % n) = 1;
    }
    auto pick = [&](auto isOne, bool improper) {
        // The one 1 on a line of a proper square; one of the two of an improper one.
        std::array<std::int32_t, 2> ones{};
        std::int32_t found = 0;
        for (std::int32_t k = 0; k < n && found < 2; ++k) {
            if (isOne(k))
                ones[Size(found++)] = k;
        }
        return improper ? ones[random.Below(2)] : ones[0];
    };
    auto move = [&](bool& proper, std::int32_t& r, std::int32_t& c, std::int32_t& s) {
        if (proper) {
            do {
                r = static_cast<std::int32_t>(random.Below(size));
                c = static_cast<std::int32_t>(random.Below(size));
                s = static_cast<std::int32_t>(random.Below(size));
            } while (at(r, c, s) != 0);
        }
        const bool improper = !proper;
        const std::int32_t r2 = pick([&](std::int32_t k) { return at(k, c, s) == 1; }, improper);
        const std::int32_t c2 = pick([&](std::int32_t k) { return at(r, k, s) == 1; }, improper);
        const std::int32_t s2 = pick([&](std::int32_t k) { return at(r, c, k) == 1; }, improper);
        ++at(r, c, s);
        ++at(r, c2, s2);
        ++at(r2, c, s2);
        ++at(r2, c2, s);
        --at(r, c, s2);
        --at(r, c2, s);
        --at(r2, c, s);
        --at(r2, c2, s2);
        proper = at(r2, c2, s2) != -1;
        if (!proper) {
            r = r2;
            c = c2;
            s = s2;
        }
    };
    // The chain mixes within about n^3 steps (Jacobson and Matthews 1996),
    // and is uniform on the proper squares once mixed. Walking on to the next
    // proper square favours those that improper ones lead into (at order 4
    // the others came a third as often, over 11520 seeds): a square still
    // improper after the run is passed over, and the chain run as long again.
    const std::int64_t steps = 2 * static_cast<std::int64_t>(n) * n * n;
    bool proper = true;
    std::int32_t r = 0, c = 0, s = 0;
    do {
        for (std::int64_t step = 0; step < steps; ++step)
            move(proper, r, c, s);
    } while (!proper);
    Square square(size, std::vector<std::int32_t>(size, 0));
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            for (std::int32_t k = 0; k < n; ++k) {
                if (at(i, j, k) == 1)
                    square[Size(i)][Size(j)] = k;
            }
        }
    }
    return square;
}

Square RandomLatinSquare(std::int32_t n, Generator& random)
{
    Square square;
    if (n <= 6) {
        // Each square of order n comes from n (reduced square, row order,
        // column order) triples, one for each row that can be put first.
        const std::vector<Square>& reduced = SmallReducedSquares(n);
        const Square& chosen = reduced[random.Below(reduced.size())];
        const std::vector<std::int32_t> rows = Permutation(n, random);
        const std::vector<std::int32_t> columns = Permutation(n, random);
        square.assign(Size(n), std::vector<std::int32_t>(Size(n)));
        for (std::int32_t r = 0; r < n; ++r) {
            for (std::int32_t c = 0; c < n; ++c)
                square[Size(r)][Size(c)] = chosen[Size(rows[Size(r)])][Size(columns[Size(c)])];
        }
    } else {
        square = JacobsonMatthewsSquare(n, random);
    }
    const std::vector<std::int32_t> symbols = Permutation(n, random);
    for (auto& row : square) {
        for (std::int32_t& symbol : row)
            symbol = symbols[Size(symbol)];
    }
    return square;
}

Plan MakePlan(const PlanRequest& request)
{
    if (!CanPlan(request.design))
        throw PlanError("no design " + Quoted(request.design) +
                        " to plan (a fixed layout is not randomised by a plan)");
    const DesignInfo& info = *FindDesign(request.design);
    const PlanFacts& facts = info.plan;
    CheckRequest(request, info);
    const std::vector<std::int32_t>& s = request.sizes;
    Generator random(request.seed);
    Plan plan;
    plan.design = request.design;
    plan.sizes = request.sizes;
    plan.seed = request.seed;
    plan.firstPlot = request.firstPlot;
    plan.serpentine = request.serpentine;
    plan.title = request.title;
    plan.site = request.site;
    plan.date = request.date;
    for (const PlanFactor& role : facts.factors) {
        const std::string name(role.role);
        plan.roles.push_back(name);
        const auto named = request.names.find(name);
        plan.names.push_back(named != request.names.end() ? named->second : name);
        std::vector<std::string> labels;
        if (const auto given = request.levels.find(name); given != request.levels.end())
            labels = given->second;
        else
            for (std::int32_t level = 1; level <= s[role.size]; ++level)
                labels.push_back(std::to_string(level));
        plan.labels.push_back(std::move(labels));
    }
    CheckColumnNames(plan);
    const Shape shape = ShapeOf(facts, s);
    plan.rowsPerPlot = shape.rowsPerPlot;
    plan.blocks = shape.blocks;

    if (facts.layout == PlanLayout::AlphaDesign || facts.layout == PlanLayout::Augmented) {
        PlaceIncompleteBlocks(request, plan);
    } else if (facts.layout == PlanLayout::WholeField) {
        // All units at random over all plots: each combination's copies (or
        // blocks within it) in turn.
        const std::int32_t copies = SizeAt(s, facts.replications, 1) * SizeAt(s, facts.units, 1);
        std::vector<Plot> units;
        units.reserve(Size(shape.plots));
        for (std::int64_t cell = 0; cell < shape.plots / copies; ++cell)
            for (std::int32_t copy = 1; copy <= copies; ++copy) {
                units.push_back(NewPlot(0, CellLevels(cell, facts, s)));
                (facts.units != kNoSize ? units.back().unit : units.back().replication) = copy;
            }
        random.Shuffle(units);
        PlaceWithoutBlocks(request, plan, std::move(units));
    } else if (facts.layout == PlanLayout::LatinSquare) {
        const Square square = RandomLatinSquare(s[0], random);
        for (std::int32_t r = 0; r < s[0]; ++r)
            for (std::int32_t c = 0; c < s[0]; ++c) {
                Plot plot = NewPlot(r + 1, {square[Size(r)][Size(c)] + 1});
                plot.x = c;
                plot.y = r;
                plot.number = BlockNumber(request, r, c, s[0], BlockWord(facts));
                plan.plots.push_back(std::move(plot));
            }
        plan.width = plan.height = s[0];
    } else {
        const std::int32_t k = shape.perBlock;
        const bool strips = facts.layout == PlanLayout::Strips;
        for (std::int32_t b = 0; b < shape.blocks; ++b) {
            std::vector<Plot> block;
            block.reserve(Size(k));
            if (facts.layout == PlanLayout::Blocks) {
                for (const std::int32_t t : Permutation(s[0], random))
                    block.push_back(NewPlot(b + 1, {t + 1}));
            } else if (facts.layout == PlanLayout::CellsInBlocks) {
                for (const std::int32_t cell : Permutation(k, random))
                    block.push_back(NewPlot(b + 1, CellLevels(cell, facts, s)));
            } else if (facts.layout == PlanLayout::SplitPlots) {
                std::vector<std::int32_t> levels, places;
                DrawSplitPlots(facts, s, random, b + 1, levels, places, block);
            } else {  // strips: the first factor's across the block, the second's down it
                const std::int32_t across = s[facts.factors[0].size], down = s[facts.factors[1].size];
                const std::vector<std::int32_t> as = Permutation(across, random);
                const std::vector<std::int32_t> bs = Permutation(down, random);
                for (std::int32_t row = 0; row < across; ++row)
                    for (std::int32_t column = 0; column < down; ++column) {
                        Plot plot = NewPlot(b + 1, {as[Size(row)] + 1, bs[Size(column)] + 1});
                        plot.x = column;
                        plot.y = b * across + row;
                        block.push_back(std::move(plot));
                    }
            }
            for (std::int32_t j = 0; j < k; ++j) {
                Plot& plot = block[Size(j)];
                if (facts.environments != kNoSize)
                    plot.environment = b / s[Size(facts.blocks)] + 1;
                if (!strips) {
                    plot.x = j;
                    plot.y = b;
                }
                plot.number = BlockNumber(request, b, j, k, BlockWord(facts));
                plan.plots.push_back(std::move(plot));
            }
        }
        const std::int32_t across = strips ? s[facts.factors[0].size] : 1;
        plan.width = k / across;
        plan.height = across * shape.blocks;
    }
    std::sort(plan.plots.begin(), plan.plots.end(),
              [](const Plot& a, const Plot& b) { return a.number < b.number; });
    return plan;
}

std::int32_t BlockInEnvironment(const Plan& plan, const Plot& plot)
{
    if (plot.replicate > 0)
        return (plot.block - 1) % (plan.blocks / plan.sizes[2]) + 1;
    if (plot.environment == 0)
        return plot.block;
    const std::int32_t perEnvironment = plan.blocks / plan.sizes[Size(FactsOf(plan.design).environments)];
    return (plot.block - 1) % perEnvironment + 1;
}

std::vector<std::string> BookColumns(const Plan& plan)
{
    std::vector<std::string> columns;
    for (const BookField field : FactsOf(plan.design).book)
        columns.push_back(ColumnName(plan, field));
    return columns;
}

std::vector<BookColumnRole> BookColumnRoles(const Plan& plan)
{
    std::vector<BookColumnRole> columns;
    for (const BookField field : FactsOf(plan.design).book)
        columns.push_back({ColumnName(plan, field), ImportRole(plan, field)});
    return columns;
}

std::vector<std::vector<std::string>> BookRows(const Plan& plan)
{
    const std::vector<BookField>& fields = FactsOf(plan.design).book;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(plan.plots.size() * Size(plan.rowsPerPlot));
    for (const Plot& plot : plan.plots) {
        for (std::int32_t sample = 1; sample <= plan.rowsPerPlot; ++sample) {
            std::vector<std::string> row;
            row.reserve(fields.size());
            for (const BookField field : fields) {
                switch (field) {
                case BookField::Plot: row.push_back(std::to_string(plot.number)); break;
                case BookField::Environment: row.push_back(std::to_string(plot.environment)); break;
                case BookField::Replicate: row.push_back(std::to_string(plot.replicate)); break;
                case BookField::Block: row.push_back(std::to_string(BlockInEnvironment(plan, plot))); break;
                case BookField::Factor1:
                case BookField::Factor2:
                case BookField::Factor3: {
                    const std::size_t f =
                        static_cast<std::size_t>(field) - static_cast<std::size_t>(BookField::Factor1);
                    row.push_back(plan.labels[f][Size(plot.levels[f] - 1)]);
                    break;
                }
                case BookField::Replication: row.push_back(std::to_string(plot.replication)); break;
                case BookField::Unit: row.push_back(std::to_string(plot.unit)); break;
                case BookField::Subsample: row.push_back(std::to_string(sample)); break;
                // Not a number nor a date to a spreadsheet, unlike "101-2" or "1-2".
                case BookField::Sample:
                    row.push_back(std::to_string(plot.number) + "-s" + std::to_string(sample));
                    break;
                case BookField::Row: row.push_back(std::to_string(plot.y + 1)); break;
                case BookField::Column: row.push_back(std::to_string(plot.x + 1)); break;
                case BookField::Response: row.emplace_back(); break;
                }
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string BookCsv(const Plan& plan)
{
    std::string csv;
    auto record = [&](const std::vector<std::string>& fields) { CsvRecord(csv, fields, ','); };
    record(BookColumns(plan));
    for (const auto& row : BookRows(plan))
        record(row);
    return csv;
}

std::string PlotText(const Plan& plan, const Plot& plot)
{
    std::string text;
    for (std::size_t f = 0; f < plot.levels.size(); ++f)
        text += (f > 0 ? " / " : "") + plan.labels[f][Size(plot.levels[f] - 1)];
    if (FactsOf(plan.design).units != kNoSize)
        text += ", block " + std::to_string(plot.unit);
    return text;
}

}  // namespace orvane::planning
