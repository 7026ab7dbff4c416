/*
 * Writes small control files to a scratch folder, has ReadControlFile parse them, and checks the
 * resulting table, the channels left open and the console echo. The fixture's Read carries each
 * test from text to table: it saves the text, opens it on the control channel, then runs the
 * reader. Failures surface as exceptions out of Read, so those tests wrap the call in
 * ExpectFailure.
 */
#include "control/control_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_run.h"
#include "test_support.h"

namespace colweave {
namespace {

// Runs in its scratch folder, so that input names fit their 20 columns.
class ControlReaderTest : public ::testing::Test, public FakeRun {
 protected:
  // Reads `control` (lines joined with CR LF) into `table`; input names in
  // it are relative to the scratch folder.
  void Read(const std::string& control) {
    dir.Write("job.ctl", control);
    // The reader is given no file name, so the control file must already be open on this channel.
    channels.OpenForReading(TypedName::AsWritten("job.ctl"), kControlChannel,
                            kTestSite);
    ReadControlFile(channels, console, diagnostics, &table);
  }
  // Pads with blanks to 20 columns, so that the first number starts at column 21; a longer name
  // would be cut.
  static std::string Name(std::string file) {
    file.resize(20, ' ');
    return file;
  }
};

TEST_F(ControlReaderTest, PadFlagIsYOnlyForAFirstNonBlankY) {
  dir.Write("d", "x\r\n");
  struct Case {
    std::string field;
    char flag;
  };
  const Case kCases[] = {{"Y", 'Y'},          {" y ", 'Y'}, {"yes", 'Y'},
                         {"    Y     ", 'Y'}, {"N", 'N'},   {"x", 'N'},
                         {"", 'N'},           {"1", 'N'},   {"\tY", 'N'}};
  std::string control;
  for (const Case& c : kCases) {
    // Five numbers of ten columns follow the name, which puts the flag field at column 71.
    control += Name("d") + "         1         9         1         1" +
               "         0" + c.field + "\r\n";
  }
  Read(control);
  ASSERT_EQ(9, table.EntryCount);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE("'" + kCases[i].field + "'");
    EXPECT_EQ(kCases[i].flag, table.Row(i + 1).PadWhenDone);
  }
}

TEST_F(ControlReaderTest, RowsNamingOneFileShareTheFirstRowsChannel) {
  dir.Write("d", "x\r\n");
  dir.Write("D", "y\r\n");
  Read("* comment\r\n" + Name("d") +
       "         3         9         1         2\r\n" + Name("D") +
       "         1         9         1         2\r\n" + Name("d") +
       "         3        -4         7        90         5         Y\r\n");
  // Four lines give three entries: the comment line takes no row.
  ASSERT_EQ(3, table.EntryCount);
  EXPECT_EQ(1, table.Row(1).SourceIndex);
  EXPECT_EQ(2, table.Row(2).SourceIndex);  // another letter case: its own
  EXPECT_EQ(1, table.Row(3).SourceIndex);
  EXPECT_TRUE(channels.IsOpen(1));
  EXPECT_TRUE(channels.IsOpen(2));
  EXPECT_FALSE(channels.IsOpen(3));
  EXPECT_FALSE(channels.IsOpen(kControlChannel));
  const FileEntry& shared = table.Row(3);
  EXPECT_EQ(-4, shared.EndLine);
  EXPECT_EQ(7, shared.StartColumn);
  EXPECT_EQ(90, shared.EndColumn);
  EXPECT_EQ(5, shared.NumSpaces);
}

// Start column 5 lies past end column 3, so the row has two faults, and FileNotFound must win.
TEST_F(ControlReaderTest, AMissingFileFailsBeforeItsColumnsAreChecked) {
  ExpectFailure(FailureCode::FileNotFound, [&] {
    Read(Name("missing") + "         1         9         5         3\r\n");
  });
}

TEST_F(ControlReaderTest, ABadNumberFailsAfterItsLineIsEchoed) {
  const std::string line = Name("d") + "     40000";
  // 40000 is past 32767, and this test writes no file "d": Overflow shows that the number is
  // converted before the file is opened.
  ExpectFailure(FailureCode::Overflow, [&] { Read(line + "\r\n"); });
  console.Flush();
  EXPECT_EQ("Input Echo\r\n" + line + "\r\n", terminal.out);
}

}  // namespace
}  // namespace colweave
