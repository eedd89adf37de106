/*
 * Builds the Qt application from the arguments and returns runApp's result as the exit status.
 */
#include "Flenned/Shell/App.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    return flenn::runApp(app);
}
