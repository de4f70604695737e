// TArtikel: the article record of one sheet row. Fields with a width hold
// single-byte text (Windows-1252 bytes): storing a longer value keeps its
// first `width` characters, a character that Windows-1252 cannot hold
// becomes "?". Bezeichnung1, Langtext and Rabatt hold the full text as read.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <string>

namespace dn {

// Stores `text` into a fixed-width field.
void storeFixed(std::string &field, QStringView text, std::size_t width);

struct TArtikel {
    char textkennzeichen = 0; // '0' or '3' once the long-text step ran
    QString bezeichnung1;
    std::string artikelNr;          // 15
    std::string kurztext1;          // 40
    std::string kurztext2;          // 40
    std::string mengeneinheit;      // 4
    std::string kundenpreis;        // 20, whole cents
    std::string listenpreis;        // 20, whole cents
    std::string warengruppe;        // 10
    std::string warengruppenbezeichnung; // 40
    std::string verpackungseinheit; // 20
    QString langtext;
    std::string ean;                // 13
    std::string matchcode;          // 15
    std::string rabattgruppe;       // 4
    QString rabatt;
    std::string rabattgruppenbezeichnung; // 40
    std::array<std::string, 5> staffelmenge; // 4
    std::array<std::string, 5> staffelpreis; // 20

    // Empties every field; keeps the fields' storage for the next row.
    void clear();
};

namespace width {
constexpr std::size_t ArtikelNr = 15, Kurztext = 40, Mengeneinheit = 4, Preis = 20, Warengruppe = 10,
                      Warengruppenbezeichnung = 40, Verpackungseinheit = 20, EAN = 13, Matchcode = 15,
                      Rabattgruppe = 4, Rabattgruppenbezeichnung = 40, Staffelmenge = 4;
}

} // namespace dn
