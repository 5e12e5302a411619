#include "main_f.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <limits>
#include <new>

#include "Cp1251Literal.h"
#include "Cp1251Validator.h"
#include "DbFile.h"
#include "Encoding.h"
#include "FileDialogs.h"
#include "IniFile.h"
#include "Listings.h"
#include "LogCommands.h"
#include "MaxLength.h"
#include "MyFunc.h"
#include "PhraseCommands.h"
#include "Questionnaire.h"
#include "SelectAllKey.h"
#include "SelfCheck.h"
#include "WrapButton.h"
#include "wait_f.h"

namespace {

const QString kCaption = QStringLiteral("Sentoria");
const QString kMainSection = QStringLiteral("MAIN");
const QString kControlSectionPrefix = QStringLiteral("Control.");
constexpr int kStartWidth = 853;
constexpr int kStartHeight = 775;
constexpr int kLeftColumnWidth = 233;
constexpr int kProgressWindowSize = 75;
constexpr int kWindowFontPixelSize = 11;
constexpr int kLastLinePixelSize = 20;
constexpr int kStartButtonPixelSize = 10;
// The stand-in that the last-line display shows for every space.
constexpr QChar kSpaceMark(0x7F);

QFont FixedPitchFont(int pixelSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixelSize);
  return font;
}

QGroupBox* NewGroup(const QString& name, const QString& caption, QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(name);
  return group;
}

// The layout of a group box's contents, with margins narrow enough for the left column.
template <class TLayout>
TLayout* NewGroupLayout(QGroupBox* group) {
  auto* layout = new TLayout(group);
  layout->setContentsMargins(4, 4, 4, 6);
  layout->setSpacing(4);
  return layout;
}

QToolButton* NewPictureButton(const QString& name, QStyle::StandardPixmap picture,
                              const QString& hint, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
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
  auto* edit = new QLineEdit(parent);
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
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setUndoRedoEnabled(false);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setFont(FixedPitchFont(kWindowFontPixelSize));
  return memo;
}

}  // namespace

template <class T>
T* TMainForm::Persisted(T* control) {
  FPersistedControls.push_back(control);
  return control;
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), FContext(*this) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Sentoria: MainForm"));
  QFont windowFont = font();
  windowFont.setPixelSize(kWindowFontPixelSize);
  setFont(windowFont);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  splitter->setChildrenCollapsible(false);
  auto* leftColumn = new QWidget(splitter);
  leftColumn->setObjectName(QStringLiteral("LeftPanel"));
  auto* rightColumn = new QWidget(splitter);
  rightColumn->setObjectName(QStringLiteral("RightPanel"));
  BuildLeftColumn(leftColumn);
  BuildRightColumn(rightColumn);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({kLeftColumnWidth, kStartWidth - kLeftColumnWidth});
  setCentralWidget(splitter);
  ConnectHandlers();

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

  resize(kStartWidth, kStartHeight);
  move(screen()->availableGeometry().center() - rect().center());
  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildLeftColumn(QWidget* column) {
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(1, 4, 0, 4);

  QGroupBox* fileGroup =
      NewGroup(QStringLiteral("DataBaseGroupBox"), QStringLiteral("Файл БД"), column);
  auto* fileLayout = NewGroupLayout<QVBoxLayout>(fileGroup);
  auto* fileRow = new QHBoxLayout;
  SelectFileBTN =
      Persisted(NewPictureButton(QStringLiteral("SelectFileBTN"), QStyle::SP_DialogOpenButton,
                                 QStringLiteral("Загрузить БД"), fileGroup));
  DataBaseEdit = Persisted(NewLineEdit(QStringLiteral("DataBaseEdit"), true, fileGroup));
  SaveButton = Persisted(NewPictureButton(QStringLiteral("SaveButton"), QStyle::SP_DialogSaveButton,
                                          QStringLiteral("Сохранить БД"), fileGroup));
  fileRow->addWidget(SelectFileBTN);
  fileRow->addWidget(DataBaseEdit, 1);
  fileRow->addWidget(SaveButton);
  fileLayout->addLayout(fileRow);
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
  layout->addWidget(fileGroup);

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
  anketaRow->addWidget(DoAnketaActionButton);
  anketaRow->addWidget(AnketaNameEdit, 1);
  anketaRow->addWidget(ShowAnketaActionInfoButton);
  layout->addWidget(anketaGroup);

  QGroupBox* infoGroup = NewGroup(QStringLiteral("DBInfoGroupBox"),
                                  QStringLiteral("Сведения о загруженной БД"), column);
  auto* infoLayout = NewGroupLayout<QVBoxLayout>(infoGroup);
  AboutDBMemo = NewFixedPitchMemo(QStringLiteral("AboutDBMemo"), infoGroup);
  infoLayout->addWidget(AboutDBMemo);
  layout->addWidget(infoGroup, 1);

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
  maxLengthLabel->setBuddy(MaxLengthEdit);
  maxLengthLabel->setWordWrap(true);
  maxLengthRow->addWidget(maxLengthLabel, 1);
  maxLengthRow->addWidget(MaxLengthEdit);
  MaxLengthEdit->setFixedWidth(
      MaxLengthEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 10);
  answerLayout->addLayout(maxLengthRow);
  layout->addWidget(answerGroup);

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
  AboutButton =
      NewButton(QStringLiteral("AboutButton"), QStringLiteral("О программе..."), commandGroup);
  AboutButton->setToolTip(QStringLiteral("(нет никакой всплывающей подсказки)"));
  TestButton = NewButton(QStringLiteral("TestButton"), QStringLiteral("Тестировать"), commandGroup);
  for (QPushButton* button : {ClearTaskButton, ShowAlphabetButton, ShowDataBaseButton,
                              ClearLogButton, AboutButton, TestButton})
    commandLayout->addWidget(button);
  layout->addWidget(commandGroup);

  QGroupBox* operationGroup =
      NewGroup(QStringLiteral("OperationsGroupBox"), QStringLiteral("Операции"), column);
  auto* operationLayout = NewGroupLayout<QVBoxLayout>(operationGroup);
  AddTextButton =
      NewButton(QStringLiteral("AddTextButton"), QStringLiteral("Добавить фразу"), operationGroup);
  ShowExpectationsButton = NewButton(QStringLiteral("ShowExpectationsButton"),
                                     QStringLiteral("Показать ожидания"), operationGroup);
  SentoriaButton = NewButton(QStringLiteral("SentoriaButton"), QStringLiteral("Продолжить фразу"),
                             operationGroup);
  SentoriaButton->setEnabled(false);
  operationLayout->addWidget(AddTextButton);
  operationLayout->addWidget(ShowExpectationsButton);
  operationLayout->addWidget(SentoriaButton);
  layout->addWidget(operationGroup);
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
  QPalette logPalette = LogMemo->palette();
  logPalette.setColor(QPalette::Base, Qt::white);
  logPalette.setColor(QPalette::Text, Qt::black);
  LogMemo->setPalette(logPalette);
  LogMemo->setPlainText(QStringLiteral("**** Sentoria ****"));
  FLogLineCount = 1;
  TextFromInputBoxEdit =
      Persisted(NewLineEdit(QStringLiteral("TextFromInputBoxEdit"), false, messageGroup));
  TextFromInputBoxEdit->setText(QStringLiteral("TextFromInputBoxEdit"));
  TextFromInputBoxEdit->hide();
  messageLayout->addWidget(LogMemo);
  messageLayout->addWidget(TextFromInputBoxEdit);
  layout->addWidget(messageGroup, 1);

  auto* lastLinePanel = new QWidget(column);
  lastLinePanel->setObjectName(QStringLiteral("LastLinePanel"));
  auto* lastLineRow = new QHBoxLayout(lastLinePanel);
  lastLineRow->setContentsMargins(0, 0, 0, 0);
  LastLineEdit = Persisted(NewLineEdit(QStringLiteral("LastLineEdit"), true, lastLinePanel));
  QFont lastLineFont = FixedPitchFont(kLastLinePixelSize);
  lastLineFont.setBold(true);
  LastLineEdit->setFont(lastLineFont);
  BreakButton = NewButton(QStringLiteral("BreakButton"), QStringLiteral("Прервать"), lastLinePanel);
  BreakButton->setEnabled(false);
  lastLineRow->addWidget(LastLineEdit, 1);
  lastLineRow->addWidget(BreakButton);
  layout->addWidget(lastLinePanel);

  QGroupBox* phraseGroup =
      NewGroup(QStringLiteral("ClauseGroupBox"), QStringLiteral("Введите фразу"), column);
  auto* phraseRow = NewGroupLayout<QHBoxLayout>(phraseGroup);
  ClauseEdit = Persisted(NewLineEdit(QStringLiteral("ClauseEdit"), false, phraseGroup));
  ClauseEdit->setValidator(new TCp1251Validator(
      [this](const QString& character) { ClauseEditRefused(character); }, ClauseEdit));
  ClauseEdit->setText(QStringLiteral("*фраза*"));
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
  FixButton->setCheckable(true);
  FixButton->setFixedHeight(StartButton->height());
  phraseRow->addWidget(ClauseEdit, 1);
  phraseRow->addWidget(StartButton);
  phraseRow->addWidget(FixButton);
  layout->addWidget(phraseGroup);
}

void TMainForm::ConnectHandlers() {
  connect(SelectFileBTN, &QToolButton::clicked, this, &TMainForm::SelectFileBTNClick);
  connect(SaveButton, &QToolButton::clicked, this, &TMainForm::SaveButtonClick);
  connect(DoAnketaActionButton, &QToolButton::clicked, this, &TMainForm::DoAnketaActionButtonClick);
  connect(ShowAnketaActionInfoButton, &QToolButton::clicked, this,
          &TMainForm::ShowAnketaActionInfoButtonClick);
  connect(MaxLengthEdit, &QLineEdit::textChanged, this, &TMainForm::MaxLengthEditChange);
  connect(ClearTaskButton, &QPushButton::clicked, this, &TMainForm::ClearTaskButtonClick);
  connect(ShowAlphabetButton, &QPushButton::clicked, this, &TMainForm::ShowAlphabetButtonClick);
  connect(ShowDataBaseButton, &QPushButton::clicked, this, &TMainForm::ShowDataBaseButtonClick);
  connect(ClearLogButton, &QPushButton::clicked, this, &TMainForm::ClearLogButtonClick);
  connect(AboutButton, &QPushButton::clicked, this, &TMainForm::AboutButtonClick);
  connect(TestButton, &QPushButton::clicked, this, &TMainForm::TestButtonClick);
  connect(AddTextButton, &QPushButton::clicked, this, &TMainForm::AddTextButtonClick);
  connect(ShowExpectationsButton, &QPushButton::clicked, this,
          &TMainForm::ShowExpectationsButtonClick);
  connect(SentoriaButton, &QPushButton::clicked, this, &TMainForm::SentoriaButtonClick);
  connect(LastLineEdit, &QLineEdit::textChanged, this, &TMainForm::LastLineEditChange);
  connect(BreakButton, &QPushButton::clicked, this, &TMainForm::BreakButtonClick);
  connect(ClauseEdit, &QLineEdit::textChanged, this, &TMainForm::ClauseEditChange);
  connect(ClauseEdit, &QLineEdit::returnPressed, this, &TMainForm::ClauseEditReturnPressed);
  connect(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
  LogMemo->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
              ApplicationEvents1Activate();
            else
              ApplicationEvents1Deactivate();
          });
}

// ---------------------------------------------------------------------------------------------
// Life of the window

void TMainForm::FormCreate() {
  MaxLengthEdit->setText(QStringLiteral("20"));
  SelectAction(SentoriaButton);
  ClearTaskButtonClick();
  DataBaseEdit->clear();
  AnketaNameEdit->clear();
}

void TMainForm::showEvent(QShowEvent* event) {
  if (!FShown && !event->spontaneous()) {
    FShown = true;
    FormShow();
  }
  QMainWindow::showEvent(event);
}

void TMainForm::FormShow() {
  FWorkDir = QString::fromStdString(CurrentDirWithSlash());
  LoadSettings();
  ClearLogButtonClick();
  FContext.UpdateDBInfo();
}

bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return QMainWindow::event(event);
}

void TMainForm::FormActivate() {
  if (!FMaximizeOnActivate) return;
  FMaximizeOnActivate = false;
  showMaximized();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FContext.IsBusy()) {
    FContext.Log(Cp1251("Команда отклонена: выполняется другая операция"));
    event->ignore();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(event);
}

void TMainForm::FormClose() {
  SaveSettings();
}

void TMainForm::ApplicationEvents1Activate() {
  if (FWaitForm) FWaitForm->SetStayOnTop(true);
}

void TMainForm::ApplicationEvents1Deactivate() {
  if (FWaitForm) FWaitForm->SetStayOnTop(false);
}

// ---------------------------------------------------------------------------------------------
// Settings

QString TMainForm::SettingsFileName() const {
  return FWorkDir + QStringLiteral("settings.ini");
}

QPushButton* TMainForm::OperationButtonNamed(const QString& name) const {
  for (QPushButton* button : {AddTextButton, ShowExpectationsButton, SentoriaButton})
    if (button->objectName() == name) return button;
  return nullptr;
}

void TMainForm::LoadSettings() {
  const TIniFile::TReadResult read = TIniFile::Load(SettingsFileName());
  const TIniFile& settings = read.File;
  if (QPushButton* button = OperationButtonNamed(settings.ReadString(
          kMainSection, QStringLiteral("ActionButton"), FActionButton->objectName())))
    SelectAction(button);
  const std::optional<QString> controlProblem = LoadControlState(settings);
  const QRect bounds = geometry();
  setGeometry(settings.ReadInteger(kMainSection, QStringLiteral("Left"), bounds.x()),
              settings.ReadInteger(kMainSection, QStringLiteral("Top"), bounds.y()),
              settings.ReadInteger(kMainSection, QStringLiteral("Width"), bounds.width()),
              settings.ReadInteger(kMainSection, QStringLiteral("Height"), bounds.height()));
  FMaximizeOnActivate = settings.ReadBool(kMainSection, QStringLiteral("Maxmized"), isMaximized());
  FocusPhraseField();

  QStringList problems;
  if (read.Error) problems << *read.Error;
  if (controlProblem) problems << *controlProblem;
  if (!problems.isEmpty())
    ShowMessage(QStringLiteral("При чтении настроек из файла произошла ошибка:\n") +
                problems.join(u'\n'));
}

std::optional<QString> TMainForm::LoadControlState(const TIniFile& settings) {
  std::optional<QString> problem;
  for (QWidget* control : FPersistedControls) {
    const QString section = kControlSectionPrefix + control->objectName();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      const QString text = settings.ReadString(section, QStringLiteral("Text"), edit->text());
      const std::optional<QString> refused =
          edit == ClauseEdit ? FirstCharOutsideCp1251(text) : std::nullopt;
      if (refused) {
        problem =
            QStringLiteral("%1: символа «%2» нет в кодировке Windows-1251").arg(section, *refused);
        continue;
      }
      edit->setText(text);
      if (edit->isReadOnly()) edit->end(false);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      box->setChecked(settings.ReadBool(section, QStringLiteral("Checked"), box->isChecked()));
    } else if (auto* button = qobject_cast<QToolButton*>(control)) {
      // Only a latching button can stay down.
      if (button->isCheckable())
        button->setChecked(settings.ReadBool(section, QStringLiteral("Down"), button->isChecked()));
    }
  }
  return problem;
}

void TMainForm::SaveSettings() {
  // Whatever else the file holds stays in it.
  TIniFile settings = TIniFile::Load(SettingsFileName()).File;
  SaveControlState(settings);
  settings.WriteString(kMainSection, QStringLiteral("ActionButton"), FActionButton->objectName());
  settings.WriteBool(kMainSection, QStringLiteral("Maxmized"), isMaximized());
  const QRect bounds = isMaximized() ? normalGeometry() : geometry();
  settings.WriteInteger(kMainSection, QStringLiteral("Left"), bounds.x());
  settings.WriteInteger(kMainSection, QStringLiteral("Top"), bounds.y());
  settings.WriteInteger(kMainSection, QStringLiteral("Width"), bounds.width());
  settings.WriteInteger(kMainSection, QStringLiteral("Height"), bounds.height());
  if (const std::optional<QString> failure = settings.Save(SettingsFileName()))
    ShowMessage(QStringLiteral("При сохранении настроек в файл произошла ошибка:\n") + *failure);
}

void TMainForm::SaveControlState(TIniFile& settings) const {
  for (const QWidget* control : FPersistedControls) {
    const QString section = kControlSectionPrefix + control->objectName();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
      settings.WriteString(section, QStringLiteral("Text"), edit->text());
    else if (const auto* box = qobject_cast<const QCheckBox*>(control))
      settings.WriteBool(section, QStringLiteral("Checked"), box->isChecked());
    else if (const auto* button = qobject_cast<const QToolButton*>(control))
      settings.WriteBool(section, QStringLiteral("Down"), button->isChecked());
  }
}

// ---------------------------------------------------------------------------------------------
// Commands

void TMainForm::RunCommand(const std::function<void()>& command) {
  if (FContext.IsBusy()) {
    FContext.Log(Cp1251("Команда отклонена: выполняется другая операция"));
    return;
  }
  const TCommandContext::TBusyScope busy(FContext);
  try {
    command();
  } catch (const std::bad_alloc&) {
    ShowError(QStringLiteral("Недостаточно памяти для выполнения команды."));
  } catch (const std::exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowError(QStringLiteral("Команда прервана неизвестной ошибкой."));
  }
}

void TMainForm::ClearLogButtonClick() {
  RunCommand([this] { ClearLogCommand(FContext); });
}

void TMainForm::AboutButtonClick() {
  RunCommand([this] { AboutCommand(FContext); });
}

void TMainForm::LastLineEditChange() {
  QString text = LastLineEdit->text();
  if (!text.contains(u' ')) return;
  LastLineEdit->setText(text.replace(u' ', kSpaceMark));
}

bool TMainForm::LogMemoKeyDown(const QKeyEvent& event) {
  if (!IsSelectAllKey(event, QGuiApplication::platformName())) return false;
  LogMemo->selectAll();
  return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LogMemo && event->type() == QEvent::KeyPress &&
      LogMemoKeyDown(static_cast<const QKeyEvent&>(*event)))
    return true;
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SelectAction(QPushButton* button) {
  if (!FixButton->isChecked()) {
    if (FActionButton) {
      FActionButton->setFont(QFont());
      FActionButton->setDefault(false);
    }
    FActionButton = button;
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    button->setDefault(true);
    StartButton->setText(button->text());
    StartButton->setToolTip(button->toolTip());
  }
  FocusPhraseField();
}

void TMainForm::FocusPhraseField() {
  ClauseEdit->setFocus();
  ClauseEdit->selectAll();
}

void TMainForm::StartButtonClick() {
  RunActionHandler();
}

void TMainForm::ClauseEditReturnPressed() {
  if (FActionButton->isEnabled() || StartButton->isEnabled()) RunActionHandler();
}

void TMainForm::RunActionHandler() {
  if (FActionButton == AddTextButton)
    AddTextButtonClick();
  else if (FActionButton == ShowExpectationsButton)
    ShowExpectationsButtonClick();
  else if (FActionButton == SentoriaButton)
    SentoriaButtonClick();
}

void TMainForm::AddTextButtonClick() {
  RunCommand([this] {
    SelectAction(AddTextButton);
    AddPhrase(FContext, PhraseText(), true);
    FContext.UpdateDBInfo();
  });
}

void TMainForm::ClearTaskButtonClick() {
  RunCommand([this] { ClearTaskCommand(FContext); });
}

void TMainForm::SentoriaButtonClick() {
  RunCommand([this] {
    SelectAction(SentoriaButton);
    std::string unusedResult;
    ContinuePhrase(FContext, PhraseText(), false, unusedResult);
  });
}

void TMainForm::BreakButtonClick() {
  FBreakRequested = true;
  BreakButton->setEnabled(false);
}

void TMainForm::ClauseEditChange() {
  StartButton->setEnabled(!ClauseEdit->text().isEmpty());
}

void TMainForm::ClauseEditRefused(const QString& character) {
  QToolTip::showText(
      ClauseEdit->mapToGlobal(QPoint(0, ClauseEdit->height())),
      QStringLiteral("Символ «%1» нельзя ввести: его нет в кодировке Windows-1251.").arg(character),
      ClauseEdit);
}

void TMainForm::MaxLengthEditChange() {
  const QString normalized = NormalizedMaxLength(MaxLengthEdit->text());
  if (normalized != MaxLengthEdit->text()) MaxLengthEdit->setText(normalized);
}

void TMainForm::ShowAlphabetButtonClick() {
  RunCommand([this] { ShowAlphabetCommand(FContext); });
}

void TMainForm::ShowDataBaseButtonClick() {
  RunCommand([this] { ShowDataBaseCommand(FContext); });
}

void TMainForm::ShowExpectationsButtonClick() {
  RunCommand([this] {
    SelectAction(ShowExpectationsButton);
    ShowExpectationsCommand(FContext, PhraseText());
  });
}

void TMainForm::SelectFileBTNClick() {
  RunCommand([this] {
    SelectAndLoadCommand(FContext,
                         {AddTextCheckBox->isChecked(), SchowBDOnLoadCheckBox->isChecked()});
  });
}

void TMainForm::SaveButtonClick() {
  RunCommand([this] { SaveCommand(FContext); });
}

void TMainForm::DoAnketaActionButtonClick() {
  RunCommand([this] { DoAnketaActionCommand(FContext); });
}

void TMainForm::ShowAnketaActionInfoButtonClick() {
  RunCommand([this] { ShowAnketaInfoCommand(FContext); });
}

void TMainForm::TestButtonClick() {
  // A click takes the focus to the button; any other start leaves it elsewhere.
  const TReportForm form =
      focusWidget() == TestButton ? TReportForm::Detailed : TReportForm::Summary;
  RunCommand([this, form] { SelfCheckCommand(FContext, form); });
}

// ---------------------------------------------------------------------------------------------
// Host

void TMainForm::LogClear() {
  LogMemo->clear();
  FLogLineCount = 0;
}

void TMainForm::LogAddLine(const std::string& line) {
  const QString text = FromCp1251(line);
  if (FLogLineCount == 0) {
    LogMemo->setPlainText(text);
  } else {
    QTextCursor cursor(LogMemo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(text);
  }
  ++FLogLineCount;
  QScrollBar* scrollBar = LogMemo->verticalScrollBar();
  scrollBar->setValue(scrollBar->maximum());
}

void TMainForm::LogReplaceLastLine(const std::string& line) {
  QTextCursor cursor(LogMemo->document()->lastBlock());
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(FromCp1251(line));
}

std::string TMainForm::LogLastLine() const {
  if (FLogLineCount == 0) return {};
  return ToCp1251Lossy(LogMemo->document()->lastBlock().text());
}

void TMainForm::LogSelectAll() {
  LogMemo->selectAll();
}

std::string TMainForm::LastLineDisplay() const {
  return ToCp1251Lossy(LastLineEdit->text().replace(kSpaceMark, u' '));
}

void TMainForm::SetLastLineDisplay(const std::string& text) {
  LastLineEdit->setText(FromCp1251(text));
  LastLineEdit->home(false);
  LastLineEdit->repaint();
}

void TMainForm::SetDBInfo(const std::string& text) {
  AboutDBMemo->setPlainText(FromCp1251(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TMainForm::ShowProgressWindow(int32_t maxValue) {
  FWaitForm = std::make_unique<TWaitForm>(this);
  FWaitForm->SetStayOnTop(QGuiApplication::applicationState() == Qt::ApplicationActive);
  const int width = std::min(LogMemo->width(), kProgressWindowSize);
  const int height = std::min(LogMemo->height(), kProgressWindowSize);
  const QPoint origin = LogMemo->mapToGlobal(QPoint(0, 0));
  FWaitForm->setGeometry(origin.x() + (LogMemo->width() - width) / 2,
                         origin.y() + (LogMemo->height() - height) / 2, width, height);
  FWaitForm->SetRange(maxValue);
  FWaitForm->show();
  FWaitForm->repaint();
}

void TMainForm::MoveProgressWindow(int32_t position) {
  if (!FWaitForm) return;
  FWaitForm->SetPosition(position);
  FWaitForm->repaint();
  QCoreApplication::processEvents();
}

void TMainForm::HideProgressWindow() {
  FWaitForm.reset();
}

void TMainForm::ProcessPendingEvents() {
  QCoreApplication::processEvents();
}

void TMainForm::ShowMessage(const QString& text) {
  FDialogs.ShowMessage(text);
}

void TMainForm::ShowError(const QString& text) {
  FDialogs.ShowError(text);
}

std::optional<QString> TMainForm::ChooseFileToOpen(const TFileDialog& dialog) {
  return FDialogs.ChooseFileToOpen(dialog);
}

std::optional<QString> TMainForm::ChooseFileToSave(const TFileDialog& dialog) {
  return FDialogs.ChooseFileToSave(dialog);
}

// The field refuses every character outside the code page, so nothing is lost here.
std::string TMainForm::PhraseText() const {
  return ToCp1251Lossy(ClauseEdit->text());
}

void TMainForm::SetPhraseText(const std::string& text) {
  ClauseEdit->setText(FromCp1251(text));
}

QString TMainForm::DataBaseFileName() const {
  return DataBaseEdit->text();
}

void TMainForm::SetDataBaseFileName(const QString& path) {
  DataBaseEdit->setText(path);
  DataBaseEdit->end(false);
}

QString TMainForm::AnketaFileName() const {
  return AnketaNameEdit->text();
}

void TMainForm::SetAnketaFileName(const QString& path) {
  AnketaNameEdit->setText(path);
  AnketaNameEdit->end(false);
}
