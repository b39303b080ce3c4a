// zindo: the address book's entry.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/Application.h"
#include "app/Startup.h"

int main(int argc, char* argv[]) {
  // Without a display the program cannot show anything: it says so instead of
  // letting the platform plugin abort.
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const bool headless = platformName && std::string_view(platformName).rfind("offscreen", 0) == 0;
  if (!headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "zindo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a desktop session.\n");
    return 1;
  }
  app::TZindoQApplication application(argc, argv);
  app::TZindoApplication program;
  return program.Run();
}
