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

// The text of a database file (CR LF line ends) of Count text-like phrases of at least 28
// characters, every RuleEvery-th one a rule (graded "+"), the others facts.
inline std::string WordDataBaseText(int count, int ruleEvery, unsigned seed = 42) {
  static const char* const words[] = {
      "the", "of",   "and",   "to",  "in",  "is",   "was", "he",  "for", "it",    "with", "as",
      "his", "on",   "be",    "at",  "by",  "had",  "not", "are", "but", "from",  "or",   "have",
      "an",  "they", "which", "one", "you", "were", "her", "all", "she", "there", "would"};
  std::mt19937 random(seed);
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += WordPhrase(random, words, 28) + (i % ruleEvery == 0 ? "+" : "") + "\r\n";
  return text;
}
