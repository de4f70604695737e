// Small workbooks written by the tests themselves: zip packages put together
// part by part (for what spreadsheet writers never produce) and a temporary
// folder that disappears with the test.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace dn::test {

// Zip entries by name; the map keeps the names ordered and unique.
using ZipParts = std::map<std::string, std::string>;

// Writes `parts` into a zip file at `path` (deflated).
void writeZip(const QString &path, const ZipParts &parts);

// The parts of a minimal xlsx package with one worksheet whose <sheetData>
// holds `sheetData`. Optional: shared strings (the <si> items), cell formats
// (the <xf> items and <numFmt> items of the styles part), workbookPr attributes.
struct XlsxParts {
    std::string sheetData = {};
    std::string sharedStrings = {}; // empty: no shared-strings part
    std::string numFmts = {};
    std::string cellXfs = {}; // empty: no styles part
    std::string workbookPr = {};
};
ZipParts xlsxPackage(const XlsxParts &parts);

// The parts of an OpenDocument spreadsheet: content.xml with `tables` (the
// <table:table> elements) in its <office:spreadsheet>, `styles` in its
// automatic styles, settings.xml naming `activeTable` (none when empty), and
// a manifest (with `manifestExtra` inside its root).
struct OdsParts {
    std::string tables = {};
    std::string activeTable = {};
    std::string styles = {};
    std::string manifestExtra = {};
};
// Writes the package as spreadsheet programs do: "mimetype" first, stored.
void writeOds(const QString &path, const OdsParts &parts);
// The namespace declarations content.xml needs.
extern const char *const kOdsNamespaces;

// Writes `bytes` into a file.
void writeFile(const QString &path, const std::string &bytes);

class TempDir {
public:
    TempDir();
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace dn::test
