// A file being written under a temporary name in its target directory
// (".NAME.tmp-PID-N"). It is removed when the object goes unless commit()
// renamed it over NAME, and on INT, TERM or HUP (see base/temporaryfiles.h).
// Errors throw OutputError naming the final path and the cause.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string_view>
#include <thread>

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
    // The same in two halves, so that the flush to disk runs on a thread of
    // its own while the caller goes on (writing the next file of a set):
    // startFinish() begins it, finish() waits for it and throws what it met.
    void startFinish();
    // Renames the finished file over its final name.
    void commit();

    const QString &finalPath() const { return m_final; }
    const QString &path() const { return m_path; }
    bool isFinished() const { return m_fd < 0; }

private:
    QString m_final;
    QString m_path;
    int m_fd = -1;
    std::thread m_sync;
    int m_syncError = 0;
    int m_slot = -1; // in the signal handler's table
    bool m_committed = false;
};

// For tests: makes single steps of writing and saving a file set fail. The
// hook gets the step ("mkdir", "create", "write", "sync", "keep-old",
// "put-aside", "replace", "remove-old") and the path it works on, and returns
// the errno value to fail with, or 0 to go on. A failing "keep-old" (the hard
// link that keeps an old file) is taken as a file system without hard links;
// a failing "remove-old" leaves an old copy for a later run to remove. An
// empty hook (the default) injects nothing.
using SaveFaultHook = std::function<int(const char *step, const QString &path)>;
void setSaveFaultHook(SaveFaultHook hook);
// The errno value the hook asks for at this step, 0 without a hook.
int injectedSaveFault(const char *step, const QString &path);

} // namespace dn
