#ifndef COLWEAVE_BASE_FIXED_TEXT_H_
#define COLWEAVE_BASE_FIXED_TEXT_H_

#include <cstddef>
#include <string_view>

namespace colweave {

// A text of at most N bytes held in place: longer ones are cut. Setting
// one takes no memory, so that a run out of it can still say where.
template <size_t N>
class FixedText {
 public:
  FixedText() = default;
  explicit FixedText(std::string_view text) { Append(text); }

  void Assign(std::string_view text) {
    size_ = 0;
    Append(text);
  }
  void Append(std::string_view text) {
    const size_t n = text.size() < N - size_ ? text.size() : N - size_;
    for (size_t i = 0; i < n; ++i) bytes_[size_ + i] = text[i];
    size_ += n;
  }
  void Clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[N] = {};
  size_t size_ = 0;
};

}  // namespace colweave

#endif  // COLWEAVE_BASE_FIXED_TEXT_H_
