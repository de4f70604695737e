/*
 * Names cells for messages and builds the CellError text from file, cell name and cause.
 */
#include "base/errors.h"

namespace dn {

QString cellName(int row, int column)
{
    QString letters;
    // Bijective base 26: column 28 gives 'B', then 'AB'; column 0 gives no letters.
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

CellError::CellError(const QString &file, int row, int column, const QString &cause)
    : Error(file + QStringLiteral(": cell ") + cellName(row, column) + QStringLiteral(": ") + cause),
      m_row(row), m_column(column)
{
}

} // namespace dn
