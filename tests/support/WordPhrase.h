#pragma once

#include <cstddef>
#include <random>
#include <string>

// A text-like phrase for tests: words drawn from Words by Random, separated by blanks, until it
// is at least MinLength characters long.
template <size_t Count>
std::string WordPhrase(std::mt19937& random, const char* const (&words)[Count], size_t minLength) {
  std::string text;
  while (text.size() < minLength)
    text += std::string(text.empty() ? "" : " ") + words[random() % Count];
  return text;
}
