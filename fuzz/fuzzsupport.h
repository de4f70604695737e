// What the harnesses share: a scratch folder of this process, input written
// to files (the readers read paths), a zip package put together from the
// input, and the one rule for what a reader may throw.
//
// A harness returns normally when a reader accepts the input or refuses it
// with dn::Error (the one sentence a user sees). Any other exception escapes
// and libFuzzer reports it as a crash: the command would turn it into an
// "unexpected failure".
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dn::fuzz {

// The path of `name` in this process's scratch folder (in /dev/shm when
// there is one, so that the file system costs little).
QString scratchPath(const QString &name);

// Writes `bytes` to `path`; aborts when it cannot (the harness is broken).
void writeBytes(const QString &path, std::string_view bytes);

// Zip entries in the order they are written: name, content.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the entries into a zip file at `path`, stored without compression
// (the readers' inflating is covered by the zip harness). Entries libzip
// refuses (an empty or repeated name) are left out.
void writeStoredZip(const QString &path, const ZipEntries &entries);

// The input format of the package harnesses: entries separated by a NUL
// byte, each one its name, a line feed and its content. An entry without a
// line feed has an empty content.
ZipEntries splitEntries(const std::uint8_t *data, std::size_t size);

// The inverse, for the seed generator.
std::string joinEntries(const ZipEntries &entries);

} // namespace dn::fuzz
