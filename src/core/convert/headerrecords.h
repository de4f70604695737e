// The header record V at the top of every buffer and the main product-group
// record S at the top of the product-group buffer.
#pragma once

#include "output/linebuffer.h"
#include "settings/runsettings.h"

#include <QDate>
#include <QString>

namespace dn {

// "V " + ddmmyy + info texts filled with blanks to 40, 40 and 35 characters
// (longer ones are cut, so that "04" and the currency keep their positions)
// + "04" + currency.
QString headerRecordV(const QDate &date, const QString &info1, const QString &info2, const QString &info3,
                      const QString &currency);

void writeHeaderRecords(const RunSettings &settings, const QDate &today, LineBuffer &data, LineBuffer &rabatte,
                        LineBuffer &preise, LineBuffer &waren);

} // namespace dn
