#ifndef COLWEAVE_TESTS_ESCAPED_H_
#define COLWEAVE_TESTS_ESCAPED_H_

#include <string>

namespace colweave {

// Bytes shown with \r, \n and \xNN escapes, for test messages.
std::string Escaped(const std::string& bytes);
// The first differing offset of two texts and both sides around it,
// escaped.
std::string Difference(const std::string& expected, const std::string& actual);

}  // namespace colweave

#endif  // COLWEAVE_TESTS_ESCAPED_H_
