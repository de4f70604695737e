// Reads the active table of an OpenDocument spreadsheet (.ods) with libzip
// and expat, streaming: content.xml is never held whole, and is inflated in
// one thread while it is parsed in another.
#pragma once

#include "workbook/workbookreader.h"

namespace dn {

class OdsReader final : public WorkbookReader {
public:
    void readInto(const QString &path, const ReadOptions &options, CellSink &sink,
                  const ReadProgress &progress) override;
};

} // namespace dn
