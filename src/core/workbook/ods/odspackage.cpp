/*
 * Answers two questions about an OpenDocument package without reading its content. Two XmlHandler
 * subclasses are each fed one zip entry through parseXmlEntry, and each stops the parse with
 * finishEarly once it has its answer. A missing entry gives the default answer: not encrypted, no
 * active table.
 */
#include "workbook/ods/odspackage.h"

#include "workbook/xml/xmlparser.h"
#include "workbook/zip/ziparchive.h"

#include <cstring>

namespace dn {

namespace {

class ManifestHandler : public XmlHandler {
public:
    bool encrypted = false;

    void startElement(std::string_view name, const char **) override
    {
        // One encryption-data element is enough to mark the package encrypted, so the rest of the
        // manifest is not parsed.
        if (name == "encryption-data") {
            encrypted = true;
            finishEarly();
        }
    }
    void endElement(std::string_view) override {}
};

class SettingsHandler : public XmlHandler {
public:
    std::string activeTable;

    void startElement(std::string_view name, const char **attributes) override
    {
        if (name != "config-item")
            return;
        const char *itemName = attribute(attributes, "name");
        // Each config-item decides anew whether its text is collected, and only the one named
        // ActiveTable is.
        m_inActiveTable = itemName && std::strcmp(itemName, "ActiveTable") == 0;
    }
    void endElement(std::string_view name) override
    {
        if (m_inActiveTable && name == "config-item")
            finishEarly(); // the first view's is the one shown first
    }
    void characters(std::string_view text) override
    {
        // Text may arrive in several pieces, so it is appended. The 4096-byte cap bounds what a
        // damaged file can make it hold.
        if (m_inActiveTable && activeTable.size() < 4096)
            activeTable += text;
    }

private:
    bool m_inActiveTable = false;
};

} // namespace

bool odsIsEncrypted(const ZipArchive &archive)
{
    const auto index = archive.find("META-INF/manifest.xml");
    if (!index)
        return false;
    ManifestHandler handler;
    parseXmlEntry(archive, *index, handler);
    return handler.encrypted;
}

std::string odsActiveTable(const ZipArchive &archive)
{
    const auto index = archive.find("settings.xml");
    if (!index)
        return {};
    SettingsHandler handler;
    parseXmlEntry(archive, *index, handler);
    return handler.activeTable;
}

} // namespace dn
