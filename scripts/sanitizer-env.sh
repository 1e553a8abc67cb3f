# Sourced by the scripts that run sanitizer builds: every finding ends the
# program with a failing status; leaks are checked at exit. Suppressions name
# only third-party code, each with its reason, in the suppressions file.
sanitizer_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$sanitizer_root/scripts/sanitizer-suppressions/lsan.supp:print_suppressions=0"
ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14 || true)"
export ASAN_SYMBOLIZER_PATH
