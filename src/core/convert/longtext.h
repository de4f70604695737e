// Long texts: a given long text, or one made from an over-long designation,
// is cleaned, wrapped at 40 characters and written as T records, two lines
// per record, numbered from 1 for each article.
#pragma once

#include "convert/artikel.h"
#include "output/linebuffer.h"
#include "text/messagelist.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dn {

// Inserts line feeds so that no line is longer than 40 characters, breaking
// after the last line feed, blank, ",", "." or ";" within the 40, else hard
// after 40; the result is trimmed.
QString wrapLongText(const QString &text);

// The T records of the last long text that gave no message, for the rows
// that repeat it (the variants of an article often share one): the records
// depend on the text alone, but for the row number they carry.
struct LongTextMemo {
    std::u16string text;
    std::string tails; // each record from the ';' after its row number on
    std::vector<std::uint32_t> tailEnds;
    bool valid = false;
};

// Sets the article's Textkennzeichen ('0' or '3'), may fill its Langtext
// (from an over-long designation), and appends its T records (long-text
// number = the sheet row) to `data`. With a memo, a long text equal to the
// memo's is written from it, and one that gives no message is kept in it.
void addLongTextRecords(TArtikel &article, int row, LineBuffer &data, MessageList &messages,
                        LongTextMemo *memo = nullptr);

} // namespace dn
