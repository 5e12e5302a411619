// The window's small toolkit units: the answer-length rule, the select-all key, the file filter
// notation, the code-page check, the fixed-pitch font, the fit to the screen and the progress
// gauge.

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "ui/Cp1251Validator.h"
#include "ui/FileDialogs.h"
#include "ui/FixedPitchFont.h"
#include "ui/MaxLength.h"
#include "ui/screenfit/ScreenFit.h"
#include "ui/SelectAllKey.h"
#include "ui/wait_f.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// A text that is wholly a decimal integer within 32 bits gives its absolute value, raised to at
// least 1; other texts give 8. So "-12" gives 12 and "-0" gives 1. The absolute value of
// -2147483648 does not fit, so the greatest 32-bit number stands for it.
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

// With Ctrl held, the key code decides where it is A or the Cyrillic letter on the same key. For
// Qt::Key_unknown the native codes decide, and which of them count depends on the platform: scan
// code 38 is A on xcb and wayland but proves nothing on offscreen.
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

// Descriptions and patterns alternate between the bars; each pair becomes one Qt filter, and the
// pairs are joined by ";;". A semicolon between patterns becomes a blank, and "*.*" becomes "*",
// which also takes names without a dot.
TEST(FileDialogsTest, FiltersInTheProgramsNotationBecomeQtNameFilters) {
  EXPECT_EQ(QtNameFilter(u"Text files|*.txt"_s), u"Text files (*.txt)"_s);
  EXPECT_EQ(QtNameFilter(u"Файлы анкет|*.anc;*.an;*.ank|Тектовые файлы|*.txt|Все файлы|*.*"_s),
            u"Файлы анкет (*.anc *.an *.ank);;Тектовые файлы (*.txt);;Все файлы (*)"_s);
  EXPECT_EQ(QtNameFilter(QString()), QString());
}

// Control characters such as 0x01 and 0x7F count as inside the code page. The result is empty when
// nothing lies outside it and otherwise holds the first such character whole, so a text with both
// 中 and ä gives 中.
TEST(Cp1251ValidatorTest, RefusesExactlyTheCharactersOutsideTheCodePage) {
  EXPECT_FALSE(FirstCharOutsideCp1251(u"abc жЖё €№«»\x01\x7F"));
  EXPECT_EQ(FirstCharOutsideCp1251(u"ab中cä"), u"中"_s);
  EXPECT_EQ(FirstCharOutsideCp1251(u"смайл 😀"), u"😀"_s) << "a surrogate pair is one character";

  // Filled by the validator's callback, which holds it by reference, so it is declared first and
  // outlives the validator.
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

TEST(FixedPitchFontTest, AProportionalFontIsReplacedByAFixedPitchOneAndAFixedOneIsKept) {
  const QFont proportional(u"DejaVu Sans"_s);
  // An assertion that ends the test: if the check called this font fixed-pitch too, the
  // expectations below could pass without a replacement having taken place.
  ASSERT_FALSE(DrawsFixedPitch(proportional)) << "the check tells the two kinds apart";
  QFont boldProportional = proportional;
  boldProportional.setBold(true);
  const QFont replaced = FixedPitchFont(boldProportional, 20);
  EXPECT_TRUE(DrawsFixedPitch(replaced)) << replaced.family().toStdString();
  EXPECT_EQ(replaced.pixelSize(), 20);
  EXPECT_TRUE(replaced.bold());

  const QFont kept = FixedPitchFont(QFont(u"DejaVu Sans Mono"_s), 11);
  EXPECT_EQ(kept.family(), u"DejaVu Sans Mono"_s);
  EXPECT_EQ(kept.pixelSize(), 11);
}

TEST(ScreenFitTest, BoundsAreMovedThenShrunkIntoTheAvailableAreaButNotBelowTheMinimum) {
  const QRect available(100, 50, 800, 600);
  const QSize minimum(300, 200);
  struct TCase {
    const char* Why;
    QRect Bounds;
    QRect Expected;
  };
  // The area spans x from 100 up to 900 and y from 50 up to 650. A window at 700 with width 400
  // would reach 1100, so it moves to 900 - 400 = 500; one that is 5000 wide is cut to 800 and
  // starts at 100.
  const TCase cases[] = {
      {"inside: kept", QRect(200, 100, 400, 300), QRect(200, 100, 400, 300)},
      {"filling the area exactly", available, available},
      {"left of it", QRect(0, 100, 400, 300), QRect(100, 100, 400, 300)},
      {"above it", QRect(200, -40, 400, 300), QRect(200, 50, 400, 300)},
      {"past its right end", QRect(700, 100, 400, 300), QRect(500, 100, 400, 300)},
      {"past its bottom", QRect(200, 500, 400, 300), QRect(200, 350, 400, 300)},
      {"wider than it", QRect(200, 100, 5000, 300), QRect(100, 100, 800, 300)},
      {"higher than it", QRect(200, 100, 400, 5000), QRect(200, 50, 400, 600)},
      {"below the minimum", QRect(200, 100, 10, -20), QRect(200, 100, 300, 200)},
  };
  for (const TCase& testCase : cases)
    EXPECT_EQ(FitInside(testCase.Bounds, available, minimum), testCase.Expected) << testCase.Why;
  EXPECT_EQ(FitInside(QRect(500, 400, 100, 100), available, QSize(1000, 700)),
            QRect(100, 50, 1000, 700))
      << "a minimum larger than the area keeps the top left corner on it";
}

// The cascade of windows on a small screen: the screen of 1366x768 at 200%, with a window that is
// larger than it wherever there is room.
TEST(ScreenFitTest, ACascadeShrinksAtTheScreensEndThenStartsAgainNeverOnAnOpenWindow) {
  // The screen in device-independent pixels, half of 1366x768 each way.
  const QRect available(0, 0, 683, 384);
  const QSize size(1010, 735);
  const QSize minimum(400, 250);
  const int step = 30;
  const QRect whole(0, 0, 683, 384);
  struct TCase {
    const char* Why;
    QRect Latest;
    QList<QRect> Open;
    QRect Expected;
  };
  // Each step moves 30 right and 30 down and cuts the size to what is left: at (60, 60) that is
  // 683 - 60 = 623 by 384 - 60 = 324. A step from (270, 120) would leave only 383 by 234, below
  // 400x250, so the cascade starts again. With the places up to (120, 120) taken, (150, 150) would
  // leave 234 in height, so the next cascade starts at (30, 0).
  const TCase cases[] = {
      {"room below and right",
       QRect(10, 20, 500, 300),
       {QRect(10, 20, 500, 300)},
       QRect(40, 50, 500, 300)},
      {"shrunk where the screen ends", whole, {whole}, QRect(30, 30, 653, 354)},
      {"shrunk again",
       QRect(30, 30, 653, 354),
       {whole, QRect(30, 30, 653, 354)},
       QRect(60, 60, 623, 324)},
      {"no room for the smallest: again from the top left corner",
       QRect(270, 120, 413, 264),
       {QRect(270, 120, 413, 264)},
       whole},
      {"past the windows open there",
       QRect(270, 120, 413, 264),
       {whole, QRect(30, 30, 653, 354), QRect(270, 120, 413, 264)},
       QRect(60, 60, 623, 324)},
      {"every place of that cascade taken: from a step further right",
       QRect(270, 120, 413, 264),
       {whole, QRect(30, 30, 653, 354), QRect(60, 60, 623, 324), QRect(90, 90, 593, 294),
        QRect(120, 120, 563, 264)},
       QRect(30, 0, 653, 384)},
      {"a latest window off the screen", QRect(-900, 10, 500, 300), {}, whole},
  };
  for (const TCase& testCase : cases)
    EXPECT_EQ(CascadeFrom(testCase.Latest, testCase.Open, step, size, available, minimum),
              testCase.Expected)
        << testCase.Why;
}

TEST(WaitFormTest, GaugeClampsItsPositionAndComputesThePercentage) {
  TWaitForm form(nullptr);
  // A maximum of 0 has no share to compute, so the percentage is 0 and not the result of a
  // division by zero.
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
  // 1999999999 * 100 does not fit in 32 bits. The share of just under 100 is cut to 99, so the
  // gauge does not show 100 before the end.
  form.SetRange(2000000000);
  form.SetPosition(1999999999);
  EXPECT_EQ(form.Percent(), 99) << "no overflow in position * 100";
  form.SetRange(10);
  EXPECT_EQ(form.Position(), 0) << "a new range starts at 0";
}

// The gauge at Percent of 100 drawn over Background, as the screen shows it.
QImage GaugeOver(TWaitForm& form, int percent, const QColor& background) {
  // The range comes first because setting it puts the position back to 0.
  form.SetRange(100);
  form.SetPosition(percent);
  QImage picture(form.size(), QImage::Format_ARGB32);
  picture.fill(background);
  // The mask is read after the position is set, as it changes with it; outside the mask the
  // picture keeps its background.
  form.render(&picture, QPoint(), form.mask());
  return picture;
}

TEST(WaitFormTest, TheWindowIsShapedLikeTheGaugeSoThatThePartDoneIsSeeThroughAnywhere) {
  TWaitForm form(nullptr);
  form.resize(75, 75);
  form.SetRange(4);
  form.SetPosition(2);  // The right half is done.
  const QRegion shape = form.mask();
  EXPECT_FALSE(shape.contains(QPoint(2, 2))) << "round: no corner";
  EXPECT_FALSE(shape.contains(QPoint(72, 72)));
  // The points (15, 20) and (58, 20) lie about equally far from the centre column 37, one in each
  // half, so only the share done tells them apart.
  EXPECT_TRUE(shape.contains(QPoint(15, 20))) << "the part to do";
  EXPECT_FALSE(shape.contains(QPoint(58, 20))) << "the part done";
  EXPECT_TRUE(shape.contains(QPoint(72, 37))) << "the ring, also around the part done";
  EXPECT_TRUE(shape.contains(QPoint(37, 37))) << "the percentage";
  form.SetPosition(4);
  EXPECT_FALSE(form.mask().contains(QPoint(15, 20))) << "all done";
}

TEST(WaitFormTest, ThePercentageStandsOutAtEveryPositionOverALightOrDarkLog) {
  TWaitForm form(nullptr);
  form.resize(75, 75);
  // 41 by 21 pixels centred on (37, 37), the middle of the 75x75 window: 17 + 20 = 37 and 27 + 10
  // = 37.
  const QRect percentArea(17, 27, 41, 21);
  for (const bool translucent : {true, false}) {
    form.SetTranslucent(translucent);
    for (const int percent : {0, 12, 50, 88, 100}) {
      for (const QColor background : {QColor(Qt::white), QColor(Qt::black)}) {
        SCOPED_TRACE(QStringLiteral("%1%, over %2%3")
                         .arg(percent)
                         .arg(background.name(), translucent ? u"" : u", not blended")
                         .toStdString());
        const QImage picture = GaugeOver(form, percent, background);
        int navy = 0;
        int white = 0;
        for (int y = percentArea.top(); y <= percentArea.bottom(); ++y)
          for (int x = percentArea.left(); x <= percentArea.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Each comparison adds 0 or 1. Half-blended pixels at the edges of the figures fall
            // between the two limits and count for neither; a black background feeds neither
            // count.
            navy += pixel.red() < 30 && pixel.green() < 30 && pixel.blue() > 100;
            white += pixel.red() > 225 && pixel.green() > 225 && pixel.blue() > 225;
          }
        EXPECT_GT(navy, 40) << "the figures in solid navy";
        EXPECT_GT(white, 40) << "their white outline";
      }
    }
  }
}

TEST(WaitFormTest, TheGaugeIsFaintAndWhereTheDesktopCannotBlendItLooksAsItWouldOverWhite) {
  TWaitForm form(nullptr);
  form.resize(75, 75);
  const QPoint toDo(15, 37);
  // Taken before SetTranslucent(false) and at 0 percent, where the whole disc is still to do, so
  // that the point shows the gauge's faint colour.
  const QColor blended = GaugeOver(form, 0, Qt::white).pixelColor(toDo);
  form.SetTranslucent(false);
  const QColor opaque = GaugeOver(form, 0, Qt::black).pixelColor(toDo);
  EXPECT_EQ(opaque, blended) << "the same colour, whatever lies under it";
  // Red and green are 255 * 230 / 255 = 230; blue is 128 * 25 / 255 + 230, about 242.5, rounded to
  // 243.
  EXPECT_EQ(opaque, QColor(230, 230, 243)) << "navy at 25 of 255 over white";
}

}  // namespace
