// A fast reader for the plain XML that spreadsheet programs write, feeding
// the same XmlHandler as parseXmlEntry() (expat), several times faster.
//
// It understands elements, attributes, text, the five named entities and
// character references, and the XML declaration; it checks that end tags
// match. Everything else (comments, CDATA, DTDs, processing instructions
// inside the document, other encodings, CR characters that XML would
// normalise, invalid UTF-8, anything malformed) makes it throw
// XmlScanUnsupported, before or after handing the handler some events: the
// caller then starts over with expat, which handles or reports it exactly.
#pragma once

#include <cstdint>
#include <functional>

namespace dn {

class EntryStream;
class XmlHandler;
class ZipArchive;

struct XmlScanUnsupported {};

// Same contract as parseXmlEntry(), plus XmlScanUnsupported.
void scanXmlEntry(const ZipArchive &archive, std::uint64_t index, XmlHandler &handler, bool readAhead,
                  const std::function<void(const EntryStream &)> &afterChunk);

} // namespace dn
