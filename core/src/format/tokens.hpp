// Walking the blank-separated tokens of a line. Separators are any Unicode
// White_Space characters; tokens are views of the text.
#pragma once

#include <optional>
#include <string_view>

namespace veldrian_core::format::tokens {

// Whether two texts are the same with ASCII letters compared without case
// (keywords, allowed words and time-system names are written in either).
bool ascii_iequal(std::string_view a, std::string_view b);

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : rest_(text) {}

    // The next token, or none once only white space is left (and from then
    // on).
    std::optional<std::string_view> next_str();

private:
    std::string_view rest_;
};

}  // namespace veldrian_core::format::tokens
