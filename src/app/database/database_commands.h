// The Database view's commands: each acts on the tree's selection (the key "q" is the queries
// folder; a key no row has does nothing), and the two modal forms they open, for a credential and
// for a PostgreSQL or MySQL connection. Every key and password these forms hold is overwritten
// with zero bytes once used. Main thread only; the forms block the frame until they close.
#pragma once
#include <string_view>

namespace app {

struct App_Window;
struct Credential_Kind;
struct Db_Connection;
struct Db_Credential;
struct Db_Row;

// The selected row: the queries folder's row for "q", else the row of the selected key; none when
// nothing is selected or no row has the key.
Db_Row *selected_row(App_Window *window);

// The credential form for a new credential of `kind` (credential none) or for editing one; true
// when it was saved.
bool credential_form(const Credential_Kind &kind, Db_Credential *credential);
// The connection form of a saved PostgreSQL or MySQL connection: it is detached while the form is
// open and attached again with the saved or the old settings when it closes.
void remote_form(Db_Connection *connection);
// The confirmation of deleting the selected script, folder, connection or credential, then the
// deletion.
void db_delete(App_Window *window);

}  // namespace app
