# Sources of the window (Qt Widgets); every other source under ui/ is toolkit-free command code.
set(window_sources
  ApplicationSetup.cpp
  main_f.cpp
  main_f_commands.cpp
  main_f_host.cpp
  main_f_placement.cpp
  main_f_progress.cpp
  main_f_settings.cpp
  wait_f.cpp
  IniFile.cpp
  MaxLength.cpp
  SelectAllKey.cpp
  FileDialogs.cpp
  Cp1251Validator.cpp
  WrapButton.cpp
  ScreenFit.cpp
)
