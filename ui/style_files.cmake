# The parts of the application style sheet, beside what they style; paths
# relative to ui/. theme.cpp composes the shared parts in its own order, then
# every pages/<route>.qss by name. A new page adds its file here.
set(TOLVANE_STYLE_FILES
  theme_base.qss
  theme_controls.qss
  shell.qss
  widgets/components.qss
  widgets/dialogs.qss
  widgets/settings_controls.qss
  pages/about.qss
  pages/battery.qss
  pages/configuration.qss
  pages/connection.qss
  pages/flight_compare.qss
  pages/gnss.qss
  pages/logs.qss
  pages/lora.qss
  pages/sensors.qss
  pages/settings.qss)
