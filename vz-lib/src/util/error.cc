/*
 * make_error wraps a message and a source in a shared TextError, whose message and source hand
 * back those two values unchanged.
 */
#include "vz_lib/error.h"

namespace vz_lib {
namespace {

class TextError final : public Error {
 public:
  TextError(std::string text, ErrorPtr source)
      : text_(std::move(text)), source_(std::move(source)) {}
  std::string message() const override { return text_; }
  ErrorPtr source() const override { return source_; }

 private:
  std::string text_;
  ErrorPtr source_;
};

}  // namespace

ErrorPtr make_error(std::string text, ErrorPtr source) {
  return std::make_shared<TextError>(std::move(text), std::move(source));
}

}  // namespace vz_lib
