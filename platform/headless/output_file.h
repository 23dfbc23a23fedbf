// SPDX-License-Identifier: MIT
// The files `hopfall render` writes, each made beside its final name and renamed into place when
// whole: a run that fails or is stopped never leaves half a file under a name it was asked to
// write, nor removes anything it did not make.
#pragma once

#include <sys/stat.h>

#include <cstddef>

constexpr size_t kMaxOutputPath = 4096 + 128;

// What a name the run writes ends at once its links are followed.
enum OutputTarget { kOutputNew, kOutputRegular, kOutputOther };

// The result of FollowOutputLinks for a link the system's protected-links rule would not follow.
constexpr int kOutputLinkRefused = -2;

// Follows symbolic links from `path` to the file they end at, which need not exist yet (a link to
// a file still to be made is written through as well), at most 40 of them. The program follows
// them itself, so it keeps the system's protection for shared folders itself: in a folder that is
// sticky and writable by all (/tmp), a link is followed only when it belongs to the caller or to
// the folder's owner. 0 with the final path in `finalPath` (kMaxOutputPath bytes) and what is there
// in *target (*info is that file's when it exists); kOutputLinkRefused with the link not followed
// in `finalPath`; -1 with errno set.
int FollowOutputLinks(const char* path, char* finalPath, struct stat* info, OutputTarget* target);

struct OutputFile {
  // Where the file ends up: the name given, or, for a symbolic link, the file it points to.
  char finalPath[kMaxOutputPath];
  // The file being written beside it; empty when the final name is written in place (a device
  // or a FIFO, which cannot be replaced).
  char tempPath[kMaxOutputPath];
  int fd;        // -1 when not open
  bool covered;  // a stop signal removes the temporary file
};

// Opens the output for `path`, whose folder exists: a fresh temporary file beside the final one,
// with the mode the final file has (or, when new, would get); for a name that is not a regular
// file, that file itself, never waited on (a FIFO no one reads fails with ENXIO). 0 with file->fd
// open for writing; -1 with errno set otherwise (EACCES for a link FollowOutputLinks refuses).
int OpenOutputFile(const char* path, OutputFile* file);
// After the caller has written and closed file->fd: the temporary file takes the final name.
// 0 when done; -1 with errno set, the temporary file removed.
int CommitOutputFile(OutputFile* file);
// After a failed write (file->fd already closed): the temporary file is removed, errno kept.
void DiscardOutputFile(OutputFile* file);

// While installed, SIGTERM, SIGINT and SIGHUP remove the temporary file being written and then
// end the process as the signal would have; SIGPIPE and SIGXFSZ (a file size limit) are ignored,
// so they come back as write errors the run reports. Signals ignored at installation stay ignored.
void InstallOutputSignals();
// Puts back what was there before InstallOutputSignals.
void RestoreOutputSignals();
