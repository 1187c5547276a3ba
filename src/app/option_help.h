#pragma once
// Texts made from the option table: the help (--help, and through help2man
// the man page) and the shell completion scripts (--completions, and the
// build, which installs them). parse_options hands them to main.
#include <string>

// The text of --help, no line longer than help_width.
constexpr size_t help_width = 80;
std::string options_help();

// The completion script for "bash" or "zsh"; empty for another shell.
std::string completion_script(const std::string& shell);
