/*
 * Creates the application, initialises it and runs its event loop.
 */
#include "shell/ridgewise_app.h"

int main(int argc, char** argv)
{
    ridgewise::shell::CRidgewiseApp app(argc, argv);
    if (!app.init_instance(app.arguments())) return 1;
    return app.exec();
}
