// Long texts: a given long text, or one made from an over-long designation,
// is cleaned, wrapped at 40 characters and written as T records, two lines
// per record, numbered from 1 for each article.
#pragma once

#include "convert/artikel.h"
#include "output/linebuffer.h"
#include "text/messagelist.h"

namespace dn {

// Inserts line feeds so that no line is longer than 40 characters, breaking
// after the last line feed, blank, ",", "." or ";" within the 40, else hard
// after 40; the result is trimmed.
QString wrapLongText(const QString &text);

// Sets the article's Textkennzeichen ('0' or '3'), may fill its Langtext
// (from an over-long designation), and appends its T records (long-text
// number = the sheet row) to `data`.
void addLongTextRecords(TArtikel &article, int row, LineBuffer &data, MessageList &messages);

} // namespace dn
