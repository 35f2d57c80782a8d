// The dose and covariance analyses in the outputs: their JSON members and
// their result tables, which the text, the window, the CSV and the export
// share.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "model/doses/results.h"
#include "model/outputs/result_cells.h"

namespace orvane::model::doses {
namespace {

using detail::Digits;
using detail::Draft;
using detail::JsonWriter;
using detail::Kind;
using detail::N;
using detail::T;
using detail::W;

// A factor as the other tables name it: by the table's column where it came from one.
std::string Named(const AccurateAnalysis& analysis, const std::string& factor)
{
    // The first entry whose name matches gives the column. A factor without an entry keeps its own
    // name, so the result can go straight into a title or header.
    for (const auto& [name, column] : analysis.columnNames) {
        if (name == factor)
            return column;
    }
    return factor;
}

// Finds the dose analysis of a factor by exact name. Null means either that there are no dose
// results or that this factor is not a dose, and FactorJson takes both as nothing to write. The
// pointer points into `analysis`, so it holds only while that object lives unchanged.
const DoseAnalysis* DoseOf(const AccurateAnalysis& analysis, const std::string& factor)
{
    if (!analysis.doseResults)
        return nullptr;
    for (const DoseAnalysis& dose : analysis.doseResults->doses) {
        if (dose.dose.factor == factor)
            return &dose;
    }
    return nullptr;
}

// Writes a complete JSON array on one line; an empty vector gives []. The commas are written by
// hand here, as in the other arrays of this namespace, because only object members go through Key.
void Numbers(JsonWriter& json, const std::vector<double>& values)
{
    json.Raw("[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            json.Raw(", ");
        json.Number(values[i]);
    }
    json.Raw("]");
}

// Writes one whole value in either case, null or an object, because the callers have already
// written the key and it must be followed by something. The `true` passed to Key marks the first
// member of an object, so it has to stay on "ss" if the members are reordered.
void LackOfFitJson(JsonWriter& json, const std::optional<LackOfFit>& lack)
{
    if (!lack) {
        json.Raw("null");
        return;
    }
    json.Raw("{");
    json.Key("ss", true);
    json.Number(lack->ss);
    json.Key("df");
    json.Whole(lack->df);
    json.Key("F");
    json.Number(lack->F);
    json.Key("p");
    json.Number(lack->p);
    json.Raw("}");
}

// Each object starts on its own indented line, with the separating comma written before the
// newline, so no comma trails after the last one. An empty list comes out as [].
void ContrastsJson(JsonWriter& json, const std::vector<PolynomialContrast>& contrasts)
{
    json.Raw("[");
    for (std::size_t i = 0; i < contrasts.size(); ++i) {
        const PolynomialContrast& c = contrasts[i];
        json.Raw(i == 0 ? "\n        {" : ",\n        {");
        json.Key("name", true);
        json.String(c.name);
        json.Key("coefficients");
        Numbers(json, c.coefficients);
        json.Key("ss");
        json.Number(c.ss);
        json.Key("df");
        json.Whole(c.df);
        json.Key("F");
        json.Number(c.F);
        json.Key("p");
        json.Number(c.p);
        json.Raw("}");
    }
    json.Raw("]");
}

// Writes only the members of a curve: DocumentJson puts the braces around them. An unfitted curve
// keeps the same keys as a fitted one, with an empty parameter list and null figures, and gains
// `note`; a reader can therefore look up each figure without testing first.
void CurveJson(JsonWriter& json, const ResponseCurve& curve)
{
    json.Key("factor", true);
    json.String(curve.factor);
    json.Key("model");
    json.String(curve.model);
    json.Key("converged");
    json.Raw(curve.converged ? "true" : "false");
    if (!curve.converged) {
        json.Key("note");
        json.String(curve.note);
    }
    json.Key("parameters");
    json.Raw("[");
    for (std::size_t i = 0; i < curve.parameters.size(); ++i) {
        const CurveParameter& parameter = curve.parameters[i];
        json.Raw(i == 0 ? "{" : ", {");
        json.Key("name", true);
        json.String(parameter.name);
        json.Key("estimate");
        json.Number(parameter.estimate);
        json.Key("se");
        json.Number(parameter.se);
        json.Raw("}");
    }
    json.Raw("]");
    // The residual SE, R² and AIC are plain doubles that stay 0 when the fit fails, and a 0 would
    // read as a result. Going through an optional turns them into null for an unfitted curve,
    // while the two doses, already optional, can also be null on a fitted one.
    const auto figure = [&](const char* key, std::optional<double> value) {
        json.Key(key);
        json.Number(curve.converged ? value : std::nullopt);
    };
    figure("residual_se", curve.residualSe);
    // The residual df is a whole number and does not pass through `figure`, so an unfitted curve
    // shows its default 0 here rather than null.
    json.Key("residual_df");
    json.Whole(curve.residualDf);
    figure("r_squared", curve.rSquared);
    figure("aic", curve.aic);
    figure("max_dose", curve.maxDose);
    figure("economic_dose", curve.economicDose);
    json.Key("economic_dose_ci");
    // The interval is a pair of lower and upper bound, written as a two-element array, or null as
    // a whole; there is no form with one bound only.
    if (curve.economicDoseCi) {
        json.Raw("[");
        json.Number(curve.economicDoseCi->first);
        json.Raw(", ");
        json.Number(curve.economicDoseCi->second);
        json.Raw("]");
    } else {
        json.Raw("null");
    }
}

// Unlike the curves, a source line leaves out what it lacks instead of writing null: `ms`, `F` and
// `error` appear only where they are set. `p` has no test of its own and goes with `F`, so a line
// without F shows no p either.
void SourceLinesJson(JsonWriter& json, const std::vector<SourceLine>& table)
{
    json.Raw("[");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SourceLine& line = table[i];
        json.Raw(i == 0 ? "\n      {" : ",\n      {");
        json.Key("source", true);
        json.String(line.source);
        json.Key("ss");
        json.Number(line.ss);
        json.Key("df");
        json.Whole(line.df);
        if (line.ms) {
            json.Key("ms");
            json.Number(*line.ms);
        }
        if (line.F) {
            json.Key("F");
            json.Number(*line.F);
            json.Key("p");
            json.Number(line.p);
        }
        if (!line.error.empty()) {
            json.Key("error");
            json.String(line.error);
        }
        json.Raw("}");
    }
    json.Raw("]");
}

// Writes the covariance analysis with its own braces, unlike CurveJson, so the caller adds only
// the key. The test of equal slopes is null where it was not made, and its two df are kept as
// separate members.
void CovarianceJson(JsonWriter& json, const CovarianceAnalysis& ancova)
{
    json.Raw("{");
    json.Key("covariate", true);
    json.String(ancova.covariate);
    json.Key("covariate_mean");
    json.Number(ancova.covariateMean);
    json.Key("slope");
    json.Number(ancova.slope);
    json.Key("slope_se");
    json.Number(ancova.slopeSe);
    json.Key("slope_p");
    json.Number(ancova.slopeP);
    json.Key("equal_slopes");
    if (ancova.equalSlopes) {
        json.Raw("{");
        json.Key("F", true);
        json.Number(ancova.equalSlopes->F);
        json.Key("df_num");
        json.Whole(ancova.equalSlopes->dfNum);
        json.Key("df_den");
        json.Whole(ancova.equalSlopes->dfDen);
        json.Key("p");
        json.Number(ancova.equalSlopes->p);
        json.Raw("}");
    } else {
        json.Raw("null");
    }
    json.Key("table");
    SourceLinesJson(json, ancova.table);
    json.Key("adjusted_means");
    json.Raw("[");
    // One flag runs across both loops because the levels of all factors go into a single array.
    // Testing a level's index instead would drop the comma at the start of each further factor:
    // with 3 and 2 levels the array holds five objects and needs four commas.
    bool first = true;
    for (const FactorAnalysis& factor : ancova.factors) {
        for (const LevelSummary& level : factor.levels) {
            json.Raw(first ? "\n      {" : ",\n      {");
            first = false;
            json.Key("factor", true);
            json.String(factor.name);
            json.Key("label");
            json.String(level.label);
            json.Key("mean");
            json.Number(level.mean);
            json.Key("se");
            json.Number(level.se);
            json.Raw("}");
        }
    }
    json.Raw("]}");
}

}  // namespace

// Adds the dose members to a factor's object that the caller has already opened. The first key
// here is not marked as the first of its object, so at least one member must have been written
// before the call. A factor that is not a dose adds nothing.
void FactorJson(JsonWriter& json, const AccurateAnalysis& analysis, const FactorAnalysis& factor)
{
    const DoseAnalysis* dose = DoseOf(analysis, factor.name);
    if (dose == nullptr)
        return;
    json.Key("dose_values");
    Numbers(json, dose->dose.values);
    json.Key("contrasts");
    ContrastsJson(json, dose->contrasts.contrasts);
    json.Key("lack_of_fit");
    LackOfFitJson(json, dose->contrasts.lackOfFit);
    // Contrasts within the other factor's levels have a meaning only with an interaction. Where
    // there is one, the key is written even if `within` is empty, then as []; DoseTables instead
    // leaves its table out in that case.
    if (!analysis.interaction)
        return;
    json.Key("contrasts_within");
    json.Raw("[");
    for (std::size_t i = 0; i < dose->within.size(); ++i) {
        const ContrastsWithin& within = dose->within[i];
        json.Raw(i == 0 ? "\n        {" : ",\n        {");
        json.Key("level", true);
        json.String(within.level);
        json.Key("contrasts");
        ContrastsJson(json, within.contrasts.contrasts);
        json.Key("lack_of_fit");
        LackOfFitJson(json, within.contrasts.lackOfFit);
        json.Raw("}");
    }
    json.Raw("]");
}

// Adds the members that belong to the whole document: the curves of all doses in one flat array,
// each naming its factor, and the covariance analysis. A key is left out where its part is absent.
// As in FactorJson, the object must already be open and hold a member.
void DocumentJson(JsonWriter& json, const AccurateAnalysis& analysis)
{
    if (!analysis.doseResults)
        return;
    const DoseResults& results = *analysis.doseResults;
    if (!results.doses.empty()) {
        json.Key("response_curves");
        json.Raw("[");
        // Kept outside the loop over doses for the same reason as in CovarianceJson: the curves of
        // a second dose continue the same array and need a comma before them.
        bool first = true;
        for (const DoseAnalysis& dose : results.doses) {
            for (const ResponseCurve& curve : dose.curves) {
                json.Raw(first ? "\n    {" : ",\n    {");
                first = false;
                CurveJson(json, curve);
                json.Raw("}");
            }
        }
        json.Raw("]");
    }
    if (results.covariance) {
        json.Key("ancova");
        CovarianceJson(json, *results.covariance);
    }
}

namespace {

// The limits are strict and tried from the smallest up: 0.03 gives *, exactly 0.01 also gives *,
// and exactly 0.05 gives ns. Without a p the mark is empty, which keeps an untested row apart from
// one that is not significant.
std::string Mark(const std::optional<double>& p)
{
    return !p ? "" : *p < 0.001 ? "***" : *p < 0.01 ? "**" : *p < 0.05 ? "*" : "ns";
}

// Capitalises the first letter for the tables; the JSON keeps the name as it is. The cast to
// unsigned char is needed because toupper is undefined for a negative char, which a byte of a
// non-ASCII letter can be.
std::string ContrastName(std::string name)
{
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// The contrasts and the lack of fit as rows, after `lead` (a level's label, or nothing).
void ContrastRows(Draft& draft, const PolynomialContrasts& contrasts, const std::vector<std::string>& lead)
{
    // Each row is the `lead` cells followed by six more, the last being the significance mark
    // under the blank header. The caller's headers must match: six columns with an empty lead,
    // seven with a level's label. A missing p leaves both its cell and the mark blank.
    for (const PolynomialContrast& c : contrasts.contrasts) {
        std::vector<detail::Cell> row;
        for (const std::string& text : lead)
            row.push_back(T(text));
        row.insert(row.end(), {T(ContrastName(c.name)), W(c.df), N(Kind::Square, c.ss), N(Kind::Ratio, c.F),
                               c.p ? N(Kind::P, *c.p) : T(""), T(Mark(c.p))});
        draft.Add(std::move(row));
    }
    // The lack of fit comes after the contrasts because it is what they leave over, and it must
    // have the same six cells as they do.
    if (const std::optional<LackOfFit>& lack = contrasts.lackOfFit) {
        std::vector<detail::Cell> row;
        for (const std::string& text : lead)
            row.push_back(T(text));
        row.insert(row.end(), {T("Lack of fit"), W(lack->df), N(Kind::Square, lack->ss), N(Kind::Ratio, lack->F),
                               lack->p ? N(Kind::P, *lack->p) : T(""), T(Mark(lack->p))});
        draft.Add(std::move(row));
    }
}

// The doses as the labels spell them; many only counted, a title is no list.
std::string Doses(const FactorAnalysis& factor)
{
    // Up to and including 12 levels are listed, as in "doses 0, 50, 100"; 13 levels give "13
    // doses".
    constexpr std::size_t kListed = 12;
    if (factor.levels.size() > kListed)
        return std::to_string(factor.levels.size()) + " doses";
    std::string text = "doses ";
    // The 6 is the length of "doses ", so an unchanged size means that no label has been added and
    // no comma is due. Changing the prefix means changing this number with it.
    for (const LevelSummary& level : factor.levels)
        text += (text.size() == 6 ? "" : ", ") + level.label;
    return text;
}

// A coefficient to four decimals, whatever the tables' digits: they are
// read against each other, not against the data.
std::string Coefficient(double value, const TableOptions& options)
{
    // Four decimals round anything below 0.00005 in size to zero but keep its sign: -0.00003 would
    // print as -0.0000. The threshold is half of the last decimal, so values that still show a
    // digit are untouched.
    char text[32];
    // One that cancels to a rounding error is 0, not -0.
    std::snprintf(text, sizeof text, "%.4f", std::abs(value) < 5e-5 ? 0.0 : value);
    return WithDecimalSeparator(text, options.decimalSeparator);
}

// Builds two tables side by side in one pass over the curves: a row per fitted model, and a row
// per parameter of those models. A model that was not fitted has no row in either and is named in
// a note of the first table with its reason.
void CurveTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const DoseAnalysis& dose,
                 const Digits& d)
{
    const std::string name = Named(analysis, dose.dose.factor);
    // True if at least one curve has an economic dose, not merely if a price ratio was given; a
    // ratio at which no curve has such a dose leaves the three columns out. The headers and the
    // rows both depend on this flag and must keep the same number of cells.
    const bool priced = std::any_of(dose.curves.begin(), dose.curves.end(),
                                    [](const ResponseCurve& curve) { return curve.economicDose.has_value(); });
    Draft fits(d);
    fits.table.name = "Curves: " + name;
    fits.table.title = "Response curves of " + AnalysedResponse(analysis) + " to " + name +
                       ", fitted to its means by least squares";
    fits.table.headers = {"Model", "Residual SE", "df", "R²", "AIC", "Largest response at"};
    if (priced)
        for (const char* header : {"Economic dose", "95 % lower", "95 % upper"})
            fits.table.headers.emplace_back(header);
    Draft parameters(d);
    parameters.table.name = "Curve parameters: " + name;
    parameters.table.title = "Parameters of the response curves to " + name + ", with their standard errors";
    parameters.table.headers = {"Model", "Parameter", "Estimate", "SE"};
    for (const ResponseCurve& curve : dose.curves) {
        if (!curve.converged) {
            fits.table.notes.push_back(curve.model + ": not fitted: " + curve.note + ".");
            continue;
        }
        // The cell kinds choose the number format rather than name the quantity: R² is set like a
        // p, and the AIC and the doses like a ratio. An absent largest-response dose is passed on
        // as an empty optional, so the row keeps its full width.
        std::vector<detail::Cell> row{T(curve.model), N(Kind::Spread, curve.residualSe), W(curve.residualDf),
                                           N(Kind::P, curve.rSquared), N(Kind::Ratio, curve.aic),
                                           N(Kind::Ratio, curve.maxDose)};
        if (priced) {
            row.push_back(N(Kind::Ratio, curve.economicDose));
            // The bound is wrapped in std::optional because a plain double and nullopt have no
            // common type for the conditional. A curve without an interval still fills both
            // columns.
            row.push_back(N(Kind::Ratio, curve.economicDoseCi ? std::optional(curve.economicDoseCi->first)
                                                                : std::nullopt));
            row.push_back(N(Kind::Ratio, curve.economicDoseCi ? std::optional(curve.economicDoseCi->second)
                                                                : std::nullopt));
        }
        fits.Add(std::move(row));
        for (const CurveParameter& parameter : curve.parameters)
            parameters.Add({T(curve.model), T(parameter.name), N(Kind::Square, parameter.estimate),
                            N(Kind::Square, parameter.se)});
    }
    // Inserted at the front because the loop has already added the notes on unfitted models. The
    // reader thus gets the formulas, then the basis of the fit, then the models that failed, and
    // last the note on the economic dose.
    fits.table.notes.insert(
        fits.table.notes.begin(),
        {"linear a + b·x; quadratic a + b·x + c·x²; linear-plateau a + b·min(x, x0); quadratic-plateau a + "
         "b·min(x, x0) + c·min(x, x0)² with x0 = -b/(2c); mitscherlich a + b·(1 - exp(-c·x)).",
         "Fitted to the " + std::to_string(dose.dose.values.size()) +
             " means with equal weights: the standard errors are those of a fit to the means, not to the plots. "
             "AIC as R's: smaller is better."});
    if (priced)
        fits.table.notes.push_back("Economic dose: where the curve's slope falls to the price ratio; its interval "
                                   "by the delta method, t on the fit's residual df.");
    // Has to be worked out before the next statement, which moves `fits` away and its rows with
    // it. Where no model was fitted, the first table is still given for its notes, but a parameter
    // table without rows is not.
    const bool fitted = !fits.table.rows.empty() || std::any_of(dose.curves.begin(), dose.curves.end(),
                                                                 [](const ResponseCurve& c) { return c.converged; });
    tables.push_back(std::move(fits).Finish());
    if (fitted)
        tables.push_back(std::move(parameters).Finish());
}

}  // namespace

// Appends the tables dose by dose: the contrasts, those within the other factor's levels where
// there are such, then the curves. One Digits built from the whole analysis serves them all, so
// the same kind of figure is set alike throughout.
void DoseTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const TableOptions& options)
{
    if (!analysis.doseResults)
        return;
    const Digits d(analysis, options);
    for (const DoseAnalysis& dose : analysis.doseResults->doses) {
        const std::string name = Named(analysis, dose.dose.factor);
        // The dose analysis holds the values, but the labels as spelled and the error term are in
        // the factor's own analysis, so it is looked up by name. If it is not found, the title
        // simply ends after the factor's name.
        const auto factor = std::find_if(analysis.factors.begin(), analysis.factors.end(),
                                         [&](const FactorAnalysis& f) { return f.name == dose.dose.factor; });
        Draft contrasts(d);
        contrasts.table.name = "Contrasts: " + name;
        contrasts.table.title = "Orthogonal polynomial contrasts of " + name +
                                (factor != analysis.factors.end()
                                     ? " (" + Doses(*factor) + "), tested against " + factor->error
                                     : "");
        contrasts.table.headers = {"Contrast", "df", "SS", "F", "p", ""};
        ContrastRows(contrasts, dose.contrasts, {});
        std::string coefficients;
        for (const PolynomialContrast& c : dose.contrasts.contrasts) {
            // Makes one note per contrast, since the coefficients have no column. A contrast named
            // linear with -0.7071, 0 and 0.7071 reads "Coefficients, Linear: -0.7071 0.0000
            // 0.7071." with a point as decimal separator.
            std::string line = ContrastName(c.name) + ":";
            for (const double value : c.coefficients)
                line += " " + Coefficient(value, options);
            contrasts.table.notes.push_back("Coefficients, " + line + ".");
        }
        contrasts.table.notes.push_back("Coefficients from the doses themselves (R's contr.poly with these scores); "
                                        "lack of fit: what the contrasts leave of the factor's variation.");
        tables.push_back(std::move(contrasts).Finish());
        // Both conditions are needed: `within` supplies the rows, and the interaction is
        // dereferenced below to name the other factor.
        if (!dose.within.empty() && analysis.interaction) {
            const CellMeans& cells = *analysis.interaction;
            // The dose may be either the row or the column factor of the cell means; the other one
            // of the two heads the first column.
            const std::string other =
                Named(analysis, cells.rowFactor == dose.dose.factor ? cells.columnFactor : cells.rowFactor);
            Draft within(d);
            within.table.name = "Contrasts within " + other + ": " + name;
            within.table.title = "Orthogonal polynomial contrasts of " + name + " within each level of " + other +
                                 ", from the cell means";
            within.table.headers = {other, "Contrast", "df", "SS", "F", "p", ""};
            // The level's label goes in as the lead, repeated on each of its rows, which makes up
            // the seventh cell that these headers call for.
            for (const ContrastsWithin& level : dose.within)
                ContrastRows(within, level.contrasts, {level.level});
            tables.push_back(std::move(within).Finish());
        }
        CurveTables(tables, analysis, dose, d);
    }
}

// Each sentence begins with a space so that the result can be appended directly to a preceding
// text. The covariate comes before the doses, and the result is empty where the analysis has
// neither.
std::string MethodsText(const AccurateAnalysis& analysis)
{
    if (!analysis.doseResults)
        return {};
    std::string text;
    if (const std::optional<CovarianceAnalysis>& ancova = analysis.doseResults->covariance)
        text += " The responses were adjusted for the covariate " + ancova->covariate +
                " by analysis of covariance with one common slope (Table 1, Type III sums of squares); the means "
                "compared are adjusted to its mean, each pair with its own standard error, and the test of equal "
                "slopes is reported beside.";
    if (!analysis.doseResults->doses.empty())
        text += " The doses were analysed by orthogonal polynomial contrasts from their values and by response "
                "curves fitted by least squares to their means, with equal weights.";
    return text;
}

// Puts the adjusted results into a second AccurateAnalysis, has ResultTables set them, then
// renames the tables and slips the slope's table in right behind the main one. Does nothing
// without a covariance analysis.
void CovarianceTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis,
                      const TableOptions& options)
{
    if (!analysis.doseResults || !analysis.doseResults->covariance)
        return;
    const CovarianceAnalysis& ancova = *analysis.doseResults->covariance;
    // The adjusted analysis in the shape of an analysis of its own, so that
    // its table, means, letters and every comparison are set as the
    // analysis's own are.
    AccurateAnalysis adjusted;
    // The fields are copied one by one: the table and the factors come from the covariance
    // analysis, the rest from the original. Anything else that ResultTables is to use has to be
    // added here. `doseResults` is not among them; with it, this function run on `adjusted` would
    // build the same tables again.
    adjusted.design = analysis.design;
    adjusted.sizes = analysis.sizes;
    adjusted.alpha = analysis.alpha;
    adjusted.table = ancova.table;
    adjusted.totalSs = analysis.totalSs;
    adjusted.factors = ancova.factors;
    adjusted.observed = analysis.observed;  // the data's decimals, and the grand mean
    adjusted.labelledFactors = analysis.labelledFactors;
    adjusted.columnNames = analysis.columnNames;
    adjusted.response = analysis.response;
    adjusted.compareAlpha = analysis.compareAlpha;
    adjusted.control = analysis.control;
    const Digits d(analysis, options);
    const std::string covariate = ancova.covariate;
    std::vector<ResultTable> made = ResultTables(adjusted, options);
    // Tables are recognised by their exact names, so these literals must agree with those
    // ResultTables gives. If "Variance analysis" were renamed there, that table would be treated
    // as an ordinary adjusted one and the slope's table, which hangs on the new name, would not
    // appear.
    for (ResultTable& table : made) {
        if (table.name == "Assumptions")
            continue;
        if (table.name == "Variance analysis") {
            table.name = "Covariance analysis";
            table.title = "Analysis of covariance of " + AnalysedResponse(analysis) + " on " + covariate +
                          " (Type III: each source adjusted for the others and for " + covariate +
                          "); the analysis's main table";
        } else {
            // The suffix keeps these names distinct from those of the unadjusted tables, so that a
            // table X becomes "X (adjusted)". The title also gives the covariate value at which
            // the means are taken.
            table.name += " (adjusted)";
            table.title += ", adjusted to " + covariate + " = " + d(Kind::Mean, ancova.covariateMean) +
                           " (its mean)";
            // The means here are least-squares means because of the covariate, not because of lost
            // values, so the phrase is replaced inside the note and the rest of its wording stays.
            // Only the first occurrence in each note is changed.
            for (std::string& note : table.notes) {
                const std::string lost = "least-squares (lost values)";
                if (const std::size_t at = note.find(lost); at != std::string::npos)
                    note.replace(at, lost.size(), "adjusted for " + covariate);
            }
        }
        // After this move `table` can no longer be relied on for its name, which is why the test
        // that follows reads the name from the end of `tables`.
        tables.push_back(std::move(table));
        if (tables.back().name != "Covariance analysis")
            continue;
        Draft slope(d);
        slope.table.name = "Covariate: " + covariate;
        slope.table.title = "The common slope on " + covariate + " and the test of equal slopes";
        slope.table.headers = {"Test", "Estimate", "SE", "Statistic", "df", "p"};
        // The slope is tested on the residual df of the adjusted model, taken from the first
        // factor; without factors there is none to read and 0 is shown.
        const std::int32_t errorDf = ancova.factors.empty() ? 0 : ancova.factors.front().errorDf;
        // The statistic is the estimate over its standard error: a slope of 0.5 with an SE of 0.2
        // gives t = 2.5. It is written as text with its letter because the column holds a t in
        // this row and an F in the next.
        slope.Add({T("Slope on " + covariate), N(Kind::Square, ancova.slope), N(Kind::Square, ancova.slopeSe),
                   T("t = " + d(Kind::Ratio, ancova.slope / ancova.slopeSe)), W(errorDf), N(Kind::P, ancova.slopeP)});
        // The F has two df, which do not fit a whole-number cell, so they are joined as text, for
        // example "2, 9". The estimate and SE cells stay blank because this test compares several
        // slopes and has no single estimate.
        if (ancova.equalSlopes)
            slope.Add({T("Equal slopes"), T(""), T(""), T("F = " + d(Kind::Ratio, ancova.equalSlopes->F)),
                       T(std::to_string(ancova.equalSlopes->dfNum) + ", " + std::to_string(ancova.equalSlopes->dfDen)),
                       N(Kind::P, ancova.equalSlopes->p)});
        slope.table.notes.push_back("Equal slopes: the treatments × " + covariate +
                                    " interaction, which checks that one slope fits every treatment; reported, not "
                                    "used.");
        tables.push_back(std::move(slope).Finish());
    }
}

}  // namespace orvane::model::doses
