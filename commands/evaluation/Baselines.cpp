#include "commands/evaluation/Baselines.h"

#include <algorithm>
#include <charconv>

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
  std::vector<TScoredSymbol> forecast;
  std::array<bool, 256> excluded{};
  double escape = 1.0;
  for (size_t order = std::min<size_t>(FOrder, history.size()) + 1; order-- > 0;) {
    const auto context = FContexts.find(history.substr(history.size() - order));
    if (context == FContexts.end()) continue;
    int64_t seen = 0;
    int64_t distinct = 0;
    for (const auto& [symbol, count] : context->second.Symbols)
      if (!excluded[CodeOf(symbol)]) {
        seen += count;
        ++distinct;
      }
    if (distinct == 0) continue;
    const auto total = static_cast<double>(seen + distinct);
    for (const auto& [symbol, count] : context->second.Symbols) {
      if (excluded[CodeOf(symbol)]) continue;
      excluded[CodeOf(symbol)] = true;
      forecast.push_back({symbol, escape * (static_cast<double>(count) / total)});
    }
    escape *= static_cast<double>(distinct) / total;
  }
  SortStrictly(forecast);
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
