// Temporary files that must not outlive the process: registered while they
// exist, removed by the handler of INT, TERM and HUP before the process ends
// the way the signal would have ended it. (A run killed outright leaves them;
// names carry the process id, so a later run can tell them stale.)
//
// The registry is a fixed table that the signal handler reads without
// locking or allocating; it holds at most kSlots files (more are simply not
// removed on a signal).
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace dn::temporaryFiles {

constexpr int kSlots = 64;

// Registers `path` (file-system bytes); returns the slot, or -1 when full.
int add(const QByteArray &path);

// Makes a file the handler must remove: registers `path`, then calls
// `create`, which makes the file and returns its descriptor (or -1 with
// errno set). A signal on any thread is handled either before (the file is
// not made, and this call waits for the end of the process) or once the file
// is made and registered (the handler removes it); never in between, when
// the handler would miss a file that is made the moment after. `slot` gets
// the slot, -1 when the file was not made or the table is full.
int createRegistered(const QByteArray &path, int &slot, const std::function<int()> &create);
// The same for a new file under the first of up to 100 names that is not
// taken yet: `name(attempt)` gives the names, each tried with O_CREAT |
// O_EXCL | `flags` and `mode`. Returns the descriptor, `path` the name made;
// or -1 with errno set (EEXIST when every name was taken), `path` empty.
int createFresh(const std::function<QString(int attempt)> &name, int flags, unsigned mode, int &slot,
                QString &path);
// Forgets the slot (the file was renamed into place or removed).
void remove(int slot);

// Installs the handler for SIGINT, SIGTERM and SIGHUP. Front ends call it
// once at start-up.
void installSignalCleanup();

// While one exists, these signals wait: a step that must finish or be undone
// whole (replacing a file set) runs inside one. When the last one goes, a
// signal that came meanwhile takes effect.
class SignalDeferral {
public:
    SignalDeferral();
    ~SignalDeferral();
    SignalDeferral(const SignalDeferral &) = delete;
    SignalDeferral &operator=(const SignalDeferral &) = delete;
};

} // namespace dn::temporaryFiles
