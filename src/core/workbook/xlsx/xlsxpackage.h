// Finding one's way through an xlsx/xlsm package: the relationships from the
// package root to the workbook and from it to the active worksheet, the
// shared strings and the styles, and what the workbook says about dates.
#pragma once

#include "workbook/sheet.h"

#include <string>
#include <string_view>
#include <vector>

namespace dn {

class ZipArchive;

struct XlsxParts {
    std::string workbook; // zip entry names
    std::string sheet; // the active worksheet
    std::string sharedStrings; // empty when the workbook has none
    std::string styles; // empty when the workbook has none
    bool date1904 = false;
};

// Throws WorkbookError: "not a workbook" when the package has no
// spreadsheet workbook, "has no worksheet", or "damaged".
XlsxParts locateXlsxParts(const ZipArchive &archive);

// The kind of number format of each cell format (cellXfs) of the styles
// part, indexed like the cells' "s" attribute.
std::vector<NumberFormatKind> readCellFormatKinds(const ZipArchive &archive, const std::string &stylesPart);

// The zip entry name that relationship target `target` of part `source`
// points to. Targets are relative to the source's folder or absolute
// ("/xl/worksheets/sheet1.xml"); "." and ".." are resolved, %XX decoded.
std::string resolveRelationshipTarget(std::string_view source, std::string_view target);

} // namespace dn
