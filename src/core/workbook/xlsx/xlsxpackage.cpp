/*
 * Finds the parts needed to read the active sheet of an xlsx package. The package relationships
 * name the workbook part. The workbook part gives the date system, the active tab and each sheet's
 * relationship id. The workbook's relationships map that id to the sheet part and also locate the
 * shared strings and styles. readCellFormatKinds maps each cellXfs entry to a number format kind,
 * using a custom format first and a built-in one otherwise. Every list is capped at
 * kPackageListEntries.
 */
#include "workbook/xlsx/xlsxpackage.h"

#include "base/errors.h"
#include "workbook/numberformat.h"
#include "workbook/readlimits.h"
#include "workbook/xml/xmlparser.h"
#include "workbook/zip/ziparchive.h"

#include <charconv>
#include <cstring>
#include <map>

namespace dn {

namespace {

struct Relationship {
    std::string id;
    std::string type;
    std::string target; // resolved entry name
};

// The suffix must follow a '/', so "worksheet" matches ".../relationships/worksheet" while "sheet"
// does not match ".../chartsheet".
bool typeIs(const std::string &type, std::string_view suffix)
{
    // Transitional and strict OOXML differ in the namespace, not the last segment.
    return type.size() > suffix.size() && std::string_view(type).ends_with(suffix)
        && type[type.size() - suffix.size() - 1] == '/';
}

// A list longer than a workbook can have: the part is refused.
class BoundedHandler : public XmlHandler {
protected:
    // Reports through fail() on the handler that overflowed.
    static void tooMany(BoundedHandler *handler)
    {
        handler->fail(QStringLiteral("it lists more than %1 entries").arg(limits::kPackageListEntries));
    }
};

class RelationshipsHandler : public BoundedHandler {
public:
    RelationshipsHandler(std::string source) : m_source(std::move(source)) {}
    std::vector<Relationship> relationships;

    void startElement(std::string_view name, const char **attributes) override
    {
        if (name != "Relationship")
            return;
        const char *id = attribute(attributes, "Id");
        const char *type = attribute(attributes, "Type");
        const char *target = attribute(attributes, "Target");
        const char *mode = attribute(attributes, "TargetMode");
        // Entries without Id, Type or Target are skipped, and so are external targets, since they
        // name no entry in the archive.
        if (!id || !type || !target || (mode && std::strcmp(mode, "External") == 0))
            return;
        if (relationships.size() >= limits::kPackageListEntries)
            return tooMany(this);
        // The target is resolved against the part whose relationships these are.
        relationships.push_back({id, type, resolveRelationshipTarget(m_source, target)});
    }
    void endElement(std::string_view) override {}

private:
    std::string m_source;
};

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "" gives "_rels/.rels", the package's
// own relationships.
std::string relationshipsPartOf(const std::string &part)
{
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}

// Relationships of `part`; none when the package has no relationships part for it.
std::vector<Relationship> readRelationships(const ZipArchive &archive, const std::string &part)
{
    const auto index = archive.find(relationshipsPartOf(part));
    if (!index)
        return {};
    RelationshipsHandler handler(part);
    parseXmlEntry(archive, *index, handler);
    return std::move(handler.relationships);
}

class WorkbookHandler : public BoundedHandler {
public:
    bool date1904 = false;
    int activeTab = 0;
    std::vector<std::string> sheetIds;

    void startElement(std::string_view name, const char **attributes) override
    {
        if (name == "workbookPr") {
            const char *value = attribute(attributes, "date1904");
            // Only "1" or "true" count. A later workbookPr replaces an earlier value.
            date1904 = value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
        } else if (name == "workbookView" && !m_sawView) {
            m_sawView = true;
            if (const char *value = attribute(attributes, "activeTab")) {
                int tab = 0;
                const auto end = value + std::strlen(value);
                // The whole value must parse, and a negative tab is ignored.
                if (std::from_chars(value, end, tab).ptr == end && tab >= 0)
                    activeTab = tab;
            }
        } else if (name == "sheet") {
            const char *id = relationshipId(attributes);
            if (sheetIds.size() >= limits::kPackageListEntries)
                return tooMany(this);
            // A sheet without an id keeps an empty entry, so positions still line up with
            // activeTab.
            sheetIds.push_back(id ? id : "");
        }
    }
    void endElement(std::string_view) override {}

private:
    bool m_sawView = false;
};

class StylesHandler : public BoundedHandler {
public:
    std::map<int, NumberFormatKind> customKinds;
    std::vector<int> xfFormatIds;

    void startElement(std::string_view name, const char **attributes) override
    {
        if (name == "numFmt") {
            const int id = number(attribute(attributes, "numFmtId"));
            const char *code = attribute(attributes, "formatCode");
            // The cap is checked before the insert. A repeated id overwrites the earlier kind.
            if (customKinds.size() >= limits::kPackageListEntries)
                return tooMany(this);
            // number() returns -1 for an unparseable id, so such formats are dropped.
            if (id >= 0 && code)
                customKinds[id] = numberFormatKind(code);
        } else if (name == "cellXfs") {
            m_inCellXfs = true;
        } else if (name == "xf" && m_inCellXfs) {
            if (xfFormatIds.size() >= limits::kPackageListEntries)
                return tooMany(this);
            xfFormatIds.push_back(number(attribute(attributes, "numFmtId")));
        }
    }
    void endElement(std::string_view name) override
    {
        if (name == "cellXfs")
            m_inCellXfs = false;
    }

private:
    static int number(const char *value)
    {
        int n = 0;
        if (!value)
            return 0;
        const auto end = value + std::strlen(value);
        // An absent attribute gives 0. Text that is not wholly a number gives -1.
        return std::from_chars(value, end, n).ptr == end ? n : -1;
    }
    bool m_inCellXfs = false;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // OR-ing 0x20 lower-cases A to F, so both cases of hex digits are accepted.
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

std::string resolveRelationshipTarget(std::string_view source, std::string_view target)
{
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        // %HH is decoded only when two hex digits follow the percent sign. A lone '%' is kept as
        // it is.
        if (target[i] == '%' && i + 2 < target.size() && hexDigit(target[i + 1]) >= 0 && hexDigit(target[i + 2]) >= 0) {
            decoded += char(hexDigit(target[i + 1]) * 16 + hexDigit(target[i + 2]));
            i += 2;
        } else {
            decoded += target[i] == '\\' ? '/' : target[i];
        }
    }
    std::string path;
    // A leading slash makes the target relative to the package root, not to the source.
    if (decoded.starts_with('/')) {
        path = decoded;
    } else {
        const std::size_t slash = source.rfind('/');
        // For "xl/workbook.xml" and "worksheets/sheet1.xml", this gives
        // "xl/worksheets/sheet1.xml".
        path = std::string(slash == std::string_view::npos ? std::string_view() : source.substr(0, slash + 1)) + decoded;
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Using <= also handles the last segment. Empty and "." segments are dropped, and ".." removes
    // one segment but never climbs above the root.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string &segment : segments)
        result += (result.empty() ? "" : "/") + segment;
    return result;
}

XlsxParts locateXlsxParts(const ZipArchive &archive)
{
    const QString notAWorkbook = QStringLiteral("not a workbook (unknown file format)");
    XlsxParts parts;
    // The first officeDocument relationship names the workbook.
    for (const Relationship &r : readRelationships(archive, "")) {
        if (typeIs(r.type, "officeDocument")) {
            parts.workbook = r.target;
            break;
        }
    }
    const auto workbookIndex = parts.workbook.empty() ? std::nullopt : archive.find(parts.workbook);
    if (!workbookIndex)
        throw WorkbookError(archive.path(), notAWorkbook);
    if (std::string_view(parts.workbook).ends_with(".bin"))
        throw WorkbookError(archive.path(), QStringLiteral("binary .xlsb workbooks are not supported"));

    WorkbookHandler workbook;
    parseXmlEntry(archive, *workbookIndex, workbook);
    parts.date1904 = workbook.date1904;
    if (workbook.sheetIds.empty())
        throw WorkbookError(archive.path(), QStringLiteral("the workbook has no worksheet"));
    // An activeTab past the last sheet falls back to the first sheet.
    const std::size_t active = std::size_t(workbook.activeTab) < workbook.sheetIds.size() ? std::size_t(workbook.activeTab) : 0;
    const std::string &sheetId = workbook.sheetIds[active];

    const Relationship *sheet = nullptr;
    const std::vector<Relationship> relationships = readRelationships(archive, parts.workbook);
    // The id is tested first, so the sheet's own relationship is never taken for shared strings or
    // styles. The last matching part that exists wins.
    for (const Relationship &r : relationships) {
        if (r.id == sheetId)
            sheet = &r;
        else if (typeIs(r.type, "sharedStrings") && archive.find(r.target))
            parts.sharedStrings = r.target;
        else if (typeIs(r.type, "styles") && archive.find(r.target))
            parts.styles = r.target;
    }
    if (!sheet || !archive.find(sheet->target))
        archive.damaged(QStringLiteral("the active sheet's part is missing"));
    if (!typeIs(sheet->type, "worksheet"))
        throw WorkbookError(archive.path(), QStringLiteral("the active sheet is not a worksheet (a chart or dialog sheet)"));
    parts.sheet = sheet->target;
    return parts;
}

std::vector<NumberFormatKind> readCellFormatKinds(const ZipArchive &archive, const std::string &stylesPart)
{
    const auto index = archive.find(stylesPart);
    // Without a styles part the table is empty, so every cell format reads as General.
    if (!index)
        return {};
    StylesHandler styles;
    parseXmlEntry(archive, *index, styles);
    std::vector<NumberFormatKind> kinds;
    kinds.reserve(styles.xfFormatIds.size());
    for (int id : styles.xfFormatIds) {
        const auto custom = styles.customKinds.find(id);
        // Custom formats override built-in ones with the same id.
        kinds.push_back(custom != styles.customKinds.end() ? custom->second : builtinNumberFormatKind(id));
    }
    return kinds;
}

} // namespace dn
