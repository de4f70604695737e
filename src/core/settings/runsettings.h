// The values a conversion run takes from the settings and the mapping file.
#pragma once

#include "text/codepage.h"

#include <QString>

namespace dn {

struct RunSettings {
    QString info1, info2, info3;             // info texts of the header record; info1 is the owner text
    QString hauptwarengruppe;                // main product group
    QString waehrung = QStringLiteral("EUR");
    QString mengeneinheit = QStringLiteral("ST"); // unit of an article whose row has none
    QString warengruppenBezeichnung;         // product group description of a row without one
    double faktorLP = 1.0;                   // list-price factor
    QString mapFile;                         // mapping file read by every run, empty for none
    CodePage codePage = CodePage::Dos;       // of the written files
};

} // namespace dn
