// Spreadsheet containers built here from their parts as the spreadsheet
// programs write them: the cells' stored texts, the sheet chosen by name,
// and the hostile cases (a zip bomb, malformed XML, a file that is no zip).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "import/spreadsheet.h"
#include "table_cells.h"

namespace orvane {
namespace {

using testing::Cells;

using import::ImportError;
using import::TextTable;

// The parts zipped; `password` encrypts the one named `locked`.
std::string Zip(const std::vector<std::pair<QString, QByteArray>>& parts, const QString& locked = {},
                const char* password = nullptr)
{
    // The archive is written into memory: the buffer stores into this array, which therefore has
    // to outlive both the buffer and the QuaZip object declared after it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    {
        // The inner scope ends the archive's life before the bytes are copied out below. Closing
        // the zip is what appends its central directory; a copy taken earlier would be an archive
        // without an index.
        QuaZip zip(&buffer);
        EXPECT_TRUE(zip.open(QuaZip::mdCreate));
        for (const auto& [name, data] : parts) {
            QuaZipFile file(&zip);
            // QuaZip encrypts an entry when it is given a password and leaves it plain for a null
            // pointer, so one archive can mix a locked part with readable ones. The entry name has
            // to equal `locked` exactly.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), name == locked ? password : nullptr));
            file.write(data);
            file.close();
        }
        zip.close();
    }
    // Built from pointer and length, since zip data holds zero bytes and a string made from the
    // pointer alone would stop at the first of them.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The parts of a workbook with two sheets, "Notes" and "Trial 2"; `sheet2` becomes the content of
// the second. Shared strings are counted from 0: Treatment, Yield, N0, N50 and "2,5", unless the
// caller passes a table of its own in `shared`.
std::vector<std::pair<QString, QByteArray>> XlsxParts(const QByteArray& sheet2, const QByteArray& shared = {})
{
    // The way to "Trial 2" is deliberately indirect: its sheetId is 2, its relation is rId7, and
    // that relation's target is an absolute path to data.xml. A reader that guessed sheet2.xml
    // from the position would find nothing. "Notes" has a relative target, so both forms of path
    // are resolved. "Yield" is split over two formatted runs that must be joined, and the phonetic
    // text beside N0 must be left out.
    return {
        {"[Content_Types].xml", R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"xl/workbook.xml", R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Notes" sheetId="1" r:id="rId1"/><sheet name="Trial 2" sheetId="2" r:id="rId7"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/data.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
</Relationships>)"},
        {"xl/sharedStrings.xml", !shared.isEmpty() ? shared : QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">
<si><t>Treatment</t></si><si><r><rPr><b/></rPr><t>Yi</t></r><r><t xml:space="preserve">eld</t></r></si>
<si><t>N0</t><rPh sb="0" eb="1"><t>ignored</t></rPh></si><si><t>N50</t></si><si><t>2,5</t></si></sst>)")},
        {"xl/worksheets/sheet1.xml", R"(<?xml version="1.0"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>just notes</t></is></c></row></sheetData></worksheet>)"},
        {"xl/worksheets/data.xml", sheet2},
    };
}

// Each row stores its values in another way: shared strings by index, a number with all its
// digits, formulas with their cached results, an inline string, and a boolean. The second cell of
// row 6 has no reference and so follows B6 as C6. Rows 1, 4 and 8 are absent, and row 9 has a
// styled cell without a value.
const QByteArray kSheet = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="2" spans="2:3"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c></row>
<row r="3"><c r="B3" t="s"><v>2</v></c><c r="C3"><v>0.10000000000000001</v></c></row>
<row r="5"><c r="B5" t="s"><v>3</v></c><c r="C5"><f>C3*2</f><v>1.2E-2</v></c></row>
<row r="6"><c r="B6" t="inlineStr"><is><t>N50</t></is></c><c t="s"><v>4</v></c></row>
<row r="7"><c r="B7" t="str"><f>"N"&amp;"0"</f><v>N0</v></c><c r="C7" t="b"><v>1</v></c></row>
<row r="9"><c r="B9" s="1"/></row>
</sheetData></worksheet>)";

TEST(Xlsx, CellsAsStoredInTheNamedSheet)
{
    const TextTable table = import::ReadXlsx(Zip(XlsxParts(kSheet)), "trial.xlsx", "Trial 2");
    // Column A stays as an empty first column, because B2 is the leftmost cell used and positions
    // are kept. Numbers come back in their stored spelling, so 0.10000000000000001 is not
    // shortened to 0.1. The missing rows and the valueless row 9 give no table rows, which leaves
    // a header and four rows.
    EXPECT_EQ(Cells(table), (std::vector<std::vector<std::string>>{{"", "Treatment", "Yield"},
                                                                   {"", "N0", "0.10000000000000001"},
                                                                   {"", "N50", "1.2E-2"},
                                                                   {"", "N50", "2,5"},
                                                                   {"", "N0", "TRUE"}}));
    // Table rows count from 0 below the header, while names give the sheet's own numbers. Rows 0,
    // 1 and 2 are the sheet's 3, 5 and 6, as row 4 does not exist.
    EXPECT_EQ(table.RowName(2), "row 6");
    // File and sheet are joined here once; the number error further down starts with this same
    // text.
    EXPECT_EQ(table.source, "trial.xlsx, sheet 'Trial 2'");

    // The first sheet unless one is named; a missing one is named with the others.
    EXPECT_EQ(import::ReadXlsx(Zip(XlsxParts(kSheet)), "trial.xlsx").header,
              (std::vector<std::string>{"just notes"}));
    try {
        import::ReadXlsx(Zip(XlsxParts(kSheet)), "trial.xlsx", "Trial 3");
        // Reached only when no exception came; without it a reader that accepted the missing sheet
        // would pass unnoticed.
        ADD_FAILURE();
    } catch (const ImportError& error) {
        // The sheets are listed in the workbook's order, so the user can see the right spelling at
        // once.
        EXPECT_STREQ(error.what(), "trial.xlsx has no sheet 'Trial 3'; its sheets: 'Notes', 'Trial 2'");
    }

    // The response's errors name the sheet's row.
    try {
        import::Arrange("complete", table, {{"response", {"yield"}}, {"treatment", {"treatment"}}});
        ADD_FAILURE();
    } catch (const ImportError& error) {
        // The roles were asked for as "yield" and "treatment", yet the columns are found, and the
        // message spells 'Yield' as the header does. The value complained of is row 7's TRUE, not
        // the "2,5" that stands before it in row 6.
        EXPECT_STREQ(error.what(), "trial.xlsx, sheet 'Trial 2', row 7, column 'Yield': 'TRUE' is not a number");
    }
}

TEST(Ods, RepeatedCellsAndRowsAndStoredValues)
{
    // The sheet "Data" fills the full width: its header row has 1 + 2 + 1 + 16380 = 16384 cells,
    // of which four matter. Its rows come to 1 + 2 + 1 + 1 + 1048570 = 1048575, nearly all of them
    // empty filler. A reader that expanded repeats before looking at their content would build
    // billions of cells for a table of four columns.
    const QByteArray content = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">
<office:body><office:spreadsheet>
<table:table table:name="Empty"><table:table-row table:number-rows-repeated="1048576"><table:table-cell table:number-columns-repeated="16384"/></table:table-row></table:table>
<table:table table:name="Data"><table:table-column table:number-columns-repeated="3"/>
<table:table-header-rows><table:table-row><table:table-cell office:value-type="string"><text:p>Treat<text:s text:c="2"/>ment</text:p></table:table-cell><table:table-cell table:number-columns-repeated="2"/><table:table-cell><text:p>yield</text:p></table:table-cell><table:table-cell table:number-columns-repeated="16380"/></table:table-row></table:table-header-rows>
<table:table-row table:number-rows-repeated="2"><table:table-cell><text:p>A</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="1.5" table:number-columns-repeated="2"><text:p>1,50</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="-0.25"><text:p>-0,25</text:p></table:table-cell></table:table-row>
<table:table-row><table:covered-table-cell/></table:table-row>
<table:table-row><table:table-cell><text:p>B</text:p></table:table-cell><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="float" office:value="3" table:formula="of:=1+2"><text:p>3</text:p></table:table-cell></table:table-row>
<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
</table:table></office:spreadsheet></office:body></office:document-content>)";
    const std::string bytes = Zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                   {"content.xml", content}});
    const TextTable table = import::ReadOds(bytes, "trial.ods", "Data");
    // The element for two spaces becomes two spaces in the header. A number is taken from its
    // stored value, 1.5, and not from the displayed text "1,50". Both the row repeated twice and
    // the cell repeated twice are written out, while the row with just a covered cell disappears.
    EXPECT_EQ(Cells(table), (std::vector<std::vector<std::string>>{{"Treat  ment", "", "", "yield"},
                                                                   {"A", "1.5", "1.5", "-0.25"},
                                                                   {"A", "1.5", "1.5", "-0.25"},
                                                                   {"B", "", "", "3"}}));
    // The repeated row covers the sheet's rows 2 and 3 and the covered cell takes row 4, so the
    // third table row is row 5. Repeats and skipped rows both have to advance the count.
    EXPECT_EQ(table.RowName(2), "row 5");
    try {
        import::ReadOds(bytes, "trial.ods");
        ADD_FAILURE();
    } catch (const ImportError& error) {
        // With no sheet named, the first is read, here the one whose repeated cells are all blank.
        // It must be reported as empty instead of being skipped in favour of "Data".
        EXPECT_STREQ(error.what(), "trial.ods, sheet 'Empty' is empty: a table needs a header and rows");
    }
}

// The zip with the part `name` marked as packed by `method` (APPNOTE.TXT
// 4.4.5), in its local header and in the central directory.
std::string WithMethod(std::string zip, const std::string& name, std::uint16_t method)
{
    // Offsets in bytes from the start of each header. The entry's name follows the fixed part, 30
    // bytes long in a local header and 46 in a central one, so stepping back from a found name by
    // that length reaches the header's signature.
    constexpr std::size_t kLocalName = 30, kLocalMethod = 8, kCentralName = 46, kCentralMethod = 10;
    // The search goes on from one byte past each hit, because the name stands once before the data
    // and again in the central directory, and a reader may consult either.
    for (std::size_t at = zip.find(name); at != std::string::npos; at = zip.find(name, at + 1)) {
        const bool local = at >= kLocalName && zip.compare(at - kLocalName, 4, "PK\x03\x04") == 0;
        const bool central = at >= kCentralName && zip.compare(at - kCentralName, 4, "PK\x01\x02") == 0;
        // For a hit that is neither kind of header this subtraction may wrap around, being
        // unsigned. The result is used only under the test below, which rules that case out.
        const std::size_t field = local ? at - kLocalName + kLocalMethod : at - kCentralName + kCentralMethod;
        if (local || central) {
            // Zip fields are little-endian, low byte first: method 93 is written as 0x5D, 0x00.
            // Only the label changes; the packed data stays as it was, so the reader has to refuse
            // by the label before it tries to unpack.
            zip[field] = static_cast<char>(method & 0xFF);
            zip[field + 1] = static_cast<char>(method >> 8);
        }
    }
    return zip;
}

TEST(Spreadsheets, HostileContainersEndWithAClearError)
{
    const std::string kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The length is spelled out because every second byte is zero: 14 letters of two bytes each
    // make 28. This name is the sole difference in kind between the first two compound files
    // below, and it decides whether the user is told of a password or of an old format.
    const std::string kEncryptionInfo("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
    // Each message is a fragment that the error must contain. The bomb is 16 MB of spaces: deflate
    // reaches about 1032 to 1 at best, so one repeated byte just passes the limit of 1000. XFD is
    // column 24 * 676 + 6 * 26 + 4 = 16384, so the cell without a reference after XFD1 would be
    // the 16385th.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not a zip", "is not a spreadsheet: it is no zip archive"},
        // A workbook saved with a password is an OLE compound file; so is an old .xls.
        {kCompound + std::string(500, '\0') + kEncryptionInfo + std::string(500, '\0'),
         "trial.xlsx is encrypted (a workbook with a password): save it without one"},
        {kCompound + std::string(1000, '\0'),
         "trial.xlsx is not a spreadsheet of its kind: it is an old binary workbook (.xls); save it as .xlsx or .ods"},
        {Zip(XlsxParts(kSheet), "xl/worksheets/data.xml", "secret"),
         "its part xl/worksheets/data.xml is encrypted: save the spreadsheet without a password"},
        {WithMethod(Zip(XlsxParts(kSheet)), "xl/worksheets/data.xml", 14),
         "its part xl/worksheets/data.xml is packed by LZMA, which cannot be read: save the spreadsheet again with "
         "the usual (deflate) compression"},
        {WithMethod(Zip(XlsxParts(kSheet)), "xl/workbook.xml", 93), "its part xl/workbook.xml is packed by Zstandard"},
        // Cells without a reference follow the one before, up to the last column.
        {Zip(XlsxParts(R"(<worksheet><sheetData><row><c r="XFD1"><v>1</v></c><c><v>2</v></c></row></sheetData></worksheet>)")),
         "trial.xlsx, sheet 'Trial 2', row 1: cells beyond column XFD, the last a sheet may have"},
        {Zip({{"content.xml", "<a>"}}), "trial.xlsx is not a spreadsheet of its kind: it has no xl/workbook.xml"},
        {Zip(XlsxParts("<worksheet><sheetData><row><c><v>1</v></c></row>")),
         "its part xl/worksheets/data.xml is malformed (line 1"},
        {Zip(XlsxParts(QByteArray(16 << 20, ' '))), "unpacks to more than 1000 times its packed size (a zip bomb)"},
        {Zip(XlsxParts(R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>9</v></c></row></sheetData></worksheet>)")),
         "row 1, column A: shared string '9' does not exist"},
        {Zip(XlsxParts(R"(<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="B2"><v>1</v></c></row></sheetData></worksheet>)")),
         "trial.xlsx, sheet 'Trial 2', row 2, column B: a value beyond the header's last column"},
    };
    for (const auto& [bytes, message] : cases) {
        // The expected fragment labels a failure, as the cases have no names and the bytes would
        // tell nobody which one broke.
        SCOPED_TRACE(message);
        try {
            import::ReadXlsx(bytes, "trial.xlsx", "Trial 2");
            ADD_FAILURE();
        } catch (const ImportError& error) {
            // A search rather than an equality, since some messages end in the XML parser's own
            // words; the full text is printed when the fragment is missing.
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// A sheet "S" of these rows.
std::string Ods(const QByteArray& rows)
{
    // The two parts that the limit cases need. `rows` goes in as raw markup, so it must be well
    // formed and use the prefixes declared here.
    return Zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                {"content.xml", R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                                R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                                R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
                                R"(<office:body><office:spreadsheet><table:table table:name="S">)" +
                                    rows + "</table:table></office:spreadsheet></office:body></office:document-content>"}});
}

// The space after the tag name stays even when `attributes` is empty. The limit cases rely on it:
// they replace "<table:table-cell " to slip a repeat count into a finished cell. `text` is not
// escaped, so markup such as a run of spaces can be passed.
QByteArray Cell(const QByteArray& attributes, const QByteArray& text = {})
{
    return "<table:table-cell " + attributes + "><text:p>" + text + "</text:p></table:table-cell>";
}

QByteArray Row(const QByteArray& attributes, const QByteArray& cells)
{
    return "<table:table-row " + attributes + ">" + cells + "</table:table-row>";
}

// A document saved with a password: its manifest says so, its content is no XML.
TEST(Ods, EncryptedDocumentSaysSo)
{
    // The content part is 11 bytes that no XML parser accepts. The expected message speaks of the
    // password, so the manifest's encryption entry has to win over the malformed content;
    // otherwise the user would be told that the file is damaged.
    const std::string encrypted =
        Zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
             {"META-INF/manifest.xml",
              R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
              R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">)"
              R"(<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="x"/>)"
              R"(</manifest:file-entry></manifest:manifest>)"},
             {"content.xml", QByteArray("\x8f\x03\xa1 not XML", 11)}});
    try {
        import::ReadOds(encrypted, "trial.ods", "");
        ADD_FAILURE() << "read";
    } catch (const ImportError& error) {
        EXPECT_STREQ(error.what(), "trial.ods is encrypted (a document with a password): save it without one");
    }
}

// A sheet of a few hundred bytes may stand for 2^63 cells, or a quarter of a
// megabyte of text thousands of times over: counts, positions and the text
// they unpack to are checked before they are used or spent.
TEST(Spreadsheets, RepeatsAndReferencesWithinTheLimits)
{
    const QByteArray a = Cell("", "a");
    // This is 2^63 - 1, the largest signed 64-bit number. Adding even one cell or row to it
    // overflows, so a position has to be compared with the limit before the sum is made.
    const QByteArray huge = "9223372036854775807";
    // A quarter of a megabyte of spaces in 6 KB of markup.
    const QByteArray quarter = Cell("", QByteArray("<text:s text:c=\"1024\"/>").repeated(256));
    // The cells carry no references and so take consecutive columns. All 2000 point to one shared
    // string, which the file stores once but the table would have to hold 2000 times.
    const QByteArray manyShared = QByteArray(R"(<c t="s"><v>0</v></c>)").repeated(2000);
    struct Hostile {
        const char* name;
        std::string bytes;
        bool ods;
        std::string message;  // empty: read, as far as the sheet goes
    };
    // The text sizes, worked out: a quarter megabyte is 256 * 1024 = 262144 bytes, so 1024 copies
    // make 256 MB. Both 2000 and 1200 columns exceed that within one row, hence the errors at row
    // 1 and, below a header, at row 2. For positions, 1 + 16383 + 1 cells make 16385, one too
    // many, and XFE is the column after XFD.
    const std::vector<Hostile> cases{
        {"empty_cells_to_the_end_of_time", Ods(Row("", a + Cell("table:number-columns-repeated=\"" + huge + "\""))),
         true, ""},
        {"a_value_to_the_end_of_time", Ods(Row("", a + Cell("table:number-columns-repeated=\"" + huge + "\"", "b"))),
         true, "trial.ods, sheet 'S', row 1: values beyond column XFD, the last a sheet may have"},
        {"cells_beyond_the_last_column",
         Ods(Row("", a + Cell("table:number-columns-repeated=\"16383\"") + Cell(""))), true,
         "trial.ods, sheet 'S', row 1: cells beyond column XFD, the last a sheet may have"},
        {"rows_of_values_to_the_end_of_time",
         Ods(Row("", a) + Row("table:number-rows-repeated=\"" + huge + "\"", Cell("", "1"))), true,
         "trial.ods, sheet 'S': rows beyond row 1048576, the last a sheet may have"},
        {"a_quarter_megabyte_over_2000_columns", Ods(Row("", QByteArray(quarter).replace("<table:table-cell ",
                                                                        "<table:table-cell table:number-columns-repeated=\"2000\" "))),
         true, "trial.ods, sheet 'S', row 1: the cells unpack to more than 256 MB, more than a table may take"},
        {"a_quarter_megabyte_over_1200_columns_below_the_header",
         Ods(Row("", Cell("table:number-columns-repeated=\"1200\"", "a")) +
             Row("table:number-rows-repeated=\"2\"", QByteArray(quarter).replace("<table:table-cell ",
                                                                               "<table:table-cell table:number-columns-repeated=\"1200\" "))),
         true, "trial.ods, sheet 'S', row 2: the cells unpack to more than 256 MB, more than a table may take"},
        {"a_shared_quarter_megabyte_2000_times",
         Zip(XlsxParts("<worksheet><sheetData><row>" + manyShared + "</row></sheetData></worksheet>",
                       "<sst><si><t>" + QByteArray(1 << 18, 'x') + "</t></si></sst>")),
         false, "trial.xlsx, sheet 'Trial 2', row 1: the cells unpack to more than 256 MB, more than a table may take"},
        {"a_row_beyond_the_last",
         Zip(XlsxParts(R"(<worksheet><sheetData><row r="1048576"><c><v>1</v></c></row><row/></sheetData></worksheet>)")),
         false, "trial.xlsx, sheet 'Trial 2': rows beyond row 1048576, the last a sheet may have"},
        {"a_row_numbered_2^63",
         Zip(XlsxParts(R"(<worksheet><sheetData><row r="9223372036854775807"><c><v>1</v></c></row></sheetData></worksheet>)")),
         false, "trial.xlsx, sheet 'Trial 2': rows beyond row 1048576, the last a sheet may have"},
        {"a_reference_beyond_the_last_column",
         Zip(XlsxParts(R"(<worksheet><sheetData><row><c r="XFE1"><v>1</v></c></row></sheetData></worksheet>)")), false,
         "trial.xlsx, sheet 'Trial 2', row 1: a cell with the reference 'XFE1'"},
        {"a_reference_of_other_letters",
         Zip(XlsxParts("<worksheet><sheetData><row><c r=\"\xc3\x9f" "1\"><v>1</v></c></row></sheetData></worksheet>")),
         false, "trial.xlsx, sheet 'Trial 2', row 1: a cell with the reference '\xc3\x9f" "1'"},
        {"more_cells_than_columns",
         Zip(XlsxParts("<worksheet><sheetData><row>" + QByteArray(R"(<c r="A1"><v>1</v></c>)").repeated(16385) +
                       "</row></sheetData></worksheet>")),
         false, "trial.xlsx, sheet 'Trial 2', row 1: more than 16384 cells, more than a row may have"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TextTable table =
                c.ods ? import::ReadOds(c.bytes, "trial.ods") : import::ReadXlsx(c.bytes, "trial.xlsx", "Trial 2");
            // A table that was read is right only for the case with an empty message; for the
            // others this line fails and shows the error that should have come.
            EXPECT_EQ(c.message, "");
            // The endless empty cells after "a" add no columns, so one cell is the entire table.
            EXPECT_EQ(Cells(table), (std::vector<std::vector<std::string>>{{"a"}}));
        } catch (const ImportError& error) {
            // Compared in full, unlike the container cases above, so the row number and the stated
            // limit are checked as well.
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace orvane
