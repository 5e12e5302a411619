// The window's small toolkit units: the answer-length rule, the select-all key, the file filter
// notation, the code-page check and the progress gauge.

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "Cp1251Validator.h"
#include "FileDialogs.h"
#include "MaxLength.h"
#include "SelectAllKey.h"
#include "wait_f.h"

namespace {

using namespace Qt::Literals::StringLiterals;

TEST(MaxLengthTest, NormalisesEveryText) {
  const std::pair<const char*, const char*> cases[] = {
      {"20", "20"},
      {"abc", "8"},
      {"-12", "12"},
      {"0", "1"},
      {"", "8"},
      {"-", "8"},
      {"+7", "7"},
      {"007", "7"},
      {" 5", "8"},
      {"5 ", "8"},
      {"1e3", "8"},
      {"0x10", "8"},
      {"-0", "1"},
      {"2147483647", "2147483647"},
      {"2147483648", "8"},
      {"-2147483647", "2147483647"},
      {"-2147483648", "2147483647"},
      {"99999999999999999999", "8"},
      {"١٢", "8"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(NormalizedMaxLength(QString::fromUtf8(text)), QString::fromUtf8(expected))
        << "text \"" << text << "\"";
}

TEST(SelectAllKeyTest, CtrlWithTheAKeyInAnyLayout) {
  struct TCase {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    quint32 ScanCode;
    quint32 VirtualKey;
    const char16_t* Platform;
    bool Expected;
    const char* Why;
  };
  const TCase cases[] = {
      {Qt::Key_A, Qt::ControlModifier, 0, 0, u"offscreen", true, "Latin A"},
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, u"offscreen", true, "with Shift"},
      {0x0424, Qt::ControlModifier, 0, 0, u"offscreen", true, "Cyrillic ef"},
      {Qt::Key_A, Qt::NoModifier, 38, 0x61, u"xcb", false, "no Ctrl"},
      {Qt::Key_B, Qt::ControlModifier, 0, 0, u"offscreen", false, "another key"},
      {Qt::Key_unknown, Qt::ControlModifier, 38, 0x6C6, u"xcb", true, "X11 keycode of A"},
      {Qt::Key_unknown, Qt::ControlModifier, 38, 0, u"wayland", true, "Wayland keycode of A"},
      {Qt::Key_unknown, Qt::ControlModifier, 0, 0x41, u"windows", true, "Windows VK_A"},
      {Qt::Key_unknown, Qt::ControlModifier, 0x1E, 0, u"windows", true, "Windows scan code"},
      {Qt::Key_unknown, Qt::ControlModifier, 0, 0x61, u"windows", false, "VK_NUMPAD1"},
      {Qt::Key_unknown, Qt::ControlModifier, 38, 0, u"offscreen", false, "unknown platform"},
  };
  for (const TCase& testCase : cases) {
    const QKeyEvent event(QEvent::KeyPress, testCase.Key, testCase.Modifiers, testCase.ScanCode,
                          testCase.VirtualKey, 0);
    EXPECT_EQ(IsSelectAllKey(event, QStringView(testCase.Platform)), testCase.Expected)
        << testCase.Why;
  }
}

TEST(FileDialogsTest, FiltersInTheProgramsNotationBecomeQtNameFilters) {
  EXPECT_EQ(QtNameFilter(u"Text files|*.txt"_s), u"Text files (*.txt)"_s);
  EXPECT_EQ(QtNameFilter(u"Файлы анкет|*.anc;*.an;*.ank|Тектовые файлы|*.txt|Все файлы|*.*"_s),
            u"Файлы анкет (*.anc *.an *.ank);;Тектовые файлы (*.txt);;Все файлы (*)"_s);
  EXPECT_EQ(QtNameFilter(QString()), QString());
}

TEST(Cp1251ValidatorTest, RefusesExactlyTheCharactersOutsideTheCodePage) {
  EXPECT_FALSE(FirstCharOutsideCp1251(u"abc жЖё €№«»\x01\x7F"));
  EXPECT_EQ(FirstCharOutsideCp1251(u"ab中cä"), u"中"_s);
  EXPECT_EQ(FirstCharOutsideCp1251(u"смайл 😀"), u"😀"_s) << "a surrogate pair is one character";

  std::vector<QString> refused;
  const TCp1251Validator validator([&](const QString& c) { refused.push_back(c); }, nullptr);
  QString accepted = u"фраза+"_s;
  QString rejected = u"фразаä"_s;
  int position = 0;
  EXPECT_EQ(validator.validate(accepted, position), QValidator::Acceptable);
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(validator.validate(rejected, position), QValidator::Invalid);
  EXPECT_EQ(refused, std::vector<QString>{u"ä"_s});
}

TEST(WaitFormTest, GaugeClampsItsPositionAndComputesThePercentage) {
  TWaitForm form(nullptr);
  form.SetRange(0);
  EXPECT_EQ(form.Percent(), 0) << "maximum 0";
  form.SetRange(-5);
  EXPECT_EQ(form.Maximum(), 0);
  form.SetRange(3);
  form.SetPosition(1);
  EXPECT_EQ(form.Percent(), 33);
  form.SetPosition(7);
  EXPECT_EQ(form.Position(), 3);
  EXPECT_EQ(form.Percent(), 100);
  form.SetPosition(-1);
  EXPECT_EQ(form.Position(), 0);
  form.SetRange(2000000000);
  form.SetPosition(1999999999);
  EXPECT_EQ(form.Percent(), 99) << "no overflow in position * 100";
  form.SetRange(10);
  EXPECT_EQ(form.Position(), 0) << "a new range starts at 0";
}

}  // namespace
