#ifndef COLWEAVE_FILES_FILE_NAMES_H_
#define COLWEAVE_FILES_FILE_NAMES_H_

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/run_end.h"
#include "platform/file_system.h"

namespace colweave {

// A file name in the two forms it is looked up by: as it was written (on
// the command line, in the control file or in a reply) and with its
// letters a-z upper-cased. A new file gets the written form.
struct TypedName {
  std::string written;
  std::string upper;

  static TypedName AsWritten(std::string_view name) {
    return {std::string(name), UpperAscii(name)};
  }
};

// The device names a file name can stand for ("KYBD:", "SCRN:" ...).
enum class DeviceName {
  None,
  Standard,  // "-": standard input to read, standard output to write
  Keyboard,
  Screen,
  Console,
  Serial,
  Printer,
  Pipe
};

// The device a name of the form "XXXX:..." names, DeviceName::None for
// every other name. The four letters count in any letter case.
DeviceName DeviceOf(std::string_view name);

// Where a name leads. Every name takes its steps in the order the checks
// of an open must come: TreatName; then (after the channel is checked) an
// open of each of its ExactForms in turn; and, when none of them leads
// anywhere, LookUp.
struct FileTarget {
  DeviceName device = DeviceName::None;  // a device: nothing below is set
  // The treated forms: trailing blanks dropped, "\" made "/".
  std::string written;
  std::string upper;
  std::string lower;  // the written form with its letters A-Z lower-cased
  // After LookUp: the path to open, relative to the working directory
  // unless it begins with "/", and what the system found there; or, when
  // a directory on the way is missing, directory_missing and no path.
  std::string path;
  NodeInfo node;  // kind Missing when nothing is there
  bool directory_missing = false;
  // No part of `path` was found by another letter case: it is the written
  // form itself.
  bool as_written = true;
};

// The name's own checks: the empty name fails with "Bad file name or
// number"; a device name gives its device, and "-" the standard streams; a file
// name has its trailing blanks dropped and "\" made "/", and fails with "Bad
// file name" for a character below 32, a wildcard, a double quote or one of
// "+,:;<=>[]|", and with "Device unavailable" for a drive prefix ("A:"): there
// are no drives.
FileTarget TreatName(const TypedName& name, FailureLocation where);

// The forms a treated file name is opened by before any directory is
// listed, in this order and each once: as written, upper-cased,
// lower-cased. A name of blanks fails with "File not found".
struct ExactForms {
  const std::string* form[3] = {};
  int count = 0;
  const std::string* const* begin() const { return form; }
  const std::string* const* end() const { return form + count; }
};
ExactForms ExactFormsOf(const FileTarget& target, FailureLocation where);

// Whether a failed lookup or open says only that the name leads nowhere
// (a missing file, or a missing directory on the way), so that the next
// form of the name may be tried.
bool LeadsNowhere(FileCause cause);

// Finds the file of a treated name none of whose exact forms leads
// anywhere: component by component from the working directory (or the
// root), each missing component matched without regard to letter case
// (the first of several matches in byte order); a part still missing keeps
// its written form, so a new file gets the name as written. A lookup the
// system refuses fails with its cause (a directory that may not be
// searched gives "Path/File access error"). A name that leads nowhere is
// no failure here.
void LookUp(FileSystem& files, FileTarget* target, FailureLocation where);

// Where an output's path leads, its symbolic links followed one part at a
// time as the system would follow them, so that a new file can be made
// beside the one the path names and take its name. A link in a folder
// that has the sticky bit and that others may write is followed only when
// its owner is the run's user or the folder's owner, whatever the system
// is set to allow: another user's link planted there fails with
// "Path/File access error". Too many links fail with "Path not found".
struct OutputPath {
  // The path with no link in it, relative to the working directory unless
  // it begins with "/"; empty when a directory on the way is missing.
  std::string path;
  NodeInfo node;  // what is at `path`, kind Missing when nothing is
  bool directory_missing = false;
  // The path goes through a link of the system's own (under /proc, as
  // /dev/stdout does), whose target only the system can follow: `path` is
  // the rest of the name from that link on.
  bool system_link = false;
};
OutputPath FollowLinks(FileSystem& files, const std::string& path,
                       FailureLocation where);

// The directory part of `path`: "." for a name without one, "/" for a
// name in the root.
std::string DirectoryOf(const std::string& path);

}  // namespace colweave

#endif  // COLWEAVE_FILES_FILE_NAMES_H_
