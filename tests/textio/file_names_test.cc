/*
 * Checks how a name is cleaned up, recognised as a device and matched to a file on disk. The first
 * tests work on text alone, while the last builds real directories and looks names up through a
 * PosixPlatform.
 */
#include "textio/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace colweave {
namespace {

TEST(TreatFileName, DropsTrailingBlanksAndTakesBothSeparators) {
  struct Case {
    const char* name;
    const char* treated;
  };
  // Only trailing blanks go; leading ones belong to the name. Backslashes become slashes, and
  // bytes above 127 pass unchanged.
  const Case kCases[] = {
      {"DATA.TXT            ", "DATA.TXT"},
      {"DATA                ", "DATA"},
      {"  LEAD.TXT", "  LEAD.TXT"},
      {"DIR\\SUB/FILE.TXT", "DIR/SUB/FILE.TXT"},
      {"\\ROOT.TXT", "/ROOT.TXT"},
      {"    ", ""},
      {"na\xe9me", "na\xe9me"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escaped(c.name));
    EXPECT_EQ(c.treated, TreatFileName(c.name, kTestSite));
  }
}

TEST(TreatFileName, RefusesForbiddenCharactersAndDrives) {
  for (const char* name :
       {"A+B.TXT", "DATA*.TXT", "WHAT?", "Q\"T", "A,B", "A;B", "A<B", "A=B",
        "A>B", "A[B", "A]B", "A|B", "AB:C", "TAB\tNAME", "\x01"}) {
    SCOPED_TRACE(Escaped(name));
    ExpectFailure(FailureCode::BadFileName,
                  [&] { (void)TreatFileName(name, kTestSite); });
  }
  // A colon after a single letter means a drive, unlike the one in "AB:C" above, which is just a
  // forbidden character.
  ExpectFailure(FailureCode::DeviceUnavailable,
                [] { (void)TreatFileName("C:\\DATA.TXT", kTestSite); });
}

TEST(DeviceOf, KnowsTheDeviceNamesInAnyCase) {
  EXPECT_EQ(DeviceName::Keyboard, DeviceOf("kybd:"));
  EXPECT_EQ(DeviceName::Screen, DeviceOf("SCRN:"));
  EXPECT_EQ(DeviceName::Console, DeviceOf("Cons:x"));
  EXPECT_EQ(DeviceName::Serial, DeviceOf("COM2:"));
  EXPECT_EQ(DeviceName::Printer, DeviceOf("LPT3:"));
  EXPECT_EQ(DeviceName::Pipe, DeviceOf("PIPE:"));
  // Without its colon SCRN is an ordinary name, and COM3: is no known device although LPT3: is.
  EXPECT_EQ(DeviceName::None, DeviceOf("SCRN"));
  EXPECT_EQ(DeviceName::None, DeviceOf("COM3:"));
}

TEST(ResolveName, FindsEachComponentInAnyCaseFirstInByteOrder) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.Path("Sub").c_str(), 0755));
  dir.Write("Sub/data.txt", "a");
  dir.Write("Sub/Data.txt", "b");
  PosixPlatform platform;
  ResolvedName found = ResolveName(platform, dir.Path("SUB/DATA.TXT"));
  EXPECT_EQ(dir.Path("Sub/Data.txt"), found.path);  // 'D' sorts before 'd'
  EXPECT_EQ(NodeKind::Regular, found.kind);

  // An exact spelling beats byte order, or Data.txt would be found again.
  ResolvedName exact = ResolveName(platform, dir.Path("Sub/data.txt"));
  EXPECT_EQ(dir.Path("Sub/data.txt"), exact.path);

  ResolvedName missing = ResolveName(platform, dir.Path("SUB/NEW.TXT"));
  EXPECT_EQ(NodeKind::Missing, missing.kind);
  EXPECT_FALSE(missing.directory_missing);
  // The existing directory takes its spelling from disk, while the new file keeps the one asked
  // for.
  EXPECT_EQ(dir.Path("Sub/NEW.TXT"), missing.path);

  ResolvedName no_dir = ResolveName(platform, dir.Path("NONE/X.TXT"));
  EXPECT_TRUE(no_dir.directory_missing);
}

}  // namespace
}  // namespace colweave
