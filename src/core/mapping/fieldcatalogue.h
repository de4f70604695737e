// The 25 logical article fields, numbered 1 to 25 (0 never names a field),
// with their names, synonym lists, the headings under which they are looked
// for (ExpectedHeadings) and the sheet columns where they were found
// (ColumnMap).
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace dn {

constexpr int kFieldCount = 25;

enum Field : int {
    ArtikelNrField = 1, Bezeichnung1Field, Bezeichnung2Field, WarengruppeField, WarengruppenbezeichnungField,
    ListenpreisField, KundenpreisField, MengeneinheitField, VerpackungseinheitField, LangtextField, EANField,
    MatchcodeField, RabattgruppeField, RabattField, RabattgruppenbezeichnungField,
    Staffelmenge1Field, Staffelpreis1Field // the further scales follow in pairs up to 25
};

struct FieldCatalogue {
    static QString name(int field);
    static QString synonyms(int field);
    static bool isReported(int field) { return field >= 1 && field <= 9; }
    static bool isRequired(int field) { return field == 1 || field == 2 || field == 5; }
};

// One text per field; starts as the field's name, changed only by a mapping
// file.
class ExpectedHeadings {
public:
    ExpectedHeadings();
    const QString &at(int field) const { return m_headings[std::size_t(field - 1)]; }
    void set(int field, const QString &heading) { m_headings[std::size_t(field - 1)] = heading; }

private:
    std::array<QString, kFieldCount> m_headings;
};

// One 1-based column per field, 0 when the field has no column.
class ColumnMap {
public:
    void clear() { m_columns.fill(0); }
    std::int32_t at(int field) const { return m_columns[std::size_t(field - 1)]; }
    void set(int field, std::int32_t column) { m_columns[std::size_t(field - 1)] = column; }

private:
    std::array<std::int32_t, kFieldCount> m_columns{};
};

} // namespace dn
