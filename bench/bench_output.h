// Streaming output of the benchmark workbook generator: a buffered file writer and the
// shared-strings table that numbers strings in order of first use. Both throw
// std::runtime_error, naming the file, when a write fails.
#pragma once

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

[[noreturn]] inline void fail(const std::string &what)
{
    throw std::runtime_error(what + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

// Buffered writer to a file; throws on any write error.
class Output {
public:
    explicit Output(const std::string &path) : path_(path), file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_)
            fail("cannot create " + path);
        buffer_.reserve(capacity + 4096);
    }
    ~Output()
    {
        if (file_)
            std::fclose(file_);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    Output &operator<<(std::string_view s)
    {
        buffer_.append(s);
        if (buffer_.size() >= capacity)
            flush();
        return *this;
    }
    Output &operator<<(std::uint64_t n)
    {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }
    // Text content with the three characters XML needs escaped there.
    void escaped(std::string_view s)
    {
        for (char c : s) {
            switch (c) {
            case '&': buffer_ += "&amp;"; break;
            case '<': buffer_ += "&lt;"; break;
            case '>': buffer_ += "&gt;"; break;
            default: buffer_ += c;
            }
        }
        if (buffer_.size() >= capacity)
            flush();
    }
    void appendFile(const std::string &path)
    {
        flush();
        std::FILE *in = std::fopen(path.c_str(), "rb");
        if (!in)
            fail("cannot read " + path);
        std::vector<char> chunk(1 << 20);
        std::size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
            if (std::fwrite(chunk.data(), 1, n, file_) != n)
                fail("cannot write " + path_);
            written_ += n;
        }
        const bool bad = std::ferror(in);
        std::fclose(in);
        if (bad)
            fail("cannot read " + path);
    }
    void close()
    {
        flush();
        const int rc = std::fclose(file_);
        file_ = nullptr;
        if (rc != 0)
            fail("cannot write " + path_);
    }
    std::uint64_t written() const { return written_ + buffer_.size(); }

private:
    static constexpr std::size_t capacity = 1 << 20;
    void flush()
    {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            fail("cannot write " + path_);
        written_ += buffer_.size();
        buffer_.clear();
    }
    std::string path_;
    std::FILE *file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

// The shared-strings table: hands out indices in order of first use and streams each new
// string into the table body.
class SharedStrings {
public:
    explicit SharedStrings(const std::string &bodyPath) : body_(bodyPath) {}

    // A string that occurs once: always a new entry.
    std::uint32_t addUnique(std::string_view s)
    {
        ++count_;
        return append(s);
    }
    // A string from a pool: `slot` remembers its index after the first use.
    std::uint32_t add(std::int64_t &slot, std::string_view s)
    {
        ++count_;
        if (slot < 0)
            slot = append(s);
        return static_cast<std::uint32_t>(slot);
    }
    std::uint64_t count() const { return count_; }
    std::uint32_t uniqueCount() const { return unique_; }
    void close() { body_.close(); }

private:
    std::uint32_t append(std::string_view s)
    {
        body_ << "<si><t";
        if (!s.empty() && (s.front() == ' ' || s.back() == ' '))
            body_ << " xml:space=\"preserve\"";
        body_ << ">";
        body_.escaped(s);
        body_ << "</t></si>";
        return unique_++;
    }
    Output body_;
    std::uint64_t count_ = 0;
    std::uint32_t unique_ = 0;
};

} // namespace bench
