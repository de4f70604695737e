// The benchmark workbook's sheet in the two other forms the benchmark reads:
// an OpenDocument content.xml as LibreOffice writes it (typed cells, a
// paragraph per line, spaces as <text:s/>), and a ";"-separated UTF-8 .csv of
// the texts as a spreadsheet program shows them with a decimal comma. The
// generator feeds every cell of every row to a Mirror as it writes the .xlsx
// sheet, so all three forms hold the same content.
#pragma once

#include "bench_output.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace bench {

class Mirror {
public:
    virtual ~Mirror() = default;
    virtual void beginRow() = 0;
    virtual void text(std::size_t column, std::string_view text) = 0;
    // `value` as a <v> element holds it ("9.38", "9.3800000000000008").
    virtual void number(std::size_t column, std::string_view value) = 0;
    virtual void endRow() = 0;
    virtual void close() = 0;
};

class OdsMirror final : public Mirror {
public:
    explicit OdsMirror(const std::string &contentPath) : out_(contentPath)
    {
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content"
                " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
                " office:version=\"1.3\"><office:automatic-styles/><office:body><office:spreadsheet>"
                "<table:table table:name=\"Artikel\"><table:table-column table:number-columns-repeated=\"25\"/>";
    }
    void beginRow() override
    {
        out_ << "<table:table-row>";
        next_ = 0;
    }
    void text(std::size_t column, std::string_view s) override
    {
        skipTo(column);
        out_ << "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>";
        for (std::size_t i = 0; i < s.size();) {
            const char c = s[i];
            if (c == ' ') {
                std::size_t n = 0;
                while (i + n < s.size() && s[i + n] == ' ')
                    ++n;
                const bool edge = i == 0 || i + n == s.size() || s[i - 1] == '\n' || s[i + n] == '\n';
                const std::size_t plain = edge ? 0 : 1;
                if (plain)
                    out_ << " ";
                if (n - plain == 1)
                    out_ << "<text:s/>";
                else if (n > plain)
                    out_ << "<text:s text:c=\"" << std::uint64_t(n - plain) << "\"/>";
                i += n;
            } else if (c == '\n') {
                out_ << "</text:p><text:p>";
                ++i;
            } else if (c == '\t') {
                out_ << "<text:tab/>";
                ++i;
            } else {
                std::size_t n = 0;
                while (i + n < s.size() && s[i + n] != ' ' && s[i + n] != '\n' && s[i + n] != '\t')
                    ++n;
                out_.escaped(s.substr(i, n));
                i += n;
            }
        }
        out_ << "</text:p></table:table-cell>";
    }
    void number(std::size_t column, std::string_view value) override
    {
        skipTo(column);
        out_ << "<table:table-cell office:value-type=\"float\" office:value=\"" << value
             << "\" calcext:value-type=\"float\"><text:p>" << value << "</text:p></table:table-cell>";
    }
    void endRow() override { out_ << "</table:table-row>"; }
    void close() override
    {
        out_ << "</table:table></office:spreadsheet></office:body></office:document-content>";
        out_.close();
    }
    std::uint64_t written() const { return out_.written(); }

private:
    void skipTo(std::size_t column)
    {
        if (column == next_ + 1)
            out_ << "<table:table-cell/>";
        else if (column > next_)
            out_ << "<table:table-cell table:number-columns-repeated=\"" << std::uint64_t(column - next_) << "\"/>";
        next_ = column + 1;
    }
    Output out_;
    std::size_t next_ = 0; // the next column to be written
};

class CsvMirror final : public Mirror {
public:
    explicit CsvMirror(const std::string &path) : out_(path) { out_ << "\xEF\xBB\xBF"; }
    void beginRow() override { separators_ = 0; }
    void text(std::size_t column, std::string_view s) override
    {
        skipTo(column);
        if (s.find_first_of(";\"\r\n") == std::string_view::npos) {
            out_ << s;
            return;
        }
        std::string quoted = "\"";
        for (char c : s)
            quoted += c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1);
        quoted += '"';
        out_ << quoted;
    }
    void number(std::size_t column, std::string_view value) override
    {
        skipTo(column);
        // As shown: 15 significant digits, decimal comma.
        char text[40];
        std::snprintf(text, sizeof text, "%.15g", std::strtod(std::string(value).c_str(), nullptr));
        for (char *p = text; *p; ++p)
            if (*p == '.')
                *p = ',';
        out_ << std::string_view(text);
    }
    void endRow() override
    {
        skipTo(24); // every line has all 25 fields, as spreadsheet programs write them
        out_ << "\r\n";
    }
    void close() override { out_.close(); }

private:
    void skipTo(std::size_t column)
    {
        for (; separators_ < column; ++separators_)
            out_ << ";";
    }
    Output out_;
    std::size_t separators_ = 0;
};

} // namespace bench
