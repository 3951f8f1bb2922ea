// A window without a display for running commands by id: the registry filled, a workspace, a
// platform record that counts activity, a string standing for the clipboard and a temporary folder.
#pragma once
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/window.h"

struct Command_Fixture : ::testing::Test {
  platform::Platform_Window p;
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  std::string board;  // the fake clipboard
  std::filesystem::path dir;

  void SetUp() override {
    app::register_commands();
    app::workspace_init(ws);
    w.platform = &p;
    app::command_clipboard = {[](void *b) { return *static_cast<std::string *>(b); },
                              [](void *b, std::string_view t) { *static_cast<std::string *>(b) = t; }, &board};
    dir = std::filesystem::temp_directory_path() / ("orvex-commands-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    app::workspace_destroy(ws);
    app::free_commands();
    std::filesystem::remove_all(dir);
  }
  void run(const char *id) { app::run_command(&w, id); }
};
