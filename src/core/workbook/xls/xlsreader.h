// Reads the active worksheet of a legacy Excel workbook (.xls): BIFF8
// (Excel 97-2003) and BIFF5 (Excel 5.0/95), from the OLE2 container through
// libgsf and the BIFF records with a reader of our own. Password-protected
// workbooks and those of Excel 4.0 and older are refused with a clear error.
#pragma once

#include "workbook/workbookreader.h"

namespace dn {

class XlsReader final : public WorkbookReader {
public:
    void readInto(const QString &path, const ReadOptions &options, CellSink &sink,
                  const ReadProgress &progress) override;
};

} // namespace dn
