// What an OpenDocument spreadsheet package says beside its content: whether
// it is encrypted (the manifest) and which table was active when it was
// saved (the view settings).
#pragma once

#include <string>

namespace dn {

class ZipArchive;

// Whether the manifest declares encrypted parts: a password-protected
// document, whose content cannot be read without the password.
bool odsIsEncrypted(const ZipArchive &archive);

// The name of the table the document shows first (ActiveTable of its first
// view); empty when settings.xml is missing or names none.
std::string odsActiveTable(const ZipArchive &archive);

} // namespace dn
