/*
 * Reads the workbook globals, the substream at the start of the stream, into an XlsGlobals, and
 * maps code page numbers to decoder names. readXlsGlobals checks the opening BOF for version and
 * substream type. It then walks the records up to EOF, collecting the sheets, the active tab, the
 * date system, the code page, the shared strings and the raw FORMAT and XF records. Only after EOF
 * does it turn each XF's format id into a NumberFormatKind, so FORMAT and CODEPAGE records may
 * come before or after the XFs. appendBytes decodes with whatever decoder a CODEPAGE record
 * installed.
 */
#include "workbook/xls/xlsglobals.h"

#include "base/errors.h"
#include "workbook/numberformat.h"
#include "workbook/xls/biffrecords.h"

#include <map>

namespace dn {

namespace {

// BOF substream types.
constexpr std::uint16_t kGlobalsType = 0x0005;

} // namespace

// The default branch also covers 1252, so every input gets a non-null name.
const char *codePageName(std::uint16_t codePage)
{
    switch (codePage) {
    case 367:
        return "US-ASCII";
    case 437:
        return "IBM437";
    case 737:
        return "IBM737";
    case 775:
        return "IBM775";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 855:
        return "IBM855";
    case 857:
        return "IBM857";
    case 858:
        return "IBM00858";
    case 860:
        return "IBM860";
    case 861:
        return "IBM861";
    case 862:
        return "IBM862";
    case 863:
        return "IBM863";
    case 864:
        return "IBM864";
    case 865:
        return "IBM865";
    case 866:
        return "IBM866";
    case 869:
        return "IBM869";
    case 874:
        return "windows-874";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
    case 32768:
        return "macintosh";
    default: // 1252, 32769 (Windows-1252 by another name) and the unknown
        return "windows-1252";
    }
}

void XlsGlobals::appendBytes(std::string &utf8, std::string_view bytes) const
{
    // Bytes below 0x80 are copied as they are, without the decoder. For example, "Total" is
    // appended directly, while a single 0xE9 byte sends the whole string through the decoder.
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        utf8 += bytes;
        return;
    }
    // The decoder is stateless, so no partial character carries over between calls; this is what
    // lets a const method use the mutable member.
    const QString text = codePage.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    utf8 += text.toUtf8().toStdString();
}

XlsGlobals readXlsGlobals(BiffRecordReader &reader)
{
    XlsGlobals globals;
    BiffRecord record;
    if (!reader.next(record))
        reader.damaged(QStringLiteral("the workbook stream is empty"));
    // A BOF too short to hold its version and type fields at offsets 0 and 2 is treated like a
    // wrong id.
    if (record.id != biff::Bof || record.size < 4) {
        // These ids get their own unsupported-format message instead of being reported as damage.
        if (record.id == 0x0009 || record.id == 0x0209 || record.id == 0x0409)
            throw WorkbookError(reader.path(), QStringLiteral("workbooks of Excel 4.0 and older are not supported"));
        reader.damaged(QStringLiteral("the workbook stream does not start with a BOF record"));
    }
    // Only 0x0600 and 0x0500 are accepted; any other version appears in the message in hex through
    // recordId.
    const std::uint16_t version = biff::u16(record.data);
    if (version == 0x0600)
        globals.biffVersion = 8;
    else if (version == 0x0500)
        globals.biffVersion = 5;
    else
        throw WorkbookError(reader.path(), QStringLiteral("unsupported .xls version (BIFF %1)").arg(biff::recordId(version)));
    // The second BOF field must mark the globals; a stream that opens with any other substream
    // type is damage.
    if (biff::u16(record.data + 2) != kGlobalsType)
        reader.damaged(QStringLiteral("the workbook stream does not start with the workbook globals"));
    const bool biff8 = globals.biffVersion == 8;

    // Number format codes by id: UTF-8 for BIFF8, code page bytes for BIFF5.
    std::map<int, std::string> formats;
    // Format ids of the XF records in the order they appear; the index into this vector is the XF
    // index that cell records carry.
    std::vector<std::uint16_t> xfFormats;
    bool haveWindow = false;
    // Checks the declared size of whichever record the loop read last, since the lambda captures
    // `record` by reference, before any fixed field of it is read.
    const auto tooShort = [&](std::size_t size) {
        if (record.size < size)
            reader.damaged(QStringLiteral("a record of the workbook globals is too short (%1 at offset %2)")
                               .arg(biff::recordId(record.id))
                               .arg(record.offset));
    };
    for (;;) {
        if (!reader.next(record))
            reader.damaged(QStringLiteral("the workbook globals have no end (EOF record)"));
        switch (record.id) {
        // Leaves the switch only; the break after the switch then leaves the loop.
        case biff::Eof:
            break;
        case biff::FilePass:
            throw WorkbookError(reader.path(), QStringLiteral("the workbook is password-protected"));
        // A second BOF before EOF means the globals were never closed; damaged() does not return,
        // so nothing falls through.
        case biff::Bof:
            reader.damaged(QStringLiteral("the workbook globals have no end (EOF record)"));
        case biff::CodePage:
            tooShort(2);
            // BIFF8 strings carry their own character width, so a CODEPAGE record only matters for
            // BIFF5.
            if (!biff8)
                globals.codePage = QStringDecoder(codePageName(biff::u16(record.data)), QStringDecoder::Flag::Stateless);
            continue;
        case biff::DateMode:
            tooShort(2);
            // Any value other than 1 keeps the 1900 date system.
            globals.date1904 = biff::u16(record.data) == 1;
            continue;
        case biff::Window1:
            // The first window is the workbook's; later ones are further
            // views of it.
            tooShort(12);
            // Only the first WINDOW1 sets the active tab, from its field at offset 10; readInto
            // later falls back to sheet 0 when it is out of range.
            if (!haveWindow)
                globals.activeTab = biff::u16(record.data + 10);
            haveWindow = true;
            continue;
        case biff::BoundSheet:
            tooShort(6);
            // The sheet's BOF offset is the u32 at offset 0 and its type is byte 5; entries keep
            // the order of the BOUNDSHEET records.
            globals.sheets.push_back({biff::u32(record.data), std::uint8_t(record.data[5])});
            continue;
        case biff::Format: {
            tooShort(2);
            const int id = biff::u16(record.data);
            // A later FORMAT with the same id replaces the earlier code, hence the clear before
            // reading.
            std::string &code = formats[id];
            code.clear();
            if (biff8) {
                // BIFF8 reads through ContinuedRecord because the code string may run on into
                // CONTINUE records; skip(2) passes the id already taken.
                ContinuedRecord format(reader, record);
                format.skip(2);
                format.readString(code);
            } else {
                // BIFF5 stores a one-byte length at offset 2 and the bytes after it; they stay
                // undecoded until the code page is settled.
                tooShort(3);
                const std::size_t length = record.data[2];
                if (record.size < 3 + length)
                    reader.damaged(QStringLiteral("a number format runs past the end of its record"));
                code.assign(reinterpret_cast<const char *>(record.data) + 3, length);
            }
            continue;
        }
        case biff::Xf:
            tooShort(4);
            // The format id is the u16 at offset 2.
            xfFormats.push_back(biff::u16(record.data + 2));
            continue;
        case biff::Sst: {
            if (!biff8)
                continue;
            // The table may span many CONTINUE records; ContinuedRecord joins them and lets a
            // string cross a boundary.
            ContinuedRecord sst(reader, record);
            sst.u32(); // references in the workbook
            const std::uint32_t unique = sst.u32();
            // Each string takes at least 3 bytes: the count bounds the
            // reservation, whatever the header claims.
            globals.sharedStrings.reserveStrings(std::min<std::uint64_t>(unique, reader.size() / 3));
            std::string text;
            // Stops early when the bytes run out before `unique` strings, so an overstated count
            // yields fewer strings rather than an error; a string cut off in the middle still
            // throws inside readString.
            for (std::uint32_t i = 0; i < unique && !sst.atEnd(); ++i) {
                text.clear();
                sst.readString(text, false, true);
                globals.sharedStrings.add(text);
            }
            continue;
        }
        default:
            continue;
        }
        break; // EOF
    }
    // Once EOF has been read, position() is the start of the record after it; readInto uses this
    // as the lower bound for sheet offsets and as the base of progress.
    globals.end = reader.position();

    std::map<int, NumberFormatKind> customKinds;
    std::string utf8;
    // BIFF5 codes are decoded here, not at their FORMAT record, so a CODEPAGE record that comes
    // later still applies to them.
    for (const auto &[id, code] : formats) {
        if (biff8) {
            customKinds[id] = numberFormatKind(code);
        } else {
            utf8.clear();
            globals.appendBytes(utf8, code);
            customKinds[id] = numberFormatKind(utf8);
        }
    }
    globals.xfKinds.reserve(xfFormats.size());
    for (std::uint16_t id : xfFormats) {
        const auto custom = customKinds.find(id);
        // A custom FORMAT id takes precedence over the built-in table. An XF pointing at an id
        // that no FORMAT record defined gets builtinNumberFormatKind for that id.
        globals.xfKinds.push_back(custom != customKinds.end() ? custom->second : builtinNumberFormatKind(id));
    }
    return globals;
}

} // namespace dn
