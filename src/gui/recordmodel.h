// The record views' models. A record buffer of a million articles holds
// about four million lines; the models reach any line through an offset
// index built once per buffer, and the views lay out only the rows they
// show (fixed row height, one column as wide as the longest line).
#pragma once

#include "output/linebuffer.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QAbstractScrollArea>
#include <memory>
#include <string_view>
#include <vector>

namespace dn::gui {

// Where each line of a buffer starts. Built once (it reads the bytes once)
// and read-only afterwards; safe to build on another thread. The lines of a
// cache file (see LineBuffer::SpillForm) are reached through a read-only
// mapping of it, so only the pages in sight are in memory; those held in
// memory are reached in place. Lines streamed into their file set are not
// indexed: such a buffer shows its last part.
class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(const LineBuffer &buffer);

    qsizetype size() const { return qsizetype(m_offsets.size()); }
    std::string_view line(qsizetype row) const;
    // The line with the most bytes (-1 when there is none).
    qsizetype longestLine() const { return m_longest; }

private:
    class Mapping;

    std::shared_ptr<const Mapping> m_mapping; // of the cache, when there is one
    std::vector<std::string_view> m_pieces;   // whole lines each, in order
    std::vector<qsizetype> m_pieceFirst;      // the first line of each piece
    std::vector<std::uint32_t> m_offsets;     // each line's start within its piece
    qsizetype m_longest = -1;
};

// One buffer, or the message list, with its index; what a view shows. Holds
// a reference to the output it was made from, so a view keeps its lines for
// as long as it shows them.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual qsizetype size() const = 0;
    virtual QString line(qsizetype row) const = 0;
    virtual qsizetype longestLine() const = 0;
};

std::shared_ptr<const LineSource> bufferSource(std::shared_ptr<const void> owner, const LineBuffer &buffer);
std::shared_ptr<const LineSource> listSource(QStringList lines);

class RecordModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit RecordModel(QObject *parent = nullptr);

    void setSource(std::shared_ptr<const LineSource> source);
    const std::shared_ptr<const LineSource> &source() const { return m_source; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The text of one line (tests and copying).
    QString line(int row) const;

private:
    std::shared_ptr<const LineSource> m_source;
};

// A read-only plain-text line view over a RecordModel. It lays out and
// paints only the lines in sight: a scroll position is a line number, a line
// is one fixed-height row, and the width is that of the longest line, so
// four million lines cost no more than forty. No wrapping; rows are selected
// with the mouse or the keyboard, Ctrl+C copies them.
class RecordView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit RecordView(QWidget *parent = nullptr);

    RecordModel *recordModel() const { return m_model; }
    void setSource(std::shared_ptr<const LineSource> source);
    // All lines (tests; small buffers only).
    QStringList lines() const;
    // The first line in sight.
    int firstVisibleRow() const;
    int currentRow() const { return m_current; }
    void scrollToRow(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int rowCount() const { return m_model->rowCount(); }
    int lineHeight() const;
    int visibleRows() const;
    int rowAt(int y) const;
    void updateGeometry();
    void moveCurrent(int row, bool extend);

    RecordModel *m_model;
    int m_contentWidth = 0;
    int m_current = -1; // the row the keyboard is on
    int m_anchor = -1;  // the other end of the selection
};

} // namespace dn::gui
