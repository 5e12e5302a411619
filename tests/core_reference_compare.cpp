// Checks the real core against the plain literal implementation in tests/reference: the same
// phrases go into both, and after every step every relation record, the database's structure and
// every forecast must agree bit for bit; in the grouped order of summation, every forecast and the
// activities it leaves within the tolerance of that order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/spread/ActivitySpreading.h"
#include "tests/reference/LiteralCore.h"
#include "tests/support/GroupedTolerance.h"
#include "tests/support/SpreadKernels.h"

namespace {

struct Phrase {
  std::string text;
  int32_t grade;
};

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (ch == 1) {
      out += "^";
    } else if (ch >= 32 && ch < 127) {
      out += static_cast<char>(ch);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      out += buf;
    }
  }
  return out;
}

std::string Describe(const std::vector<Phrase>& phrases) {
  std::ostringstream out;
  for (size_t i = 0; i < phrases.size(); ++i) {
    out << (i ? ", " : "") << '"' << Printable(phrases[i].text) << "\" "
        << (phrases[i].grade > 0   ? "+1"
            : phrases[i].grade < 0 ? "-1"
                                   : "0");
  }
  return out.str();
}

std::string Bits(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g (%a)", value, value);
  return buf;
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// "entry 5 (phrase 1, position 2, 'a')"
std::string EntryName(const literal::Database& ref, int32_t taskIndex) {
  const literal::Entry& e = ref.GetEntry(taskIndex);
  int32_t position = 0;
  while (e.clause->entries[static_cast<size_t>(position)] != &e) ++position;
  std::ostringstream out;
  out << "entry " << taskIndex << " (phrase " << e.clause->index << ", position " << position
      << ", '" << Printable(std::string(1, e.letter->code)) << "')";
  return out.str();
}

// The first difference in letters, phrases and entries, or "" when they agree.
std::string FirstStructureDifference(const TTask& real, const literal::Database& ref) {
  std::ostringstream out;
  if (real.LetterCount() != ref.LetterCount()) {
    out << "letter count: real " << real.LetterCount() << ", reference " << ref.LetterCount();
    return out.str();
  }
  for (int32_t i = 0; i < ref.LetterCount(); ++i) {
    const TLetter* rl = real.GetLetter(i);
    const literal::Letter& ll = ref.GetLetter(i);
    if (rl->Code() != ll.code || rl->Index() != ll.index ||
        rl->EntryCount() != static_cast<int32_t>(ll.entries.size())) {
      out << "letter " << i << ": real code " << int(static_cast<unsigned char>(rl->Code()))
          << " index " << rl->Index() << " occurrences " << rl->EntryCount() << "; reference code "
          << int(static_cast<unsigned char>(ll.code)) << " index " << ll.index << " occurrences "
          << ll.entries.size();
      return out.str();
    }
    for (int32_t k = 0; k < rl->EntryCount(); ++k) {
      if (rl->GetEntry(k)->TaskIndex() != ll.entries[static_cast<size_t>(k)]->taskIndex) {
        out << "letter " << i << " occurrence " << k << ": real entry "
            << rl->GetEntry(k)->TaskIndex() << ", reference entry "
            << ll.entries[static_cast<size_t>(k)]->taskIndex;
        return out.str();
      }
    }
  }
  if (real.ClauseCount() != ref.ClauseCount()) {
    out << "phrase count: real " << real.ClauseCount() << ", reference " << ref.ClauseCount();
    return out.str();
  }
  for (int32_t i = 0; i < ref.ClauseCount(); ++i) {
    const TClause* rc = real.GetClause(i);
    const literal::Clause& lc = ref.GetClause(i);
    if (rc->Index() != lc.index || rc->Grade() != lc.grade || rc->Text() != ref.Text(lc)) {
      out << "phrase " << i << ": real index " << rc->Index() << " grade " << rc->Grade()
          << " text \"" << Printable(rc->Text()) << "\"; reference index " << lc.index << " grade "
          << lc.grade << " text \"" << Printable(ref.Text(lc)) << '"';
      return out.str();
    }
    for (int32_t k = 0; k < rc->EntryCount(); ++k) {
      if (rc->GetEntry(k)->TaskIndex() != lc.entries[static_cast<size_t>(k)]->taskIndex) {
        out << "phrase " << i << " position " << k << ": real entry "
            << rc->GetEntry(k)->TaskIndex() << ", reference entry "
            << lc.entries[static_cast<size_t>(k)]->taskIndex;
        return out.str();
      }
    }
  }
  if (real.EntryCount() != ref.EntryCount()) {
    out << "entry count: real " << real.EntryCount() << ", reference " << ref.EntryCount();
    return out.str();
  }
  for (int32_t i = 0; i < ref.EntryCount(); ++i) {
    const TEntry* re = real.GetEntry(i);
    const literal::Entry& le = ref.GetEntry(i);
    if (re->TaskIndex() != le.taskIndex || re->Clause()->Index() != le.clause->index ||
        re->Letter()->Code() != le.letter->code) {
      out << "entry " << i << ": real TaskIndex " << re->TaskIndex() << " phrase "
          << re->Clause()->Index() << " code "
          << int(static_cast<unsigned char>(re->Letter()->Code())) << "; reference "
          << EntryName(ref, i);
      return out.str();
    }
  }
  return "";
}

// The first differing relation record field, or "" when all agree, in the rows of the entries
// from rowsFromEntry on. LetterPairWeight is compared only in the rows of entries from
// lpwFromEntry on (the newest phrase's entries); the real core may leave it stale on pairs that no
// longer take part in any later result.
std::string FirstRecordDifference(const TTask& real, literal::Database& ref, int32_t lpwFromEntry,
                                  int32_t rowsFromEntry = 0) {
  for (int32_t i = rowsFromEntry; i < ref.EntryCount(); ++i) {
    const TEntry* re = real.GetEntry(i);
    for (int32_t k = 0; k <= i; ++k) {
      const TEntryRelation& a = re->Relation(k);
      const literal::EntryRelation& b = ref.Relation(i, k);
      std::string field;
      std::string realValue;
      std::string refValue;
      auto flag = [&](const char* name, bool x, bool y) {
        if (field.empty() && x != y) {
          field = name;
          realValue = x ? "true" : "false";
          refValue = y ? "true" : "false";
        }
      };
      if (!SameBits(a.Weight, b.Weight)) {
        field = "Weight";
        realValue = Bits(a.Weight);
        refValue = Bits(b.Weight);
      }
      flag("IsPrimary", a.IsPrimary, b.IsPrimary);
      flag("InPrimaryCross", a.InPrimaryCross, b.InPrimaryCross);
      flag("IsLinked", a.IsLinked, b.IsLinked);
      flag("IsTail", a.IsTail, b.IsTail);
      flag("IsTopLetterPair", a.IsTopLetterPair, b.IsTopLetterPair);
      if (field.empty() && i >= lpwFromEntry && !SameBits(a.LetterPairWeight, b.LetterPairWeight)) {
        field = "LetterPairWeight";
        realValue = Bits(a.LetterPairWeight);
        refValue = Bits(b.LetterPairWeight);
      }
      if (!field.empty()) {
        return "record of " + EntryName(ref, i) + " and " + EntryName(ref, k) + ", " + field +
               ": real " + realValue + ", reference " + refValue;
      }
    }
  }
  return "";
}

// Phrase activities and phrase-pair records, the working fields a forecast leaves behind.
std::string FirstWorkingFieldDifference(const TTask& real, literal::Database& ref) {
  for (int32_t i = 0; i < ref.ClauseCount(); ++i) {
    TClause* rc = real.GetClause(i);
    const literal::Clause& lc = ref.GetClause(i);
    if (!SameBits(rc->Activity(), lc.activity))
      return "FActivity of phrase " + std::to_string(i) + ": real " + Bits(rc->Activity()) +
             ", reference " + Bits(lc.activity);
    for (int32_t k = 0; k <= i; ++k) {
      const TClauseRelation& a = rc->Relation(k);
      const literal::ClauseRelation& b = ref.ClauseRel(i, k);
      if (!SameBits(a.Activity, b.Activity) || a.Active != b.Active || a.NextActive != b.NextActive)
        return "relation of phrases " + std::to_string(i) + " and " + std::to_string(k) +
               ": real Activity " + Bits(a.Activity) + " Active " + std::to_string(a.Active) +
               " NextActive " + std::to_string(a.NextActive) + "; reference Activity " +
               Bits(b.Activity) + " Active " + std::to_string(b.Active) + " NextActive " +
               std::to_string(b.NextActive);
    }
  }
  return "";
}

std::string ItemsText(const TExpectation& e) {
  std::ostringstream out;
  for (int32_t i = 0; i < e.ItemCount(); ++i)
    out << (i ? ", " : "") << Printable(std::string(1, e.GetItem(i)->FLetter->Code())) << ' '
        << Bits(e.GetItem(i)->FWeight);
  return out.str();
}

std::string ItemsText(const literal::Expectation& e) {
  std::ostringstream out;
  for (size_t i = 0; i < e.items.size(); ++i)
    out << (i ? ", " : "") << Printable(std::string(1, e.items[i].letter->code)) << ' '
        << Bits(e.items[i].weight);
  return out.str();
}

std::string FirstItemDifference(const TExpectation& real, const literal::Expectation& ref) {
  const bool same = [&] {
    if (real.ItemCount() != static_cast<int32_t>(ref.items.size())) return false;
    for (int32_t i = 0; i < real.ItemCount(); ++i) {
      const TExpectationItem* a = real.GetItem(i);
      const literal::ExpectationItem& b = ref.items[static_cast<size_t>(i)];
      if (a->FLetter->Code() != b.letter->code || !SameBits(a->FWeight, b.weight)) return false;
    }
    return true;
  }();
  if (same) return "";
  return "real items [" + ItemsText(real) + "], reference items [" + ItemsText(ref) + "]";
}

// In the grouped order: the same symbols in the same order with weights within the tolerance, and
// then, both sorted, the same tables at the four decimals shown (where they differ only in near
// ties, the test says so); "" when they agree.
std::string FirstItemBeyondTolerance(const TTask& task, TExpectation& real,
                                     literal::Expectation& ref) {
  bool same = real.ItemCount() == static_cast<int32_t>(ref.items.size());
  for (int32_t i = 0; same && i < real.ItemCount(); ++i) {
    const literal::ExpectationItem& b = ref.items[static_cast<size_t>(i)];
    same = real.GetItem(i)->FLetter->Code() == b.letter->code &&
           WithinGroupedTolerance(b.weight, real.GetItem(i)->FWeight);
  }
  if (!same)
    return "real items [" + ItemsText(real) + "], reference items [" + ItemsText(ref) + "]";
  real.SortByWeight();
  ref.SortByWeight();
  // The reference's sorted items as the real core's table would show them.
  TExpectation refSorted;
  for (const literal::ExpectationItem& item : ref.items)
    refSorted.AddOrRaise(task.FindLetter(item.letter->code), item.weight);
  switch (real.ItemCount() == 0 ? TTableAgreement::Same : CompareTables(refSorted, real)) {
    case TTableAgreement::Same:
      return "";
    case TTableAgreement::NearTiesOnly:
      std::printf("The sorted tables differ only in near ties: [%s], reference [%s]\n",
                  ItemsText(real).c_str(), ItemsText(ref).c_str());
      return "";
    case TTableAgreement::Different:
      break;
  }
  return "sorted: real items [" + ItemsText(real) + "], reference items [" + ItemsText(ref) + "]";
}

// Phrase activities and phrase-pair records in the grouped order: the same pairs active, the
// activities within the tolerance.
std::string FirstWorkingFieldBeyondTolerance(const TTask& real, literal::Database& ref) {
  for (int32_t i = 0; i < ref.ClauseCount(); ++i) {
    TClause* rc = real.GetClause(i);
    const literal::Clause& lc = ref.GetClause(i);
    if (!WithinGroupedTolerance(lc.activity, rc->Activity()))
      return "FActivity of phrase " + std::to_string(i) + ": real " + Bits(rc->Activity()) +
             ", reference " + Bits(lc.activity);
    for (int32_t k = 0; k <= i; ++k) {
      const TClauseRelation& a = rc->Relation(k);
      const literal::ClauseRelation& b = ref.ClauseRel(i, k);
      if ((a.Activity == 0.0) != (b.Activity == 0.0) ||
          !WithinGroupedTolerance(b.Activity, a.Activity) || a.Active != b.Active ||
          a.NextActive != b.NextActive)
        return "relation of phrases " + std::to_string(i) + " and " + std::to_string(k) +
               ": real Activity " + Bits(a.Activity) + ", reference Activity " + Bits(b.Activity);
    }
  }
  return "";
}

// Whether the real core keeps the rows of its stored phrases.
bool KeepsStoredRows(const TTask& real) {
  return real.EntryCount() <= real.DenseRowLimit();
}

// Forecasts Text on both, the real core as Options say, and returns the first difference (unsorted
// items, sorted items, then the database left behind: its records where the real core keeps them),
// or "". In the grouped order the forecasts agree within the tolerance.
std::string CompareForecast(TTask& real, literal::Database& ref, const std::string& text,
                            const TForecastOptions& options = {}) {
  const bool rowsKept = KeepsStoredRows(real);
  const std::unique_ptr<TExpectation> a = real.CalcExpectations(text, options);
  literal::Expectation b = ref.CalcExpectations(text);
  std::string diff;
  if (options.Summation == TSummation::Grouped) {
    diff = FirstItemBeyondTolerance(real, *a, b);
    if (!diff.empty()) return "grouped forecast: " + diff;
  } else {
    diff = FirstItemDifference(*a, b);
    if (!diff.empty()) return "unsorted forecast: " + diff;
    a->SortByWeight();
    b.SortByWeight();
    diff = FirstItemDifference(*a, b);
    if (!diff.empty()) return "sorted forecast: " + diff;
  }
  diff = FirstStructureDifference(real, ref);
  if (!diff.empty()) return "after the forecast: " + diff;
  if (rowsKept) diff = FirstRecordDifference(real, ref, ref.EntryCount());
  if (!diff.empty()) return "after the forecast: " + diff;
  return "";
}

// Adds a phrase to both and returns the first difference, or "".
// Beyond its dense row limit the real core keeps only the rows of the phrase added last: those are
// compared.
std::string CompareAddition(TTask& real, literal::Database& ref, const Phrase& phrase) {
  const bool rowsKept = KeepsStoredRows(real);
  real.AddClause(phrase.text, phrase.grade, false);
  ref.AddClause(phrase.text, phrase.grade, false);
  std::string diff = FirstStructureDifference(real, ref);
  if (diff.empty()) {
    const int32_t firstNew = ref.GetClause(ref.ClauseCount() - 1).entries.front()->taskIndex;
    diff = FirstRecordDifference(real, ref, firstNew, rowsKept ? 0 : firstNew);
  }
  return diff;
}

class Random {
 public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  // Reproducible on every standard library, unlike the distributions.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(gen_() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

  std::string Text(const std::string& alphabet, uint32_t maxLength) {
    const uint32_t length = Below(maxLength + 1);
    std::string text;
    switch (Below(4)) {
      case 0: {  // one symbol repeated
        const char ch = alphabet[Below(static_cast<uint32_t>(alphabet.size()))];
        text.assign(length, ch);
        break;
      }
      case 1: {  // a short chunk repeated
        const std::string chunk = Text(alphabet, 3);
        while (!chunk.empty() && text.size() < length) text += chunk;
        if (text.size() > length) text.resize(length);
        break;
      }
      default:
        for (uint32_t i = 0; i < length; ++i)
          text += alphabet[Below(static_cast<uint32_t>(alphabet.size()))];
    }
    return text;
  }

  int32_t Grade() { return static_cast<int32_t>(Below(3)) - 1; }

 private:
  std::mt19937 gen_;
};

const char* const kAlphabets[] = {"ab", "abc", "abcde ", "a", "ab "};

// A question for the database: a prefix of a stored phrase (the interesting case, since it leaves
// something to forecast), a random text over the alphabet, one with symbols the alphabet lacks, or
// the empty text.
std::string RandomQuestion(Random& rnd, const std::string& alphabet,
                           const std::vector<Phrase>& stored) {
  switch (rnd.Below(5)) {
    case 0:
    case 1: {
      const std::string& text = stored[rnd.Below(static_cast<uint32_t>(stored.size()))].text;
      return text.substr(0, rnd.Below(static_cast<uint32_t>(text.size()) + 1));
    }
    case 2:
      return rnd.Text(alphabet, 6);
    case 3: {
      std::string text = rnd.Text(alphabet, 5);
      const char foreign[] = {'X', 'Y', '\xE0'};
      text.insert(rnd.Below(static_cast<uint32_t>(text.size()) + 1), 1, foreign[rnd.Below(3)]);
      return text;
    }
    default:
      return "";
  }
}

struct Scenario {
  uint32_t seed;
  bool withForecasts;
  bool storedRowsReleased = false;  // the real core keeps only what the link index holds
  TKernelParam kernel = nullptr;    // the spreading's kernel; none: the fastest one
  bool grouped = false;             // the real core sums in the grouped order, at any size
};

// Builds a random database in both cores, comparing after every addition and, when asked, after
// forecasts in between and a series of forecasts at the end. Stops at the first difference.
void RunScenario(const Scenario& sc) {
  Random rnd(sc.seed);
  const std::string alphabet = kAlphabets[sc.seed % std::size(kAlphabets)];
  const uint32_t phraseCount = 1 + rnd.Below(8);
  TTask real;
  const TSpreadHooks hooks = sc.kernel ? KernelHooks(*sc.kernel) : TSpreadHooks{};
  real.SetSpreadHooks(sc.kernel ? &hooks : nullptr);
  if (sc.storedRowsReleased) real.SetDenseRowLimit(0);
  const TForecastOptions options{.Summation = sc.grouped ? TSummation::Grouped : TSummation::Exact,
                                 .GroupedFrom = 0};
  literal::Database ref;
  std::vector<Phrase> stored;
  std::vector<std::string> log;  // what happened, for the failure message

  auto fail = [&](const std::string& diff) {
    std::ostringstream steps;
    for (const std::string& s : log) steps << "\n  " << s;
    ADD_FAILURE() << "seed " << sc.seed << ", database: " << Describe(stored)
                  << "\nsteps:" << steps.str() << "\nfirst difference: " << diff;
  };
  auto forecast = [&]() {
    const std::string question = RandomQuestion(rnd, alphabet, stored);
    log.push_back("forecast \"" + Printable(question) + "\"");
    const std::string diff = CompareForecast(real, ref, question, options);
    if (!diff.empty()) {
      fail(diff);
      return false;
    }
    const std::string working = sc.grouped ? FirstWorkingFieldBeyondTolerance(real, ref)
                                           : FirstWorkingFieldDifference(real, ref);
    if (!working.empty()) {
      fail("working fields after the forecast: " + working);
      return false;
    }
    return true;
  };

  for (uint32_t n = 0; n < phraseCount; ++n) {
    Phrase phrase{rnd.Text(alphabet, 8), rnd.Grade()};
    // Now and then a start symbol of its own: in front (kept as the only one) or inside.
    if (rnd.OneIn(12))
      phrase.text.insert(rnd.Below(static_cast<uint32_t>(phrase.text.size()) + 1), 1, '\x01');
    stored.push_back(phrase);
    log.push_back("add \"" + Printable(phrase.text) + "\" " + std::to_string(phrase.grade));
    const std::string diff = CompareAddition(real, ref, phrase);
    if (!diff.empty()) return fail(diff);
    if (sc.withForecasts && rnd.OneIn(3) && !forecast()) return;
  }
  if (!sc.withForecasts) return;
  for (uint32_t k = 0; k < 3; ++k)
    if (!forecast()) return;
  // A phrase added after the forecasts must build on what they left behind (letters, letter-pair
  // weights) exactly as the reference does.
  const Phrase last{rnd.Text(alphabet, 6), rnd.Grade()};
  stored.push_back(last);
  log.push_back("add \"" + Printable(last.text) + "\" " + std::to_string(last.grade));
  const std::string diff = CompareAddition(real, ref, last);
  if (!diff.empty()) return fail(diff);
  forecast();
}

TEST(CoreReferenceCompare, RandomDatabasesAgreeAfterEveryAddition) {
  for (uint32_t seed = 1; seed <= 600; ++seed) RunScenario({seed, false});
}

// The forecasts on each of the spreading's kernels.
class CoreReferenceKernels : public TKernelTest {};

// Without the stored phrases' rows, everything later additions and forecasts read comes from the
// link index.
TEST_P(CoreReferenceKernels, RandomDatabasesAgreeWithoutStoredRows) {
  for (uint32_t seed = 2001; seed <= 2300; ++seed) RunScenario({seed, true, true, GetParam()});
}

TEST_P(CoreReferenceKernels, RandomDatabasesAgreeThroughForecasts) {
  for (uint32_t seed = 1001; seed <= 1300; ++seed) RunScenario({seed, true, false, GetParam()});
  // Seeds further out that reach rarely taken paths, found by planting faults in the reference:
  // a rule entry linked to a question symbol through its primary partner (3721, 5542), spreading
  // waves whose pair order shows in the last bits of the sums (10684, 17206), and phrase-pair
  // shares whose operation order shows in the last bits (2159, 3681).
  for (uint32_t seed : {3721u, 5542u, 10684u, 17206u, 2159u, 3681u})
    RunScenario({seed, true, false, GetParam()});
}

// The grouped order on the databases of the forecasts above: every forecast within its tolerance.
TEST_P(CoreReferenceKernels, RandomDatabasesAgreeWithinTheToleranceInTheGroupedOrder) {
  for (uint32_t seed = 1001; seed <= 1300; ++seed)
    RunScenario({seed, true, false, GetParam(), true});
  for (uint32_t seed : {3721u, 5542u, 10684u, 17206u, 2159u, 3681u})
    RunScenario({seed, true, false, GetParam(), true});
}

INSTANTIATE_TEST_SUITE_P(Kernels, CoreReferenceKernels, ::testing::ValuesIn(EveryKernel()),
                         KernelInstanceName);

// Databases large enough that the activity spreading shares its pairs among threads: text-like
// phrases of short words. With every fourth phrase a rule, the rules spread side by side in one
// group; with every phrase a rule, more rules than fit side by side spread in two groups of
// different widths.
struct SharedSpreading {
  const char* name;
  uint32_t seed;
  uint32_t phrases;
  uint32_t rulesInFour;
  int32_t denseRowLimit;  // -1: the core's own
  bool grouped = false;   // the real core sums in the grouped order
};
void PrintTo(const SharedSpreading& sc, std::ostream* os) {
  *os << sc.name;
}

class CoreReferenceCompareShared
    : public TKernelTestBase<std::tuple<SharedSpreading, TKernelParam>> {
 protected:
  const spread_wave::TNamedKernel& Kernel() const override { return *std::get<1>(GetParam()); }
};

TEST_P(CoreReferenceCompareShared, LargerDatabasesAgreeWhereTheSpreadingIsShared) {
  const SharedSpreading& sc = std::get<0>(GetParam());
  const char* const words[] = {"ab", "ba", "abc", "ca", "b", "cab", "ac", "dab", "ed", "a"};
  Random rnd(sc.seed);
  TTask real;
  const TSpreadHooks hooks = KernelHooks(Kernel());
  real.SetSpreadHooks(&hooks);
  real.SetWorkerLimit(8);
  if (sc.denseRowLimit >= 0) real.SetDenseRowLimit(sc.denseRowLimit);
  const TForecastOptions options{.Summation = sc.grouped ? TSummation::Grouped : TSummation::Exact,
                                 .GroupedFrom = 0};
  literal::Database ref;
  std::vector<Phrase> stored;
  for (uint32_t n = 0; n < sc.phrases; ++n) {
    Phrase phrase{"", n % 4 >= 4 - sc.rulesInFour ? 1 : 0};
    while (phrase.text.size() < 12) {
      if (!phrase.text.empty()) phrase.text += ' ';
      phrase.text += words[rnd.Below(std::size(words))];
    }
    stored.push_back(phrase);
    real.AddClause(phrase.text, phrase.grade, false);
    ref.AddClause(phrase.text, phrase.grade, false);
  }
  for (uint32_t q = 0; q < 2; ++q) {
    const std::string question = RandomQuestion(rnd, "abcde ", stored);
    const std::string diff = CompareForecast(real, ref, question, options);
    ASSERT_EQ(diff, "") << "forecast \"" << Printable(question) << '"';
    ASSERT_EQ(sc.grouped ? FirstWorkingFieldBeyondTolerance(real, ref)
                         : FirstWorkingFieldDifference(real, ref),
              "");
  }
}

// The second database keeps only the rows of the phrase added last; the third has 33 rules, in
// groups of 16 and 17: four vectors and five. The last two sum in the grouped order.
INSTANTIATE_TEST_SUITE_P(
    Databases, CoreReferenceCompareShared,
    ::testing::Combine(::testing::Values(SharedSpreading{"OneGroup", 1, 38, 1, -1},
                                         SharedSpreading{"OneGroupWithoutStoredRows", 2, 35, 1, 0},
                                         SharedSpreading{"TwoGroups", 3, 33, 4, -1},
                                         SharedSpreading{"OneGroupGrouped", 1, 38, 1, -1, true},
                                         SharedSpreading{"TwoGroupsGrouped", 3, 33, 4, -1, true}),
                       ::testing::ValuesIn(EveryKernel())),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param)->Name;
    });

// Small hand-picked databases where equal symbols repeat, so that projections freeze matches,
// a phrase projected onto itself shares records across its diagonal, and letter pairs spread.
TEST(CoreReferenceCompare, RepeatedSymbolDatabasesAgree) {
  struct Case {
    std::vector<Phrase> phrases;
    std::vector<std::string> questions;
  };
  const Case cases[] = {
      {{{"aa", 0}}, {"a", ""}},
      {{{"aaa", 1}}, {"a", "aa", "aaa"}},
      {{{"abab", 1}, {"baba", 0}}, {"ab", "b"}},
      {{{"abba", 0}, {"abba", 1}}, {"ab", "abb"}},
      {{{"aabb", -1}, {"ab", 0}, {"bbaa", 1}}, {"a", "ba", "X"}},
      {{{"aaaaaaaa", 1}, {"aaaa", 0}}, {"aaa", ""}},
      {{{"axb", 0}, {"ayb", 0}, {"azb", 1}}, {"ax", "ay", "a"}},
      {{{"a b", 1}, {"b a", 1}, {"  ", 0}, {"ab ab", 0}}, {"a ", " b", "ab a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.phrases));
    TTask real;
    literal::Database ref;
    bool ok = true;
    for (const Phrase& p : c.phrases) {
      const std::string diff = CompareAddition(real, ref, p);
      EXPECT_EQ(diff, "") << "after adding \"" << Printable(p.text) << '"';
      if (!diff.empty()) ok = false;
      if (!ok) break;
    }
    for (size_t q = 0; ok && q < c.questions.size(); ++q) {
      const std::string diff = CompareForecast(real, ref, c.questions[q]);
      EXPECT_EQ(diff, "") << "forecast \"" << Printable(c.questions[q]) << '"';
      if (!diff.empty()) ok = false;
    }
  }
}

// The forecasts the program's behaviour is defined by, through both implementations.
TEST(CoreReferenceExamples, FixedForecastsOnBothCores) {
  struct Expected {
    char code;
    double weight;
  };
  struct Case {
    const char* name;
    std::vector<Phrase> phrases;
    std::string question;
    std::vector<Expected> best;  // the best items, in order of weight
    bool complete;               // best is the whole forecast
  };
  const std::vector<Phrase> rule = {{"abcdef", 1}};
  const Case cases[] = {
      {"empty question",
       rule,
       "",
       {{'a', 7}, {'b', 6}, {'c', 5}, {'d', 4}, {'e', 3}, {'f', 2}},
       true},
      {"prefix", rule, "abc", {{'d', 7}, {'e', 6}, {'f', 5}}, true},
      {"foreign symbol", rule, "aXc", {{'d', 7}, {'e', 6}, {'b', 5}, {'f', 5}}, true},
      {"whole rule", rule, "abcdef", {}, true},
      {"rule twice",
       {{"abcdef", 1}, {"abcdef", 1}},
       "abc",
       {{'d', 14}, {'e', 12}, {'f', 10}},
       true},
      {"penalised rule", {{"abcdef", -1}}, "abc", {{'d', 7}, {'e', 6}, {'f', 5}}, true},
      {"no rules", {{"abcdef", 0}, {"abc", 0}}, "abc", {}, true},
      {"through facts",
       {{"sazbt", 0}, {"sczdt", 0}, {"sXzYt", 0}, {"wbqae", 1}, {"wdqce", 1}},
       "wYq",
       {{'X', 12}, {'e', 10}},
       false},
  };

  // Ties may come in any order; compare by (weight descending, code).
  auto normalise = [](std::vector<Expected> v) {
    std::sort(v.begin(), v.end(), [](const Expected& a, const Expected& b) {
      return a.weight != b.weight ? a.weight > b.weight : a.code < b.code;
    });
    return v;
  };
  auto check = [&](const Case& c, std::vector<Expected> got, const char* which) {
    if (!c.complete && got.size() > c.best.size()) {
      ASSERT_LT(got[c.best.size()].weight, c.best.back().weight) << which << ": tie at the cut";
      got.resize(c.best.size());
    }
    const std::vector<Expected> want = normalise(c.best);
    got = normalise(got);
    ASSERT_EQ(got.size(), want.size()) << which;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].code, want[i].code) << which << " item " << i;
      EXPECT_EQ(got[i].weight, want[i].weight) << which << " item " << i;
    }
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTask real;
    literal::Database ref;
    for (const Phrase& p : c.phrases) {
      real.AddClause(p.text, p.grade, false);
      ref.AddClause(p.text, p.grade, false);
    }
    std::unique_ptr<TExpectation> a = real.CalcExpectations(c.question, {});
    literal::Expectation b = ref.CalcExpectations(c.question);
    a->SortByWeight();
    b.SortByWeight();
    std::vector<Expected> fromReal;
    for (int32_t i = 0; i < a->ItemCount(); ++i)
      fromReal.push_back({a->GetItem(i)->FLetter->Code(), a->GetItem(i)->FWeight});
    std::vector<Expected> fromRef;
    for (const literal::ExpectationItem& it : b.items)
      fromRef.push_back({it.letter->code, it.weight});
    for (size_t i = 1; i < fromRef.size(); ++i) EXPECT_GE(fromRef[i - 1].weight, fromRef[i].weight);
    check(c, fromRef, "reference");
    check(c, fromReal, "real core");
    EXPECT_EQ(FirstItemDifference(*a, b), "");
  }
}

// Projection cases with known outcomes, through both implementations: they pin down the
// reference's reading of the projection as much as the real core's.
TEST(CoreReferenceExamples, FixedProjectionsOnBothCores) {
  struct PairCheck {
    int32_t row;    // position in the stored phrase
    int32_t col;    // position in the new phrase
    double weight;  // < 0: not checked
    bool primary;
    bool linked;
  };
  struct Case {
    const char* stored;
    const char* added;
    std::vector<PairCheck> checks;
  };
  const Case cases[] = {
      // the new a pairs with the first a; the second a's match is frozen
      {"aa", "a", {{1, 1, 201.0 / 304.0, true, true}, {2, 1, -1, false, false}}},
      // the stored a pairs with the second a of the new phrase
      {"a", "aa", {{1, 2, 201.0 / 304.0, true, true}, {1, 1, -1, false, false}}},
      // the candidates (a, c) and (b, d) have no primary pair after them and are excluded
      {"ab", "cd", {{0, 0, -1, true, true}, {1, 1, -1, false, false}, {2, 2, -1, false, false}}},
      // identical phrases: equal positions are primary with weight exactly 1
      {"abc",
       "abc",
       {{0, 0, 1.0, true, true},
        {1, 1, 1.0, true, true},
        {3, 3, 1.0, true, true},
        {1, 2, -1, false, false}}},
      // the start symbols alone
      {"", "", {{0, 0, 1.0, true, true}}},
      // x and y between two primary pairs become a secondary link
      {"axb", "ayb", {{2, 2, -1, false, true}, {3, 3, -1, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.added);
    TTask real;
    literal::Database ref;
    ASSERT_EQ(CompareAddition(real, ref, {c.stored, 0}), "");
    ASSERT_EQ(CompareAddition(real, ref, {c.added, 0}), "");
    for (const PairCheck& k : c.checks) {
      const int32_t e = ref.GetClause(0).entries.at(static_cast<size_t>(k.row))->taskIndex;
      const int32_t f = ref.GetClause(1).entries.at(static_cast<size_t>(k.col))->taskIndex;
      const literal::EntryRelation& r = ref.Relation(e, f);
      if (k.weight >= 0) {
        EXPECT_EQ(r.Weight, k.weight) << k.row << "," << k.col;
      }
      EXPECT_EQ(r.IsPrimary, k.primary) << k.row << "," << k.col;
      EXPECT_EQ(r.IsLinked, k.linked) << k.row << "," << k.col;
    }
    if (std::string(c.stored) == c.added) {
      // every pair of two identical phrases lies in a primary cross
      for (const literal::Entry* e : ref.GetClause(0).entries)
        for (const literal::Entry* f : ref.GetClause(1).entries)
          EXPECT_TRUE(ref.Relation(e->taskIndex, f->taskIndex).InPrimaryCross);
    }
  }
}

}  // namespace
