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
// The longest output folder name, made absolute, with which every file name
// the host takes still fits the host's buffers for full names.
constexpr size_t max_out_chars = QOR_MAX_PATH_CHARS - QOR_MAX_FILENAME_CHARS - 1;

inline std::string where(const std::string &file, long line) { return file + ":" + std::to_string(line) + ": "; }

// Reads and checks the text; a patch with errors must not be run.
patch read_patch(const std::string &file, std::string_view text);

// Runs a checked patch with its files kept to the patch's folder, the
// search path and outdir (an existing folder, its name resolved), where
// files are written. Console lines go to err, those of errors after the
// FILE:LINE of the statement that set them off; the files written and what
// "print" boxes print go to out. 0 when every statement ran without an
// error, else 1; 2 when files cannot be kept to outdir (nothing run).
int run_patch(const patch &p, const std::string &outdir, std::ostream &out, std::ostream &err);

// `qor run FILE [--out DIR]`: 2 for an output folder name that is too long,
// or a file that cannot be read or fails its check, wires held to the
// outlets and inlets of its boxes included (nothing run, no folder made);
// else it makes the output folder and answers what run_patch answers.
int run_file(const std::string &file, const std::string &outdir, std::ostream &out, std::ostream &err);

} // namespace qor_tool
