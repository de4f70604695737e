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

namespace dn::temporaryFiles {

constexpr int kSlots = 64;

// Registers `path` (file-system bytes); returns the slot, or -1 when full.
int add(const QByteArray &path);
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
