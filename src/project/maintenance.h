// Keeping the tree consistent while listings come and go, on the main thread: asking for a
// (re)listing and collapsing repeated requests, closing the books when a listing ends, making and
// removing nodes, forgetting a folder's children, changing whether a node is ignored, and recording
// file changes for the application. None of them hands jobs to the threads except `load`.
#pragma once
#include "project/project.h"

#include <string_view>

namespace project {

// Queues a listing of `folder` in `pending_jobs` (at the front when `front`).
void enqueue_relist(Project &p, Node_Id folder, Relist_Mode mode, bool front);
// A relist that waits for the folder's pending listings: however many requests arrive meanwhile,
// exactly one more listing follows the last pending one.
void request_relist(Project &p, Node_Id folder, Relist_Mode mode);
// For every listing result applied, found stale or failed; `folder` -1 when it has none.
void finish_listing(Project &p, const Result &r, Node_Id folder);
// The user opened a folder whose children are not known: list it now, ahead of the crawl.
void load(Project &p, Node_Id node);
// A node from a listing entry (its name moves into the node), not yet linked into `parent`.
Node_Id create_node(Project &p, Node_Id parent, Entry &entry, bool crawl);
// Frees the node and everything below it; the caller unlinks it and bumps `index_gen`.
void remove_subtree(Project &p, Node_Id node);
void unload(Project &p, Node_Id folder);
void set_ignored(Project &p, Node_Id node, bool ignored, bool crawl);
void emit(Project &p, std::string_view folder_path, std::string_view name, Change_Kind kind);

}
