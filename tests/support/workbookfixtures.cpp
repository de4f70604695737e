/*
 * Writes test fixture files to disk: zip archives from named parts, an xlsx package assembled from
 * caller-supplied XML fragments, an ods package with its manifest, content and optional settings,
 * and plain byte files. xlsxPackage only builds the parts map, which the caller then passes to
 * writeZip, whereas writeOds builds and zips its own parts. Every writer reports failure by
 * throwing std::runtime_error, and TempDir throws the same way when its folder is not valid.
 */
#include "support/workbookfixtures.h"

#include <QFile>

#include <zip.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace dn::test {

// ZIP_TRUNCATE replaces any existing archive at path, and entries are added in the map's key
// order.
void writeZip(const QString &path, const ZipParts &parts)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot create zip");
    for (const auto &[name, content] : parts) {
        // The source borrows content without copying or freeing it. libzip reads the data at
        // zip_close, so parts must stay alive until then, which holds because parts is the
        // caller's argument.
        zip_source_t *source = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("cannot add zip entry");
    }
    // zip_close is where the archive is actually written, so write failures surface here.
    if (zip_close(zip) != 0)
        throw std::runtime_error("cannot write zip");
}

// Builds the parts for a one-sheet workbook named S from raw fragments inserted as given. The
// shared-string and styles parts, with their relationships, are added only when their fragment is
// non-empty, so an empty cellXfs also drops numFmts.
ZipParts xlsxPackage(const XlsxParts &p)
{
    const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    ZipParts parts;
    parts["[Content_Types].xml"] =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
    parts["_rels/.rels"] = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                           R"(<Relationship Id="rId1" Type=")"
        + rel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    parts["xl/workbook.xml"] = "<workbook" + ns + "><workbookPr " + p.workbookPr
        + R"(/><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                       R"(<Relationship Id="rId1" Type=")"
        + rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)";
    if (!p.sharedStrings.empty()) {
        rels += R"(<Relationship Id="rId2" Type=")" + rel + R"(sharedStrings" Target="sharedStrings.xml"/>)";
        parts["xl/sharedStrings.xml"] = "<sst" + ns + ">" + p.sharedStrings + "</sst>";
    }
    if (!p.cellXfs.empty()) {
        rels += R"(<Relationship Id="rId3" Type=")" + rel + R"(styles" Target="styles.xml"/>)";
        // A single cellStyleXfs entry with numFmtId 14 is always written alongside the caller's
        // cellXfs.
        parts["xl/styles.xml"] = "<styleSheet" + ns + "><numFmts>" + p.numFmts
            + R"(</numFmts><cellStyleXfs><xf numFmtId="14"/></cellStyleXfs><cellXfs>)" + p.cellXfs
            + "</cellXfs></styleSheet>";
    }
    parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    parts["xl/worksheets/sheet1.xml"] = "<worksheet" + ns + "><sheetData>" + p.sheetData + "</sheetData></worksheet>";
    return parts;
}

const char *const kOdsNamespaces =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")"
    R"( xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0")"
    R"( xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0")"
    R"( xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0")";

// Parts are kept in a vector rather than a map so that mimetype is the first entry in the archive.
// ODF requires mimetype to come first and to be stored uncompressed, which the loop below also
// ensures.
void writeOds(const QString &path, const OdsParts &p)
{
    static const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("mimetype", mimetype);
    parts.emplace_back("META-INF/manifest.xml",
                       std::string(R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest)") + kOdsNamespaces
                           + R"( manifest:version="1.3"><manifest:file-entry manifest:full-path="/" manifest:media-type=")"
                           + mimetype + R"("/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">)"
                           + p.manifestExtra + "</manifest:file-entry></manifest:manifest>");
    parts.emplace_back("content.xml", std::string(R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content)")
                                          + kOdsNamespaces + R"( office:version="1.3"><office:automatic-styles>)" + p.styles
                                          + "</office:automatic-styles><office:body><office:spreadsheet>" + p.tables
                                          + "</office:spreadsheet></office:body></office:document-content>");
    // settings.xml, which carries the ActiveTable view setting, is written only when activeTable
    // is non-empty.
    if (!p.activeTable.empty()) {
        parts.emplace_back("settings.xml",
                           std::string(R"(<?xml version="1.0" encoding="UTF-8"?><office:document-settings)") + kOdsNamespaces
                               + R"(><office:settings><config:config-item-set config:name="ooo:view-settings">)"
                                 R"(<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>)"
                                 R"(<config:config-item config:name="ViewId" config:type="string">view1</config:config-item>)"
                                 R"(<config:config-item config:name="ActiveTable" config:type="string">)"
                               + p.activeTable
                               + "</config:config-item></config:config-item-map-entry></config:config-item-map-indexed>"
                                 "</config:config-item-set></office:settings></office:document-settings>");
    }
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot create zip");
    for (const auto &[name, content] : parts) {
        zip_source_t *source = zip_source_buffer(zip, content.data(), content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
            throw std::runtime_error("cannot add zip entry");
        // Only mimetype is stored without compression; every other entry keeps the default.
        if (name == "mimetype")
            zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0)
        throw std::runtime_error("cannot write zip");
}

// Throws when the file cannot be opened or when fewer bytes are written than were given.
void writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write file");
}

// Throws if m_dir is not valid, so a constructed TempDir always has its folder.
TempDir::TempDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

} // namespace dn::test
