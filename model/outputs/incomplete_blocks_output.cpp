/*
 * Writes the results of a mixed model twice over: as members appended to a JSON object the caller
 * has open, and as result tables appended to the caller's vector. Each entry point for the
 * incomplete blocks looks first for the multi-environment trial's mixed model and then for the
 * incomplete blocks, and leaves its output untouched where neither is there. The JSON goes out in
 * a single pass, so every bracket opened by one call has to be closed by a later one, and the
 * order of the calls is the order of the document. The split design has a model type of its own
 * and shares the array of tests.
 */
#include "model/outputs/incomplete_blocks_output.h"

#include <cstdio>
#include <string>

namespace orvane::model {
namespace {

using detail::JsonWriter;

// Leaves the object open after its first member, so the caller adds the other members, whose keys
// bring their own separators, and then the closing brace.
void Label(JsonWriter& json, const std::string& label, bool first)
{
    json.Raw(first ? "{" : ",{");
    json.Key("label", true);
    json.String(label);
}

// `labels` names the BLUEs' levels.
void MixedJson(JsonWriter& json, const MixedSummary& m, const std::vector<std::string>& labels)
{
    // Without `first` the key starts with a separator, so the open object must already hold a
    // member when this is called.
    json.Key("mixed");
    json.Raw("{");
    json.Key("method", true);
    json.String("REML");
    json.Key("log_likelihood");
    json.Number(m.logLikelihood);
    json.Key("variance_components");
    json.Raw("[");
    for (std::size_t i = 0; i < m.components.size(); ++i) {
        json.Raw(i == 0 ? "{" : ",{");
        json.Key("name", true);
        json.String(m.components[i].name);
        json.Key("variance");
        json.Number(m.components[i].variance);
        json.Raw("}");
    }
    json.Raw("]");
    json.Key("tests");
    MixedTestsJson(json, m.tests, "{");
    json.Key("blues");
    // `blues` and `blups` exclude each other: random treatments have predicted effects and fixed
    // ones have means. Both keys are written either way, one of them null, so a reader finds the
    // same members in both cases.
    if (m.randomTreatments) {
        json.Raw("null");
    } else {
        json.Raw("[");
        // The estimates set the length, and `labels` and `blueSe` are read at the same index, so
        // each needs at least as many elements as `blue`.
        for (std::size_t i = 0; i < m.blue.size(); ++i) {
            Label(json, labels[i], i == 0);
            json.Key("mean");
            json.Number(m.blue[i]);
            json.Key("se");
            json.Number(m.blueSe[i]);
            json.Raw("}");
        }
        json.Raw("]");
    }
    json.Key("sed");
    if (m.sed) {
        json.Raw("{");
        json.Key("mean", true);
        json.Number(m.sed->mean);
        json.Key("min");
        json.Number(m.sed->min);
        json.Key("max");
        json.Number(m.sed->max);
        json.Raw("}");
    } else {
        json.Raw("null");
    }
    json.Key("efficiency");
    // An empty optional becomes null here, which keeps the key without a test of its own.
    json.Number(m.efficiency);
    json.Key("blups");
    if (m.randomTreatments) {
        json.Raw("[");
        for (std::size_t i = 0; i < m.blup.size(); ++i) {
            // The names come from `predicted`, which runs parallel to `blup`; `labels` serves the
            // BLUEs alone.
            Label(json, m.predicted[i], i == 0);
            json.Key("value");
            json.Number(m.blup[i]);
            json.Key("mean");
            // The BLUP is a deviation from the overall mean: with a mean of 50 and a BLUP of -1.5
            // the member `mean` is 48.5.
            json.Number(m.overallMean + m.blup[i]);
            json.Raw("}");
        }
        json.Raw("]");
    } else {
        json.Raw("null");
    }
    json.Key("heritability");
    // The standard figure decides whether there is an object at all; a missing Cullis figure
    // inside it is written as null.
    if (m.heritabilityStandard) {
        json.Raw("{");
        json.Key("standard", true);
        json.Number(m.heritabilityStandard);
        json.Key("cullis");
        json.Number(m.heritabilityCullis);
        json.Raw("}");
    } else {
        json.Raw("null");
    }
    json.Raw("}");
}

// Reads `augmentedSed` without a test, so the caller has to make sure that it is set.
void AugmentedJson(JsonWriter& json, const IncompleteBlocks& b)
{
    const AugmentedSed& sed = *b.augmentedSed;
    json.Key("augmented");
    json.Raw("{");
    json.Key("sed", true);
    json.Raw("{");
    json.Key("checks", true);
    json.Number(sed.checks);
    json.Key("entries_same_block");
    json.Number(sed.entriesSameBlock);
    json.Key("entries_different_blocks");
    json.Number(sed.entriesDifferentBlocks);
    json.Key("entry_check");
    json.Number(sed.entryCheck);
    json.Raw("}");
    json.Key("adjusted_means");
    json.Raw("[");
    for (std::size_t i = 0; i < b.adjustedMean.size(); ++i) {
        Label(json, b.labels[i], i == 0);
        json.Key("mean");
        json.Number(b.adjustedMean[i]);
        json.Raw("}");
    }
    // Closes the list of means and then the `augmented` object itself.
    json.Raw("]}");
}

// Six significant digits, as the full tables read.
std::string Figure(double value, const TableOptions& options)
{
    // The longest text "%.6g" gives for a double, such as -1.23457e-308, is far shorter than the
    // buffer. 1234567 reads 1.23457e+06.
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return WithDecimalSeparator(text, options.decimalSeparator);
}

// Four decimals from 0.0001 up, so 0.03142 reads 0.0314. Below that four decimals would show
// little or nothing of the value: 0.00005 reads "< 0.0001", or 5e-05 when scientific p values are
// asked for.
std::string PFigure(double p, const TableOptions& options)
{
    if (p < 0.0001 && !options.scientificP)
        return "< " + WithDecimalSeparator("0.0001", options.decimalSeparator);
    char text[40];
    // A p below 0.0001 gets this far only with `scientificP` set, the return above having taken
    // the others.
    std::snprintf(text, sizeof text, p < 0.0001 ? "%.3g" : "%.4f", p);
    return WithDecimalSeparator(text, options.decimalSeparator);
}

}  // namespace

// The comma is written before `open`, so `open` may begin with a line break but must contain the
// brace that the loop closes. No tests give an empty array.
void MixedTestsJson(JsonWriter& json, const std::vector<MixedTermTest>& tests, std::string_view open)
{
    json.Raw("[");
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const MixedTermTest& t = tests[i];
        if (i > 0)
            json.Raw(",");
        json.Raw(open);
        json.Key("term", true);
        json.String(t.term);
        json.Key("df_num");
        json.Number(t.dfNum);
        json.Key("df_den");
        json.Number(t.dfDen);
        json.Key("F");
        json.Number(t.F);
        json.Key("p");
        json.Number(t.p);
        json.Key("method");
        json.String(t.method);
        json.Raw("}");
    }
    json.Raw("]");
}

// Either source writes a member named `mixed`, so the key stays unique only while an analysis
// carries one of the two models.
void IncompleteBlocksJson(JsonWriter& json, const AccurateAnalysis& analysis)
{
    if (analysis.multiEnvironment && analysis.multiEnvironment->mixed)
        MixedJson(json, *analysis.multiEnvironment->mixed, analysis.multiEnvironment->treatments);
    if (!analysis.incompleteBlocks)
        return;
    MixedJson(json, analysis.incompleteBlocks->mixed, analysis.incompleteBlocks->labels);
    // This test is what lets AugmentedJson dereference the SEDs.
    if (analysis.incompleteBlocks->augmentedSed)
        AugmentedJson(json, *analysis.incompleteBlocks);
}

namespace {

// The REML fit's tables, and the figures of the design (`augmented` its own SEDs).
void MixedTables(std::vector<ResultTable>& tables, const MixedSummary& m, const AugmentedSed* augmented,
                 const TableOptions& options)
{
    const auto F = [&](double v) { return Figure(v, options); };
    {
        // The reference lasts only until the vector grows again, so each table is filled inside
        // its own block before the next one is added.
        ResultTable& t = tables.emplace_back();
        t.name = "Variance components";
        t.title = "The mixed model's variance components by REML";
        t.headers = {"Component", "Variance"};
        t.columns = {Column::Text, Column::Number};
        for (const ComponentEstimate& c : m.components)
            t.rows.push_back({c.name, F(c.variance)});
        t.notes.push_back("REML log-likelihood " + F(m.logLikelihood) + ".");
        // A component on the boundary keeps its row above; the note tells the reader that its 0 is
        // the limit of the estimate.
        for (const ComponentEstimate& c : m.components)
            if (c.boundary)
                t.notes.push_back("The " + c.name + " component is on the boundary: estimated as 0.");
    }
    {
        ResultTable& t = tables.emplace_back();
        t.name = "Mixed-model tests";
        // The title takes the method of the first test for the whole table, so `tests` must not be
        // empty.
        t.title = "Tests of the fixed terms (" + m.tests.front().method + ")";
        t.headers = {"Term", "Num. df", "Den. df", "F", "p"};
        t.columns = {Column::Text, Column::Number, Column::Number, Column::Number, Column::Number};
        for (const MixedTermTest& test : m.tests)
            t.rows.push_back({test.term, F(test.dfNum), F(test.dfDen), F(test.F), PFigure(test.p, options)});
    }
    // The table is left out for fixed treatments, where the JSON has a null instead.
    if (m.randomTreatments) {
        ResultTable& t = tables.emplace_back();
        t.name = "BLUPs";
        t.title = "The treatments' BLUPs (predicted effects) and the mean plus each";
        t.headers = {"Treatment", "BLUP", "Mean"};
        t.columns = {Column::Text, Column::Number, Column::Number};
        for (std::size_t i = 0; i < m.blup.size(); ++i)
            t.rows.push_back({m.predicted[i], F(m.blup[i]), F(m.overallMean + m.blup[i])});
    }
    {
        ResultTable& t = tables.emplace_back();
        t.name = "Design figures";
        t.title = "The design's figures from the mixed model";
        t.headers = {"Figure", "Value"};
        t.columns = {Column::Text, Column::Number};
        // Each figure has a row only where the model set it, so the length of this table varies
        // with the design.
        if (m.heritabilityStandard)
            t.rows.push_back({"Heritability, standard", F(*m.heritabilityStandard)});
        if (m.heritabilityCullis)
            t.rows.push_back({"Heritability, Cullis", F(*m.heritabilityCullis)});
        if (m.efficiency)
            t.rows.push_back({"Efficiency relative to a randomized complete block", F(*m.efficiency)});
        if (m.sed) {
            t.rows.push_back({"SED of the BLUEs, mean", F(m.sed->mean)});
            t.rows.push_back({"SED of the BLUEs, least", F(m.sed->min)});
            t.rows.push_back({"SED of the BLUEs, greatest", F(m.sed->max)});
        }
        // A null pointer stands for a design without SEDs of its own. The pointer refers into the
        // analysis and is used only during this call.
        if (augmented) {
            const AugmentedSed& s = *augmented;
            t.rows.push_back({"SED, two checks", F(s.checks)});
            t.rows.push_back({"SED, two entries in one block", F(s.entriesSameBlock)});
            t.rows.push_back({"SED, two entries in different blocks", F(s.entriesDifferentBlocks)});
            t.rows.push_back({"SED, an entry and a check", F(s.entryCheck)});
        }
    }
}

}  // namespace

void IncompleteBlocksTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis,
                            const TableOptions& options)
{
    if (analysis.multiEnvironment && analysis.multiEnvironment->mixed)
        MixedTables(tables, *analysis.multiEnvironment->mixed, nullptr, options);
    if (!analysis.incompleteBlocks)
        return;
    const IncompleteBlocks& b = *analysis.incompleteBlocks;
    MixedTables(tables, b.mixed, b.augmentedSed ? &*b.augmentedSed : nullptr, options);
    const auto F = [&](double v) { return Figure(v, options); };
    // Adjusted means take precedence: if they are there, the table is the augmented design's, and
    // the least-squares means are not shown.
    if (!b.lsMean.empty() || !b.adjustedMean.empty()) {
        ResultTable& t = tables.emplace_back();
        const bool augmented = !b.adjustedMean.empty();
        t.name = augmented ? "Adjusted means" : "Least-squares means";
        t.title = augmented ? "The checks' means and the entries' means adjusted for their blocks"
                            : "The treatments' least-squares means within blocks";
        t.headers = augmented ? std::vector<std::string>{"Treatment", "Mean"}
                              : std::vector<std::string>{"Treatment", "Mean", "SE"};
        // Headers, column types and the rows below must agree in width: two cells for adjusted
        // means, three with the standard error.
        t.columns = augmented ? std::vector<Column>{Column::Text, Column::Number}
                              : std::vector<Column>{Column::Text, Column::Number, Column::Number};
        // The labels set the number of rows, so the vector of means chosen above, and `lsSe`
        // beside `lsMean`, must hold a figure for each label.
        for (std::size_t i = 0; i < b.labels.size(); ++i) {
            if (augmented)
                t.rows.push_back({b.labels[i], F(b.adjustedMean[i])});
            else
                t.rows.push_back({b.labels[i], F(b.lsMean[i]), F(b.lsSe[i])});
        }
    }
}

// The method's name comes from the model here, where MixedJson writes a fixed one, and each BLUE
// carries its own label, so no parallel list of names is needed.
void SplitMixedJson(detail::JsonWriter& json, const std::optional<SplitMixedModel>& mixed)
{
    if (!mixed)
        return;
    json.Key("mixed");
    json.Raw("{");
    json.Key("method", true);
    json.String(mixed->method);
    json.Key("log_likelihood");
    json.Number(mixed->logLikelihood);
    json.Key("variance_components");
    json.Raw("[");
    for (std::size_t i = 0; i < mixed->components.size(); ++i) {
        json.Raw(i == 0 ? "{" : ", {");
        json.Key("name", true);
        json.String(mixed->components[i].name);
        json.Key("variance");
        json.Number(mixed->components[i].variance);
        json.Raw("}");
    }
    json.Raw("]");
    json.Key("tests");
    // The line break within `open` puts each test on a line of its own, the comma staying at the
    // end of the line before.
    MixedTestsJson(json, mixed->tests, "\n    {");
    json.Key("blues");
    json.Raw("[");
    for (std::size_t i = 0; i < mixed->blues.size(); ++i) {
        json.Raw(i == 0 ? "\n    {" : ",\n    {");
        json.Key("label", true);
        json.String(mixed->blues[i].label);
        json.Key("mean");
        json.Number(mixed->blues[i].mean);
        json.Key("se");
        json.Number(mixed->blues[i].se);
        json.Raw("}");
    }
    // Closes the list of BLUEs and the `mixed` object.
    json.Raw("]}");
}

}  // namespace orvane::model
