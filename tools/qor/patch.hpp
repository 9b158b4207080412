// Patch files: our own line format of words, read and checked whole before
// anything runs, then run statement by statement against the host.
#pragma once

#include "vexil/vexil.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qor_tool {

struct statement {
    long line = 0;
    qor_symbol *verb = nullptr; // box, wire, send, wait, export
    std::vector<qor_atom> words;
};

struct patch {
    std::string file;
    std::vector<statement> statements;
    std::vector<std::string> errors; // "FILE:LINE: reason"
};

constexpr long max_wait_ms = 24L * 3600 * 1000;

inline std::string where(const std::string &file, long line) { return file + ":" + std::to_string(line) + ": "; }

// Reads and checks the text; a patch with errors must not be run.
patch read_patch(const std::string &file, std::string_view text);

// Runs a checked patch, writing exports under outdir; errors of failed
// statements and console lines go to err, written files to out. 0 when
// every statement ran, else 1.
int run_patch(const patch &p, const std::string &outdir, std::ostream &out, std::ostream &err);

// `qor run FILE [--out DIR]`: 2 for a file that cannot be read or fails its
// check (nothing run), else what run_patch answers.
int run_file(const std::string &file, const std::string &outdir, std::ostream &out, std::ostream &err);

} // namespace qor_tool
