// Bindings that may answer the same chord: what the shortcuts editor warns about. Two bindings of
// the same strokes conflict unless their clauses provably exclude each other (one is the negation
// of the other, or they test one key and value with opposite leaves); clauses that merely cannot
// both hold in practice still count as a conflict.
#pragma once
#include <cstdint>
#include <vector>

#include "keymap/keymap.h"

namespace keymap {

// The clauses of two bindings provably exclude each other.
bool clauses_exclude(const Key_Binding &a, const Key_Binding &b);
// The indexes, in key-map order, of the other bindings that may answer binding k's chord.
std::vector<int64_t> conflicts(const Keymap &map, size_t k);
// The same for every binding at once, grouping the bindings by chord first, so a key map of a few
// thousand bindings costs about one comparison per pair that shares a chord.
std::vector<std::vector<int64_t>> all_conflicts(const Keymap &map);

}
