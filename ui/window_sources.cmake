# Sources of the window (Qt Widgets); every other source under ui/ is toolkit-free command code.
set(window_sources
  main_f.cpp
  wait_f.cpp
  MaxLength.cpp
  SelectAllKey.cpp
  FileDialogs.cpp
  Cp1251Validator.cpp
  WrapButton.cpp
)
