// The open, save and folder panels: a file chooser of Orvex's own, run as a dialog.
#include "platform/dialog_session.h"
#include "platform/dialogs.h"
#include "platform/modal.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

// A panel sets this only on OK, in `finish`, so a cancelled panel leaves it as it was.
std::string panel_directory;

namespace {

constexpr float PANEL_WIDTH = 580;
constexpr float LIST_HEIGHT = 260;

struct Entry {
  std::string name;
  bool folder = false;
};

// Compares byte by byte in lower case; if one name is the start of the other, the shorter goes
// first, so "note" comes before "Notes". Names that differ only in case count as equal.
bool less_ignoring_case(const std::string &a, const std::string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

// Tries the panel's own folder, then the last one used, and skips either if it is empty or no
// longer a folder. HOME is taken without that check, then the working directory, then "/".
std::string start_directory(const Panel &p) {
  for (const std::string *d : {&p.directory, static_cast<const std::string *>(&panel_directory)}) {
    std::error_code ec;
    if (!d->empty() && fs::is_directory(*d, ec))
      return *d;
  }
  if (const char *home = std::getenv("HOME"); home && *home)
    return home;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

// Normalizing works on the text alone: "/a/b" with "../c" gives "/a/c". An absolute `name`
// replaces `dir` altogether, as `fs::path` does.
std::string join(const std::string &dir, const std::string &name) {
  return (fs::path(dir) / name).lexically_normal().string();
}

// The panel's state between frames. `enter` changes the folder and lists it anew; `draw` passes
// clicks to `activate` or `accept`, which lead to `save` or `open_selected`, and a choice that
// stands ends in `finish`. A negative `response` means no answer yet, so a method that only sets
// `error` or enters a folder keeps the panel open. `panel` refers to the caller's struct: edits to
// `panel.name` reach it at once, even if the panel is then cancelled.
struct Panel_Modal : Modal {
  Panel &panel;
  std::string directory;
  std::string path_field;  // the folder shown, editable
  std::vector<Entry> entries;
  std::string error;  // why the folder cannot be listed, or why the name cannot be used
  // Index into `entries`, -1 for none. It means nothing once the list is rebuilt, so `enter`
  // resets it and `create_folder` looks its folder up again.
  int selected = -1;
  bool scroll_to_selected = false;
  bool first_frame = true;
  bool path_active = false;
  bool naming_folder = false;
  std::string new_folder;

  explicit Panel_Modal(Panel &p) : panel(p) { enter(start_directory(p)); }

  // The save panel lists files whatever `can_choose_files` says, so that the user sees which names
  // are taken.
  bool shows_files() const { return panel.kind == Panel::Kind::Save || panel.can_choose_files; }

  void enter(const std::string &dir) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(dir, ec);
    directory = ec ? dir : canonical.string();
    // Keeping the field equal to `directory` is what tells `accept` that no path has been typed;
    // every change of folder must restore it.
    path_field = directory;
    selected = -1;
    list();
  }

  void list() {
    entries.clear();
    error.clear();
    std::error_code ec;
    fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      error = "The folder cannot be read: " + ec.message();
      return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec)
        break;
      std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.')
        continue;
      std::error_code ec2;
      // This follows symbolic links, so a link to a folder is listed and entered as a folder. If
      // the check fails, the entry counts as a file.
      bool folder = it->is_directory(ec2);
      if (!folder && !shows_files())
        continue;
      entries.push_back({name, folder});
    }
    // Folders come first, each group by name without regard to case.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
      if (a.folder != b.folder)
        return a.folder;
      return less_ignoring_case(a.name, b.name);
    });
  }

  void finish(const std::string &path) {
    panel.path = path;
    // This is the folder shown, not the one chosen: picking "b" while "/a" is shown makes the next
    // panel start in "/a".
    panel_directory = directory;
    response = PANEL_OK;
  }

  // Save: a name that names an existing file asks before replacing it.
  void save() {
    // A path typed as the name (absolute, from ~/, or relative to the folder shown) is taken as
    // one typed into the path field.
    if (panel.name.find('/') != std::string::npos || panel.name == "~") {
      // Both are copies because `open_typed` may change `panel.name` and `directory`. Afterwards
      // an unchanged name together with a new folder shows that a folder was entered. With "/a"
      // shown, "b/c.txt" instead enters "/a/b", sets the name to "c.txt" and calls `save` again,
      // now without a slash.
      const std::string typed = panel.name, shown = directory;
      std::error_code ec;
      // As with a name: a panel that names a folder takes an existing one as its choice.
      if (panel.names_folder && fs::is_directory(resolve_typed(typed), ec)) {
        // `lexically_normal` keeps a trailing slash, so "/a/b/" has to be cut to "/a/b" by hand.
        // The size check leaves the root "/" whole.
        std::string chosen = fs::path(resolve_typed(typed)).lexically_normal().string();
        while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
        finish(chosen);
        return;
      }
      open_typed(typed);
      // A folder typed is entered; the name is then the one to type in it.
      if (response < 0 && directory != shown && panel.name == typed)
        panel.name.clear();
      return;
    }
    if (panel.name.empty()) {
      error = panel.names_folder ? "Type a name for the folder." : "Type a name for the file.";
      return;
    }
    std::string path = join(directory, panel.name);
    std::error_code ec;
    // A panel that names a folder takes an existing one as its choice; a file's name goes into it.
    if (fs::is_directory(path, ec) && panel.names_folder) {
      finish(path);
      return;
    }
    // Only a panel that saves a file gets here: a folder cannot be replaced by it, so the folder
    // is entered and a name asked for again.
    if (fs::is_directory(path, ec)) {
      enter(path);
      panel.name.clear();
      return;
    }
    if (fs::exists(path, ec)) {
      std::string message = "\xE2\x80\x9C" + panel.name + "\xE2\x80\x9D already exists. Do you want to replace it?";
      std::string info = "A file with the same name already exists in \xE2\x80\x9C" +
                         fs::path(directory).filename().string() +
                         "\xE2\x80\x9D. Replacing it will overwrite its contents.";
      // The question is a dialog run inside this one. On Cancel `response` stays negative, and the
      // panel remains open with the name as typed.
      if (!confirm_destructive(message, info, "Replace", true))
        return;
    }
    finish(path);
  }

  bool chooses_folders_only() const {
    return panel.kind == Panel::Kind::Folder || (panel.can_choose_folders && !panel.can_choose_files);
  }

  void open_selected() {
    // The range check covers both "nothing selected" and an index left over from a longer list.
    if (selected < 0 || selected >= int(entries.size())) {
      // Only a panel for folders alone takes the folder shown; the Open panel, which takes a
      // folder as a project, takes only one the user chose.
      if (chooses_folders_only())
        finish(directory);
      else
        error = panel.can_choose_folders ? "Select a file or a folder to open." : "Select a file to open.";
      return;
    }
    const Entry &e = entries[size_t(selected)];
    // The path is built before `enter`, which clears `entries` and leaves `e` dangling.
    std::string path = join(directory, e.name);
    // In a panel for files alone a folder cannot be the answer, so the default button enters it
    // instead.
    if (e.folder && !(panel.can_choose_folders || panel.kind == Panel::Kind::Folder)) {
      enter(path);
      return;
    }
    if (!e.folder && !panel.can_choose_files)
      return;
    finish(path);
  }

  // A double click on a folder enters it even where folders can be chosen; choosing one takes a
  // single click and the default button. In the save panel a double click on a file only fills in
  // the name, so it never starts a replacement.
  void activate(int index) {
    const Entry &e = entries[size_t(index)];
    if (e.folder) {
      enter(join(directory, e.name));
    } else if (panel.kind == Panel::Kind::Save) {
      panel.name = e.name;
    } else {
      selected = index;
      open_selected();
    }
  }

  // A path typed or pasted into the path field: a folder is shown, a file is opened (or, in the
  // save panel, saved to), relative paths against the folder shown.
  // A typed path made absolute: ~ is the home folder, a relative path is the folder shown's.
  std::string resolve_typed(std::string typed) const {
    // Only "~" itself or a leading "~/" is expanded: with HOME "/home/u", "~/x" becomes
    // "/home/u/x", while "~x" is an ordinary relative name. Without HOME the tilde stays and is
    // taken as relative too.
    if (typed == "~" || typed.starts_with("~/"))
      if (const char *home = std::getenv("HOME"); home && *home)
        typed = home + typed.substr(1);
    if (typed.empty() || typed[0] != '/')
      typed = join(directory, typed);
    return typed;
  }

  void open_typed(std::string typed) {
    typed = resolve_typed(std::move(typed));
    std::error_code ec;
    // A typed folder is shown, not chosen, in every kind of panel; it takes a further step to
    // accept it.
    if (fs::is_directory(typed, ec)) {
      enter(typed);
      return;
    }
    fs::path p(typed);
    if (panel.kind == Panel::Kind::Save) {
      // A trailing slash leaves the file name empty: "/a/new/" has the parent "/a/new", so if that
      // folder does not exist the message names it rather than saving a file called "new".
      if (!fs::is_directory(p.parent_path(), ec) || p.filename().empty()) {
        error = "No folder at " + p.parent_path().string();
        return;
      }
      // The folder is entered before the name is set and saved, since `save` joins the name to the
      // folder shown.
      enter(p.parent_path().string());
      panel.name = p.filename().string();
      if (panel.name == "." || panel.name == "..") {
        error = "Type a name for the file.";
        return;
      }
      save();
      return;
    }
    if (!fs::exists(p, ec)) {
      error = "No file or folder at " + typed;
      return;
    }
    if (!panel.can_choose_files) {
      error = "\xE2\x80\x9C" + p.filename().string() + "\xE2\x80\x9D is not a folder.";
      return;
    }
    finish(p.lexically_normal().string());
  }

  // Return and the default button.
  void accept() override {
    // The order decides what Return means: an open new-folder row first, then a path typed but not
    // yet followed, and only then the choice itself.
    if (naming_folder) {
      create_folder();
      return;
    }
    if (path_field != directory) {
      open_typed(path_field);
      return;
    }
    if (panel.kind == Panel::Kind::Save) {
      // A folder chosen in the list is entered; the name is saved to in the folder shown.
      if (selected >= 0 && selected < int(entries.size()) && entries[size_t(selected)].folder) {
        // Entering resets `selected`, so the next Return saves to the name.
        enter(join(directory, entries[size_t(selected)].name));
        return;
      }
      save();
    } else {
      open_selected();
    }
  }

  // Up and Down choose entries (the ends stay put) unless the path is being edited.
  bool key(int k, int action, int) override {
    // Only a release is ignored, so a held key goes on moving through the list.
    if ((k != GLFW_KEY_UP && k != GLFW_KEY_DOWN) || action == GLFW_RELEASE || path_active || naming_folder ||
        entries.empty())
      return false;
    int last = int(entries.size()) - 1;
    // With nothing selected Down starts at the first entry and Up at the last. Otherwise the step
    // is clamped: with five entries, Down on index 4 stays at 4.
    if (selected < 0 || selected > last)
      selected = k == GLFW_KEY_DOWN ? 0 : last;
    else
      selected = std::clamp(selected + (k == GLFW_KEY_DOWN ? 1 : -1), 0, last);
    chose(selected);
    scroll_to_selected = true;
    return true;
  }

  // An entry chosen by a click or a key: a typed path gives way to it, and in the save panel a
  // file's name becomes the name.
  void chose(int index) {
    selected = index;
    // Without this `accept` would still see a typed path and follow it instead of the entry just
    // chosen.
    path_field = directory;
    error.clear();
    if (!entries[size_t(index)].folder && panel.kind == Panel::Kind::Save)
      panel.name = entries[size_t(index)].name;
  }
  void cancel() override {
    // While a folder is being named, Escape closes only that row; a second one cancels the panel.
    if (naming_folder)
      naming_folder = false;
    else
      response = PANEL_CANCEL;
  }
  void answer(int r) override {
    if (r == PANEL_OK) {
      // This goes past `accept`, so a typed path or an open new-folder row plays no part in the
      // answer.
      if (panel.kind == Panel::Kind::Save)
        save();
      else
        open_selected();
      // An OK that only entered a folder or set an error becomes a cancel, so an answer given this
      // way always ends the panel.
      if (response < 0)
        response = PANEL_CANCEL;
    } else {
      response = PANEL_CANCEL;
    }
  }
  int abandoned() override { return PANEL_CANCEL; }

  void create_folder() {
    // The row closes first, so it goes away on success, on an error and on a name that is empty or
    // has a slash, which makes nothing.
    naming_folder = false;
    if (new_folder.empty() || new_folder.find('/') != std::string::npos)
      return;
    std::error_code ec;
    std::string path = join(directory, new_folder);
    // For a folder that already exists the call returns false without setting `ec`; that is how
    // the two messages are told apart.
    if (!fs::create_directory(path, ec)) {
      error = ec ? "The folder cannot be created: " + ec.message()
                 : "\xE2\x80\x9C" + new_folder + "\xE2\x80\x9D already exists.";
      return;
    }
    list();
    // Sorting decides where the new folder lands, so it is found again by name.
    for (size_t i = 0; i < entries.size(); i++)
      if (entries[i].folder && entries[i].name == new_folder)
        selected = int(i);
  }

  const char *default_title() const {
    switch (panel.kind) {
    case Panel::Kind::Save: return "Save";
    case Panel::Kind::Folder: return "Choose a Folder";
    case Panel::Kind::Open: break;
    }
    return "Open";
  }
  const char *default_prompt() const {
    switch (panel.kind) {
    case Panel::Kind::Save: return "Save";
    case Panel::Kind::Folder: return "Choose";
    case Panel::Kind::Open: break;
    }
    return "Open";
  }

  void draw(Dialog_Session &) override {
    ImGuiIO &io = ImGui::GetIO();
    // Centred anew on every frame, because the height follows the content and changes as the name,
    // error and new-folder rows come and go.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The width shrinks with a small window: 400 wide gives 384, and from 596 up it stays at 580.
    // A height of 0 lets the content decide.
    ImGui::SetNextWindowSize(ImVec2(std::min(PANEL_WIDTH, io.DisplaySize.x - 16), 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 16));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    push_dialog_colors();
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    if (first_frame)
      ImGui::SetWindowFocus();
    // Up and Down are the list's (see `key`), never the GUI's moves between widgets.
    for (ImGuiKey k : {ImGuiKey_UpArrow, ImGuiKey_DownArrow})
      ImGui::SetKeyOwner(k, ImGui::GetID("##entries-keys"), ImGuiInputFlags_LockThisFrame);
    ImGui::TextUnformatted(panel.title.empty() ? default_title() : panel.title.c_str());
    if (!panel.message.empty())
      ImGui::TextWrapped("%s", panel.message.c_str());
    ImGui::Spacing();

    float full = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button("\xE2\x86\x91"))
      enter(fs::path(directory).parent_path().string());  // up arrow
    note_button_focus();
    ImGui::SameLine();
    // `full` leaves out the padding but the cursor position includes it, so it is added back. With
    // a padding of 18, `full` 544 and the cursor at 50, the field is 512 wide and ends at 562, the
    // right edge of the content.
    input_text("##folder", &path_field, full - ImGui::GetCursorPosX() + ImGui::GetStyle().WindowPadding.x);
    // This asks about the item drawn last, so it must directly follow the path field. `key` uses
    // it to leave Up and Down alone during editing.
    path_active = ImGui::IsItemActive();

    // A double click is only noted here and acted on after the loop: `activate` may rebuild
    // `entries` while the loop still holds a reference into it.
    int activated = -1;
    ImGui::BeginChild("##entries", ImVec2(full, LIST_HEIGHT), true);
    for (size_t i = 0; i < entries.size(); i++) {
      const Entry &e = entries[i];
      std::string label = e.folder ? e.name + "/" : e.name;
      bool choosable = e.folder || panel.kind == Panel::Kind::Save || panel.can_choose_files;
      if (!choosable)
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::PushID(int(i));
      // The flag makes the second click of a double click report too; the first one has already
      // selected the row.
      if (ImGui::Selectable(label.c_str(), selected == int(i), ImGuiSelectableFlags_AllowDoubleClick)) {
        chose(int(i));
        if (ImGui::IsMouseDoubleClicked(0))
          activated = int(i);
      }
      if (scroll_to_selected && selected == int(i)) {
        ImGui::SetScrollHereY();
        scroll_to_selected = false;
      }
      ImGui::PopID();
      if (!choosable)
        ImGui::PopStyleColor();
    }
    // When the folder could not be read the list is empty as well, but then the error is shown
    // instead.
    if (entries.empty() && error.empty())
      ImGui::TextDisabled("This folder is empty.");
    ImGui::EndChild();

    if (panel.kind == Panel::Kind::Save) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(panel.name_label.empty() ? "Save As:" : panel.name_label.c_str());
      ImGui::SameLine();
      // The name takes the keyboard on the first frame only; doing so on each one would pull it
      // back from the path field.
      if (first_frame)
        ImGui::SetKeyboardFocusHere();
      input_text("##name", &panel.name, ImGui::GetContentRegionAvail().x);
    }
    if (naming_folder) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("New folder:");
      ImGui::SameLine();
      // The row takes the keyboard whenever no widget is active, so typing can start as soon as it
      // appears.
      if (!ImGui::IsAnyItemActive())
        ImGui::SetKeyboardFocusHere();
      input_text("##new-folder", &new_folder, ImGui::GetContentRegionAvail().x);
    }
    if (!error.empty())
      ImGui::TextColored(ImVec4(0.95f, 0.55f, 0.66f, 1), "%s", error.c_str());
    ImGui::Spacing();

    if (panel.can_create_folders || panel.kind == Panel::Kind::Save) {
      if (ImGui::Button("New Folder")) {
        // The row is drawn above this button, so it first shows on the next frame.
        naming_folder = true;
        new_folder.clear();
      }
      note_button_focus();
      ImGui::SameLine();
    }
    const char *titles[2] = {panel.prompt.empty() ? default_prompt() : panel.prompt.c_str(), "Cancel"};
    int clicked = -1;
    right_aligned_buttons(titles, 2, 0, &clicked);
    ImGui::End();
    // The counts must match the colours pushed by `push_dialog_colors` and the three style
    // variables pushed at the top.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    first_frame = false;

    // Actions run after the window is ended and the styles are popped, since `accept` can open the
    // replace question, a dialog of its own. A double click goes before the buttons.
    if (activated >= 0)
      activate(activated);
    else if (clicked == 0)
      accept();
    else if (clicked == 1)
      response = PANEL_CANCEL;
  }
};

}

// The panel is passed by reference, so the chosen path is in the caller's `p` on return. The first
// folder is listed in the constructor, before the loop starts.
int run_panel(Panel &p) {
  Panel_Modal m(p);
  return run_modal(m);
}

Panel_Result open_panel(bool can_choose_files, bool can_choose_folders, std::string_view directory) {
  Panel p;
  p.kind = Panel::Kind::Open;
  p.directory = directory;
  p.can_choose_files = can_choose_files;
  p.can_choose_folders = can_choose_folders;
  // Anything but OK gives an empty path with `ok` false, so callers should test `ok` rather than
  // use the path.
  if (run_panel(p) != PANEL_OK)
    return {};
  return {p.path, true};
}

Panel_Result save_panel(std::string_view default_name, const Save_Panel_Options &options) {
  Panel p;
  p.kind = Panel::Kind::Save;
  p.name = default_name;
  p.title = options.title;
  p.message = options.message;
  p.name_label = options.name_label;
  p.names_folder = options.names_folder;
  p.prompt = options.prompt;
  p.directory = options.directory;
  p.can_create_folders = true;
  if (run_panel(p) != PANEL_OK)
    return {};
  return {p.path, true};
}

Panel_Result choose_folder(std::string_view title, std::string_view prompt) {
  Panel p;
  p.kind = Panel::Kind::Folder;
  // This also keeps files out of the list, through `shows_files`. With no folder given, the panel
  // starts at the last one used.
  p.can_choose_files = false;
  p.can_choose_folders = true;
  p.can_create_folders = true;
  p.title = title;
  p.prompt = prompt;
  if (run_panel(p) != PANEL_OK)
    return {};
  return {p.path, true};
}

}
