// The floor of the start-up benchmark: the least a program drawing with OpenGL through GLFW does
// before its window shows, as Orvex does it (a hidden undecorated window with an OpenGL 3.3 core
// context, one cleared frame presented, then shown). It waits for events until it is killed.
#include <GLFW/glfw3.h>

int main() {
  if (!glfwInit())
    return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow *window = glfwCreateWindow(1280, 800, "gl window", nullptr, nullptr);
  if (!window)
    return 1;
  glfwMakeContextCurrent(window);
  glClearColor(0.12f, 0.12f, 0.18f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
  glfwShowWindow(window);
  for (;;) glfwWaitEvents();
}
