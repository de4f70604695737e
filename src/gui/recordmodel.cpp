#include "recordmodel.h"

#include "text/codepage.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <cstring>

namespace dn::gui {

LineIndex::LineIndex(const LineBuffer &buffer) : m_buffer(&buffer)
{
    const auto &blocks = buffer.blocks();
    m_blockFirst.reserve(blocks.size());
    std::size_t longest = 0;
    for (const std::string &block : blocks) {
        m_blockFirst.push_back(qsizetype(m_offsets.size()));
        const char *begin = block.data();
        const char *end = begin + block.size();
        for (const char *p = begin; p < end;) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl)
                nl = end;
            if (m_longest < 0 || std::size_t(nl - p) > longest) {
                longest = std::size_t(nl - p);
                m_longest = qsizetype(m_offsets.size());
            }
            m_offsets.push_back(std::uint32_t(p - begin));
            p = nl + 1;
        }
    }
}

std::string_view LineIndex::line(qsizetype row) const
{
    if (row < 0 || row >= size())
        return {};
    const auto it = std::upper_bound(m_blockFirst.begin(), m_blockFirst.end(), row);
    const std::string &block = m_buffer->blocks()[std::size_t(it - m_blockFirst.begin() - 1)];
    const std::size_t start = m_offsets[std::size_t(row)];
    const std::size_t end = block.find('\n', start);
    return std::string_view(block).substr(start, (end == std::string::npos ? block.size() : end) - start);
}

namespace {

class BufferSource : public LineSource {
public:
    BufferSource(std::shared_ptr<const void> owner, const LineBuffer &buffer)
        : m_owner(std::move(owner)), m_index(buffer) {}
    qsizetype size() const override { return m_index.size(); }
    QString line(qsizetype row) const override { return fromWindows1252(m_index.line(row)); }
    qsizetype longestLine() const override { return m_index.longestLine(); }

private:
    std::shared_ptr<const void> m_owner;
    LineIndex m_index;
};

class ListSource : public LineSource {
public:
    explicit ListSource(QStringList lines) : m_lines(std::move(lines))
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            if (m_longest < 0 || m_lines[i].size() > m_lines[m_longest].size())
                m_longest = i;
    }
    qsizetype size() const override { return m_lines.size(); }
    QString line(qsizetype row) const override { return row >= 0 && row < m_lines.size() ? m_lines[row] : QString(); }
    qsizetype longestLine() const override { return m_longest; }

private:
    QStringList m_lines;
    qsizetype m_longest = -1;
};

} // namespace

std::shared_ptr<const LineSource> bufferSource(std::shared_ptr<const void> owner, const LineBuffer &buffer)
{
    return std::make_shared<BufferSource>(std::move(owner), buffer);
}

std::shared_ptr<const LineSource> listSource(QStringList lines)
{
    return std::make_shared<ListSource>(std::move(lines));
}

RecordModel::RecordModel(QObject *parent) : QAbstractListModel(parent) {}

void RecordModel::setSource(std::shared_ptr<const LineSource> source)
{
    beginResetModel();
    m_source = std::move(source);
    endResetModel();
}

int RecordModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_source)
        return 0;
    return int(std::min<qsizetype>(m_source->size(), std::numeric_limits<int>::max()));
}

QVariant RecordModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || !m_source)
        return QVariant();
    return m_source->line(index.row());
}

QString RecordModel::line(int row) const
{
    return m_source ? m_source->line(row) : QString();
}

RecordView::RecordView(QWidget *parent) : QTableView(parent), m_model(new RecordModel(this))
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Fixed row heights: the view finds any row by arithmetic and never
    // measures the lines it does not show.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    fitColumn();
}

void RecordView::setSource(std::shared_ptr<const LineSource> source)
{
    m_model->setSource(std::move(source));
    fitColumn();
}

QStringList RecordView::lines() const
{
    QStringList out;
    for (int r = 0; r < m_model->rowCount(); ++r)
        out.append(m_model->line(r));
    return out;
}

void RecordView::fitColumn()
{
    const QFontMetrics metrics(font());
    verticalHeader()->setDefaultSectionSize(metrics.height() + 2);
    int width = 0;
    const auto &source = m_model->source();
    if (source && source->longestLine() >= 0) {
        // The longest line by characters, measured; a little room for lines
        // of wider letters.
        const QString longest = source->line(source->longestLine());
        width = metrics.horizontalAdvance(longest) + metrics.horizontalAdvance(QStringLiteral("MMMM")) + 8;
    }
    setColumnWidth(0, std::max(width, viewport()->width()));
}

void RecordView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitColumn();
}

void RecordView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        QModelIndexList rows = selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end());
        QStringList text;
        for (const QModelIndex &i : rows)
            text.append(m_model->line(i.row()));
        QApplication::clipboard()->setText(text.join(u'\n'));
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace dn::gui
