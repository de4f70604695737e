// A file being written under a temporary name in its target directory
// (".NAME.tmp-PID-N"). It is removed when the object goes unless commit()
// renamed it over NAME. Errors throw OutputError naming the final path.
#pragma once

#include <QString>
#include <string_view>

namespace dn {

class TempFile {
public:
    TempFile(const QString &directory, const QString &finalName);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    void write(std::string_view bytes);
    // Flushes to disk and closes; no more writes.
    void finish();
    // Renames the finished file over its final name.
    void commit();

    const QString &finalPath() const { return m_final; }
    bool isFinished() const { return m_fd < 0; }

private:
    QString m_final;
    QString m_path;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace dn
