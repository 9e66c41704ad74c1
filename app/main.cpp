// mirto-launcher: the resident launcher on a desktop, running the whole start-up as a phone would.
#include "app/LauncherApp.h"
#include "app/LauncherOptions.h"

int main(int argc, char** argv) {
    LauncherOptions options;
    if (auto status = options.Parse(argc, argv)) return *status;
    return LauncherApp(options).Run();
}
