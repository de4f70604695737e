// Turns sheet rows into DATANORM records: reads each row into the article
// record, completes it (list-price factor, short texts, defaults) and appends
// its T, A, B and Z records to `data`, its discount record P to `preise`, and
// remembers the product-group record S it would add. Rows are independent of
// each other, so separate ranges of rows can be converted by separate
// RowConverters (in separate threads) and their outputs joined in row order.
#pragma once

#include "convert/artikel.h"
#include "convert/longtext.h"
#include "convert/cellreader.h"
#include "output/linebuffer.h"
#include "text/messagelist.h"
#include "settings/runsettings.h"

#include <string>
#include <vector>

namespace dn {

struct ConvertedRows {
    LineBuffer data;
    LineBuffer preise;
    MessageList messages;
    // Product groups in the order of their rows: group and its S record.
    std::vector<std::pair<std::string, std::string>> groups;
};

class RowConverter {
public:
    RowConverter(const CellReader &reader, const RunSettings &settings);

    // `articleNumber`, when given, is the row's article number as
    // CellReader::readCell reads it, read by the caller without a message:
    // it is taken instead of reading the cell again.
    void convertRow(int row, ConvertedRows &out, const QString *articleNumber = nullptr);

    // Reads the row into `article` (cleared first); exposed for tests.
    void readArticleRow(int row, TArtikel &article, MessageList &messages, const QString *articleNumber = nullptr);

private:
    void makeShortTexts(TArtikel &a) const;
    void readMoney(int row, int field, std::string &target, MessageList &msg);
    // The field's text, cut to `width` bytes.
    void readFixed(int row, int field, std::string &target, std::size_t width, MessageList &msg);

    const CellReader &m_reader;
    const RunSettings &m_settings;
    QChar m_sep;
    std::string m_hauptwarengruppe;
    std::string m_defaultUnit;
    std::string m_defaultGroupDescription;
    TArtikel m_article;
    CellScratch m_scratch;
    LongTextMemo m_longText;
};

} // namespace dn
