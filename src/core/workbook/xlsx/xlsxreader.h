// Reads the active worksheet of an Office Open XML workbook (.xlsx, .xlsm)
// with libzip and expat, streaming: the inflated XML is never held whole.
// The shared strings are read by a thread of their own while the sheet is
// read, and the sheet is inflated in one thread and parsed in another.
#pragma once

#include "workbook/workbookreader.h"

namespace dn {

class XlsxReader final : public WorkbookReader {
public:
    void readInto(const QString &path, const ReadOptions &options, CellSink &sink,
                  const ReadProgress &progress) override;
};

} // namespace dn
