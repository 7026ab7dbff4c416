// The answers to --help and --version, as a user gets them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "e2e/process.h"

namespace colweave::e2e {
namespace {

// Each option's short form gives the long form's answer (the golden cases
// show the long forms' bytes).
TEST(InfoOptions, TheShortFormsAnswerAsTheLongOnes) {
  for (const auto& [short_form, long_form] :
       {std::pair{"-h", "--help"}, std::pair{"-V", "--version"}}) {
    SCOPED_TRACE(short_form);
    const ProcessResult by_short = RunColweave({short_form});
    const ProcessResult by_long = RunColweave({long_form});
    EXPECT_EQ(0, by_short.status);
    EXPECT_FALSE(by_long.out.empty());
    EXPECT_EQ(by_long.out, by_short.out);
  }
}

// The answers to the options that cannot be written say so, as other
// tools do, and fail.
TEST(InfoOptions, AnAnswerThatCannotBeWrittenIsAWriteError) {
  ScratchFolder f("info");
  f.options.stdout_file = "/dev/full";
  f.options.stderr_file = f.dir + "/err.txt";
  for (const char* option : {"--help", "-h", "--version", "-V"}) {
    SCOPED_TRACE(option);
    ProcessResult result = RunColweave({option}, f.options);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("colweave: write error: No space left on device\n",
              ReadFile(f.options.stderr_file));
  }
}

}  // namespace
}  // namespace colweave::e2e
