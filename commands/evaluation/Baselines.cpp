#include "commands/evaluation/Baselines.h"

#include <algorithm>
#include <charconv>

#include "commands/evaluation/Natural.h"
#include "core/BrainCore_u.h"

namespace {

uint8_t CodeOf(char symbol) {
  return static_cast<uint8_t>(symbol);
}

// Sorts Forecast best first: the greater weight first, of equal weights the smaller code.
void SortStrictly(std::vector<TScoredSymbol>& forecast) {
  std::sort(forecast.begin(), forecast.end(), [](const TScoredSymbol& a, const TScoredSymbol& b) {
    if (a.Weight != b.Weight) return a.Weight > b.Weight;
    return CodeOf(a.Symbol) < CodeOf(b.Symbol);
  });
}

}  // namespace

void TFrequentBaseline::Train(std::string_view phrase) {
  for (const char symbol : phrase) ++FCounts[CodeOf(symbol)];
}

std::vector<TScoredSymbol> TFrequentBaseline::Forecast(std::string_view /*prefix*/) const {
  std::vector<TScoredSymbol> forecast;
  for (size_t code = 0; code < FCounts.size(); ++code)
    if (FCounts[code] > 0)
      forecast.push_back({static_cast<char>(code), static_cast<double>(FCounts[code])});
  SortStrictly(forecast);
  return forecast;
}

void TPpmBaseline::TCounts::Count(char symbol) {
  for (auto& [seen, count] : Symbols)
    if (seen == symbol) {
      ++count;
      return;
    }
  Symbols.emplace_back(symbol, 1);
}

TPpmBaseline::TPpmBaseline(int32_t order) : FOrder(std::clamp(order, 0, kMaxOrder)) {}

void TPpmBaseline::Train(std::string_view phrase) {
  const std::string history = StartSymbol + std::string(phrase);
  // Symbol i of the phrase follows the history's first i + 1 symbols.
  for (size_t i = 0; i < phrase.size(); ++i) {
    const size_t known = i + 1;
    for (size_t order = 0; order <= std::min<size_t>(FOrder, known); ++order)
      FContexts[history.substr(known - order, order)].Count(phrase[i]);
  }
}

std::vector<TScoredSymbol> TPpmBaseline::Forecast(std::string_view prefix) const {
  const std::string history = StartSymbol + std::string(prefix);
  // The contexts that share out probability, longest first, each with the symbols it gives one.
  struct TLevel {
    std::vector<std::pair<char, int64_t>> Symbols;  // not excluded by a longer context
    int64_t Total = 0;                              // n + q of them
    int64_t Distinct = 0;                           // q, the escape's share
  };
  std::vector<TLevel> levels;
  std::array<bool, 256> excluded{};
  for (size_t order = std::min<size_t>(FOrder, history.size()) + 1; order-- > 0;) {
    const auto context = FContexts.find(history.substr(history.size() - order));
    if (context == FContexts.end()) continue;
    TLevel level;
    for (const auto& [symbol, count] : context->second.Symbols)
      if (!excluded[CodeOf(symbol)]) {
        excluded[CodeOf(symbol)] = true;
        level.Symbols.emplace_back(symbol, count);
        level.Total += count + 1;
        ++level.Distinct;
      }
    if (level.Distinct > 0) levels.push_back(std::move(level));
  }
  // A symbol seen c times in level k has the probability c / Total_k times the escapes of the
  // levels before it, Distinct_j / Total_j: over the common denominator, the product of every
  // level's Total, its numerator is c times the Distinct of the levels before k and the Total of
  // those after it. Numerators compare exactly, so equal probabilities are equal.
  struct TExactSymbol {
    char Symbol;
    TNatural Numerator;
  };
  std::vector<TExactSymbol> exact;
  TNatural denominator(1);
  for (size_t k = 0; k < levels.size(); ++k) {
    denominator *= static_cast<uint64_t>(levels[k].Total);
    TNatural share(1);
    for (size_t j = 0; j < levels.size(); ++j)
      if (j != k) share *= static_cast<uint64_t>(j < k ? levels[j].Distinct : levels[j].Total);
    for (const auto& [symbol, count] : levels[k].Symbols) {
      TNatural numerator = share;
      numerator *= static_cast<uint64_t>(count);
      exact.push_back({symbol, std::move(numerator)});
    }
  }
  std::sort(exact.begin(), exact.end(), [](const TExactSymbol& a, const TExactSymbol& b) {
    if (a.Numerator != b.Numerator) return a.Numerator > b.Numerator;
    return CodeOf(a.Symbol) < CodeOf(b.Symbol);
  });
  std::vector<TScoredSymbol> forecast;
  forecast.reserve(exact.size());
  for (const TExactSymbol& item : exact)
    forecast.push_back({item.Symbol, NearestQuotient(item.Numerator, denominator)});
  return forecast;
}

std::unique_ptr<TBaseline> MakeBaseline(std::string_view name) {
  if (name == "frequent") return std::make_unique<TFrequentBaseline>();
  constexpr std::string_view kPpm = "ppm:";
  if (!name.starts_with(kPpm)) return nullptr;
  const std::string_view digits = name.substr(kPpm.size());
  int32_t order = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), order);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || order < 0 ||
      order > TPpmBaseline::kMaxOrder)
    return nullptr;
  return std::make_unique<TPpmBaseline>(order);
}
