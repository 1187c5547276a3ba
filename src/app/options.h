#pragma once
// The command line and the configuration file. Without options the program
// asks whether to run full screen and plays the show from the data it finds.
//
// main calls parse_options once. The options themselves, one row each, are
// in option_table.h; the configuration file's format is in config_file.h; the
// help text and the completion scripts come from option_help.h. The file
// (~/.config/raydemo/raydemo.conf, or --config FILE) is read before the
// command line, which wins. Every setting in it is checked whatever the run;
// those that do not apply to the chosen mode (a window size during a capture)
// are left unused, while the same options typed on the command line are
// refused.
#include <string>

#include "app/option_help.h"
#include "app/option_table.h"
#include "app/program_options.h"

// The render threads of a run: --threads, or one per online processor.
int32_t render_threads(const program_options& o);

enum class parse_outcome {
    run,          // `out` holds the options
    help,         // --help: `message` holds the help text for stdout
    version,      // --version: `message` holds the version line for stdout
    completions,  // --completions SHELL: `message` holds the script for stdout
    error,        // `message` holds one line saying what is wrong
};

// main, first: the configuration file, then argv[1..], into `out`.
// `default_config` is the file read when --config is not given (a missing one
// is no error); empty reads none.
parse_outcome parse_options(int argc, const char* const* argv, const std::string& default_config,
                            program_options* out, std::string* message);

// "raydemo VERSION".
std::string version_line();
