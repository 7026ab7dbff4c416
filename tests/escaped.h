#ifndef COLWEAVE_TESTS_ESCAPED_H_
#define COLWEAVE_TESTS_ESCAPED_H_

#include <string>

namespace colweave {

// Bytes shown with \r, \n and \xNN escapes, for test messages.
std::string Escaped(const std::string& bytes);

}  // namespace colweave

#endif  // COLWEAVE_TESTS_ESCAPED_H_
