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
    EndDetail detail = EndDetail::None;
  };
  const Case kCases[] = {
      {"the system refuses the rename", true,
       [&] { files.take_name_fault = FileCause::Refused; },
       FailureCode::PathFileAccessError, "old\r\n",
       EndDetail::NoRenameInFolder},
      {"the system refuses the new output its name", false,
       [&] { files.take_name_fault = FileCause::Refused; },
       FailureCode::PathFileAccessError, "", EndDetail::NoNewFileInFolder},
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
       [&] { files.Remove(dir.Path("out.txt")); }, FailureCode::FileNotFound,
       ""},
      {"the new file cannot be finished", true,
       [&] { files.finish_fault = FileCause::DeviceError; },
       FailureCode::DeviceIoError, "old\r\n"},
  };
  for (bool unnamed : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) +
                   (unnamed ? ", unnamed files" : ", hidden names"));
      files.unnamed_files = unnamed;
      files.take_name_fault = FileCause::None;
      files.finish_fault = FileCause::None;
      files.Remove(dir.Path("out.txt"));
      if (c.old_output) dir.Write("out.txt", "old\r\n");
      channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
      WriteLine(channels, 12, "new");
      c.meanwhile();
      const std::optional<RunEnd> failed =
          channels.CloseAllBeforeExit(kTestSite);
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(c.code, failed->code);
      EXPECT_EQ(c.detail, failed->detail);
      EXPECT_FALSE(channels.IsOpen(12));
      EXPECT_EQ(c.left, dir.Read("out.txt"));
      const std::vector<std::string> names =
          c.left.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{"out.txt"};
      EXPECT_EQ(names, files.NamesIn("/work"));
    }
  }
}

// The output's folder, found at the open, that has gone from its name by
// the close: no name is taken there, nor in a folder that took its name.
TEST_F(OutputReplacementTest, AFolderGoneDuringTheRunIsPathNotFound) {
  const std::function<void()> kGoing[] = {
      [&] { files.Remove("/work/sub"); },
      [&] {
        files.Remove("/work/sub");
        files.MakeDirectory("/work/sub");
      },
  };
  for (bool old_output : {true, false}) {
    for (const std::function<void()>& going : kGoing) {
      SCOPED_TRACE(old_output ? "an old output" : "a new output");
      files.unnamed_files = !files.unnamed_files;
      files.MakeDirectory("/work/sub");
      if (old_output) dir.Write("sub/out.txt", "old\r\n");
      channels.OpenForWriting(Name("/work/sub/out.txt"), 12, kTestSite);
      WriteLine(channels, 12, "new");
      going();
      const std::optional<RunEnd> failed =
          channels.CloseAllBeforeExit(kTestSite);
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(FailureCode::PathNotFound, failed->code);
      EXPECT_EQ(FileCause::FolderGone, failed->cause);
      EXPECT_TRUE(files.log.names_taken.empty());
      for (const std::string& left : files.NamesIn("/work/sub")) {
        EXPECT_EQ("out.txt", left);
      }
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
      {"a folder that takes no new file, or a new file that cannot carry "
       "the old one's ACL or attributes",
       [&] { files.new_file_fault = FileCause::Refused; }},
      {"a folder whose names may not be replaced (append-only)",
       [&] { files.FixNames("/work"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    files.new_file_fault = FileCause::None;
    files.FixNames("/work", false);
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

// --sync: the bytes reach the device, then the new file is finished and
// takes its name, then the folder's names reach the device.
TEST_F(OutputReplacementTest,
       SyncFlushesTheBytesBeforeTheNameAndTheFolderAfter) {
  for (bool sync : {false, true}) {
    for (bool old_output : {false, true}) {
      SCOPED_TRACE(std::string(sync ? "--sync" : "no --sync") +
                   (old_output ? ", an old output" : ", a new output"));
      ChannelTable table(files, process, kMinBlockSize);
      if (sync) table.SyncOutputs();
      files.Remove(dir.Path("out.txt"));
      if (old_output) dir.Write("out.txt", "old\r\n");
      files.log.steps.clear();
      table.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
      WriteLine(table, 12, "new");
      EXPECT_FALSE(table.CloseAllBeforeExit(kTestSite).has_value());
      const std::vector<std::string> expected =
          sync ? std::vector<std::string>{"sync data", "finish",
                                          "name /work/out.txt", "sync folder"}
               : std::vector<std::string>{"finish", "name /work/out.txt"};
      EXPECT_EQ(expected, files.log.steps);
      EXPECT_EQ("new\r\n", dir.Read("out.txt"));
    }
  }
}

// A flush --sync asks for that fails is the close's failure: before the
// name is taken the old output stays whole; after it the new one is in
// place, and the run says the close failed.
TEST_F(OutputReplacementTest, AFailedSyncIsTheClosesFailure) {
  for (bool unnamed : {true, false}) {
    for (bool of_data : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed files" : "hidden names") +
                   (of_data ? ", the bytes" : ", the folder"));
      files.unnamed_files = unnamed;
      files.sync_data_fault =
          of_data ? FileCause::DeviceError : FileCause::None;
      files.sync_folder_fault =
          of_data ? FileCause::None : FileCause::DeviceError;
      ChannelTable table(files, process, kMinBlockSize);
      table.SyncOutputs();
      dir.Write("out.txt", "old\r\n");
      table.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
      WriteLine(table, 12, "new");
      const std::optional<RunEnd> failed = table.CloseAllBeforeExit(kTestSite);
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(FailureCode::DeviceIoError, failed->code);
      EXPECT_EQ(of_data ? "old\r\n" : "new\r\n", dir.Read("out.txt"));
      EXPECT_EQ(std::vector<std::string>{"out.txt"}, files.NamesIn("/work"));
    }
  }
  files.sync_data_fault = FileCause::None;
  files.sync_folder_fault = FileCause::None;
}

// The hidden names that ended runs left in the output's folder go; a
// live run's stays.
TEST_F(OutputReplacementTest, TheLeftoversOfEndedRunsGoAndALiveRunsStay) {
  for (bool old_output : {false, true}) {
    SCOPED_TRACE(old_output ? "an old output" : "a new output");
    files.Remove(dir.Path("out.txt"));
    if (old_output) dir.Write("out.txt", "old\r\n");
    dir.Write(".colweave-ended-1", "a whole new output\r\n");
    dir.Write(".colweave-live-2", "being written\r\n");
    ASSERT_FALSE(WriteAndClose("out.txt", {"new"}).has_value());
    EXPECT_EQ((std::vector<std::string>{".colweave-live-2", "out.txt"}),
              files.NamesIn("/work"));
  }
}

// A folder on the output's way that another program swaps for a link to
// another folder leads nowhere, never elsewhere: before the folder is
// found, and while the run writes in it.
TEST_F(OutputReplacementTest,
       AFolderSwappedForALinkLeadsNowhereNeverElsewhere) {
  auto swap = [&] {
    files.Remove(dir.Path("d"));
    files.SymbolicLink(dir.Path("other"), dir.Path("d"));
  };
  for (bool during_the_run : {false, true}) {
    for (bool old_output : {false, true}) {
      SCOPED_TRACE(std::string(during_the_run ? "while the run writes"
                                              : "before the folder is found") +
                   (old_output ? ", an old output" : ", a new output"));
      files.Remove(dir.Path("d"));
      files.MakeDirectory(dir.Path("d"));
      if (old_output) dir.Write("d/out.txt", "mine\r\n");
      dir.Write("other/out.txt", "theirs\r\n");
      files.before_open = [&](const std::string& path) {
        if (!during_the_run && path == dir.Path("d")) swap();
      };
      std::optional<RunEnd> failed;
      try {
        channels.OpenForWriting(Name(dir.Path("d/out.txt")), 12, kTestSite);
        WriteLine(channels, 12, "new");
        if (during_the_run) swap();
        failed = channels.CloseAllBeforeExit(kTestSite);
      } catch (const RunEnd& end) {
        failed = end;
      }
      files.before_open = nullptr;
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(FailureCode::PathNotFound, failed->code);
      EXPECT_FALSE(channels.IsOpen(12));
      EXPECT_EQ("theirs\r\n", dir.Read("other/out.txt"));
      EXPECT_EQ(std::vector<std::string>{"out.txt"},
                files.NamesIn(dir.Path("other")));
      EXPECT_TRUE(files.log.names_taken.empty());
    }
  }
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

// ".." in a link's text climbs from the folder the link stands in, one
// folder for each.
TEST_F(OutputReplacementTest, DotDotInALinkClimbsFromTheLinksFolder) {
  files.MakeDirectory(dir.Path("a"));
  files.MakeDirectory(dir.Path("a/b"));
  struct Case {
    const char* text;      // of the link a/b/out.txt
    const char* replaced;  // the file it leads to
  };
  const Case kCases[] = {
      {"../target.txt", "a/target.txt"},
      {"../../target.txt", "target.txt"},
      {"../b/../../a/target.txt", "a/target.txt"},
      {"./../../a/b/target.txt", "a/b/target.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    dir.Write(c.replaced, "old\r\n");
    files.SymbolicLink(c.text, dir.Path("a/b/out.txt"));
    ASSERT_FALSE(WriteAndClose("a/b/out.txt", {"new"}).has_value());
    EXPECT_EQ("new\r\n", dir.Read(c.replaced));
    files.Remove(dir.Path("a/b/out.txt"));
    files.Remove(dir.Path(c.replaced));
  }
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

}  // namespace
}  // namespace colweave
