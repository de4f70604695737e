// What one conversion run makes: the four record buffers and the message
// list. A run fills a fresh RunOutput; the front ends show it and save it,
// and may keep it (shared) after the next run has started.
#pragma once

#include "output/filewriter.h"
#include "output/linebuffer.h"
#include "text/messagelist.h"

namespace dn {

struct RunOutput {
    LineBuffer data, waren, rabatte, preise;
    MessageList messages;
    CodePage codePage = CodePage::Dos; // of the files the output is saved to

    FileSetBuffers buffers() const { return FileSetBuffers{data, waren, rabatte, preise, messages, codePage}; }
};

} // namespace dn
