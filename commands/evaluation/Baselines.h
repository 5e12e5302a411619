#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/evaluation/Ranking.h"

// Standard models to compare the program's forecast with. Each learns from the same phrases
// (their texts, grades aside) and ranks the symbols that may follow a prefix of a phrase, in a
// strict order: of equal weights the smaller symbol code comes first. Text is Windows-1251 bytes.

class TBaseline {
 public:
  virtual ~TBaseline() = default;
  // The name it is asked for by: "frequent", "ppm:3".
  virtual std::string Name() const = 0;
  // Learns from one more phrase's text.
  virtual void Train(std::string_view phrase) = 0;
  // The symbols that may follow Prefix (the beginning of a phrase), best first, with their
  // weights; empty before any training.
  virtual std::vector<TScoredSymbol> Forecast(std::string_view prefix) const = 0;
};

// "frequent": every symbol of the training phrases, the most frequent first, whatever the prefix;
// the weight is the number of its occurrences.
class TFrequentBaseline final : public TBaseline {
 public:
  std::string Name() const override { return "frequent"; }
  void Train(std::string_view phrase) override;
  std::vector<TScoredSymbol> Forecast(std::string_view prefix) const override;

 private:
  std::array<int64_t, 256> FCounts{};
};

// "ppm:ORDER": prediction by partial matching with escape method C and exclusion, on the contexts
// of orders ORDER down to 0. A phrase's history begins with the start-of-text symbol (code 1), so
// that a context can hold the phrase's beginning; that symbol is never predicted. The weight of a
// symbol is its probability: in the longest context of the history (at most ORDER symbols) that
// the training saw, a symbol seen c times gets c / (n + q), where n counts the symbols seen there
// and q the distinct ones, and the escape gets q / (n + q); the next shorter context then shares
// out the escape's probability in the same way among the symbols the longer contexts did not
// have (exclusion: n and q count only those), and so on down to the empty context, which holds
// every symbol of the training. A context the training never saw, or whose symbols are all
// excluded, passes the probability on whole. The symbols are ranked by their probabilities as the
// exact fractions they are, so equal ones are equal (and of them the smaller code comes first);
// the weight given is the double nearest to the fraction.
class TPpmBaseline final : public TBaseline {
 public:
  static constexpr int32_t kMaxOrder = 16;

  explicit TPpmBaseline(int32_t order);
  std::string Name() const override { return "ppm:" + std::to_string(FOrder); }
  void Train(std::string_view phrase) override;
  std::vector<TScoredSymbol> Forecast(std::string_view prefix) const override;

 private:
  // The symbols seen after a context, with their counts, in the order first seen.
  struct TCounts {
    std::vector<std::pair<char, int64_t>> Symbols;
    void Count(char symbol);
  };

  int32_t FOrder;
  std::unordered_map<std::string, TCounts> FContexts;
};

// The baseline named Name, untrained: "frequent" or "ppm:ORDER" with ORDER a whole number from 0
// to TPpmBaseline::kMaxOrder; none for any other name.
std::unique_ptr<TBaseline> MakeBaseline(std::string_view name);
