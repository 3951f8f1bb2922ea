#include "platform/dialogs.h"
#include "platform/signals.h"

#include "platform/clock.h"
#include "platform/dialog_session.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/modal.h"
#include "platform/scheduler.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

namespace platform {

const Alert *running_alert = nullptr;
int (*alert_answerer)(const Alert &alert) = nullptr;
void (*on_modal_turn)() = nullptr;
void (*during_modal)(int64_t now) = nullptr;

namespace {

struct Scripted_Answer {
  int64_t at = 0;  // 0: none pending
  int response = 0;
};
Scripted_Answer scripted;

std::vector<Platform_Window *> hosts;
Dialog_Session *innermost = nullptr;  // a dialog opened from a dialog goes over the same window

// A window only for the dialog, when the application has none: centred on the main monitor.
Platform_Window *create_host() {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  if (env_set("ORVEX_BACKGROUND")) {
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  }
  const int width = 600, height = 420;
  GLFWwindow *handle = glfwCreateWindow(width, height, "Orvex", nullptr, root_window());
  glfwDefaultWindowHints();
  if (!handle)
    return nullptr;
  if (GLFWmonitor *monitor = glfwGetPrimaryMonitor()) {
    int x, y, w, h;
    glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
    glfwSetWindowPos(handle, x + (w - width) / 2, y + (h - height) / 2);
  }
  auto *w = new Platform_Window;
  w->handle = handle;
  w->titlebar_height = 0;
  glfwSetWindowUserPointer(handle, w);
  install_input_callbacks(w);
  hosts.push_back(w);
  glfwShowWindow(handle);
  return w;
}

void destroy_host(Platform_Window *w) {
  hosts.erase(std::remove(hosts.begin(), hosts.end(), w), hosts.end());
  keep_share_group(w->handle);
  if (glfwGetCurrentContext() == w->handle)
    glfwMakeContextCurrent(context_after(w->handle));
  glfwDestroyWindow(w->handle);
  delete w;
}

// The window's last frame, kept as a texture to draw under the dialog. It is read from the
// window's kept picture, else from the back
// buffer, which Mesa leaves holding the last frame after a swap (the front buffer reads back
// black under Xvfb); where a driver does not keep it, the dialog shows over the dimmed clear
// colour instead.
void capture_background(Dialog_Session &s) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(s.owner->handle, &width, &height);
  if (width <= 0 || height <= 0 || !s.owner->shown)
    return;
  GLint previous_read = 0;
  glGetIntegerv(GL_READ_BUFFER, &previous_read);
  const bool picture = bind_picture_for_reading(s.owner);
  if (!picture)
    glReadBuffer(GL_BACK);
  glGenTextures(1, &s.background);
  glBindTexture(GL_TEXTURE_2D, s.background);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, width, height, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (picture)
    unbind_picture();
  else
    glReadBuffer(GLenum(previous_read));
  s.background_size[0] = width;
  s.background_size[1] = height;
}

// The window a dialog goes over comes to the front; it takes the keyboard when one of Orvex's
// windows has it, so that Return and Escape reach the dialog, but never in the background.
void bring_forward(Platform_Window *owner) {
  if (!owner->handle || !owner->shown)
    return;
  bool active = false;
  for (Platform_Window *w : windows) active = active || (w->handle && glfwGetWindowAttrib(w->handle, GLFW_FOCUSED));
  if (active && !env_set("ORVEX_BACKGROUND"))
    glfwFocusWindow(owner->handle);
}

void draw_frame(Dialog_Session &s, Modal &m) {
  glfwMakeContextCurrent(s.owner->handle);
  ImGui::SetCurrentContext(s.gui);
  s.next_frame = now_ns() + FRAME_INTERVAL_NS;
  gui_new_frame(nullptr);
  ImGuiIO &io = ImGui::GetIO();
  ImDrawList *bg = ImGui::GetBackgroundDrawList();
  // At the size it was taken: a window resized under the dialog keeps its picture's scale.
  if (s.background)
    bg->AddImage(ImTextureID(intptr_t(s.background)), ImVec2(0, 0),
                 ImVec2(float(s.background_size[0]) / io.DisplayFramebufferScale.x,
                        float(s.background_size[1]) / io.DisplayFramebufferScale.y),
                 ImVec2(0, 1), ImVec2(1, 0));
  if (m.dim)
    bg->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(0, 0, 0, 96));
  m.button_focused = false;
  m.draw(s);
  const float clear[3] = {0.07f, 0.07f, 0.10f};
  gui_render(s.owner, clear);
  glfwSwapBuffers(s.owner->handle);
}

int input_text_resize(ImGuiInputTextCallbackData *data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto *text = static_cast<std::string *>(data->UserData);
    text->resize(size_t(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}

bool is_dialog_host(const Platform_Window *w) { return std::find(hosts.begin(), hosts.end(), w) != hosts.end(); }

GLFWwindow *dialog_host_context(GLFWwindow *going) {
  for (Platform_Window *w : hosts)
    if (w->handle && w->handle != going)
      return w->handle;
  return nullptr;
}

Platform_Window *find_dialog_host(GLFWwindow *handle) {
  for (Platform_Window *w : hosts)
    if (w->handle == handle)
      return w;
  return nullptr;
}

void dialog_touch(Dialog_Session *s) { s->frames_left = std::max(s->frames_left, 3); }

void dialog_key(Dialog_Session *s, int key, int action, int mods) {
  if (s->modal && s->modal->key(key, action, mods)) {
    dialog_touch(s);
    return;
  }
  if (action != GLFW_PRESS)
    return;
  // Return on a button the keyboard is on presses that button (the GUI does it), not the default.
  // The GUI's last frame tells where the keyboard is, unless input typed before the Return is
  // still to be taken: a Tab among it may move the keyboard to a button.
  if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) {
    if (gui_input_pending(s->gui))
      s->accept_after_input = true;
    else if (!(s->modal && s->modal->button_focused))
      s->accept = true;
  }
  if (key == GLFW_KEY_ESCAPE)
    s->cancel = true;
}

void dialog_take_keys(Dialog_Session *s) {
  // Only between the loop's frames, where the loop itself would draw the next one.
  if (!s->waiting || !s->modal)
    return;
  constexpr int MAX_FRAMES = 16;
  for (int i = 0; i < MAX_FRAMES && s->modal->response < 0 && !s->owner->closed && gui_input_pending(s->gui); i++) {
    const int queued = s->gui->InputEventsQueue.Size;
    draw_frame(*s, *s->modal);
    if (s->gui->InputEventsQueue.Size >= queued)
      break;
  }
  ImGui::SetCurrentContext(s->gui);
}

bool gui_text_pending(const ImGuiContext *context) {
  // A text field is active: the one whose editing state the context keeps.
  if (!context || context->ActiveId == 0 || context->InputTextState.ID != context->ActiveId)
    return false;
  for (const ImGuiInputEvent &e : context->InputEventsQueue)
    if (e.Type == ImGuiInputEventType_Text)
      return true;
  return false;
}

void dialog_answer_after(int64_t delay_ns, int response) {
  scripted.at = now_ns() + std::max<int64_t>(delay_ns, 1);
  scripted.response = response;
}

void alert_accept_after(int64_t delay_ns) { dialog_answer_after(delay_ns, FIRST_BUTTON); }

namespace {
bool dialogs_abandoned = false;
}

void abandon_dialogs() {
  dialogs_abandoned = true;
  post_empty_event();
}

void drop_stale_scripted_answer(int64_t now) {
  if (modal_depth == 0 && scripted.at != 0 && now >= scripted.at)
    scripted = {};
}

int run_modal(Modal &m) {
  Platform_Window *kept = current;
  ImGuiContext *kept_gui = ImGui::GetCurrentContext();
  GLFWwindow *kept_gl = glfwGetCurrentContext();
  // A dialog opened by a dialog (the replace question of a save panel) goes over the same window.
  Platform_Window *owner = current && !current->closed ? current : innermost ? innermost->owner : front_window();
  Platform_Window *host = nullptr;
  if (!owner || !owner->handle)
    owner = host = create_host();
  if (!owner)
    return m.abandoned();

  bring_forward(owner);
  modal_depth++;
  Dialog_Session s;
  s.owner = owner;
  s.modal = &m;
  s.outer = owner->dialog;
  glfwMakeContextCurrent(owner->handle);
  capture_background(s);
  // The dialog takes the window's input from the context under it until it closes.
  ImGuiContext *under = s.outer ? s.outer->gui : owner->gui;
  s.gui = gui_context_create(owner->handle, under);
  // The window's look: its GUI context holds the colours of its theme (a light theme gets a light
  // dialog). A window made only for the dialog has none and keeps the dark default.
  if (under)
    s.gui->Style = under->Style;
  owner->dialog = &s;
  Dialog_Session *outer_session = innermost;
  innermost = &s;
  s.frames_left = 3;

  while (m.response < 0) {
    if (on_modal_turn)
      on_modal_turn();
    int64_t now = now_ns();
    if (during_modal)
      during_modal(now);
    // SIGTERM, SIGHUP, SIGINT: no question can be asked now; the main loop ends the program.
    if (owner->closed || quit_signal_pending() || dialogs_abandoned) {
      m.response = m.abandoned();
      break;
    }
    if (scripted.at != 0 && now >= scripted.at) {
      int response = scripted.response;
      scripted = {};
      m.answer(response);
      continue;
    }
    // Return answers once the dialog's field has taken the text typed before it.
    if (s.accept && !gui_text_pending(s.gui)) {
      s.accept = false;
      m.accept();
      dialog_touch(&s);
      continue;
    }
    // The GUI has taken what came before the Return and the Return itself, in frames drawn since:
    // had the keyboard been on a button, the GUI would have pressed it.
    if (s.accept_after_input && !gui_input_pending(s.gui)) {
      s.accept_after_input = false;
      if (!m.button_focused) {
        m.accept();
        dialog_touch(&s);
        continue;
      }
    }
    if (s.cancel) {
      s.cancel = false;
      m.cancel();
      dialog_touch(&s);
      continue;
    }
    // Input the dialog's GUI has not taken yet needs another frame.
    if (s.frames_left == 0 && gui_input_pending(s.gui))
      s.frames_left = 1;
    if (s.frames_left > 0 && now >= s.next_frame) {
      draw_frame(s, m);
      s.frames_left--;
      continue;
    }
    int64_t limit = s.frames_left > 0 ? std::max<int64_t>(s.next_frame - now, 0) : MAX_WAIT_NS;
    if (scripted.at != 0)
      limit = std::min(limit, std::max<int64_t>(scripted.at - now, 0));
    s.waiting = true;
    wait_events(now, limit);
    s.waiting = false;
    now = now_ns();
    take_wakes(now);
    // Other windows keep drawing, unless this dialog was opened inside a frame.
    run_due_frames(now);
    current = kept;
  }

  owner->dialog = s.outer;
  innermost = outer_session;
  if (owner->closed)
    glfwMakeContextCurrent(root_window());
  gui_context_destroy(owner->closed ? nullptr : owner->handle, s.gui, under);
  if (s.background) {
    if (!owner->closed)
      glfwMakeContextCurrent(owner->handle);
    glDeleteTextures(1, &s.background);
  }
  modal_depth--;
  if (host)
    destroy_host(host);
  current = kept && !kept->closed ? kept : nullptr;
  glfwMakeContextCurrent(kept_gl && (!kept || !kept->closed) ? kept_gl : root_window());
  ImGui::SetCurrentContext(kept && kept->closed ? gui_shared.context : kept_gui);
  if (current && on_activate)
    on_activate(current);
  // The window shows its own frame again.
  if (!owner->closed && !host)
    stamp_activity(owner);
  return m.response;
}

void push_button_colors(bool is_default) {
  // The default button in the theme's accent (the colour of check marks), the others in the
  // colour of fields.
  const ImGuiStyle &style = ImGui::GetStyle();
  ImVec4 accent = style.Colors[ImGuiCol_CheckMark];
  auto toward = [](ImVec4 a, ImVec4 b, float t) {
    return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1);
  };
  ImVec4 text = style.Colors[ImGuiCol_Text], back = style.Colors[ImGuiCol_WindowBg];
  ImGui::PushStyleColor(ImGuiCol_Button, is_default ? accent : style.Colors[ImGuiCol_FrameBg]);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                        is_default ? toward(accent, text, 0.2f) : style.Colors[ImGuiCol_FrameBgHovered]);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                        is_default ? toward(accent, back, 0.2f) : style.Colors[ImGuiCol_FrameBgActive]);
  ImGui::PushStyleColor(ImGuiCol_Text, is_default ? back : text);
}

void push_dialog_colors() {
  const ImGuiStyle &style = ImGui::GetStyle();
  ImVec4 back = style.Colors[ImGuiCol_PopupBg];
  back.w = 0.98f;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, back);
  ImGui::PushStyleColor(ImGuiCol_Border, style.Colors[ImGuiCol_Border]);
}

void note_button_focus() {
  // The keyboard's cursor on the button (Tab moves it there); a click leaves it hidden.
  if (ImGui::IsItemFocused() && GImGui->NavCursorVisible && innermost && innermost->modal)
    innermost->modal->button_focused = true;
}

bool input_text(const char *id, std::string *text, float width, int flags, const char *hint) {
  ImGui::SetNextItemWidth(width);
  flags |= ImGuiInputTextFlags_CallbackResize;
  if (hint)
    return ImGui::InputTextWithHint(id, hint, text->data(), text->capacity() + 1, flags, input_text_resize, text);
  return ImGui::InputText(id, text->data(), text->capacity() + 1, flags, input_text_resize, text);
}

void right_aligned_buttons(const char *const *titles, int count, int default_index, int *clicked) {
  const ImGuiStyle &style = ImGui::GetStyle();
  float total = 0;
  for (int i = 0; i < count; i++)
    total += std::max(ImGui::CalcTextSize(titles[i]).x + style.FramePadding.x * 2, 84.0f) + style.ItemSpacing.x;
  total -= style.ItemSpacing.x;
  float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - total;
  ImGui::SetCursorPosX(std::max(x, ImGui::GetCursorPosX()));
  // Shown right to left: the default button sits at the right edge, as dialogs are read.
  for (int k = count - 1; k >= 0; k--) {
    int i = k;
    bool is_default = i == default_index;
    push_button_colors(is_default);
    float w = std::max(ImGui::CalcTextSize(titles[i]).x + style.FramePadding.x * 2, 84.0f);
    if (ImGui::Button(titles[i], ImVec2(w, 0)))
      *clicked = i;
    note_button_focus();
    ImGui::PopStyleColor(4);
    if (k > 0)
      ImGui::SameLine();
  }
}

}
