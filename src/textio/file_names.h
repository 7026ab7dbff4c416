#ifndef COLWEAVE_TEXTIO_FILE_NAMES_H_
#define COLWEAVE_TEXTIO_FILE_NAMES_H_

#include <string>
#include <string_view>

#include "textio/platform.h"
#include "textio/run_end.h"

namespace colweave {

// The device names a file name can stand for ("KYBD:", "SCRN:" ...).
enum class DeviceName {
  None,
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

// Tests a file name and turns it into the form the system takes: trailing
// blanks dropped, "\" made "/". Fails with "Bad file name" for a
// character below 32, a wildcard, a double quote or one of "+,:;<=>[]|",
// and with "Device unavailable" for a drive prefix ("A:"): there are no
// drives. The empty name is the caller's to refuse.
std::string TreatFileName(std::string_view name, FailureLocation where);

// Where a treated name leads in the file system. An existing file is found
// by its exact name first, then component by component without regard to
// letter case (the first of several matches in byte order).
struct ResolvedName {
  std::string path;  // absolute, as found (or as given past a gap)
  NodeKind kind = NodeKind::Missing;
  FileIdentity identity;           // when kind is not Missing
  bool directory_missing = false;  // a directory part does not exist
};

ResolvedName ResolveName(Platform& platform, std::string_view treated);

// Whether two names are equal when a-z and A-Z are one letter.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_FILE_NAMES_H_
