/*
 * Learns phrases as rows of symbol occurrences and forecasts which symbols may follow a question.
 * Each added phrase is projected onto every phrase in the database, itself included, and the
 * weights and flags found are kept in triangular tables of entry pairs. A forecast adds the
 * question as a temporary phrase, lets every graded phrase act as a rule, sums what the rules give
 * into the row of a question entry, and then removes the question again. Phrases, entries and
 * occurrence lists stay in creation order; the table lookups, the search for earlier occurrences
 * and the removal all depend on it.
 */
#include "tests/reference/LiteralCore.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace literal {

namespace {

// 0 when the dividend is exactly 0 (whatever the divisor), else the quotient.
double SafeDivide(double dividend, double divisor) {
  // Testing the dividend first makes 0 / 0 give 0 and not NaN, which the averages below need when
  // nothing was added to them.
  if (dividend == 0.0) return 0.0;
  return dividend / divisor;
}

// Raises Maximum to Value when Value is greater.
void KeepMax(double& maximum, double value) {
  if (maximum < value) maximum = value;
}

void Require(bool condition, const char* message) {
  if (!condition) throw std::logic_error(message);
}

// One cell of the projection matrix of a stored phrase (rows) and the new phrase (columns).
struct Cell {
  // The most matches that one chain can have strictly above-left of the cell (before) and strictly
  // below-right of it (after); the cell's own match is in neither.
  int32_t before = 0;
  int32_t after = 0;
  int32_t weightedBefore = 0;
  int32_t weightedAfter = 0;
  // The sum of before and after, so a matching cell still lacks its own 1 here.
  int32_t through = 0;
  int32_t score = 0;
  bool match = false;
  // Frozen and excluded outlive the reset at the start of each pass and are never cleared.
  // Projection relies on this to come to an end.
  bool frozen = false;
  bool excluded = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Forecast container

void Expectation::AddOrRaise(const Letter* letter, double weight) {
  // A zero weight makes no item, so a symbol without support is absent from the forecast.
  // Otherwise a symbol has one item, holding its largest weight, in the order of first arrival.
  if (weight == 0.0) return;
  for (ExpectationItem& item : items) {
    if (item.letter == letter) {
      if (weight > item.weight) item.weight = weight;
      return;
    }
  }
  items.push_back(ExpectationItem{letter, weight});
}

namespace {

// Negative means that a goes first, so the heavier item is in front.
int Compare(const ExpectationItem& a, const ExpectationItem& b) {
  if (a.weight > b.weight) return -1;
  if (a.weight < b.weight) return 1;
  return 0;
}

// Sorts the range l to r, both included, and needs at least one item. The left part is sorted by
// recursion, the right part by the outer loop. The order of equal weights is not kept: two items
// of equal weight come out swapped, because the scans stop on equality and the swap still happens.
void QuickSort(std::vector<ExpectationItem>& items, int32_t l, int32_t r) {
  int32_t i = 0;
  do {
    i = l;
    int32_t j = r;
    // The pivot is a copy, since the swaps below may move the item it was taken from.
    const ExpectationItem pivot = items[static_cast<size_t>((l + r) / 2)];
    do {
      while (Compare(items[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (Compare(items[static_cast<size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSort(items, l, j);
    l = i;
  } while (l < r);
}

}  // namespace

void Expectation::SortByWeight() {
  // An empty list would make r equal to -1, and the sort would still read item 0 for its pivot.
  if (items.empty()) return;
  QuickSort(items, 0, static_cast<int32_t>(items.size()) - 1);
}

// ---------------------------------------------------------------------------------------------
// Object model

EntryRelation& Database::Relation(int32_t a, int32_t b) {
  // A pair of entries is stored once, in the row of the later one, so the order of the arguments
  // does not matter: Relation(2, 5) and Relation(5, 2) are both cell 2 of row 5. A write through
  // one order is seen through the other.
  Require(a >= 0 && a < EntryCount() && b >= 0 && b < EntryCount(), "Relation: wrong index");
  if (b > a) return entries_[static_cast<size_t>(b)]->relations.at(static_cast<size_t>(a));
  return entries_[static_cast<size_t>(a)]->relations.at(static_cast<size_t>(b));
}

ClauseRelation& Database::ClauseRel(int32_t a, int32_t b) {
  Require(a >= 0 && a < ClauseCount() && b >= 0 && b < ClauseCount(), "ClauseRel: wrong index");
  // The same triangular layout as for entries: the row of phrase n has n + 1 cells, the last for
  // the phrase with itself.
  if (b >= a) return clauses_[static_cast<size_t>(b)]->relations.at(static_cast<size_t>(a));
  return clauses_[static_cast<size_t>(a)]->relations.at(static_cast<size_t>(b));
}

std::string Database::Text(const Clause& clause) const {
  std::string text;
  for (const Entry* e : clause.entries) text += e->letter->code;
  return text;
}

Letter* Database::CreateLetter(char code) {
  // No search for an existing letter with this code is made here. The returned pointer stays valid
  // as the alphabet grows, because the vector owns letters through pointers.
  auto letter = std::make_unique<Letter>();
  letter->code = code;
  letter->index = LetterCount();
  letters_.push_back(std::move(letter));
  return letters_.back().get();
}

Letter* Database::FindOrAddLetter(char code) {
  for (auto& letter : letters_)
    if (letter->code == code) return letter.get();
  return CreateLetter(code);
}

Clause* Database::CreateClause(int32_t grade) {
  auto clause = std::make_unique<Clause>();
  clause->index = ClauseCount();
  clause->grade = grade;
  clauses_.push_back(std::move(clause));
  Clause* c = clauses_.back().get();
  // The row reaches up to the phrase itself. Pairs with later phrases will live in the rows of
  // those phrases.
  c->relations.assign(static_cast<size_t>(c->index) + 1, ClauseRelation{});
  return c;
}

Entry* Database::CreateEntry(Clause* clause, Letter* letter) {
  auto owned = std::make_unique<Entry>();
  Entry* e = owned.get();
  e->clause = clause;
  e->letter = letter;
  // Taken before the entry is pushed, so it equals the entry's position in entries_. The push has
  // to come before any call of Relation, which checks indices against the entry count.
  e->taskIndex = EntryCount();
  entries_.push_back(std::move(owned));
  clause->entries.push_back(e);
  letter->entries.push_back(e);

  e->relations.resize(static_cast<size_t>(EntryCount()));
  Require(static_cast<int32_t>(e->relations.size()) - 1 == e->taskIndex, "wrong row size");
  for (int32_t k = 0; k <= e->taskIndex; ++k) {
    EntryRelation& r = e->relations[static_cast<size_t>(k)];
    r = EntryRelation{};
    r.Weight = entries_[static_cast<size_t>(k)]->letter == letter ? 1.0 : 0.0;
  }

  // Inherit the letter-pair weights of the older occurrences of the same symbol.
  for (size_t o = 0; o + 1 < letter->entries.size(); ++o) {
    Entry* older = letter->entries[o];
    for (int32_t k = 0; k < EntryCount(); ++k) {
      const EntryRelation& r = Relation(older->taskIndex, k);
      EntryRelation& own = e->relations[static_cast<size_t>(k)];
      if (!r.InPrimaryCross && r.IsLinked && r.Weight > own.LetterPairWeight)
        own.LetterPairWeight = r.Weight;
    }
  }
  return e;
}

Clause* Database::AddClause(const std::string& text, int32_t grade, bool asQuestion) {
  Clause* clause = CreateClause(grade);
  std::string full = text;
  // The start symbol is put in front unless it is there already, so an empty text becomes a phrase
  // of that one symbol.
  if (full.empty() || full[0] != kStartSymbol) full = std::string(1, kStartSymbol) + full;
  const size_t length = full.size();
  // All entries must exist before the projection, which takes the last entry of the database for
  // the last entry of the new phrase.
  for (size_t i = 0; i < length; ++i) CreateEntry(clause, FindOrAddLetter(full[i]));
  ProjectNewClause(clause, asQuestion);
  return clause;
}

// ---------------------------------------------------------------------------------------------
// Projection

void Database::ProjectNewClause(Clause* c, bool asQuestion) {
  // The count includes the new phrase, so it is also projected onto itself.
  const int32_t count = ClauseCount();
  for (int32_t index = 0; index < count; ++index) {
    Clause* p = clauses_[static_cast<size_t>(index)].get();
    ProjectPair(p, c);
    if (asQuestion && p->grade != 0) MarkTailPairs(p, c);
  }
  // This needs a loop of its own after all projections: projecting onto a later phrase can still
  // raise letter-pair weights in the cells of an earlier one, and the maximum taken here would
  // then be out of date.
  for (int32_t index = 0; index < count; ++index)
    MarkTopLetterPairs(clauses_[static_cast<size_t>(index)].get(), c);
}

void Database::MarkTailPairs(Clause* p, Clause* c) {
  const int32_t rows = static_cast<int32_t>(p->entries.size());
  const int32_t cols = static_cast<int32_t>(c->entries.size());
  // Called during the projection, when the newest entry is the last one of c. If it shares a
  // primary cross with the last entry of p, one of the phrases has no unmatched end, and there is
  // no tail.
  const int32_t lastOfDatabase = EntryCount() - 1;
  Entry* lastOfP = p->entries.back();
  if (Relation(lastOfP->taskIndex, lastOfDatabase).InPrimaryCross) return;

  // i0 and j0 become the first positions after the last primary pair in each phrase, and
  // everything past both is linked as tail. For "ab" against the question "ac" the primary pairs
  // are the start symbols and the two a's, so the tail is the single pair of b and c.
  int32_t i0 = 0;
  for (int32_t i = rows - 1; i >= 0; --i) {
    if (Relation(p->entries[static_cast<size_t>(i)]->taskIndex, lastOfDatabase).InPrimaryCross) {
      i0 = i + 1;
      break;
    }
  }
  int32_t j0 = 0;
  for (int32_t j = cols - 1; j >= 0; --j) {
    if (Relation(lastOfP->taskIndex, c->entries[static_cast<size_t>(j)]->taskIndex)
            .InPrimaryCross) {
      j0 = j + 1;
      break;
    }
  }
  for (int32_t i = i0; i < rows; ++i) {
    for (int32_t j = j0; j < cols; ++j) {
      EntryRelation& r =
          Rel(p->entries[static_cast<size_t>(i)], c->entries[static_cast<size_t>(j)]);
      r.IsLinked = true;
      r.IsTail = true;
    }
  }
}

void Database::MarkTopLetterPairs(Clause* p, Clause* c) {
  // Marks every pair whose letter-pair weight equals the largest one between the two phrases, ties
  // included. If all are zero, no flag is touched.
  double m = 0.0;
  for (Entry* pe : p->entries)
    for (Entry* ce : c->entries) KeepMax(m, Rel(pe, ce).LetterPairWeight);
  if (m == 0.0) return;
  for (Entry* pe : p->entries) {
    for (Entry* ce : c->entries) {
      EntryRelation& r = Rel(pe, ce);
      if (r.LetterPairWeight != 0.0) r.IsTopLetterPair = (r.LetterPairWeight == m);
    }
  }
}

void Database::ProjectPair(Clause* p, Clause* c) {
  const int32_t rows = static_cast<int32_t>(p->entries.size());
  const int32_t cols = static_cast<int32_t>(c->entries.size());
  std::vector<Cell> matrix(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  auto cell = [&](int32_t i, int32_t j) -> Cell& {
    return matrix.at(static_cast<size_t>(i) * static_cast<size_t>(cols) + static_cast<size_t>(j));
  };
  // When p and c are the same phrase, (i, j) and (j, i) lead to one shared relation, while the
  // matrix cells stay separate. The order of the writes below therefore matters.
  auto pair = [&](int32_t i, int32_t j) -> EntryRelation& {
    return Rel(p->entries.at(static_cast<size_t>(i)), c->entries.at(static_cast<size_t>(j)));
  };

  // A repeated pass has frozen or excluded at least one more cell, and each cell can be frozen
  // once and excluded once. That allows 2 * rows * cols repeats and one final pass, 19 for two
  // phrases of 3 entries.
  const int32_t passLimit = 2 * rows * cols + 1;
  for (int32_t pass = 1;; ++pass) {
    Require(pass <= passLimit, "ProjectPair: too many passes");

    // 1. Reset.
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        Cell& x = cell(i, j);
        const Letter* a = p->entries[static_cast<size_t>(i)]->letter;
        const Letter* b = c->entries[static_cast<size_t>(j)]->letter;
        // The question symbol matches nothing, not even itself, and a frozen cell no longer
        // matches although its letters are equal.
        x.match = a == b && a->code != kQuestionSymbol && b->code != kQuestionSymbol && !x.frozen;
        x.before = x.after = x.weightedBefore = x.weightedAfter = x.through = x.score = 0;
      }
    }

    // 2. Chains over the whole rectangle above-left / below-right.
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        bool any = false;
        int32_t best = 0;
        // Going down the rows, every cell of the rectangle already has its final value. The loop
        // for after needs the reverse direction for the same reason.
        for (int32_t b = 0; b < i; ++b) {
          for (int32_t d = 0; d < j; ++d) {
            const int32_t v = cell(b, d).before + (cell(b, d).match ? 1 : 0);
            if (!any || v > best) best = v;
            any = true;
          }
        }
        cell(i, j).before = any ? best : 0;
      }
    }
    for (int32_t i = rows - 1; i >= 0; --i) {
      for (int32_t j = cols - 1; j >= 0; --j) {
        bool any = false;
        int32_t best = 0;
        for (int32_t b = i + 1; b < rows; ++b) {
          for (int32_t d = j + 1; d < cols; ++d) {
            const int32_t v = cell(b, d).after + (cell(b, d).match ? 1 : 0);
            if (!any || v > best) best = v;
            any = true;
          }
        }
        cell(i, j).after = any ? best : 0;
      }
    }

    // 3. Through.
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) cell(i, j).through = cell(i, j).before + cell(i, j).after;

    // 4. Weighted chains.
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        bool any = false;
        int32_t best = 0;
        for (int32_t b = 0; b < i; ++b) {
          for (int32_t d = 0; d < j; ++d) {
            const Cell& y = cell(b, d);
            // A step through a match is worth 100 plus the through value of that cell. An
            // unmatched cell can be stepped on as well and adds its through value alone, so all
            // through values must be ready before this step.
            const int32_t v = y.weightedBefore + (y.match ? 100 : 0) + y.through;
            if (!any || v > best) best = v;
            any = true;
          }
        }
        cell(i, j).weightedBefore = any ? best : 0;
      }
    }
    for (int32_t i = rows - 1; i >= 0; --i) {
      for (int32_t j = cols - 1; j >= 0; --j) {
        bool any = false;
        int32_t best = 0;
        for (int32_t b = i + 1; b < rows; ++b) {
          for (int32_t d = j + 1; d < cols; ++d) {
            const Cell& y = cell(b, d);
            const int32_t v = y.weightedAfter + (y.match ? 100 : 0) + y.through;
            if (!any || v > best) best = v;
            any = true;
          }
        }
        cell(i, j).weightedAfter = any ? best : 0;
      }
    }

    // 5. Score.
    double s = 0.0;
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        Cell& x = cell(i, j);
        x.score = x.weightedBefore + x.weightedAfter + (x.match ? 100 : 0);
        if (static_cast<double>(x.score) > s) s = static_cast<double>(x.score);
      }
    }

    // 6. Conflict sweep.
    bool changed = false;
    // Among the best-scoring matches a column keeps its topmost and a row its rightmost. If the
    // stored phrase is "a" and the new one "aa", the stored a stays matched with the second a;
    // with the phrases exchanged, the new a stays matched with the first.
    for (int32_t j = 0; j < cols; ++j) {
      int32_t top = -1;
      for (int32_t i = 0; i < rows; ++i) {
        if (cell(i, j).match && static_cast<double>(cell(i, j).score) == s) {
          top = i;
          break;
        }
      }
      if (top < 0) continue;
      for (int32_t k = top + 1; k < rows; ++k) {
        Cell& x = cell(k, j);
        if (x.match && static_cast<double>(x.score) == s) {
          x.frozen = true;
          x.match = false;
          changed = true;
        }
      }
      for (int32_t l = 0; l < j; ++l) {
        Cell& x = cell(top, l);
        if (x.match && static_cast<double>(x.score) == s) {
          x.frozen = true;
          x.match = false;
          changed = true;
        }
      }
    }
    // Freezing a match changes the chains through other cells, so all scores are computed anew
    // before any weight is written.
    if (changed) continue;

    // 7. Weights.
    const int32_t np = (rows - 1) * (rows - 1) + 100 * rows;
    const int32_t nc = (cols - 1) * (cols - 1) + 100 * cols;
    const int32_t n = np > nc ? np : nc;
    double w = 0.0;
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        EntryRelation& r = pair(i, j);
        r.Weight = static_cast<double>(cell(i, j).score) / static_cast<double>(n);
        // Flags left by an earlier pass are cleared here; without this a pair that has since been
        // excluded would stay linked.
        r.IsPrimary = r.InPrimaryCross = r.IsLinked = r.IsTail = r.IsTopLetterPair = false;
        if (r.Weight > w) w = r.Weight;
      }
    }

    // 8. Primary pairs with their rows and columns.
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        // Weights are compared exactly, which works because w is a copy of one of them. This step
        // and the count must come before the rescaling, which changes the weights but not w.
        if (pair(i, j).Weight != w) continue;
        for (int32_t k = 0; k < cols; ++k) {
          EntryRelation& r = pair(i, k);
          r.InPrimaryCross = true;
          r.IsPrimary = r.Weight == w;
          r.IsLinked = r.IsPrimary;
        }
        for (int32_t k = 0; k < rows; ++k) {
          EntryRelation& r = pair(k, j);
          r.InPrimaryCross = true;
          r.IsPrimary = r.Weight == w;
          r.IsLinked = r.IsPrimary;
        }
      }
    }

    // 9. Count of the primary matches.
    int32_t count = 0;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j)
        if (pair(i, j).Weight == w && cell(i, j).match && !cell(i, j).frozen) ++count;

    // 10. Rescale by the chain length through the cell.
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        const Cell& x = cell(i, j);
        double length = static_cast<double>(x.before + x.after);
        if (x.match && !x.frozen) length += 1.0;
        EntryRelation& r = pair(i, j);
        // A cell on a chain as long as the primary one keeps its weight; with 2 primary matches, a
        // cell whose chain has length 1 is left with half.
        r.Weight = r.Weight * length / static_cast<double>(count);
      }
    }

    // 11. Secondary candidates: the best of their row and column outside the primary crosses.
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        if (pair(i, j).InPrimaryCross || cell(i, j).excluded) continue;
        // The maximum runs over the whole row and column, including cells inside primary crosses
        // and excluded ones, so a cell weaker than any of these is not linked. Cells that tie for
        // the maximum are all linked.
        double m = 0.0;
        for (int32_t k = 0; k < cols; ++k)
          if (pair(i, k).Weight > m) m = pair(i, k).Weight;
        for (int32_t k = 0; k < rows; ++k)
          if (pair(k, j).Weight > m) m = pair(k, j).Weight;
        EntryRelation& r = pair(i, j);
        r.IsLinked = r.Weight == m;
      }
    }

    // 12. Branch filter: a secondary pair must lie between two primary pairs.
    changed = false;
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        const EntryRelation& r = pair(i, j);
        if (!r.IsLinked || r.IsPrimary) continue;
        bool primaryBefore = false;
        for (int32_t b = 0; b < i; ++b)
          for (int32_t d = 0; d < j; ++d)
            if (pair(b, d).IsPrimary) primaryBefore = true;
        bool primaryAfter = false;
        for (int32_t b = i + 1; b < rows; ++b)
          for (int32_t d = j + 1; d < cols; ++d)
            if (pair(b, d).IsPrimary) primaryAfter = true;
        if (!(primaryBefore && primaryAfter)) {
          // The next pass clears the links and step 11 then skips this cell, which is how the pair
          // ends up unlinked.
          cell(i, j).excluded = true;
          changed = true;
        }
      }
    }
    if (changed) continue;

    // 13. Letter-pair weights over every occurrence pair of the two symbols in the database.
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        const EntryRelation& r = pair(i, j);
        if (r.InPrimaryCross || !r.IsLinked) continue;
        const double weight = r.Weight;
        const Letter* a = p->entries[static_cast<size_t>(i)]->letter;
        const Letter* b = c->entries[static_cast<size_t>(j)]->letter;
        // Reached only in the final pass, so links that a later pass would drop never spread.
        // Weights are only raised, and this also touches pairs of entries outside p and c.
        for (Entry* e : a->entries) {
          for (Entry* f : b->entries) {
            EntryRelation& target = Rel(e, f);
            if (weight > target.LetterPairWeight) target.LetterPairWeight = weight;
          }
        }
      }
    }
    return;  // 14. The matrix goes with this scope.
  }
}

// ---------------------------------------------------------------------------------------------
// Forecast

Expectation Database::CalcExpectations(const std::string& text, ForecastTrace* trace) {
  Expectation result;
  // The order matters. The question entry is created after the projection, so its row is free to
  // hold the sums, and it is the newest entry, as the removal requires.
  Letter* questionLetter = CreateLetter(kQuestionSymbol);
  Clause* question = AddClause(text, 0, true);
  Entry* questionEntry = CreateEntry(question, questionLetter);
  trace_ = trace;
  SumRuleExpectations(questionEntry);
  trace_ = nullptr;
  if (trace) {
    // The first entry of the question has as its index the number of entries stored before it, so
    // the traced rows cover stored entries only.
    const int32_t stored = question->entries.front()->taskIndex;
    for (const Entry* e : question->entries) {
      if (e == questionEntry) continue;
      auto& row = trace->questionRows.emplace_back();
      for (int32_t k = 0; k < stored; ++k) row.push_back(Relation(e->taskIndex, k));
    }
  }
  for (int32_t k = 0; k < questionEntry->taskIndex; ++k)
    result.AddOrRaise(entries_[static_cast<size_t>(k)]->letter,
                      Relation(questionEntry->taskIndex, k).Weight);
  // The removal takes the question's entries together with their table rows. Letters first met in
  // the text stay in the alphabet, and letter-pair weights raised between stored entries stay
  // raised.
  RemoveLastClauseAndLetter(questionLetter);
  return result;
}

void Database::RemoveLastClauseAndLetter(Letter* questionLetter) {
  // The question symbol with its occurrences first, then the question phrase with its entries.
  auto removeEntry = [&](Entry* e) {
    // Entries may go only from the end: an entry's index is its position, and the rows of later
    // entries have a cell for it.
    Require(!entries_.empty() && entries_.back().get() == e, "entry removed out of order");
    auto& own = e->letter->entries;
    own.erase(std::find(own.begin(), own.end(), e));
    auto& inClause = e->clause->entries;
    inClause.erase(std::find(inClause.begin(), inClause.end(), e));
    entries_.pop_back();
  };
  while (!questionLetter->entries.empty()) removeEntry(questionLetter->entries.front());
  letters_.erase(std::find_if(letters_.begin(), letters_.end(),
                              [&](const auto& l) { return l.get() == questionLetter; }));
  Clause* question = clauses_.back().get();
  while (!question->entries.empty()) removeEntry(question->entries.back());
  clauses_.pop_back();
}

void Database::SumRuleExpectations(Entry* questionEntry) {
  std::vector<double> sums(static_cast<size_t>(EntryCount()), 0.0);
  for (auto& owned : clauses_) {
    Clause* rule = owned.get();
    // Any nonzero grade makes a phrase a rule; the sign plays no part here. Without rules all sums
    // are 0 and the forecast is empty.
    if (rule->grade == 0) continue;
    if (trace_) trace_->rules.emplace_back().index = rule->index;
    const std::vector<double> activities = CalcActivities(rule);
    if (trace_) trace_->rules.back().activity = activities;
    CalcRuleExpectations(rule, activities, questionEntry);
    // The question entry's row is the place where each rule leaves its result. It is moved into
    // the sums before the next rule overwrites it, and the totals are written back at the end.
    for (size_t k = 0; k < sums.size(); ++k) {
      EntryRelation& r = Relation(questionEntry->taskIndex, static_cast<int32_t>(k));
      if (trace_) trace_->rules.back().value.push_back(r.Weight);
      sums[k] += r.Weight;
      r.Weight = 0.0;
    }
  }
  for (size_t k = 0; k < sums.size(); ++k)
    Relation(questionEntry->taskIndex, static_cast<int32_t>(k)).Weight = sums[k];
}

std::vector<double> Database::CalcActivities(Clause* rule) {
  const size_t n = rule->entries.size();
  std::vector<double> activity(n, 0.0);
  std::vector<double> minimumPresence(n, 0.0);
  std::vector<double> presentBefore(n, 0.0);
  std::vector<double> absentFrom(n, 0.0);
  // Presence is turned into a running minimum, so an entry counts as present no more than those
  // before it. An entry's activity is the presence summed before it plus the absence summed from
  // it to the end. Presences 1, 1, 0, 0 give activities 2, 3, 4, 3, with the peak at the first
  // absent entry.
  double m = 1.0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) presentBefore[i] = presentBefore[i - 1] + minimumPresence[i - 1];
    const double x = CalcEntryPresence(rule->entries[i]);
    if (trace_) trace_->rules.back().presence.push_back(x);
    if (m > x) m = x;
    minimumPresence[i] = m;
  }
  for (size_t j = n; j-- > 0;) {
    absentFrom[j] = 1.0 - minimumPresence[j];
    if (j < n - 1) absentFrom[j] += absentFrom[j + 1];
  }
  for (size_t k = 0; k < n; ++k) activity[k] = presentBefore[k] + absentFrom[k];
  return activity;
}

double Database::CalcEntryPresence(Entry* e) {
  const auto& occurrences = e->letter->entries;
  const auto found = std::find(occurrences.begin(), occurrences.end(), e);
  Require(found != occurrences.end(), "TEntry.Index => Wrong owner");
  const size_t position = static_cast<size_t>(found - occurrences.begin());
  double result = 0.0;
  // Only occurrences up to and including e are tried, and the best value over all of them and all
  // candidate phrases is taken.
  for (size_t o = 0; o <= position; ++o) {
    Entry* s = occurrences[o];
    double best = 0.0;
    for (auto& owned : clauses_) {
      Clause* c = owned.get();
      if (IsPresenceCandidate(s, e, c)) {
        const double v = CalcPresenceValue(s, e, c);
        if (v > best) best = v;
      }
    }
    if (best > result) result = best;
  }
  return result;
}

bool Database::IsPresenceCandidate(Entry* s, Entry* e, Clause* c) {
  // Two cases pass for the occurrences that the caller tries: an occurrence in the rule itself is
  // compared with the question, and one in an ungraded phrase with the other ungraded phrases
  // except the question.
  const Clause* q = Question();
  const Clause* r = e->clause;
  const Clause* f = s->clause;
  if (f->grade != 0 && f != r) return false;
  if (f != r && c == q) return false;
  if (c == f) return false;
  if (c->grade != 0 && f != q) return false;
  if (f->grade != 0 && c != q) return false;
  return true;
}

double Database::CalcPresenceValue(Entry* s, Entry* e, Clause* c) {
  double total = 0.0;
  double matched = 0.0;
  for (Entry* t : c->entries) {
    const EntryRelation& r = Rel(s, t);
    const double w = r.Weight;
    if (s == e) {
      Require(c == entries_.back()->clause,
              "CalcPresenceValue => For RuleEntry, CompareClause should be equal to Question");
      // For the rule's own entry both sums grow alike, so the result is 1 if any fitting link has
      // weight and 0 otherwise.
      if (r.IsLinked && ((r.IsPrimary && s->letter == t->letter) || !r.IsTail)) {
        total += w;
        matched += w;
      }
    } else {
      if (r.InPrimaryCross || !r.IsLinked) continue;
      total += w;
      // For another occurrence the result is the share of its link weight that leads to symbols
      // the question links with e. Links of 0.6 and 0.2 with only the first one confirmed give
      // 0.75.
      if (LinkedInQuestion(e, t->letter)) matched += w;
    }
  }
  return SafeDivide(matched, total);
}

bool Database::LinkedInQuestion(Entry* e, const Letter* letter) {
  for (Entry* u : Question()->entries) {
    if (u->letter != letter) continue;
    // Tail links count here too; only primary pairs are left out.
    const EntryRelation& r = Rel(e, u);
    if (r.IsLinked && !r.IsPrimary) return true;
  }
  return false;
}

bool Database::HasPrimaryInQuestion(Entry* t) {
  for (Entry* u : Question()->entries)
    if (Rel(u, t).IsPrimary) return true;
  return false;
}

void Database::CalcRuleExpectations(Clause* rule, const std::vector<double>& activities,
                                    Entry* questionEntry) {
  Require(rule->entries.size() == activities.size(),
          "TTask.CalcRuleExpectations => Wrong pair Rule-Activities");
  // This must run first, because spreading an entry's expectation reads the activity it sets on
  // each phrase.
  SpreadRuleActivity(rule);

  // Largest activity per symbol, one slot per position in the alphabet.
  std::vector<double> largest(letters_.size(), 0.0);
  auto slotOf = [&](const Letter* letter) {
    for (size_t i = 0; i < letters_.size(); ++i)
      if (letters_[i].get() == letter) return i;
    throw std::logic_error("letter not in the alphabet");
  };
  for (size_t j = 0; j < rule->entries.size(); ++j) {
    double& slot = largest[slotOf(rule->entries[j]->letter)];
    if (activities[j] > slot) slot = activities[j];
  }

  RuleAccumulators acc;
  acc.sum.assign(static_cast<size_t>(EntryCount()), 0.0);
  acc.weightSum.assign(static_cast<size_t>(EntryCount()), 0.0);

  for (size_t k = 0; k < rule->entries.size(); ++k) {
    Entry* e = rule->entries[k];
    // If a symbol occurs several times in the rule, only its most active occurrences spread, all
    // of them on a tie.
    if (activities[k] == largest[slotOf(e->letter)]) SpreadEntryExpectation(e, activities[k], acc);
  }

  for (int32_t k = 0; k < EntryCount(); ++k)
    Relation(questionEntry->taskIndex, k).Weight =
        SafeDivide(acc.sum[static_cast<size_t>(k)], acc.weightSum[static_cast<size_t>(k)]);
  if (trace_) {
    trace_->rules.back().sum = acc.sum;
    trace_->rules.back().weightSum = acc.weightSum;
  }
}

void Database::SpreadEntryExpectation(Entry* e, double x, RuleAccumulators& acc) {
  for (auto& owned : clauses_) {
    Clause* c = owned.get();
    if (c->grade != 0) {
      for (Entry* t : c->entries) {
        // In graded phrases the expectation goes to the same symbol at a primary position, unless
        // the question already has a primary pair with that entry.
        if (t->letter == e->letter && Rel(e, t).IsPrimary && !HasPrimaryInQuestion(t)) {
          acc.sum[static_cast<size_t>(t->taskIndex)] += x;
          acc.weightSum[static_cast<size_t>(t->taskIndex)] += 1.0;
        }
      }
    } else {
      int32_t k = 0;
      int32_t j = 0;
      for (Entry* l : c->entries) {
        if (!Rel(e, l).IsTopLetterPair) continue;
        ++k;
        if (LinkedInQuestion(e, l->letter)) ++j;
      }
      // The factor grows with the share of top pairs that the question confirms: 1 of 4 gives
      // 1.25. It goes into both the sum and the weight sum, so it sets how much this phrase counts
      // in the average and does not scale the value itself.
      const double f = SafeDivide(static_cast<double>(j), static_cast<double>(k)) + 1.0;
      for (Entry* l : c->entries) {
        if (Rel(e, l).IsTopLetterPair && !LinkedInQuestion(e, l->letter)) {
          acc.sum[static_cast<size_t>(l->taskIndex)] += f * (x * c->activity);
          acc.weightSum[static_cast<size_t>(l->taskIndex)] += f;
        }
      }
    }
  }
}

void Database::SpreadRuleActivity(Clause* rule) {
  const int32_t n = ClauseCount();
  Clause* q = Question();
  for (int32_t a = 0; a < n; ++a) {
    for (int32_t b = 0; b < n; ++b) {
      ClauseRelation& r = ClauseRel(a, b);
      r.Activity = 0.0;
      r.Active = false;
      r.NextActive = false;
    }
  }
  // Activity starts from the pair of the rule and the question and moves in waves. Each wave
  // reaches only pairs of older phrases, so the loop ends.
  ClauseRelation& start = Rel(rule, q);
  start.Activity = 1.0;
  start.Active = true;

  bool activated = true;
  while (activated) {
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = 0; b < n; ++b)
        if (ClauseRel(a, b).Active)
          SpreadPairActivity(clauses_[static_cast<size_t>(a)].get(),
                             clauses_[static_cast<size_t>(b)].get());
    activated = false;
    for (int32_t a = 0; a < n; ++a) {
      for (int32_t b = 0; b < n; ++b) {
        ClauseRelation& r = ClauseRel(a, b);
        // Pairs reached during a sweep wait in NextActive until it is over, so the result of one
        // wave does not mix into the list of pairs being visited.
        if (r.NextActive) {
          r.Active = r.NextActive;
          r.NextActive = false;
          activated = true;
        }
      }
    }
  }

  for (auto& owned : clauses_) {
    Clause* p = owned.get();
    p->activity = 0.0;
    // Only partners no newer than the rule count. The question gets activity 1 through its
    // starting pair with the rule.
    for (int32_t b = 0; b <= rule->index; ++b)
      KeepMax(p->activity, SafeDivide(ClauseRel(p->index, b).Activity, 1.0));
  }
}

void Database::SpreadPairActivity(Clause* x, Clause* y) {
  ClauseRelation& own = Rel(x, y);
  // The caller visits a pair in both orders, which are one relation. Clearing the flag at once
  // keeps the second visit from spreading it again.
  own.Active = false;
  const double a = own.Activity;

  std::vector<PairClauses> all;
  double total = 0.0;
  for (Entry* u : x->entries) {
    for (Entry* v : y->entries) {
      const EntryRelation& r = Rel(u, v);
      if (!r.IsLinked || r.IsPrimary || r.IsTail) continue;
      std::vector<PairClauses> list = CollectEarlierPairs(u, v);
      total += static_cast<double>(list.size());
      for (PairClauses& pc : list) {
        pc.weight = 1.0 / static_cast<double>(list.size());
        all.push_back(pc);
      }
    }
  }
  for (const PairClauses& pc : all) {
    ClauseRelation& r = Rel(pc.first, pc.second);
    r.NextActive = true;
    // Links with 1 and 3 earlier pairs give a total of 4: the first pair receives a / 4 and each
    // of the other three a / 12. If no earlier pair was found, the list is empty and the division
    // by total is not reached.
    r.Activity += pc.weight / total * a;
  }
}

std::vector<Database::PairClauses> Database::CollectEarlierPairs(Entry* u, Entry* v) {
  std::vector<PairClauses> result;
  std::vector<std::string> keys;
  const Clause* x = u->clause;
  const Clause* y = v->clause;
  for (Entry* a : u->letter->entries) {
    // Occurrences are in creation order, so stopping at the own phrase leaves only pairs of
    // strictly older phrases on both sides.
    if (a == u) break;
    if (a->clause == x) break;
    for (Entry* b : v->letter->entries) {
      if (b == v) break;
      if (b->clause == y) break;
      const EntryRelation& r = Rel(a, b);
      if (!r.IsLinked || r.IsPrimary || r.IsTail) continue;
      // A pair of phrases is listed once per link however many of its entries fit, but the key is
      // ordered, so 1:2 and 2:1 are separate. The weight of 1.0 is replaced by the caller.
      const std::string key =
          std::to_string(a->clause->index) + ":" + std::to_string(b->clause->index);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      result.push_back(PairClauses{a->clause, b->clause, 1.0});
    }
  }
  return result;
}

}  // namespace literal
