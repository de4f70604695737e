/*
 * Lets the record views show very large buffers line by line, without turning the whole buffer
 * into strings. LineIndex records where each line of a LineBuffer starts, within pieces that are
 * held in memory or reached through a read-only mapping of the cache file. BufferSource and
 * ListSource give a buffer or a plain string list the LineSource interface. RecordModel holds one
 * source, and RecordView asks it for text only for the rows it paints, copies or measures. Setting
 * a source resets the model, which clears the view's selection and scrolls it back to the top
 * left.
 */
#include "recordmodel.h"

#include "base/errors.h"
#include "output/tempfile.h"
#include "text/codepage.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QKeyEvent>
#include <QKeySequence>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace dn::gui {

// A read-only shared mapping of a cache file; pages come in as they are read.
class LineIndex::Mapping {
public:
    Mapping(const QString &path, std::uint64_t size)
    {
        // The descriptor is closed right after mmap, because the mapping keeps the file's pages
        // reachable by itself. errno is saved before close, which may change it. Either failure
        // throws OutputError.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw OutputError(path, QStringLiteral("the cached records cannot be read: ") +
                                        QString::fromLocal8Bit(std::strerror(errno)));
        void *p = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        const int err = errno;
        ::close(fd);
        if (p == MAP_FAILED)
            throw OutputError(path, QStringLiteral("the cached records cannot be read: ") +
                                        QString::fromLocal8Bit(std::strerror(err)));
        m_bytes = std::string_view(static_cast<const char *>(p), std::size_t(size));
    }
    // Unmaps exactly the region mapped in the constructor; the const_cast exists only because
    // munmap takes a non-const pointer.
    ~Mapping() { ::munmap(const_cast<char *>(m_bytes.data()), m_bytes.size()); }
    // Not copyable, so each region is unmapped by exactly one object; LineIndex shares it through
    // a shared_ptr instead.
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;

    std::string_view bytes() const { return m_bytes; }

private:
    std::string_view m_bytes;
};

LineIndex::LineIndex(const LineBuffer &buffer)
{
    // A mapping is made only for a cache file with bytes in it, since a zero-length mmap fails.
    if (buffer.spillIsCache() && buffer.spilledBytes() > 0)
        m_mapping = std::make_shared<const Mapping>(buffer.spill()->path(), buffer.spilledBytes());
    std::size_t longest = 0;
    // The cache is scanned as it is read back, not through the mapping, so
    // that its pages do not stay with the process.
    buffer.readLines([&](std::string_view bytes, std::int64_t cacheOffset) {
        // Records the index of this piece's first line before its lines are appended; line()
        // searches this list.
        m_pieceFirst.push_back(qsizetype(m_offsets.size()));
        // For cache pieces (cacheOffset >= 0), the stored view points into the mapping rather than
        // into the read-back bytes, so it stays valid after the callback returns. In-memory pieces
        // are stored as passed, and BufferSource keeps their owner alive.
        m_pieces.push_back(cacheOffset >= 0 ? m_mapping->bytes().substr(std::size_t(cacheOffset), bytes.size())
                                            : bytes);
        const char *begin = bytes.data();
        const char *end = begin + bytes.size();
        // Splits on '\n'. A trailing newline adds no empty line: "ab\ncde\n" gives offsets 0 and
        // 3, as does "ab\ncde".
        for (const char *p = begin; p < end;) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl)
                nl = end;
            // m_longest < 0 makes the first line count even when it is empty; the strict > keeps
            // the earlier of two equally long lines.
            if (m_longest < 0 || std::size_t(nl - p) > longest) {
                longest = std::size_t(nl - p);
                m_longest = qsizetype(m_offsets.size());
            }
            // Offsets are relative to their piece, so a uint32 holds them only while each piece is
            // under 4 GiB.
            m_offsets.push_back(std::uint32_t(p - begin));
            p = nl + 1;
        }
    });
}

std::string_view LineIndex::line(qsizetype row) const
{
    if (row < 0 || row >= size())
        return {};
    // upper_bound finds the first piece that starts after row, and the piece before it holds the
    // row. For example, with pieceFirst {0, 100, 250}, row 120 lands on index 2, so piece 1 is
    // used.
    const auto it = std::upper_bound(m_pieceFirst.begin(), m_pieceFirst.end(), row);
    const std::string_view piece = m_pieces[std::size_t(it - m_pieceFirst.begin() - 1)];
    const std::size_t start = m_offsets[std::size_t(row)];
    const std::size_t end = piece.find('\n', start);
    return piece.substr(start, (end == std::string_view::npos ? piece.size() : end) - start);
}

namespace {

class BufferSource : public LineSource {
public:
    // The owner keeps the bytes that the index's views point into alive; the index is built in
    // this constructor.
    BufferSource(std::shared_ptr<const void> owner, const LineBuffer &buffer)
        : m_owner(std::move(owner)), m_index(buffer) {}
    qsizetype size() const override { return m_index.size(); }
    // Each call decodes the line afresh; nothing is cached.
    QString line(qsizetype row) const override { return fromWindows1252(m_index.line(row)); }
    // Counts bytes, and with this single-byte codepage a byte is one character, which
    // updateGeometry relies on.
    qsizetype longestLine() const override { return m_index.longestLine(); }

private:
    std::shared_ptr<const void> m_owner;
    LineIndex m_index;
};

class ListSource : public LineSource {
public:
    // The longest line by UTF-16 length, the first among ties; it stays -1 for an empty list.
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
    // Clamped because the Qt model interface counts rows in int.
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

RecordView::RecordView(QWidget *parent) : QAbstractScrollArea(parent), m_model(new RecordModel(this))
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Runs after every setSource: the selection is cleared, the scroll ranges are recomputed for
    // the new lines, and the view returns to the top left.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_current = m_anchor = -1;
        updateGeometry();
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        viewport()->update();
    });
    updateGeometry();
}

void RecordView::setSource(std::shared_ptr<const LineSource> source)
{
    m_model->setSource(std::move(source));
}

QStringList RecordView::lines() const
{
    QStringList out;
    for (int r = 0; r < rowCount(); ++r)
        out.append(m_model->line(r));
    return out;
}

int RecordView::lineHeight() const
{
    // Adds two pixels of spacing between rows.
    return fontMetrics().height() + 2;
}

int RecordView::visibleRows() const
{
    // At least 1, so page steps stay positive even when the viewport is shorter than one line.
    return std::max(1, viewport()->height() / lineHeight());
}

int RecordView::firstVisibleRow() const
{
    // The vertical scroll value is a row number, not a pixel offset.
    return verticalScrollBar()->value();
}

int RecordView::rowAt(int y) const
{
    // With a line height of 15, scrolled to row 200 and y = 47, the result is 200 + 3 = 203,
    // clamped to the last row (or to 0 when the view is empty).
    const int row = firstVisibleRow() + y / lineHeight();
    return std::clamp(row, 0, std::max(0, rowCount() - 1));
}

void RecordView::updateGeometry()
{
    m_contentWidth = 0;
    const auto &source = m_model->source();
    if (source && source->longestLine() >= 0) {
        // The longest line by characters, measured, with room for lines of
        // wider letters.
        const QString longest = source->line(source->longestLine());
        m_contentWidth = fontMetrics().horizontalAdvance(longest) + fontMetrics().horizontalAdvance(QStringLiteral("MMMM")) + 8;
    }
    const int visible = visibleRows();
    // The maximum lets the last page fill the viewport: 1000 rows with 20 visible give the range 0
    // to 980.
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // The horizontal range is in pixels, unlike the vertical one.
    horizontalScrollBar()->setRange(0, std::max(0, m_contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

void RecordView::scrollToRow(int row)
{
    const int first = firstVisibleRow();
    const int visible = visibleRows();
    // Scrolls as little as possible: with row 100 first and 20 visible, row 125 sets the value to
    // 106, so row 125 becomes the last row in sight.
    if (row < first)
        verticalScrollBar()->setValue(row);
    else if (row >= first + visible)
        verticalScrollBar()->setValue(row - visible + 1);
}

void RecordView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int height = lineHeight();
    const int first = firstVisibleRow();
    // The +1 also paints the partly visible row at the bottom.
    const int last = std::min(rowCount(), first + visibleRows() + 1);
    // A 3-pixel left margin, shifted by the horizontal scroll.
    const int x = 3 - horizontalScrollBar()->value();
    const int low = std::min(m_anchor, m_current), high = std::max(m_anchor, m_current);
    const int ascent = fontMetrics().ascent() + 1;
    for (int row = first; row < last; ++row) {
        const int y = (row - first) * height;
        // low and high are meaningless while nothing is current, hence the m_current check.
        const bool selected = m_current >= 0 && row >= low && row <= high;
        if (selected) {
            painter.fillRect(QRect(0, y, viewport()->width(), height), palette().highlight());
            painter.setPen(palette().highlightedText().color());
        } else {
            painter.setPen(palette().text().color());
        }
        painter.drawText(x, y + ascent, m_model->line(row));
    }
}

void RecordView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The visible row count and the horizontal range depend on the viewport size, so they are
    // recomputed on each resize.
    updateGeometry();
}

void RecordView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void RecordView::moveCurrent(int row, bool extend)
{
    if (rowCount() == 0)
        return;
    // Clamps the row. The anchor follows the current row unless the move extends a selection that
    // already has an anchor.
    m_current = std::clamp(row, 0, rowCount() - 1);
    if (!extend || m_anchor < 0)
        m_anchor = m_current;
    scrollToRow(m_current);
    viewport()->update();
}

void RecordView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        // Copy joins the selected rows in order with '\n', and does nothing when no row is
        // current.
        if (m_current < 0)
            return;
        QStringList text;
        for (int r = std::min(m_anchor, m_current); r <= std::max(m_anchor, m_current); ++r)
            text.append(m_model->line(r));
        QApplication::clipboard()->setText(text.join(u'\n'));
        return;
    }
    if (event == QKeySequence::SelectAll) {
        // Selects every row without moving the scroll position.
        if (rowCount() > 0) {
            m_anchor = 0;
            m_current = rowCount() - 1;
            viewport()->update();
        }
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // With no current row, Up and the page keys work from row 0, and Down goes to row 0 rather
    // than row 1.
    const int current = std::max(0, m_current);
    switch (event->key()) {
    case Qt::Key_Up: moveCurrent(current - 1, extend); break;
    case Qt::Key_Down: moveCurrent(m_current < 0 ? 0 : current + 1, extend); break;
    case Qt::Key_PageUp: moveCurrent(current - visibleRows(), extend); break;
    case Qt::Key_PageDown: moveCurrent(current + visibleRows(), extend); break;
    case Qt::Key_Home: moveCurrent(0, extend); break;
    case Qt::Key_End: moveCurrent(rowCount() - 1, extend); break;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
}

void RecordView::mousePressEvent(QMouseEvent *event)
{
    // Only the left button selects; Shift+click extends from the existing anchor.
    if (event->button() != Qt::LeftButton || rowCount() == 0)
        return;
    moveCurrent(rowAt(int(event->position().y())), event->modifiers() & Qt::ShiftModifier);
}

void RecordView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || rowCount() == 0)
        return;
    // A drag always extends from the anchor that the press set.
    moveCurrent(rowAt(int(event->position().y())), true);
}

} // namespace dn::gui
