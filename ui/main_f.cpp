/*
 * Builds the main window in code, connects its controls to their handlers and guides it from its
 * creation to its closing. The constructor first makes the tree of widgets, then sets focus rules,
 * signals and shortcuts, which need the controls to exist, and ends with FormCreate, whose changes
 * already run the handlers. Settings are loaded on the first show, while corrected bounds and
 * maximizing wait in members until the window is activated. Commands reach the user through the
 * callbacks in FDialogs. Closing is refused while a command runs; otherwise MayDiscardDataBase
 * decides, and the settings are saved once it agrees.
 */
#include "ui/main_f.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>
#include <limits>

#include "ui/ControlMarks.h"
#include "ui/Cp1251Validator.h"
#include "commands/dbfile/DbFile.h"
#include "ui/FileDialogs.h"
#include "ui/FixedPitchFont.h"
#include "util/MyFunc.h"
#include "ui/WrapButton.h"
#include "ui/wait_f.h"

namespace {

// The title of the message boxes made in BuildDialogs; the window's own title is set separately in
// the constructor.
const QString kCaption = QStringLiteral("Sentoria");
constexpr int kStartWidth = 853;
constexpr int kStartHeight = 775;
// The splitter starts with this width on the left and the rest, 853 - 233 = 620, on the right.
constexpr int kLeftColumnWidth = 233;
// Font sizes are given in pixels, like the sizes of the window, so both keep their proportion when
// the system's points per inch differ.
constexpr int kWindowFontPixelSize = 11;
constexpr int kLastLinePixelSize = 20;
constexpr int kStartButtonPixelSize = 10;

// Starts from the system's fixed pitch font, so that texts set in columns line up. The weight is
// set first, so that FixedPitchFont receives the font with its weight settled.
QFont SystemFixedPitchFont(int pixelSize, bool bold = false) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setBold(bold);
  return FixedPitchFont(font, pixelSize);
}

// The object name is separate from the caption, so a caption can be reworded without disturbing
// what looks a control up by its name.
QGroupBox* NewGroup(const QString& name, const QString& caption, QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(name);
  return group;
}

// The layout of a group box's contents, with margins narrow enough for the left column.
template <class TLayout>
TLayout* NewGroupLayout(QGroupBox* group) {
  // Creating the layout with the group as its parent installs it there, and the group owns it.
  // TLayout is a vertical or a horizontal box in the calls below.
  auto* layout = new TLayout(group);
  layout->setContentsMargins(4, 4, 4, 6);
  layout->setSpacing(4);
  return layout;
}

QToolButton* NewPictureButton(const QString& name, QStyle::StandardPixmap picture,
                              const QString& hint, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  // The picture comes from the current style, so it suits the desktop and needs no image file. The
  // parent must not be null, since its style is asked.
  button->setIcon(parent->style()->standardIcon(picture));
  button->setToolTip(hint);
  return button;
}

QPushButton* NewButton(const QString& name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

QLineEdit* NewLineEdit(const QString& name, bool readOnly, QWidget* parent) {
  auto* edit = new TControlMarkEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(readOnly);
  // A phrase or a log line may be longer than a line edit's usual limit of 32767 characters.
  edit->setMaxLength(std::numeric_limits<int>::max());
  return edit;
}

QCheckBox* NewCheckBox(const QString& name, const QString& caption, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

QPlainTextEdit* NewFixedPitchMemo(const QString& name, QWidget* parent) {
  auto* memo = new TControlMarkMemo(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  // The user cannot edit the text, so an undo history would just take up memory as lines are
  // added.
  memo->setUndoRedoEnabled(false);
  // A line stays one line however long it is, so that columns in it keep their places; the memo
  // scrolls sideways instead.
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setFont(SystemFixedPitchFont(kWindowFontPixelSize));
  return memo;
}

// The threads of the commands' work: as the environment variable SENTORIA_THREADS says, else none,
// the database's default (the CPUs this process may run on); a value that is no thread count is
// told in Problem and left aside.
std::optional<unsigned> ThreadsFromEnvironment(std::optional<QString>& problem) {
  // Runs in the constructor's initializer list, where no message can be shown yet. The text about
  // a bad value is therefore left in problem, and FormShow tells it once the window is up.
  try {
    return ThreadCountOfEnvironment();
  } catch (const TThreadCountError& error) {
    // The value is quoted as it was given, decoded from the system's 8-bit encoding, together with
    // the range allowed and the number of processors used instead.
    problem = QStringLiteral(
                  "Значение переменной окружения SENTORIA_THREADS «%1» не подходит: нужно целое "
                  "число от 1 до %2. Используется число доступных процессоров: %3.")
                  .arg(QString::fromLocal8Bit(error.Value().c_str()))
                  .arg(kMaxThreads)
                  .arg(UsableCpuCount());
    return std::nullopt;
  }
}

}  // namespace

// Records the control and hands it back with its own type, so that making it, recording it and
// assigning the member fit in one expression. The list keeps the order in which the controls are
// built.
template <class T>
T* TMainForm::Persisted(T* control) {
  FPersistedControls.push_back(control);
  return control;
}

// The initializer of FContext writes to FThreadsProblem, so the class must declare FThreadsProblem
// ahead of FContext: members are constructed in the order of their declaration, and a later one
// would not exist yet.
TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), FContext(*this, ThreadsFromEnvironment(FThreadsProblem)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Sentoria: MainForm"));
  // Set before the controls are made, because they take this font over and several fixed sizes
  // below are computed from their font metrics.
  QFont windowFont = font();
  windowFont.setPixelSize(kWindowFontPixelSize);
  setFont(windowFont);
  setCentralWidget(BuildSplitter());
  // These three steps work on finished controls, so they follow BuildSplitter. A button added to
  // the window after them would have no focus rule, handler or key.
  KeepFocusOnClicks();
  ConnectHandlers();
  ConnectShortcuts();
  // Set before FormCreate, which runs the handler of a command, so that the callbacks are there
  // for whatever a command asks.
  BuildDialogs();
  // Fitted to the screen when the window is shown.
  resize(kStartWidth, kStartHeight);
  // Comes after resize, as it uses half the window's size. In a free area of 1920 x 1040 at the
  // origin the centre is (959, 519) and that of the window (426, 387), so it goes to (533, 132).
  move(screen()->availableGeometry().center() - rect().center());
  FormCreate();
}

// The application object outlives this window, and its signals about focus and state lead to
// lambdas that use the controls. They are cut off here, before the base classes start to delete
// the children.
TMainForm::~TMainForm() {
  // The toolkit moves the focus and resizes while it takes the window apart; by then no handler
  // of this window may run.
  disconnect(qApp, nullptr, this, nullptr);
  // The handler of the scroll bar's range resizes the splitter, which may be half taken apart when
  // the bar reports a last change.
  FLeftScroller->verticalScrollBar()->disconnect(this);
}

// Makes the two columns and keeps the border between them in step with the scroll bar of the left
// one.
QSplitter* TMainForm::BuildSplitter() {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  splitter->setChildrenCollapsible(false);
  // The left column scrolls when the window is shorter than its content, so that every control
  // of it stays reachable on a small screen.
  FLeftScroller = new QScrollArea(splitter);
  FLeftScroller->setObjectName(QStringLiteral("LeftScrollArea"));
  FLeftScroller->setFrameShape(QFrame::NoFrame);
  FLeftScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FLeftScroller->setWidgetResizable(true);
  auto* leftColumn = new QWidget(FLeftScroller);
  leftColumn->setObjectName(QStringLiteral("LeftPanel"));
  // Made after the scroll area: the splitter numbers its children in the order they come, and the
  // indices 0 for left and 1 for right below depend on it.
  auto* rightColumn = new QWidget(splitter);
  rightColumn->setObjectName(QStringLiteral("RightPanel"));
  // The columns are filled before the least width is read, as an empty column would report next to
  // nothing.
  BuildLeftColumn(leftColumn);
  BuildRightColumn(rightColumn);
  FLeftScroller->setWidget(leftColumn);
  // The column is never narrower than its content, and its scroll bar, once shown, takes its room
  // from the right column, so that no control of the left one is cut off.
  FLeftScroller->setMinimumWidth(leftColumn->minimumSizeHint().width());
  // The range changes whenever the height of the window or of the column does. A maximum above 0
  // means that part of the column is out of view, and the bar is shown.
  connect(FLeftScroller->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this, splitter, leftColumn] {
            const QScrollBar* scrollBar = FLeftScroller->verticalScrollBar();
            // With a bar of 14 pixels, sizes of 233 and 620 become 247 and 606 when it appears;
            // when it goes, the difference is -14 and they return to 233 and 620.
            const int barWidth = scrollBar->maximum() > 0 ? scrollBar->sizeHint().width() : 0;
            // FLeftScrollBarWidth is the room already given to the bar. Comparing with it keeps a
            // mere change of the range from widening the column again and again. Before the window
            // is visible its sizes are not final, so nothing is moved.
            if (!isVisible() || barWidth == FLeftScrollBarWidth) return;
            QList<int> sizes = splitter->sizes();
            sizes[0] += barWidth - FLeftScrollBarWidth;
            sizes[1] -= barWidth - FLeftScrollBarWidth;
            // Stored before setSizes: should the new layout change the range once more, the
            // handler returns at the check above.
            FLeftScrollBarWidth = barWidth;
            FLeftScroller->setMinimumWidth(leftColumn->minimumSizeHint().width() + barWidth);
            splitter->setSizes(sizes);
          });
  // When the window gets wider, the right column takes the gain and the left one keeps its width.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({kLeftColumnWidth, kStartWidth - kLeftColumnWidth});
  return splitter;
}

// Gives commands a way to ask and tell without knowing this window. The callbacks capture this as
// the parent of the dialogs, so they must not be called once the window is gone.
void TMainForm::BuildDialogs() {
  FDialogs.ChooseFileToOpen = [this](const TFileDialog& dialog) {
    return AskFileToOpen(this, dialog);
  };
  FDialogs.ChooseFileToSave = [this](const TFileDialog& dialog) {
    return AskFileToSave(this, dialog);
  };
  FDialogs.ShowMessage = [this](const QString& text) {
    QMessageBox::information(this, kCaption, text);
  };
  FDialogs.ShowError = [this](const QString& text) { QMessageBox::critical(this, kCaption, text); };
  // offerCancel decides on two things at once: whether there is a third button, and which one
  // Enter presses, Yes with it and No without it.
  FDialogs.Ask = [this](const QString& question, bool offerCancel) {
    const QMessageBox::StandardButtons buttons =
        QMessageBox::Yes | QMessageBox::No |
        (offerCancel ? QMessageBox::Cancel : QMessageBox::NoButton);
    // Enter saves, or keeps a command running.
    switch (QMessageBox::question(this, kCaption, question, buttons,
                                  offerCancel ? QMessageBox::Yes : QMessageBox::No)) {
      case QMessageBox::Yes:
        return TAnswer::Yes;
      case QMessageBox::No:
        return TAnswer::No;
      // Any other result counts as Cancel where that was offered and as No where it was not, so a
      // caller that passed false does not have to expect TAnswer::Cancel.
      default:
        return offerCancel ? TAnswer::Cancel : TAnswer::No;
    }
  };
}

// The groups are created in the order they stand on the screen. Qt's Tab order follows creation
// unless told otherwise, so moving one of these lines moves both.
void TMainForm::BuildLeftColumn(QWidget* column) {
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(1, 4, 0, 4);
  layout->addWidget(BuildDataBaseGroup(column));
  layout->addWidget(BuildAnketaGroup(column));
  layout->addWidget(BuildDBInfoGroup(column));
  layout->addWidget(BuildAnswerParametersGroup(column));
  layout->addWidget(BuildCommandsGroup(column));
  layout->addWidget(BuildOperationsGroup(column));
  // A taller window gives its height to the log; the column keeps its controls together.
  layout->addStretch(1);
}

QGroupBox* TMainForm::BuildDataBaseGroup(QWidget* column) {
  QGroupBox* fileGroup =
      NewGroup(QStringLiteral("DataBaseGroupBox"), QStringLiteral("Файл БД"), column);
  auto* fileLayout = NewGroupLayout<QVBoxLayout>(fileGroup);
  auto* fileRow = new QHBoxLayout;
  SelectFileBTN =
      Persisted(NewPictureButton(QStringLiteral("SelectFileBTN"), QStyle::SP_DialogOpenButton,
                                 QStringLiteral("Загрузить БД"), fileGroup));
  // The field shows a path and cannot be typed into; its text changes from code, as when
  // FormCreate empties it.
  DataBaseEdit = Persisted(NewLineEdit(QStringLiteral("DataBaseEdit"), true, fileGroup));
  SaveButton = Persisted(NewPictureButton(QStringLiteral("SaveButton"), QStyle::SP_DialogSaveButton,
                                          QStringLiteral("Сохранить БД"), fileGroup));
  fileRow->addWidget(SelectFileBTN);
  // The stretch gives the field the width that the two buttons leave over.
  fileRow->addWidget(DataBaseEdit, 1);
  fileRow->addWidget(SaveButton);
  fileLayout->addLayout(fileRow);
  // Off at the start, so a load replaces the database unless the user asks for adding.
  AddTextCheckBox =
      Persisted(NewCheckBox(QStringLiteral("AddTextCheckBox"),
                            QStringLiteral("При загрузке добавлять в БД"), false, fileGroup));
  AddTextCheckBox->setToolTip(
      QStringLiteral("Если отключено, то перед загрузкой, БД будет очищена."));
  SchowBDOnLoadCheckBox =
      Persisted(NewCheckBox(QStringLiteral("SchowBDOnLoadCheckBox"),
                            QStringLiteral("Показывать БД при загрузке"), true, fileGroup));
  SchowBDOnLoadCheckBox->setToolTip(QStringLiteral(
      "Если включено, то при загрузке будут отображаться зна экране агружаемые фразы."));
  fileLayout->addWidget(AddTextCheckBox);
  fileLayout->addWidget(SchowBDOnLoadCheckBox);
  return fileGroup;
}

QGroupBox* TMainForm::BuildAnketaGroup(QWidget* column) {
  QGroupBox* anketaGroup =
      NewGroup(QStringLiteral("AnketaGroupBox"), QStringLiteral("Анкетирование"), column);
  auto* anketaRow = NewGroupLayout<QHBoxLayout>(anketaGroup);
  DoAnketaActionButton =
      Persisted(NewPictureButton(QStringLiteral("DoAnketaActionButton"), QStyle::SP_MediaPlay,
                                 QStringLiteral("Провести анкетирование"), anketaGroup));
  AnketaNameEdit = Persisted(NewLineEdit(QStringLiteral("AnketaNameEdit"), true, anketaGroup));
  ShowAnketaActionInfoButton = Persisted(
      NewPictureButton(QStringLiteral("ShowAnketaActionInfoButton"), QStyle::SP_FileDialogInfoView,
                       QStringLiteral("Описать механизм анкетирования"), anketaGroup));
  // Not passed through Persisted, unlike its three neighbours, and disabled at first, as a new
  // window has no results to save.
  SaveAnketaResultsButton =
      NewPictureButton(QStringLiteral("SaveAnketaResultsButton"), QStyle::SP_DialogSaveButton,
                       QStringLiteral("Сохранить результаты анкетирования (CSV)"), anketaGroup);
  SaveAnketaResultsButton->setEnabled(false);
  anketaRow->addWidget(DoAnketaActionButton);
  anketaRow->addWidget(AnketaNameEdit, 1);
  anketaRow->addWidget(ShowAnketaActionInfoButton);
  anketaRow->addWidget(SaveAnketaResultsButton);
  return anketaGroup;
}

QGroupBox* TMainForm::BuildDBInfoGroup(QWidget* column) {
  QGroupBox* infoGroup = NewGroup(QStringLiteral("DBInfoGroupBox"),
                                  QStringLiteral("Сведения о загруженной БД"), column);
  auto* infoLayout = NewGroupLayout<QVBoxLayout>(infoGroup);
  AboutDBMemo = NewFixedPitchMemo(QStringLiteral("AboutDBMemo"), infoGroup);
  // As high as its four lines, however tall the window.
  constexpr int kInfoLines = 4;
  AboutDBMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Four lines of text plus the document's margin and the frame, both above and below. A line
  // spacing of 13, a margin of 4 and a frame of 1 give 52 + 8 + 2 = 62 pixels.
  AboutDBMemo->setFixedHeight(AboutDBMemo->fontMetrics().lineSpacing() * kInfoLines +
                              2 * static_cast<int>(AboutDBMemo->document()->documentMargin()) +
                              2 * AboutDBMemo->frameWidth());
  infoLayout->addWidget(AboutDBMemo);
  return infoGroup;
}

QGroupBox* TMainForm::BuildAnswerParametersGroup(QWidget* column) {
  QGroupBox* answerGroup = NewGroup(QStringLiteral("AnswerParametersGroupBox"),
                                    QStringLiteral("Параметры ответа"), column);
  auto* answerLayout = NewGroupLayout<QVBoxLayout>(answerGroup);
  AnswerIncludeToDBCheckBox =
      Persisted(NewCheckBox(QStringLiteral("AnswerIncludeToDBCheckBox"),
                            QStringLiteral("Включать ответ в БД"), false, answerGroup));
  StopOnPointCheckBox =
      Persisted(NewCheckBox(QStringLiteral("StopOnPointCheckBox"),
                            QStringLiteral("Останов на точке (символ такой)"), true, answerGroup));
  StopOnRepeatCheckBox =
      Persisted(NewCheckBox(QStringLiteral("StopOnRepeatCheckBox"),
                            QStringLiteral("Останов на трех повторах"), true, answerGroup));
  answerLayout->addWidget(AnswerIncludeToDBCheckBox);
  answerLayout->addWidget(StopOnPointCheckBox);
  answerLayout->addWidget(StopOnRepeatCheckBox);
  auto* maxLengthRow = new QHBoxLayout;
  auto* maxLengthLabel = new QLabel(QStringLiteral("Макс.длина ответа(символов)"), answerGroup);
  maxLengthLabel->setObjectName(QStringLiteral("MaxLengthLabel"));
  MaxLengthEdit = Persisted(NewLineEdit(QStringLiteral("MaxLengthEdit"), false, answerGroup));
  // Ties the label to the field, so that assistive tools can name the field by it.
  maxLengthLabel->setBuddy(MaxLengthEdit);
  // The caption may break into lines, so that it does not raise the least width of the whole left
  // column.
  maxLengthLabel->setWordWrap(true);
  maxLengthRow->addWidget(maxLengthLabel, 1);
  maxLengthRow->addWidget(MaxLengthEdit);
  // Room for seven digits and 10 pixels for the frame and the cursor; a longer number scrolls
  // within the field. Measured from the font, it holds for other fonts too.
  MaxLengthEdit->setFixedWidth(
      MaxLengthEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 10);
  answerLayout->addLayout(maxLengthRow);
  FastSummationCheckBox =
      Persisted(NewCheckBox(QStringLiteral("FastSummationCheckBox"),
                            QStringLiteral("Быстрое суммирование"), false, answerGroup));
  FastSummationCheckBox->setToolTip(
      QStringLiteral("Складывать активность правил в другом порядке: веса меняются лишь в "
                     "последних битах, а прогноз намного быстрее от 200 фраз с правилами."));
  answerLayout->addWidget(FastSummationCheckBox);
  return answerGroup;
}

QGroupBox* TMainForm::BuildCommandsGroup(QWidget* column) {
  QGroupBox* commandGroup =
      NewGroup(QStringLiteral("CommandsGroupBox"), QStringLiteral("Команды"), column);
  auto* commandLayout = NewGroupLayout<QVBoxLayout>(commandGroup);
  ClearTaskButton =
      NewButton(QStringLiteral("ClearTaskButton"), QStringLiteral("Очистить БД"), commandGroup);
  ShowAlphabetButton = NewButton(QStringLiteral("ShowAlphabetButton"),
                                 QStringLiteral("Показать алфавит"), commandGroup);
  ShowDataBaseButton =
      NewButton(QStringLiteral("ShowDataBaseButton"), QStringLiteral("Показать БД"), commandGroup);
  ClearLogButton =
      NewButton(QStringLiteral("ClearLogButton"), QStringLiteral("Очистить журнал"), commandGroup);
  SaveLogButton =
      NewButton(QStringLiteral("SaveLogButton"), QStringLiteral("Сохранить журнал"), commandGroup);
  AboutButton =
      NewButton(QStringLiteral("AboutButton"), QStringLiteral("О программе..."), commandGroup);
  AboutButton->setToolTip(QStringLiteral("(нет никакой всплывающей подсказки)"));
  TestButton = NewButton(QStringLiteral("TestButton"), QStringLiteral("Тестировать"), commandGroup);
  // Two to a row, in reading order, so that the operations below them are in view on a screen of
  // 1080 pixels at 150%; a row whose captions need more room gives the wider one more.
  const std::initializer_list<std::initializer_list<QPushButton*>> rows = {
      {ClearTaskButton, ShowAlphabetButton},
      {ShowDataBaseButton, ClearLogButton},
      {SaveLogButton, AboutButton},
      {TestButton}};
  // Equal stretch lets a pair share its row evenly, and TestButton, alone in the last row, fills
  // it.
  for (const auto& buttons : rows) {
    auto* row = new QHBoxLayout;
    for (QPushButton* button : buttons) row->addWidget(button, 1);
    commandLayout->addLayout(row);
  }
  return commandGroup;
}

QGroupBox* TMainForm::BuildOperationsGroup(QWidget* column) {
  QGroupBox* operationGroup =
      NewGroup(QStringLiteral("OperationsGroupBox"), QStringLiteral("Операции"), column);
  auto* operationLayout = NewGroupLayout<QVBoxLayout>(operationGroup);
  AddTextButton =
      NewButton(QStringLiteral("AddTextButton"), QStringLiteral("Добавить фразу"), operationGroup);
  ShowExpectationsButton = NewButton(QStringLiteral("ShowExpectationsButton"),
                                     QStringLiteral("Показать ожидания"), operationGroup);
  ExplainButton =
      NewButton(QStringLiteral("ExplainButton"), QStringLiteral("Объяснить"), operationGroup);
  ExplainButton->setToolTip(QStringLiteral("Объяснить прогноз"));
  // The continue button keeps the name settings.ini stores for it ("ActionButton").
  ContinueButton = NewButton(QStringLiteral("SentoriaButton"), QStringLiteral("Продолжить фразу"),
                             operationGroup);
  operationLayout->addWidget(AddTextButton);
  auto* expectationsRow = new QHBoxLayout;
  // The stretch goes to the first button alone, so the one for the explanation stays as wide as
  // its caption needs.
  expectationsRow->addWidget(ShowExpectationsButton, 1);
  expectationsRow->addWidget(ExplainButton);
  operationLayout->addLayout(expectationsRow);
  operationLayout->addWidget(ContinueButton);
  return operationGroup;
}

void TMainForm::BuildRightColumn(QWidget* column) {
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 4, 4, 4);

  QGroupBox* messageGroup =
      NewGroup(QStringLiteral("MessagesGroupBox"), QStringLiteral("Сообщения"), column);
  auto* messageLayout = NewGroupLayout<QVBoxLayout>(messageGroup);
  LogMemo = NewFixedPitchMemo(QStringLiteral("LogMemo"), messageGroup);
  LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Text and background are set together. With just one of them fixed, a dark desktop theme could
  // put light text on white or black on a dark ground.
  QPalette logPalette = LogMemo->palette();
  logPalette.setColor(QPalette::Base, Qt::white);
  logPalette.setColor(QPalette::Text, Qt::black);
  LogMemo->setPalette(logPalette);
  LogMemo->setPlainText(QStringLiteral("**** Sentoria ****"));
  // Counts the line put in just above. The count is kept apart from the text, so the two have to
  // be changed together.
  FLogLineCount = 1;
  TextFromInputBoxEdit =
      Persisted(NewLineEdit(QStringLiteral("TextFromInputBoxEdit"), false, messageGroup));
  TextFromInputBoxEdit->setText(QStringLiteral("TextFromInputBoxEdit"));
  // Hidden explicitly, so showing the window does not bring the field up. It is still recorded in
  // FPersistedControls like the visible ones.
  TextFromInputBoxEdit->hide();
  messageLayout->addWidget(LogMemo);
  messageLayout->addWidget(TextFromInputBoxEdit);
  // The log takes the height left over; the last line and the phrase below it keep theirs.
  layout->addWidget(messageGroup, 1);

  auto* lastLinePanel = new QWidget(column);
  lastLinePanel->setObjectName(QStringLiteral("LastLinePanel"));
  auto* lastLineRow = new QHBoxLayout(lastLinePanel);
  lastLineRow->setContentsMargins(0, 0, 0, 0);
  LastLineEdit = Persisted(NewLineEdit(QStringLiteral("LastLineEdit"), true, lastLinePanel));
  LastLineEdit->setFont(SystemFixedPitchFont(kLastLinePixelSize, true));
  BreakButton = NewButton(QStringLiteral("BreakButton"), QStringLiteral("Прервать"), lastLinePanel);
  // Disabled while no command runs. click() does nothing on a disabled button, so the Escape key
  // connected to it has no effect then either.
  BreakButton->setEnabled(false);
  lastLineRow->addWidget(LastLineEdit, 1);
  lastLineRow->addWidget(BreakButton);
  layout->addWidget(lastLinePanel);

  QGroupBox* phraseGroup =
      NewGroup(QStringLiteral("ClauseGroupBox"), QStringLiteral("Введите фразу"), column);
  auto* phraseRow = NewGroupLayout<QHBoxLayout>(phraseGroup);
  ClauseEdit = Persisted(NewLineEdit(QStringLiteral("ClauseEdit"), false, phraseGroup));
  // The callback leads to ClauseEditRefused, so the window itself can answer a character that the
  // validator turns away.
  ClauseEdit->setValidator(new TCp1251Validator(
      [this](const QString& character) { ClauseEditRefused(character); }, ClauseEdit));
  // Set before ConnectHandlers runs, so this starting text does not call ClauseEditChange.
  ClauseEdit->setText(QStringLiteral("*фраза*"));
  // However narrow the window, a phrase of some length stays in view.
  ClauseEdit->setMinimumWidth(ClauseEdit->fontMetrics().averageCharWidth() * 30);
  StartButton = new TWrapButton(QStringLiteral("Запуск!"), phraseGroup);
  StartButton->setObjectName(QStringLiteral("StartButton"));
  QFont startFont = StartButton->font();
  startFont.setPixelSize(kStartButtonPixelSize);
  StartButton->setFont(startFont);
  // Wide enough for the longest word of the three captions, high enough for two lines.
  StartButton->setFixedSize(
      StartButton->fontMetrics().horizontalAdvance(QStringLiteral("Продолжить")) + 20,
      StartButton->fontMetrics().height() * 2 + 12);
  StartButton->setDefault(true);
  FixButton =
      Persisted(NewPictureButton(QStringLiteral("FixButton"), QStyle::SP_DialogApplyButton,
                                 QStringLiteral("Всегда использовать эту операцию"), phraseGroup));
  // Works as a switch that stays down. Its state is what counts: ConnectHandlers connects nothing
  // to a click on it.
  FixButton->setCheckable(true);
  // Follows the fixed size given to StartButton above, so that the two stand level; before that
  // call the height would be a default one.
  FixButton->setFixedHeight(StartButton->height());
  phraseRow->addWidget(ClauseEdit, 1);
  phraseRow->addWidget(StartButton);
  phraseRow->addWidget(FixButton);
  layout->addWidget(phraseGroup);
}

// Called after the controls have their first texts and before FormCreate, so the handlers run for
// what FormCreate sets but not for the texts given while building.
void TMainForm::ConnectHandlers() {
  connect(SelectFileBTN, &QToolButton::clicked, this, &TMainForm::SelectFileBTNClick);
  connect(SaveButton, &QToolButton::clicked, this, &TMainForm::SaveButtonClick);
  connect(DoAnketaActionButton, &QToolButton::clicked, this, &TMainForm::DoAnketaActionButtonClick);
  connect(ShowAnketaActionInfoButton, &QToolButton::clicked, this,
          &TMainForm::ShowAnketaActionInfoButtonClick);
  connect(SaveAnketaResultsButton, &QToolButton::clicked, this,
          &TMainForm::SaveAnketaResultsButtonClick);
  // textChanged comes for typing and for setText alike, so the "20" from FormCreate passes through
  // MaxLengthEditChange just as a typed number does.
  connect(MaxLengthEdit, &QLineEdit::textChanged, this, &TMainForm::MaxLengthEditChange);
  connect(ClearTaskButton, &QPushButton::clicked, this, &TMainForm::ClearTaskButtonClick);
  connect(ShowAlphabetButton, &QPushButton::clicked, this, &TMainForm::ShowAlphabetButtonClick);
  connect(ShowDataBaseButton, &QPushButton::clicked, this, &TMainForm::ShowDataBaseButtonClick);
  connect(ClearLogButton, &QPushButton::clicked, this, &TMainForm::ClearLogButtonClick);
  connect(SaveLogButton, &QPushButton::clicked, this, &TMainForm::SaveLogButtonClick);
  connect(AboutButton, &QPushButton::clicked, this, &TMainForm::AboutButtonClick);
  connect(TestButton, &QPushButton::clicked, this, &TMainForm::TestButtonClick);
  connect(AddTextButton, &QPushButton::clicked, this, &TMainForm::AddTextButtonClick);
  connect(ShowExpectationsButton, &QPushButton::clicked, this,
          &TMainForm::ShowExpectationsButtonClick);
  connect(ExplainButton, &QPushButton::clicked, this, &TMainForm::ExplainButtonClick);
  connect(ContinueButton, &QPushButton::clicked, this, &TMainForm::ContinueButtonClick);
  connect(LastLineEdit, &QLineEdit::textChanged, this, &TMainForm::LastLineEditChange);
  connect(BreakButton, &QPushButton::clicked, this, &TMainForm::BreakButtonClick);
  connect(ClauseEdit, &QLineEdit::textChanged, this, &TMainForm::ClauseEditChange);
  connect(ClauseEdit, &QLineEdit::returnPressed, this, &TMainForm::ClauseEditReturnPressed);
  connect(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
  // The window's eventFilter now sees the events of the log and of the phrase field before those
  // controls do, and can hold them back.
  LogMemo->installEventFilter(this);
  ClauseEdit->installEventFilter(this);
  // Focus that moves to a control of the left column by any means scrolls it into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* /*old*/, QWidget* now) {
    // now is null when the focus leaves the application; isAncestorOf gives false for it, so
    // nothing is scrolled.
    if (FLeftScroller->isAncestorOf(now)) FLeftScroller->ensureWidgetVisible(now);
  });
  // The active state is the single one that counts as activation; inactive, hidden and suspended
  // all take the other branch.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
              ApplicationEvents1Activate();
            else
              ApplicationEvents1Deactivate();
          });
}

// Reads a small table, so a new key needs just one more row. The keys work while this window is
// the active one, not in another window of the program.
void TMainForm::ConnectShortcuts() {
  struct TShortcut {
    QAbstractButton* Button;
    QKeySequence Keys;
    // What the keys do; a click on the button when none.
    std::function<void()> Action;
  };
  // Open and Save are the platform's standard sequences, Ctrl+O and Ctrl+S on Windows, and may
  // differ elsewhere; that is why the hints are made from the sequence and not written out.
  const TShortcut shortcuts[] = {
      {SelectFileBTN, QKeySequence::Open, {}},
      {SaveButton, QKeySequence::Save, {}},
      {ShowExpectationsButton, Qt::Key_F5, {}},
      {ExplainButton, QKeySequence(Qt::SHIFT | Qt::Key_F5), {}},
      {ContinueButton, Qt::Key_F6, {}},
      // The self-check gives its numbered report on a click only, its summary on the key.
      {TestButton, Qt::Key_F9, [this] { TestKeyPressed(); }},
      {ClearLogButton, QKeySequence(Qt::CTRL | Qt::Key_L), {}},
      {SaveLogButton, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), {}},
      {BreakButton, Qt::Key_Escape, {}},
  };
  for (const TShortcut& shortcut : shortcuts) {
    // A key press is like a click on the button, but leaves the focus where it is, and clicks at
    // once (a button's own shortcut shows its press for 100 ms first, which would delay a break).
    auto* keys = new QShortcut(shortcut.Keys, this);
    // connect copies the action, so it outlives the local table. Without one the button itself is
    // the receiver, and a disabled button ignores its key.
    if (shortcut.Action)
      connect(keys, &QShortcut::activated, this, shortcut.Action);
    else
      connect(keys, &QShortcut::activated, shortcut.Button, &QAbstractButton::click);
    ShowKeysInHint(shortcut.Button, shortcut.Keys);
  }
}

// findChildren searches the whole tree but finds just the buttons that exist by now; one made
// later would keep the policy of its class. Line edits and memos are no buttons and still take the
// focus on a click.
void TMainForm::KeepFocusOnClicks() {
  // A click on a button or a check box, or beside the controls of the left column, leaves the
  // focus where it is, so that typing goes on in the phrase field; Tab still reaches them all.
  for (QAbstractButton* button : findChildren<QAbstractButton*>())
    button->setFocusPolicy(Qt::TabFocus);
  FLeftScroller->setFocusPolicy(Qt::NoFocus);
}

// "Сохранить БД" becomes "Сохранить БД (Ctrl+S)", and a button without a hint gets its caption
// with the keys. The keys are added to what is there, so a second call for the same button would
// add them twice.
void TMainForm::ShowKeysInHint(QAbstractButton* button, const QKeySequence& keys) {
  const QString hint = button->toolTip().isEmpty() ? button->text() : button->toolTip();
  button->setToolTip(QStringLiteral("%1 (%2)").arg(hint, keys.toString(QKeySequence::NativeText)));
}

// ---------------------------------------------------------------------------------------------
// Life of the window

void TMainForm::FormCreate() {
  // Runs MaxLengthEditChange through the signal, so the handlers must be connected by now.
  MaxLengthEdit->setText(QStringLiteral("20"));
  SelectAction(ContinueButton);
  // Called directly, so that a new window starts through the same code as a click on the button.
  ClearTaskButtonClick();
  DataBaseEdit->clear();
  AnketaNameEdit->clear();
}

// Does the work of the first show once. Spontaneous events come from the window system, for
// example when a minimized window is restored, and do not count. FShown is set before the call, so
// that a show event arriving during FormShow cannot start it again.
void TMainForm::showEvent(QShowEvent* event) {
  if (!FShown && !event->spontaneous()) {
    FShown = true;
    FormShow();
  }
  QMainWindow::showEvent(event);
}

void TMainForm::FormShow() {
  // Keeps the directory as text, so a later change of the process's current directory does not
  // alter it.
  FWorkDir = QString::fromStdString(CurrentDirWithSlash());
  LoadSettings();
  ClearLogButtonClick();
  FContext.UpdateDBInfo();
  // Told last, so that the settings and the database's information are in place before the user
  // gets the message.
  if (FThreadsProblem) ShowMessage(*FThreadsProblem);
}

// The window is activated again and again, not just once, so FormActivate must leave nothing to do
// twice: it clears what it has carried out.
bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return QMainWindow::event(event);
}

void TMainForm::FormActivate() {
  // Only now is the frame that the window manager puts around the window known for certain.
  if (FBoundsToRefit && HasKnownFrame()) {
    // While the frame is not known, the bounds stay stored and the next activation tries again;
    // once used, they are dropped, so that a place chosen later by the user is left alone.
    SetBoundsInsideScreen(*FBoundsToRefit);
    FBoundsToRefit.reset();
  }
  if (!FMaximizeOnActivate) return;
  // Cleared before showMaximized, which may bring another activation. It stands after the bounds,
  // so that with a known frame they are applied while the window still has its normal state.
  FMaximizeOnActivate = false;
  showMaximized();
}

// Ignoring the event keeps the window open and unchanged. The settings are saved just for a close
// that is going to happen, and while the controls still hold their values.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(event);
}

// Tells whether the window may close now. During a command the answer is no, even if the user
// agrees, because the command is still using the window; it has to end first.
bool TMainForm::MayClose() {
  if (FContext.IsBusy()) {
    if (Ask(QStringLiteral("Прервать операцию и закрыть программу?"), false) == TAnswer::Yes) {
      // The wish is noted before the break is asked for, so that it is already there when the
      // command ends.
      FCloseWhenIdle = true;
      BreakButtonClick();
    }
    return false;
  }
  // Starts as false, so if the command ends before an answer is stored, the window stays open and
  // the data is kept. The lambda writes to this local by reference, so it must have finished when
  // RunBreakableCommand returns.
  bool mayDiscard = false;
  RunBreakableCommand([&] { mayDiscard = MayDiscardDataBase(FContext); });
  return mayDiscard;
}

void TMainForm::FormClose() {
  SaveSettings();
}
