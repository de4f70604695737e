// Writing the file set: DATANORM.001, DATANORM.WRG, DATANORM.RAB (only with
// more than its header), DATPREIS.001 (only with discount records) and the
// message-list copy QuorKonverter.LOG, each line ending in CR LF, in the DOS
// code page.
//
// A save never leaves a half-written or mixed set: every file is written
// under a temporary name in the target directory first; only when all are
// written are they renamed over the old ones, and a stale DATPREIS.001 or
// DATANORM.RAB that the new set does not have is removed. On failure the
// temporary files are removed, the old set stays, and OutputError is thrown.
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

void saveDatanormFiles(const QString &directory, const FileSetBuffers &buffers, const WriteProgress &progress = {});

} // namespace dn
