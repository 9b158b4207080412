// The verbs a patch's statements begin with: each one's check when the
// patch is read, its trial before anything runs and its step in the run.
#pragma once

#include "patch.hpp"

#include <functional>
#include <set>
#include <string>
#include <unordered_map>

namespace qor_tool {

inline bool is_sym(const qor_atom &a) { return a.a_type == QOR_A_SYM && a.a_w.w_sym; }
inline bool is_long(const qor_atom &a) { return a.a_type == QOR_A_LONG; }

// What the trial or the run of the statements works in: a patcher, the boxes
// made in it by their names, the output folder, and whether the statement
// running has posted no error so far.
struct scope {
    void *patcher = nullptr;
    std::unordered_map<qor_symbol *, void *> boxes;
    std::string outdir;
    std::function<bool()> no_errors;
};

// What is wrong with a statement, against the boxes declared before it (a
// "box" statement declares its own); empty when it is sound.
std::string check_statement(const statement &st, std::set<qor_symbol *> &declared);

// The statement tried on boxes made on their own, with nothing sent and
// nothing run, so that a wire is held to the outlets and inlets its boxes
// have; the fault found, or empty.
std::string try_statement(scope &s, const statement &st);

// Runs one statement; a failure the console did not already tell, or empty.
std::string run_statement(scope &s, const statement &st);

} // namespace qor_tool
