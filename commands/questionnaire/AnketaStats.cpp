/*
 * Counts questions and right answers by group and logs them as a table with fixed column widths.
 * CountAnswer adds to the last group, so AddGroup decides where the answers after it count; those
 * before the first named group go to the unnamed one, which the constructor makes.
 */
#include "commands/questionnaire/AnketaStats.h"

#include "core/CheckedInt.h"
#include "text/Cp1251Literal.h"
#include "util/MyFunc.h"

namespace {

// Heading and LogRow both pad to these widths, which keeps the columns in line.
constexpr uint16_t kNameWidth = 40;
constexpr uint16_t kColumnWidth = 10;

// 40 dots, then a dot and 10 dots per column.
const std::string kSeparator(kNameWidth + 3 * (1 + kColumnWidth) + 1, '.');

std::string Centred(const std::string& text) {
  return PadCenter(text, kColumnWidth, ' ');
}

std::string Heading() {
  return PadCenter(Cp1251("Группа"), kNameWidth, ' ') + " " + Centred(Cp1251("Ответов")) + " " +
         Centred(Cp1251("Вопросов")) + " " + Centred("%");
}

// A group row: the row is logged first, the percentage appended to it when anything was asked.
void LogRow(TCommandContext& context, const TStatItem& item) {
  context.Log(PadLeft(item.Name, kNameWidth, ' ') + " " +
              Centred(RealToStr(1, 0, item.RightCount)) + " " +
              Centred(RealToStr(1, 0, item.AskedCount)) + " ");
  if (item.AskedCount == 0) return;
  context.AppendToLastLine(Centred(RealToStr(1, 1, PercentRight(item))));
}

}  // namespace

// The product is formed in integers and the division in doubles: 2 right of 3 is 200 / 3, shown
// with one decimal.
double PercentRight(const TStatItem& group) {
  return static_cast<double>(CheckedMul(group.RightCount, 100)) / group.AskedCount;
}

TAnketaStats::TAnketaStats() {
  FGroups.push_back({Cp1251("<Непоименованная группа вопросов>")});
}

bool TAnketaStats::AddGroup(const std::string& name) {
  // The unnamed group counts towards the limit, so 99 named ones fit.
  if (FGroups.size() >= static_cast<size_t>(kMaxGroups)) return false;
  FGroups.push_back({name});
  return true;
}

void TAnketaStats::CountAnswer(bool right) {
  TStatItem& current = FGroups.back();
  current.AskedCount = CheckedAdd(current.AskedCount, 1);
  if (right) current.RightCount = CheckedAdd(current.RightCount, 1);
}

bool TAnketaStats::HasRow(const TStatItem& group) {
  return group.AskedCount != 0 || group.RightCount != 0;
}

TStatItem TAnketaStats::Total() const {
  TStatItem total{Cp1251("<Итого, по анкете>")};
  for (const TStatItem& group : FGroups) {
    // A group without a row has both counts 0, so leaving it out changes no sum.
    if (!HasRow(group)) continue;
    total.RightCount = CheckedAdd(total.RightCount, group.RightCount);
    total.AskedCount = CheckedAdd(total.AskedCount, group.AskedCount);
  }
  return total;
}

void TAnketaStats::WriteResultTable(TCommandContext& context) const {
  context.Log(kSeparator);
  context.Log(Heading());
  context.Log(kSeparator);
  for (const TStatItem& group : FGroups)
    if (HasRow(group)) LogRow(context, group);
  if (!HasTotalRow()) return;
  const TStatItem total = Total();
  context.Log(kSeparator);
  LogRow(context, total);
}
