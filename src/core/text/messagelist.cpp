#include "text/messagelist.h"

namespace dn {

void MessageList::append(const QString &message)
{
    qsizetype start = 0;
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = message.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        m_lines.append(message.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && message.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    m_lines.append(start == 0 ? message : message.mid(start));
}

void MessageList::appendAll(MessageList &&other)
{
    if (m_lines.isEmpty())
        m_lines = std::move(other.m_lines);
    else
        m_lines.append(std::move(other.m_lines));
    other.m_lines.clear();
}

} // namespace dn
