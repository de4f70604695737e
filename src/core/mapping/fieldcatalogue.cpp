/*
 * Holds the field table in field order, each entry a name and a comma-separated synonym list. name
 * and synonyms index the table with field - 1 without a range check, so field must lie between 1
 * and kFieldCount. ExpectedHeadings starts out with each field's own name.
 */
#include "mapping/fieldcatalogue.h"

namespace dn {
namespace {

struct Entry {
    const char16_t *name;
    const char16_t *synonyms;
};

// Synonym order matters: runIntelliMap tries the synonyms left to right and matches each as a
// substring of a header, so HEK is tried before the shorter EK that it contains.
constexpr Entry kFields[kFieldCount] = {
    {u"Artikel-Nr.", u"Artikel-Nr.,Art-Nr.,Nr,Nummer,Number,Artikel,Bestell"},
    {u"Bezeichnung1", u"Bezeichnung,Name,Text,Artikel"},
    {u"Bezeichnung2", u"Bezeichnung2"},
    {u"Warengruppe", u"Warengruppe,WGR"},
    {u"Warengruppenbezeichnung", u"Warengruppenbezeichnung"},
    {u"Listenpreis", u"Listenpreis,UVP,Verkauf,Katalog,brutto"},
    {u"Kundenpreis", u"Kundenpreis,HEK,EK,Einkauf,Netto"},
    {u"Mengeneinheit", u"Mengeneinheit,Einheit,ME,VPE-Bezeichnung,VPE"},
    {u"Verpackungseinheit", u"Verpackungseinheit,Verpackung,VE"},
    {u"Langtext", u"Langtext,Beschreibung"},
    {u"EAN", u"EAN,Barcode,Strichcode,UPC,Code"},
    {u"Matchcode", u"Matchcode,Hestellernummer"},
    {u"Rabattgruppe", u"Rabattgruppe"},
    {u"Rabatt", u"Rabatt"},
    {u"Rabattgruppenbezeichnung", u"Rabattgruppenbezeichnung"},
    {u"Staffelmenge1", u"Staffelmenge1"},
    {u"Staffelpreis1", u"Staffelpreis1,Staffel"},
    {u"Staffelmenge2", u"Staffelmenge2"},
    {u"Staffelpreis2", u"Staffelpreis2"},
    {u"Staffelmenge3", u"Staffelmenge3"},
    {u"Staffelpreis3", u"Staffelpreis3"},
    {u"Staffelmenge4", u"Staffelmenge4"},
    {u"Staffelpreis4", u"Staffelpreis4"},
    {u"Staffelmenge5", u"Staffelmenge5"},
    {u"Staffelpreis5", u"Staffelpreis5"},
};

} // namespace

QString FieldCatalogue::name(int field)
{
    return QString::fromUtf16(kFields[field - 1].name);
}

QString FieldCatalogue::synonyms(int field)
{
    return QString::fromUtf16(kFields[field - 1].synonyms);
}

ExpectedHeadings::ExpectedHeadings()
{
    // Fields run from 1, matching the 1-based at and set.
    for (int f = 1; f <= kFieldCount; ++f)
        set(f, FieldCatalogue::name(f));
}

} // namespace dn
