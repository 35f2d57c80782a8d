#include "planning/plan.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "designs/catalogue.h"
#include "stats/shown_text.h"
#include "stats/spreadsheet_field.h"

namespace orvane::planning {
namespace {

using Square = std::vector<std::vector<std::int32_t>>;

constexpr std::size_t kMaxLabelBytes = 200;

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

// What each design's sizes are, by the index of its size fields.
struct Shape {
    std::int32_t blocks = 0;       // 0 without blocks (a Latin square's rows count here)
    std::int32_t perBlock = 0;     // plots in a block
    std::int32_t plots = 0;        // in all
    std::int32_t rowsPerPlot = 1;  // subsamples
};

Shape ShapeOf(std::string_view d, const std::vector<std::int32_t>& s)
{
    if (d == "complete" || d == "two-factor") {
        const std::int32_t plots = static_cast<std::int32_t>(Product(s));
        return {0, 0, plots, 1};
    }
    if (d == "block")
        return {s[1], s[0], s[0] * s[1], 1};
    if (d == "subsamples")
        return {s[1], s[0], s[0] * s[1], s[2]};
    if (d == "nested")
        return {0, 0, s[0] * s[1], s[2]};
    if (d == "two-factor-block")
        return {s[2], s[0] * s[1], s[0] * s[1] * s[2], 1};
    if (d == "split" || d == "strip")
        return {s[2], s[0] * s[1], s[0] * s[1] * s[2], 1};
    if (d == "split-split")
        return {s[3], s[0] * s[1] * s[2], s[0] * s[1] * s[2] * s[3], 1};
    return {s[0], s[0], s[0] * s[0], 1};  // latin-square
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
    if (const std::int64_t rows = Product(request.sizes); rows > kMaxBookRows)
        throw PlanError("the sizes ask for more than " + std::to_string(kMaxBookRows) +
                        " rows in the field book, more than one plan holds");
    if (request.design == "latin-square" && request.sizes[0] > kMaxLatinOrder)
        throw PlanError("a Latin square of order " + std::to_string(request.sizes[0]) + " is larger than the " +
                        std::to_string(kMaxLatinOrder) + " rows and columns planned");
    if (request.firstPlot != 1 && request.firstPlot != 101 && request.firstPlot != 1001)
        throw PlanError("--first-plot is 1, 101 or 1001, not " + std::to_string(request.firstPlot));
    const std::vector<FactorRole> roles = FactorRoles(request.design);
    for (const auto& [role, labels] : request.levels) {
        const auto known = std::find_if(roles.begin(), roles.end(), [&](const FactorRole& r) { return r.role == role; });
        if (known == roles.end()) {
            std::string names;
            for (const FactorRole& r : roles)
                names += (names.empty() ? "" : ", ") + r.role;
            throw PlanError("--levels " + Quoted(role) + ": the " + std::string(info.title) + " labels " + names);
        }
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
    return design != "orthogonal" && FindDesign(design) != nullptr;
}

std::vector<FactorRole> FactorRoles(std::string_view d)
{
    if (d == "two-factor" || d == "two-factor-block")
        return {{"a", 0}, {"b", 1}};
    if (d == "strip")
        return {{"a", 0}, {"b", 1}};
    if (d == "split")
        return {{"main", 0}, {"sub", 1}};
    if (d == "split-split")
        return {{"main", 0}, {"sub", 1}, {"subsub", 2}};
    return {{"treatment", 0}};
}

std::string LabelProblem(std::string_view label)
{
    if (label.empty())
        return "is empty";
    if (label.size() > kMaxLabelBytes)
        return "is longer than " + std::to_string(kMaxLabelBytes) + " bytes";
    if (!IsValidUtf8(label))
        return "is not UTF-8 text";
    if (HoldsControl(label))
        return "holds a control character";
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
        throw PlanError("no design " + Quoted(request.design) + " to plan (orthogonal plans are not randomised here)");
    const DesignInfo& info = *FindDesign(request.design);
    CheckRequest(request, info);
    const std::string_view d = request.design;
    const std::vector<std::int32_t>& s = request.sizes;
    Generator random(request.seed);
    Plan plan;
    plan.design = request.design;
    plan.sizes = request.sizes;
    plan.seed = request.seed;
    for (const FactorRole& role : FactorRoles(d)) {
        plan.roles.push_back(role.role);
        std::vector<std::string> labels;
        if (const auto given = request.levels.find(role.role); given != request.levels.end())
            labels = given->second;
        else
            for (std::int32_t level = 1; level <= s[role.size]; ++level)
                labels.push_back(std::to_string(level));
        plan.labels.push_back(std::move(labels));
    }
    const Shape shape = ShapeOf(d, s);
    plan.rowsPerPlot = shape.rowsPerPlot;
    plan.blocks = shape.blocks;

    if (shape.blocks == 0) {
        // All units at random over all plots.
        std::vector<Plot> units;
        units.reserve(Size(shape.plots));
        if (d == "complete") {
            for (std::int32_t t = 1; t <= s[0]; ++t)
                for (std::int32_t rep = 1; rep <= s[1]; ++rep) {
                    units.push_back(NewPlot(0, {t}));
                    units.back().replication = rep;
                }
        } else if (d == "two-factor") {
            for (std::int32_t a = 1; a <= s[0]; ++a)
                for (std::int32_t b = 1; b <= s[1]; ++b)
                    for (std::int32_t rep = 1; rep <= s[2]; ++rep) {
                        units.push_back(NewPlot(0, {a, b}));
                        units.back().replication = rep;
                    }
        } else {  // nested: each treatment's blocks
            for (std::int32_t t = 1; t <= s[0]; ++t)
                for (std::int32_t b = 1; b <= s[1]; ++b) {
                    units.push_back(NewPlot(0, {t}));
                    units.back().unit = b;
                }
        }
        random.Shuffle(units);
        PlaceWithoutBlocks(request, plan, std::move(units));
    } else if (d == "latin-square") {
        const Square square = RandomLatinSquare(s[0], random);
        for (std::int32_t r = 0; r < s[0]; ++r)
            for (std::int32_t c = 0; c < s[0]; ++c) {
                Plot plot = NewPlot(r + 1, {square[Size(r)][Size(c)] + 1});
                plot.x = c;
                plot.y = r;
                plot.number = BlockNumber(request, r, c, s[0], "row");
                plan.plots.push_back(std::move(plot));
            }
        plan.width = plan.height = s[0];
    } else {
        const std::int32_t k = shape.perBlock;
        for (std::int32_t b = 0; b < shape.blocks; ++b) {
            std::vector<Plot> block;
            block.reserve(Size(k));
            if (d == "block" || d == "subsamples") {
                for (const std::int32_t t : Permutation(s[0], random))
                    block.push_back(NewPlot(b + 1, {t + 1}));
            } else if (d == "two-factor-block") {
                std::vector<std::int32_t> cells(Size(k));
                std::iota(cells.begin(), cells.end(), 0);
                random.Shuffle(cells);
                for (const std::int32_t cell : cells)
                    block.push_back(NewPlot(b + 1, {cell / s[1] + 1, cell % s[1] + 1}));
            } else if (d == "split" || d == "split-split") {
                const std::vector<std::int32_t> mains = Permutation(s[0], random);
                for (std::size_t mp = 0; mp < mains.size(); ++mp) {
                    const std::vector<std::int32_t> subs = Permutation(s[1], random);
                    for (std::size_t sp = 0; sp < subs.size(); ++sp) {
                        if (d == "split") {
                            block.push_back(NewPlot(b + 1, {mains[mp] + 1, subs[sp] + 1}));
                            block.back().unit = static_cast<std::int32_t>(mp) + 1;
                            continue;
                        }
                        for (const std::int32_t ss : Permutation(s[2], random)) {
                            block.push_back(NewPlot(b + 1, {mains[mp] + 1, subs[sp] + 1, ss + 1}));
                            block.back().unit = static_cast<std::int32_t>(mp) + 1;
                            block.back().subUnit = static_cast<std::int32_t>(sp) + 1;
                        }
                    }
                }
            } else {  // strip: A's strips across the block, B's strips down it
                const std::vector<std::int32_t> as = Permutation(s[0], random);
                const std::vector<std::int32_t> bs = Permutation(s[1], random);
                for (std::int32_t row = 0; row < s[0]; ++row)
                    for (std::int32_t column = 0; column < s[1]; ++column) {
                        Plot plot = NewPlot(b + 1, {as[Size(row)] + 1, bs[Size(column)] + 1});
                        plot.x = column;
                        plot.y = b * s[0] + row;
                        block.push_back(std::move(plot));
                    }
            }
            for (std::int32_t j = 0; j < k; ++j) {
                Plot& plot = block[Size(j)];
                if (d != "strip") {
                    plot.x = j;
                    plot.y = b;
                }
                plot.number = BlockNumber(request, b, j, k, "block");
                plan.plots.push_back(std::move(plot));
            }
        }
        plan.width = d == "strip" ? s[1] : k;
        plan.height = d == "strip" ? s[0] * shape.blocks : shape.blocks;
    }
    std::sort(plan.plots.begin(), plan.plots.end(),
              [](const Plot& a, const Plot& b) { return a.number < b.number; });
    return plan;
}

std::vector<std::string> BookColumns(std::string_view d)
{
    if (d == "complete")
        return {"plot", "treatment", "replication", "response"};
    if (d == "block")
        return {"plot", "block", "treatment", "response"};
    if (d == "latin-square")
        return {"plot", "row", "column", "treatment", "response"};
    if (d == "two-factor")
        return {"plot", "a", "b", "replication", "response"};
    if (d == "two-factor-block" || d == "strip")
        return {"plot", "block", "a", "b", "response"};
    if (d == "split")
        return {"plot", "block", "main", "sub", "response"};
    if (d == "split-split")
        return {"plot", "block", "main", "sub", "subsub", "response"};
    if (d == "subsamples")
        return {"plot", "block", "treatment", "subsample", "response"};
    if (d == "nested")
        return {"plot", "treatment", "block", "subsample", "response"};
    throw PlanError("no design " + Quoted(d) + " to plan");
}

std::vector<std::vector<std::string>> BookRows(const Plan& plan)
{
    const std::string_view d = plan.design;
    auto label = [&](const Plot& plot, std::size_t factor) {
        return plan.labels[factor][Size(plot.levels[factor] - 1)];
    };
    std::vector<std::vector<std::string>> rows;
    rows.reserve(plan.plots.size() * Size(plan.rowsPerPlot));
    for (const Plot& plot : plan.plots) {
        for (std::int32_t sample = 1; sample <= plan.rowsPerPlot; ++sample) {
            std::vector<std::string> row{std::to_string(plot.number)};
            if (d == "complete" || d == "two-factor") {
                for (std::size_t f = 0; f < plot.levels.size(); ++f)
                    row.push_back(label(plot, f));
                row.push_back(std::to_string(plot.replication));
            } else if (d == "nested") {
                row.insert(row.end(), {label(plot, 0), std::to_string(plot.unit), std::to_string(sample)});
            } else {
                row.push_back(std::to_string(plot.block));
                if (d == "latin-square")
                    row.push_back(std::to_string(plot.x + 1));
                for (std::size_t f = 0; f < plot.levels.size(); ++f)
                    row.push_back(label(plot, f));
                if (d == "subsamples")
                    row.push_back(std::to_string(sample));
            }
            row.emplace_back();
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string BookCsv(const Plan& plan)
{
    std::string csv;
    auto record = [&](const std::vector<std::string>& fields) { CsvRecord(csv, fields, ','); };
    record(BookColumns(plan.design));
    for (const auto& row : BookRows(plan))
        record(row);
    return csv;
}

std::string PlotText(const Plan& plan, const Plot& plot)
{
    std::string text;
    for (std::size_t f = 0; f < plot.levels.size(); ++f)
        text += (f > 0 ? " / " : "") + plan.labels[f][Size(plot.levels[f] - 1)];
    if (plan.design == "nested")
        text += ", block " + std::to_string(plot.unit);
    return text;
}

}  // namespace orvane::planning
