// The checker for written DATANORM 4.0 file sets: it reads every file of a
// set the way a strict reader does and reports what such a reader rejects or
// what makes an ERP system lose or mix data (errors), and what it shows
// differently from what was meant (warnings).
//
// It runs on any DATANORM 4.0 set, not only on ours: the files
// DATANORM.001 to .999, DATANORM.WRG, DATANORM.RAB and DATPREIS.001 to .999
// of a directory (names in any case). Other files are left alone.
//
// Errors:
//   - a line that is empty, starts with an unknown record letter, or holds a
//     record type in a file that readers do not look in for it (A, B, T, Z in
//     DATANORM.nnn; P in DATPREIS.nnn; S in DATANORM.WRG);
//   - a wrong number of fields for the record type (A 13, B 16, T 10, Z 11,
//     P 29, S 6; every field followed by ";");
//   - a field over its width, or not an unsigned digit string where the
//     format wants one (prices at most 8 digits with two implied decimals; a
//     negative price is reported as such);
//   - a header record V that is not the first line, is not 128 characters,
//     has no date DDMMYY, is not format "04" or has no currency; a first line
//     that is no header record;
//   - a line that does not end in CR LF; a control character (below 32) in a
//     record, apart from the euro escape ESC "t" 0x13 0xD5 of the default code
//     page;
//   - the same article number in two A records (both lines are named);
//   - B, Z or P records for an article number that has no A record (P records
//     only when the set has a DATANORM.nnn file: a price file alone updates
//     articles the reader already has);
//   - an A record whose long-text key has no T record.
// Warnings:
//   - bytes that a code page 850 reader shows as another character than the
//     writer meant (only for the default code page: the seven German letters
//     are code page 850, every other byte from 0x80 up is Windows-1252);
//   - T records without text;
//   - product groups that A records (main group, field 12) or B records
//     (group, field 12) refer to without an S record in DATANORM.WRG; one
//     warning per group, at its first reference, with the number of
//     references.
//
// The check is one pass over each file (mapped, not copied), with hash sets
// for article numbers, long-text keys and product groups; references that a
// file makes before the record they name (a B record before its A record, an
// A record before its T records) are settled when all files are read.
#pragma once

#include "text/codepage.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace dn {

enum class Severity { Error, Warning };

enum class FindingKind : int {
    // errors
    Unreadable,       // a file of the set cannot be read; no file set at all
    RecordType,       // empty line, unknown record letter, record in the wrong file
    FieldCount,
    FieldWidth,
    EmptyField,       // an article number or long-text key that is empty
    NotDigits,
    NegativePrice,
    Header,
    LineEnd,
    ControlCharacter,
    DuplicateArticle,
    MissingArticle,   // B, Z or P record without A record
    MissingLongText,  // long-text key without T record
    // warnings
    CodePage,
    EmptyLongText,
    MissingProductGroup,
};
constexpr int kFindingKindCount = int(FindingKind::MissingProductGroup) + 1;

Severity severityOf(FindingKind kind);
// Short English name of a kind, as the summaries list it ("negative price").
QString kindName(FindingKind kind);

struct Finding {
    FindingKind kind;
    QString file;     // file name within the set's directory
    qint64 line = 0;  // 1-based; 0 for a finding about a whole file or the set
    QString text;     // what is wrong

    Severity severity() const { return severityOf(kind); }
    // "DATANORM.001:12: error: text" (no line part when line is 0), with the
    // directory put in front of the file name when one is given.
    QString toString(const QString &directory = QString()) const;
};

struct CheckReport {
    QString directory;
    int files = 0;          // files of the set that were read
    qint64 lines = 0;       // lines read in all of them
    qint64 errors = 0;
    qint64 warnings = 0;
    std::array<qint64, kFindingKindCount> byKind{};
    // The first findings, in the order the sink received them (at most
    // kKeptFindings; all are counted).
    std::vector<Finding> findings;
    static constexpr std::size_t kKeptFindings = 1000;

    bool hasErrors() const { return errors > 0; }
    // "0 errors, 2 warnings (2 code page 850)": the counts, with the kinds
    // that occurred. One line; meant for a status bar or after a conversion.
    QString summaryLine() const;
};

struct CheckOptions {
    // How the set encodes characters: the default DOS table (the German
    // letters in code page 850, the euro escape, everything else as
    // Windows-1252 bytes) or strict code page 850, where every byte is meant
    // as its code page 850 character and the euro escape is no exception to
    // the control characters.
    CodePage codePage = CodePage::Dos;
};

using FindingSink = std::function<void(const Finding &)>;

// Checks the file set in `directory`. Every finding goes to `sink` as soon as
// it is known (findings of a file in line order; the settled references and
// product groups after all files), and is counted and, up to a limit, kept in
// the report. Never throws for what it finds on disk: a missing directory or
// a file that cannot be read is a finding of kind Unreadable.
CheckReport checkFileSet(const QString &directory, const CheckOptions &options = {},
                         const FindingSink &sink = {});

} // namespace dn
