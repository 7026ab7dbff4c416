// The output's new file, beside the old one: when it takes the name, when
// it cannot, and when the old file is written in place instead.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/channel_table.h"
#include "test_support.h"

namespace colweave {
namespace {

TypedName Name(const std::string& name) { return TypedName::AsWritten(name); }

class OutputReplacementTest : public ::testing::Test {
 protected:
  // Writes `lines` to the output `name` and closes it; the failure, if
  // the close meets one.
  std::optional<RunEnd> WriteAndClose(const std::string& name,
                                      const std::vector<std::string>& lines) {
    channels.OpenForWriting(Name(dir.Path(name)), 12, kTestSite);
    for (const std::string& line : lines) WriteLine(channels, 12, line);
    return channels.CloseAllBeforeExit(kTestSite);
  }

  FakeProcess process;

  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  FakeFolder dir{files};
  ChannelTable channels{files, process, kMinBlockSize};
};

TEST_F(OutputReplacementTest, NoNameLeadsToTheNewFileUntilItIsClosed) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "hidden names");
    files.unnamed_files = unnamed;
    dir.Write("out.txt", "old\r\n");
    channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
    for (int i = 0; i < 200; ++i) WriteLine(channels, 12, "a new line");
    // Blocks have gone to the new file; the old one is whole.
    EXPECT_EQ("old\r\n", dir.Read("out.txt"));
    EXPECT_FALSE(channels.CloseAllBeforeExit(kTestSite).has_value());
    EXPECT_EQ(200 * 12u, dir.Read("out.txt").size());
    EXPECT_EQ(std::vector<std::string>{"out.txt"}, files.NamesIn("/work"));
  }
}

// Every way the name cannot be taken at the close: the failure is the
// close's, the files stay as they were, and no hidden name is left.
TEST_F(OutputReplacementTest, ANameThatCannotBeTakenChangesNoFile) {
  struct Case {
    const char* name;
    bool old_output;
    std::function<void()> meanwhile;  // while the run writes
    FailureCode code;
    std::string left;  // what out.txt holds afterwards, "" for nothing
  };
  const Case kCases[] = {
      {"the system refuses the rename", true,
       [&] { files.take_name_fault = FileCause::Refused; },
       FailureCode::PathFileAccessError, "old\r\n"},
      {"the disk fills as the name is taken", false,
       [&] { files.take_name_fault = FileCause::NoRoom; },
       FailureCode::DiskFull, ""},
      {"another program makes the new output's name", false,
       [&] { dir.Write("out.txt", "theirs\r\n"); },
       FailureCode::PermissionDenied, "theirs\r\n"},
      {"another program puts its file under the old output's name", true,
       [&] {
         files.Remove(dir.Path("out.txt"));
         dir.Write("out.txt", "theirs\r\n");
       },
       FailureCode::PermissionDenied, "theirs\r\n"},
      {"another program removes the old output", true,
       [&] { files.Remove(dir.Path("out.txt")); },
       FailureCode::PermissionDenied, ""},
  };
  for (bool unnamed : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) +
                   (unnamed ? ", unnamed files" : ", hidden names"));
      files.unnamed_files = unnamed;
      files.take_name_fault = FileCause::None;
      files.Remove(dir.Path("out.txt"));
      if (c.old_output) dir.Write("out.txt", "old\r\n");
      channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
      WriteLine(channels, 12, "new");
      c.meanwhile();
      const std::optional<RunEnd> failed =
          channels.CloseAllBeforeExit(kTestSite);
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(c.code, failed->code);
      EXPECT_FALSE(channels.IsOpen(12));
      EXPECT_EQ(c.left, dir.Read("out.txt"));
      const std::vector<std::string> names =
          c.left.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{"out.txt"};
      EXPECT_EQ(names, files.NamesIn("/work"));
    }
  }
}

// Where replacing the old file would change more than its bytes, or
// cannot be done, the old file itself is written, emptied first.
TEST_F(OutputReplacementTest, SomeOutputsAreWrittenInPlace) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // out.txt holds its old bytes
  };
  const Case kCases[] = {
      {"a file with a second name",
       [&] { files.HardLink(dir.Path("out.txt"), dir.Path("second")); }},
      {"a file of another user",
       [&] { files.SetOwner(dir.Path("out.txt"), 2000); }},
      {"a folder that takes no new file",
       [&] { files.new_file_fault = FileCause::Refused; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    files.new_file_fault = FileCause::None;
    files.Remove(dir.Path("second"));
    dir.Write("out.txt", std::string(5000, 'o'));
    c.arrange();
    ASSERT_FALSE(WriteAndClose("out.txt", {"new"}).has_value());
    EXPECT_EQ("new\r\n", dir.Read("out.txt"));
    if (dir.Exists("second")) {
      EXPECT_EQ("new\r\n", dir.Read("second"));
    }
  }
  // The file is emptied once every check is made: if that fails, the run
  // ends there and the file keeps every byte.
  dir.Write("out.txt", "old\r\n");
  files.truncate_fault = FileCause::DeviceError;
  ExpectFailure(FailureCode::DeviceIoError, [&] {
    channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
  });
  EXPECT_FALSE(channels.IsOpen(12));
  EXPECT_EQ("old\r\n", dir.Read("out.txt"));
}

TEST_F(OutputReplacementTest, AnOutputThroughLinksReplacesTheirTarget) {
  files.MakeDirectory(dir.Path("sub"));
  dir.Write("sub/target.txt", "old\r\n");
  files.SymbolicLink("sub/target.txt", dir.Path("link"));
  files.SymbolicLink(dir.Path("link"), dir.Path("out.txt"));
  ASSERT_FALSE(WriteAndClose("out.txt", {"new"}).has_value());
  EXPECT_EQ("new\r\n", dir.Read("sub/target.txt"));
  EXPECT_EQ((std::vector<std::string>{"link", "out.txt", "sub"}),
            files.NamesIn("/work"));
  EXPECT_EQ(std::vector<std::string>{"target.txt"}, files.NamesIn("/work/sub"));
}

// A link in a sticky folder that every user may write is followed only
// when it is the run's user's own or the folder owner's.
TEST_F(OutputReplacementTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
  struct Case {
    const char* name;
    bool shared;
    uint32_t folder_owner;
    uint32_t link_owner;
    bool followed;
  };
  const Case kCases[] = {
      {"another user's link", true, 0, 2000, false},
      {"the run's user's link", true, 0, 1000, true},
      {"the folder owner's link", true, 2000, 2000, true},
      {"another user's link in a folder not shared", false, 0, 2000, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    files.Remove(dir.Path("drop/OUT.TXT"));
    files.Remove(dir.Path("drop"));
    dir.Write("target.txt", "keep\r\n");
    if (c.shared) {
      files.MakeSharedFolder(dir.Path("drop"));
    } else {
      files.MakeDirectory(dir.Path("drop"));
    }
    files.SetOwner(dir.Path("drop"), c.folder_owner);
    // Found under the upper-cased name, as a planted link would be.
    files.SymbolicLink(dir.Path("target.txt"), dir.Path("drop/OUT.TXT"));
    files.SetOwner(dir.Path("drop/OUT.TXT"), c.link_owner);
    if (c.followed) {
      channels.OpenForWriting(
          {dir.Path("drop/out.txt"), dir.Path("DROP/OUT.TXT")}, 12, kTestSite);
      WriteLine(channels, 12, "new");
      EXPECT_FALSE(channels.CloseAllBeforeExit(kTestSite).has_value());
      EXPECT_EQ("new\r\n", dir.Read("target.txt"));
    } else {
      ExpectFailure(FailureCode::PathFileAccessError, [&] {
        channels.OpenForWriting(
            {dir.Path("drop/out.txt"), dir.Path("DROP/OUT.TXT")}, 12,
            kTestSite);
      });
      EXPECT_EQ("keep\r\n", dir.Read("target.txt"));
    }
  }
}

// A Ctrl-C noted before the output takes its name ends the run as a
// break: the last block is not written, and the old output stays.
TEST_F(OutputReplacementTest, CtrlCBeforeTheNameIsTakenLeavesTheOldOutput) {
  dir.Write("out.txt", "old\r\n");
  channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
  WriteLine(channels, 12, "new");
  process.interrupted = true;
  const std::optional<RunEnd> failed = channels.CloseAllBeforeExit(kTestSite);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(EndKind::Break, failed->kind);
  EXPECT_EQ("old\r\n", dir.Read("out.txt"));
  EXPECT_EQ(std::vector<std::string>{"out.txt"}, files.NamesIn("/work"));
}

TEST_F(OutputReplacementTest, TheKeyboardWithoutStandardInputIsUnavailable) {
  process.input_missing = true;
  ExpectFailure(FailureCode::DeviceUnavailable,
                [&] { channels.OpenForReading(Name("KYBD:"), 1, kTestSite); });
}

}  // namespace
}  // namespace colweave
