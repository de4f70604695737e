// The message list: every correction or rejection of a run, one line each, in
// the order in which it arose. Saved beside the file set as its log copy.
#pragma once

#include <QString>
#include <QStringList>

namespace dn {

class MessageList {
public:
    // Appends one message. A message holding line breaks (the raw text of a
    // cell) becomes several lines, split at CR LF, CR or LF, as a text view
    // shows it; a list of lines never holds a line break itself.
    void append(const QString &message);
    void appendAll(MessageList &&other);
    void clear() { m_lines.clear(); }

    const QStringList &lines() const { return m_lines; }
    qsizetype size() const { return m_lines.size(); }

private:
    QStringList m_lines;
};

} // namespace dn
