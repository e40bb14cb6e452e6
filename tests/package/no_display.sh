# shellcheck shell=bash
# Sourced by the package tests: runs a program as on a machine without a
# display, so that a desktop program that asks Qt for one fails.
#   no_display PROGRAM ARGS...
no_display() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
}
