# Sources of the window (Qt Widgets); every other source under ui/ is toolkit-free command code.
set(window_sources
)
