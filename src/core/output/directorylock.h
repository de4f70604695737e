// Keeps other conversions out of an output directory while this process
// writes a file set into it: an exclusive lock (flock) on the directory, held
// from the first temporary file to the last rename. A second process that
// wants the directory meanwhile does not wait: it fails at once with an
// OutputError, so that two sets can never mix. Within one process the lock
// is shared (counted), as the run and its save both hold it.
//
// Taking the lock also tidies up after runs that are gone (killed, or a
// machine that went down): their temporary files are removed, and an old
// file they had put aside is put back when its place is empty.
#pragma once

#include <QString>
#include <QStringList>

namespace dn {

class DirectoryLock {
public:
    // `directory` must exist. Throws OutputError when another process holds
    // the lock or the directory cannot be opened.
    explicit DirectoryLock(const QString &directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
    unsigned long long m_key[2] = {0, 0}; // device and inode
};

// The names of the files of a set.
const QStringList &fileSetNames();

} // namespace dn
