/*
 * Checks how a typed file name becomes a target. TreatName works on the text alone and either
 * returns the treated name in `written` or ends in a failure code; DeviceOf sorts a name by its
 * device prefix. LookUp then takes a treated target and fills in, through the file system, what
 * the name leads to.
 */
#include "files/file_names.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace colweave {
namespace {

TEST(TreatName, DropsTrailingBlanksAndTakesBothSeparators) {
  struct Case {
    const char* name;
    const char* treated;
  };
  // Only blanks at the end go: leading ones stay, and so do letter case and bytes above 127. A
  // name of four blanks becomes empty without a failure, unlike the empty name refused in the next
  // test.
  const Case kCases[] = {
      {"DATA.TXT            ", "DATA.TXT"},
      {"DATA                ", "DATA"},
      {"  LEAD.TXT", "  LEAD.TXT"},
      {"DIR\\SUB/FILE.TXT", "DIR/SUB/FILE.TXT"},
      {"\\ROOT.TXT", "/ROOT.TXT"},
      {"    ", ""},
      {"a\\", "a/"},
      {"na\xe9me", "na\xe9me"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.name));
    EXPECT_EQ(c.treated,
              TreatName(TypedName::AsWritten(c.name), kTestSite).written);
  }
}

TEST(TreatName, RefusesForbiddenCharactersAndDrives) {
  for (const char* name :
       {"A+B.TXT", "DATA*.TXT", "WHAT?", "Q\"T", "A,B", "A;B", "A<B", "A=B",
        "A>B", "A[B", "A]B", "A|B", "AB:C", "TAB\tNAME", "\x01"}) {
    SCOPED_TRACE(Escaped(name));
    ExpectFailure(FailureCode::BadFileName, [&] {
      (void)TreatName(TypedName::AsWritten(name), kTestSite);
    });
  }
  // A colon after a single letter is a drive and has its own code; "AB:C" above, with its colon
  // third, is merely a bad name.
  ExpectFailure(FailureCode::DeviceUnavailable, [] {
    (void)TreatName(TypedName::AsWritten("C:\\DATA.TXT"), kTestSite);
  });
  ExpectFailure(FailureCode::BadFileNameOrNumber,
                [] { (void)TreatName(TypedName::AsWritten(""), kTestSite); });
}

TEST(DeviceOf, KnowsTheDeviceNamesInAnyCase) {
  struct Case {
    const char* name;
    DeviceName device;
  };
  // Text after the colon does not matter ("Cons:x"), but the digit does: COM2: is a device, COM3:
  // is not.
  const Case kCases[] = {
      {"kybd:", DeviceName::Keyboard},
      {"SCRN:", DeviceName::Screen},
      {"Cons:x", DeviceName::Console},
      {"COM2:", DeviceName::Serial},
      {"LPT3:", DeviceName::Printer},
      {"PIPE:", DeviceName::Pipe},
      {"SCRN", DeviceName::None},
      {"COM3:", DeviceName::None},
      // The colon must be the fifth character.
      {"SCRNX", DeviceName::None},
      {"KYBD.TXT", DeviceName::None},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.device, DeviceOf(c.name)) << c.name;
  }
}

// The working directory is looked up as itself, never through a name for
// it: when it is removed, a relative name leads nowhere.
TEST(LookUp, ARelativeNameInARemovedWorkingDirectoryLeadsNowhere) {
  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  files.RemoveWorkingDirectory();
  FileTarget target = TreatName(TypedName::AsWritten("out.txt"), kTestSite);
  // The missing folder is reported in the target's fields, not as a failure.
  LookUp(files, &target, kTestSite);
  EXPECT_TRUE(target.directory_missing);
  EXPECT_EQ(NodeKind::Missing, target.node.kind);
}

}  // namespace
}  // namespace colweave
