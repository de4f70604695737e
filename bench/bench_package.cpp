/*
 * Assembles the finished spreadsheet packages. The fixed XML parts of the .xlsx are
 * namespace-scope strings, and Archive wraps one libzip handle so that every failure becomes a
 * std::runtime_error and an unfinished archive is discarded. writePackage adds the fixed parts
 * from memory and the worksheet and shared strings from the files the generator streamed;
 * writeOdsPackage does the same for content.xml. libzip reads every buffer and file only when
 * close() writes the archive, so the strings must outlive that call and the part files must be
 * complete and closed before either function runs.
 */
#include "bench_package.h"

#include <zip.h>

#include <stdexcept>

namespace bench {
namespace {

// Each part added in writePackage outside _rels needs an Override here under its path with a
// leading slash, so adding a part means adding it both here and to the archive.
const std::string contentTypes = std::string(xmlDeclaration) +
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

// Relationship Ids only have to be unique within this one file, so their order here does not
// matter.
const std::string packageRels = std::string(xmlDeclaration) +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

// The sheet's r:id="rId1" must match the Id in workbookRels that targets worksheets/sheet1.xml,
// and its name matches the title in appProps and the table name in the ODS content.
const std::string workbook = std::string(xmlDeclaration) + "<workbook xmlns=\"" +
    std::string(mainNamespace) +
    "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"28800\" windowHeight=\"12300\" activeTab=\"0\"/></bookViews>"
    "<sheets><sheet name=\"Artikel\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "<calcPr calcId=\"191029\"/></workbook>";

// Targets resolve relative to xl/, the folder of workbook.xml, so worksheets/sheet1.xml names the
// part xl/worksheets/sheet1.xml.
const std::string workbookRels = std::string(xmlDeclaration) +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "</Relationships>";

// Styles 0 general, 1 "0.00" (prices), 2 "0" (EAN), 3 bold (headings): see enum Style.
const std::string styles = std::string(xmlDeclaration) + "<styleSheet xmlns=\"" +
    std::string(mainNamespace) + "\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>"
    "<font><b/><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"1\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Standard\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/>"
    "</styleSheet>";

// Creator and timestamps are fixed values, so this part is the same on every run.
const std::string coreProps = std::string(xmlDeclaration) +
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:creator>Einkauf</dc:creator><cp:lastModifiedBy>Einkauf</cp:lastModifiedBy>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-06-11T07:12:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-06-11T07:58:00Z</dcterms:modified>"
    "</cp:coreProperties>";

const std::string appProps = std::string(xmlDeclaration) +
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
    "<TitlesOfParts><vt:vector size=\"1\" baseType=\"lpstr\"><vt:lpstr>Artikel</vt:lpstr></vt:vector></TitlesOfParts>"
    "<AppVersion>16.0300</AppVersion></Properties>";

// Owns one libzip handle from open to close. zip_ becomes null only once close() has succeeded,
// and the destructor uses that to tell a written archive from an abandoned one.
class Archive {
public:
    explicit Archive(const std::string &path) : path_(path)
    {
        int error = 0;
        // ZIP_TRUNCATE empties an existing file at the path instead of adding to it. On failure
        // libzip returns only an error code, and zip_strerror needs a handle, so the code is
        // turned into text through a zip_error_t.
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            std::string message = "cannot create " + path + ": " + zip_error_strerror(&e);
            zip_error_fini(&e);
            throw std::runtime_error(message);
        }
    }
    // Reached with zip_ still set when an exception left the archive unfinished or close() failed;
    // zip_discard frees the handle without writing the archive.
    ~Archive()
    {
        if (zip_)
            zip_discard(zip_);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // `text` must live until close().
    void addText(const char *name, const std::string &text)
    {
        // The last argument 0 tells libzip not to free the buffer, so the string stays with the
        // caller and is read only when zip_close runs.
        add(name, zip_source_buffer(zip_, text.data(), text.size(), 0));
    }
    void addStored(const char *name, const std::string &text)
    {
        // add() has already set deflate; the later call replaces it with ZIP_CM_STORE, which
        // leaves this entry uncompressed.
        const zip_int64_t index = add(name, zip_source_buffer(zip_, text.data(), text.size(), 0));
        if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
            throw std::runtime_error(std::string("cannot store ") + name + ": " + zip_strerror(zip_));
    }
    void addFile(const char *name, const std::string &file)
    {
        // Start 0 and length -1 take the whole file. libzip opens and reads it at close(), so the
        // file must still exist and hold its final content then.
        add(name, zip_source_file(zip_, file.c_str(), 0, -1));
    }
    void close()
    {
        // On failure zip_ stays set, so the destructor discards the handle. Clearing it only after
        // success keeps the destructor off a handle that zip_close has already freed.
        if (zip_close(zip_) != 0)
            throw std::runtime_error("cannot write " + path_ + ": " + zip_strerror(zip_));
        zip_ = nullptr;
    }

private:
    // The step shared by the three add methods. A null source means libzip could not create it,
    // and the entry name is stored flagged as UTF-8.
    zip_int64_t add(const char *name, zip_source_t *source)
    {
        if (!source)
            throw std::runtime_error(std::string("cannot add ") + name + ": " + zip_strerror(zip_));
        const zip_int64_t index = zip_file_add(zip_, name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A failed zip_file_add leaves the source with the caller, so it is freed here; after
            // a successful add the archive owns it.
            zip_source_free(source);
            throw std::runtime_error(std::string("cannot add ") + name + ": " + zip_strerror(zip_));
        }
        // Level 6 deflate for each entry. A failure here throws after the entry was added, and the
        // destructor then discards the whole archive.
        if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0)
            throw std::runtime_error(std::string("cannot compress ") + name + ": " + zip_strerror(zip_));
        return index;
    }
    std::string path_;
    zip_t *zip_;
};

} // namespace

// Overwrites out. Both paths must name files whose Output has already been closed and flushed,
// since libzip copies them at zip.close().
void writePackage(const std::string &out, const std::string &sheetPath,
                  const std::string &sharedStringsPath)
{
    Archive zip(out);
    // The order in which spreadsheet programs store the parts.
    zip.addText("[Content_Types].xml", contentTypes);
    zip.addText("_rels/.rels", packageRels);
    zip.addText("xl/workbook.xml", workbook);
    zip.addText("xl/_rels/workbook.xml.rels", workbookRels);
    zip.addFile("xl/worksheets/sheet1.xml", sheetPath);
    zip.addText("xl/styles.xml", styles);
    zip.addFile("xl/sharedStrings.xml", sharedStringsPath);
    zip.addText("docProps/core.xml", coreProps);
    zip.addText("docProps/app.xml", appProps);
    zip.close();
}

void writeOdsPackage(const std::string &out, const std::string &contentPath)
{
    // Both strings are function statics, so their buffers outlive zip.close(), which is when
    // libzip reads them. The manifest's root entry repeats the same media type.
    static const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    static const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest"
        " xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\""
        + mimetype + "\"/><manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    Archive zip(out);
    // OpenDocument requires mimetype as the first entry and uncompressed, so a reader can find the
    // media type at a fixed place; this call comes first and stores it.
    zip.addStored("mimetype", mimetype);
    zip.addFile("content.xml", contentPath);
    zip.addText("META-INF/manifest.xml", manifest);
    zip.close();
}

} // namespace bench
