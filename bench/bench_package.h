// The package around the two big parts of the benchmark workbook: content types,
// relationships, workbook, styles and document properties, as a spreadsheet program writes
// them, zipped with deflate level 6.
#pragma once

#include <string>
#include <string_view>

namespace bench {

inline constexpr std::string_view xmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
inline constexpr std::string_view mainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";


// Cell styles in styles.xml.
enum Style { General = 0, Money = 1, Integer = 2, Heading = 3 };

// Writes the archive `out` from the worksheet and shared-strings files already written;
// throws std::runtime_error on failure.
void writePackage(const std::string &out, const std::string &sheetPath,
                  const std::string &sharedStringsPath);

// Writes the OpenDocument spreadsheet `out` around the content.xml already written:
// "mimetype" first and stored, the manifest, the content deflated with level 6.
void writeOdsPackage(const std::string &out, const std::string &contentPath);

} // namespace bench
