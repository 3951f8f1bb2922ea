// Whether two snapshots hold the same bytes, without flattening either: the reload job and the
// save's check for outside changes compare whole files this way, which may be gigabytes.
#pragma once
#include "text/piece_tree.h"

namespace text {

// Equal lengths and equal bytes. Any thread, on snapshots the caller holds.
bool same_text(const Node *a, const Node *b);

}
