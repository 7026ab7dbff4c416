// Every text a user sees stands word for word in COLWEAVE.DOC and in the
// manual page, so that a user can look up any message the program shows.
#include "base/texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace colweave {
namespace {

// `text` with every run of blanks, tabs and line ends made one blank, and
// none at either end: a document wraps its lines where it will.
std::string Flowed(std::string_view text) {
  std::string flowed;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = !flowed.empty();
      continue;
    }
    if (blank) flowed += ' ';
    blank = false;
    flowed += c;
  }
  return flowed;
}

std::string FileText(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The manual page as a reader sees it: plain text, no hyphenation, long
// lines; empty when groff cannot render it here.
std::string RenderedManualPage() {
  const std::string command =
      std::string("groff -man -Tascii -P-cbou -rHY=0 -rLL=200n ") +
      COLWEAVE_MAN_PAGE + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    text.append(buffer, n);
  pclose(pipe);
  return text;
}

// The fixed pieces of a text: the parts between its "{}".
std::vector<std::string> Pieces(std::string_view text) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at <= text.size();) {
    size_t mark = text.find("{}", at);
    if (mark == std::string_view::npos) mark = text.size();
    const std::string piece = Flowed(text.substr(at, mark - at));
    if (!piece.empty()) pieces.push_back(piece);
    at = mark + 2;
  }
  return pieces;
}

// Every text of texts.h, the one list of them: each string literal, and
// literals that follow one another joined, as the compiler joins them,
// with their escapes. Comments and preprocessor lines hold none.
std::vector<std::string> TextsOfTheHeader() {
  const std::string source = FileText(COLWEAVE_TEXTS_HEADER);
  std::vector<std::string> found;
  bool joining = false;  // the last thing seen was a literal
  for (size_t at = 0; at < source.size();) {
    const char c = source[at];
    if (c == '/' && source.compare(at, 2, "//") == 0) {
      at = source.find('\n', at);
      continue;
    }
    if (c == '#' && (at == 0 || source[at - 1] == '\n')) {
      at = source.find('\n', at);
      continue;
    }
    if (c == ' ' || c == '\n') {
      ++at;
      continue;
    }
    if (c != '"') {
      joining = false;
      ++at;
      continue;
    }
    std::string literal;
    for (++at; source[at] != '"'; ++at) {
      if (source[at] != '\\') {
        literal += source[at];
        continue;
      }
      const char escaped = source[++at];
      literal += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
    }
    ++at;
    if (joining) {
      found.back() += literal;
    } else {
      found.push_back(literal);
    }
    joining = true;
  }
  return found;
}

void ExpectEveryTextIn(const std::string& document, const char* name) {
  const std::string flowed = Flowed(document);
  const std::vector<std::string> every = TextsOfTheHeader();
  ASSERT_GT(every.size(), 100u) << "texts.h was not read";
  for (const std::string& text : every) {
    for (const std::string& piece : Pieces(text)) {
      EXPECT_NE(std::string::npos, flowed.find(piece))
          << name << " lacks \"" << piece << "\"";
    }
  }
}

TEST(Texts, EveryTextStandsInColweaveDoc) {
  ExpectEveryTextIn(FileText(COLWEAVE_DOC_FILE), "COLWEAVE.DOC");
}

TEST(Texts, EveryTextStandsInTheManualPage) {
  const std::string page = RenderedManualPage();
  if (page.empty()) GTEST_SKIP() << "groff cannot render the manual page here";
  ExpectEveryTextIn(page, "the manual page");
}

}  // namespace
}  // namespace colweave
