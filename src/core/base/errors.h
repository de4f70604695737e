// The core's exception family. Front ends catch these at their boundary and
// print or show `what()`, which is one complete sentence naming file and cause.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace dn {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The workbook cannot be opened or read: missing, not a workbook, corrupt,
// encrypted, truncated ...
class WorkbookError : public Error {
public:
    WorkbookError(const QString &file, const QString &cause)
        : Error(file + QStringLiteral(": ") + cause), m_file(file), m_cause(cause) {}
    QString file() const { return m_file; }
    QString cause() const { return m_cause; }

private:
    QString m_file;
    QString m_cause;
};

// One cell cannot be read as text (an error value, a row past the sheet's end).
// Row and column are 1-based.
class CellError : public Error {
public:
    CellError(const QString &file, int row, int column, const QString &cause);
    int row() const { return m_row; }
    int column() const { return m_column; }

private:
    int m_row;
    int m_column;
};

// An output file or directory cannot be written.
class OutputError : public Error {
public:
    OutputError(const QString &path, const QString &cause)
        : Error(path + QStringLiteral(": ") + cause), m_path(path) {}
    QString path() const { return m_path; }

private:
    QString m_path;
};

// "A1"-style name of a cell, for messages.
QString cellName(int row, int column);

} // namespace dn
