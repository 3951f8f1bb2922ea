// Alerts, confirmations, the save-changes question and forms.
#include "platform/dialog_session.h"
#include "platform/dialogs.h"
#include "platform/modal.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace platform {
namespace {

// Shows alerts, questions and forms as one ImGui modal and turns the chosen button into an answer.
// The public helpers fill an `Alert` and pass it to `run_alert`, which asks `alert_answerer` if
// there is one and otherwise runs an `Alert_Modal`. A choice is stored in `response` as
// FIRST_BUTTON plus the button's index, so the order of `buttons` decides what each helper
// answers. The modal lays itself out anew each frame, using the body height measured in the frame
// before.
constexpr float ALERT_WIDTH = 440;
constexpr float FIELD_WIDTH = 260;
constexpr float DETAILS_WIDTH = 600;   // an alert with details is this wide
constexpr float DETAILS_HEIGHT = 240;  // the details box's tallest
constexpr float MARGIN = 8;            // kept between the alert and the window's edges

// Refers to the caller's alert, which must outlive it. Form edits stay in `working` until button 0
// is chosen, so leaving by another button keeps the caller's rows as they were.
struct Alert_Modal : Modal {
  Alert &alert;
  std::vector<Form_Field> working;  // a form's rows while it is edited
  bool first_frame = true;
  float body_height = 0;  // the texts' and the fields' height as the last frame laid them out

  explicit Alert_Modal(Alert &a) : alert(a) {
    if (a.fields)
      working = *a.fields;
  }

  // An alert without buttons counts as having one, the "OK" that `draw` gives it.
  int button_count() const { return alert.buttons.empty() ? 1 : int(alert.buttons.size()); }

  // Button 0 is the one that confirms a form, so only it copies the edited rows back.
  void choose(int index) {
    if (index == 0 && alert.fields)
      *alert.fields = working;
    response = FIRST_BUTTON + index;
  }
  void accept() override { choose(0); }
  // Without a valid escape button this does nothing and `response` is left alone.
  void cancel() override {
    if (alert.escape_button >= 0 && alert.escape_button < button_count())
      choose(alert.escape_button);
  }
  void answer(int r) override {
    // The first button goes through `choose` so that a form's rows are stored too; other codes
    // need no such step.
    if (r == FIRST_BUTTON)
      choose(0);
    else
      response = r;
  }
  // With no escape button the answer is one past the last button, which matches none of them:
  // FIRST_BUTTON + 2 for two buttons. It does not go through `choose`, so a form's edits are
  // dropped.
  int abandoned() override {
    return alert.escape_button >= 0 ? FIRST_BUTTON + alert.escape_button : FIRST_BUTTON + button_count();
  }

  void draw_fields() {
    float label_width = 0;
    // The widest label sets the column where the controls start. Check boxes are left out, as
    // their label stands to the right of the box.
    for (const Form_Field &f : working)
      if (f.kind != Form_Check_Box)
        label_width = std::max(label_width, ImGui::CalcTextSize((f.label + ":").c_str()).x);
    float control_x = ImGui::GetCursorPosX() + label_width + 8;
    bool focus_given = false;
    for (size_t i = 0; i < working.size(); i++) {
      Form_Field &f = working[i];
      // All text rows share the name "##field"; the row number keeps their ImGui state apart.
      ImGui::PushID(int(i));
      if (f.kind == Form_Check_Box) {
        ImGui::SetCursorPosX(control_x);
        ImGui::Checkbox(f.label.c_str(), &f.checked);
      } else {
        std::string label = f.label + ":";
        // Labels end 8 short of the controls. With the cursor at 20 and a widest label of 90,
        // controls start at 118 and a label of 50 starts at 60.
        float x = control_x - 8 - ImGui::CalcTextSize(label.c_str()).x;
        ImGui::AlignTextToFramePadding();
        ImGui::SetCursorPosX(x);
        ImGui::TextUnformatted(label.c_str());
        ImGui::SameLine();
        ImGui::SetCursorPosX(control_x);
        // The first text field has the keyboard when the form opens.
        if (first_frame && !focus_given) {
          // This acts on the next widget, so it must come just before the input.
          ImGui::SetKeyboardFocusHere();
          focus_given = true;
        }
        int flags = f.kind == Form_Secure ? ImGuiInputTextFlags_Password : 0;
        input_text("##field", &f.value, FIELD_WIDTH, flags, f.placeholder.empty() ? nullptr : f.placeholder.c_str());
      }
      ImGui::PopID();
      ImGui::Dummy(ImVec2(0, 2));
    }
  }

  // The details in a bordered box that scrolls, as tall as its text but never so tall that the
  // buttons under it leave the window.
  void draw_details(float text_x, float display_height) {
    ImGui::Dummy(ImVec2(0, 4));
    // Read before the push below, which changes the padding in the same style object; `below`
    // needs the alert's own padding.
    const float outer_padding = ImGui::GetStyle().WindowPadding.y;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::SetCursorPosX(text_x);
    const float width = ImGui::GetContentRegionAvail().x;
    // Room for the scroll bar is always taken off, so the text is not measured wider than it may
    // be drawn.
    const float inner = width - 2 * style.WindowPadding.x - style.ScrollbarSize;
    const char *begin = alert.details.data(), *end = begin + alert.details.size();
    const float wanted = ImGui::CalcTextSize(begin, end, false, inner).y + 2 * style.WindowPadding.y;
    // Under the box: the gap, the buttons and the window's bottom padding, then a margin.
    const float below = 12 + 2 * style.ItemSpacing.y + ImGui::GetFrameHeight() + outer_padding + 2 * MARGIN;
    const float room = display_height - ImGui::GetCursorPosY() - below;
    const float lines = 3 * ImGui::GetTextLineHeightWithSpacing() + 2 * style.WindowPadding.y;
    const float height = std::max(std::min({wanted, DETAILS_HEIGHT, room}), std::min(wanted, lines));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0x1A, 0x1A, 0x28, 0xFF));
    ImGui::BeginChild("##details", ImVec2(width, height),
                      ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding);
    // 0 wraps at the box's right edge; TextUnformatted does not wrap by itself.
    ImGui::PushTextWrapPos(0);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xCD, 0xD6, 0xF4, 0xFF));
    ImGui::TextUnformatted(begin, end);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
  }

  void draw(Dialog_Session &) override {
    ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Details get a wider alert, within the window.
    const float width = alert.details.empty() ? ALERT_WIDTH : std::min(DETAILS_WIDTH, io.DisplaySize.x - 2 * MARGIN);
    // Equal least and greatest widths fix the width, while the automatic resize still sets the
    // height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 18));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0x24, 0x24, 0x36, 0xFA));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0x45, 0x47, 0x5A, 0xFF));
    ImGui::Begin("##alert", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar);
    if (first_frame)
      ImGui::SetWindowFocus();
    // The texts and the fields scroll in an area of their own where the window is too short for
    // them, above the buttons, which stay on the window.
    const ImGuiStyle &style = ImGui::GetStyle();
    const float body_top = ImGui::GetCursorPosY();
    const float below = 12 + 2 * style.ItemSpacing.y + ImGui::GetFrameHeight() + style.WindowPadding.y;
    // With a window 600 high, `body_top` 18 and `below` 58, 508 is left. A tiny window still gets
    // one line, never a zero or negative height, which ImGui would take to mean something else.
    const float room =
        std::max(std::floor(io.DisplaySize.y - 2 * MARGIN - body_top - below), ImGui::GetTextLineHeightWithSpacing());
    // The first frame has no measured height yet and takes all the room. Rounding up keeps a
    // fraction of a pixel from bringing up a scroll bar.
    const float body_shown = body_height > 0 ? std::min(std::ceil(body_height), room) : room;
    ImGui::BeginChild("##body", ImVec2(ImGui::GetContentRegionAvail().x, body_shown), ImGuiChildFlags_NavFlattened,
                      ImGuiWindowFlags_NoBackground);
    const float body_start = ImGui::GetCursorPosY();
    float text_x = ImGui::GetCursorPosX();
    if (alert.caution) {
      // The caution sign: a yellow triangle with an exclamation mark.
      ImVec2 p = ImGui::GetCursorScreenPos();
      ImDrawList *dl = ImGui::GetWindowDrawList();
      dl->AddTriangleFilled(ImVec2(p.x + 16, p.y), ImVec2(p.x + 32, p.y + 28), ImVec2(p.x, p.y + 28),
                            IM_COL32(0xF9, 0xE2, 0xAF, 0xFF));
      dl->AddRectFilled(ImVec2(p.x + 14.5f, p.y + 9), ImVec2(p.x + 17.5f, p.y + 20), IM_COL32(0x1E, 0x1E, 0x2E, 0xFF));
      dl->AddRectFilled(ImVec2(p.x + 14.5f, p.y + 22), ImVec2(p.x + 17.5f, p.y + 25), IM_COL32(0x1E, 0x1E, 0x2E, 0xFF));
      // The sign is 32 wide, and 12 more separate it from the texts.
      text_x += 44;
      ImGui::SetCursorPosX(text_x);
    }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xCD, 0xD6, 0xF4, 0xFF));
    ImGui::SetCursorPosX(text_x);
    // The message goes in as an argument, so a percent sign in it is shown as it is.
    ImGui::TextWrapped("%s", alert.message.c_str());
    ImGui::PopStyleColor();
    if (!alert.informative.empty()) {
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::SetCursorPosX(text_x);
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xA6, 0xAD, 0xC8, 0xFF));
      ImGui::TextWrapped("%s", alert.informative.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    if (!alert.details.empty())
      draw_details(text_x, io.DisplaySize.y - body_top + ImGui::GetScrollY());
    if (alert.fields) {
      ImGui::Dummy(ImVec2(0, 8));
      draw_fields();
    }
    // ImGui adds its spacing after the last item too, so that is taken off. Both positions include
    // the scroll offset, so scrolling does not change the result.
    body_height = ImGui::GetCursorPosY() - style.ItemSpacing.y - body_start;
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 12));
    // The pointers refer to the alert's own strings, which must not change before the buttons are
    // drawn.
    std::vector<const char *> titles;
    if (alert.buttons.empty())
      titles.push_back("OK");
    else
      for (const std::string &b : alert.buttons) titles.push_back(b.c_str());
    int clicked = -1;
    right_aligned_buttons(titles.data(), int(titles.size()), 0, &clicked);
    ImGui::End();
    // These counts must match the two colours and three style variables pushed before Begin.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    first_frame = false;
    if (clicked >= 0)
      choose(clicked);
  }
};

}

int run_alert(Alert &a) {
  if (alert_answerer)
    return alert_answerer(a);
  // An alert may open while another runs, so the outer one is put back afterwards.
  const Alert *outer = running_alert;
  running_alert = &a;
  Alert_Modal m(a);
  int response = run_modal(m);
  running_alert = outer;
  return response;
}

void alert(std::string_view message, std::string_view informative) {
  Alert a;
  a.message = message;
  a.informative = informative;
  a.buttons = {"OK"};
  a.escape_button = 0;
  run_alert(a);
}

// True only for the first button; escape chooses the second, which counts as no.
bool confirm(std::string_view message, std::string_view informative, std::string_view confirm_title,
             std::string_view cancel_title, bool caution) {
  Alert a;
  a.message = message;
  a.informative = informative;
  a.buttons = {std::string(confirm_title), std::string(cancel_title)};
  a.escape_button = 1;
  a.caution = caution;
  return run_alert(a) == FIRST_BUTTON;
}

// Here "Cancel" is the first button, so both `accept` and `cancel` leave things alone, and the
// action needs its own button.
bool confirm_destructive(std::string_view message, std::string_view informative, std::string_view action,
                         bool caution) {
  Alert a;
  a.message = message;
  a.informative = informative;
  a.buttons = {"Cancel", std::string(action)};
  a.escape_button = 0;
  a.caution = caution;
  return run_alert(a) == SECOND_BUTTON;
}

int confirm_save(std::string_view name) {
  Alert a;
  a.message = "Do you want to save the changes you made to " + std::string(name) + "?";
  a.informative = "Your changes will be lost if you don't save them.";
  a.buttons = {"Save", "Don't Save", "Cancel"};
  a.escape_button = 2;
  int r = run_alert(a);
  // 0 saves and 1 discards; any other response counts as 2, cancel, so an unexpected one never
  // loses changes.
  return r == FIRST_BUTTON ? 0 : r == SECOND_BUTTON ? 1 : 2;
}

// `fields` takes the edited rows only when the answer is true, if the modal itself was shown.
bool form(std::string_view message, std::string_view informative, std::string_view ok_title,
          std::vector<Form_Field> &fields) {
  Alert a;
  a.message = message;
  a.informative = informative;
  a.buttons = {std::string(ok_title), "Cancel"};
  a.escape_button = 1;
  a.fields = &fields;
  return run_alert(a) == FIRST_BUTTON;
}

}
