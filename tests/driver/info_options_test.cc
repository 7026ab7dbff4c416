/*
 * Checks that the documentation folder is derived from the program's path when the program sits in
 * the layout's bin folder, and is the configured folder otherwise.
 */
#include "driver/info_options.h"

#include <gtest/gtest.h>

#include <string>

namespace colweave {
namespace {

TEST(DocumentationFolder, FollowsTheProgramsPrefixOrNamesTheConfiguredOne) {
  constexpr InstallLayout kLayout = {"bin", "share/doc/colweave",
                                     "/usr/local/share/doc/colweave"};
  struct Case {
    const char* program;
    const char* folder;
  };
  // "/opt/my tools/bin/colweave" without "bin/colweave" leaves the prefix "/opt/my tools", which
  // "share/doc/colweave" then follows. "cabin" must not match: the whole folder name counts, not
  // its ending.
  const Case cases[] = {
      {"/usr/bin/colweave", "/usr/share/doc/colweave"},
      {"/opt/my tools/bin/colweave", "/opt/my tools/share/doc/colweave"},
      {"/bin/colweave", "/share/doc/colweave"},
      // Not in a bin folder: a build folder, a copy, a folder named like one.
      {"/home/ann/colweave/build/colweave", "/usr/local/share/doc/colweave"},
      {"/home/ann/cabin/colweave", "/usr/local/share/doc/colweave"},
      {"colweave", "/usr/local/share/doc/colweave"},
      {"", "/usr/local/share/doc/colweave"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.folder, DocumentationFolder(c.program, kLayout)) << c.program;
  }
}

TEST(DocumentationFolder, AnAbsoluteDocFolderIsTheConfiguredOneEverywhere) {
  // The program path does match "bin" here, but an absolute folder must not be joined to the
  // prefix, which would give "/usr/srv/doc/colweave".
  constexpr InstallLayout kLayout = {"bin", "/srv/doc/colweave",
                                     "/srv/doc/colweave"};
  EXPECT_EQ("/srv/doc/colweave",
            DocumentationFolder("/usr/bin/colweave", kLayout));
}

}  // namespace
}  // namespace colweave
