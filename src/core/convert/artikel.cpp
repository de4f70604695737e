/*
 * Converts text to Windows-1252 bytes for fixed-width fields, and empties an article record
 * between rows. storeFixed cuts after conversion, so it counts bytes: a 20-byte result in a
 * width-15 field keeps bytes 0 to 14.
 */
#include "convert/artikel.h"

#include "text/codepage.h"

namespace dn {

void storeFixed(std::string &field, QStringView text, std::size_t width)
{
    field.clear();
    appendWindows1252(field, text);
    if (field.size() > width)
        field.resize(width);
}

void TArtikel::clear()
{
    // Zero, not '0', marks that the long-text step has not yet run for this row.
    textkennzeichen = 0;
    bezeichnung1.clear();
    langtext.clear();
    rabatt.clear();
    for (std::string *field : {&artikelNr, &kurztext1, &kurztext2, &mengeneinheit, &kundenpreis, &listenpreis,
                               &warengruppe, &warengruppenbezeichnung, &verpackungseinheit, &ean, &matchcode,
                               &rabattgruppe, &rabattgruppenbezeichnung})
        field->clear();
    for (std::size_t i = 0; i < staffelmenge.size(); ++i) {
        staffelmenge[i].clear();
        staffelpreis[i].clear();
    }
}

} // namespace dn
