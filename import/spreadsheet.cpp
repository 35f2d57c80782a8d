#include "import/spreadsheet.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>
#include <optional>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <utility>
#include <vector>

#include "designs/catalogue.h"
#include "stats/shown_text.h"

namespace orvane::import {
namespace {

// Below this a part's packing ratio is not looked at: small parts of
// repeated markup pack very well.
constexpr std::int64_t kRatioFloor = 1 << 20;
// How much of a label, a sheet's name or a reference a message shows.
constexpr std::size_t kShown = 40;
// Sheets named in a message that lists them.
constexpr std::size_t kListedSheets = 10;
// What an empty cell's markup is counted as. It takes no room in the table,
// but reading it takes time: a part of nothing but empty cells is refused
// after 16 million of them rather than read to its 256 MB.
constexpr std::int64_t kEmptyCellBytes = 16;

std::string Text(QStringView text)
{
    return text.toUtf8().toStdString();
}

// By its local name, whatever its prefix: the formats' own names do not clash.
// The attributes are looked at through a const list: a loop over the reader's
// own copy would detach it, copying them all for every cell.
QString Attribute(const QXmlStreamReader& xml, const char* name)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    for (const QXmlStreamAttribute& attribute : attributes) {
        if (attribute.name() == QLatin1StringView(name))
            return attribute.value().toString();
    }
    return {};
}

std::string Quoted(std::string_view text)
{
    return "'" + ShownText(text, kShown) + "'";
}

std::string PartName(const std::string& source, const QString& part)
{
    return source + ": its part " + ShownText(part.toStdString(), kShown);
}

// A part unpacked as the XML reader asks for it, so that no part is ever
// whole in memory. The sizes the archive states may lie: the bytes
// themselves are counted, and the reading stops at the limits.
class PartStream final : public QIODevice {
public:
    PartStream(QuaZip* zip, const QString& name, std::string source, std::int64_t packed)
        : file_(zip), name_(name), source_(std::move(source)), packed_(packed)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw Damaged();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    // Once the reader has stopped: the limit the part ran into, its damage,
    // or the reader's own error.
    void Check(const QXmlStreamReader& xml) const
    {
        if (!failure_.empty())
            throw ImportError(failure_);
        if (damaged_)
            throw Damaged();
        if (xml.hasError())
            throw ImportError(PartName(source_, name_) + " is malformed (line " + std::to_string(xml.lineNumber()) +
                              ", column " + std::to_string(xml.columnNumber()) + ": " +
                              ShownText(xml.errorString().toStdString(), 120) + ")");
    }

    // Nothing when the sizes are within the limits.
    static std::optional<std::string> Excess(std::int64_t unpacked, std::int64_t packed)
    {
        if (unpacked > kMaxPartBytes)
            return "unpacks to more than " + std::to_string(kMaxPartBytes >> 20) + " MB, more than a table may take";
        if (unpacked > kRatioFloor && unpacked / std::max<std::int64_t>(packed, 1) > kMaxPackingRatio)
            return "unpacks to more than " + std::to_string(kMaxPackingRatio) +
                   " times its packed size (a zip bomb)";
        return std::nullopt;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!failure_.empty() || damaged_ || ended_)
            return failure_.empty() && !damaged_ ? 0 : -1;
        const qint64 count = file_.read(data, maxSize);
        if (count < 0 || file_.getZipError() != 0) {
            damaged_ = true;
            return -1;
        }
        if (count == 0) {
            // Only a part read to its end has its checksum checked.
            ended_ = true;
            file_.close();
            damaged_ = file_.getZipError() != 0;
            return damaged_ ? -1 : 0;
        }
        unpacked_ += count;
        if (const auto excess = Excess(unpacked_, packed_)) {
            failure_ = PartName(source_, name_) + " " + *excess;
            return -1;
        }
        return count;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ImportError Damaged() const
    {
        return ImportError(PartName(source_, name_) + " cannot be unpacked (a damaged file)");
    }

    QuaZipFile file_;
    QString name_;
    std::string source_;
    std::int64_t packed_;
    std::int64_t unpacked_ = 0;
    std::string failure_;
    bool damaged_ = false;
    bool ended_ = false;
};

// A zip entry's compression method by its number (APPNOTE.TXT, 4.4.5).
std::string CompressionName(std::uint16_t method)
{
    switch (method) {
    case 9:
        return "Deflate64";
    case 12:
        return "BZIP2";
    case 14:
        return "LZMA";
    case 93:
        return "Zstandard";
    case 95:
        return "XZ";
    case 98:
        return "PPMd";
    default:
        return "compression method " + std::to_string(method);
    }
}

// The container's parts, one open at a time.
class Container {
public:
    Container(std::string_view bytes, std::string source)
        : data_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))),
          buffer_(&data_),
          zip_(&buffer_),
          source_(std::move(source))
    {
        if (!zip_.open(QuaZip::mdUnzip)) {
            // A password-protected workbook is an OLE compound file holding
            // the encrypted package beside its "EncryptionInfo" stream.
            if (bytes.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
                // The stream's name in the directory, UTF-16LE.
                const std::string_view info("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
                if (bytes.find(info) != std::string_view::npos)
                    throw ImportError(source_ + " is encrypted (a workbook with a password): save it without one");
                throw ImportError(source_ + " is not a spreadsheet of its kind: it is an old binary workbook (.xls); "
                                            "save it as .xlsx or .ods");
            }
            throw ImportError(source_ + " is not a spreadsheet: it is no zip archive");
        }
    }

    // Nothing when the part is absent.
    std::unique_ptr<PartStream> Open(const QString& name)
    {
        if (!zip_.setCurrentFile(name, QuaZip::csSensitive))
            return nullptr;
        QuaZipFileInfo64 info;
        if (!zip_.getCurrentFileInfo(&info))
            throw ImportError(PartName(source_, name) + " cannot be unpacked (a damaged file)");
        // Bit 0 of the general-purpose flags: the entry is encrypted.
        if ((info.flags & 1) != 0)
            throw ImportError(PartName(source_, name) + " is encrypted: save the spreadsheet without a password");
        // Stored and deflated, as spreadsheet programs write them; no other.
        if (info.method != 0 && info.method != 8)
            throw ImportError(PartName(source_, name) + " is packed by " + CompressionName(info.method) +
                              ", which cannot be read: save the spreadsheet again with the usual (deflate) "
                              "compression");
        const auto packed = static_cast<std::int64_t>(std::min<quint64>(info.compressedSize, INT64_MAX));
        const auto unpacked = static_cast<std::int64_t>(std::min<quint64>(info.uncompressedSize, INT64_MAX));
        if (const auto excess = PartStream::Excess(unpacked, packed))
            throw ImportError(PartName(source_, name) + " " + *excess);
        return std::make_unique<PartStream>(&zip_, name, source_, packed);
    }

    std::unique_ptr<PartStream> Required(const QString& name)
    {
        auto part = Open(name);
        if (!part)
            throw ImportError(source_ + " is not a spreadsheet of its kind: it has no " +
                              ShownText(name.toStdString(), kShown));
        return part;
    }

private:
    QByteArray data_;
    QBuffer buffer_;
    QuaZip zip_;
    std::string source_;
};

std::string ColumnName(std::int64_t column)
{
    std::string name;
    for (std::int64_t c = column + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name;
}

// Rows of a sheet, cell by cell, into a table: the first row that holds a
// value is the header, and its last value the last column. What the cells
// unpack to (repeated cells and rows, shared strings) is counted against
// kMaxSheetBytes before it is spent, so that a small file cannot ask for
// more.
class SheetRows {
public:
    explicit SheetRows(std::string source)
    {
        table_.source = std::move(source);
        table_.rowWord = "row";
        // A number stored as text may carry a decimal comma; a sheet has no separator it could be.
        table_.decimalComma = true;
    }

    const std::string& Source() const { return table_.source; }

    std::string At(std::int64_t row, std::int64_t column) const
    {
        return Source() + ", row " + std::to_string(row) + ", column " + ColumnName(column);
    }

    // Refused when `bytes` more would pass the budget; `where` names the cell.
    template <class Where>
    void Afford(std::int64_t bytes, Where where) const
    {
        if (bytes > kMaxSheetBytes - spent_)
            throw ImportError(where() + ": the cells unpack to more than " + std::to_string(kMaxSheetBytes >> 20) +
                              " MB, more than a table may take");
    }

    template <class Where>
    void Spend(std::int64_t bytes, Where where)
    {
        Afford(bytes, where);
        spent_ += bytes;
    }

    // A shared string's text, kept for the whole sheet.
    void KeepShared(const std::string& text)
    {
        Spend(static_cast<std::int64_t>(sizeof(std::string) + text.size()),
              [&] { return Source() + ": its shared strings"; });
    }

    // A cell of the row being read: its text over `repeats` columns from
    // `column` (from 0); a shared string is not copied. A cell given twice
    // keeps its last value.
    void Cell(std::int64_t row, std::int64_t column, std::int64_t repeats, std::string own,
              const std::string* shared = nullptr)
    {
        if (static_cast<std::int64_t>(cells_.size()) >= kMaxSheetColumns)
            throw ImportError(Source() + ", row " + std::to_string(row) + ": more than " +
                              std::to_string(kMaxSheetColumns) + " cells, more than a row may have");
        const auto bytes = static_cast<std::int64_t>(own.size());
        Spend(bytes, [&] { return At(row, column); });
        held_ += bytes;
        cells_.push_back({column, repeats, std::move(own), shared});
    }

    void EmptyCell(std::int64_t row, std::int64_t column)
    {
        Spend(kEmptyCellBytes, [&] { return At(row, column); });
    }

    bool RowHasCells() const { return !cells_.empty(); }

    // The row read, `count` times over (a row repeated) from row `number`.
    void EndRow(std::int64_t number, std::int64_t count = 1)
    {
        std::erase_if(cells_, [](const Entry& cell) { return cell.Text().empty(); });
        std::stable_sort(cells_.begin(), cells_.end(),
                         [](const Entry& a, const Entry& b) { return a.column < b.column; });
        const auto last = std::unique(cells_.rbegin(), cells_.rend(),
                                      [](const Entry& a, const Entry& b) { return a.column == b.column; });
        cells_.erase(cells_.begin(), last.base());
        if (!cells_.empty() && !haveHeader_) {
            const std::int64_t width = cells_.back().column + cells_.back().repeats;
            Spend(width * static_cast<std::int64_t>(sizeof(std::string)) + RowText(),
                  [&] { return Source() + ", row " + std::to_string(number); });
            table_.header.assign(static_cast<std::size_t>(width), std::string());
            for (const Entry& cell : cells_) {
                for (std::int64_t k = 0; k < cell.repeats; ++k)
                    table_.header[static_cast<std::size_t>(cell.column + k)] = cell.Text();
            }
            table_.headerNumber = number;
            haveHeader_ = true;
            ++number;
            --count;
        }
        if (!cells_.empty() && count > 0)
            DataRows(number, count);
        cells_.clear();
        spent_ -= held_;
        held_ = 0;
    }

    TextTable Finish()
    {
        if (!haveHeader_)
            throw ImportError(table_.source + " is empty: a table needs a header and rows");
        return std::move(table_);
    }

private:
    struct Entry {
        std::int64_t column;
        std::int64_t repeats;
        std::string own;
        const std::string* shared;
        std::string_view Text() const { return shared != nullptr ? std::string_view(*shared) : own; }
    };

    std::int64_t RowText() const
    {
        std::int64_t bytes = 0;
        for (const Entry& cell : cells_)
            bytes += static_cast<std::int64_t>(cell.Text().size()) * cell.repeats;
        return bytes;
    }

    void DataRows(std::int64_t number, std::int64_t count)
    {
        const auto width = static_cast<std::int64_t>(table_.header.size());
        const Entry& last = cells_.back();
        if (last.column + last.repeats > width)
            throw ImportError(At(number, std::max(last.column, width)) + ": a value beyond the header's last column");
        // A row takes each cell's place in the table and its text.
        const std::int64_t bytes = width * 8 + RowText();
        for (std::int64_t k = 0; k < count; ++k, ++number) {
            if (static_cast<std::int64_t>(table_.Rows()) >= kMaxValuesRead)
                throw ImportError(table_.source + " has more than " + std::to_string(kMaxValuesRead) +
                                  " rows, more than one run reads");
            Spend(bytes, [&] { return Source() + ", row " + std::to_string(number); });
            std::size_t next = 0;
            for (std::int64_t column = 0; column < width; ++column) {
                if (next < cells_.size() && column >= cells_[next].column + cells_[next].repeats)
                    ++next;
                if (next < cells_.size() && column >= cells_[next].column)
                    table_.Append(cells_[next].Text());
                table_.EndCell();
            }
            table_.EndRow(number);
        }
    }

    TextTable table_;
    bool haveHeader_ = false;
    std::vector<Entry> cells_;
    std::int64_t spent_ = 0;
    std::int64_t held_ = 0;  // by the row being read, given back at its end
};

std::string SheetSource(const std::string& source, const std::string& sheet)
{
    return source + ", sheet " + Quoted(sheet);
}

// The first names, and how many more there are.
std::string SheetList(const std::vector<std::string>& names, std::size_t count)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + Quoted(name);
    if (count > names.size())
        list += " and " + std::to_string(count - names.size()) + " more";
    return list;
}

[[noreturn]] void RowsBeyond(const std::string& source)
{
    throw ImportError(source + ": rows beyond row " + std::to_string(kMaxSheetRows) +
                      ", the last a sheet may have");
}

// ---- .xlsx

// The text of the element in hand, its phonetic runs left out.
std::string XlsxText(QXmlStreamReader& xml)
{
    std::string text;
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            phonetic += xml.name() == u"rPh";
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            phonetic -= xml.name() == u"rPh";
            break;
        case QXmlStreamReader::Characters:
            if (phonetic == 0)
                text += Text(xml.text());
            break;
        default:
            break;
        }
    }
    return text;
}

// "BC12" -> column 54 (from 0); nothing when the reference has no letters
// or names a column beyond the last.
std::optional<std::int64_t> ReferenceColumn(QStringView reference)
{
    std::int64_t column = 0;
    qsizetype i = 0;
    for (; i < reference.size(); ++i) {
        const char16_t c = reference[i].unicode();
        const int letter = c >= u'A' && c <= u'Z' ? c - u'A' : c >= u'a' && c <= u'z' ? c - u'a' : -1;
        if (letter < 0)
            break;
        column = column * 26 + letter + 1;
        if (column > kMaxSheetColumns)
            return std::nullopt;
    }
    if (i == 0)
        return std::nullopt;
    return column - 1;
}

QString SheetPart(Container& zip, const std::string& source, const std::string& wanted, std::string& name)
{
    const QString workbookPart = QStringLiteral("xl/workbook.xml");
    const QString relsPart = QStringLiteral("xl/_rels/workbook.xml.rels");
    std::vector<std::string> names;  // the first few, for a message
    std::size_t count = 0;
    std::optional<QString> relation;
    {
        const auto workbook = zip.Required(workbookPart);
        QXmlStreamReader xml(workbook.get());
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
                continue;
            std::string sheetName = Text(Attribute(xml, "name"));
            if (!relation && (wanted.empty() || sheetName == wanted)) {
                relation.emplace();
                const QXmlStreamAttributes attributes = xml.attributes();
                for (const QXmlStreamAttribute& attribute : attributes) {
                    if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                        *relation = attribute.value().toString();
                }
                name = sheetName;
            }
            if (names.size() < kListedSheets)
                names.push_back(std::move(sheetName));
            ++count;
        }
        workbook->Check(xml);
    }
    if (count == 0)
        throw ImportError(source + " has no sheet");
    if (!relation)
        throw ImportError(source + " has no sheet " + Quoted(wanted) + "; its sheets: " + SheetList(names, count));

    const auto rels = zip.Required(relsPart);
    QXmlStreamReader xml(rels.get());
    QString target;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship" &&
            Attribute(xml, "Id") == *relation)
            target = Attribute(xml, "Target");
    }
    rels->Check(xml);
    if (target.isEmpty())
        throw ImportError(source + ": sheet " + Quoted(name) + " has no part in the workbook's relationships");
    return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
}

std::vector<std::string> SharedStrings(Container& zip, SheetRows& rows)
{
    std::vector<std::string> strings;
    const auto part = zip.Open(QStringLiteral("xl/sharedStrings.xml"));
    if (!part)
        return strings;
    QXmlStreamReader xml(part.get());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            strings.push_back(XlsxText(xml));
            rows.KeepShared(strings.back());
        }
    }
    part->Check(xml);
    return strings;
}

TextTable ReadXlsxSheet(std::string_view bytes, const std::string& source, const std::string& sheet)
{
    Container zip(bytes, source);
    std::string name;
    const QString partName = SheetPart(zip, source, sheet, name);
    SheetRows rows(SheetSource(source, name));
    const std::vector<std::string> shared = SharedStrings(zip, rows);
    const auto part = zip.Required(partName);

    QXmlStreamReader xml(part.get());
    std::int64_t rowNumber = 0;
    std::int64_t column = -1;
    bool inRow = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"row" && inRow) {
            rows.EndRow(rowNumber);
            inRow = false;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const std::int64_t number = Attribute(xml, "r").toLongLong(&ok);
            rowNumber = ok && number > rowNumber ? number : rowNumber + 1;
            if (rowNumber > kMaxSheetRows)
                RowsBeyond(rows.Source());
            column = -1;
            inRow = true;
        } else if (xml.name() == u"c" && inRow) {
            const QString reference = Attribute(xml, "r");
            // A cell without a reference follows the one before it.
            const auto at = reference.isEmpty() ? std::optional<std::int64_t>(column + 1) : ReferenceColumn(reference);
            if (reference.isEmpty() && *at >= kMaxSheetColumns)
                throw ImportError(rows.Source() + ", row " + std::to_string(rowNumber) + ": cells beyond column " +
                                  ColumnName(kMaxSheetColumns - 1) + ", the last a sheet may have");
            if (!at || *at >= kMaxSheetColumns)
                throw ImportError(rows.Source() + ", row " + std::to_string(rowNumber) +
                                  ": a cell with the reference " + Quoted(Text(reference)));
            column = *at;
            const QString type = Attribute(xml, "t");
            std::string value, inlineText;
            // The cell's value, and an inline string's text.
            int depth = 1;
            while (depth > 0 && !xml.atEnd()) {
                const auto inner = xml.readNext();
                if (inner == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (inner == QXmlStreamReader::StartElement) {
                    if (xml.name() == u"v")
                        value = XlsxText(xml);
                    else if (xml.name() == u"is")
                        inlineText = XlsxText(xml);
                    else
                        ++depth;
                }
            }
            if (type == u"s") {
                bool ok = false;
                const qulonglong index = QString::fromStdString(value).toULongLong(&ok);
                if (!ok || index >= shared.size())
                    throw ImportError(rows.At(rowNumber, column) + ": shared string " + Quoted(value) +
                                      " does not exist");
                rows.Cell(rowNumber, column, 1, {}, &shared[static_cast<std::size_t>(index)]);
                continue;
            }
            if (type == u"inlineStr")
                value = std::move(inlineText);
            else if (type == u"b")
                value = value == "1" ? "TRUE" : value == "0" ? "FALSE" : value;
            if (value.empty())
                rows.EmptyCell(rowNumber, column);
            else
                rows.Cell(rowNumber, column, 1, std::move(value));
        }
    }
    part->Check(xml);
    return rows.Finish();
}

// ---- .ods

// A cell's displayed text: paragraphs, spaces, tabs and breaks. `room` is
// told the text's size as it grows, and refuses it when too large: a few
// bytes of markup stand for a kilobyte of spaces.
template <class Room>
std::string OdsText(QXmlStreamReader& xml, Room room)
{
    std::string text;
    int depth = 1;
    bool firstParagraph = true;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (xml.name() == u"p") {
                if (!firstParagraph)
                    text += '\n';
                firstParagraph = false;
            } else if (xml.name() == u"s") {
                bool ok = false;
                const int count = Attribute(xml, "c").toInt(&ok);
                const auto spaces = static_cast<std::size_t>(ok ? std::clamp(count, 1, 1024) : 1);
                room(text.size() + spaces);
                text.append(spaces, ' ');
            } else if (xml.name() == u"tab") {
                text += '\t';
            } else if (xml.name() == u"line-break") {
                text += '\n';
            } else if (xml.name() == u"annotation") {
                xml.skipCurrentElement();
                --depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            room(text.size() + static_cast<std::size_t>(xml.text().size()) * 3);
            text += Text(xml.text());
            break;
        default:
            break;
        }
    }
    return text;
}

std::int64_t Repeated(const QXmlStreamReader& xml, const char* attribute)
{
    bool ok = false;
    const qlonglong count = Attribute(xml, attribute).toLongLong(&ok);
    return ok && count > 0 ? count : 1;
}

// A document saved with a password keeps its manifest in the clear and its
// content encrypted: told so, rather than as malformed XML.
void RefuseEncryptedOds(Container& zip, const std::string& source)
{
    const auto manifest = zip.Open(QStringLiteral("META-INF/manifest.xml"));
    if (!manifest)
        return;
    QXmlStreamReader xml(manifest.get());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"encryption-data")
            throw ImportError(source + " is encrypted (a document with a password): save it without one");
    }
    // A damaged manifest leaves the content to tell what is wrong.
}

TextTable ReadOdsSheet(std::string_view bytes, const std::string& source, const std::string& sheet)
{
    Container zip(bytes, source);
    RefuseEncryptedOds(zip, source);
    const auto part = zip.Required(QStringLiteral("content.xml"));
    QXmlStreamReader xml(part.get());
    std::vector<std::string> names;  // the first few, for a message
    std::size_t count = 0;
    std::optional<SheetRows> rows;
    while (!xml.atEnd() && !rows) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"table")
            continue;
        std::string tableName = Text(Attribute(xml, "name"));
        ++count;
        if (sheet.empty() || tableName == sheet) {
            rows.emplace(SheetSource(source, tableName));
            break;
        }
        if (names.size() < kListedSheets)
            names.push_back(std::move(tableName));
        xml.skipCurrentElement();
    }
    part->Check(xml);
    if (!rows) {
        if (count == 0)
            throw ImportError(source + " has no sheet");
        throw ImportError(source + " has no sheet " + Quoted(sheet) + "; its sheets: " + SheetList(names, count));
    }

    // Within the chosen table: rows, perhaps in groups, until the table ends.
    std::int64_t rowNumber = 0;  // the last row read
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() != u"table-row") {
            if (xml.name() == u"table-column" || xml.name() == u"shapes" || xml.name() == u"named-expressions")
                xml.skipCurrentElement();
            else
                ++depth;
            continue;
        }
        if (rowNumber >= kMaxSheetRows)
            RowsBeyond(rows->Source());
        const std::int64_t rowRepeats = Repeated(xml, "number-rows-repeated");
        const std::int64_t row = rowNumber + 1;
        std::int64_t column = 0;
        while (xml.readNextStartElement()) {
            if (column >= kMaxSheetColumns)
                throw ImportError(rows->Source() + ", row " + std::to_string(row) + ": cells beyond column " +
                                  ColumnName(kMaxSheetColumns - 1) + ", the last a sheet may have");
            const std::int64_t repeats = Repeated(xml, "number-columns-repeated");
            const QString type = Attribute(xml, "value-type");
            std::string value;
            if (type == u"float" || type == u"percentage" || type == u"currency")
                value = Text(Attribute(xml, "value"));
            else if (type == u"boolean")
                value = Text(Attribute(xml, "boolean-value"));
            else if (type == u"date")
                value = Text(Attribute(xml, "date-value"));
            else if (type == u"time")
                value = Text(Attribute(xml, "time-value"));
            std::string shown = OdsText(xml, [&](std::size_t size) {
                rows->Afford(static_cast<std::int64_t>(size), [&] { return rows->At(row, column); });
            });
            if (value.empty())
                value = std::move(shown);
            if (!value.empty()) {
                if (repeats > kMaxSheetColumns - column)
                    throw ImportError(rows->Source() + ", row " + std::to_string(row) + ": values beyond column " +
                                      ColumnName(kMaxSheetColumns - 1) + ", the last a sheet may have");
                rows->Cell(row, column, repeats, std::move(value));
            } else {
                rows->EmptyCell(row, column);
            }
            column += std::min(repeats, kMaxSheetColumns - column);
        }
        if (xml.hasError())
            break;
        // Empty rows repeated to the sheet's end cost nothing; rows of values
        // stop at the sheet's last row.
        if (!rows->RowHasCells()) {
            rowNumber += std::min(rowRepeats, kMaxSheetRows);
            continue;
        }
        if (rowRepeats > kMaxSheetRows - rowNumber)
            RowsBeyond(rows->Source());
        rows->EndRow(row, rowRepeats);
        rowNumber += rowRepeats;
    }
    part->Check(xml);
    return rows->Finish();
}

}  // namespace

TextTable ReadXlsx(std::string_view bytes, const std::string& source, const std::string& sheet)
{
    const std::string shown = ShownText(source);
    return WithinMemory(shown, [&] { return ReadXlsxSheet(bytes, shown, sheet); });
}

TextTable ReadOds(std::string_view bytes, const std::string& source, const std::string& sheet)
{
    const std::string shown = ShownText(source);
    return WithinMemory(shown, [&] { return ReadOdsSheet(bytes, shown, sheet); });
}

TextTable ReadTableFile(const std::string& path, const TableFileOptions& options)
{
    if (!IsSpreadsheet(path)) {
        if (!options.sheet.empty())
            throw ImportError("a sheet is named, but " + ShownText(path) + " is no spreadsheet (.xlsx, .ods)");
        return ReadCsvFile(path, options.csv);
    }
    const std::string shown = ShownText(path);
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError("cannot open " + shown + ": " + ShownText(file.errorString().toStdString()));
    if (file.size() > kMaxPartBytes)
        throw ImportError(shown + " is larger than " + std::to_string(kMaxPartBytes >> 20) +
                          " MB, more than a table may take");
    const QByteArray bytes = WithinMemory(shown, [&] { return file.readAll(); });
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return EndsWithNoCase(path, ".ods") ? ReadOds(view, path, options.sheet) : ReadXlsx(view, path, options.sheet);
}

}  // namespace orvane::import
