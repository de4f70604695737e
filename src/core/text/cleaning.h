// The one cleaning step every text from the sheet passes before use: ";"
// becomes ",", line breaks and every other character below 32 (tab, NUL,
// ESC, the DOS end-of-file mark) become blanks, the invalid characters are dropped,
// the result is trimmed; each change is reported in the message list.
#pragma once

#include "text/messagelist.h"

#include <QString>
#include <QStringView>

namespace dn {

// Drops [ \ ] ^ { | } ~ and adds "Fehler: Ungültiges Zeichen in:" + text
// once per dropped character. No trimming.
QString removeInvalidChars(const QString &text, MessageList &messages);

// Whether cleanCellText could change the text; when not, it returns the
// text as it is, without a message.
bool needsCleaning(QStringView raw);

// Adds "Info: Ungültiges Eingabe Daten in:" + raw + "->" + result when the
// text changed.
QString cleanCellText(const QString &raw, MessageList &messages);

// The same replacements for values that come from the settings store or a
// mapping file (";" to ",", characters below 32 to blanks), without a
// message.
QString sanitizeSettingText(QString text);

} // namespace dn
