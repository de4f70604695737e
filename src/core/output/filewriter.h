// Writing the file set: DATANORM.001, DATANORM.WRG, DATANORM.RAB (only with
// more than its header), DATPREIS.001 (only with discount records) and the
// message-list copy QuorKonverter.LOG, each line ending in CR LF, in the DOS
// code page.
//
// A save never leaves a half-written or mixed set: every file is written
// under a temporary name in the target directory first; only when all are
// written do they replace the old ones, and a stale DATPREIS.001 or
// DATANORM.RAB that the new set does not have is removed. A failure at any
// step undoes every step before it: the old set stays as it was, no
// temporary file is left, and OutputError is thrown. The directory is locked
// while it is written (see directorylock.h): a second conversion into it
// fails at once.
#pragma once

#include "output/linebuffer.h"
#include "text/messagelist.h"

#include <QString>
#include <functional>

namespace dn {

struct FileSetBuffers {
    const LineBuffer &data;
    const LineBuffer &waren;
    const LineBuffer &rabatte;
    const LineBuffer &preise;
    const MessageList &messages;
    CodePage codePage = CodePage::Dos; // of every file, the message-list copy too
};

// Called with the number of lines written so far, every 500 lines.
using WriteProgress = std::function<void(qint64 lines)>;

// The directory as saving uses it: without trailing separators.
QString outputDirectoryPath(const QString &directory);

// Creates the directory with its parents; OutputError names the cause
// ("... is a file, not a directory", no permission, ...).
void makeOutputDirectory(const QString &dir);

void saveDatanormFiles(const QString &directory, const FileSetBuffers &buffers, const WriteProgress &progress = {});

} // namespace dn
