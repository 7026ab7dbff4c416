// Microbenchmarks: the line reader (per block size), the slice builder,
// the number conversion, and the whole MAX job in process (per block size).
//   COLWEAVE_BENCH_FILE  a text file for the line reader (made if missing)
//   COLWEAVE_BENCH_JOBS  the folder make_jobs wrote (for the whole job)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/number_field.h"
#include "driver/command_tail.h"
#include "driver/run_program.h"
#include "files/channel_table.h"
#include "platform/posix.h"
#include "weave/output_builder.h"

namespace colweave {
namespace {

// Each call into the program takes a location to report a failure from; the benchmarks pass this
// zero pair for all of theirs.
constexpr FailureLocation kBenchSite{0, 0};

// The real terminal with the console thrown away, in a process that
// leaves Ctrl-C as it was.
class QuietTerminal : public PosixTerminal {
 public:
  using PosixTerminal::PosixTerminal;
  // Returning true reports the write as done, so a run goes on as if the text had been shown.
  bool WriteConsole(const char*, size_t) override { return true; }
  bool IsTerminal(int) override { return false; }
};
class QuietProcess : public PosixProcess {
 public:
  void CatchInterrupts() override {}
};

// The path of the text to read. A file already there is used as it is, whatever its size;
// otherwise one is made. The generator starts from a fixed state, so a file made again has the
// same bytes.
std::string BenchFile() {
  const char* given = std::getenv("COLWEAVE_BENCH_FILE");
  std::string path = given != nullptr ? given : "/tmp/colweave-bench-64m.txt";
  if (!std::filesystem::exists(path)) {
    std::string bytes;
    uint64_t state = 7;
    // Whole lines are added until 64 MiB is reached, so the file ends with a line break and runs
    // over by less than one line.
    while (bytes.size() < (64u << 20)) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The remainder is 0 to 240, which gives lines of 60 to 300 characters.
      int length = 60 + static_cast<int>((state >> 33) % 241);
      for (int j = 0; j < length; ++j) {
        // Codes 33 to 126 only: no blank, tab, CR or LF can get into a line and change where it
        // ends. Each character is 7 places on from the last, wrapping round at 94.
        bytes += static_cast<char>(33 + (j * 7 + (state >> 40)) % 94);
      }
      bytes += "\r\n";
    }
    std::ofstream(path, std::ios::binary) << bytes;
  }
  return path;
}

// Times one whole pass over the file, with the block size as the argument. The channel table is
// made inside the loop, so setting it up, opening the file and closing it count in every pass. The
// file itself is made and measured before timing starts.
void BM_ReadNextLine(benchmark::State& state) {
  const std::string path = BenchFile();
  const auto size = std::filesystem::file_size(path);
  QuietProcess process;
  PosixFileSystem files(process);
  for (auto _ : state) {
    ChannelTable channels(files, process, static_cast<size_t>(state.range(0)));
    channels.OpenForReading(TypedName::AsWritten(path), 1, kBenchSite);
    int64_t lines = 0;
    LineReader& file = channels.Reader(1, kBenchSite);
    while (file.NextLine(kLineImageWidth, kBenchSite, kBenchSite)) {
      ++lines;
    }
    // The count has no other use; this keeps the compiler from dropping the work behind it.
    benchmark::DoNotOptimize(lines);
    (void)channels.CloseAllChannels(kBenchSite);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReadNextLine)
    ->RangeMultiplier(4)
    ->Range(512, 256 << 10)
    ->Unit(benchmark::kMillisecond);

// Times ten pieces laid one after another into a single line, with the image's length as the
// argument. Both buffers are made before the loop and have slack past their contents, while the
// view handed over covers only the `stored` characters. LinesRead 1 is not above EndLine 100, so
// the row counts as still having lines.
void BM_AppendPiece(benchmark::State& state) {
  FileEntry row;
  row.StartColumn = 40;
  row.EndColumn = 99;
  row.NumSpaces = 2;
  row.EndLine = 100;
  row.LinesRead = 1;
  const size_t stored = static_cast<size_t>(state.range(0));
  const std::string image(stored + kLineSlack, 'x');
  std::string line(kTextLimit + kOutputSlack, ' ');
  for (auto _ : state) {
    size_t length = 0;
    for (int i = 0; i < 10; ++i) {
      // The returned length is where the next piece starts, so the ten pieces follow each other
      // instead of overwriting one place.
      length = AppendPiece(RowPiece::Of(row), row.LinesRead > row.EndLine,
                           std::string_view(image.data(), stored), line.data(),
                           length, true, kBenchSite);
    }
    benchmark::DoNotOptimize(line.data());
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
// The row takes columns 40 to 99, 60 in all. An image of 70 holds only 31 of them, columns 40 to
// 70; one of 300 holds them all.
BENCHMARK(BM_AppendPiece)->Arg(70)->Arg(300);

void BM_ConvertNumericField(benchmark::State& state) {
  const char* const kFields[] = {"         1", "     32767", "  &H7FFF  ",
                                 "  1.5E+3  ", "       100"};
  for (auto _ : state) {
    for (const char* field : kFields) {
      benchmark::DoNotOptimize(ConvertNumericField(field, kBenchSite));
    }
  }
  // The 5 is the number of entries in kFields and has to change with it.
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ConvertNumericField);

void BM_WholeMaxJob(benchmark::State& state) {
  const char* jobs = std::getenv("COLWEAVE_BENCH_JOBS");
  if (jobs == nullptr) {
    state.SkipWithError("COLWEAVE_BENCH_JOBS is not set");
    return;
  }
  const std::string folder = std::string(jobs) + "/max";
  // The job names its inputs without a folder, so the run must start inside theirs. The change
  // lasts for the rest of the process, and this function is called again for each block size, so
  // COLWEAVE_BENCH_JOBS has to be an absolute path.
  if (chdir(folder.c_str()) != 0) {
    state.SkipWithError("no max job");
    return;
  }
  QuietProcess process;
  PosixFileSystem files(process);
  QuietTerminal terminal(process);
  for (auto _ : state) {
    int status = RunProgram(process, files, terminal,
                            CommandTailFrom({"job.ctl", "out.txt"}),
                            static_cast<size_t>(state.range(0)));
    if (status != 0) state.SkipWithError("the job failed");
  }
}
// The doubling sizes step from 32 KiB straight to 64 KiB; the two extra arguments measure 40 and
// 48 KiB between them.
BENCHMARK(BM_WholeMaxJob)
    ->RangeMultiplier(2)
    ->Range(512, 256 << 10)
    ->Arg(40 << 10)
    ->Arg(48 << 10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace colweave

// This defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
